#include "media/ffmpeg/ffmpegplayer.h"

#include "core/attributekeys.h"
#include "core/installable.h"
#include "core/log.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"
#include "media/ffmpeg/framelist.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <thread>

namespace {

// Seeking this far past the start finds the last key frame of any movie.
constexpr std::int64_t kScanSeekDistance = 111600000000LL; // 31 hours in microseconds
// Duration reported when the file gives no time stamps at all.
constexpr double kUnknownDuration = 14400.0;
// Jumps ahead of the last packet read beyond this are sought, not decoded.
constexpr std::int64_t kForwardDecodeLimit = 2000000;
// Demuxers that seek by time stamps (MPEG-TS) may land between key frames:
// the search for one steps back this far, then twice as far each time.
constexpr std::int64_t kKeyFrameStepBack = 1000000;
constexpr int kKeyFrameSearches = 8;
// Frames the worker decodes beyond the last time asked while playing forward.
constexpr int kReadAheadFrames = 16;
// How often an active movie's file is looked at for a change.
constexpr std::int64_t kFileCheckInterval = 500000000; // nanoseconds
// Distinct decoder messages logged for one player; more are counted as one.
constexpr std::size_t kLoggedMessageLimit = 16;

std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string pixelFormatColumn(int format)
{
    char buffer[11] = {0};
    av_get_pix_fmt_string(buffer, sizeof buffer, static_cast<AVPixelFormat>(format));
    return buffer;
}

bool isPlanarBitmapFormat(int format)
{
    return format >= KorBitmap::YUV420P && format <= KorBitmap::NV12;
}

bool contains(const std::vector<std::string> &keys, const char *key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool isJpegRangeFormat(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

// The YCbCr matrix of the decoder's pictures as an SWS_CS_ value. A stream
// without a tag is BT.601 at standard definition (up to 1024 x 576) and
// BT.709 above it, as players take it; JPEG pictures are BT.601 by their
// format.
int colourMatrixOf(const AVCodecContext &context)
{
    switch (context.colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    default:
        break;
    }
    if (isJpegRangeFormat(context.pix_fmt))
        return SWS_CS_ITU601;
    return context.width > 1024 || context.height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

// Whether the decoder's pictures use the full 0-255 range: as tagged, else
// as their pixel format says.
bool isFullRange(const AVCodecContext &context)
{
    if (context.color_range == AVCOL_RANGE_JPEG)
        return true;
    if (context.color_range == AVCOL_RANGE_MPEG)
        return false;
    return isJpegRangeFormat(context.pix_fmt);
}

// The clockwise turn in degrees (0, 90, 180 or 270) of the stream's display
// matrix, as players apply it; 0 without one or for another angle.
int displayRotationOf(const AVStream &stream, const std::string &path)
{
    const std::uint8_t *matrix = nullptr;
    std::size_t size = 0;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
    const AVPacketSideData *side = av_packet_side_data_get(stream.codecpar->coded_side_data,
                                                           stream.codecpar->nb_coded_side_data,
                                                           AV_PKT_DATA_DISPLAYMATRIX);
    if (side) {
        matrix = side->data;
        size = side->size;
    }
#else
    matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
#endif
    if (!matrix || size < 9 * sizeof(std::int32_t))
        return 0;
    // The matrix turns counter-clockwise.
    double degrees = -av_display_rotation_get(reinterpret_cast<const std::int32_t *>(matrix));
    if (!std::isfinite(degrees))
        return 0;
    degrees -= 360.0 * std::floor(degrees / 360.0 + 0.9 / 360.0);
    for (int turn : {0, 90, 180, 270, 360}) {
        if (std::fabs(degrees - turn) < 1.0)
            return turn % 360;
    }
    qLogPrintf("FFMPEG: %s asks for a turn of %.1f degrees; only quarter turns are applied, it plays as stored",
               path.c_str(), degrees);
    return 0;
}

// Copies a BGRA picture of width x height turned clockwise by rotation
// degrees (90, 180 or 270) into to, whose rows hold the turned width. In
// tiles, so that the rows read and the columns written stay in the cache.
void rotatePixels(const std::uint8_t *from, int fromStride, int width, int height, std::uint8_t *to, int toStride,
                  int rotation)
{
    constexpr int kTile = 32;
    const auto source = [&](int x, int y) {
        return reinterpret_cast<const std::uint32_t *>(from + std::size_t(fromStride) * std::size_t(y))[x];
    };
    if (rotation == 180) {
        for (int y = 0; y < height; ++y) {
            auto *row = reinterpret_cast<std::uint32_t *>(to + std::size_t(toStride) * std::size_t(y));
            const int fromY = height - 1 - y;
            for (int x = 0; x < width; ++x)
                row[x] = source(width - 1 - x, fromY);
        }
        return;
    }
    // The turned picture is height pixels wide and width rows high.
    for (int tileY = 0; tileY < width; tileY += kTile) {
        for (int tileX = 0; tileX < height; tileX += kTile) {
            const int endY = std::min(tileY + kTile, width);
            const int endX = std::min(tileX + kTile, height);
            for (int y = tileY; y < endY; ++y) {
                auto *row = reinterpret_cast<std::uint32_t *>(to + std::size_t(toStride) * std::size_t(y));
                for (int x = tileX; x < endX; ++x)
                    row[x] = rotation == 90 ? source(y, height - 1 - x) : source(width - 1 - y, x);
            }
        }
    }
}

} // namespace

// Picture memory for the video decoder. The frame list keeps decoded pictures
// (up to its budget, 100 MiB by default) instead of copying them, so the
// decoder's pool grows to as many buffers whenever a movie starts; the
// decoder's own pool clears every new buffer, which for full-HD pictures cost
// more than decoding them. Our pool hands out one buffer per picture, its
// planes laid out as the decoder asks, without the clearing.
//
// Memory the process has not written yet costs on its first write to each
// page (a fault, a page table entry, a TLB entry); in 4 KiB pages that cost
// made the first ten seconds of a full-HD movie about a quarter dearer to
// decode than with the ffmpeg tool, whose pool stays a few pictures small. Full-size pictures are
// therefore cut from picture blocks: one mapping for several pictures,
// 2 MiB aligned and advised for huge pages, so that growing by a picture
// takes a few faults instead of hundreds. Where huge pages are not to be had
// the blocks are ordinary memory.
//
// The pool keeps at most as many pictures as the player needs at once: the
// pictures the frame list may keep (its budget, or the whole movie when that
// is shorter) and those the decoder's threads work on and refer to. A pool
// that kept every picture it ever handed out grew whenever a seek, a restart
// or a busy machine had the decoder hold a few more pictures than ever
// before, and kept them for the rest of the show. Past the limit a picture
// comes from the plain allocator and goes back to the system when released,
// so the decoder never waits for one; pictures over a lowered limit (a smaller
// budget) are freed as they come back.
//
// Buffers still held by bitmaps outlive the pools (each holds its pool) and
// keep their block alive.
//
// A block no picture uses any more (its movie stopped) is kept mapped for a
// while: fresh memory is cleared by the kernel on its first write, which for
// four full-HD movies starting at once (about 500 MiB of pictures) took a
// third of a second of the decoders' threads on a busy machine, more than
// decoding their first frames. Movies of one show share a picture size, so
// the movies of the next cue, or the same movies started again, take the
// blocks of the last ones as they are. What is kept is bounded in bytes and
// goes back to the system once unused for kKeptBlockSeconds.
namespace {

// Pictures smaller than this (thumbnail-sized movies) come from the plain
// allocator: a block would be mostly empty.
constexpr std::size_t kBlockPictureMinimum = 256 * 1024;
constexpr std::size_t kHugePageBytes = 2 * 1024 * 1024;
constexpr std::size_t kPlaneAlignment = 64;
// Padding after the last plane for the decoder's reads past the last row.
constexpr std::size_t kReadPadding = 16 + kPlaneAlignment;
// Pictures a decoder holds besides one per thread: the references of the
// pictures being decoded (at least two, more when the stream says so), and a
// spare for the picture handed out last and the one being received.
constexpr int kMinimumReferencePictures = 2;
constexpr int kDecoderSparePictures = 2;
// How long a block of a stopped movie stays mapped for the next movie, and
// the most bytes kept so (less on a machine with little memory: an eighth of
// it).
constexpr int kKeptBlockSeconds = 20;
constexpr std::size_t kKeptBlockBytesLimit = std::size_t(1) << 30;

// Set when the kept blocks are gone for good (the program ends): blocks that
// die later are unmapped at once. Constant-initialised, so it outlives every
// block.
std::atomic<bool> g_keptBlocksClosed{false};

std::size_t roundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

// The blocks of stopped movies, kept mapped for the next ones. Any thread;
// its own thread unmaps what was unused for kKeptBlockSeconds.
class KeptBlocks
{
public:
    static KeptBlocks &instance()
    {
        static KeptBlocks kept;
        return kept;
    }

    ~KeptBlocks()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            g_keptBlocksClosed.store(true);
            m_stop = true;
            while (!m_blocks.empty())
                unmapOldest();
        }
        m_wake.notify_all();
        if (m_reaper.joinable())
            m_reaper.join();
    }

    KeptBlocks(const KeptBlocks &) = delete;
    KeptBlocks &operator=(const KeptBlocks &) = delete;

    // A kept mapping of exactly bytes, the one given back last; null when
    // there is none.
    std::uint8_t *take(std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it) {
            if (it->bytes == bytes) {
                std::uint8_t *base = it->base;
                m_bytes -= bytes;
                m_blocks.erase(std::next(it).base());
                return base;
            }
        }
        return nullptr;
    }

    // Keeps a mapping no picture uses; the oldest kept go when the bytes
    // would pass the limit, and a block larger than the limit is unmapped.
    // Mappings are unmapped under the mutex, so that the bytes kept and the
    // process's mappings always agree.
    void give(std::uint8_t *base, std::size_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop || bytes > m_limit) {
                munmap(base, bytes);
                return;
            }
            while (m_bytes + bytes > m_limit && !m_blocks.empty())
                unmapOldest();
            m_blocks.push_back(Block{base, bytes, std::chrono::steady_clock::now()});
            m_bytes += bytes;
            if (!m_reaper.joinable()) {
                try {
                    m_reaper = std::thread(&KeptBlocks::reap, this);
                } catch (const std::exception &e) {
                    // Without the thread nothing would ever unmap them.
                    qLogPrintf("FFMPEG: no thread to release kept picture memory (%s); it is released at once",
                               e.what());
                    while (!m_blocks.empty())
                        unmapOldest();
                    m_limit = 0;
                }
            }
        }
        m_wake.notify_all();
    }

    // Bytes kept now.
    std::size_t bytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    struct Block
    {
        std::uint8_t *base = nullptr;
        std::size_t bytes = 0;
        std::chrono::steady_clock::time_point since;
    };

    KeptBlocks()
    {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageBytes = sysconf(_SC_PAGESIZE);
        if (pages > 0 && pageBytes > 0)
            m_limit = std::min(kKeptBlockBytesLimit, std::size_t(pages) / 8 * std::size_t(pageBytes));
    }

    // Under the mutex.
    void unmapOldest()
    {
        munmap(m_blocks.front().base, m_blocks.front().bytes);
        m_bytes -= m_blocks.front().bytes;
        m_blocks.erase(m_blocks.begin());
    }

    // Unmaps the blocks unused for kKeptBlockSeconds; sleeps while none is
    // kept.
    void reap()
    {
        try {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_stop) {
                if (m_blocks.empty()) {
                    m_wake.wait(lock);
                    continue;
                }
                // Oldest first: the first block expires first.
                const auto expiry = m_blocks.front().since + std::chrono::seconds(kKeptBlockSeconds);
                if (std::chrono::steady_clock::now() < expiry)
                    m_wake.wait_until(lock, expiry);
                else
                    unmapOldest();
            }
        } catch (const std::exception &e) {
            qLogPrintf("FFMPEG: releasing kept picture memory stopped: %s", e.what());
        } catch (...) {
            qLogPrintf("FFMPEG: releasing kept picture memory stopped");
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    // Oldest first.
    std::vector<Block> m_blocks;
    std::size_t m_bytes = 0;
    std::size_t m_limit = kKeptBlockBytesLimit;
    std::thread m_reaper;
};

