/*
 * Hands out increasing ids from one shared count: next takes the lock, while next_unlocked needs
 * callers that already exclude other threads.
 */
#include "engine3d/core/idcounter.h"

namespace gxl3d {

IdCounter *IdCounter::get_instance()
{
    static IdCounter *instance = new IdCounter;
    return instance;
}

uint32_t IdCounter::next()
{
    m_mutex.lock();
    const uint32_t id = ++m_count;
    m_mutex.unlock();
    return id;
}

uint32_t IdCounter::next_unlocked()
{
    return ++m_count;
}

uint32_t next_id()
{
    return IdCounter::get_instance()->next();
}

} // namespace gxl3d
