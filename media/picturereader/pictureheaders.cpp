#include "media/picturereader/picturedecode.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace PictureDecode {

namespace {

// Big-endian and little-endian fields of a header, read within its bytes.
class Fields
{
public:
    Fields(const unsigned char *data, std::size_t size) : m_data(data), m_size(size) {}

    bool has(std::size_t offset, std::size_t count) const { return offset <= m_size && count <= m_size - offset; }
    std::uint32_t be16(std::size_t at) const { return std::uint32_t(m_data[at]) << 8 | m_data[at + 1]; }
    std::uint32_t be32(std::size_t at) const { return be16(at) << 16 | be16(at + 2); }
    std::uint32_t le16(std::size_t at) const { return std::uint32_t(m_data[at + 1]) << 8 | m_data[at]; }
    std::int32_t le32(std::size_t at) const
    {
        return std::int32_t(std::uint32_t(le16(at + 2)) << 16 | le16(at));
    }
    unsigned char byte(std::size_t at) const { return m_data[at]; }
    const unsigned char *data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    const unsigned char *m_data;
    std::size_t m_size;
};

bool refuse(std::string *why, const char *text)
{
    *why = text;
    return false;
}

bool sideIsSound(std::int64_t side)
{
    return side >= 1 && side <= MaxSide;
}

// Photoshop: "8BPS", version 1 (PSD) or 2 (PSB), six reserved bytes, then the
// channel count, height, width, depth and colour mode.
bool psdIsSound(const Fields &f, std::int64_t fileSize, std::string *why)
{
    if (!f.has(0, 26) || std::memcmp(f.data(), "8BPS", 4) != 0)
        return refuse(why, "Photoshop header truncated");
    const std::uint32_t version = f.be16(4);
    if (version != 1 && version != 2)
        return refuse(why, "Photoshop version unknown");
    const std::uint32_t channels = f.be16(12);
    const std::int64_t height = f.be32(14);
    const std::int64_t width = f.be32(18);
    const std::uint32_t depth = f.be16(22);
    const std::uint32_t mode = f.be16(24);
    if (channels < 1 || channels > 56)
        return refuse(why, "Photoshop channel count out of range");
    const std::int64_t formatSide = version == 1 ? 30000 : 300000;
    if (!sideIsSound(width) || !sideIsSound(height) || width > formatSide || height > formatSide)
        return refuse(why, "Photoshop picture size out of range");
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32)
        return refuse(why, "Photoshop depth unknown");
    if (mode > 9 || mode == 5 || mode == 6)
        return refuse(why, "Photoshop colour mode unknown");
    // Run-length coded pixels count two bytes for every row of every channel,
    // raw ones take more.
    if (fileSize < 26 + 2 * height * std::int64_t(channels))
        return refuse(why, "Photoshop file shorter than its picture");
    return true;
}

