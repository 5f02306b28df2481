/*
 * Turns one Hap packet into a block of DXT texture data of exactly the length the image size and
 * texture format call for. Control runs from HapDecoderFrame::decode, which reads the outer
 * section header, picks the format and sizes the output, to inflate for a frame in one piece or
 * decodeChunks for a chunked one. Both write straight into a vector taken from the shared
 * BufferPool. That vector then belongs to the frame and goes back to the pool when the frame is
 * destroyed, or at once when decoding fails. Refusals come back as false or null with a reason in
 * the error string.
 */
#include "platform/avfoundation/hapframe.h"

#include <snappy.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// Section types of the Hap format: the upper four bits of a frame's type
// name its second-stage compressor, the lower four its texture format.
constexpr unsigned CompressorNone = 0xA0;
constexpr unsigned CompressorSnappy = 0xB0;
constexpr unsigned CompressorComplex = 0xC0;
constexpr unsigned TextureRGB_DXT1 = 0x0B;
constexpr unsigned TextureRGBA_DXT5 = 0x0E;
constexpr unsigned TextureYCoCg_DXT5 = 0x0F;
constexpr unsigned SectionDecodeInstructions = 0x01;
constexpr unsigned SectionChunkCompressors = 0x02;
constexpr unsigned SectionChunkSizes = 0x03;
constexpr unsigned SectionChunkOffsets = 0x04;
// These are the codes of the per-chunk table, and they equal the upper four bits of the matching
// frame type: 0xA0 gives 0x0A, 0xB0 gives 0x0B. 0x0B is also the DXT1 texture code, so which table
// applies depends on where the byte was read.
constexpr unsigned ChunkNone = 0x0A;
constexpr unsigned ChunkSnappy = 0x0B;

// Larger sides than any GL implementation takes: refused before any
// allocation is sized from them.
constexpr int MaximumSide = 16384;

// Buffers kept for the next frames, and their bytes, at most.
constexpr std::size_t KeptBuffers = 4;
constexpr std::size_t KeptBufferBytes = 128u * 1024 * 1024;

// The DXT buffers of frames gone, handed to the next frames of the same
// length: a fresh megabyte per 1080p frame was zero-filled and faulted in page
// by page, a tenth of the frame's decoding. Any thread: the reader takes,
// whoever lets go of a frame last gives back.
class BufferPool
{
public:
    static BufferPool &instance()
    {
        // Never destroyed: frames may still be let go while the program's
        // statics go.
        static BufferPool *pool = new BufferPool;
        return *pool;
    }

