#include "media/picturereader/picturedecode.h"

#include <FreeImage.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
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

// A float sample as the drawing may take it: not a number becomes 0, an
// infinity the largest finite value of its sign.
float finite(double value)
{
    if (std::isnan(value))
        return 0.0f;
    return float(std::max<double>(-FLT_MAX, std::min<double>(FLT_MAX, value)));
}

// One grey sample on the display's scale of 0 to 1. Unsigned integers span
// their whole range; signed ones are offset so that their lowest value is
// black and their highest white, as picture editors show them. Floats are
// taken as they are.
template <class Sample>
float unitGrey(Sample value);
template <>
float unitGrey<std::int16_t>(std::int16_t value) { return float((double(value) + 32768.0) / 65535.0); }
template <>
float unitGrey<std::uint32_t>(std::uint32_t value) { return float(double(value) / 4294967295.0); }
template <>
float unitGrey<std::int32_t>(std::int32_t value) { return float((double(value) + 2147483648.0) / 4294967295.0); }
template <>
float unitGrey<float>(float value) { return value; }
template <>
float unitGrey<double>(double value) { return finite(value); }

// A one-channel picture of any sample type as one float per pixel, top row
// first.
template <class Sample>
void copyGrey(FIBITMAP *source, unsigned width, unsigned height, float *out)
{
    for (unsigned k = 0; k < height; ++k) {
        const auto *in = reinterpret_cast<const Sample *>(FreeImage_GetScanLine(source, int(k)));
        float *row = out + std::size_t(height - 1 - k) * width;
        for (unsigned x = 0; x < width; ++x)
            row[x] = unitGrey<Sample>(in[x]);
    }
}

