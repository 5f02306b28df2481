/*
 * Keeps the failure handler in one atomic slot, where null stands for the qFatal default, so any
 * thread can swap it while others fail checks.
 */
#include "core/threadcheck.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <atomic>

namespace ThreadCheck {

namespace {

std::atomic<FailureHandler> s_handler{nullptr};

} // namespace

FailureHandler setFailureHandler(FailureHandler handler)
{
    return s_handler.exchange(handler);
}

bool onApplicationThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

void fail(const char *function)
{
    // Loaded once, so a handler reset to null meanwhile is not called as null.
    if (FailureHandler handler = s_handler.load()) {
        handler(function);
        return;
    }
    qFatal("Main-thread-only function called from another thread: %s", function);
}

bool compiledIn()
{
#ifdef KORVALITE_THREAD_CHECKS
    return true;
#else
    return false;
#endif
}

} // namespace ThreadCheck