class PictureBlock
{
public:
    // A block of bytes (a multiple of 2 MiB), 2 MiB aligned: a block a
    // stopped movie left, else a new mapping (its bytes added to mapped);
    // null when the memory is not there.
    static std::shared_ptr<PictureBlock> map(std::size_t bytes, std::size_t &mapped)
    {
        if (std::uint8_t *kept = KeptBlocks::instance().take(bytes))
            return std::shared_ptr<PictureBlock>(new PictureBlock(kept, bytes));
        void *reserved = mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                              -1, 0);
        if (reserved == MAP_FAILED)
            return nullptr;
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(reserved);
        const std::uintptr_t aligned = roundUp(start, kHugePageBytes);
        if (aligned > start)
            munmap(reserved, aligned - start);
        const std::size_t tail = kHugePageBytes - (aligned - start);
        if (tail > 0)
            munmap(reinterpret_cast<void *>(aligned + bytes), tail);
#ifdef MADV_HUGEPAGE
        // Refused (no huge pages in this kernel): small pages, as any memory.
        madvise(reinterpret_cast<void *>(aligned), bytes, MADV_HUGEPAGE);
#endif
        mapped += bytes;
        return std::shared_ptr<PictureBlock>(new PictureBlock(reinterpret_cast<std::uint8_t *>(aligned), bytes));
    }

    // Kept for the next movie, unless the program is ending.
    ~PictureBlock()
    {
        if (g_keptBlocksClosed.load())
            munmap(m_base, m_bytes);
        else
            KeptBlocks::instance().give(m_base, m_bytes);
    }

    PictureBlock(const PictureBlock &) = delete;
    PictureBlock &operator=(const PictureBlock &) = delete;

    // The next free picture of pictureBytes (a multiple of the plane
    // alignment); null when the block is full.
    std::uint8_t *take(std::size_t pictureBytes)
    {
        if (m_bytes - m_used < pictureBytes)
            return nullptr;
        std::uint8_t *picture = m_base + m_used;
        m_used += pictureBytes;
        return picture;
    }

    // Bytes of a block for pictures of pictureBytes: whole huge pages, and
    // enough pictures that little of the last page is left over.
    static std::size_t bytesFor(std::size_t pictureBytes)
    {
        std::size_t best = 0;
        double bestWaste = 1.0;
        for (std::size_t count = 1; count <= 16; ++count) {
            const std::size_t bytes = roundUp(count * pictureBytes, kHugePageBytes);
            const double waste = double(bytes - count * pictureBytes) / double(bytes);
            if (waste < bestWaste) {
                best = bytes;
                bestWaste = waste;
            }
            if (waste <= 1.0 / 16)
                break;
        }
        return best;
    }

private:
    PictureBlock(std::uint8_t *base, std::size_t bytes) : m_base(base), m_bytes(bytes) {}

    std::uint8_t *const m_base;
    const std::size_t m_bytes;
    std::size_t m_used = 0;
};

// Pictures of one size for one decoder, at most a limit of them kept.
class PicturePool : public std::enable_shared_from_this<PicturePool>
{
public:
    PicturePool(std::size_t pictureBytes, std::string filePath)
        : m_pictureBytes(pictureBytes), m_filePath(std::move(filePath))
    {
    }

    ~PicturePool()
    {
        for (const Picture &picture : m_free)
            drop(picture);
    }

    PicturePool(const PicturePool &) = delete;
    PicturePool &operator=(const PicturePool &) = delete;

    std::size_t pictureBytes() const { return m_pictureBytes; }

    // A picture for the decoder: a free one, a new one while the pool keeps
    // fewer than limit, else one of the plain allocator freed on release.
    // Null when the memory is not there. Bytes of blocks mapped anew for it
    // are added to mapped.
    AVBufferRef *get(std::size_t limit, std::size_t &mapped)
    {
        std::unique_ptr<Loan> loan(new Loan);
        loan->pool = shared_from_this();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_limit = limit;
            while (m_kept > m_limit && !m_free.empty()) {
                drop(m_free.back());
                m_free.pop_back();
                --m_kept;
            }
            if (!m_free.empty()) {
                loan->picture = m_free.back();
                m_free.pop_back();
                loan->pooled = true;
            } else if (m_kept < m_limit) {
                loan->picture = cut(mapped);
                loan->pooled = loan->picture.data != nullptr;
                if (loan->pooled)
                    ++m_kept;
            } else {
                loan->picture.data = static_cast<std::uint8_t *>(av_malloc(m_pictureBytes));
                if (loan->picture.data) {
                    ++m_extraPictures;
                    if (!m_fullLogged) {
                        m_fullLogged = true;
                        qLogPrintf("FFMPEG: decoding %s: the picture pool is full (%d pictures); pictures past it "
                                   "are allocated one by one",
                                   m_filePath.c_str(), int(m_limit));
                    }
                }
            }
            if (!loan->picture.data)
                return nullptr;
        }
        Loan *lent = loan.get();
        AVBufferRef *buffer = av_buffer_create(lent->picture.data, m_pictureBytes, &PicturePool::release, lent, 0);
        if (!buffer) {
            release(lent, lent->picture.data);
            loan.release();
            return nullptr;
        }
        loan.release();
        return buffer;
    }

    // Frees the free pictures; pictures released later are freed, not kept.
    void close()
    {
        std::vector<Picture> free;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
            m_kept -= m_free.size();
            free.swap(m_free);
            m_block.reset();
        }
        for (const Picture &picture : free)
            drop(picture);
    }

    // Pictures kept (handed out or free), their limit, and the pictures made
    // past the limit so far.
    void counts(std::size_t &kept, std::size_t &limit, std::uint64_t &extra)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        kept = m_kept;
        limit = m_limit;
        extra = m_extraPictures;
    }

private:
    struct Picture
    {
        std::uint8_t *data = nullptr;
        std::shared_ptr<PictureBlock> block; // null: from the plain allocator
    };
    struct Loan
    {
        std::shared_ptr<PicturePool> pool;
        Picture picture;
        bool pooled = false;
    };

    // A new picture, cut from the current block or a new one; null data when
    // the memory is not there. Under the mutex.
    Picture cut(std::size_t &mapped)
    {
        Picture picture;
        if (m_pictureBytes < kBlockPictureMinimum) {
            picture.data = static_cast<std::uint8_t *>(av_malloc(m_pictureBytes));
            return picture;
        }
        picture.data = m_block ? m_block->take(m_pictureBytes) : nullptr;
        if (!picture.data) {
            m_block = PictureBlock::map(PictureBlock::bytesFor(m_pictureBytes), mapped);
            picture.data = m_block ? m_block->take(m_pictureBytes) : nullptr;
        }
        if (picture.data)
            picture.block = m_block;
        return picture;
    }

    static void drop(const Picture &picture)
    {
        if (!picture.block)
            av_free(picture.data);
    }

    // Called by FFmpeg when the last reference to a lent picture goes, on
    // whichever thread dropped it.
    static void release(void *opaque, uint8_t *)
    {
        std::unique_ptr<Loan> loan(static_cast<Loan *>(opaque));
        PicturePool &pool = *loan->pool;
        {
            std::lock_guard<std::mutex> lock(pool.m_mutex);
            if (loan->pooled && !pool.m_closed && pool.m_kept <= pool.m_limit) {
                pool.m_free.push_back(std::move(loan->picture));
                return;
            }
            if (loan->pooled)
                --pool.m_kept;
        }
        drop(loan->picture);
        // The loan's block and pool go with it, outside the pool's mutex.
    }

    const std::size_t m_pictureBytes;
    const std::string m_filePath;
    std::mutex m_mutex;
    std::vector<Picture> m_free;
    std::size_t m_kept = 0;
    std::size_t m_limit = 0;
    std::uint64_t m_extraPictures = 0;
    bool m_fullLogged = false;
    bool m_closed = false;
    // The block new pictures are cut from.
    std::shared_ptr<PictureBlock> m_block;
};

} // namespace

struct FFMPEGFramePools
{
    // The player's file, for log lines.
    std::string filePath;
    // The decoder's messages logged so far, under the message mutex: damaged
    // data makes the decoder repeat one message for every packet it refuses.
    std::mutex messageMutex;
    std::set<std::string> messagesLogged;
    bool messagesCapped = false;
    // The decoder logged an error since the last look.
    std::atomic<bool> decodeError{false};

    // What the frame list may keep, set by the player: its budget in bytes,
    // the frames of the movie (-1 while unknown), and whether it keeps the
    // decoder's pictures at all (not when they are converted).
    std::atomic<std::int64_t> listBudgetBytes{0};
    std::atomic<std::int64_t> movieFrames{-1};
    std::atomic<bool> listKeepsPictures{true};

    std::mutex mutex;
    std::shared_ptr<PicturePool> pool; // under the mutex
    // Bytes of picture blocks mapped anew for this player, not taken from
    // the blocks of stopped movies.
    std::atomic<std::uint64_t> mappedBytes{0};

    ~FFMPEGFramePools() { clear(); }

    void clear()
    {
        std::shared_ptr<PicturePool> old;
        {
            std::lock_guard<std::mutex> lock(mutex);
            old.swap(pool);
        }
        if (old)
            old->close();
    }

    // The pool's pictures (kept, their limit and bytes, and those made past
    // the limit), zero without a pool.
    void counts(std::size_t &kept, std::size_t &limit, std::size_t &pictureBytes, std::uint64_t &extra)
    {
        std::shared_ptr<PicturePool> current;
        {
            std::lock_guard<std::mutex> lock(mutex);
            current = pool;
        }
        kept = limit = pictureBytes = 0;
        extra = 0;
        if (current) {
            current->counts(kept, limit, extra);
            pictureBytes = current->pictureBytes();
        }
    }

