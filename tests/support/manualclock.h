#pragma once

#include "core/clock.h"

// A clock that moves only when the test says so; installed while it lives.
class ManualClock : public Clock
{
public:
    explicit ManualClock(qint64 startMicroseconds = 1000000) : m_now(startMicroseconds) { Clock::install(this); }
    ~ManualClock() override { Clock::install(nullptr); }

    qint64 microseconds() const override { return m_now; }
    void advanceMs(qint64 ms) { m_now += ms * 1000; }
    void advanceUs(qint64 us) { m_now += us; }

private:
    qint64 m_now;
};
