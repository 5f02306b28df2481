#pragma once

#include "core/namedobject.h"
#include "core/observers.h"

#include <QtCore/QMap>
#include <QtCore/QVariant>
#include <QtWidgets/QListWidget>

#include <string>

class ControlDevice;
class ControlDeviceRegistry;

// Ticks for the online MIDI devices of one direction, by name. The owner sets
// the map before showing the list and reads it back afterwards; a name the map
// does not hold counts as ticked. Rebuilt whenever the device registry
// changes; ticks of devices that go away stay in the map. Main thread only.
class QMidiDevicesListWidget : public QListWidget,
                               public CFContainerObserver<ControlDeviceRegistry, ControlDevice>,
                               public CFNamedObject
{
    Q_OBJECT

public:
    explicit QMidiDevicesListWidget(QWidget *parent = nullptr);
    ~QMidiDevicesListWidget() override;

    // 1 MIDI inputs, 10 MIDI outputs, 13 nothing (the list stays empty).
    void setDeviceKind(int kind);
    int deviceKind() const { return m_kind; }
    void setCheckedDevices(const QMap<QString, QVariant> &checked);
    QMap<QString, QVariant> checkedDevices() const { return m_checkedDevices; }

    std::string name() const override;

public Q_SLOTS:
    void onItemChanged(const QModelIndex &index);

private:
    void refreshDevices();

    int m_kind = 13;
    QMap<QString, QVariant> m_checkedDevices;
};
