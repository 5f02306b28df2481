/*
 * Runs a timer thread that calls the output callback once per refresh period, with the wake-up
 * time and the due time of the next refresh. Callback and context are plain fields the thread
 * reads without locking, so they may change only while stopped; rate and period are atomics and
 * may change while it runs. The mutex and condition variable let stop() end the wait early.
 */
#include "platform/displaylink/displaylink.h"

#include <QtCore/QDebug>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

qint64 steadyMicroseconds(SteadyClock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

qint64 periodFor(double hz)
{
    // Rounds to whole microseconds: 60 Hz gives 16667. The floor of 1 keeps the catch-up loop in
    // run() moving, since a step of 0 would never get past now.
    return qMax<qint64>(1, qint64(std::llround(1000000.0 / hz)));
}

} // namespace

struct DisplayLink::Private {
    DisplayLink::OutputCallback callback = nullptr;
    void *context = nullptr;
    QScreen *screen = nullptr;
    // Microseconds per refresh; read by the thread at every period.
    std::atomic<qint64> period{periodFor(DisplayLink::DefaultRefreshRate)};
    std::atomic<double> rate{DisplayLink::DefaultRefreshRate};

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false; // under mutex
    std::atomic<bool> running{false};

    void setRate(double hz)
    {
        const double usable = DisplayLink::usableRefreshRate(hz);
        rate.store(usable);
        period.store(periodFor(usable));
    }

    void run(DisplayLink *link);
};

void DisplayLink::Private::run(DisplayLink *link)
{
    // Refreshes are counted from the start on a fixed grid, so a late wake-up
    // does not shift every later one; a wake-up later than a whole period
    // skips the refreshes it missed, as a display does.
    SteadyClock::time_point next = SteadyClock::now() + std::chrono::microseconds(period.load());
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // The predicate catches a stop requested before the wait began and ignores spurious
        // wake-ups; only a timeout goes on to the callback.
        if (wake.wait_until(lock, next, [this] { return stopRequested; }))
            return;
        lock.unlock();
        const SteadyClock::time_point now = SteadyClock::now();
        const std::chrono::microseconds step(period.load());
        // With a period of 16667, a refresh due at 100000 and a wake-up at 140000, next moves to
        // 150001; the refreshes at 116667 and 133334 are dropped.
        while (next <= now)
            next += step;
        // An exception leaving the thread function would end the process.
        try {
            callback(link, steadyMicroseconds(now), steadyMicroseconds(next), context);
        } catch (const std::exception &e) {
            qWarning() << "DisplayLink: callback threw:" << e.what();
        } catch (...) {
            qWarning() << "DisplayLink: callback threw an unknown exception";
        }
        lock.lock();
    }
}

DisplayLink::DisplayLink() : d(new Private)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        setCurrentDisplay(QGuiApplication::primaryScreen());
}

DisplayLink::~DisplayLink()
{
    stop();
}

std::unique_ptr<DisplayLink> DisplayLink::createWithActiveDisplays()
{
    return std::unique_ptr<DisplayLink>(new DisplayLink);
}

bool DisplayLink::setOutputCallback(OutputCallback callback, void *context)
{
    if (isRunning())
        return false;
    d->callback = callback;
    d->context = context;
    return true;
}

bool DisplayLink::setCurrentDisplay(QScreen *screen)
{
    if (!screen)
        return false;
    d->screen = screen;
    // Read once here: a later change of the screen's own rate needs another call.
    d->setRate(screen->refreshRate());
    return true;
}

QScreen *DisplayLink::currentDisplay() const
{
    return d->screen;
}

void DisplayLink::setRefreshRate(double hz)
{
    d->setRate(hz);
}

double DisplayLink::refreshRate() const
{
    return d->rate.load();
}

qint64 DisplayLink::refreshPeriod() const
{
    return d->period.load();
}

bool DisplayLink::start()
{
    if (d->running.load())
        return true;
    if (!d->callback)
        return false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // An earlier stop() leaves this true, and the new thread would quit at its first wait.
        d->stopRequested = false;
    }
    d->thread = std::thread([this] { d->run(this); });
    d->running.store(true);
    return true;
}

void DisplayLink::stop()
{
    if (!d->thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopRequested = true;
    }
    d->wake.notify_all();
    d->thread.join();
    // Cleared only after the join, so setOutputCallback cannot replace the callback while a last
    // call is under way.
    d->running.store(false);
}

bool DisplayLink::isRunning() const
{
    return d->running.load();
}

double DisplayLink::usableRefreshRate(double reported)
{
    // The finite test rejects infinity and NaN; 0 would make periodFor divide by zero.
    return std::isfinite(reported) && reported > 0.0 ? reported : DefaultRefreshRate;
}
