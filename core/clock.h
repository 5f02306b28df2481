#pragma once

#include <QtCore/QtGlobal>

// The monotonic clock behind every timing rule of the program (undo merge
// windows, profiling, refresh intervals). Tests install a manual clock so that
// "at most 200 ms apart" is pinned at 200 and 201 ms without sleeping.
class Clock
{
public:
    virtual ~Clock();

    // Microseconds since an arbitrary fixed start, never decreasing.
    virtual qint64 microseconds() const = 0;

    qint64 milliseconds() const { return microseconds() / 1000; }

    // The clock in force: the steady clock unless a test installed another.
    static const Clock &current();

    // Installs a clock (not owned); null puts the steady clock back.
    static void install(const Clock *clock);
};
