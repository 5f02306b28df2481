#pragma once

// The main-thread checks' reports, caught by a test: install recordFailure
// as the check's handler, call from a thread, take what was reported.

#include <QtCore/QByteArray>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace ThreadFailures {

inline std::mutex &mutex()
{
    static std::mutex m;
    return m;
}

inline std::vector<std::string> &list()
{
    static std::vector<std::string> failures;
    return failures;
}

// The check's handler: records the function it names.
inline void recordFailure(const char *function)
{
    std::lock_guard<std::mutex> lock(mutex());
    list().push_back(function);
}

// What was recorded since the last call.
inline std::vector<std::string> takeFailures()
{
    std::lock_guard<std::mutex> lock(mutex());
    std::vector<std::string> failures;
    failures.swap(list());
    return failures;
}

// One function a line, for a failure message.
inline QByteArray joined(const std::vector<std::string> &failures)
{
    QByteArray text;
    for (const std::string &failure : failures)
        text += QByteArray::fromStdString(failure) + '\n';
    return text;
}

// Whether one of the reports names the function: an entry may pass through
// further checked entries, each of which reports too.
inline bool names(const std::vector<std::string> &failures, const char *function)
{
    const std::string named = std::string(function) + "(";
    return std::any_of(failures.begin(), failures.end(),
        [&named](const std::string &failure) { return failure.find(named) != std::string::npos; });
}

} // namespace ThreadFailures
