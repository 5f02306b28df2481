#pragma once

#include "core/namedobject.h"
#include "core/observers.h"

#include <QtCore/QMap>
#include <QtCore/QVariant>
#include <QtWidgets/QTableWidget>

#include <string>

class ControlDevice;
class ControlDeviceRegistry;

// The preferences' table of online MIDI inputs: whether each is listened to
// and which MIDI output receives its feedback. The owner hands in the two
// settings maps and reads them back; entries of devices not listed stay.
class QMidiDevicesTableWidget : public QTableWidget,
                                public CFContainerObserver<ControlDeviceRegistry, ControlDevice>,
                                public CFNamedObject
{
    Q_OBJECT

public:
    explicit QMidiDevicesTableWidget(QWidget *parent = nullptr);
    ~QMidiDevicesTableWidget() override;

    std::string name() const override;

    void setDeviceMaps(const QMap<QString, QVariant> &active, const QMap<QString, QVariant> &feedback);
    void refreshDevices();

    bool initialised = false;
    // Input name to bool (no entry: listened to).
    QMap<QString, QVariant> activeDevices;
    // Input name to an output name or "No feedback".
    QMap<QString, QVariant> feedbackDevices;

public Q_SLOTS:
    void onSettingsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onRegistryDevice(ControlDevice &device);
};
