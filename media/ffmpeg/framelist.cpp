/*
 * Keeps the decoded video frames of a movie in decode order and answers which of them belongs to a
 * stream time. Frames come in through addFrame, which first evicts older ones while the list is
 * over budget; the ends of frames added with a guess are settled later, when the next start or the
 * end of the stream is known. Look-ups build on frameAt, frameShownAt and nearestFrame, and the
 * makeCurrent functions turn their result into the one bitmap that eviction skips. The track mutex
 * is recursive because these methods call each other while holding it.
 */
#include "media/ffmpeg/framelist.h"

#include "core/log.h"
#include "media/ffmpeg/ffmpegplayer.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdlib>
#include <new>

namespace {

// Counts whole rows as stored, padding included: a plane of 1080 rows at 2048 bytes adds 2211840.
// The height is widened before the multiplication so that the product is computed in 64 bits.
std::int64_t bitmapBytes(const KorBitmap &bitmap)
{
    std::int64_t bytes = 0;
    const int planes = std::min<int>(KorBitmap::planeCount(bitmap.format), int(bitmap.planes.size()));
    for (int i = 0; i < planes; ++i)
        bytes += std::int64_t(bitmap.planeHeight(i)) * bitmap.planes[std::size_t(i)].bytesPerRow;
    return bytes;
}

std::int64_t distance(std::int64_t a, std::int64_t b)
{
    return a > b ? a - b : b - a;
}

} // namespace

// FFMPEGStream -----------------------------------------------------------------------

FFMPEGStream::FFMPEGStream(int streamIndex, FFMPEGPlayer *player) : m_streamIndex(streamIndex), m_player(player) {}

FFMPEGStream::~FFMPEGStream() = default;

// An offset still unknown (-1) counts as 0, not as one microsecond less. With an offset of 40000,
// 1.5 s becomes 1540000; fractions of a microsecond are cut off.
std::int64_t FFMPEGStream::toStreamTime(double seconds) const
{
    const std::int64_t offset = m_player ? m_player->videoStartOffset() : -1;
    return static_cast<std::int64_t>(seconds * 1e6) + (offset < 0 ? 0 : offset);
}

double FFMPEGStream::toMediaTime(std::int64_t t) const
{
    const std::int64_t offset = m_player ? m_player->videoStartOffset() : -1;
    return static_cast<double>(t - (offset < 0 ? 0 : offset)) / 1e6;
}

// KorFFBitmap ------------------------------------------------------------------------

KorFFBitmap::KorFFBitmap(const KorBitmapFormat &format, std::vector<Plane> planes, AVFrame *frame)
    : KorBitmap(format, std::move(planes), false), m_frame(frame)
{
}

// Leaves m_frame null, so the destructor has no decoder frame to free for bitmaps made by create.
KorFFBitmap::KorFFBitmap(const KorBitmapFormat &format, std::vector<Plane> planes)
    : KorBitmap(format, std::move(planes), true)
{
}

KorFFBitmap::~KorFFBitmap()
{
    if (m_frame)
        av_frame_free(&m_frame);
}

KorFFBitmap *KorFFBitmap::create(int width, int height, int format, int rowBytes, std::size_t size)
{
    // Declared outside the try block so that the handler can still free the buffer when the bitmap
    // object, not the buffer, was what failed to allocate.
    Plane plane;
    plane.bytesPerRow = rowBytes;
    try {
        plane.data = KorBitmap::allocatePlane(size);
        return new KorFFBitmap(KorBitmapFormat{format, width, height}, {plane});
    } catch (const std::bad_alloc &) {
        if (plane.data)
            KorBitmap::freePlane(plane.data);
        qLogPrintf("Failed to allocate bitmap of res %dx%d", width, height);
        return nullptr;
    }
}

// FFMPEGFrame ------------------------------------------------------------------------

FFMPEGFrame::FFMPEGFrame(std::int64_t start, std::int64_t end, KorFFBitmap *bitmap, bool endKnown)
    : start(start), end(end), endKnown(endKnown), bitmap(bitmap)
{
}

FFMPEGFrame::~FFMPEGFrame() = default;

// FFMPEGVideoTrack -------------------------------------------------------------------

