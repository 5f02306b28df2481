#pragma once

#include "control/devices/keyboarddevice.h"

#include <QtCore/QObject>

#include <deque>
#include <mutex>
#include <set>
#include <string>

class QEvent;
class QKeyEvent;

// The keyboard device fed by an event filter on the application: every key
// press and release (not the automatic repeats) is copied into a queue, and
// the trigger turns the queue into channel values. A key that the focused
// text or number field takes is typing: neither its press nor its release
// is queued, so mappings hear only the keys no field takes.
class QtKeyboardDevice : public QObject, public KeyboardDevice
{
public:
    explicit QtKeyboardDevice(QObject *parent = nullptr);
    // Closes the device, which removes the filter.
    ~QtKeyboardDevice() override;

    bool doOpen() override;
    void doClose() override;
    bool doStart() override;
    void doStop() override;
    void processPendingInput() override;
    void refreshConnection() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Events waiting for the next trigger.
    int pendingEventCount() const;

    // The queue is dropped whole when it passes this (the device is not triggered).
    static constexpr std::size_t MaxPendingEvents = 1000;
    // Keys held down whose press a field took; forgotten whole past this.
    static constexpr std::size_t MaxTypedKeys = 64;

    // Whether the object a key event is delivered to (a window stands for
    // its focus object) is a field taking text that accepts the key: Qt asks
    // the same of the focus widget before it looks for shortcuts.
    static bool fieldTakesKey(QObject *receiver, const QKeyEvent &event);

private:
    struct KeyEventCopy {
        int key = 0;
        std::string text;
        bool press = false;
    };

    // The last event queued, compared by identity only (never followed).
    const QEvent *m_lastEvent = nullptr;
    int m_lastType = 0;
    int m_lastKey = 0;
    // Codes of the held keys whose press typed into a field: their releases
    // are typing too, wherever the focus has gone meanwhile.
    std::set<int> m_typedKeys;
    mutable std::mutex m_mutex;
    std::deque<KeyEventCopy> m_pending;
};

// Creates and opens the keyboard device when started.
class QtKeyboardService : public KeyboardService
{
public:
    // parent: the parent of the device's Qt object.
    explicit QtKeyboardService(QObject *parent = nullptr);
    ~QtKeyboardService() override;

    void update(bool requested) override;
    bool doStart() override;
    void doStop() override;

    // Null until the service has started.
    QtKeyboardDevice *device() const { return m_device; }

private:
    QObject *m_parent = nullptr;
    QtKeyboardDevice *m_device = nullptr;
};