    // The pictures the player needs at once: what the frame list keeps of
    // pictures of listBytes (its budget, exceeded by the frame being added
    // and the current one) and what the decoder's threads hold. A movie the list keeps whole
    // needs no more than its frames and a spare: once every frame is kept,
    // what the decoder decodes again (after a seek or a restart) is dropped
    // at once, and comes from the plain allocator.
    std::size_t pictureLimit(const AVCodecContext &context, std::int64_t listBytes) const
    {
        const int threads = std::max(context.thread_count, 1);
        const int references = std::max(context.refs, kMinimumReferencePictures);
        const std::int64_t decoder = threads + references + kDecoderSparePictures;
        if (!listKeepsPictures.load() || listBytes <= 0)
            return std::size_t(decoder);
        std::int64_t limit = listBudgetBytes.load() / listBytes + 2 + decoder;
        const std::int64_t frames = movieFrames.load();
        if (frames > 0)
            limit = std::min(limit, frames + kDecoderSparePictures);
        return std::size_t(limit);
    }

    // A message of the decoder (or one of its frame threads): into the log
    // the first time its text comes.
    void noteMessage(const AVCodecContext &context, int level, const char *format, va_list arguments)
    {
        if ((level & 0xff) <= AV_LOG_ERROR)
            decodeError.store(true);
        char text[512];
        va_list copy;
        va_copy(copy, arguments);
        std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        std::string message(text);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        if (message.empty())
            return;
        message = std::string(context.codec ? context.codec->name : "decoder") + ": " + message;
        std::lock_guard<std::mutex> lock(messageMutex);
        if (messagesLogged.count(message))
            return;
        if (messagesLogged.size() >= kLoggedMessageLimit) {
            if (!messagesCapped)
                qLogPrintf("FFMPEG: decoding %s: more than %d different decoder messages, no more are logged",
                           filePath.c_str(), int(kLoggedMessageLimit));
            messagesCapped = true;
            return;
        }
        messagesLogged.insert(message);
        qLogPrintf("FFMPEG: decoding %s: %s", filePath.c_str(), message.c_str());
    }

    bool takeDecodeError() { return decodeError.exchange(false); }

    // Called by the decoder's threads.
    static int getBuffer(AVCodecContext *context, AVFrame *frame, int flags)
    {
        auto *self = static_cast<FFMPEGFramePools *>(context->opaque);
        const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
        const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
        if (!self || !descriptor || context->codec_type != AVMEDIA_TYPE_VIDEO
            || !(context->codec->capabilities & AV_CODEC_CAP_DR1)
            || (descriptor->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)))
            return avcodec_default_get_buffer2(context, frame, flags);

        int width = frame->width;
        int height = frame->height;
        int strideAlign[AV_NUM_DATA_POINTERS];
        avcodec_align_dimensions2(context, &width, &height, strideAlign);
        int linesizes[4] = {0, 0, 0, 0};
        for (int tries = 0;; ++tries) {
            if (av_image_fill_linesizes(linesizes, format, width) < 0)
                return avcodec_default_get_buffer2(context, frame, flags);
            bool aligned = true;
            for (int i = 0; i < 4; ++i)
                aligned = aligned && (strideAlign[i] <= 0 || linesizes[i] % strideAlign[i] == 0);
            if (aligned)
                break;
            if (tries > 16)
                return avcodec_default_get_buffer2(context, frame, flags);
            width += width & ~(width - 1);
        }
        const ptrdiff_t linesizes64[4] = {linesizes[0], linesizes[1], linesizes[2], linesizes[3]};
        std::size_t planeSizes[4] = {0, 0, 0, 0};
        if (av_image_fill_plane_sizes(planeSizes, format, height, linesizes64) < 0)
            return avcodec_default_get_buffer2(context, frame, flags);
        // What the frame list counts for the picture: its rows as shown.
        std::size_t shownSizes[4] = {0, 0, 0, 0};
        std::int64_t listBytes = 0;
        if (av_image_fill_plane_sizes(shownSizes, format, frame->height, linesizes64) >= 0) {
            for (std::size_t size : shownSizes)
                listBytes += std::int64_t(size);
        }

        // The planes one after another in one buffer, each aligned.
        std::size_t offsets[4] = {0, 0, 0, 0};
        std::size_t bytes = 0;
        int planes = 0;
        for (; planes < 4 && planeSizes[planes]; ++planes) {
            offsets[planes] = bytes;
            bytes += roundUp(planeSizes[planes], kPlaneAlignment);
        }
        // Whole alignment steps, so that pictures cut one after another from
        // a block stay aligned.
        bytes = roundUp(bytes + kReadPadding, kPlaneAlignment);

        std::shared_ptr<PicturePool> current;
        std::shared_ptr<PicturePool> replaced;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            if (!self->pool || self->pool->pictureBytes() != bytes) {
                replaced = std::move(self->pool);
                self->pool = std::make_shared<PicturePool>(bytes, self->filePath);
            }
            current = self->pool;
        }
        if (replaced)
            replaced->close();
        std::size_t mapped = 0;
        frame->buf[0] = current->get(self->pictureLimit(*context, listBytes), mapped);
        if (mapped > 0)
            self->mappedBytes.fetch_add(mapped);
        if (!frame->buf[0])
            return AVERROR(ENOMEM);
        for (int i = 0; i < planes; ++i) {
            frame->data[i] = frame->buf[0]->data + offsets[i];
            frame->linesize[i] = linesizes[i];
        }
        frame->extended_data = frame->data;
        return 0;
    }
};

namespace {

// FFmpeg's log: the messages of our video decoders go to their player, which
// logs each once; everything else is printed as FFmpeg would.
void routeFFmpegLog(void *object, int level, const char *format, va_list arguments)
{
    if (object && (level & 0xff) <= AV_LOG_WARNING
        && *static_cast<const AVClass *const *>(object) == avcodec_get_class()) {
        const auto *context = static_cast<const AVCodecContext *>(object);
        if (context->get_buffer2 == &FFMPEGFramePools::getBuffer && context->opaque) {
            static_cast<FFMPEGFramePools *>(context->opaque)->noteMessage(*context, level, format, arguments);
            return;
        }
    }
    av_log_default_callback(object, level, format, arguments);
}

} // namespace

FFMPEGPlayer::FFMPEGPlayer(const std::string &path)
    : SimpleMoviePlayer(path, "FFMPEG Player"), m_framePools(new FFMPEGFramePools)
{
    m_framePools->filePath = path;
    av_log_set_callback(&routeFFmpegLog);
    m_videoBufferSizeAttribute =
        addIntAttribute(AttributeKeys::VIDEO_TRACK_MAX_BUFFER_SIZE_MB, 100, "Max video buffer size (MB)", 0);
    m_audioBufferSizeAttribute =
        addIntAttribute(AttributeKeys::AUDIO_TRACK_MAX_BUFFER_SIZE_MB, 50, "Max audio buffer size (MB)", 0);
}

FFMPEGPlayer::~FFMPEGPlayer()
{
    stop();
    // A player still used by others after stop, or one whose open failed,
    // has not freed everything yet.
    stopWorker();
    close();
}

// Small queries -------------------------------------------------------------------

std::int64_t FFMPEGPlayer::toMicroseconds(std::int64_t timestamp, int timeBaseNum, int timeBaseDen)
{
    if (timeBaseDen <= 0)
        return 0;
    return av_rescale(timestamp, std::int64_t(timeBaseNum) * 1000000, timeBaseDen);
}

std::int64_t FFMPEGPlayer::packetStreamTime(const AVPacket &packet) const
{
    // A packet without a decoding stamp counts from its presentation stamp,
    // else from 0.
    std::int64_t stamp = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (stamp == AV_NOPTS_VALUE)
        stamp = 0;
    const AVStream *stream = m_formatContext->streams[packet.stream_index];
    return toMicroseconds(stamp, stream->time_base.num, stream->time_base.den);
}

FFMPEGPlayer::StreamTimes *FFMPEGPlayer::streamTimes(int streamIndex) const
{
    if (streamIndex < 0 || streamIndex >= int(m_streamTimes.size()))
        return nullptr;
    return const_cast<StreamTimes *>(&m_streamTimes[std::size_t(streamIndex)]);
}

int FFMPEGPlayer::decoderThreadCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_videoCodecContext ? m_videoCodecContext->thread_count : 0;
}

FFMPEGPlayer::Statistics FFMPEGPlayer::statistics() const
{
    Statistics s;
    s.seeks = m_seekCount.load();
    s.packetsRead = m_packetsRead.load();
    s.framesStored = m_framesStored.load();
    const std::int64_t lastPacket = m_lastPacketTime.load();
    if (lastPacket >= 0)
        s.readUpTo = double(lastPacket - std::max<std::int64_t>(m_videoStartOffset.load(), 0)) / 1e6;
    std::size_t kept = 0;
    std::size_t limit = 0;
    std::size_t pictureBytes = 0;
    m_framePools->counts(kept, limit, pictureBytes, s.extraPictures);
    s.pooledPictures = kept;
    s.pictureLimit = limit;
    s.pooledBytes = std::uint64_t(kept) * pictureBytes;
    s.mappedBlockBytes = m_framePools->mappedBytes.load();
    return s;
}

std::uint64_t FFMPEGPlayer::keptPictureBytes()
{
    return KeptBlocks::instance().bytes();
}

bool FFMPEGPlayer::isIntraOnly() const
{
    if (!m_videoStream)
        return false;
    switch (m_videoStream->codecpar->codec_id) {
    case AV_CODEC_ID_NONE:
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_MJPEGB:
    case AV_CODEC_ID_DVVIDEO:
        return true;
    default:
        return false;
    }
}

bool FFMPEGPlayer::FileIdentity::operator==(const FileIdentity &other) const
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
        && modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
}

FFMPEGPlayer::FileIdentity FFMPEGPlayer::identityOf(const std::string &path)
{
    FileIdentity identity;
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return identity;
    identity.exists = true;
    identity.device = std::uint64_t(info.st_dev);
    identity.inode = std::uint64_t(info.st_ino);
    identity.size = std::int64_t(info.st_size);
    identity.modifiedSeconds = std::int64_t(info.st_mtim.tv_sec);
    identity.modifiedNanoseconds = std::int64_t(info.st_mtim.tv_nsec);
    return identity;
}

bool FFMPEGPlayer::fileUnchanged(bool force)
{
    if (m_fileChanged.load())
        return false;
    // Nothing to compare with (a path the file system does not know).
    if (!m_fileIdentity.exists)
        return true;
    const std::int64_t now = steadyNanoseconds();
    if (!force && now - m_lastFileCheck.load() < kFileCheckInterval)
        return true;
    m_lastFileCheck.store(now);
    if (identityOf(filePath()) == m_fileIdentity)
        return true;
    m_fileChanged.store(true);
    return false;
}

FFAudioTrack *FFMPEGPlayer::firstEnabledAudioTrack() const
{
    for (const auto &entry : m_audioTracks) {
        if (entry.second && entry.second->isActive())
            return entry.second.get();
    }
    return nullptr;
}

std::int64_t FFMPEGPlayer::memorySize() const
{
    std::int64_t bytes = m_videoTrack ? m_videoTrack->totalBytes() : 0;
    for (const auto &entry : m_audioTracks)
        bytes += entry.second->bytesBuffered();
    return bytes;
}

