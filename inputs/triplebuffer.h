#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class KorBitmap;

// The three frame buffers of one activation of a camera source: the capture
// thread writes the back buffer, the renderer shows the front one, and the
// middle one holds the newest complete frame between them. The three indices
// are always a permutation of 0, 1 and 2.
//
// The middle index carries a fresh bit beside the buffer number: the writer
// sets it with the exchange that publishes a frame, and the reader's exchange
// that takes the frame clears it. So publishing and taking are one atomic
// exchange each, and a frame published at any moment is taken at the next
// tick.
struct TripleBufferSet
{
    static constexpr std::int32_t FreshBit = 4;
    static constexpr std::int32_t IndexMask = 3;

    // Null bitmaps when allocation failed; the set is then unusable and the
    // caller deletes it.
    TripleBufferSet(std::int32_t format, std::int32_t width, std::int32_t height);
    ~TripleBufferSet();
    TripleBufferSet(const TripleBufferSet &) = delete;
    TripleBufferSet &operator=(const TripleBufferSet &) = delete;

    bool isComplete() const { return buffers[0] && buffers[1] && buffers[2]; }
    // Whether a published frame waits in the middle buffer.
    bool hasNewFrame() const { return (middle.load() & FreshBit) != 0; }

    KorBitmap *buffers[3] = {nullptr, nullptr, nullptr};
    std::atomic<std::int32_t> front{0};
    std::atomic<std::int32_t> middle{1};
    std::atomic<std::int32_t> back{2};
};

// Hands camera frames from one capture thread (the writer) to the main thread
// (the reader) without a lock and without either side waiting for the other.
// A mix-in of the camera sources, used only by the owning source's own code.
//
// The set is swapped as a whole when the source rebuilds it for a new frame
// size while capture runs: the new set is complete before the writer can see
// it, and the old one is freed only once the writer has left it.
class TripleBufferedBitmapStrategy
{
public:
    TripleBufferedBitmapStrategy();
    ~TripleBufferedBitmapStrategy();
    TripleBufferedBitmapStrategy(const TripleBufferedBitmapStrategy &) = delete;
    TripleBufferedBitmapStrategy &operator=(const TripleBufferedBitmapStrategy &) = delete;

    // Reader side, with capture stopped or not started: a fresh set with the
    // start indices (front 0, middle 1, back 2), none fresh. False when the
    // bitmaps cannot be allocated (then no set).
    bool allocateBuffers(std::int32_t format, std::int32_t width, std::int32_t height);
    // Reader side, with capture stopped: frees the sets and forgets the current
    // frame.
    void freeBuffers();
    // Reader side while capture may run: puts a complete new set in place of
    // the current one and forgets the current frame. The old set is freed at a
    // later take (or freeBuffers) once the writer is out of it.
    bool rebuildBuffers(std::int32_t format, std::int32_t width, std::int32_t height);

    // Writer side (capture thread): copies frame into the back buffer with the
    // blitter (converting its pixel format when it differs) and makes it the
    // newest frame. False when there is no set or frame's size is not the
    // buffers' size.
    bool publishFrame(const KorBitmap &frame);
    // Reader side (render tick): takes the newest published frame when one
    // came since the last take. True when the current frame changed.
    bool takeNewestFrame();
    // The bitmap the last take selected, or null.
    KorBitmap *currentFrame() const { return m_currentFrame; }

    // Reader side: the set in use (for inspection), or null.
    TripleBufferSet *bufferSet() const { return m_set.load(); }

    // A call made by takeNewestFrame right after its exchange, on the reader
    // thread, so that tests can publish at that moment.
    void setAfterTakeHook(std::function<void()> hook) { m_afterTakeHook = std::move(hook); }

private:
    void freeRetiredIfLeft();

    std::atomic<TripleBufferSet *> m_set{nullptr};
    // The set the writer is copying into now, or null.
    std::atomic<TripleBufferSet *> m_writing{nullptr};
    // Sets replaced by a rebuild that the writer may still be in.
    std::vector<TripleBufferSet *> m_retired;
    KorBitmap *m_currentFrame = nullptr;
    std::function<void()> m_afterTakeHook;
};
