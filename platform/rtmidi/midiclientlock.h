#pragma once

#include "platform/rtmidi/midiports.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// midiClientMutex() for a call that may reach the MIDI system: throws when a
// call hung in it holds the mutex longer than the bound.
inline std::unique_lock<std::timed_mutex> lockMidiClients(const char *operation)
{
    std::unique_lock<std::timed_mutex> lock(midiClientMutex(), std::defer_lock);
    if (!lock.try_lock_for(MidiClientLockWait))
        throw std::runtime_error(std::string("the MIDI system is held up by another call; cannot ") + operation);
    return lock;
}

inline void logMidiClientLeftOpen(const char *what)
{
    std::fprintf(stderr, "MIDI system held up by another call: %s left open\n", what);
}

// An input client's callback, set, cleared and called under one lock: once
// clear() returns, the callback given runs no more. The MIDI system's thread
// calls deliver(); a message with no callback set goes.
class MidiCallbackSlot
{
public:
    void set(MidiInputCallback callback, void *userData)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callback = callback;
        m_userData = userData;
    }
    void clear() { set(nullptr, nullptr); }
    void deliver(double timeStamp, std::vector<unsigned char> *message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_callback)
            m_callback(timeStamp, message, m_userData);
    }

private:
    std::mutex m_mutex;
    MidiInputCallback m_callback = nullptr;
    void *m_userData = nullptr;
};
