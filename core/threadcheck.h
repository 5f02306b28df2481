#pragma once

#include <QtCore/QtGlobal>

// The check that a main-thread-only function is called on the application's
// thread, at the entry of such a function:
//
//     void LedRoutingTable::addItem(LedRoutingItem *item)
//     {
//         KOR_MAIN_THREAD_ONLY();
//         ...
//
// It is compiled where KORVALITE_THREAD_CHECKS is defined (the CMake option
// of that name: on in the suite's, the sanitizer and the fuzz builds, off in
// a plain build, where the line costs nothing), whatever the build type. A
// call from another thread calls the failure handler with the
// function's full name (class, function and parameters); the default handler
// ends the process with qFatal, so the mistake is seen where it is made
// rather than as a rare corruption later. Before the application object
// exists, and after it is gone, every thread passes.
namespace ThreadCheck {

using FailureHandler = void (*)(const char *function);

// Installs the handler a failed check calls; null puts back the default
// (qFatal). Returns the handler it replaces. Any thread.
FailureHandler setFailureHandler(FailureHandler handler);

// True on the application object's thread, and while there is no
// application object.
bool onApplicationThread();

// Reports a call of the function from a wrong thread to the handler.
void fail(const char *function);

// Whether the libraries were compiled with the checks (KORVALITE_THREAD_CHECKS).
bool compiledIn();

} // namespace ThreadCheck

#ifdef KORVALITE_THREAD_CHECKS
#define KOR_MAIN_THREAD_ONLY() \
    (ThreadCheck::onApplicationThread() ? static_cast<void>(0) : ThreadCheck::fail(Q_FUNC_INFO))
#else
#define KOR_MAIN_THREAD_ONLY() static_cast<void>(0)
#endif
