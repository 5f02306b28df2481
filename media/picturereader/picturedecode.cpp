#include "media/picturereader/picturedecode.h"

#include <FreeImage.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace PictureDecode {

namespace {

struct Unloader
{
    void operator()(FIBITMAP *dib) const
    {
        if (dib)
            FreeImage_Unload(dib);
    }
};
using FreeImagePtr = std::unique_ptr<FIBITMAP, Unloader>;

// The layout an image of this FreeImage type and depth becomes, and the type
// it is converted to first (FIT_UNKNOWN: none; Bgra8 always goes through
// FreeImage_ConvertTo32Bits).
struct Choice
{
    Layout layout = Bgra8;
    FREE_IMAGE_TYPE convertTo = FIT_UNKNOWN;
};

Choice choose(FREE_IMAGE_TYPE type, unsigned bitsPerPixel)
{
    switch (type) {
    case FIT_BITMAP:
        return {bitsPerPixel == 24 ? Bgr8 : Bgra8, FIT_UNKNOWN};
    case FIT_UINT16:
        return {Grey16, FIT_UNKNOWN};
    case FIT_INT16:
    case FIT_UINT32:
    case FIT_INT32:
    case FIT_DOUBLE:
        return {Float1, FIT_FLOAT};
    case FIT_FLOAT:
        return {Float1, FIT_UNKNOWN};
    case FIT_RGB16:
        return {Float3, FIT_RGBF};
    case FIT_RGBF:
        return {Float3, FIT_UNKNOWN};
    case FIT_RGBA16:
        return {Float4, FIT_RGBAF};
    case FIT_RGBAF:
        return {Float4, FIT_UNKNOWN};
    default:
        return {Bgra8, FIT_UNKNOWN};
    }
}

int bytesPerPixel(Layout layout)
{
    switch (layout) {
    case Bgr8: return 3;
    case Bgra8: return 4;
    case Grey16: return 2;
    case Float1: return 4;
    case Float3: return 12;
    case Float4: return 16;
    }
    return 4;
}

bool convert(FIBITMAP *loaded, FREE_IMAGE_FORMAT fif, bool toBgra8, Picture *picture, std::string *why)
{
    if (const char *description = FreeImage_GetFIFDescription(fif))
        picture->description = description;
    const Choice choice = toBgra8 ? Choice{Bgra8, FIT_UNKNOWN}
                                  : choose(FreeImage_GetImageType(loaded), FreeImage_GetBPP(loaded));
    FreeImagePtr converted;
    if (choice.layout == Bgra8)
        converted.reset(FreeImage_ConvertTo32Bits(loaded));
    else if (choice.convertTo != FIT_UNKNOWN)
        converted.reset(FreeImage_ConvertToType(loaded, choice.convertTo, TRUE));
    if ((choice.layout == Bgra8 || choice.convertTo != FIT_UNKNOWN) && !converted) {
        *why = "the pixels could not be converted";
        return false;
    }
    FIBITMAP *source = converted ? converted.get() : loaded;
    const unsigned width = FreeImage_GetWidth(source);
    const unsigned height = FreeImage_GetHeight(source);
    const unsigned pitch = FreeImage_GetPitch(source);
    if (width < 1 || height < 1 || width > 0x7fffffffu / 16 || pitch < width * unsigned(bytesPerPixel(choice.layout))) {
        *why = "the decoded size is not usable";
        return false;
    }
    picture->width = int(width);
    picture->height = int(height);
    picture->layout = choice.layout;
    picture->bytesPerRow = int(pitch);
    try {
        picture->pixels.resize(std::size_t(pitch) * height);
    } catch (const std::bad_alloc &) {
        *why = "no memory for the pixels";
        return false;
    }
    // FreeImage keeps its scan lines bottom-up.
    for (unsigned k = 0; k < height; ++k)
        std::memcpy(picture->pixels.data() + std::size_t(height - 1 - k) * pitch, FreeImage_GetScanLine(source, int(k)),
                    pitch);
    return true;
}

} // namespace

bool decodeFile(const std::string &path, bool toBgra8, Picture *picture, std::string *why)
{
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
    if (fif == FIF_UNKNOWN) {
        *why = "unknown picture format";
        return false;
    }
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *why = "the file cannot be read";
        return false;
    }
    // An OpenEXR header holds every attribute before the pixels: a megabyte
    // is more than any real one.
    std::vector<unsigned char> head(1 << 20);
    head.resize(std::fread(head.data(), 1, head.size(), file));
    std::int64_t fileSize = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        fileSize = std::int64_t(std::ftell(file));
    std::fclose(file);
    if (!headerIsSound(fif, head.data(), head.size(), fileSize, why))
        return false;
    FreeImagePtr loaded(FreeImage_Load(fif, path.c_str(), 0));
    if (!loaded) {
        *why = "the picture library refused the file";
        return false;
    }
    return convert(loaded.get(), fif, toBgra8, picture, why);
}

bool decodeMemory(const unsigned char *data, std::size_t size, bool toBgra8, Picture *picture, std::string *why)
{
    FIMEMORY *memory = FreeImage_OpenMemory(const_cast<BYTE *>(data), DWORD(size));
    if (!memory) {
        *why = "no memory stream";
        return false;
    }
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(memory, 0);
    bool decoded = false;
    if (fif == FIF_UNKNOWN) {
        *why = "unknown picture format";
    } else if (headerIsSound(fif, data, size, std::int64_t(size), why)) {
        FreeImagePtr loaded(FreeImage_LoadFromMemory(fif, memory, 0));
        if (!loaded)
            *why = "the picture library refused the file";
        else
            decoded = convert(loaded.get(), fif, toBgra8, picture, why);
    }
    FreeImage_CloseMemory(memory);
    return decoded;
}

} // namespace PictureDecode
