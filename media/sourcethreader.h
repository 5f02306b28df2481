#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class MoviePlayer;
class VisualSource;

// One request to a source threader, copied by value into its queue.
struct ThreaderMessage
{
    enum Kind {
        // Handled by every threader: the media source's life cycle.
        Start = 0,
        Acquire = 1,
        Release = 2,
        Stop = 3,
        SetFrameTime = 4,
        // Handled by movie threaders: the timeline.
        Play = 5,
        Pause = 6,
        Seek = 7,          // firstValue: the position
        SetSpeed = 8,      // firstValue: the speed
        SetLoopRange = 9,  // firstValue, secondValue: start and end
        SetLoopingMode = 10 // mode: 0 "LOOP", 1 "PLAY_ONCE"
    };

    int kind = Start;
    boost::posix_time::ptime frameTime;
    double firstValue = 0.0;
    double secondValue = 0.0;
    int mode = 0;
};

// Runs the life-cycle operations of one visual source on a worker thread of its
// own: callers on any thread post messages, the worker executes them in posting
// order. Any other kind than those of ThreaderMessage is ignored; whatever the
// source throws is dropped and the worker goes on with the next message.
//
// The threader holds its source for as long as it lives. It must not be
// destroyed from one of its own handled messages (a thread cannot join itself).
class MediaSourceThreader
{
public:
    // Starts the worker.
    explicit MediaSourceThreader(std::shared_ptr<VisualSource> source);
    // Stops and joins the worker; messages still queued are dropped.
    virtual ~MediaSourceThreader();

    MediaSourceThreader(const MediaSourceThreader &) = delete;
    MediaSourceThreader &operator=(const MediaSourceThreader &) = delete;

    // Queues a copy of the message. With wait set, returns once the worker has
    // executed this very message (not merely some earlier batch); a message the
    // worker will never run (the threader is stopping) does not block.
    void post(const ThreaderMessage &message, bool wait);

    bool isWorkerThread() const;

    const std::shared_ptr<VisualSource> &source() const { return m_source; }

protected:
    // Worker thread: executes one message.
    virtual void handleMessage(const ThreaderMessage &message);

    // Stops and joins the worker; idempotent. A derived threader calls it first
    // in its destructor, so that no message runs while its part is destroyed.
    void stopWorker();

private:
    void run();

    std::shared_ptr<VisualSource> m_source;

    // Guards the queue and the two counters.
    std::mutex m_mutex;
    std::condition_variable m_requestCondition;
    std::condition_variable m_doneCondition;
    std::deque<std::pair<std::uint64_t, ThreaderMessage>> m_queue;
    // Sequence number of the last message posted, and of the last one the
    // worker finished (executed or dropped): messages complete in order.
    std::uint64_t m_lastPosted = 0;
    std::uint64_t m_lastCompleted = 0;
    std::atomic<bool> m_stop{false};

    std::thread m_worker;
};

// A threader for a movie player that also runs the timeline operations.
class MovieThreader : public MediaSourceThreader
{
public:
    explicit MovieThreader(std::shared_ptr<MoviePlayer> player);
    ~MovieThreader() override;

protected:
    void handleMessage(const ThreaderMessage &message) override;

private:
    std::shared_ptr<MoviePlayer> m_player;
};