int FFMPEGPlayer::outputKind() const
{
    return BitmapOutput;
}

double FFMPEGPlayer::fps() const
{
    return m_fpsAttribute->value();
}

int FFMPEGPlayer::audioTrackCount() const
{
    return int(m_audioTracks.size());
}

AudioTrack *FFMPEGPlayer::audioTrackAt(int index) const
{
    if (index < 0)
        return nullptr;
    for (const auto &entry : m_audioTracks) {
        if (index-- == 0)
            return entry.second.get();
    }
    return nullptr;
}

MediaWithTimeline &FFMPEGPlayer::audioTimeline()
{
    return *this;
}

std::int64_t FFMPEGPlayer::audioTimeOrigin() const
{
    return videoStartOffset();
}

void FFMPEGPlayer::requestSeekFromAudio(double position, double ahead)
{
    requestSeek(position, ahead);
}

double FFMPEGPlayer::audioLookAheadFps() const
{
    return m_fps.load();
}

// Attributes ----------------------------------------------------------------------

void FFMPEGPlayer::applyAttributes()
{
    onAttributesChanged({AttributeKeys::VIDEO_TRACK_MAX_BUFFER_SIZE_MB, AttributeKeys::AUDIO_TRACK_MAX_BUFFER_SIZE_MB});
    MoviePlayer::applyAttributes();
}

void FFMPEGPlayer::onAttributesChanged(const std::vector<std::string> &keys)
{
    if (contains(keys, AttributeKeys::VIDEO_TRACK_MAX_BUFFER_SIZE_MB) && m_videoTrack) {
        m_videoTrack->setMaxBufferSizeMB(m_videoBufferSizeAttribute->value());
        m_framePools->listBudgetBytes.store(m_videoTrack->maxBufferSizeMB() * 1048576);
    }
    if (contains(keys, AttributeKeys::AUDIO_TRACK_MAX_BUFFER_SIZE_MB)) {
        for (const auto &entry : m_audioTracks)
            entry.second->setBudgetMiB(m_audioBufferSizeAttribute->value());
    }
    MoviePlayer::onAttributesChanged(keys);
}

void FFMPEGPlayer::onSeek(double position)
{
    SimpleMoviePlayer::onSeek(position);
    for (const auto &entry : m_audioTracks)
        entry.second->seekTo(position);
}

// Life cycle ----------------------------------------------------------------------

bool FFMPEGPlayer::open()
{
    if (!FileVisualSource::open())
        return false;
    bool opened = false;
    try {
        opened = openFile();
    } catch (...) {
        qLogPrintf("FFMPEG: Exception trapped opening file %s", filePath().c_str());
    }
    if (!opened) {
        // start() did not succeed, so stop() will never close: free now.
        close();
    }
    return opened;
}

bool FFMPEGPlayer::openFile()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const char *path = filePath().c_str();

    m_fileIdentity = identityOf(filePath());
    m_fileChanged.store(false);
    m_fileChangeReported = false;
    m_lastFileCheck.store(steadyNanoseconds());

    m_packet = av_packet_alloc();
    if (!m_packet)
        return false;

    AVDictionary *options = nullptr;
    // Media are local files: a path that names a network or other protocol
    // (a project or playlist can hold any text) is refused rather than
    // followed, so opening media never reaches out of the machine.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int openResult = avformat_open_input(&m_formatContext, path, nullptr, &options);
    av_dict_free(&options);
    if (openResult < 0) {
        // Failures are LOG lines here (not silent traces), so that a file the
        // media model refuses leaves a reason in the log.
        char text[2048];
        if (av_strerror(openResult, text, sizeof text) == 0)
            qLogPrintf("FFMPEG: Failed opening file %s, error %d (%08X): %s", path, openResult, unsigned(openResult),
                       text);
        else
            qLogPrintf("FFMPEG: Failed opening file %s, error %d (%08X)", path, openResult, unsigned(openResult));
        return false;
    }

    const int infoResult = avformat_find_stream_info(m_formatContext, nullptr);
    if (infoResult < 0) {
        qLogPrintf("FFMPEG: Could not find stream information, file %s, error %d", path, infoResult);
        return false;
    }

    av_dump_format(m_formatContext, 0, path, 0);

    m_streamTimes = std::vector<StreamTimes>(m_formatContext->nb_streams);
    for (unsigned i = 0; i < m_formatContext->nb_streams; ++i) {
        AVStream *stream = m_formatContext->streams[i];
        const AVCodecParameters *parameters = stream->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && parameters->codec_id != AV_CODEC_ID_ANSI) {
            if (m_videoStreamIndex < 0) {
                m_videoStreamIndex = int(i);
                m_videoStream = stream;
                m_videoTrack.reset(new FFMPEGVideoTrack(int(i), this));
                m_videoTrack->setMaxBufferSizeMB(m_videoBufferSizeAttribute->value());
                m_framePools->listBudgetBytes.store(m_videoTrack->maxBufferSizeMB() * 1048576);
            } else {
                qLogPrintf("FFMPEG Error: file has multiple video stream, using first one");
            }
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && m_audioTracks.empty()) {
            std::unique_ptr<FFAudioTrack> track = FFAudioTrack::create(*this, m_formatContext, int(i));
            if (track) {
                track->setBudgetMiB(m_audioBufferSizeAttribute->value());
                m_audioTracks[int(i)] = std::move(track);
            }
        }
    }

    if (!m_videoStream) {
        qLogPrintf("FFMPEG: Could not find a video stream in file %s", path);
        return false;
    }
    const AVCodecParameters *parameters = m_videoStream->codecpar;
    if (parameters->codec_id == AV_CODEC_ID_NONE) {
        qLogPrintf("FFMPEG: Could not find a video codec for file %s", path);
        return false;
    }
    if (parameters->format == AV_PIX_FMT_NONE) {
        qLogPrintf("FFMPEG: Pixel format not defined for visual %s, defaulting to YUV420P", displayName().c_str());
        // Decoders pick their own format when the container names none; the
        // default only stands in until then.
        m_videoStream->codecpar->format =
            parameters->codec_id == AV_CODEC_ID_HUFFYUV ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
    }

    m_width = parameters->width;
    m_height = parameters->height;
    m_rotation = displayRotationOf(*m_videoStream, filePath());
    // The shape of the pixels as players show them: the container's sample
    // aspect ratio, else the codec's. A quarter turn turns the pixels too.
    const AVRational sampleAspect = av_guess_sample_aspect_ratio(m_formatContext, m_videoStream, nullptr);
    if (m_rotation == 90 || m_rotation == 270)
        setPixelAspectRatio(sampleAspect.den, sampleAspect.num);
    else
        setPixelAspectRatio(sampleAspect.num, sampleAspect.den);
    widthAttribute()->setValue(shownWidth());
    heightAttribute()->setValue(shownHeight());
    if (m_width == 0 || m_height == 0) {
        qLogPrintf("FFMPEG: Movie width or hight is NULL (file %s)", path);
        return false;
    }

    m_videoDecoder = avcodec_find_decoder(parameters->codec_id);
    if (!m_videoDecoder) {
        qLogPrintf("FFMPEG: Could not find Codec for file %s, codec_id=%d", path, int(parameters->codec_id));
        return false;
    }

    // The frame rate comes before any decoding: frame ends and the duration
    // scan are counted in frame durations.
    const AVRational rate =
        parameters->codec_id == AV_CODEC_ID_H264 ? m_videoStream->avg_frame_rate : m_videoStream->r_frame_rate;
    double fps = rate.den > 0 ? av_q2d(rate) : 0.0;
    if (!(fps > 0) || !std::isfinite(fps)) {
        const AVRational other =
            parameters->codec_id == AV_CODEC_ID_H264 ? m_videoStream->r_frame_rate : m_videoStream->avg_frame_rate;
        fps = other.den > 0 ? av_q2d(other) : 0.0;
    }
    if (!(fps > 0) || !std::isfinite(fps))
        fps = 25.0;
    m_fps.store(fps);
    m_frameDuration.store(static_cast<std::int64_t>(1000000 / fps));

    const int codecResult = openVideoCodec();
    if (codecResult < 0) {
        qLogPrintf("FFMPEG: Could not open Codec for file %s, error %d", path, codecResult);
        return false;
    }

    const char *codecName = avcodec_get_name(parameters->codec_id);
    m_codecNameAttribute->setValue(codecName && *codecName ? codecName : m_videoDecoder->name);

    if (!setupConversion()) {
        qLogPrintf("FFMPEG: Could not open allocate frame buffer");
        return false;
    }

    m_readingFromStart = true;
    m_unstampedPacketTime = 0;
    decodeAt(0, false);

    const double duration = scanDuration();
    if (duration <= 0) {
        qLogPrintf("FFMPEG: Movie duration is 0. Refusing");
        return false;
    }
    setDuration(duration);
    // The frame list never keeps more pictures than the movie has.
    m_framePools->movieFrames.store(std::int64_t(std::ceil(duration * fps - 0.01)));

    resetDecoding();

    m_loopStartAttribute->setValue(0);
    m_loopEndAttribute->setValue(duration);

    m_fpsAttribute->setValue(fps);

    setFormatDetails();
    qLogPrintf("Movie format: %s", formatDetailsAttribute()->value().c_str());

    // Opened again by activate, with fresh decoder state.
    closeVideoCodec();
    return true;
}

int FFMPEGPlayer::openVideoCodec()
{
    closeVideoCodec();
    if (!m_videoStream || !m_videoDecoder)
        return AVERROR(EINVAL);
    m_videoCodecContext = avcodec_alloc_context3(m_videoDecoder);
    if (!m_videoCodecContext)
        return AVERROR(ENOMEM);
    int result = avcodec_parameters_to_context(m_videoCodecContext, m_videoStream->codecpar);
    if (result < 0)
        return result;
    m_videoCodecContext->pkt_timebase = m_videoStream->time_base;
    m_videoCodecContext->opaque = m_framePools.get();
    m_videoCodecContext->get_buffer2 = &FFMPEGFramePools::getBuffer;
#if defined(FF_API_THREAD_SAFE_CALLBACKS) && FF_API_THREAD_SAFE_CALLBACKS
    // The pools take buffers under their own mutex, so the decoder's frame
    // threads may call getBuffer at once. Unmarked, libavcodec before 60 warns
    // and has every frame thread ask the thread that feeds packets for its
    // buffer and wait for the answer: four 1080p clips at once then decoded
    // slower than the ffmpeg tool, whose buffers come from the default
    // (thread-safe) allocator. (From version 60 every callback must be.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    m_videoCodecContext->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    // Threads chosen by the decoder (frame and slice threading).
    m_videoCodecContext->thread_count = 0;
    result = avcodec_open2(m_videoCodecContext, m_videoDecoder, nullptr);
    if (result < 0)
        return result;
    m_videoCodecOpen = true;
    m_videoDecoderDrained = false;
    return 0;
}

void FFMPEGPlayer::closeVideoCodec()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_videoCodecContext)
        avcodec_free_context(&m_videoCodecContext);
    // An inactive movie holds no picture memory.
    if (m_framePools)
        m_framePools->clear();
    m_videoCodecOpen = false;
    m_videoDecoderDrained = false;
}