// The sRGB transfer function: a linear-light value as the display codes it.
// Values above 1 follow the curve and are cut off where the picture is
// drawn; those below 0 follow its linear foot.
float srgbEncoded(float linear)
{
    if (linear <= 0.0031308f)
        return 12.92f * linear;
    return 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

// A float picture's samples made finite, and for linear light its colour
// channels (not its alpha) through the sRGB transfer.
void finishFloats(Picture *picture, bool linearLight)
{
    const int channels = picture->layout == Float1 ? 1 : picture->layout == Float3 ? 3 : 4;
    const int colours = std::min(channels, 3);
    for (int y = 0; y < picture->height; ++y) {
        auto *row = reinterpret_cast<float *>(picture->pixels.data() + std::size_t(y) * std::size_t(picture->bytesPerRow));
        for (int x = 0; x < picture->width; ++x) {
            float *pixel = row + std::ptrdiff_t(x) * channels;
            for (int c = 0; c < channels; ++c) {
                pixel[c] = finite(pixel[c]);
                if (linearLight && c < colours)
                    pixel[c] = srgbEncoded(pixel[c]);
            }
        }
    }
}

std::uint8_t toByte(float unit)
{
    if (!(unit > 0.0f))
        return 0;
    if (unit >= 1.0f)
        return 255;
    return std::uint8_t(unit * 255.0f + 0.5f);
}

// A grey or float picture as 32-bit BGRA, each value rounded to the nearest
// of 256 levels (16-bit grey to the level nearest its 65536th); picture is
// rewritten in place.
bool quantiseToBgra8(Picture *picture, std::string *why)
{
    const std::size_t count = std::size_t(picture->width) * std::size_t(picture->height);
    std::vector<unsigned char> bgra;
    try {
        bgra.resize(count * 4);
    } catch (const std::bad_alloc &) {
        *why = "no memory for the pixels";
        return false;
    }
    const unsigned char *in = picture->pixels.data();
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char *out = bgra.data() + i * 4;
        const std::size_t row = i / std::size_t(picture->width), column = i % std::size_t(picture->width);
        const unsigned char *pixel = in + row * std::size_t(picture->bytesPerRow) + column * std::size_t(bytesPerPixel(picture->layout));
        float f[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        switch (picture->layout) {
        case Grey16: {
            std::uint16_t grey = 0;
            std::memcpy(&grey, pixel, sizeof grey);
            out[0] = out[1] = out[2] = std::uint8_t((unsigned(grey) * 255u + 32767u) / 65535u);
            out[3] = 255;
            continue;
        }
        case Float1:
            std::memcpy(f, pixel, sizeof(float));
            f[1] = f[2] = f[0];
            break;
        case Float3: std::memcpy(f, pixel, 3 * sizeof(float)); break;
        case Float4: std::memcpy(f, pixel, 4 * sizeof(float)); break;
        case Bgr8:
        case Bgra8: return true;
        }
        out[0] = toByte(f[2]);
        out[1] = toByte(f[1]);
        out[2] = toByte(f[0]);
        out[3] = toByte(f[3]);
    }
    picture->pixels.swap(bgra);
    picture->layout = Bgra8;
    picture->bytesPerRow = picture->width * 4;
    return true;
}

// FreeImage's own rows, bottom-up, as the picture's rows, top first.
bool copyRows(FIBITMAP *source, Layout layout, Picture *picture, std::string *why)
{
    const unsigned width = FreeImage_GetWidth(source);
    const unsigned height = FreeImage_GetHeight(source);
    const unsigned pitch = FreeImage_GetPitch(source);
    if (width < 1 || height < 1 || width > 0x7fffffffu / 16 || pitch < width * unsigned(bytesPerPixel(layout))) {
        *why = "the decoded size is not usable";
        return false;
    }
    picture->width = int(width);
    picture->height = int(height);
    picture->layout = layout;
    picture->bytesPerRow = int(pitch);
    try {
        picture->pixels.resize(std::size_t(pitch) * height);
    } catch (const std::bad_alloc &) {
        *why = "no memory for the pixels";
        return false;
    }
    for (unsigned k = 0; k < height; ++k)
        std::memcpy(picture->pixels.data() + std::size_t(height - 1 - k) * pitch, FreeImage_GetScanLine(source, int(k)),
                    pitch);
    return true;
}

// A one-channel picture of integer or float samples as one float per pixel
// on the display's scale.
bool copyGreyAsFloat(FIBITMAP *source, FREE_IMAGE_TYPE type, Picture *picture, std::string *why)
{
    const unsigned width = FreeImage_GetWidth(source);
    const unsigned height = FreeImage_GetHeight(source);
    if (width < 1 || height < 1 || width > 0x7fffffffu / 16) {
        *why = "the decoded size is not usable";
        return false;
    }
    picture->width = int(width);
    picture->height = int(height);
    picture->layout = Float1;
    picture->bytesPerRow = int(width * 4);
    try {
        picture->pixels.resize(std::size_t(width) * height * 4);
    } catch (const std::bad_alloc &) {
        *why = "no memory for the pixels";
        return false;
    }
    auto *out = reinterpret_cast<float *>(picture->pixels.data());
    switch (type) {
    case FIT_INT16: copyGrey<std::int16_t>(source, width, height, out); break;
    case FIT_UINT32: copyGrey<std::uint32_t>(source, width, height, out); break;
    case FIT_INT32: copyGrey<std::int32_t>(source, width, height, out); break;
    case FIT_FLOAT: copyGrey<float>(source, width, height, out); break;
    case FIT_DOUBLE: copyGrey<double>(source, width, height, out); break;
    default:
        *why = "the pixels could not be converted";
        return false;
    }
    return true;
}

// Whether FreeImage's decode of this format gives linear light (scene values)
// rather than values coded for the display.
bool isLinearLight(FREE_IMAGE_FORMAT fif)
{
    return fif == FIF_EXR || fif == FIF_HDR;
}

bool convert(FIBITMAP *loaded, FREE_IMAGE_FORMAT fif, bool toBgra8, Picture *picture, std::string *why)
{
    if (const char *description = FreeImage_GetFIFDescription(fif))
        picture->description = description;
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(loaded);
    bool copied = false;
    switch (type) {
    case FIT_UINT16:
        copied = copyRows(loaded, Grey16, picture, why);
        break;
    case FIT_INT16:
    case FIT_UINT32:
    case FIT_INT32:
    case FIT_FLOAT:
    case FIT_DOUBLE:
        copied = copyGreyAsFloat(loaded, type, picture, why);
        break;
    case FIT_RGBF:
    case FIT_RGBAF:
        copied = copyRows(loaded, type == FIT_RGBF ? Float3 : Float4, picture, why);
        break;
    case FIT_RGB16:
    case FIT_RGBA16: {
        // 16-bit colour becomes float on a scale of 0 to 1.
        const FreeImagePtr converted(FreeImage_ConvertToType(loaded, type == FIT_RGB16 ? FIT_RGBF : FIT_RGBAF, TRUE));
        if (!converted) {
            *why = "the pixels could not be converted";
            return false;
        }
        copied = copyRows(converted.get(), type == FIT_RGB16 ? Float3 : Float4, picture, why);
        break;
    }
    default: {
        // 8-bit pictures and any other kind: 24-bit BGR when the picture is
        // that already, 32-bit BGRA otherwise.
        if (type == FIT_BITMAP && FreeImage_GetBPP(loaded) == 24 && !toBgra8)
            return copyRows(loaded, Bgr8, picture, why);
        const FreeImagePtr converted(FreeImage_ConvertTo32Bits(loaded));
        if (!converted) {
            *why = "the pixels could not be converted";
            return false;
        }
        return copyRows(converted.get(), Bgra8, picture, why);
    }
    }
    if (!copied)
        return false;
    if (picture->layout != Grey16)
        finishFloats(picture, isLinearLight(fif));
    return !toBgra8 || quantiseToBgra8(picture, why);
}

// DDS: FreeImage decodes block-compressed surfaces (DXT1, DXT3, DXT5) whose
// sides are not whole blocks of 4 at their sides cut down to whole blocks, and
// then reads the rows of blocks at the cut stride. The file's blocks cover
// the sides rounded up: the surface is decoded at that size and cut back to
// the header's.
constexpr std::size_t kDdsHeaderBytes = 128;

bool isPartialBlockDds(const unsigned char *data, std::size_t size)
{
    if (size < kDdsHeaderBytes || std::memcmp(data, "DDS ", 4) != 0)
        return false;
    const auto wordAt = [data](std::size_t at) {
        return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16
            | std::uint32_t(data[at + 3]) << 24;
    };
    const std::uint32_t height = wordAt(12), width = wordAt(16), flags = wordAt(80);
    const bool compressed = (flags & 0x4u) != 0
        && (std::memcmp(data + 84, "DXT1", 4) == 0 || std::memcmp(data + 84, "DXT3", 4) == 0
            || std::memcmp(data + 84, "DXT5", 4) == 0);
    return compressed && width >= 1 && height >= 1 && width <= std::uint32_t(MaxSide) && height <= std::uint32_t(MaxSide)
        && ((width | height) & 3u) != 0;
}

FIBITMAP *loadPartialBlockDds(const unsigned char *data, std::size_t size)
{
    std::vector<unsigned char> rounded;
    try {
        rounded.assign(data, data + size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    const auto wordAt = [&rounded](std::size_t at) {
        return std::uint32_t(rounded[at]) | std::uint32_t(rounded[at + 1]) << 8 | std::uint32_t(rounded[at + 2]) << 16
            | std::uint32_t(rounded[at + 3]) << 24;
    };
    const auto setWord = [&rounded](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            rounded[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    };
    const std::uint32_t height = wordAt(12), width = wordAt(16);
    setWord(12, (height + 3u) & ~3u);
    setWord(16, (width + 3u) & ~3u);
    FIMEMORY *memory = FreeImage_OpenMemory(rounded.data(), DWORD(rounded.size()));
    if (!memory)
        return nullptr;
    const FreeImagePtr whole(FreeImage_LoadFromMemory(FIF_DDS, memory, 0));
    FreeImage_CloseMemory(memory);
    if (!whole || FreeImage_GetWidth(whole.get()) < width || FreeImage_GetHeight(whole.get()) < height)
        return nullptr;
    // FreeImage_Copy counts rows from the top.
    return FreeImage_Copy(whole.get(), 0, 0, int(width), int(height));
}

// The whole file's bytes, decoded as decodeMemory does.
bool decodeMemoryOf(FREE_IMAGE_FORMAT fif, const std::string &path, bool toBgra8, Picture *picture, std::string *why)
{
    std::vector<unsigned char> bytes;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    bool read = file != nullptr;
    if (read && std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        try {
            bytes.resize(size > 0 ? std::size_t(size) : 0);
        } catch (const std::bad_alloc &) {
            *why = "no memory for the file";
            std::fclose(file);
            return false;
        }
        read = size > 0 && std::fseek(file, 0, SEEK_SET) == 0
            && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    if (file)
        std::fclose(file);
    if (!read) {
        *why = "the file cannot be read";
        return false;
    }
    const FreeImagePtr loaded(loadPartialBlockDds(bytes.data(), bytes.size()));
    if (!loaded) {
        *why = "the picture library refused the file";
        return false;
    }
    return convert(loaded.get(), fif, toBgra8, picture, why);
}

// A file FreeImage refused: a Windows bitmap is offered to FFmpeg's decoder
// (secondDecode), which reads the kinds FreeImage does not; anything else
// stays refused.
bool decodeRefused(FREE_IMAGE_FORMAT fif, const std::function<bool()> &secondDecode, Picture *picture,
                   std::string *why)
{
    if (fif != FIF_BMP) {
        *why = "the picture library refused the file";
        return false;
    }
    if (!secondDecode())
        return false;
    if (const char *description = FreeImage_GetFIFDescription(fif))
        picture->description = description;
    return true;
}

// A JPEG's rows turned to the way it was shot, as its Exif orientation says;
// head holds the file's first bytes.
bool turnAsShot(FREE_IMAGE_FORMAT fif, const unsigned char *head, std::size_t headSize, Picture *picture,
                std::string *why)
{
    return fif != FIF_JPEG || orient(picture, exifOrientation(head, headSize), why);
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
    // is more than any real one. A JPEG's Exif block lies in it too.
    std::vector<unsigned char> head(1 << 20);
    head.resize(std::fread(head.data(), 1, head.size(), file));
    std::int64_t fileSize = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        fileSize = std::int64_t(std::ftell(file));
    std::fclose(file);
    if (!headerIsSound(fif, head.data(), head.size(), fileSize, why))
        return false;
    bool decoded = false;
    if (fif == FIF_DDS && isPartialBlockDds(head.data(), head.size())) {
        decoded = decodeMemoryOf(fif, path, toBgra8, picture, why);
    } else {
        // The library's picture goes before the rows are turned, which need
        // room for a copy.
        FreeImagePtr loaded(FreeImage_Load(fif, path.c_str(), 0));
        if (loaded)
            decoded = convert(loaded.get(), fif, toBgra8, picture, why);
        else
            decoded = decodeRefused(
                fif, [&] { return decodeBitmapFileWithFfmpeg(path, toBgra8, picture, why); }, picture, why);
    }
    return decoded && turnAsShot(fif, head.data(), head.size(), picture, why);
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
        FreeImagePtr loaded(fif == FIF_DDS && isPartialBlockDds(data, size) ? loadPartialBlockDds(data, size)
                                                                             : FreeImage_LoadFromMemory(fif, memory, 0));
        if (loaded)
            decoded = convert(loaded.get(), fif, toBgra8, picture, why);
        else
            decoded = decodeRefused(
                fif, [&] { return decodeBitmapWithFfmpeg(data, size, toBgra8, picture, why); }, picture, why);
    }
    FreeImage_CloseMemory(memory);
    return decoded && turnAsShot(fif, data, size, picture, why);
}

} // namespace PictureDecode
