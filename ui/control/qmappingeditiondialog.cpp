/*
 * Edits one mapping: the channel that drives a control node, and how its values are scaled and
 * filtered. A widget signal makes readWidgets copy the widgets into m_state, and updateWidgets
 * then writes the state back to them; m_updating keeps that write from starting another read.
 * ControlEditionState splits a channel into fields by device kind and finds the channel again from
 * them. Learning waits in a modal box until a device reports a channel URL. setControlNode fills
 * the device list and loads the state, so it comes before any use of currentMappingSettings.
 */
#include "ui/control/qmappingeditiondialog.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/keyboarddevice.h"
#include "control/devices/midi/midichannel.h"
#include "control/devices/midi/mididevice.h"
#include "control/devices/midi/midiservice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/defaultchannel.h"
#include "core/cfvalue.h"
#include "dmx/dmxdevice.h"
#include "ui/control/learnnotice.h"
#include "ui/control/qrangewidget.h"
#include "ui/control/slider.h"

#include "ui_qmappingeditiondialog.h"

#include <QtCore/QSettings>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

#include <boost/bind/bind.hpp>

#include <cmath>

using namespace boost::placeholders;

namespace {

// Also serves as the end of the kind numbers in setControlNode's search, so the real kinds have to
// lie below it.
constexpr int NoKind = ControlDeviceNone;

// Kinds whose channel is chosen by its path in one shared text field, not through widgets made for
// the kind.
bool selectsByName(int kind)
{
    return kind == ControlDeviceOsc || kind == ControlDeviceHid || kind == ControlDeviceAudioIn
        || kind == ControlDeviceOther;
}

bool isNoteEvent(int type)
{
    return type == MidiNote || type == MidiNoteWithVelocity || type == MidiPolyAfterTouch;
}

// The DMX channel n of the device, the 16-bit pair starting at n when
// sixteen is set; made when missing. Null for a device of another class and
// for numbers outside the device's channels (512 has no 16-bit pair).
Channel *dmxChannelOf(ControlDevice *device, int n, bool sixteen)
{
    auto *dmx = dynamic_cast<DmxDevice *>(device);
    if (!dmx || n < 1 || n > (sixteen ? DmxDevice::UniverseSize - 1 : DmxDevice::UniverseSize))
        return nullptr;
    return sixteen ? dmx->channel16(n, true) : dmx->channel(n, true);
}

// One settings key per fixed kind, so that dialogs for different kinds do not overwrite each
// other's last channel. A keyword Abc gives lastMappedAbcChannel.
QString rememberedChannelKey(int deviceKind)
{
    if (deviceKind == NoKind)
        return QStringLiteral("lastMappedChannel");
    return QStringLiteral("lastMapped%1Channel").arg(QString::fromStdString(controlDeviceKindKeyword(deviceKind)));
}

ControlDevice *deviceOfItem(const QVariant &data)
{
    if (!data.canConvert<void *>())
        return nullptr;
    // Correct only because fillDeviceList stores the pointer as a ControlDevice before turning it
    // into void; a pointer to a derived class could have another address. The list does not own
    // the devices, and onDeviceRemoved takes out the entries of those that go.
    return static_cast<ControlDevice *>(data.value<void *>());
}

} // namespace

// --- State -------------------------------------------------------------------------------

void ControlEditionState::loadSettings(const MappingSettings &record)
{
    // Splits the channel into the fields of its device's kind; the fields of other kinds keep
    // their former values. describedChannel goes the opposite way.
    valid = false;
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    if (Channel *channel = registry->findChannel(record.channelInfos.url, true)) {
        device = channel->device();
        switch (device->kind()) {
        case ControlDeviceKey:
            if (const auto *key = dynamic_cast<const KeyboardChannel *>(channel))
                keyName = key->keyName();
            else
                keyName = channel->path();
            break;
        case ControlDeviceMidiIn:
            if (const auto *midi = dynamic_cast<const MidiChannel *>(channel)) {
                midiChannel = int(midi->midiChannel());
                midiEventType = int(midi->eventType());
                if (const auto *note = dynamic_cast<const MidiChannelWithNote *>(channel))
                    midiNote = int(note->note());
                if (const auto *cc = dynamic_cast<const MidiCCChannel *>(channel)) {
                    ccEncoding = cc->encoding();
                    ccNumber = cc->ccNumber();
                }
            }
            break;
        case ControlDeviceDmxIn:
            if (const auto *dmx = dynamic_cast<const DmxChannel *>(channel)) {
                dmxChannel = dmx->channelNumber();
                dmx16Bits = dmx->width() == 1;
            }
            break;
        default:
            if (selectsByName(device->kind()))
                channelName = channel->path();
            break;
        }
    } else {
        // Even with no channel, the recorded kind can pick a device, the first of that kind, so
        // the dialog can show the widgets that suit it.
        const std::vector<ControlDevice *> devices = registry->devicesOfKind(record.channelInfos.device.kind);
        if (!devices.empty())
            device = devices.front();
    }
    // The record is kept whole, ranges and filter included; currentMappingSettings later replaces
    // only its channel part.
    settings = record;
    valid = true;
}