bool FFMPEGPlayer::activate()
{
    if (!SimpleMoviePlayer::activate())
        return false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const int result = openVideoCodec();
        if (result < 0) {
            qDebugPrintf("FFMPEG: Could not open Codec for file %s, error %d", filePath().c_str(), result);
            closeVideoCodec();
            return false;
        }
        if (!setupConversion()) {
            closeVideoCodec();
            return false;
        }
    }
    m_abort.store(false);
    m_worker.reset(new std::thread([this] { workerLoop(); }));
    return true;
}

void FFMPEGPlayer::deactivate()
{
    stopWorker();
    resetDecoding();
    closeVideoCodec();
    SimpleMoviePlayer::deactivate();
}

void FFMPEGPlayer::stopWorker()
{
    if (!m_worker)
        return;
    m_abort.store(true);
    wakeWorker();
    if (m_worker->joinable())
        m_worker->join();
    m_worker.reset();
}

void FFMPEGPlayer::close()
{
    // close may come while others still use the player: nothing may decode
    // from here on.
    stopWorker();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_videoStream = nullptr;
        m_videoStreamIndex = -1;
        m_audioTracks.clear();
        m_currentBitmap = nullptr;
        m_videoTrack.reset();
        closeVideoCodec();
        m_videoDecoder = nullptr;
        if (m_formatContext)
            avformat_close_input(&m_formatContext);
        clearQueuedPackets();
        if (m_packet)
            av_packet_free(&m_packet);
        freeDecodeFrame();
        if (m_scaler) {
            sws_freeContext(m_scaler);
            m_scaler = nullptr;
        }
        m_streamTimes.clear();
    }
    VisualSource::close();
}

void FFMPEGPlayer::freeDecodeFrame()
{
    if (m_decodeFrame)
        av_frame_free(&m_decodeFrame);
}

void FFMPEGPlayer::updateFrame(const boost::posix_time::ptime &now)
{
    SimpleMoviePlayer::updateFrame(now);
    if (m_fileChanged.load() && !m_fileChangeReported) {
        m_fileChangeReported = true;
        qLogPrintf("FFMPEG: %s changed on disk while open (size, time or inode); nothing more is decoded from it",
                   filePath().c_str());
        setOnlineStatus(false);
    }
    if (m_newFrame.exchange(false)) {
        // Decoding shortened the movie, possibly on the worker, which could
        // only store the values; write them again here so the attributes
        // record them as set.
        setDuration(duration());
        m_loopStartAttribute->setValue(loopStart());
        m_loopEndAttribute->setValue(loopEnd());
        notify();
    }
}

// Conversion set-up -------------------------------------------------------------------

int FFMPEGPlayer::shownWidth() const
{
    return m_rotation == 90 || m_rotation == 270 ? m_height : m_width;
}

int FFMPEGPlayer::shownHeight() const
{
    return m_rotation == 90 || m_rotation == 270 ? m_width : m_height;
}

bool FFMPEGPlayer::setupConversion()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_decodeFrame)
        m_decodeFrame = av_frame_alloc();
    if (!m_decodeFrame) {
        qLogPrintf("FFMPEG: Could not AV frames for file %s", filePath().c_str());
        return false;
    }
    if (!m_videoCodecContext)
        return false;

    BitmapToTextureHandler *handler = CFInstallable<BitmapToTextureHandler>::installed();
    const bool planar = handler && handler->supportsPlanarYuv();

    const AVPixelFormat source = m_videoCodecContext->pix_fmt;
    m_colourMatrix = colourMatrixOf(*m_videoCodecContext);
    m_fullRange = isFullRange(*m_videoCodecContext);
    // The planar programs draw BT.601, BT.709 and BT.2020 as the bitmap says
    // (the range is part of the planar pixel code); the packed 4:2:2 upload
    // draws BT.601 only. Pictures of another matrix, pictures to be turned,
    // and 4:4:4 pictures of a matrix other than BT.601 (whose colour samples
    // the conversion keeps) become BGRA here, with the stream's matrix.
    const bool hasPlanarMatrix = m_colourMatrix == SWS_CS_ITU601 || m_colourMatrix == SWS_CS_ITU709
        || m_colourMatrix == SWS_CS_BT2020;
    const bool handOverYuv = m_colourMatrix == SWS_CS_ITU601 && m_rotation == 0;
    const bool fullChromaSource = source == AV_PIX_FMT_YUV444P || source == AV_PIX_FMT_YUVJ444P;
    const bool handOverPlanar =
        planar && hasPlanarMatrix && m_rotation == 0 && (handOverYuv || !fullChromaSource);
    m_bitmapColourMatrix = m_colourMatrix == SWS_CS_ITU709 ? KorColourMatrix::BT709
        : m_colourMatrix == SWS_CS_BT2020                  ? KorColourMatrix::BT2020
                                                            : KorColourMatrix::BT601;
    AVPixelFormat target = AV_PIX_FMT_BGRA;
    int bitmapFormat = KorBitmap::BGRA8888;
    const auto planarOrUyvy = [&](int videoRangeFormat, int fullRangeFormat) {
        if (handOverPlanar) {
            target = source;
            bitmapFormat = m_fullRange ? fullRangeFormat : videoRangeFormat;
        } else if (handOverYuv && !planar) {
            // Video range, whatever the source's: the conversion maps it.
            target = AV_PIX_FMT_UYVY422;
            bitmapFormat = KorBitmap::UYVY;
        }
    };
    switch (source) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        planarOrUyvy(KorBitmap::YUV420P, KorBitmap::YUVJ420P);
        break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        planarOrUyvy(KorBitmap::YUV422P, KorBitmap::YUVJ422P);
        break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        planarOrUyvy(KorBitmap::YUV444P, KorBitmap::YUVJ444P);
        break;
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_YUVJ411P:
        planarOrUyvy(KorBitmap::YUV411P, KorBitmap::YUVJ411P);
        break;
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_UYVY422:
    case AV_PIX_FMT_UYYVYY411:
    case AV_PIX_FMT_YUV422P10LE:
        if (handOverYuv) {
            target = AV_PIX_FMT_UYVY422;
            bitmapFormat = KorBitmap::UYVY;
        }
        break;
    default:
        break;
    }

    const std::vector<int> &accepted = acceptedPixelFormats();
    if (!planar && !accepted.empty()
        && std::find(accepted.begin(), accepted.end(), bitmapFormat) == accepted.end()) {
        if (std::find(accepted.begin(), accepted.end(), int(KorBitmap::ARGB8888)) != accepted.end()) {
            target = AV_PIX_FMT_BGRA;
            bitmapFormat = KorBitmap::ARGB8888;
        } else if (std::find(accepted.begin(), accepted.end(), int(KorBitmap::RGBA8888)) != accepted.end()) {
            target = AV_PIX_FMT_RGBA;
            bitmapFormat = KorBitmap::RGBA8888;
        } else {
            // No format the upload takes: refuse the movie rather than
            // convert into a format without pixels.
            m_bitmapFormat = KorBitmap::Unknown;
            return false;
        }
    }
    m_sourcePixelFormat = source;
    m_conversionTarget = target;
    m_bitmapFormat = bitmapFormat;

    widthAttribute()->setValue(shownWidth());
    heightAttribute()->setValue(shownHeight());

    if (m_scaler) {
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
    }
    m_unrotated.reset();
    // A turned picture is always copied: the decoder's planes stay as stored.
    if (target != source || m_rotation != 0) {
        // Sources with a colour sample for every pixel (4:4:4, RGB) keep them
        // into BGRA: the fast bilinear setting alone reads one per two pixels
        // on the way and loses colour edges. Subsampled sources have none to
        // keep and stay on the fast path.
        const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(source);
        const bool fullChroma = descriptor && descriptor->log2_chroma_w == 0 && descriptor->log2_chroma_h == 0
            && descriptor->nb_components >= 3 && !(descriptor->flags & AV_PIX_FMT_FLAG_PAL);
        const int flags = fullChroma && (target == AV_PIX_FMT_BGRA || target == AV_PIX_FMT_RGBA)
            ? SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND
            : SWS_FAST_BILINEAR;
        m_scaler = sws_getContext(m_videoCodecContext->width, m_videoCodecContext->height, source,
                                  m_videoCodecContext->width, m_videoCodecContext->height, target, flags, nullptr,
                                  nullptr, nullptr);
        if (!m_scaler) {
            qLogPrintf("FFMPEG Error: failed to allocate image conversion context");
            return false;
        }
        // The stream's matrix and range in; packed 4:2:2 out in video range
        // (swscale takes RGB as full range whatever it is told).
        const bool yuvSource =
            descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && descriptor->nb_components >= 3;
        if (yuvSource
            && sws_setColorspaceDetails(m_scaler, sws_getCoefficients(m_colourMatrix), m_fullRange ? 1 : 0,
                                        sws_getCoefficients(SWS_CS_DEFAULT), 0, 0, 1 << 16, 1 << 16)
                < 0)
            qLogPrintf("FFMPEG: %s: the conversion cannot take the stream's colour matrix; BT.601 is used",
                       filePath().c_str());
        if (m_rotation != 0) {
            const int rowBytes = (m_videoCodecContext->width * 4 + 31) & ~31;
            try {
                m_unrotated.reset(KorBitmap::createPacked(m_videoCodecContext->width, m_videoCodecContext->height,
                                                          KorBitmap::BGRA8888, rowBytes));
            } catch (const std::bad_alloc &) {
                qLogPrintf("FFMPEG Error: failed to allocate image conversion buffer");
                return false;
            }
        }
    }
    // Converted pictures are copies: the decoder's go back to its pool at once.
    m_framePools->listKeepsPictures.store(m_scaler == nullptr);
    return true;
}

void FFMPEGPlayer::setFormatDetails()
{
    formatAttribute()->setValue(m_formatContext && m_formatContext->iformat ? m_formatContext->iformat->name : "");
    const int source = m_videoCodecContext ? int(m_videoCodecContext->pix_fmt) : int(AV_PIX_FMT_NONE);
    const char *bitmapName = KorBitmap::formatName(m_bitmapFormat);
    std::string details = "Codec: " + m_codecNameAttribute->value() + " / Decoder: "
        + std::string(m_videoDecoder ? m_videoDecoder->name : "") + " / Movie PF: " + pixelFormatColumn(source);
    if (m_conversionTarget == source)
        details += " / No conversion";
    else
        details += " / Converted PF: " + pixelFormatColumn(m_conversionTarget);
    details += " / Engine pixel format: " + std::string(bitmapName ? bitmapName : "");
    formatDetailsAttribute()->setValue(details);
}

// Duration --------------------------------------------------------------------------

