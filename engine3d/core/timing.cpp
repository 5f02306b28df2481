/*
 * Stores the start of a processor clock and a wall clock in reset(), which the elapsed readings
 * subtract, and wraps the system sleep calls.
 */
#include "engine3d/core/timing.h"

#include <sys/time.h>
#include <unistd.h>

namespace gxl3d {

void Stopwatch::reset()
{
    m_ticks = clock();
    struct timeval now;
    gettimeofday(&now, nullptr);
    m_seconds = now.tv_sec;
    m_microseconds = now.tv_usec;
    m_last = 0.0;
}

double Stopwatch::elapsed_cpu_ms()
{
    // The processor clock counts microseconds here.
    return double(long((clock() - m_ticks) / 1000.0));
}

float Stopwatch::elapsed_cpu_ticks()
{
    return float(clock() - m_ticks);
}

double Stopwatch::elapsed_ms()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    // The microsecond difference may be negative: from 10 s 900000 to 11 s 100000 gives 1000 - 800
    // = 200 ms.
    m_last = double(now.tv_sec - m_seconds) * 1000.0 + double(now.tv_usec - m_microseconds) * 0.001;
    // m_last keeps the fraction that the result drops.
    return double(long(m_last));
}

double Stopwatch::elapsed_us()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    m_last = double(now.tv_sec - m_seconds) * 1000000.0 + double(now.tv_usec - m_microseconds);
    return double(long(m_last));
}

void sleep_ns(long nanoseconds)
{
    // The count must stay below 1000000000, or nanosleep fails without waiting.
    struct timespec duration = {0, nanoseconds};
    nanosleep(&duration, nullptr);
}

void sleep_us(unsigned long microseconds)
{
    usleep(useconds_t(microseconds));
}

void sleep_ms(unsigned long milliseconds)
{
    usleep(useconds_t(milliseconds * 1000));
}

int validate_kind(int n)
{
    return n >= 1 && n <= 6 ? n : 0;
}

} // namespace gxl3d