// Finds the channel from the fields that belong to the device's kind and ignores the rest. The
// result is null without a device, for numbers out of range and for kinds the dialog has no
// widgets for.
Channel *ControlEditionState::describedChannel() const
{
    if (!device)
        return nullptr;
    switch (device->kind()) {
    case ControlDeviceKey:
        if (auto *keyboard = dynamic_cast<KeyboardDevice *>(device))
            return keyboard->keyChannel(keyName, false, true);
        return device->getChannel(keyName, true);
    case ControlDeviceMidiIn: {
        auto *midi = dynamic_cast<MidiDevice *>(device);
        // The device's channel tables are indexed without checks: stay inside them.
        if (!midi || midiChannel < 0 || midiChannel > 16)
            return nullptr;
        switch (midiEventType) {
        case MidiControlChange:
            // readWidgets copies combo indexes as they are, so the -1 of an empty selection can
            // get here and is refused along with numbers that are too high.
            if (ccEncoding < 0 || ccEncoding > 5 || ccNumber < 0 || ccNumber > 127)
                return nullptr;
            return midi->ccChannel(midiChannel, ccEncoding, ccNumber, true);
        case MidiNote:
        case MidiNoteWithVelocity:
        case MidiPolyAfterTouch:
            // Octave 8 reaches 131; notes above 127 are no MIDI notes.
            if (midiNote < 0 || midiNote > 127)
                return nullptr;
            if (midiEventType == MidiNote)
                return midi->noteChannel(midiChannel, midiNote, true);
            if (midiEventType == MidiNoteWithVelocity)
                return midi->notePlusChannel(midiChannel, midiNote, true);
            return midi->polyAfterTouchChannel(midiChannel, midiNote, true);
        case MidiPitchBend:
            return midi->pitchBendChannel(midiChannel, true);
        case MidiChannelAfterTouch:
            return midi->channelAfterTouchChannel(midiChannel, true);
        case MidiProgramChange:
            return midi->programChangeChannel(midiChannel, true);
        default:
            return nullptr;
        }
    }
    case ControlDeviceDmxIn:
        return dmxChannelOf(device, dmxChannel, dmx16Bits);
    default:
        if (!selectsByName(device->kind()))
            return nullptr;
        // A path that names no channel, such as one only half typed, falls back to the device's
        // default channel instead of giving null.
        if (Channel *channel = device->getChannel(channelName, false))
            return channel;
        return defaultChannelForDevice(device);
    }
}

// --- Construction --------------------------------------------------------------------------

QMappingEditionDialog::QMappingEditionDialog(QWidget *parent, bool singleKind, int deviceKind)
    : QDialog(parent), ui(new Ui::QMappingEditionDialog), m_singleKind(singleKind), m_deviceKind(deviceKind)
{
    ui->setupUi(this);

    // readWidgets takes the index in these combos directly as the event type, encoding or channel
    // number, so entries must be added in number order with none left out.
    for (int type = int(MidiControlChange); type <= int(MidiProgramChange); ++type)
        ui->midiControlTypeCombo->addItem(QString::fromStdString(midiEventTypeName(type)));
    for (int encoding = MidiCCAbsolute; encoding <= MidiCCSignedBit2; ++encoding)
        ui->midiCCTypeCombo->addItem(QString::fromStdString(midiCCEncodingName(encoding)));
    for (int semitone = 0; semitone < 12; ++semitone)
        ui->midiNoteCombo->addItem(QString::fromStdString(midiNoteName(semitone)));
    for (int channel = 0; channel <= 16; ++channel)
        ui->midiChannelCombo->addItem(QString::fromStdString(midiChannelName(channel)));

    auto *channelsMenu = new QMenu(ui->oscAndOtherChooseChannelButton);
    ui->oscAndOtherChooseChannelButton->setMenu(channelsMenu);
    connect(channelsMenu, &QMenu::aboutToShow, this, &QMappingEditionDialog::aboutToShowChannelsMenu);

    // The order matters here as well: the index goes to setFilterType as the filter's type.
    ui->filterComboBox->addItem(tr("Average"));
    ui->filterComboBox->addItem(tr("Weighted Average"));
    ui->filterComboBox->addItem(tr("Attack Release"));

    ui->sensitivitySlider->showPercent = false;
    ui->sensitivitySlider->setRange(-10.0, 10.0);

    // Connected only after the combos are filled, because adding the first entry changes the
    // current index and would read the widgets half built. One handler serves them all, since
    // readWidgets reads every field whichever widget changed.
    const auto readAll = [this] { on_ValueChanged(); };
    for (QComboBox *combo : {ui->sourceDevCombo, ui->midiCCTypeCombo, ui->midiChannelCombo,
             ui->midiControlTypeCombo, ui->midiNoteCombo, ui->filterComboBox})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, readAll);
    for (QSpinBox *spin : {ui->dmxChannelSpin, ui->midiCCNumSpin, ui->midiNoteOctaveSpin})
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, readAll);
    connect(ui->sensitivitySlider, &QAbstractSlider::valueChanged, this, readAll);
    for (QCheckBox *check : {ui->dmx16bitsCheckBox, ui->circularCheckBox, ui->filterCheckBox})
        connect(check, &QCheckBox::stateChanged, this, readAll);
    connect(ui->oscAndOtherChannel, &QLineEdit::textChanged, this, readAll);
    connect(ui->toggleCheckBox, &QCheckBox::toggled, this, readAll);
    // The ranges have slots of their own because readWidgets does not read them.
    connect(ui->sourceRange, &QRangeWidget::minValueChanged, this, &QMappingEditionDialog::sourceMinChanged);
    connect(ui->sourceRange, &QRangeWidget::maxValueChanged, this, &QMappingEditionDialog::sourceMaxChanged);
    connect(ui->targetRange, &QRangeWidget::minValueChanged, this, &QMappingEditionDialog::targetMinChanged);
    connect(ui->targetRange, &QRangeWidget::maxValueChanged, this, &QMappingEditionDialog::targetMaxChanged);

    // Only removals matter to the dialog; the other two callbacks do nothing.
    const auto ignore = [](const ControlDeviceRegistry &, ControlDevice &) {};
    ControlDeviceRegistry::instance()->addObserver(this, ignore, ignore,
        boost::bind(&QMappingEditionDialog::onDeviceRemoved, this, _2));
}