// OpenEXR: the magic, the version word, then attributes (name, type, int32
// size, value) up to an empty name. The reader walks the data window and the
// tiles the header declares: both must be a picture's size, and every
// attribute must lie inside the file.
bool exrIsSound(const Fields &f, std::int64_t fileSize, std::string *why)
{
    if (!f.has(0, 8) || f.le32(0) != 20000630)
        return refuse(why, "OpenEXR header truncated");
    const std::uint32_t version = std::uint32_t(f.le32(4));
    if ((version & 0xff) != 2 || (version & ~0x1eff) != 0)
        return refuse(why, "OpenEXR version unknown");
    const bool tiled = version & 0x200;
    const std::size_t nameLimit = (version & 0x400) ? 255 : 31;
    bool dataWindow = false, displayWindow = false, channels = false, compression = false, lineOrder = false;
    bool tiles = false;
    std::int64_t windowHeight = 0;
    int compressionCode = 0;
    std::size_t at = 8;
    for (int count = 0;; ++count) {
        if (count > 1000)
            return refuse(why, "OpenEXR header holds too many attributes");
        std::size_t nameEnd = at;
        while (nameEnd < f.size() && f.byte(nameEnd) != 0 && nameEnd - at <= nameLimit)
            ++nameEnd;
        if (nameEnd >= f.size() || nameEnd - at > nameLimit)
            return refuse(why, "OpenEXR attribute name unterminated");
        const std::string name(reinterpret_cast<const char *>(f.data()) + at, nameEnd - at);
        at = nameEnd + 1;
        if (name.empty())
            break;
        std::size_t typeEnd = at;
        while (typeEnd < f.size() && f.byte(typeEnd) != 0 && typeEnd - at <= nameLimit)
            ++typeEnd;
        if (typeEnd >= f.size() || typeEnd - at > nameLimit)
            return refuse(why, "OpenEXR attribute type unterminated");
        const std::string type(reinterpret_cast<const char *>(f.data()) + at, typeEnd - at);
        at = typeEnd + 1;
        if (!f.has(at, 4))
            return refuse(why, "OpenEXR attribute truncated");
        const std::int32_t size = f.le32(at);
        at += 4;
        if (size < 0 || !f.has(at, std::size_t(size)))
            return refuse(why, "OpenEXR attribute size out of range");
        const std::size_t value = at;
        at += std::size_t(size);
        if (name == "dataWindow" || name == "displayWindow") {
            if (type != "box2i" || size != 16)
                return refuse(why, "OpenEXR window malformed");
            const std::int64_t xMin = f.le32(value), yMin = f.le32(value + 4);
            const std::int64_t xMax = f.le32(value + 8), yMax = f.le32(value + 12);
            if (!sideIsSound(xMax - xMin + 1) || !sideIsSound(yMax - yMin + 1) || xMin < -MaxSide * 16
                || yMin < -MaxSide * 16 || xMax > MaxSide * 16 || yMax > MaxSide * 16)
                return refuse(why, "OpenEXR window size out of range");
            if (name == "dataWindow")
                windowHeight = yMax - yMin + 1;
            (name == "dataWindow" ? dataWindow : displayWindow) = true;
        } else if (name == "channels") {
            if (type != "chlist")
                return refuse(why, "OpenEXR channel list malformed");
            std::size_t c = value;
            int channelCount = 0;
            while (true) {
                if (c >= at)
                    return refuse(why, "OpenEXR channel list unterminated");
                if (f.byte(c) == 0)
                    break;
                std::size_t end = c;
                while (end < at && f.byte(end) != 0)
                    ++end;
                if (end >= at || end - c > nameLimit || end + 1 + 16 > at)
                    return refuse(why, "OpenEXR channel malformed");
                const std::size_t fields = end + 1;
                const std::int32_t pixelType = f.le32(fields);
                const std::int32_t xSampling = f.le32(fields + 8), ySampling = f.le32(fields + 12);
                if (pixelType < 0 || pixelType > 2 || xSampling < 1 || ySampling < 1 || xSampling > 64
                    || ySampling > 64)
                    return refuse(why, "OpenEXR channel format out of range");
                c = fields + 16;
                if (++channelCount > 1024)
                    return refuse(why, "OpenEXR header holds too many channels");
            }
            if (channelCount == 0)
                return refuse(why, "OpenEXR picture has no channel");
            channels = true;
        } else if (name == "compression") {
            if (type != "compression" || size != 1 || f.byte(value) > 9)
                return refuse(why, "OpenEXR compression unknown");
            compressionCode = f.byte(value);
            compression = true;
        } else if (name == "lineOrder") {
            if (type != "lineOrder" || size != 1 || f.byte(value) > 2)
                return refuse(why, "OpenEXR line order unknown");
            lineOrder = true;
        } else if (name == "tiles") {
            if (type != "tiledesc" || size != 9)
                return refuse(why, "OpenEXR tile description malformed");
            const std::int64_t tileX = std::uint32_t(f.le32(value)), tileY = std::uint32_t(f.le32(value + 4));
            if (!sideIsSound(tileX) || !sideIsSound(tileY) || (f.byte(value + 8) & 0x0f) > 2
                || (f.byte(value + 8) >> 4) > 1)
                return refuse(why, "OpenEXR tile size out of range");
            tiles = true;
        } else if (name == "pixelAspectRatio") {
            if (type != "float" || size != 4)
                return refuse(why, "OpenEXR pixel aspect ratio malformed");
            float ratio = 0;
            std::memcpy(&ratio, f.data() + value, 4);
            if (!(ratio > 1e-6f && ratio < 1e6f))
                return refuse(why, "OpenEXR pixel aspect ratio out of range");
        }
    }
    if (!dataWindow || !displayWindow || !channels || !compression || !lineOrder || (tiled && !tiles))
        return refuse(why, "OpenEXR header lacks a required attribute");
    // A scan-line file holds one 8-byte offset per block of lines, whose
    // height the compression sets, before its pixels.
    if (!tiled) {
        static const int linesPerBlock[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
        const std::int64_t lines = windowHeight;
        const std::int64_t blocks = (lines + linesPerBlock[compressionCode] - 1) / linesPerBlock[compressionCode];
        if (std::int64_t(at) + 8 * blocks > fileSize)
            return refuse(why, "OpenEXR file ends before its line offsets");
    } else if (std::int64_t(at) + 8 > fileSize) {
        return refuse(why, "OpenEXR file ends before its tile offsets");
    }
    return true;
}

// Targa: an 18-byte header without a magic; the reader allocates what the
// width, height and depth declare before it reads a pixel.
bool tgaIsSound(const Fields &f, std::int64_t fileSize, std::string *why)
{
    if (!f.has(0, 18))
        return refuse(why, "Targa header truncated");
    const std::uint32_t idLength = f.byte(0);
    const std::uint32_t colourMapType = f.byte(1);
    const std::uint32_t imageType = f.byte(2);
    const std::uint32_t mapLength = f.le16(5);
    const std::uint32_t mapEntryBits = f.byte(7);
    const std::int64_t width = f.le16(12);
    const std::int64_t height = f.le16(14);
    const std::uint32_t depth = f.byte(16);
    if (colourMapType > 1)
        return refuse(why, "Targa colour map type unknown");
    if (imageType != 1 && imageType != 2 && imageType != 3 && imageType != 9 && imageType != 10 && imageType != 11)
        return refuse(why, "Targa image type unknown");
    if (!sideIsSound(width) || !sideIsSound(height))
        return refuse(why, "Targa picture size out of range");
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return refuse(why, "Targa depth unknown");
    std::int64_t mapBytes = 0;
    if (colourMapType == 1) {
        if (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
            return refuse(why, "Targa colour map entry size unknown");
        mapBytes = std::int64_t(mapLength) * ((mapEntryBits + 7) / 8);
    }
    // Raw pixels take their whole size; a run-length packet holds at most
    // 128 pixels in at least two bytes.
    const std::int64_t pixels = width * height;
    const std::int64_t bytesPerPixel = (depth + 7) / 8;
    const std::int64_t least = imageType >= 9 ? (pixels + 127) / 128 * (1 + bytesPerPixel) : pixels * bytesPerPixel;
    if (fileSize < 18 + std::int64_t(idLength) + mapBytes + least)
        return refuse(why, "Targa file shorter than its picture");
    return true;
}

// Windows icon: a directory of entries, each a picture at an offset; the
// reader loads the first. It reads every entry of the count the header gives
// (an icon cut after its header sent it round for good), and a picture that
// is no PNG is a bitmap header, a palette and the rows, read with the width,
// height and depth the bitmap header declares: a depth of no bitmap (9, 255)
// or a negative width or height overflowed the rows it allocated.
bool icoIsSound(const Fields &f, std::int64_t fileSize, std::string *why)
{
    if (!f.has(0, 6) || f.le16(0) != 0 || f.le16(2) != 1)
        return refuse(why, "icon header truncated");
    const std::int64_t count = f.le16(4);
    if (count < 1)
        return refuse(why, "icon holds no picture");
    const std::int64_t directoryEnd = 6 + 16 * count;
    if (directoryEnd > fileSize)
        return refuse(why, "icon file ends before its directory");
    if (!f.has(6, 16))
        return true;   // judged on the whole file
    const std::int64_t offset = std::uint32_t(f.le32(6 + 12));
    if (offset < 6 || offset + 8 > fileSize)
        return refuse(why, "icon picture offset out of range");
    if (!f.has(std::size_t(offset), 8))
        return true;
    static const unsigned char png[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (std::memcmp(f.data() + offset, png, 8) == 0)
        return true;   // the PNG reader's own
    if (offset + 40 > fileSize)
        return refuse(why, "icon bitmap header truncated");
    if (!f.has(std::size_t(offset), 40))
        return true;
    const std::size_t at = std::size_t(offset);
    const std::int64_t width = f.le32(at + 4);
    // The bitmap holds the colour rows and the mask rows: twice the height.
    const std::int64_t height = f.le32(at + 8) / 2;
    const std::uint32_t depth = f.le16(at + 14);
    if (!sideIsSound(width) || !sideIsSound(height))
        return refuse(why, "icon picture size out of range");
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return refuse(why, "icon picture depth unknown");
    const std::int64_t palette = depth <= 8 ? (std::int64_t(1) << depth) * 4 : 0;
    const std::int64_t rowBytes = (width * depth + 31) / 32 * 4;
    if (offset + 40 + palette + rowBytes * height > fileSize)
        return refuse(why, "icon file shorter than its picture");
    return true;
}

// DirectDraw surface: a 128-byte header; the reader takes the width and
// height as signed numbers (a width of 0xfffffff0 overflowed its rows) and
// allocates the whole picture before it reads a byte of it.
bool ddsIsSound(const Fields &f, std::int64_t fileSize, std::string *why)
{
    if (!f.has(0, 128) || std::memcmp(f.data(), "DDS ", 4) != 0 || f.le32(4) != 124 || f.le32(76) != 32)
        return refuse(why, "DirectDraw header truncated");
    const std::uint32_t flags = std::uint32_t(f.le32(8));
    const std::int64_t height = std::uint32_t(f.le32(12));
    const std::int64_t width = std::uint32_t(f.le32(16));
    const std::int64_t pitch = std::uint32_t(f.le32(20));
    const std::uint32_t pixelFlags = std::uint32_t(f.le32(80));
    const std::uint32_t bits = std::uint32_t(f.le32(88));
    if (!sideIsSound(width) || !sideIsSound(height))
        return refuse(why, "DirectDraw picture size out of range");
    std::int64_t least = 0;
    if (pixelFlags & 0x40) {
        // Uncompressed rows of the depth, at the pitch the header gives when
        // it says it does.
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return refuse(why, "DirectDraw depth unknown");
        const std::int64_t line = (width * bits + 7) / 8;
        const std::int64_t step = (flags & 0x8) && pitch > line ? pitch : line;
        least = (height - 1) * step + line;
    } else if (pixelFlags & 0x4) {
        // Blocks of 4 x 4 pixels, the last ones partly outside the picture.
        const bool dxt1 = std::memcmp(f.data() + 84, "DXT1", 4) == 0;
        const bool dxt35 = std::memcmp(f.data() + 84, "DXT3", 4) == 0 || std::memcmp(f.data() + 84, "DXT5", 4) == 0;
        if (!dxt1 && !dxt35)
            return true;   // a kind the reader refuses
        least = (width + 3) / 4 * ((height + 3) / 4) * (dxt1 ? 8 : 16);
    } else {
        return true;   // a kind the reader refuses
    }
    if (128 + least > fileSize)
        return refuse(why, "DirectDraw file shorter than its picture");
    return true;
}

// JPEG: the library's decoder keeps every application and comment segment
// it meets in a list it walks to the end for each new one, so that a file of
// a quarter of a million empty segments (a megabyte) costs it minutes of CPU.
// Cameras write a dozen; a colour profile is cut into 255 at most.
constexpr int kMaxJpegKeptSegments = 4096;

// Walks the markers as the decoder meets them: segments by their length,
// the coded data of a scan byte by byte (a 0xff there is followed by a zero
// or a restart marker, unless a marker begins), up to the end of image.
bool jpegIsSound(const Fields &f, std::string *why)
{
    if (!f.has(0, 2) || f.byte(0) != 0xff || f.byte(1) != 0xd8)
        return true;
    const unsigned char *data = f.data();
    const std::size_t size = f.size();
    std::size_t at = 2;
    int kept = 0;
    while (at < size) {
        const void *next = std::memchr(data + at, 0xff, size - at);
        if (!next)
            break;
        at = std::size_t(static_cast<const unsigned char *>(next) - data);
        while (at + 1 < size && data[at + 1] == 0xff)   // fill bytes
            ++at;
        if (at + 1 >= size)
            break;
        const unsigned marker = data[at + 1];
        if (marker == 0xd9)   // end of image
            break;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            at += 2;
            continue;
        }
        if (!f.has(at + 2, 2))
            break;
        if ((marker >= 0xe0 && marker <= 0xef) || marker == 0xfe) {
            if (++kept > kMaxJpegKeptSegments)
                return refuse(why, "JPEG holds more application and comment segments than any picture");
        }
        at += 2 + std::size_t(f.be16(at + 2));
    }
    return true;
}

// The TIFF field that tells how the stored rows are turned for display; an
// Exif block carries it too.
constexpr std::uint32_t kOrientationTag = 274;

// TIFF: a header pointing at the first directory, whose entries give the
// picture's fields, inline or at offsets anywhere in the file (writers put
// the directory after the pixels). Parts that lie past the bytes given are
// judged when the whole file is (the picture reader gives it whole).
class TiffDirectory
{
public:
    TiffDirectory(const Fields &f, std::int64_t fileSize) : m_f(f), m_fileSize(fileSize) {}

    enum Result { Sound, Damaged, Unread };

    Result read(std::string *why)
    {
        if (!m_f.has(0, 8))
            return fail(why, "TIFF header truncated");
        if (m_f.byte(0) == 'I' && m_f.byte(1) == 'I')
            m_big = false;
        else if (m_f.byte(0) == 'M' && m_f.byte(1) == 'M')
            m_big = true;
        else
            return fail(why, "TIFF byte order unknown");
        const std::uint32_t magic = u16(2);
        std::uint64_t first = 0;
        if (magic == 42) {
            first = u32(4);
        } else if (magic == 43) {
            if (!m_f.has(0, 16) || u16(4) != 8 || u16(6) != 0)
                return fail(why, "BigTIFF header malformed");
            m_wide = true;
            first = u64(8);
        } else {
            return fail(why, "TIFF version unknown");
        }
        const std::uint64_t countBytes = m_wide ? 8 : 2;
        const std::uint64_t entryBytes = m_wide ? 20 : 12;
        if (first < (m_wide ? 16u : 8u) || first > std::uint64_t(m_fileSize) || !within(first, countBytes))
            return fail(why, "TIFF directory offset out of range");
        if (!m_f.has(std::size_t(first), std::size_t(countBytes)))
            return Unread;
        const std::uint64_t count = m_wide ? u64(std::size_t(first)) : u16(std::size_t(first));
        if (count < 1 || count > 65535 || !within(first + countBytes, count * entryBytes))
            return fail(why, "TIFF directory entries out of range");
        if (!m_f.has(std::size_t(first + countBytes), std::size_t(count * entryBytes)))
            return Unread;
        m_entries = std::size_t(first + countBytes);
        m_count = std::size_t(count);
        return Sound;
    }

    // The values of a tag of the directory (none when it is absent); false
    // when they lie outside the file or the type is no number.
    Result values(std::uint32_t tag, std::vector<std::uint64_t> *out, std::string *why) const
    {
        out->clear();
        const std::size_t entryBytes = m_wide ? 20 : 12;
        for (std::size_t i = 0; i < m_count; ++i) {
            const std::size_t at = m_entries + i * entryBytes;
            if (u16(at) != tag)
                continue;
            const std::uint32_t type = u16(at + 2);
            const std::uint64_t count = m_wide ? u64(at + 4) : u32(at + 4);
            const std::uint64_t size = typeSize(type);
            if (size == 0)
                return fail(why, "TIFF field of no number type");
            if (count > std::uint64_t(m_fileSize) / size + 1)
                return fail(why, "TIFF field count out of range");
            const std::uint64_t bytes = count * size;
            const std::size_t inlineAt = at + (m_wide ? 12 : 8);
            std::uint64_t where = inlineAt;
            if (bytes > (m_wide ? 8u : 4u)) {
                where = m_wide ? u64(inlineAt) : u32(inlineAt);
                if (!within(where, bytes))
                    return fail(why, "TIFF field points past the end of the file");
                if (!m_f.has(std::size_t(where), std::size_t(bytes)))
                    return Unread;
            }
            for (std::uint64_t k = 0; k < count; ++k)
                out->push_back(number(std::size_t(where + k * size), type));
            return Sound;
        }
        return Sound;
    }

private:
    Result fail(std::string *why, const char *text) const
    {
        *why = text;
        return Damaged;
    }
    bool within(std::uint64_t at, std::uint64_t count) const
    {
        return at <= std::uint64_t(m_fileSize) && count <= std::uint64_t(m_fileSize) - at;
    }
    std::uint32_t u16(std::size_t at) const { return m_big ? m_f.be16(at) : m_f.le16(at); }
    std::uint32_t u32(std::size_t at) const
    {
        return m_big ? m_f.be32(at) : std::uint32_t(m_f.le32(at));
    }
    std::uint64_t u64(std::size_t at) const
    {
        const std::uint64_t a = u32(at), b = u32(at + 4);
        return m_big ? a << 32 | b : b << 32 | a;
    }
    static std::uint64_t typeSize(std::uint32_t type)
    {
        switch (type) {
        case 1: case 2: case 6: case 7: return 1;   // BYTE, ASCII, SBYTE, UNDEFINED
        case 3: case 8: return 2;                   // SHORT, SSHORT
        case 4: case 9: case 13: return 4;          // LONG, SLONG, IFD
        case 16: case 17: case 18: return 8;        // LONG8, SLONG8, IFD8
        default: return 0;
        }
    }
    std::uint64_t number(std::size_t at, std::uint32_t type) const
    {
        switch (typeSize(type)) {
        case 1: return m_f.byte(at);
        case 2: return u16(at);
        case 4: return u32(at);
        default: return u64(at);
        }
    }

    const Fields &m_f;
    std::int64_t m_fileSize;
    bool m_big = false;
    bool m_wide = false;
    std::size_t m_entries = 0;
    std::size_t m_count = 0;
};

bool tiffIsSound(const Fields &f, std::int64_t fileSize, std::string *why)
{
    TiffDirectory directory(f, fileSize);
    TiffDirectory::Result result = directory.read(why);
    if (result != TiffDirectory::Sound)
        return result == TiffDirectory::Unread;
    std::vector<std::uint64_t> width, height, bits, samples, compression, rows, offsets, counts, tileWidth, tileLength,
        planar;
    const struct {
        std::uint32_t tag;
        std::vector<std::uint64_t> *values;
    } wanted[] = {{256, &width},    {257, &height},  {258, &bits},       {277, &samples},
                  {259, &compression}, {278, &rows}, {284, &planar},     {322, &tileWidth},
                  {323, &tileLength}, {273, &offsets}, {279, &counts}};
    bool unread = false;
    for (const auto &entry : wanted) {
        result = directory.values(entry.tag, entry.values, why);
        if (result == TiffDirectory::Damaged)
            return false;
        unread = unread || result == TiffDirectory::Unread;
    }
    const bool tiled = !tileWidth.empty() || !tileLength.empty();
    if (tiled) {
        for (const auto &entry : {std::make_pair(324u, &offsets), std::make_pair(325u, &counts)}) {
            result = directory.values(entry.first, entry.second, why);
            if (result == TiffDirectory::Damaged)
                return false;
            unread = unread || result == TiffDirectory::Unread;
        }
    }
    if (unread)
        return true;   // judged on the whole file
    if (width.size() != 1 || height.size() != 1 || !sideIsSound(std::int64_t(width[0]))
        || !sideIsSound(std::int64_t(height[0])))
        return refuse(why, "TIFF picture size out of range");
    const std::uint64_t samplesPerPixel = samples.empty() ? 1 : samples[0];
    if (samples.size() > 1 || samplesPerPixel < 1 || samplesPerPixel > 64)
        return refuse(why, "TIFF sample count out of range");
    if (bits.size() > 64)
        return refuse(why, "TIFF depth count out of range");
    std::uint64_t bitsPerPixel = 0;
    for (std::size_t i = 0; i < samplesPerPixel; ++i) {
        const std::uint64_t depth = bits.empty() ? 1 : bits[std::min(i, bits.size() - 1)];
        if (depth < 1 || depth > 64)
            return refuse(why, "TIFF depth out of range");
        bitsPerPixel += depth;
    }
    if (!rows.empty() && rows[0] == 0)
        return refuse(why, "TIFF rows per strip out of range");
    if (tiled && (tileWidth.size() != 1 || tileLength.size() != 1 || !sideIsSound(std::int64_t(tileWidth[0]))
                  || !sideIsSound(std::int64_t(tileLength[0]))))
        return refuse(why, "TIFF tile size out of range");
    if (offsets.empty() || offsets.size() != counts.size())
        return refuse(why, "TIFF picture data missing");
    // Every strip or tile lies inside the file; uncompressed ones hold the
    // whole picture (compressed ones may hold a large one in a few bytes).
    std::uint64_t stored = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] > std::uint64_t(fileSize) || counts[i] > std::uint64_t(fileSize) - offsets[i])
            return refuse(why, "TIFF picture data past the end of the file");
        stored += counts[i];
    }
    const bool uncompressed = compression.empty() || compression[0] == 1;
    if (uncompressed && !tiled) {
        const std::uint64_t rowBytes = (width[0] * bitsPerPixel + 7) / 8;
        if (stored < rowBytes * height[0])
            return refuse(why, "TIFF file shorter than its picture");
    }
    return true;
}

