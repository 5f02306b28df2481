#include "control/devices/qtkeyboarddevice.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>

QtKeyboardDevice::QtKeyboardDevice(QObject *parent) : QObject(parent) {}

QtKeyboardDevice::~QtKeyboardDevice()
{
    close();
}

bool QtKeyboardDevice::doOpen()
{
    return true;
}

void QtKeyboardDevice::doClose() {}

bool QtKeyboardDevice::doStart()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
    return true;
}

void QtKeyboardDevice::doStop()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void QtKeyboardDevice::refreshConnection() {}

bool QtKeyboardDevice::eventFilter(QObject *, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    const QKeyEvent *keyEvent = static_cast<const QKeyEvent *>(event);
    if (keyEvent->isAutoRepeat())
        return false;
    // One key event passes the filter once per receiver: the window, then the
    // focus widget it forwards to, then each parent it propagates to. Only
    // its first passage counts.
    if (event == m_lastEvent && type == m_lastType && keyEvent->key() == m_lastKey)
        return false;
    m_lastEvent = event;
    m_lastType = type;
    m_lastKey = keyEvent->key();
    KeyEventCopy copy;
    copy.key = keyEvent->key();
    copy.text = keyEvent->text().toUtf8().toStdString();
    copy.press = type == QEvent::KeyPress;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(std::move(copy));
    if (m_pending.size() > MaxPendingEvents)
        m_pending.clear();
    return false;
}

int QtKeyboardDevice::pendingEventCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_pending.size());
}

void QtKeyboardDevice::processPendingInput()
{
    std::deque<KeyEventCopy> batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        batch.swap(m_pending);
    }
    // Outside the lock: observers may make the application deliver more keys.
    for (const KeyEventCopy &event : batch)
        processKey(event.key, event.text, event.press);
}

QtKeyboardService::QtKeyboardService(QObject *parent) : m_parent(parent) {}

QtKeyboardService::~QtKeyboardService() = default;

void QtKeyboardService::update(bool) {}

bool QtKeyboardService::doStart()
{
    if (!m_device)
        m_device = new QtKeyboardDevice(m_parent);
    return m_device->open();
}

void QtKeyboardService::doStop() {}