QMappingEditionDialog::~QMappingEditionDialog()
{
    delete m_learnBox;
    m_learnBox = nullptr;
    // The observers call back into this object and its widgets, so they are taken off before ui is
    // deleted.
    stopObservingChannel();
    ControlDeviceRegistry::instance()->removeObserver(this);
    delete ui;
}

void QMappingEditionDialog::onDeviceRemoved(ControlDevice &device)
{
    // The dialog can point to a device in three places: through the observed channel, in the
    // combo's entries and in m_state. All three are cleared here, before the device goes.
    if (m_observedChannel && m_observedChannel->device() == &device)
        stopObservingChannel();
    // The former value is put back rather than false, so that a removal arriving in the middle of
    // a refresh does not end that refresh's protection early.
    const bool wasUpdating = m_updating;
    m_updating = true;
    // Runs backwards, so that removing an entry does not shift those still to be checked. Removing
    // the current entry selects another one, and m_updating keeps that from being read as the
    // user's choice.
    for (int i = ui->sourceDevCombo->count() - 1; i >= 0; --i) {
        if (deviceOfItem(ui->sourceDevCombo->itemData(i, Qt::UserRole)) == &device)
            ui->sourceDevCombo->removeItem(i);
    }
    m_updating = wasUpdating;
    if (m_state.device == &device) {
        m_state.device = nullptr;
        updateWidgets();
    }
}

// --- Devices and node ------------------------------------------------------------------------

void QMappingEditionDialog::fillDeviceList()
{
    ui->sourceDevCombo->clear();
    m_updating = true;
    std::vector<int> kinds;
    if (m_singleKind)
        kinds = {m_deviceKind};
    else
        kinds = {ControlDeviceKey, ControlDeviceMidiIn, ControlDeviceDmxIn, ControlDeviceOsc, ControlDeviceHid,
            ControlDeviceAudioIn, ControlDeviceOther};
    const ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    for (int kind : kinds) {
        // Starts again for each kind, which keeps the registry's order within a kind: keyboard K
        // followed by MIDI devices M1 and M2 gives M1, M2, K.
        int index = 0;
        // Each kind's devices go to the top: the list shows the kinds in reverse.
        for (ControlDevice *device : registry->availableDevicesOfKind(kind)) {
            ui->sourceDevCombo->insertItem(index, QString::fromStdString(device->displayName()),
                QVariant::fromValue(static_cast<void *>(device)));
            ++index;
        }
    }
    m_updating = false;
}