double FFMPEGPlayer::scanDuration()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::int64_t offset = std::max<std::int64_t>(m_videoStartOffset.load(), 0);
    const std::int64_t frameDuration = m_frameDuration.load();
    std::int64_t lastVideoEnd = -1;
    const int seekResult = av_seek_frame(m_formatContext, -1, offset + kScanSeekDistance, AVSEEK_FLAG_BACKWARD);
    if (seekResult < 0) {
        qDebugPrintf("av_seek_frame returned %ld", long(seekResult));
        m_cannotSeekByTime = true;
        // Raw streams cannot seek by time: read the whole stream from its
        // start, its pictures one frame apart, then rewind. Without a rewind
        // the player could never show a frame.
        if (!rewind()) {
            qLogPrintf("FFMPEG: Could not rewind file %s", filePath().c_str());
            return -1;
        }
        lastVideoEnd = offset;
    }
    clearQueuedPackets();
    if (m_videoCodecContext)
        avcodec_flush_buffers(m_videoCodecContext);

    const int audioIndex = m_audioTracks.empty() ? -1 : m_audioTracks.begin()->first;
    std::int64_t lastAudioTime = -1;
    while (true) {
        av_packet_unref(m_packet);
        if (av_read_frame(m_formatContext, m_packet) < 0)
            break;
        const AVStream *stream = m_formatContext->streams[m_packet->stream_index];
        if (m_packet->stream_index == m_videoStreamIndex) {
            // Frames are timed by their presentation stamps, which B-frames
            // send out of order: the end is the latest of them.
            std::int64_t stamp = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
            if (stamp != AV_NOPTS_VALUE) {
                const std::int64_t t = toMicroseconds(stamp, stream->time_base.num, stream->time_base.den);
                lastVideoEnd = std::max(lastVideoEnd, t + frameDuration);
            } else if (lastVideoEnd != -1) {
                lastVideoEnd += frameDuration;
            }
        } else if (m_packet->stream_index == audioIndex) {
            std::int64_t stamp = m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts : m_packet->pts;
            if (stamp == AV_NOPTS_VALUE)
                stamp = 0;
            lastAudioTime = toMicroseconds(stamp, stream->time_base.num, stream->time_base.den);
        }
    }
    av_packet_unref(m_packet);

    const std::int64_t endTime = lastAudioTime != -1 && lastAudioTime > lastVideoEnd ? lastAudioTime : lastVideoEnd;
    const std::int64_t length = endTime == -1 ? m_formatContext->duration : std::max<std::int64_t>(0, endTime - offset);

    if (!rewind()) {
        qLogPrintf("Error in FFMPEG Movie Player: 2nd av_seek_frame returned %ld, file %s", -1L, filePath().c_str());
        return -1;
    }
    if (m_videoCodecContext)
        avcodec_flush_buffers(m_videoCodecContext);
    m_videoDecoderDrained = false;

    if (length == AV_NOPTS_VALUE) {
        qDebugPrintf("FFMPEG: Error with file %s: could not read duration", filePath().c_str());
        return kUnknownDuration;
    }
    // Whole milliseconds, truncated.
    return static_cast<double>(length / 1000) / 1000;
}

// Decoding --------------------------------------------------------------------------

void FFMPEGPlayer::resetDecoding()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_videoTrack) {
        m_videoTrack->releaseCurrent(m_currentBitmap);
        m_currentBitmap = nullptr;
        m_videoTrack->clear();
    }
    m_currentBitmap = nullptr;
    if (m_scaler) {
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
    }
    m_unrotated.reset();
    for (const auto &entry : m_audioTracks)
        entry.second->clearBuffers();
    freeDecodeFrame();
    // The next decoder starts afresh: nothing it decodes follows from where
    // the last one stopped, so it must seek to a key frame first.
    for (StreamTimes &times : m_streamTimes) {
        times.decodedUpTo.store(-1);
        times.lastPacketTime.store(-1);
    }
    m_lastShownFrameStart.store(-1);
    m_lastDecodeTarget.store(-1);
    m_lastPacketTime.store(-1);
    m_readAheadFrom.store(-1.0);
    m_chosenPictureStart = -1;
    m_chosenPictureNext = -1;
    m_mustSeek = true;
    clearQueuedPackets();
    if (m_videoCodecContext)
        avcodec_flush_buffers(m_videoCodecContext);
    m_videoDecoderDrained = false;
    if (m_packet)
        av_packet_unref(m_packet);
}

void FFMPEGPlayer::clearQueuedPackets()
{
    for (AVPacket *packet : m_queuedPackets)
        av_packet_free(&packet);
    m_queuedPackets.clear();
}

bool FFMPEGPlayer::rewind()
{
    clearQueuedPackets();
    bool done = av_seek_frame(m_formatContext, -1, 0, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!done && !(m_formatContext->iformat->flags & AVFMT_NO_BYTE_SEEK))
        done = av_seek_frame(m_formatContext, -1, std::max<std::int64_t>(m_firstPacketPosition, 0),
                             AVSEEK_FLAG_BYTE)
            >= 0;
    if (done) {
        m_readingFromStart = true;
        m_unstampedPacketTime = std::max<std::int64_t>(m_videoStartOffset.load(), 0);
    }
    return done;
}

bool FFMPEGPlayer::queueFromKeyFrameBefore(std::int64_t target)
{
    const AVRational timeBase = m_videoStream->time_base;
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        return false;
    bool found = false;
    while (av_read_frame(m_formatContext, packet) >= 0) {
        if (packet->stream_index != m_videoStreamIndex) {
            // Sound read on the way is decoded as usual.
            m_queuedPackets.push_back(packet);
            packet = av_packet_alloc();
            if (!packet)
                break;
            continue;
        }
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (key && (stamp == AV_NOPTS_VALUE || toMicroseconds(stamp, timeBase.num, timeBase.den) <= target)) {
            m_queuedPackets.push_back(packet);
            packet = nullptr;
            found = true;
            break;
        }
        // Past the target without a key frame: the search must start earlier.
        const std::int64_t decodeStamp = key ? stamp : packet->dts;
        if (decodeStamp != AV_NOPTS_VALUE && toMicroseconds(decodeStamp, timeBase.num, timeBase.den) > target)
            break;
        // Pictures before the first key frame cannot be decoded.
        av_packet_unref(packet);
    }
    if (packet)
        av_packet_free(&packet);
    if (!found)
        clearQueuedPackets();
    return found;
}

void FFMPEGPlayer::skipToLastPictureBefore(std::int64_t target)
{
    const AVRational timeBase = m_videoStream->time_base;
    std::deque<AVPacket *> pending;
    pending.swap(m_queuedPackets);
    AVPacket *chosen = nullptr; // the last picture stamped at or before target
    AVPacket *next = nullptr;   // the first packet that ends the search
    bool dropped = false;
    while (!next) {
        AVPacket *packet = nullptr;
        if (!pending.empty()) {
            packet = pending.front();
            pending.pop_front();
        } else {
            packet = av_packet_alloc();
            if (!packet)
                break;
            if (av_read_frame(m_formatContext, packet) < 0) {
                av_packet_free(&packet);
                break;
            }
            if (m_firstPacketPosition < 0 && m_readingFromStart && packet->pos >= 0)
                m_firstPacketPosition = packet->pos;
        }
        if (packet->stream_index != m_videoStreamIndex) {
            // No sound plays (else every picture is decoded on the way).
            av_packet_free(&packet);
            continue;
        }
        const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // Pictures without stamps are timed by their order from the start:
        // none may be left out.
        if (stamp != AV_NOPTS_VALUE && (packet->flags & AV_PKT_FLAG_KEY)
            && toMicroseconds(stamp, timeBase.num, timeBase.den) <= target) {
            if (chosen) {
                av_packet_free(&chosen);
                dropped = true;
            }
            chosen = packet;
        } else {
            next = packet;
        }
    }
    if (chosen) {
        // Pictures of an intra-only stream follow in the order read: the
        // next packet's stamp is where the chosen one ends, known before
        // that picture is decoded (none is decoded after it here). Without
        // a stamp the next picture comes a frame later, and without a next
        // packet the chosen one is the last: its guessed end stands.
        const std::int64_t chosenStamp = chosen->pts != AV_NOPTS_VALUE ? chosen->pts : chosen->dts;
        m_chosenPictureStart = toMicroseconds(chosenStamp, timeBase.num, timeBase.den);
        m_chosenPictureNext = -1;
        if (next && next->stream_index == m_videoStreamIndex) {
            const std::int64_t nextStamp = next->pts != AV_NOPTS_VALUE ? next->pts : next->dts;
            if (nextStamp != AV_NOPTS_VALUE)
                m_chosenPictureNext = toMicroseconds(nextStamp, timeBase.num, timeBase.den);
        }
        m_queuedPackets.push_back(chosen);
    }
    if (dropped)
        m_readingFromStart = false;
    if (next)
        m_queuedPackets.push_back(next);
    for (AVPacket *packet : pending)
        m_queuedPackets.push_back(packet);
}

bool FFMPEGPlayer::seekToKeyFrameBefore(std::int64_t target, bool allowDecodingOn)
{
    const std::int64_t start = std::max<std::int64_t>(m_videoStartOffset.load(), 0);
    // A raw stream seeks only back to its start: ahead it decodes on.
    if (m_cannotSeekByTime && allowDecodingOn)
        return false;
    std::int64_t back = 0;
    for (int attempt = 0; target >= 0 && !m_cannotSeekByTime && attempt < kKeyFrameSearches; ++attempt) {
        const std::int64_t at = target - back;
        if (at <= start)
            break;
        const int result = av_seek_frame(m_formatContext, -1, at, AVSEEK_FLAG_BACKWARD);
        if (result < 0) {
            qDebugPrintf("av_seek_frame returned %d for video stream", result);
            // A failed search may have read on: where the demuxer stands is
            // unknown, so only a rewind is sure.
            m_cannotSeekByTime = true;
            break;
        }
        clearQueuedPackets();
        m_readingFromStart = false;
        m_unstampedPacketTime = -1;
        if (queueFromKeyFrameBefore(target))
            return true;
        // Every picture of an intra-only stream is a key frame: a demuxer
        // that lands after the one asked (AVI) needs only a frame or two.
        back = back != 0 ? back * 2 : isIntraOnly() ? 2 * m_frameDuration.load() : kKeyFrameStepBack;
    }
    if (rewind())
        return true;
    qDebugPrintf("av_seek_frame returned %d for video stream", -1);
    return false;
}

