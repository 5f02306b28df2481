#pragma once

#include "media/bitmap/korbitmap.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct AVFrame;
class FFMPEGPlayer;

// One decoded stream of a movie played by the FFmpeg player: its index in the
// file, its memory budget and the player it belongs to. Times are stream
// microseconds (signed 64-bit, -1 for none); media time is seconds from the
// first video frame.
class FFMPEGStream
{
public:
    FFMPEGStream(int streamIndex, FFMPEGPlayer *player);
    virtual ~FFMPEGStream();

    FFMPEGStream(const FFMPEGStream &) = delete;
    FFMPEGStream &operator=(const FFMPEGStream &) = delete;

    int streamIndex() const { return m_streamIndex; }
    FFMPEGPlayer *player() const { return m_player; }

    // MiB the stream's decoded data may hold; set on the main thread, read by
    // whichever thread decodes.
    std::int64_t maxBufferSizeMB() const { return m_maxBufferSizeMB.load(); }
    void setMaxBufferSizeMB(std::int64_t megabytes) { m_maxBufferSizeMB.store(megabytes); }

    // Both convert with the player's video start offset, whatever the stream:
    // audio and video share the video's time line. Any thread.
    std::int64_t toStreamTime(double seconds) const;
    double toMediaTime(std::int64_t t) const;

private:
    const int m_streamIndex;
    FFMPEGPlayer *const m_player;
    std::atomic<std::int64_t> m_maxBufferSizeMB{100};
};

// A frame bitmap of the FFmpeg player. Either it shows the planes of a decoded
// frame that it owns (no pixel conversion: the decoder's reference-counted
// buffers are never reused while the bitmap holds them), or it owns one
// converted buffer of its own.
class KorFFBitmap : public KorBitmap
{
public:
    // Takes the frame (unreferenced and freed by the destructor); the planes
    // point into it.
    KorFFBitmap(const KorBitmapFormat &format, std::vector<Plane> planes, AVFrame *frame);
    ~KorFFBitmap() override;

    KorFFBitmap(const KorFFBitmap &) = delete;
    KorFFBitmap &operator=(const KorFFBitmap &) = delete;

    // One 64-byte aligned buffer of at least size bytes, one plane of rowBytes.
    // Null, with the log line "Failed to allocate bitmap of res %dx%d", when
    // the memory is not there.
    static KorFFBitmap *create(int width, int height, int format, int rowBytes, std::size_t size);

    AVFrame *frame() const { return m_frame; }

    // False while the bitmap is the player's current one, which eviction must
    // leave alone. Changed and read under the video track's mutex.
    bool isReusable() const { return m_reusable; }
    void setReusable(bool reusable) { m_reusable = reusable; }

private:
    // Owns its planes (allocated with allocatePlane), no frame.
    KorFFBitmap(const KorBitmapFormat &format, std::vector<Plane> planes);

    AVFrame *m_frame = nullptr;
    bool m_reusable = true;
};

// One decoded video frame covering the stream times [start, end). A frame is
// shown until the next frame's own time stamp; until that one is decoded its
// end is a guess (the start and the average frame length), which endKnown
// tells apart.
class FFMPEGFrame
{
public:
    FFMPEGFrame(std::int64_t start, std::int64_t end, KorFFBitmap *bitmap, bool endKnown = true);
    virtual ~FFMPEGFrame();

    FFMPEGFrame(const FFMPEGFrame &) = delete;
    FFMPEGFrame &operator=(const FFMPEGFrame &) = delete;

    std::int64_t start = -1;
    std::int64_t end = -1;
    bool endKnown = true;
    std::unique_ptr<KorFFBitmap> bitmap;
};

// The times of a buffered frame, copied out under the track mutex: the frame
// itself may be evicted by another thread as soon as the mutex is released.
struct FFMPEGFrameSpan
{
    std::int64_t start = -1;
    std::int64_t end = -1;
    // Found as the frame that may hold the time asked (it starts at or
    // before it, and the frame after it is not decoded yet), though its
    // guessed end cannot be trusted: only the next frame's time stamp tells.
    bool uncertain = false;
    bool isValid() const { return start >= 0 || end >= 0; }
};