// Loads a node and its mapping into the dialog. When the channel in settings cannot be found, a
// replacement is written into the caller's settings: first the channel last remembered, then the
// default channel of a device of the preferred kind, then, unless the dialog is held to one kind,
// the default channel of the first keyboard.
void QMappingEditionDialog::setControlNode(ControlNode *node, MappingSettings &settings)
{
    // A learn box that is still open was waiting on behalf of the former node.
    delete m_learnBox;
    m_learnBox = nullptr;
    m_node = node;
    fillDeviceList();

    setWindowTitle(tr("Control for %1").arg(QString::fromStdString(node ? node->labelPath() : std::string())));
    const auto *mappable = dynamic_cast<const MappableControlNode *>(node);
    const int nodeType = mappable ? mappable->value().type : CFValue::None;
    if (mappable)
        ui->targetRange->setValueType(mappable->value());
    // Relies on the enum's order: the types that can have a target range are those from Double to
    // Choice. A node that is not mappable counts as None.
    ui->targetRange->setEnabled(nodeType >= CFValue::Double && nodeType <= CFValue::Choice);

    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    if (!registry->findChannel(settings.channelInfos.url, true)) {
        QSettings store;
        Channel *channel = registry->findChannel(store.value(rememberedChannelKey(m_deviceKind)).toString().toStdString(), true);
        if (!channel) {
            if (m_deviceKind == NoKind) {
                // The stored keyword is turned back into a kind by comparing it with each kind's
                // keyword. One that matches none gives NoKind, and if nothing was stored the kind
                // in settings stays as it is.
                if (store.contains(QStringLiteral("lastMappedDeviceType"))) {
                    const std::string keyword = store.value(QStringLiteral("lastMappedDeviceType")).toString().toStdString();
                    int kind = NoKind;
                    for (int candidate = 0; candidate < NoKind; ++candidate) {
                        if (controlDeviceKindKeyword(candidate) == keyword) {
                            kind = candidate;
                            break;
                        }
                    }
                    settings.channelInfos.device.kind = kind;
                }
            } else {
                settings.channelInfos.device.kind = m_deviceKind;
            }
            for (ControlDevice *device : registry->devicesOfKind(settings.channelInfos.device.kind)) {
                // The assignment is intended: the search ends at the first device that has a
                // default channel.
                if ((channel = defaultChannelForDevice(device)))
                    break;
            }
            if (!channel && !m_singleKind) {
                const std::vector<ControlDevice *> keyboards = registry->devicesOfKind(ControlDeviceKey);
                if (!keyboards.empty())
                    channel = defaultChannelForDevice(keyboards.front());
            }
        }
        // If every attempt failed, only the kind may have changed, and loadSettings then falls
        // back to the first device of that kind.
        if (channel)
            settings.channelInfos = ChannelInfos(*channel);
    }
    m_state.loadSettings(settings);
    updateWidgets();
}

MappingSettings QMappingEditionDialog::currentMappingSettings()
{
    // Without a device or a matching channel the caller gets default settings, not the edited
    // ranges and filter; those stay in m_state.
    if (!m_state.valid || !m_state.device)
        return MappingSettings();
    Channel *channel = m_state.describedChannel();
    if (!channel)
        return MappingSettings();
    // Written into the state as well as returned, so the stored channel part follows the fields
    // each time this is called.
    m_state.settings.channelInfos = ChannelInfos(*channel);
    return m_state.settings;
}

// --- Reading and refreshing the widgets ------------------------------------------------------

void QMappingEditionDialog::on_ValueChanged()
{
    readWidgets();
}

void QMappingEditionDialog::on_SelectionChanged()
{
    readWidgets();
}

void QMappingEditionDialog::readWidgets()
{
    // updateWidgets sets widgets one at a time; reading in between would mix new values with old
    // ones and store the mixture.
    if (m_updating)
        return;
    ControlEditionState &s = m_state;
    s.device = ui->sourceDevCombo->currentIndex() >= 0 ? deviceOfItem(ui->sourceDevCombo->currentData(Qt::UserRole))
                                                       : nullptr;
    s.keyName = ui->keybChannel->text().toStdString();
    s.midiChannel = ui->midiChannelCombo->currentIndex();
    s.midiEventType = ui->midiControlTypeCombo->currentIndex();
    // Semitone 0 in octave 3 gives 0 + 36 + 24 = 60, and octave -2 starts at note 0. updateWidgets
    // reverses it: 60 % 12 = 0 and 60 / 12 - 2 = 3.
    s.midiNote = midiNoteIndex(ui->midiNoteCombo->currentText().toStdString()) + 12 * ui->midiNoteOctaveSpin->value()
        + 24;
    s.ccEncoding = ui->midiCCTypeCombo->currentIndex();
    s.ccNumber = ui->midiCCNumSpin->value();
    s.dmxChannel = ui->dmxChannelSpin->value();
    s.dmx16Bits = ui->dmx16bitsCheckBox->isChecked();
    s.channelName = ui->oscAndOtherChannel->text().toStdString();
    const int sensitivityMaximum = ui->sensitivitySlider->maximum();
    // Spreads the slider's positions over -10 to 10: with a maximum of 100, position 75 gives 75 *
    // 20 / 100 - 10 = 5. A maximum of 0 would divide by zero, so the old value is kept then.
    if (sensitivityMaximum > 0)
        s.settings.sensitivity = ui->sensitivitySlider->value() * 20.0 / sensitivityMaximum - 10.0;
    s.settings.circular = ui->circularCheckBox->isChecked();
    s.settings.toggle = ui->toggleCheckBox->checkState() != Qt::Unchecked;

    // Built afresh on each read; a parameter without a slider keeps whatever value setFilterType
    // left it with.
    FilterSettings filter;
    filter.active = ui->filterCheckBox->checkState() != Qt::Unchecked;
    filter.setFilterType(ui->filterComboBox->currentIndex());
    // The sliders are found by the names rebuildFilterRows gives them, which count from 1:
    // parameter 0 belongs to filterParam1. Both places have to use the same names.
    for (std::size_t i = 0; i < filter.parameters.size(); ++i) {
        const auto *slider
            = ui->_3_filterParamsGroup->findChild<QSlider *>(QStringLiteral("filterParam%1").arg(i + 1));
        if (slider && slider->maximum() > 0)
            filter.parameters[i] = double(slider->value()) / slider->maximum();
    }
    s.settings.filterSettings = filter;

    observeCurrentChannel();
    updateWidgets();
}

