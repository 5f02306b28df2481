/*
 * Wraps a pthread mutex that is created by the first lock(); the initialised flag tells the other
 * methods whether it exists, so unlock() before any lock() does nothing.
 */
#include "engine3d/core/mutex.h"

#include <pthread.h>

namespace gxl3d {

struct MutexData
{
    bool initialised = false;
    pthread_mutex_t mutex;
    pthread_mutexattr_t attributes;
};

Mutex::Mutex()
    : d(new MutexData)
{
}

// The mutex must be unlocked by now, as destroying a held one is undefined.
Mutex::~Mutex()
{
    if (d->initialised) {
        pthread_mutex_destroy(&d->mutex);
        pthread_mutexattr_destroy(&d->attributes);
    }
}

void Mutex::lock()
{
    if (!d->initialised) {
        pthread_mutexattr_init(&d->attributes);
        pthread_mutex_init(&d->mutex, &d->attributes);
        d->initialised = true;
    }
    pthread_mutex_lock(&d->mutex);
}

void Mutex::unlock()
{
    if (d->initialised)
        pthread_mutex_unlock(&d->mutex);
}

bool Mutex::is_initialised() const
{
    return d->initialised;
}

} // namespace gxl3d