    // Only an exact length matches, so a change of movie size or format misses at first and
    // allocates. The contents of a reused buffer are whatever the previous frame left there.
    std::vector<std::uint8_t> take(std::size_t length)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_free.begin(); it != m_free.end(); ++it) {
                if (it->size() == length) {
                    std::vector<std::uint8_t> buffer = std::move(*it);
                    // Counted from the local vector, since the one still in the queue has been
                    // moved from and no longer has its size.
                    m_bytes -= buffer.size();
                    m_free.erase(it);
                    return buffer;
                }
            }
        }
        // Reached after the lock is released, so other threads are not held up while a large
        // buffer is allocated and zero-filled.
        return std::vector<std::uint8_t>(length);
    }

    void give(std::vector<std::uint8_t> buffer)
    {
        // A buffer larger than the whole budget is freed on return; queued, it would push out
        // every other buffer and then itself. The largest DXT1 texture, 16384x16384 at 4 bits per
        // pixel, is exactly 128 MiB and still fits, while the same size in DXT5 is 256 MiB and is
        // not kept.
        if (buffer.empty() || buffer.size() > KeptBufferBytes)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes += buffer.size();
        m_free.push_back(std::move(buffer));
        // The oldest go first.
        while (m_free.size() > KeptBuffers || m_bytes > KeptBufferBytes) {
            m_bytes -= m_free.front().size();
            m_free.pop_front();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::vector<std::uint8_t>> m_free;
    // Sum of the sizes of the vectors in m_free, changed under m_mutex together with the queue.
    std::size_t m_bytes = 0;
};

struct Section {
    unsigned type = 0;
    std::uint64_t offset = 0; // of the payload, from the start of the buffer read
    std::uint64_t length = 0; // of the payload
};

// Built byte by byte, so it works at unaligned addresses and on any host byte order. The caller
// must have checked that four bytes are there.
std::uint32_t readLE32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// The section starting at `at` of a buffer of `size` bytes: a 24-bit length and
// a type byte, or, when that length is 0, a 32-bit length after them.
bool readSection(const std::uint8_t *data, std::uint64_t size, std::uint64_t at, Section &section, std::string *error)
{
    // The bounds are tested by subtraction, after at > size is ruled out, so that no sum can wrap
    // around.
    if (at > size || size - at < 4) {
        *error = "section header truncated";
        return false;
    }
    const std::uint8_t *p = data + at;
    std::uint64_t length = std::uint64_t(p[0]) | (std::uint64_t(p[1]) << 8) | (std::uint64_t(p[2]) << 16);
    std::uint64_t header = 4;
    // For example, 00 10 00 AB is a payload of 4096 bytes at offset 4, whereas 00 00 00 BF 00 00
    // 20 00 is one of 2097152 bytes at offset 8.
    if (length == 0) {
        if (size - at < 8) {
            *error = "long section header truncated";
            return false;
        }
        length = readLE32(p + 4);
        header = 8;
    }
    if (length > size - at - header) {
        *error = "section length " + std::to_string(length) + " runs past the " + std::to_string(size - at - header)
            + " bytes left";
        return false;
    }
    section.type = p[3];
    section.offset = at + header;
    section.length = length;
    return true;
}

// Decompresses one block into out[at, at + length): `length` is what the
// block must give.
bool inflate(unsigned compressor, const std::uint8_t *in, std::uint64_t inLength, std::uint8_t *out,
             std::uint64_t outRoom, std::uint64_t *written, std::string *error)
{
    if (compressor == ChunkNone) {
        if (inLength > outRoom) {
            *error = "uncompressed data of " + std::to_string(inLength) + " bytes exceeds the " + std::to_string(outRoom)
                + " bytes left of the texture";
            return false;
        }
        std::memcpy(out, in, std::size_t(inLength));
        *written = inLength;
        return true;
    }
    if (compressor == ChunkSnappy) {
        std::size_t length = 0;
        if (!snappy::GetUncompressedLength(reinterpret_cast<const char *>(in), std::size_t(inLength), &length)) {
            *error = "snappy header damaged";
            return false;
        }
        // RawUncompress is not told how much room there is, and writes as many bytes as the data's
        // own header announces. This check has to come first to keep it inside the texture.
        if (std::uint64_t(length) > outRoom) {
            *error = "snappy data of " + std::to_string(length) + " bytes exceeds the " + std::to_string(outRoom)
                + " bytes left of the texture";
            return false;
        }
        if (!snappy::RawUncompress(reinterpret_cast<const char *>(in), std::size_t(inLength),
                                   reinterpret_cast<char *>(out))) {
            *error = "snappy data damaged";
            return false;
        }
        *written = length;
        return true;
    }
    char text[64];
    std::snprintf(text, sizeof text, "unknown compressor 0x%02x", compressor);
    *error = text;
    return false;
}

// Expects a payload made of a decode instructions section, holding the per-chunk tables, followed
// by the chunk data. Section offsets count from the start of the packet, so data must be the
// packet's start and not the payload's.
bool decodeChunks(const std::uint8_t *data, const Section &top, std::uint8_t *out, std::uint64_t outLength,
                  std::string *error)
{
    Section instructions;
    const std::uint64_t end = top.offset + top.length;
    if (!readSection(data, end, top.offset, instructions, error))
        return false;
    if (instructions.type != SectionDecodeInstructions) {
        *error = "chunked frame without decode instructions";
        return false;
    }
    const std::uint8_t *compressors = nullptr;
    const std::uint8_t *sizes = nullptr;
    const std::uint8_t *offsets = nullptr;
    std::uint64_t compressorCount = 0, sizeCount = 0, offsetCount = 0;
    const std::uint64_t instructionsEnd = instructions.offset + instructions.length;
    // Tables may come in any order, and section types not known here are skipped. Each header
    // takes at least four bytes, so the loop advances even over empty sections.
    for (std::uint64_t at = instructions.offset; at < instructionsEnd;) {
        Section section;
        if (!readSection(data, instructionsEnd, at, section, error))
            return false;
        const std::uint8_t *payload = data + section.offset;
        if (section.type == SectionChunkCompressors) {
            compressors = payload;
            compressorCount = section.length;
        } else if (section.type == SectionChunkSizes || section.type == SectionChunkOffsets) {
            if (section.length % 4 != 0) {
                *error = "chunk table length " + std::to_string(section.length) + " is not a multiple of 4";
                return false;
            }
            (section.type == SectionChunkSizes ? sizes : offsets) = payload;
            (section.type == SectionChunkSizes ? sizeCount : offsetCount) = section.length / 4;
        }
        at = section.offset + section.length;
    }
    // The offsets table is optional, but one that is present must have an entry for each chunk.
    // The loop below indexes all tables by the compressor count and relies on this.
    if (!compressors || !sizes || compressorCount == 0 || compressorCount != sizeCount
        || (offsets && offsetCount != compressorCount)) {
        *error = "chunk tables disagree: " + std::to_string(compressorCount) + " compressors, "
            + std::to_string(sizeCount) + " sizes, " + std::to_string(offsetCount) + " offsets";
        return false;
    }
    // The chunks follow the decode instructions; offsets count from there.
    const std::uint64_t frameData = instructionsEnd;
    const std::uint64_t frameLength = end - frameData;
    std::uint64_t nextOffset = 0;
    std::uint64_t produced = 0;
    for (std::uint64_t i = 0; i < compressorCount; ++i) {
        const std::uint64_t size = readLE32(sizes + 4 * i);
        // Without an offsets table the chunks lie back to back: sizes of 100, 50 and 70 give
        // offsets 0, 100 and 150.
        const std::uint64_t offset = offsets ? readLE32(offsets + 4 * i) : nextOffset;
        if (offset > frameLength || size > frameLength - offset) {
            *error = "chunk " + std::to_string(i) + " at " + std::to_string(offset) + " of " + std::to_string(size)
                + " bytes runs past the " + std::to_string(frameLength) + " bytes of frame data";
            return false;
        }
        std::uint64_t written = 0;
        // Chunks are written one after another in table order, wherever they lie in the packet.
        // inflate never reports more than the room it was given, so outLength - produced cannot go
        // below zero.
        if (!inflate(compressors[i], data + frameData + offset, size, out + produced, outLength - produced, &written,
                     error))
            return false;
        produced += written;
        nextOffset = offset + size;
    }
    // Too much data was already refused by inflate, so this catches chunks that fall short and
    // would leave old bytes at the end of a reused buffer.
    if (produced != outLength) {
        *error = "chunks give " + std::to_string(produced) + " bytes for a texture of " + std::to_string(outLength);
        return false;
    }
    return true;
}

} // namespace