bool FFMPEGPlayer::decodeAt(double t, bool oneFrame)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_formatContext || !m_videoCodecOpen || !m_videoTrack || !m_packet || m_fileChanged.load())
        return false;
    try {
        StreamTimes &video = m_streamTimes[std::size_t(m_videoStreamIndex)];
        const std::int64_t offset = m_videoStartOffset.load();
        std::int64_t target = offset < 0 ? static_cast<std::int64_t>(1e6 * t)
                                         : static_cast<std::int64_t>(1e6 * t + double(offset));
        // A movie that ends before its container said: once the end was
        // read, a time past it asks for the last frame, which is decoded
        // already, instead of seeking and reading to the end again.
        const std::int64_t videoEnd = video.streamEnd.load();
        std::int64_t lastTarget = m_lastDecodeTarget.load();
        if (videoEnd >= 0) {
            target = std::min(target, videoEnd);
            lastTarget = std::min(lastTarget, videoEnd);
        }

        FFAudioTrack *audio = firstEnabledAudioTrack();
        const bool hasAudio = audio != nullptr;
        StreamTimes *audioTimes = hasAudio ? streamTimes(audio->streamIndex()) : nullptr;
        const bool intraOnly = isIntraOnly();

        const bool seek = m_mustSeek || target < lastTarget || (!hasAudio && intraOnly)
            || target > m_lastPacketTime.load() + kForwardDecodeLimit;
        // The single-precision 0.1: times just above it still count as the
        // start. A forward jump in a stream that cannot seek by time decodes
        // on, unless the decoder is a fresh one.
        if (seek && seekToKeyFrameBefore(t < 0.1f ? -1 : target, !m_mustSeek && target >= lastTarget)) {
            // Decoded one picture at a time, an intra-only stream starts at
            // the picture for the time itself.
            if (intraOnly && !hasAudio)
                skipToLastPictureBefore(target);
            avcodec_flush_buffers(m_videoCodecContext);
            for (const auto &entry : m_audioTracks)
                entry.second->flushDecoder();
            m_videoDecoderDrained = false;
            m_mustSeek = false;
            m_seekCount.fetch_add(1);
            m_lastPacketTime.store(-1);
            for (StreamTimes &times : m_streamTimes) {
                times.decodedUpTo.store(-1);
                times.lastPacketTime.store(-1);
            }
        }

        m_lastDecodeTarget.store(target);

        const bool towardsTarget = !oneFrame && !(intraOnly && !hasAudio);
        while (true) {
            const std::int64_t videoUpTo = video.decodedUpTo.load();
            if (videoUpTo >= target && (!audioTimes || audioTimes->decodedUpTo.load() >= target))
                break;
            if (!decodeNextPacket())
                break;
            if (m_abort.load() || m_fileChanged.load())
                break;
            if (video.decodedUpTo.load() != videoUpTo && !towardsTarget)
                break;
        }
        return true;
    } catch (...) {
        qDebugPrintf("FFMPEG: Exception trapped decoding file %s", filePath().c_str());
        return false;
    }
}

bool FFMPEGPlayer::decodeNextPacket()
{
    av_packet_unref(m_packet);
    if (!m_queuedPackets.empty()) {
        AVPacket *queued = m_queuedPackets.front();
        m_queuedPackets.pop_front();
        av_packet_move_ref(m_packet, queued);
        av_packet_free(&queued);
    } else if (av_read_frame(m_formatContext, m_packet) < 0) {
        // A file cut short or copied over ends where its index says it
        // should not: its packets are not to be read again.
        if (fileUnchanged(true))
            endOfFile();
        return false;
    }
    m_packetsRead.fetch_add(1);
    if (m_firstPacketPosition < 0 && m_readingFromStart && m_packet->pos >= 0)
        m_firstPacketPosition = m_packet->pos;

    std::int64_t t = 0;
    if (m_packet->stream_index == m_videoStreamIndex && m_packet->dts == AV_NOPTS_VALUE
        && m_packet->pts == AV_NOPTS_VALUE && m_unstampedPacketTime >= 0) {
        // A raw stream: packets follow each other one frame apart.
        t = m_unstampedPacketTime;
        m_unstampedPacketTime += m_frameDuration.load();
    } else {
        t = packetStreamTime(*m_packet);
    }
    m_lastPacketTime.store(t);
    StreamTimes *times = streamTimes(m_packet->stream_index);
    if (times)
        times->lastPacketTime.store(t);

    const auto audio = m_audioTracks.find(m_packet->stream_index);
    if (audio != m_audioTracks.end() && audio->second->isActive() && times) {
        std::int64_t decodedUpTo = times->decodedUpTo.load();
        std::int64_t startOffset = times->startOffset.load();
        audio->second->decodePacket(*m_packet, t, decodedUpTo, startOffset);
        times->decodedUpTo.store(decodedUpTo);
        times->startOffset.store(startOffset);
    }

    if (m_packet->stream_index != m_videoStreamIndex)
        return true;
    if (m_videoDecoderDrained)
        return true;

    // A packet the decoder refuses (damaged data) is skipped.
    bool failed = false;
    int sent = avcodec_send_packet(m_videoCodecContext, m_packet);
    if (sent == AVERROR(EAGAIN)) {
        // The decoder holds pictures still to be taken: take them, then give
        // it the packet again.
        failed = !receiveVideoFrames(t);
        sent = avcodec_send_packet(m_videoCodecContext, m_packet);
    }
    failed = !receiveVideoFrames(t) || failed;
    failed = failed || (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF);
    // Damaged data in a file that changed since it was opened: the packets
    // read from here on are all of the new file at the old file's places.
    if ((m_framePools->takeDecodeError() || failed) && !fileUnchanged(true))
        return false;
    return true;
}

bool FFMPEGPlayer::receiveVideoFrames(std::int64_t packetTime)
{
    StreamTimes &video = m_streamTimes[std::size_t(m_videoStreamIndex)];
    while (true) {
        if (!m_decodeFrame) {
            m_decodeFrame = av_frame_alloc();
            if (!m_decodeFrame) {
                qLogPrintf("FFMPEG: Could not allocate frame for file %s", filePath().c_str());
                return true;
            }
        }
        const int received = avcodec_receive_frame(m_videoCodecContext, m_decodeFrame);
        if (received < 0)
            return received == AVERROR(EAGAIN) || received == AVERROR_EOF;
        // A picture is timed by its own presentation stamp: with frame threads
        // and reordering it comes out several packets after its own.
        std::int64_t t = packetTime;
        if (m_decodeFrame->best_effort_timestamp != AV_NOPTS_VALUE)
            t = toMicroseconds(m_decodeFrame->best_effort_timestamp, m_videoStream->time_base.num,
                               m_videoStream->time_base.den);
        else if (video.decodedUpTo.load() >= 0)
            t = video.decodedUpTo.load() + m_frameDuration.load(); // raw streams carry no stamps
        else if (m_readingFromStart)
            t = std::max<std::int64_t>(m_videoStartOffset.load(), 0);
        const std::int64_t offset = m_videoStartOffset.load();
        if (offset == -1 || offset > t)
            m_videoStartOffset.store(t);
        const std::int64_t streamOffset = video.startOffset.load();
        if (streamOffset == -1 || streamOffset > t)
            video.startOffset.store(t);
        storeVideoFrame(t, (m_decodeFrame->repeat_pict / 2 + 1) * m_frameDuration.load());
    }
}

void FFMPEGPlayer::endOfFile()
{
    if (m_videoCodecOpen && !m_videoDecoderDrained) {
        // Pictures still inside the decoder (reordering, frame threads) come
        // out when it is told that no packet follows.
        if (avcodec_send_packet(m_videoCodecContext, nullptr) >= 0)
            receiveVideoFrames(m_lastPacketTime.load());
        m_videoDecoderDrained = true;
    }

    for (StreamTimes &times : m_streamTimes)
        times.streamEnd.store(std::max(times.streamEnd.load(), times.decodedUpTo.load()));

    const StreamTimes &video = m_streamTimes[std::size_t(m_videoStreamIndex)];
    // No frame follows the last one: it is shown for its guessed length.
    if (video.decodedUpTo.load() >= 0)
        m_videoTrack->keepEndOfFrameStartingAt(video.decodedUpTo.load());
    const std::int64_t offset = std::max<std::int64_t>(m_videoStartOffset.load(), 0);
    const double d = double(m_frameDuration.load() + video.decodedUpTo.load() - offset) / 1e6;
    if (video.decodedUpTo.load() >= 0 && d > 0 && duration() > d) {
        // May run on the worker: only the stored values change here, the
        // main thread records them at its next frame update.
        m_durationAttribute->storeFromAnyThread(d);
        if (loopStart() > d)
            m_loopStartAttribute->storeFromAnyThread(d);
        if (loopEnd() > d)
            m_loopEndAttribute->storeFromAnyThread(d);
        m_newFrame.store(true);
    }
}

bool FFMPEGPlayer::storeVideoFrame(std::int64_t t, std::int64_t duration)
{
    StreamTimes &video = m_streamTimes[std::size_t(m_videoStreamIndex)];
    const std::int64_t previous = video.decodedUpTo.load();
    if (previous >= 0)
        m_videoTrack->setEndOfFrameStartingAt(previous, t - 1);
    video.decodedUpTo.store(t);

    AVFrame *frame = m_decodeFrame;
    // The conversion was set up for one size and pixel format: a picture in
    // another (a stream that changes format, corrupt data) would be read past
    // its planes, so it is dropped.
    if (frame->width != m_width || frame->height != m_height || frame->format != m_sourcePixelFormat) {
        av_frame_unref(frame);
        return false;
    }

    if (m_videoTrack->hasFrameNear(t, m_frameDuration.load() / 5)) {
        av_frame_unref(frame);
        endChosenPicture(t);
        return true;
    }

    KorFFBitmap *bitmap = nullptr;
    if (!m_scaler) {
        std::vector<KorBitmap::Plane> planes;
        const int planeCount = isPlanarBitmapFormat(m_bitmapFormat) ? 3 : 1;
        for (int i = 0; i < planeCount; ++i) {
            KorBitmap::Plane plane;
            plane.bytesPerRow = frame->linesize[i];
            plane.data = frame->data[i];
            planes.push_back(plane);
        }
        bitmap = new KorFFBitmap(KorBitmapFormat{m_bitmapFormat, frame->width, frame->height, m_bitmapColourMatrix},
                                 std::move(planes), frame);
        // The bitmap owns the frame now.
        m_decodeFrame = nullptr;
    } else {
        const int width = shownWidth();
        const int height = shownHeight();
        const int bytesPerPixel = KorBitmap::bytesPerPixel(m_bitmapFormat);
        const int rowBytes = (width * bytesPerPixel + 31) & ~31;
        const int size = av_image_get_buffer_size(static_cast<AVPixelFormat>(m_conversionTarget),
                                                  rowBytes / bytesPerPixel, height, 1);
        bitmap = size > 0 ? KorFFBitmap::create(width, height, m_bitmapFormat, rowBytes, std::size_t(size))
                          : nullptr;
        if (!bitmap) {
            qLogPrintf("FFMPEG Error: failed to allocate converted image buffer");
            av_frame_unref(frame);
            return false;
        }
        // A turned movie is converted as stored, then turned into the bitmap.
        KorBitmap::Plane converted = m_unrotated ? m_unrotated->planes[0] : bitmap->planes[0];
        if (!m_unrotated)
            converted.bytesPerRow = rowBytes;
        uint8_t *destination[4] = {converted.data, nullptr, nullptr, nullptr};
        int destinationStride[4] = {converted.bytesPerRow, 0, 0, 0};
        sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, destination, destinationStride);
        av_frame_unref(frame);
        if (m_unrotated)
            rotatePixels(converted.data, converted.bytesPerRow, m_width, m_height, bitmap->planes[0].data, rowBytes,
                         m_rotation);
    }
    // The picture's packet was read, whatever its decoding stamp said: with
    // reordering a picture is shown after packets stamped later, and at the
    // end of the file the decoder hands out pictures stamped past the last
    // packet's stamp. They belong to the stretch read ahead.
    if (video.lastPacketTime.load() < t + duration)
        video.lastPacketTime.store(t + duration);
    // Its end is a guess until the next frame's stamp comes.
    m_videoTrack->addFrame(t, t + duration, bitmap, false);
    m_framesStored.fetch_add(1);
    endChosenPicture(t);

    if (!m_decodeFrame) {
        m_decodeFrame = av_frame_alloc();
        if (!m_decodeFrame)
            qLogPrintf("FFMPEG: Could not allocate frame for file %s", filePath().c_str());
    }
    return true;
}