// The orientation field of an Exif block: a TIFF header and its first
// directory, the offsets counted from the header. 1 (as stored) when the
// block holds none or one out of range.
int exifBlockOrientation(const unsigned char *block, std::size_t size)
{
    const Fields fields(block, size);
    TiffDirectory directory(fields, std::int64_t(size));
    std::string why;
    std::vector<std::uint64_t> orientation;
    if (directory.read(&why) != TiffDirectory::Sound
        || directory.values(kOrientationTag, &orientation, &why) != TiffDirectory::Sound || orientation.empty()
        || orientation[0] < 1 || orientation[0] > 8)
        return 1;
    return int(orientation[0]);
}

} // namespace

int exifOrientation(const unsigned char *data, std::size_t size)
{
    // A JPEG: the start of image, then segments of a marker and a length
    // that counts itself, up to the start of the scan. The first APP1
    // segment that begins "Exif" and two zeros holds the Exif block.
    const Fields f(data, size);
    if (!f.has(0, 2) || f.byte(0) != 0xff || f.byte(1) != 0xd8)
        return 1;
    std::size_t at = 2;
    while (f.has(at, 2)) {
        if (f.byte(at) != 0xff)
            return 1;
        const unsigned marker = f.byte(at + 1);
        if (marker == 0xff) {   // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {   // markers without a length
            at += 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9 || !f.has(at + 2, 2))   // the scan, the end, or truncated
            return 1;
        const std::size_t length = f.be16(at + 2);
        if (length < 2 || !f.has(at + 2, length))
            return 1;
        const std::size_t body = at + 4, bodySize = length - 2;
        if (marker == 0xe1 && bodySize >= 6 && std::memcmp(data + body, "Exif\0\0", 6) == 0)
            return exifBlockOrientation(data + body + 6, bodySize - 6);
        at = body + bodySize;
    }
    return 1;
}

bool headerIsSound(int format, const unsigned char *head, std::size_t headSize, std::int64_t fileSize,
                   std::string *why)
{
    const Fields fields(head, headSize);
    switch (format) {
    case FIF_PSD:
        return psdIsSound(fields, fileSize, why);
    case FIF_EXR:
        return exrIsSound(fields, fileSize, why);
    case FIF_TARGA:
        return tgaIsSound(fields, fileSize, why);
    case FIF_ICO:
        return icoIsSound(fields, fileSize, why);
    case FIF_DDS:
        return ddsIsSound(fields, fileSize, why);
    case FIF_TIFF:
        return tiffIsSound(fields, fileSize, why);
    case FIF_JPEG:
        return jpegIsSound(fields, why);
    default:
        return true;
    }
}

} // namespace PictureDecode
