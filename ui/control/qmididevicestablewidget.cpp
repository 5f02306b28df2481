/*
 * Shows one row per online MIDI input, with a check box for listening and a combo box for the
 * feedback output, and keeps both choices in two maps keyed by input name. The table stays empty
 * until setDeviceMaps() has supplied the maps; from then on MIDI device callbacks from the
 * registry rebuild it through refreshDevices(). Edits flow back through onSettingsChanged(), which
 * copies the widgets into the maps, so the next rebuild starts from what the user last chose.
 */
#include "ui/control/qmididevicestablewidget.h"

#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/midi/mididevice.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>

namespace {

bool isVirtualAll(const ControlDevice *device)
{
    const auto *midi = dynamic_cast<const MidiDevice *>(device);
    return midi && midi->isVirtualAll();
}

} // namespace

QMidiDevicesTableWidget::QMidiDevicesTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
    setColumnCount(2);
    setHorizontalHeaderItem(0, new QTableWidgetItem(tr("Input Device")));
    setHorizontalHeaderItem(1, new QTableWidgetItem(tr("Feedback Device")));
    verticalHeader()->hide();
    const auto handler = [this](const ControlDeviceRegistry &, ControlDevice &device) { onRegistryDevice(device); };
    ControlDeviceRegistry::instance()->addObserver(this, handler, handler, handler);
    const int width = viewport()->width();
    setColumnWidth(0, width / 2);
    setColumnWidth(1, width - 1 - width / 2);
}

QMidiDevicesTableWidget::~QMidiDevicesTableWidget()
{
    // The registered handler holds a pointer to this widget and must not outlive it.
    ControlDeviceRegistry::instance()->removeObserver(this);
}

std::string QMidiDevicesTableWidget::name() const
{
    return "Widget: " + objectName().toStdString();
}

void QMidiDevicesTableWidget::setDeviceMaps(const QMap<QString, QVariant> &active,
                                            const QMap<QString, QVariant> &feedback)
{
    activeDevices = active;
    feedbackDevices = feedback;
    initialised = true;
    refreshDevices();
}

void QMidiDevicesTableWidget::onRegistryDevice(ControlDevice &device)
{
    // A rebuild throws away the row widgets, an open combo box included, so devices of other kinds
    // must not cause one.
    if (device.kind() == ControlDeviceMidiIn || device.kind() == ControlDeviceMidiOut)
        refreshDevices();
}

void QMidiDevicesTableWidget::refreshDevices()
{
    // Dropping the rows also deletes their cell widgets, and with them the connections made below.
    setRowCount(0);
    if (!initialised)
        return;
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    // Fetched once and shared by all rows. Unlike inputs, outputs are offered whatever their
    // online status, so a feedback choice can name a device that is offline.
    const std::vector<ControlDevice *> outputs = registry->devicesOfKind(ControlDeviceMidiOut);
    for (ControlDevice *input : registry->devicesOfKind(ControlDeviceMidiIn)) {
        if (isVirtualAll(input) || input->onlineStatus() != 1)
            continue;
        const QString name = QString::fromStdString(input->deviceName());
        const int row = rowCount();
        insertRow(row);
        setRowHeight(row, 20);

        auto *check = new QCheckBox(name);
        const auto active = activeDevices.constFind(name);
        // No entry means listened to, so an input seen for the first time starts ticked.
        check->setChecked(active == activeDevices.constEnd() || active->toBool());
        check->setStyleSheet(QStringLiteral(
            "QCheckBox { padding-left: 4px } QCheckBox::indicator:unchecked {image: url(:check-150.png);}"));
        setCellWidget(row, 0, check);

        auto *combo = new QComboBox;
        combo->addItem(tr("No feedback"));
        for (ControlDevice *output : outputs) {
            if (!isVirtualAll(output))
                combo->addItem(QString::fromStdString(output->deviceName()));
        }
        // Index 0 is the "No feedback" item added first, and stays selected when the map has no
        // entry for this input.
        int current = 0;
        const auto feedback = feedbackDevices.constFind(name);
        if (feedback != feedbackDevices.constEnd()) {
            // A stale name (the output is gone) shows "No feedback"; the entry
            // itself changes only with the user's next edit.
            const ControlDevice *output = registry->findDevice(ControlDeviceMidiOut, feedback->toString().toStdString());
            if (output)
                current = combo->findText(QString::fromStdString(output->deviceName()), Qt::MatchExactly | Qt::MatchCaseSensitive);
        }
        combo->setCurrentIndex(current);
        setCellWidget(row, 1, combo);

        // Connected last, so that filling the row writes nothing.
        connect(check, &QCheckBox::toggled, this, &QMidiDevicesTableWidget::onSettingsChanged);
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QMidiDevicesTableWidget::onSettingsChanged);
    }
}

void QMidiDevicesTableWidget::onSettingsChanged()
{
    // An edit in one row writes every row back, so listed inputs that had no entry gain one.
    // Inputs that are not listed have no row here and keep their old entries.
    for (int row = 0; row < rowCount(); ++row) {
        const auto *check = qobject_cast<const QCheckBox *>(cellWidget(row, 0));
        const auto *combo = qobject_cast<const QComboBox *>(cellWidget(row, 1));
        if (!check || !combo)
            continue;
        activeDevices[check->text()] = check->isChecked();
        feedbackDevices[check->text()] = combo->currentText();
    }
}

void QMidiDevicesTableWidget::resizeEvent(QResizeEvent *)
{
    const int width = viewport()->width();
    // The two widths add up to one pixel less than the viewport, the odd pixel going to the second
    // column: 300 gives 149 and 150.
    setColumnWidth(0, (width - 1) / 2);
    setColumnWidth(1, width - 1 - (width - 1) / 2);
}