void FFMPEGPlayer::endChosenPicture(std::int64_t t)
{
    if (t != m_chosenPictureStart)
        return;
    if (m_chosenPictureNext > t)
        m_videoTrack->setEndOfFrameStartingAt(t, m_chosenPictureNext - 1);
    else
        m_videoTrack->keepEndOfFrameStartingAt(t);
    m_chosenPictureStart = -1;
    m_chosenPictureNext = -1;
}

bool FFMPEGPlayer::decodeAudioAt(int streamIndex, double t)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const StreamTimes *times = streamTimes(streamIndex);
    const auto entry = m_audioTracks.find(streamIndex);
    if (!times || entry == m_audioTracks.end())
        return false;
    const std::int64_t offset = std::max<std::int64_t>(m_videoStartOffset.load(), 0);
    const std::int64_t ts = static_cast<std::int64_t>(1e6 * t + double(offset));
    const std::int64_t start = times->startOffset.load();
    const std::int64_t end = times->streamEnd.load();
    if ((start != -1 && start > ts) || (end != -1 && end < ts))
        return false;
    FFAudioTrack &track = *entry->second;
    if (track.hasBufferAt(track.toStreamTime(t)))
        return true;
    if (speed() < 0)
        decodeAt(std::max(t - 0.5, 0.0), false);
    return decodeAt(t, false);
}

// Showing frames ----------------------------------------------------------------------

void FFMPEGPlayer::showFrameAt(double t)
{
    if (!m_videoTrack)
        return;
    const std::int64_t offset = std::max<std::int64_t>(m_videoStartOffset.load(), 0);
    const std::int64_t ts = static_cast<std::int64_t>(1e6 * t + double(offset));

    // The chosen frame becomes the current one at once: frames are evicted
    // only while a decode holds the player mutex, so a frame picked under that
    // mutex, or picked and flagged in one step of the frame list, is never
    // evicted before currentBitmap hands it out.
    FFMPEGFrameSpan span;
    if (isSnapshotMode()) {
        const std::unique_lock<std::recursive_mutex> lock = lockForShow();
        decodeAt(t, true);
        span = m_videoTrack->makeCurrentAt(ts, true, m_currentBitmap);
    } else {
        span = m_videoTrack->makeCurrentAt(ts, false, m_currentBitmap);
        if (!span.isValid()) {
            const std::unique_lock<std::recursive_mutex> lock = lockForShow();
            // The worker may just have stored it.
            span = m_videoTrack->makeCurrentAt(ts, false, m_currentBitmap);
            if (!span.isValid()) {
                bool decode = true;
                if (!isSeekPending()) {
                    const FFMPEGFrameSpan nearest = m_videoTrack->nearestSpan(ts);
                    if (nearest.isValid()) {
                        const std::int64_t distance =
                            std::min(std::llabs(ts - nearest.start), std::llabs(ts - nearest.end));
                        // The audio clock leads while a track plays, and the
                        // worker decodes for it. A frame that may hold the
                        // time but whose end is not known yet is no neighbour
                        // to show instead: the next frame, decoded, may
                        // start before the time.
                        if (firstEnabledAudioTrack()
                            || (!nearest.uncertain
                                && double(distance) <= double(m_frameDuration.load()) * speed() * 0.9))
                            decode = false;
                    }
                }
                if (decode)
                    decodeAt(t, false);
                span = m_videoTrack->makeCurrentAt(ts, true, m_currentBitmap);
            }
        }
    }

    if (span.isValid() && span.start != m_lastShownFrameStart.load()) {
        m_lastShownFrameStart.store(span.start);
        setFrameTimeToNow();
    }
}

std::unique_lock<std::recursive_mutex> FFMPEGPlayer::lockForShow()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        m_showWaiting.fetch_add(1);
        lock.lock();
        m_showWaiting.fetch_sub(1);
    }
    return lock;
}

KorBitmap *FFMPEGPlayer::currentBitmap()
{
    if (!m_videoTrack)
        return nullptr;
    KorFFBitmap *bitmap = m_videoTrack->makeNearestCurrent(m_lastShownFrameStart.load(), m_currentBitmap);
    if (bitmap != m_currentBitmap) {
        m_currentBitmap = bitmap;
        if (frameTime().is_not_a_date_time())
            setFrameTimeToNow();
    }
    return m_currentBitmap;
}

double FFMPEGPlayer::currentMediaTime() const
{
    const std::int64_t shown = m_lastShownFrameStart.load();
    if (shown < 0)
        return -1.0;
    return double(shown - std::max<std::int64_t>(m_videoStartOffset.load(), 0)) / 1e6;
}

// Frame list and worker -------------------------------------------------------------

bool FFMPEGPlayer::canEvict(std::int64_t start, std::int64_t end, std::int64_t shownStart,
                            std::int64_t lastDecodeTarget, std::int64_t videoLastPacketTime, double speed)
{
    if (std::llabs(start - shownStart) > 5000000)
        return true;
    if (speed > 0 && lastDecodeTarget <= start && end <= videoLastPacketTime)
        return false;
    if (speed < 0 && end <= lastDecodeTarget && start >= videoLastPacketTime)
        return false;
    return true;
}

bool FFMPEGPlayer::canEvict(std::int64_t start, std::int64_t end) const
{
    const StreamTimes *video = streamTimes(m_videoStreamIndex);
    const std::int64_t lastPacket = video ? video->lastPacketTime.load() : -1;
    const std::int64_t shown = m_lastShownFrameStart.load();
    const std::int64_t target = m_lastDecodeTarget.load();
    if (speed() > 0 && target >= 0) {
        // The frame of the decode target and the frames between the shown
        // one and the target are the next ones shown. The decoder's frame
        // threads hand out many pictures at once (at the end of the file all
        // it holds), more than a small budget keeps: were these the ones to
        // go, nothing would decode them again (the worker served the time
        // past them, and the tick shows a neighbour within a frame), and the
        // movie would never show them.
        if (start <= target && target < end)
            return false;
        // Between the shown frame and the target only as far as ticks post
        // ahead (two frames at the speed played) and the worker reads on
        // from there: after a jump the frame shown last tells nothing of
        // what comes next.
        const std::int64_t window =
            std::int64_t((readAheadFrameCount() + 2.0 * speed() + 2.0) * double(m_frameDuration.load()));
        if (shown >= 0 && shown < start && start < target && target - shown <= window)
            return false;
    }
    return canEvict(start, end, shown, target, lastPacket, speed());
}

void FFMPEGPlayer::requestSeek(double, double ahead)
{
    const double time = std::min(ahead, duration());
    // Render ticks post the same time until it is shown: only a time the
    // worker has not served yet wakes it.
    if (m_pendingSeekTime.exchange(time) != time && time != m_readAheadFrom.load())
        wakeWorker();
}

void FFMPEGPlayer::yieldToShow()
{
    if (m_showWaiting.load() == 0)
        return;
    // Bounded: a show waiting for another thread's hold (the audio output's)
    // gets the mutex without the worker's turn.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (m_showWaiting.load() > 0 && !m_abort.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

void FFMPEGPlayer::wakeWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wakeRequested = true;
    }
    m_wake.notify_one();
}

int FFMPEGPlayer::readAheadFrameCount() const
{
    // A few frames, at most half the budget: enough to keep the decoder's
    // threads at work while the render tick waits on other movies. Counted
    // in the bytes of the pictures handed out (a planar 4:2:0 picture is
    // 1.5 bytes a pixel, not the 4 of BGRA).
    if (!m_videoTrack)
        return 0;
    const int pictureBytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(m_conversionTarget),
                                                      std::max(m_width, 1), std::max(m_height, 1), 1);
    const std::int64_t frameBytes = pictureBytes > 0 ? pictureBytes
                                                     : std::int64_t(std::max(m_width, 1)) * std::max(m_height, 1) * 4;
    const std::int64_t budget = m_videoTrack->maxBufferSizeMB() * 1048576;
    return int(std::max<std::int64_t>(0, std::min<std::int64_t>(kReadAheadFrames, budget / 2 / frameBytes)));
}

bool FFMPEGPlayer::readAhead()
{
    const double from = m_readAheadFrom.load();
    if (from < 0 || !(speed() > 0))
        return false;
    const int frames = readAheadFrameCount();
    const double step = double(m_frameDuration.load()) / 1e6;
    const double end = duration();
    for (int k = 1; k <= frames; ++k) {
        const double t = from + k * step;
        if (t >= end)
            return false;
        if (m_videoTrack->spanAt(m_videoTrack->toStreamTime(t)).isValid())
            continue;
        yieldToShow();
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // A new request goes first.
        if (m_pendingSeekTime.load() != -1.0 || m_abort.load())
            return true;
        decodeAt(t, true);
        // Nothing came (the end of the file, a damaged stretch): wait for
        // the next request rather than try again and again.
        if (!m_videoTrack->spanAt(m_videoTrack->toStreamTime(t)).isValid())
            m_readAheadFrom.store(-1.0);
        return true;
    }
    return false;
}

void FFMPEGPlayer::workerLoop()
{
    while (!m_abort.load()) {
        try {
            if (!fileUnchanged(false)) {
                // Nothing to decode any more; the main thread takes the
                // source offline.
                std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
                continue;
            }
            const double pending = m_pendingSeekTime.load();
            if (pending != -1.0) {
                if (!m_videoTrack->spanAt(m_videoTrack->toStreamTime(pending)).isValid()) {
                    yieldToShow();
                    std::lock_guard<std::recursive_mutex> lock(m_mutex);
                    // The main thread may have decoded it meanwhile.
                    const double again = m_pendingSeekTime.load();
                    if (again != -1.0 && !m_videoTrack->spanAt(m_videoTrack->toStreamTime(again)).isValid())
                        decodeAt(again, false);
                }
                m_readAheadFrom.store(pending);
                // Cleared even when a newer time came meanwhile: the next
                // render tick posts a fresh one.
                m_pendingSeekTime.store(-1.0);
            } else if (!readAhead()) {
                // Nothing to decode until the next request, which wakes the
                // worker at once (a polling sleep here left the decoder idle
                // for up to its length after each request).
                std::unique_lock<std::mutex> lock(m_wakeMutex);
                m_wake.wait_for(lock, std::chrono::milliseconds(5),
                                [this] { return m_wakeRequested || m_abort.load(); });
                m_wakeRequested = false;
            }
        } catch (const std::exception &e) {
            qLogPrintf("FFMPEG: worker error for file %s: %s", filePath().c_str(), e.what());
        } catch (...) {
            qLogPrintf("FFMPEG: worker error for file %s", filePath().c_str());
        }
    }
}