FFMPEGVideoTrack::FFMPEGVideoTrack(int streamIndex, FFMPEGPlayer *player) : FFMPEGStream(streamIndex, player) {}

FFMPEGVideoTrack::~FFMPEGVideoTrack()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_frames.clear();
}

void FFMPEGVideoTrack::addFrame(std::int64_t start, std::int64_t end, KorFFBitmap *bitmap, bool endKnown)
{
    // Ownership is taken before anything else, so the bitmap is freed even if a later step throws.
    std::unique_ptr<FFMPEGFrame> frame(new FFMPEGFrame(start, end, bitmap, endKnown));
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::int64_t budget = maxBufferSizeMB() * 1048576;
    // Ends when the bytes fit or when nothing may go; in the second case the frame is added all
    // the same. The bytes are summed afresh each round, and a list holding exactly the budget
    // evicts nothing.
    while (totalBytes() > budget && evictOne()) {
    }
    m_frames.push_back(std::move(frame));
}

std::int64_t FFMPEGVideoTrack::totalBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::int64_t bytes = 0;
    for (const auto &frame : m_frames) {
        if (frame->bitmap)
            bytes += bitmapBytes(*frame->bitmap);
    }
    return bytes;
}

bool FFMPEGVideoTrack::evictOne()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
        const FFMPEGFrame &frame = **it;
        if (frame.bitmap && !frame.bitmap->isReusable())
            continue;
        // The rule runs with the track mutex held, so an implementation of canEvict must not wait
        // for the player mutex.
        if (player() && !player()->canEvict(frame.start, frame.end))
            continue;
        m_frames.erase(it);
        return true;
    }
    return false;
}

// The end is exclusive: with [0, 40000) and [40000, 80000) buffered, 40000 finds the second frame.
// Where spans overlap, the one decoded first wins.
FFMPEGFrame *FFMPEGVideoTrack::frameAt(std::int64_t t) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto &frame : m_frames) {
        if (frame->start <= t && t < frame->end)
            return frame.get();
    }
    return nullptr;
}

FFMPEGFrame *FFMPEGVideoTrack::frameShownAt(std::int64_t t) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto &frame : m_frames) {
        // Once frame times vary, a frame with the guessed span [0, 40000) is returned for 0 but
        // not for 30000, since another frame could start before that.
        if (frame->start <= t && t < frame->end && (frame->endKnown || !m_frameTimesVary || frame->start == t))
            return frame.get();
    }
    return nullptr;
}

FFMPEGFrame *FFMPEGVideoTrack::nearestFrame(std::int64_t t) const
{
    bool uncertain = false;
    return nearestFrame(t, uncertain);
}

FFMPEGFrame *FFMPEGVideoTrack::nearestFrame(std::int64_t t, bool &uncertain) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    uncertain = false;
    if (FFMPEGFrame *shown = frameShownAt(t))
        return shown;
    FFMPEGFrame *best = nullptr;
    std::int64_t bestDistance = 0;
    // The frame starting last at or before t: no buffered frame starts
    // between it and t, so t lies in it unless its unknown end comes first.
    FFMPEGFrame *latest = nullptr;
    for (const auto &frame : m_frames) {
        // Measured to the closer edge of the span; on a tie the frame earlier in the list stays.
        const std::int64_t d = std::min(distance(t, frame->start), distance(t, frame->end));
        if (!best || d < bestDistance) {
            best = frame.get();
            bestDistance = d;
        }
        if (frame->start <= t && (!latest || frame->start > latest->start))
            latest = frame.get();
    }
    // Takes precedence over the nearest edge. With a guessed [0, 40000), a frame at 200000 and t =
    // 150000, the second is closer, yet the first is returned as uncertain because it may last
    // until then.
    if (latest && !latest->endKnown && m_frameTimesVary) {
        uncertain = true;
        return latest;
    }
    return best;
}

// Compares starts only and returns the first match in list order, not the closest one. A tolerance
// of 0 asks for an exact start.
FFMPEGFrame *FFMPEGVideoTrack::frameNear(std::int64_t t, std::int64_t tolerance) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto &frame : m_frames) {
        if (distance(t, frame->start) <= tolerance)
            return frame.get();
    }
    return nullptr;
}

