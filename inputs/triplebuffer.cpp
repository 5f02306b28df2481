#include "inputs/triplebuffer.h"

#include "media/bitmap/korbitmap.h"
#include "media/bitmap/korblitter.h"

#include <algorithm>
#include <new>

TripleBufferSet::TripleBufferSet(std::int32_t format, std::int32_t width, std::int32_t height)
{
    try {
        for (KorBitmap *&buffer : buffers)
            buffer = KorBitmap::create(KorBitmapFormat{format, width, height});
    } catch (const std::bad_alloc &) {
        // Left incomplete: the caller sees it and deletes the set.
    }
}

TripleBufferSet::~TripleBufferSet()
{
    for (KorBitmap *buffer : buffers)
        delete buffer;
}

TripleBufferedBitmapStrategy::TripleBufferedBitmapStrategy() = default;

TripleBufferedBitmapStrategy::~TripleBufferedBitmapStrategy()
{
    freeBuffers();
}

bool TripleBufferedBitmapStrategy::allocateBuffers(std::int32_t format, std::int32_t width, std::int32_t height)
{
    freeBuffers();
    auto *set = new TripleBufferSet(format, width, height);
    if (!set->isComplete()) {
        delete set;
        return false;
    }
    m_set.store(set);
    return true;
}

void TripleBufferedBitmapStrategy::freeBuffers()
{
    m_currentFrame = nullptr;
    delete m_set.exchange(nullptr);
    for (TripleBufferSet *set : m_retired)
        delete set;
    m_retired.clear();
}

bool TripleBufferedBitmapStrategy::rebuildBuffers(std::int32_t format, std::int32_t width, std::int32_t height)
{
    m_currentFrame = nullptr;
    // Complete before the writer can reach it.
    auto *fresh = new TripleBufferSet(format, width, height);
    if (!fresh->isComplete()) {
        delete fresh;
        fresh = nullptr;
    }
    if (TripleBufferSet *old = m_set.exchange(fresh))
        m_retired.push_back(old);
    freeRetiredIfLeft();
    return fresh != nullptr;
}

void TripleBufferedBitmapStrategy::freeRetiredIfLeft()
{
    if (m_retired.empty())
        return;
    // The writer announces the set it enters and checks that it is still the
    // current one before touching it, so a retired set it is not in now is one
    // it will never enter again.
    TripleBufferSet *inUse = m_writing.load();
    auto keep = std::remove_if(m_retired.begin(), m_retired.end(), [inUse](TripleBufferSet *set) {
        if (set == inUse)
            return false;
        delete set;
        return true;
    });
    m_retired.erase(keep, m_retired.end());
}

bool TripleBufferedBitmapStrategy::publishFrame(const KorBitmap &frame)
{
    TripleBufferSet *set = m_set.load();
    if (!set)
        return false;
    m_writing.store(set);
    if (m_set.load() != set) {
        // Replaced meanwhile: the frame belongs to the old size.
        m_writing.store(nullptr);
        return false;
    }
    const std::int32_t back = set->back.load();
    KorBitmap &target = *set->buffers[back];
    if (frame.width != target.width || frame.height != target.height) {
        // A frame of the size before a rebuild: not for these buffers.
        m_writing.store(nullptr);
        return false;
    }
    KorBlitter::instance()->blit(frame, target);
    // One exchange makes the written buffer the newest frame and hands back
    // either an untaken older frame or the buffer the reader gave up.
    const std::int32_t previous = set->middle.exchange(back | TripleBufferSet::FreshBit);
    set->back.store(previous & TripleBufferSet::IndexMask);
    m_writing.store(nullptr);
    return true;
}

bool TripleBufferedBitmapStrategy::takeNewestFrame()
{
    freeRetiredIfLeft();
    TripleBufferSet *set = m_set.load();
    if (!set)
        return false;
    // Without a new frame the renderer keeps what it shows (nothing, before
    // the first frame of this set).
    if (!set->hasNewFrame())
        return false;
    const std::int32_t front = set->front.load();
    // Only the writer sets the fresh bit, so it is still set here and the
    // exchange takes the newest frame, whichever that is by now.
    const std::int32_t previous = set->middle.exchange(front);
    set->front.store(previous & TripleBufferSet::IndexMask);
    if (m_afterTakeHook)
        m_afterTakeHook();
    m_currentFrame = set->buffers[set->front.load()];
    return true;
}
