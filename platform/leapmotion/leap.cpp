/*
 * Keeps the listeners, enabled gesture types, connection flag and two newest frames of a
 * controller behind one mutex. The inject calls change that state under the lock, then notify from
 * a copy of the listener list with the lock released. Callbacks run on the injecting thread and
 * can read the new state back through the controller.
 */
#include "platform/leapmotion/leap.h"

#include <QtCore/QDebug>

#include <algorithm>

namespace Leap {

Gesture Frame::gesture(std::int32_t id) const
{
    for (const Gesture &candidate : gestureList.items) {
        if (candidate.id() == id)
            return candidate;
    }
    // A default gesture has TYPE_INVALID, so isValid() tells the caller nothing matched.
    return Gesture();
}

Listener::~Listener() = default;

Controller::Controller()
{
    qInfo("Leap Motion: no tracking service on this platform, no device will connect");
}

Controller::~Controller() = default;

std::vector<Listener *> Controller::listenersCopy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Iterating over a copy lets a callback add or remove listeners without invalidating the loop.
    return m_listeners;
}

bool Controller::addListener(Listener &listener)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::find(m_listeners.begin(), m_listeners.end(), &listener) != m_listeners.end())
            return false;
        m_listeners.push_back(&listener);
    }
    // Called outside the lock: the mutex is not recursive, so a callback that asks for frame()
    // would otherwise deadlock.
    listener.onInit(*this);
    return true;
}

bool Controller::removeListener(Listener &listener)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = std::find(m_listeners.begin(), m_listeners.end(), &listener);
        if (found == m_listeners.end())
            return false;
        m_listeners.erase(found);
    }
    listener.onExit(*this);
    return true;
}

void Controller::enableGesture(Gesture::Type type, bool enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find(m_enabledGestures.begin(), m_enabledGestures.end(), type);
    // Each type is listed at most once, so a single erase disables it.
    if (enable && found == m_enabledGestures.end())
        m_enabledGestures.push_back(type);
    else if (!enable && found != m_enabledGestures.end())
        m_enabledGestures.erase(found);
}

bool Controller::isGestureEnabled(Gesture::Type type) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::find(m_enabledGestures.begin(), m_enabledGestures.end(), type) != m_enabledGestures.end();
}

Frame Controller::frame(int history) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (history == 0)
        return m_newest;
    if (history == 1)
        return m_previous;
    return Frame();
}

bool Controller::isConnected() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

void Controller::injectConnection(bool connected)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = connected;
    }
    for (Listener *listener : listenersCopy()) {
        if (connected)
            listener->onConnect(*this);
        else
            listener->onDisconnect(*this);
    }
}

void Controller::injectFrame(const Frame &frame)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Shift before overwriting: after frames A, B, C, frame(0) gives C and frame(1) gives B.
        m_previous = m_newest;
        m_newest = frame;
    }
    for (Listener *listener : listenersCopy())
        listener->onFrame(*this);
}

} // namespace Leap
