#pragma once

#include <memory>

namespace gxl3d {

struct MutexData;

// A non-recursive mutex that sets itself up at its first lock. That first
// lock must not race with another thread's first lock of the same mutex: the
// engine's mutexes are first locked on the main thread.
class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    void lock();
    void unlock();
    bool is_initialised() const;

private:
    std::unique_ptr<MutexData> d;
};

} // namespace gxl3d
