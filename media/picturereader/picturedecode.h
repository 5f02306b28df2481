#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A still picture decoded by FreeImage into packed rows, row 0 at the top,
// turned as its Exif orientation says; a Windows bitmap FreeImage refuses is
// offered to FFmpeg's decoder. Shared by the picture reader process and the
// picture fuzz target; nothing here knows the program's bitmap types, so the
// reader stays a small program of its own over the two libraries.
namespace PictureDecode {

// The pixel layouts a decode gives; the program maps them onto its bitmap codes.
// Float samples are coded for the display, 0 black and 1 white, and finite:
// integer greys of other depths are put on that scale over their whole range
// (signed ones offset, their lowest value black), and the linear light of
// OpenEXR and Radiance pictures goes through the sRGB transfer.
enum Layout : std::int32_t {
    Bgr8 = 0,       // 24-bit BGR
    Bgra8 = 1,      // 32-bit BGRA
    Grey16 = 2,     // 16-bit grey, native byte order
    Float1 = 3,     // one 32-bit float: grey
    Float3 = 4,     // 32-bit float RGB
    Float4 = 5,     // 32-bit float RGBA
};

inline int bytesPerPixel(Layout layout)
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

struct Picture
{
    int width = 0;
    int height = 0;
    Layout layout = Bgra8;
    int bytesPerRow = 0;
    std::string description;   // FreeImage's name of the file's format, whichever decoder read it
    std::vector<unsigned char> pixels;
};

// The largest picture side the headers may declare; the graphics card takes
// less, and the program refuses more than it takes after the decode.
constexpr std::int64_t MaxSide = 65536;

// Checks the header of the formats whose FreeImage reader is known to crash,
// hang or allocate without bound on a damaged header (Photoshop, OpenEXR,
// Targa, icons, DirectDraw, TIFF, and a JPEG's count of application and
// comment segments), given the file's first bytes and its whole size; other
// formats pass.
// format is FreeImage's FREE_IMAGE_FORMAT of the file.
bool headerIsSound(int format, const unsigned char *head, std::size_t headSize, std::int64_t fileSize,
                   std::string *why);

// The Exif orientation of a JPEG file, given its first bytes (the Exif
// block lies before the pixels, in the first 64 KB of segments): 1 to 8 as
// the Exif standard numbers them, 1 (as stored) when the file has no Exif
// block, no orientation field, or one that cannot be read or is out of range.
int exifOrientation(const unsigned char *data, std::size_t size);

// Turns or mirrors picture from its stored rows to the rows it is shown in,
// for an Exif orientation (1 and values out of range leave it as it is);
// orientations 5 to 8 swap its width and height. False, with why set, when
// there is no memory for the turned rows.
bool orient(Picture *picture, int orientation, std::string *why);

// FFmpeg's decoder of Windows bitmaps over a whole file's bytes, for the
// kinds FreeImage refuses (the 108- and 124-byte headers, 16-bit bit
// fields, run-length coding, alpha): 24-bit BGR for 24-bit files, 32-bit BGRA
// for the others and whenever toBgra8 asks. The libraries are loaded when
// first needed, so that a reader that never needs them starts as fast as
// before. False, with why set, when the bytes are no bitmap it reads.
bool decodeBitmapWithFfmpeg(const unsigned char *data, std::size_t size, bool toBgra8, Picture *picture,
                            std::string *why);
// The same over the file at path, read straight into the decoder.
bool decodeBitmapFileWithFfmpeg(const std::string &path, bool toBgra8, Picture *picture, std::string *why);

// Decodes the file at path (or the bytes of memory, when data is not null);
// toBgra8 asks for 32-bit BGRA whatever the file holds, each value rounded to
// the nearest of its 256 levels. False, with why set, when the format is
// unknown or the library refuses the file.
bool decodeFile(const std::string &path, bool toBgra8, Picture *picture, std::string *why);
bool decodeMemory(const unsigned char *data, std::size_t size, bool toBgra8, Picture *picture, std::string *why);

} // namespace PictureDecode