void QMappingEditionDialog::updateWidgets()
{
    if (!m_state.valid || m_updating)
        return;
    // The setters below emit the signals that lead to readWidgets and the range slots, which
    // return at once while this is set. It is cleared only on the last line, so an early return
    // added in between would leave the dialog deaf to its widgets.
    m_updating = true;
    const ControlEditionState &s = m_state;

    for (int i = 0; i < ui->sourceDevCombo->count(); ++i) {
        // Matched by pointer. If the device is not in the list, the combo's selection stays as it
        // was.
        if (deviceOfItem(ui->sourceDevCombo->itemData(i, Qt::UserRole)) == s.device) {
            ui->sourceDevCombo->setCurrentIndex(i);
            break;
        }
    }

    QWidget *groups[] = {ui->dmxSettingsGB, ui->keyboardSettingsGB, ui->oscAndOtherSettingsGB, ui->midiSettingsGB};
    QWidget *shown = nullptr;
    const int kind = s.device ? s.device->kind() : NoKind;
    // With no device, shown stays null and all four groups are hidden. A device of a kind that has
    // no group leaves the groups as they are.
    bool changeGroups = true;
    if (!s.device) {
        shown = nullptr;
    } else if (kind == ControlDeviceKey) {
        shown = ui->keyboardSettingsGB;
        ui->keybChannel->setText(QString::fromStdString(s.keyName));
    } else if (kind == ControlDeviceMidiIn) {
        shown = ui->midiSettingsGB;
        ui->midiControlTypeCombo->setCurrentIndex(s.midiEventType);
        ui->midiChannelCombo->setCurrentIndex(s.midiChannel);
        if (isNoteEvent(s.midiEventType)) {
            ui->midiCCDetailsGB->hide();
            ui->midiNoteDetailsGB->show();
            ui->midiNoteCombo->setCurrentIndex(s.midiNote % 12);
            ui->midiNoteOctaveSpin->setValue(s.midiNote / 12 - 2);
        } else if (s.midiEventType == MidiPitchBend || s.midiEventType == MidiChannelAfterTouch
            || s.midiEventType == MidiProgramChange) {
            ui->midiCCDetailsGB->hide();
            ui->midiNoteDetailsGB->hide();
        } else if (s.midiEventType == MidiControlChange) {
            ui->midiCCDetailsGB->show();
            ui->midiNoteDetailsGB->hide();
            ui->midiCCNumSpin->setValue(s.ccNumber);
            ui->midiCCTypeCombo->setCurrentIndex(s.ccEncoding);
            // Set after the value: a lower maximum clamps what is shown.
            ui->midiCCNumSpin->setMaximum(s.ccEncoding == MidiCCAbsolute14 ? 95 : 127);
        }
    } else if (kind == ControlDeviceDmxIn) {
        shown = ui->dmxSettingsGB;
        ui->dmx16bitsCheckBox->setChecked(s.dmx16Bits);
        // The maximum first: a lower one still clamps what is shown (512 in
        // 16 bits shows 511), and 512 after a 16-bit pair is not cut to 511.
        ui->dmxChannelSpin->setMaximum(s.dmx16Bits ? DmxDevice::UniverseSize - 1 : DmxDevice::UniverseSize);
        ui->dmxChannelSpin->setValue(s.dmxChannel);
    } else if (selectsByName(kind)) {
        shown = ui->oscAndOtherSettingsGB;
        ui->oscAndOtherChannel->setText(QString::fromStdString(s.channelName));
    } else {
        changeGroups = false;
    }
    if (changeGroups) {
        for (QWidget *group : groups)
            group->setVisible(group == shown);
    }

    // Comes before the visibility checks, which depend on whether the fields now describe a
    // channel that can be found.
    observeCurrentChannel();
    const auto *mappable = dynamic_cast<const MappableControlNode *>(m_node);
    const int nodeType = mappable ? mappable->value().type : CFValue::None;
    const bool nodeTakesFilter
        = nodeType == CFValue::Double || nodeType == CFValue::Int || nodeType == CFValue::Choice;
    ui->_2_mappingParamsGroup->setVisible(m_observedChannel != nullptr);
    // The smoothing filter acts on numbers only: other nodes never show it.
    ui->_3_filterParamsGroup->setVisible(m_observedChannel != nullptr && nodeTakesFilter);
    if (m_observedChannel) {
        // A relative channel reports steps rather than positions, so it gets sensitivity and
        // circular, while any other channel gets the source range and toggle.
        const bool relative = m_observedChannel->isRelative();
        ui->sourceRangeLabel->setVisible(!relative);
        ui->sourceRange->setVisible(!relative);
        ui->sourceRange->setValueType(m_observedChannel->value());
        // Called by hand to show the channel's present value at once; the observer would report
        // only the next change.
        onValueChange(*m_observedChannel, m_observedChannel->value());
        ui->toggleCheckBox->setVisible(!relative);
        ui->sensitivityFrame->setVisible(relative);
        ui->circularCheckBox->setVisible(relative);

        const MappingSettings current = currentMappingSettings();
        ui->sourceRange->setMinValue(current.sourceMin);
        ui->sourceRange->setMaxValue(current.sourceMax);
        ui->toggleCheckBox->setChecked(current.toggle);
        ui->targetRange->setMinValue(current.targetMin);
        ui->targetRange->setMaxValue(current.targetMax);
        ui->sensitivitySlider->setEnabled(relative);
        // The reverse of the formula in readWidgets: sensitivity 5 with a maximum of 100 gives 100
        // * 15 / 20 = 75.
        ui->sensitivitySlider->setValue(
            int(std::trunc(ui->sensitivitySlider->maximum() * (current.sensitivity + 10.0) / 20.0)));
        ui->circularCheckBox->setChecked(current.circular);
        ui->filterCheckBox->setChecked(current.filterSettings.active);
        // A type number past the end of the list leaves the combo with nothing selected.
        ui->filterComboBox->setCurrentIndex(current.filterSettings.filterType < ui->filterComboBox->count()
                ? current.filterSettings.filterType
                : -1);
        rebuildFilterRows();
    }
    relayout();
    m_updating = false;
}