KorFFBitmap *FFMPEGVideoTrack::bitmapNearest(std::int64_t t) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    FFMPEGFrame *frame = nearestFrame(t);
    return frame ? frame->bitmap.get() : nullptr;
}

FFMPEGFrameSpan FFMPEGVideoTrack::spanAt(std::int64_t t) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const FFMPEGFrame *frame = frameAt(t);
    return frame ? FFMPEGFrameSpan{frame->start, frame->end} : FFMPEGFrameSpan();
}

FFMPEGFrameSpan FFMPEGVideoTrack::nearestSpan(std::int64_t t) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bool uncertain = false;
    const FFMPEGFrame *frame = nearestFrame(t, uncertain);
    return frame ? FFMPEGFrameSpan{frame->start, frame->end, uncertain} : FFMPEGFrameSpan();
}

bool FFMPEGVideoTrack::hasFrameNear(std::int64_t t, std::int64_t tolerance) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return frameNear(t, tolerance) != nullptr;
}

// The variation test needs the old guess, so it comes before the end is overwritten, and an end
// already known no longer influences it. For a guess of [0, 40000) the limit is 5000: an end of
// 40001 changes nothing, one of 60000 sets m_frameTimesVary.
bool FFMPEGVideoTrack::setEndOfFrameStartingAt(std::int64_t start, std::int64_t end)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    FFMPEGFrame *frame = frameNear(start, 0);
    if (!frame)
        return false;
    // Rounding of the time stamps moves an end by a microsecond or two;
    // a frame rate that varies, by a good part of a frame.
    if (!frame->endKnown && distance(end, frame->end) > (frame->end - frame->start) / 8)
        m_frameTimesVary = true;
    frame->end = end;
    frame->endKnown = true;
    return true;
}

bool FFMPEGVideoTrack::keepEndOfFrameStartingAt(std::int64_t start)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    FFMPEGFrame *frame = frameNear(start, 0);
    if (!frame)
        return false;
    frame->endKnown = true;
    return true;
}

bool FFMPEGVideoTrack::frameTimesVary() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_frameTimesVary;
}

// When the choice stays the same, no flag is touched. With no frame buffered the result is null.
KorFFBitmap *FFMPEGVideoTrack::makeNearestCurrent(std::int64_t t, KorFFBitmap *previous)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    KorFFBitmap *current = bitmapNearest(t);
    if (current != previous) {
        releaseCurrent(previous);
        if (current)
            current->setReusable(false);
    }
    return current;
}

FFMPEGFrameSpan FFMPEGVideoTrack::makeCurrentAt(std::int64_t t, bool nearest, KorFFBitmap *&current)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bool uncertain = false;
    FFMPEGFrame *frame = nearest ? nearestFrame(t, uncertain) : frameShownAt(t);
    if (!frame)
        return FFMPEGFrameSpan();
    KorFFBitmap *bitmap = frame->bitmap.get();
    if (bitmap != current) {
        // The old bitmap is briefly evictable before the new one is protected; the lock held
        // throughout keeps other threads from evicting in between.
        releaseCurrent(current);
        if (bitmap)
            bitmap->setReusable(false);
        current = bitmap;
    }
    return FFMPEGFrameSpan{frame->start, frame->end, uncertain};
}

void FFMPEGVideoTrack::releaseCurrent(KorFFBitmap *bitmap)
{
    if (!bitmap)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The pointer may belong to a frame already gone: only a buffered bitmap
    // is touched.
    for (const auto &frame : m_frames) {
        if (frame->bitmap.get() == bitmap) {
            bitmap->setReusable(true);
            return;
        }
    }
}

// Unlike evictOne this ignores the current flag and the player's rule, so a current bitmap pointer
// kept elsewhere is dangling afterwards.
void FFMPEGVideoTrack::clear()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_frames.clear();
}

int FFMPEGVideoTrack::frameCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return int(m_frames.size());
}

// The uncertain flag stays false in these copies, even for frames whose end is a guess.
std::vector<FFMPEGFrameSpan> FFMPEGVideoTrack::spans() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<FFMPEGFrameSpan> result;
    result.reserve(m_frames.size());
    for (const auto &frame : m_frames)
        result.push_back(FFMPEGFrameSpan{frame->start, frame->end});
    return result;
}