HapDecoderFrame::HapDecoderFrame(int imageWidth, int imageHeight, int dxtWidth, int dxtHeight,
                                 std::uint32_t pixelFormat, std::vector<std::uint8_t> data)
    : m_imageSize{double(imageWidth), double(imageHeight)}
    , m_dxtSize{double(dxtWidth), double(dxtHeight)}
    , m_pixelFormat(pixelFormat)
    , m_data(std::move(data))
{
}

HapDecoderFrame::~HapDecoderFrame()
{
    // Copies of a frame own separate vectors, so each copy gives back its own.
    BufferPool::instance().give(std::move(m_data));
}

int HapDecoderFrame::bitsPerPixel(std::uint32_t pixelFormat)
{
    if (pixelFormat == HapPixelFormatRGB_DXT1)
        return 4;
    if (pixelFormat == HapPixelFormatRGBA_DXT5 || pixelFormat == HapPixelFormatYCoCg_DXT5)
        return 8;
    return 0;
}

std::uint64_t HapDecoderFrame::dxtLength(std::uint32_t pixelFormat, std::uint64_t dxtWidth, std::uint64_t dxtHeight)
{
    // Divided by 8 before the height is applied, which is exact for widths in whole blocks: DXT1
    // at 1920x1080 is 4 * 1920 / 8 * 1080 = 1036800 bytes.
    return std::uint64_t(bitsPerPixel(pixelFormat)) * dxtWidth / 8 * dxtHeight;
}

