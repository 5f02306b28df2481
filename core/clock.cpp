/*
 * Supplies the time source in force: the installed clock, held in one atomic pointer, or a
 * std::chrono steady clock while that pointer is null.
 */
#include "core/clock.h"

#include <atomic>
#include <chrono>

namespace {

class SteadyClock : public Clock
{
public:
    qint64 microseconds() const override
    {
        using namespace std::chrono;
        return duration_cast<std::chrono::microseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

const SteadyClock &steadyClock()
{
    static const SteadyClock clock;
    return clock;
}

std::atomic<const Clock *> g_installed{nullptr};

} // namespace

Clock::~Clock() = default;

const Clock &Clock::current()
{
    // Pairs with the release in install, so a thread that sees the pointer also sees the clock
    // fully constructed.
    const Clock *clock = g_installed.load(std::memory_order_acquire);
    return clock ? *clock : steadyClock();
}

void Clock::install(const Clock *clock)
{
    g_installed.store(clock, std::memory_order_release);
}
