#pragma once

#include <ctime>

namespace gxl3d {

// Measures processor time (clock ticks) and wall-clock time since `reset`.
class Stopwatch
{
public:
    void reset();
    // Processor milliseconds since reset, as a whole number.
    double elapsed_cpu_ms();
    float elapsed_cpu_ticks();
    // Wall-clock milliseconds and microseconds since reset, as whole numbers;
    // each is kept as the last result.
    double elapsed_ms();
    double elapsed_us();
    double get_last_result() const { return m_last; }

private:
    clock_t m_ticks = 0;
    long m_seconds = 0;
    long m_microseconds = 0;
    double m_last = 0.0;
};

void sleep_ns(long nanoseconds);
void sleep_us(unsigned long microseconds);
void sleep_ms(unsigned long milliseconds);

// n for 1 to 6, 0 otherwise.
int validate_kind(int n);

} // namespace gxl3d
