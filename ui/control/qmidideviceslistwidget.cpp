/*
 * Fills a checkable list from the device registry and records the user's ticks in a map keyed by
 * device name. Registry callbacks, a new kind and a new map all lead to refreshDevices(), which
 * rebuilds the rows from the map, so a tick survives a rebuild only once it is in the map. A click
 * goes the other way, from the row into the map through onItemChanged().
 */
#include "ui/control/qmidideviceslistwidget.h"

#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/midi/mididevice.h"

QMidiDevicesListWidget::QMidiDevicesListWidget(QWidget *parent) : QListWidget(parent)
{
    const auto refresh = [this](const ControlDeviceRegistry &, ControlDevice &) { refreshDevices(); };
    ControlDeviceRegistry::instance()->addObserver(this, refresh, refresh, refresh);
    connect(this, &QListWidget::clicked, this, &QMidiDevicesListWidget::onItemChanged);
}

QMidiDevicesListWidget::~QMidiDevicesListWidget()
{
    // The callbacks capture this, so they must be gone from the registry before the widget is.
    ControlDeviceRegistry::instance()->removeObserver(this);
}

void QMidiDevicesListWidget::setDeviceKind(int kind)
{
    m_kind = kind;
    refreshDevices();
}

void QMidiDevicesListWidget::setCheckedDevices(const QMap<QString, QVariant> &checked)
{
    m_checkedDevices = checked;
    refreshDevices();
}

std::string QMidiDevicesListWidget::name() const
{
    return "Widget: " + objectName().toStdString();
}

void QMidiDevicesListWidget::onItemChanged(const QModelIndex &index)
{
    if (QListWidgetItem *changed = item(index.row()))
        m_checkedDevices.insert(changed->text(), changed->checkState() == Qt::Checked);
}

void QMidiDevicesListWidget::refreshDevices()
{
    clear();
    // Only MIDI devices can say whether they are the merged "all" device.
    if (m_kind != ControlDeviceMidiIn && m_kind != ControlDeviceMidiOut)
        return;
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(m_kind)) {
        const auto *midi = dynamic_cast<const MidiDevice *>(device);
        if ((midi && midi->isVirtualAll()) || device->onlineStatus() != 1)
            continue;
        const QString deviceName = QString::fromStdString(device->deviceName());
        auto *entry = new QListWidgetItem(deviceName, this);
        // A missing name yields an invalid QVariant and shows ticked; only a stored value that
        // converts to false unticks the row.
        const QVariant tick = m_checkedDevices.value(deviceName);
        entry->setCheckState(!tick.isValid() || tick.toBool() ? Qt::Checked : Qt::Unchecked);
    }
    sortItems(Qt::AscendingOrder);
}