void QMappingEditionDialog::rebuildFilterRows()
{
    // A refresh may run inside a signal of one of these sliders: the old rows
    // leave the layout and the lookup by name at once, and are deleted later.
    for (QHBoxLayout *row : m_filterRows) {
        // removeItem only detaches the row. The layout still has to be deleted, and its widgets
        // remain children of the group until their own deletion.
        ui->verticalLayout_6->removeItem(row);
        for (int i = 0; i < row->count(); ++i) {
            if (QWidget *widget = row->itemAt(i)->widget()) {
                widget->hide();
                widget->setObjectName(QString());
                widget->deleteLater();
            }
        }
        row->deleteLater();
    }
    m_filterRows.clear();

    const FilterSettings &filter = m_state.settings.filterSettings;
    // The names decide how many rows there are; a name without a stored parameter starts at 0.
    for (std::size_t i = 0; i < filter.parameterNames.size(); ++i) {
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(QString::fromStdString(filter.parameterNames[i]), ui->_3_filterParamsGroup);
        label->setMinimumWidth(150);
        label->setMaximumWidth(150);
        auto *slider = new Slider(ui->_3_filterParamsGroup);
        slider->showPercent = false;
        slider->setRange(0.0, 1.0);
        slider->setMaxValue(1.0);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHorizontalStretch(1);
        slider->setSizePolicy(policy);
        slider->setOrientation(Qt::Horizontal);
        slider->setObjectName(QStringLiteral("filterParam%1").arg(i + 1));
        const double value = i < filter.parameters.size() ? filter.parameters[i] : 0.0;
        // Parameters run from 0 to 1 and are scaled to the slider: 0.25 with a maximum of 100
        // gives position 25. Set before the connection below, so that building a row does not
        // count as an edit.
        slider->setValue(int(std::trunc(value * slider->maximum())));
        connect(slider, &QAbstractSlider::valueChanged, this, [this] { on_ValueChanged(); });
        row->addWidget(label);
        row->addWidget(slider);
        ui->verticalLayout_6->addLayout(row);
        m_filterRows.push_back(row);
    }
}

void QMappingEditionDialog::relayout()
{
    // The window takes the size of the groups shown: children first, then up
    // from the source group to the dialog.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    // findChildren lists a parent ahead of its own children, so going backwards sizes the inner
    // widgets before those that contain them.
    for (auto it = widgets.crbegin(); it != widgets.crend(); ++it) {
        if (QLayout *layout = (*it)->layout())
            layout->invalidate();
        (*it)->adjustSize();
    }
    ui->_1_sourceChannelGroup->layout()->invalidate();
    for (QWidget *widget = ui->_1_sourceChannelGroup; widget; widget = widget->parentWidget()) {
        widget->adjustSize();
        // Stops at the dialog, so that the window it belongs to is not resized.
        if (widget == this)
            break;
    }
}

// --- Live value --------------------------------------------------------------------------------

