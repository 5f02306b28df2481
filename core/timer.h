#pragma once

#include "core/observers.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <atomic>
#include <memory>

namespace korex {

// Thread policy: a thread of its own running an I/O service, and the flag that
// keeps it going. The service and the thread stay in the source file.
class Threaded
{
public:
    // Whether ticks continue. Observers clear it (from their callback, on the
    // timer's thread) to stop the timer; no call follows once it is cleared.
    std::atomic<bool> running{false};

protected:
    Threaded();
    ~Threaded();
    Threaded(const Threaded &) = delete;
    Threaded &operator=(const Threaded &) = delete;

    struct Private; // the I/O service and the thread
    std::unique_ptr<Private> d;
};

template <class Policy>
class Timer;

// A periodic timer whose observers are the steps to run at each tick.
//
//     auto *timer = new korex::Timer<korex::Threaded>(boost::posix_time::milliseconds(50));
//     timer->addObserver(this, boost::bind(&Source::detectSignal, this, _1));
//     timer->start();
//     ...
//     timer->stop();
//     timer->removeObserver(this);
//     delete timer;
//
// Nothing ticks until start(): from then on notify() runs about once per period
// on the timer's own thread while running is set. Observers do their own
// locking for data they share with other threads. Registering and unregistering
// must not overlap a tick: do it before start() or after stop().
template <>
class Timer<Threaded> : public CFObservableObject<Timer<Threaded>>, public Threaded
{
public:
    explicit Timer(boost::posix_time::time_duration period);
    // Stops the timer and joins its thread before anything goes. Not from one of
    // its own ticks.
    ~Timer() override;

    // Sets running and starts the thread; the first tick comes one period later.
    // Does nothing while the timer is running. A timer that an observer stopped
    // can be started again. Not from one of its own ticks.
    void start();

    // Clears running and waits until the thread has finished (a tick under way
    // completes first). No tick follows. Not from one of its own ticks: an
    // observer clears running instead.
    void stop();

private:
    void arm();
    void tick(bool cancelled);

    struct TimerData; // the deadline timer, bound to the policy's service
    std::unique_ptr<TimerData> m_timer;
    boost::posix_time::time_duration m_period;
};

} // namespace korex
