#include "core/timer.h"

#include "core/log.h"

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>

#include <exception>
#include <thread>

namespace korex {

struct Threaded::Private
{
    boost::asio::io_service service;
    std::thread thread;
};

Threaded::Threaded() : d(std::make_unique<Private>()) {}

Threaded::~Threaded()
{
    // The owner normally joined already; never leave a joinable thread behind,
    // which would end the process.
    if (d->thread.joinable()) {
        running.store(false);
        d->service.stop();
        d->thread.join();
    }
}

struct Timer<Threaded>::TimerData
{
    explicit TimerData(boost::asio::io_service &service) : timer(service) {}
    boost::asio::deadline_timer timer;
};

Timer<Threaded>::Timer(boost::posix_time::time_duration period)
    : m_timer(std::make_unique<TimerData>(d->service)), m_period(period)
{
    m_timer->timer.expires_from_now(period);
    running.store(false);
}

Timer<Threaded>::~Timer()
{
    // A tick may be under way and uses every member: stop and join first. Then
    // the deadline timer goes (a pending wait is abandoned with the service),
    // then the thread object and the service, then the observers.
    stop();
}

void Timer<Threaded>::start()
{
    if (d->thread.joinable()) {
        if (running.load() || d->thread.get_id() == std::this_thread::get_id())
            return;
        // Stopped by an observer: its thread has finished or is finishing.
        d->thread.join();
    }
    d->service.restart();
    m_timer->timer.expires_from_now(m_period);
    running.store(true);
    arm();
    d->thread = std::thread([this] {
        try {
            d->service.run();
        } catch (const std::exception &e) {
            qLogPrintf("Timer thread stopped by an exception: %s", e.what());
        } catch (...) {
            qLogPrintf("Timer thread stopped by an unknown exception");
        }
    });
}

void Timer<Threaded>::stop()
{
    running.store(false);
    // Wakes the thread out of its wait; a running tick finishes first.
    d->service.stop();
    if (d->thread.joinable() && d->thread.get_id() != std::this_thread::get_id())
        d->thread.join();
}

void Timer<Threaded>::arm()
{
    m_timer->timer.async_wait(
        [this](const boost::system::error_code &error) { tick(error == boost::asio::error::operation_aborted); });
}

// On the timer's thread. Not re-arming lets the service run out of work, which
// ends the thread.
void Timer<Threaded>::tick(bool cancelled)
{
    if (cancelled || !running.load())
        return;
    try {
        notify();
    } catch (const std::exception &e) {
        qLogPrintf("Timer observer failed: %s", e.what());
    } catch (...) {
        qLogPrintf("Timer observer failed with an unknown exception");
    }
    if (!running.load())
        return;
    // Keep to the period's grid; after a tick that overran, start afresh from now
    // rather than firing the missed ticks back to back.
    boost::posix_time::ptime next = m_timer->timer.expires_at() + m_period;
    const boost::posix_time::ptime now = boost::asio::deadline_timer::traits_type::now();
    if (next < now)
        next = now + m_period;
    m_timer->timer.expires_at(next);
    arm();
}

} // namespace korex