// The frame returned keeps no pointer into the packet, so the caller may reuse or free the packet
// afterwards.
std::unique_ptr<HapDecoderFrame> HapDecoderFrame::decode(const std::uint8_t *packet, std::size_t size, int width,
                                                         int height, std::string *error)
{
    std::string ignored;
    // The helpers write to *error without testing it, so a null from the caller is replaced here.
    if (!error)
        error = &ignored;
    if (!packet || width <= 0 || height <= 0 || width > MaximumSide || height > MaximumSide) {
        *error = "image size " + std::to_string(width) + "x" + std::to_string(height) + " refused";
        return nullptr;
    }
    Section top;
    if (!readSection(packet, size, 0, top, error))
        return nullptr;
    std::uint32_t format = 0;
    // Type 0xBB, for example, splits into 0xB0, snappy, and 0x0B, DXT1.
    switch (top.type & 0x0F) {
    case TextureRGB_DXT1: format = HapPixelFormatRGB_DXT1; break;
    case TextureRGBA_DXT5: format = HapPixelFormatRGBA_DXT5; break;
    case TextureYCoCg_DXT5: format = HapPixelFormatYCoCg_DXT5; break;
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "texture format 0x%02x not supported", top.type);
        *error = text;
        return nullptr;
    }
    }
    // Rounds up to a multiple of 4: 1080 stays 1080, 1082 becomes 1084.
    const int dxtWidth = (width + 3) / 4 * 4;
    const int dxtHeight = (height + 3) / 4 * 4;
    const std::uint64_t length = dxtLength(format, std::uint64_t(dxtWidth), std::uint64_t(dxtHeight));
    // A reused buffer holds an old frame: every byte is written below before
    // the frame is handed out (the lengths written are checked), and a frame
    // refused halfway gives its buffer back unread.
    std::vector<std::uint8_t> out = BufferPool::instance().take(std::size_t(length));
    const unsigned compressor = top.type & 0xF0;
    std::uint64_t written = 0;
    bool ok = false;
    if (compressor == CompressorNone || compressor == CompressorSnappy) {
        // An unchunked frame is handled as a single chunk filling the whole texture, hence the
        // change to the chunk codes that inflate understands.
        ok = inflate(compressor == CompressorNone ? ChunkNone : ChunkSnappy, packet + top.offset, top.length,
                     out.data(), length, &written, error);
        if (ok && written != length) {
            *error = "frame gives " + std::to_string(written) + " bytes for a texture of " + std::to_string(length);
            ok = false;
        }
    } else if (compressor == CompressorComplex) {
        ok = decodeChunks(packet, top, out.data(), length, error);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "second-stage compressor 0x%02x not supported", top.type);
        *error = text;
    }
    if (!ok) {
        BufferPool::instance().give(std::move(out));
        return nullptr;
    }
    return std::make_unique<HapDecoderFrame>(width, height, dxtWidth, dxtHeight, format, std::move(out));
}
