/*
 * One mutex guards the posted flag and each taking call clears it under that lock, so a post made
 * before the sender waits is kept, and a spurious wake-up goes back to waiting.
 */
#include "core/wake.h"

void Wake::post()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted = true;
    }
    m_condition.notify_one();
}

void Wake::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_posted; });
    m_posted = false;
}

bool Wake::waitFor(std::chrono::microseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_condition.wait_for(lock, timeout, [this] { return m_posted; }))
        return false;
    m_posted = false;
    return true;
}

bool Wake::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool posted = m_posted;
    m_posted = false;
    return posted;
}
