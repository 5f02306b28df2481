#pragma once

#include "engine3d/core/mutex.h"

#include <cstdint>

namespace gxl3d {

// The process-wide source of node, plugin and render target ids. The count
// starts at 1, so the first id handed out is 2. Created on first use and
// never freed; `next` may be called from any thread, the creation may not
// race.
class IdCounter
{
public:
    static IdCounter *get_instance();

    uint32_t next();
    uint32_t next_unlocked();

private:
    IdCounter() = default;

    uint32_t m_count = 1;
    Mutex m_mutex;
};

// The next id of the process-wide counter.
uint32_t next_id();

} // namespace gxl3d