void QMappingEditionDialog::stopObservingChannel()
{
    // Does nothing when no channel is observed, so callers need not check. Clearing the pointer
    // keeps a later call from touching a channel that may be gone by then.
    if (m_observedChannel)
        m_observedChannel->removeObserver(this);
    m_observedChannel = nullptr;
}

void QMappingEditionDialog::observeCurrentChannel()
{
    // This runs on each read and each refresh, often for the same channel, so the old registration
    // is removed first to keep them from piling up.
    stopObservingChannel();
    // The channel is looked up by the URL of the current settings; when the fields describe none
    // that is found, the pointer stays null and updateWidgets hides the parameter groups.
    m_observedChannel = ControlDeviceRegistry::instance()->findChannel(currentMappingSettings().channelInfos.url, true);
    if (m_observedChannel) {
        m_observedChannel->addValueObserver(this, boost::bind(&QMappingEditionDialog::onValueChange, this, _1, _2));
        m_observedChannel->addRelativeObserver(this,
            boost::bind(&QMappingEditionDialog::onValueIncrement, this, _1, _2));
    }
}

void QMappingEditionDialog::onValueChange(const Channel &, const CFValue &value)
{
    ui->sourceRange->setCurrentValue(controlValuePosition(value));
}

// A step has no position to mark, and updateWidgets hides the source range for relative channels.
void QMappingEditionDialog::onValueIncrement(const Channel &, double)
{
}

// --- Ranges --------------------------------------------------------------------------------------

void QMappingEditionDialog::sourceMinChanged(double value)
{
    // updateWidgets sets the ranges too, and those signals have to be ignored here. An edit by the
    // user goes straight into the state, and the refresh then shows the result; the other three
    // range slots work alike.
    if (m_updating)
        return;
    m_state.settings.sourceMin = value;
    updateWidgets();
}

void QMappingEditionDialog::sourceMaxChanged(double value)
{
    if (m_updating)
        return;
    m_state.settings.sourceMax = value;
    updateWidgets();
}

void QMappingEditionDialog::targetMinChanged(double value)
{
    if (m_updating)
        return;
    m_state.settings.targetMin = value;
    updateWidgets();
}

void QMappingEditionDialog::targetMaxChanged(double value)
{
    if (m_updating)
        return;
    m_state.settings.targetMax = value;
    updateWidgets();
}

// --- Channels menu -------------------------------------------------------------------------------

void QMappingEditionDialog::aboutToShowChannelsMenu()
{
    fillChannelsMenu();
}

// Sorts the device's channels into nested menus by the parts of their paths: /a/b/c becomes entry
// c in submenu b of submenu a. It runs each time the menu opens and adds to what is there, so
// submenus and entries are looked up before they are made.
void QMappingEditionDialog::fillChannelsMenu()
{
    if (!m_state.device)
        return;
    QMenu *root = ui->oscAndOtherChooseChannelButton->menu();
    for (const Channel *channel : m_state.device->channels()) {
        QString text = QString::fromStdString(channel->path());
        if (text.startsWith(QLatin1Char('/')))
            text.remove(0, 1);
        if (text.isEmpty())
            continue;
        QMenu *menu = root;
        while (text.contains(QLatin1Char('/'))) {
            const QString head = text.left(text.indexOf(QLatin1Char('/')));
            QMenu *sub = nullptr;
            // Only direct children are searched, otherwise a submenu with the same title deeper
            // down would be taken for this level's.
            for (QMenu *child : menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly)) {
                if (child->title() == head) {
                    sub = child;
                    break;
                }
            }
            if (!sub) {
                // The parent is needed for more than ownership: the search above finds submenus
                // through it.
                sub = new QMenu(head, menu);
                menu->addMenu(sub);
            }
            menu = sub;
            // Cuts the part just handled and its slash: a/b/c becomes b/c, and the loop ends when
            // only the entry's own name is left.
            text.remove(0, head.size() + 1);
        }
        bool present = false;
        for (const QAction *action : menu->actions()) {
            // Submenus are skipped here, so a channel may have the same name as a submenu beside
            // it.
            if (!action->menu() && action->text() == text)
                present = true;
        }
        if (present)
            continue;
        // The entry keeps the channel's URL, not the channel: the channel or
        // its device may be gone by the time the entry is chosen.
        const std::string url = channel->url();
        QAction *action = menu->addAction(text);
        action->setData(QString::fromStdString(url));
        connect(action, &QAction::triggered, this, [this, url] { channelsPopupAction(url); });
    }
}

void QMappingEditionDialog::channelsPopupAction(const std::string &url)
{
    const Channel *channel = ControlDeviceRegistry::instance()->findChannel(url, false);
    if (!channel)
        return;
    // Setting the text emits textChanged, which runs readWidgets, so the choice reaches the state
    // the same way as a typed path.
    ui->oscAndOtherChannel->setText(QString::fromStdString(channel->path()));
}

