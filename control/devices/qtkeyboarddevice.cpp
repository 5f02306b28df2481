#include "control/devices/qtkeyboarddevice.h"

#include "core/log.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QInputMethodQueryEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>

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

bool QtKeyboardDevice::fieldTakesKey(QObject *receiver, const QKeyEvent &event)
{
    // A window hands its keys to its focus widget.
    if (auto *window = qobject_cast<QWindow *>(receiver))
        receiver = window->focusObject();
    if (!receiver)
        return false;
    // Only fields that take typed text: read-only fields, buttons and lists
    // leave every key to the mappings.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(receiver, &query);
    if (!query.value(Qt::ImEnabled).toBool())
        return false;
    // The field accepts the override for the keys it uses itself: text,
    // digits, the editing and cursor keys it moves with.
    QKeyEvent probe(QEvent::ShortcutOverride, event.key(), event.modifiers(), event.nativeScanCode(),
        event.nativeVirtualKey(), event.nativeModifiers(), event.text(), event.isAutoRepeat(), event.count());
    probe.ignore();
    QCoreApplication::sendEvent(receiver, &probe);
    return probe.isAccepted();
}

bool QtKeyboardDevice::eventFilter(QObject *watched, QEvent *event)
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
    if (type == QEvent::KeyPress) {
        if (fieldTakesKey(watched, *keyEvent)) {
            if (m_typedKeys.size() >= MaxTypedKeys) {
                qLogMsg() << "Keyboard: more than" << int(MaxTypedKeys) << "typed keys held, forgetting them";
                m_typedKeys.clear();
            }
            m_typedKeys.insert(keyEvent->key());
            return false;
        }
    } else if (m_typedKeys.erase(keyEvent->key()) > 0) {
        return false;
    }
    KeyEventCopy copy;
    copy.key = keyEvent->key();
    copy.text = keyEvent->text().toUtf8().toStdString();
    copy.press = type == QEvent::KeyPress;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(std::move(copy));
    if (m_pending.size() > MaxPendingEvents) {
        m_pending.clear();
        qLogMsg() << "Keyboard: more than" << int(MaxPendingEvents) << "key events waiting, dropped";
    }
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