// The frames the player has decoded, in the order they were decoded (after a
// seek that is not the order of their times), bounded by a memory budget.
// When the budget is exceeded the oldest frame that the player's eviction rule
// lets go is removed, one at a time; the current bitmap never goes.
//
// Threads: the main thread and the player's worker both add and look up; every
// operation takes the track mutex, which nests inside the player mutex, never
// the other way round. Pointers returned by the look-ups stay valid only while
// the caller holds mutex(); the span functions copy instead.
class FFMPEGVideoTrack : public FFMPEGStream
{
public:
    // Budget 100 MiB until the player sets it. A null player lets every frame
    // but the current one be evicted.
    FFMPEGVideoTrack(int streamIndex, FFMPEGPlayer *player);
    ~FFMPEGVideoTrack() override;

    // Evicts while the bytes held exceed the budget (checked before the frame
    // joins, so the list may exceed the budget by one frame), then appends
    // [start, end) with the bitmap, which the track now owns. Without
    // endKnown, end is a guess until setEndOfFrameStartingAt or
    // keepEndOfFrameStartingAt.
    void addFrame(std::int64_t start, std::int64_t end, KorFFBitmap *bitmap, bool endKnown = true);
    // Bytes of every buffered bitmap's planes.
    std::int64_t totalBytes() const;
    // Removes the first frame in list order that is not current and that the
    // player's rule lets go; false when none may go.
    bool evictOne();

    // Caller holds mutex() while using the result.
    // The frame whose span holds t, guessed ends included: whether a frame
    // around t is decoded.
    FFMPEGFrame *frameAt(std::int64_t t) const;
    // The frame that is shown at t for certain: its span holds t and its end
    // is known, or t is its start. While every end learnt so far was where
    // its guess put it (a constant frame rate), guessed ends count as known.
    FFMPEGFrame *frameShownAt(std::int64_t t) const;
    // frameShownAt; else, once frame times have varied, the frame that
    // starts last at or before t when its end is still a guess (span
    // uncertain); else the frame whose start or end is nearest to t.
    FFMPEGFrame *nearestFrame(std::int64_t t) const;
    FFMPEGFrame *frameNear(std::int64_t t, std::int64_t tolerance) const;
    KorFFBitmap *bitmapNearest(std::int64_t t) const;

    // Copies, safe without holding the mutex; an invalid span when none.
    FFMPEGFrameSpan spanAt(std::int64_t t) const;
    FFMPEGFrameSpan nearestSpan(std::int64_t t) const;
    bool hasFrameNear(std::int64_t t, std::int64_t tolerance) const;
    // Sets the end of the frame that starts exactly at start, the next
    // frame's start having come, and counts it as known; false when there is
    // none.
    bool setEndOfFrameStartingAt(std::int64_t start, std::int64_t end);
    // The frame that starts exactly at start is the last of the stream: its
    // guessed end stands and counts as known. False when there is none.
    bool keepEndOfFrameStartingAt(std::int64_t start);
    // An end learnt so far lay away from its guess by more than an eighth of
    // the guessed length: frame times vary, and guessed ends are not trusted.
    // Kept for the file once learnt (clear() leaves it).
    bool frameTimesVary() const;

    // Makes the bitmap of the frame nearest to t the current one: the previous
    // current bitmap (which may be gone already, it is only compared) turns
    // reusable again, the new one not. Returns the new current bitmap, or null
    // when no frame is buffered.
    KorFFBitmap *makeNearestCurrent(std::int64_t t, KorFFBitmap *previous);
    // Finds the frame shown at t (frameShownAt; with nearest set, the frame
    // nearestFrame gives) and makes its bitmap the current one in the same locked step, so
    // that another thread's eviction cannot take it between the choice and the
    // flag. current is updated; returns the frame's times, an invalid span
    // (and current unchanged) when there is none.
    FFMPEGFrameSpan makeCurrentAt(std::int64_t t, bool nearest, KorFFBitmap *&current);
    // Marks bitmap reusable when it is still buffered.
    void releaseCurrent(KorFFBitmap *bitmap);

    void clear();
    int frameCount() const;
    // The buffered frames' times in list order.
    std::vector<FFMPEGFrameSpan> spans() const;

    std::recursive_mutex &mutex() const { return m_mutex; }

private:
    // nearestFrame, telling whether the frame is the uncertain guess.
    FFMPEGFrame *nearestFrame(std::int64_t t, bool &uncertain) const;

    mutable std::recursive_mutex m_mutex;
    std::vector<std::unique_ptr<FFMPEGFrame>> m_frames;
    bool m_frameTimesVary = false; // under the mutex
};