// --- Learning --------------------------------------------------------------------------------------

void QMappingEditionDialog::on_keybLearnButton_clicked()
{
    learn(ControlDeviceKey, tr("Waiting for keyboard event..."));
}

void QMappingEditionDialog::on_dmxLearnButton_clicked()
{
    learn(ControlDeviceDmxIn, tr("Waiting for DMX event..."));
}

void QMappingEditionDialog::on_midiLearnButton_clicked()
{
    learn(ControlDeviceMidiIn, tr("Waiting for MIDI event..."));
}

void QMappingEditionDialog::on_oscAndOtherLearnButton_clicked()
{
    // This button serves several kinds, so it listens for the kind of the device now selected.
    learn(m_state.device ? m_state.device->kind() : NoKind, tr("Waiting for event..."));
}

// Listens to all available devices of the kind, not just the selected one, while a modal box
// waits. onLearnUrlEvent closes the box when an event arrives, and the observers are taken off
// afterwards.
void QMappingEditionDialog::learn(int kind, const QString &message)
{
    const std::vector<ControlDevice *> devices = ControlDeviceRegistry::instance()->availableDevicesOfKind(kind);
    for (ControlDevice *device : devices)
        device->CFUrlEventProducer<ControlDevice>::addObserver(this,
            boost::bind(&QMappingEditionDialog::onLearnUrlEvent, this, _1, _2));
    delete m_learnBox;
    m_learnBox = new QMessageBox(this);
    m_learnBox->setWindowModality(Qt::WindowModal);
    m_learnBox->setInformativeText(message);
    // Nothing can arrive from an offline device: the box says so and why
    // rather than wait in silence.
    const QString problem = learnInputProblem(kind);
    if (!problem.isEmpty()) {
        m_learnBox->setIcon(QMessageBox::Warning);
        m_learnBox->setText(problem);
    }
    m_learnBox->setStandardButtons(QMessageBox::Cancel);
    m_learnBox->setEscapeButton(QMessageBox::Cancel);
    // Runs an event loop of its own, in which onLearnUrlEvent and onDeviceRemoved can be called.
    // Its result is not needed: a learned channel is already in m_state, and Cancel leaves the
    // state as it was.
    m_learnBox->exec();
    delete m_learnBox;
    m_learnBox = nullptr;
    // Devices closed while the box was up have already dropped this observer.
    for (ControlDevice *device : ControlDeviceRegistry::instance()->availableDevicesOfKind(kind))
        device->CFUrlEventProducer<ControlDevice>::removeObserver(this);
}

void QMappingEditionDialog::onLearnUrlEvent(ControlDevice &, const std::string &url)
{
    // The first event accepted wins; more may come in before the box's event loop has ended.
    if (!m_learnBox || m_learnBox->result() == QDialog::Accepted)
        return;
    if (Channel *channel = ControlDeviceRegistry::instance()->findChannel(url, true)) {
        const int kind = channel->device()->kind();
        // Escape pressed on an observed keyboard cancels the learning, so that key cannot be
        // learned.
        if (kind == ControlDeviceKey && channel->path() == "ESC") {
            m_learnBox->reject();
            return;
        }
        // When mapping through the virtual MIDI input is on, events from other MIDI devices are
        // passed over and the box goes on waiting.
        if (kind == ControlDeviceMidiIn) {
            const MidiService *service = MidiService::installed();
            if (service && service->mapUsingMidiVirtualInput()
                && channel->device() != static_cast<const ControlDevice *>(service->virtualInputDevice()))
                return;
        }
        // Starts from the current settings so that ranges, toggle and filter outlive the change of
        // channel. If no channel was described before, these are the defaults.
        MappingSettings learned = currentMappingSettings();
        learned.channelInfos = ChannelInfos(*channel);
        m_state.loadSettings(learned);
        updateWidgets();
    }
    // Reached also when the URL leads to no channel: the box closes and the state stays unchanged.
    m_learnBox->accept();
}

// --- OK and Cancel ---------------------------------------------------------------------------------

void QMappingEditionDialog::on_buttonBox_accepted()
{
    // Without a device there is no kind to remember: nothing is written.
    if (m_state.device) {
        QSettings store;
        // These entries are what setControlNode falls back on the next time it gets settings whose
        // channel cannot be found.
        store.setValue(QStringLiteral("lastMappedDeviceType"),
            QString::fromStdString(controlDeviceKindKeyword(m_state.device->kind())));
        const QString url = QString::fromStdString(currentMappingSettings().channelInfos.url);
        store.setValue(QStringLiteral("lastMappedChannel"), url);
        // A dialog with a given kind writes both keys: the general one above and the one for its
        // kind, which is the one it reads back.
        if (m_deviceKind != NoKind)
            store.setValue(rememberedChannelKey(m_deviceKind), url);
    }
    QDialog::accept();
}

void QMappingEditionDialog::on_buttonBox_rejected()
{
    QDialog::reject();
}
