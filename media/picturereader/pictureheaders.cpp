#include "media/picturereader/picturedecode.h"

#include <FreeImage.h>

#include <cstring>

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

} // namespace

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
    default:
        return true;
    }
}

} // namespace PictureDecode
