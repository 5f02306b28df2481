/*
 * Each posted message gets a sequence number and enters a queue under one mutex; a single worker
 * loop pops it, runs it through the virtual handleMessage with the mutex released, then publishes
 * its number as completed. Waiting posters compare that counter with their own number. Stopping
 * sets a flag that both post and the loop check, joins the thread, then moves the counter to the
 * last number posted.
 */
#include "media/sourcethreader.h"

#include "core/log.h"
#include "media/movieplayer.h"
#include "media/visualsource.h"

#include <exception>
#include <utility>

// MediaSourceThreader -------------------------------------------------------------

MediaSourceThreader::MediaSourceThreader(std::shared_ptr<VisualSource> source)
    : m_source(std::move(source))
{
    // The queue is still empty here, so the worker goes to sleep and makes no virtual call until
    // something is posted.
    m_worker = std::thread([this] { run(); });
}

// After a derived destructor has already stopped the worker, this second call finds nothing to
// join.
MediaSourceThreader::~MediaSourceThreader()
{
    stopWorker();
}

void MediaSourceThreader::stopWorker()
{
    {
        // Setting the flag under the mutex keeps it from falling between the worker's predicate
        // check and its sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop.store(true);
    }
    m_requestCondition.notify_all();
    // Joining from the worker itself would be a thread joining itself.
    Q_ASSERT(!isWorkerThread());
    if (m_worker.joinable() && !isWorkerThread())
        m_worker.join();

    // Messages the worker will not run any more count as done, so that no
    // poster stays blocked on them.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.clear();
        // With 5 posted and 3 completed, the counter jumps to 5 and releases the posters of 4 and
        // 5. No higher number can follow, because post returns early once the flag is set.
        m_lastCompleted = m_lastPosted;
    }
    m_doneCondition.notify_all();
}

void MediaSourceThreader::post(const ThreaderMessage &message, bool wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stop.load())
        return;
    const std::uint64_t number = ++m_lastPosted;
    m_queue.emplace_back(number, message);
    m_requestCondition.notify_one();
    if (!wait)
        return;
    // Messages complete in posting order: this one is done once the counter
    // reached its number, whatever earlier batches did.
    m_doneCondition.wait(lock, [this, number] { return m_lastCompleted >= number; });
}

bool MediaSourceThreader::isWorkerThread() const
{
    return std::this_thread::get_id() == m_worker.get_id();
}

void MediaSourceThreader::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_requestCondition.wait(lock, [this] { return m_stop.load() || !m_queue.empty(); });
        // Stop is tested before the queue, so a message already running finishes but no queued one
        // starts.
        if (m_stop.load())
            return;

        const std::pair<std::uint64_t, ThreaderMessage> next = m_queue.front();
        m_queue.pop_front();
        // Unlocked while the source works, so other threads can keep posting during a slow
        // operation.
        lock.unlock();
        try {
            handleMessage(next.second);
        } catch (...) {
            // The source failed this message; the next one may still work.
            qDebugPrintf("Exception processing media source threader message");
        }
        lock.lock();
        // Reached after an exception too, so a waiting poster returns whether or not its message
        // succeeded.
        m_lastCompleted = next.first;
        m_doneCondition.notify_all();
    }
}

void MediaSourceThreader::handleMessage(const ThreaderMessage &message)
{
    switch (message.kind) {
    case ThreaderMessage::Start:
        m_source->start();
        break;
    case ThreaderMessage::Acquire:
        m_source->acquire();
        break;
    case ThreaderMessage::Release:
        m_source->release();
        break;
    case ThreaderMessage::Stop:
        m_source->stop();
        break;
    case ThreaderMessage::SetFrameTime:
        m_source->setFrameTime(message.frameTime);
        break;
    default:
        break;
    }
}

// MovieThreader -------------------------------------------------------------------

MovieThreader::MovieThreader(std::shared_ptr<MoviePlayer> player)
    : MediaSourceThreader(player), m_player(std::move(player))
{
}

MovieThreader::~MovieThreader()
{
    // No message may run on the movie part while it is being destroyed.
    stopWorker();
}

// Timeline kinds go to the player; the rest fall through to the base handler, still inside this
// try block.
void MovieThreader::handleMessage(const ThreaderMessage &message)
{
    try {
        switch (message.kind) {
        case ThreaderMessage::Play:
            m_player->play();
            break;
        case ThreaderMessage::Pause:
            m_player->pause();
            break;
        case ThreaderMessage::Seek:
            m_player->seek(message.firstValue);
            break;
        case ThreaderMessage::SetSpeed:
            m_player->setSpeed(message.firstValue);
            break;
        case ThreaderMessage::SetLoopRange:
            m_player->setLoopRange(message.firstValue, message.secondValue);
            break;
        case ThreaderMessage::SetLoopingMode:
            m_player->setLoopingMode(message.mode);
            break;
        default:
            MediaSourceThreader::handleMessage(message);
            return;
        }
    } catch (...) {
        qDebugPrintf("Exception processing movie player threader message");
    }
}
