// The right-hand side of the mappings dialog: the selected mapping's settings
// shown in the widgets, and every edit turned into one whole settings record.
#include "ui/control/mappingsdialog.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/keyboarddevice.h"
#include "control/devices/midi/midichannel.h"
#include "control/devices/midi/mididevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/defaultchannel.h"
#include "control/mapping/mappingedits.h"
#include "control/mapping/mappingsettings.h"
#include "core/log.h"
#include "dmx/dmxdevice.h"
#include "ui/control/mappingsdialog_form.h"
#include "ui/control/qrangewidget.h"
#include "ui/control/slider.h"

#include <QtCore/QSettings>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <cmath>

namespace {

// Keeps the widgets and the selected mapping in step. showSelectedMapping copies a mapping's
// settings into the widgets with their signals blocked; an edit by the user runs onValueChanged,
// which finds the channel the widgets describe, builds a complete record and passes it to the
// undoable edit. Input that gives no channel makes the widgets return to the stored settings.
// m_currentChannel is the channel on display, and onRefreshValues polls it to move the live
// markers on the ranges. The signal connections are made once, in prepareSettingsWidgets.
constexpr int MaxMidiNote = 127;

// Settings key of the last channel used for a kind. setCurrentChannel writes it and
// defaultChannelForKind reads it, so both have to build it here.
QString lastMappedKey(int kind)
{
    return QStringLiteral("lastMapped%1Channel").arg(QString::fromStdString(controlDeviceKindKeyword(kind)));
}

// Tests a range of the type enumeration, so it relies on the order of its values: a type placed
// between Double and Choice counts as having a level.
bool hasLevel(const CFValue &value)
{
    return value.type >= CFValue::Double && value.type <= CFValue::Choice;
}

// Changes a widget without its own signals going out. Otherwise showing a mapping would look like
// a user edit, and onValueChanged would read widgets that are only half filled.
template <class W, class F>
void quietly(W *widget, F &&change)
{
    const QSignalBlocker blocker(widget);
    change(widget);
}

// Returns the device behind a list entry, or null for no selection, for an offline entry, which
// carries no data, and for a device that is no longer registered.
ControlDevice *deviceOfItem(const QComboBox *combo, int index)
{
    if (index < 0)
        return nullptr;
    const QVariant data = combo->itemData(index, Qt::UserRole);
    if (!data.isValid() || !data.canConvert<void *>())
        return nullptr;
    auto *device = static_cast<ControlDevice *>(data.value<void *>());
    // Only a device still registered is followed.
    const std::vector<ControlDevice *> &devices = ControlDeviceRegistry::instance()->devices();
    return std::find(devices.begin(), devices.end(), device) != devices.end() ? device : nullptr;
}

} // namespace

void MappingsDialog::prepareSettingsWidgets()
{
    // In these lists the row number is the value itself: event type, CC encoding, note within the
    // octave, MIDI channel. channelFromWidgets uses currentIndex() directly, so an entry inserted
    // or reordered would change what is mapped.
    for (int type = 0; type <= 8; ++type)
        ui->midiControlTypeCombo->addItem(QString::fromStdString(midiEventTypeName(type)));
    for (int encoding = 0; encoding <= 5; ++encoding)
        ui->midiCCTypeCombo->addItem(QString::fromStdString(midiCCEncodingName(encoding)));
    for (int note = 0; note < 12; ++note)
        ui->midiNoteCombo->addItem(QString::fromStdString(midiNoteName(note)));
    for (int channel = 0; channel <= 16; ++channel)
        ui->midiChannelCombo->addItem(QString::fromStdString(midiChannelName(channel)));
    // The row is stored as the filter type, so this order has to match the types FilterSettings
    // knows.
    ui->filterComboBox->addItems({QStringLiteral("Average"), QStringLiteral("Weighted Average"),
        QStringLiteral("Attack Release")});
    ui->sensitivitySlider->showPercent = false;
    ui->sensitivitySlider->setRange(-10.0, 10.0);

    // One handler serves nearly all widgets, because each edit rebuilds the whole record. The
    // connections come after the lists and the sensitivity range are set up, so that filling them
    // does not count as an edit.
    const auto edited = [this] { onValueChanged(); };
    for (QComboBox *combo : {ui->sourceDevCombo, ui->midiCCTypeCombo, ui->midiChannelCombo,
             ui->midiControlTypeCombo, ui->midiNoteCombo, ui->filterComboBox})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, edited);
    for (QSpinBox *spin : {ui->dmxChannelSpin, ui->midiCCNumSpin, ui->midiNoteOctaveSpin})
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, edited);
    connect(ui->sensitivitySlider, qOverload<int>(&QAbstractSlider::valueChanged), this, edited);
    for (QCheckBox *box : {ui->dmx16bitsCheckBox, ui->circularCheckBox, ui->filterCheckBox})
        connect(box, &QCheckBox::stateChanged, this, edited);
    connect(ui->toggleCheckBox, &QCheckBox::toggled, this, edited);
    connect(ui->otherChannel, &QLineEdit::textChanged, this, edited);
    for (QRangeWidget *range : {ui->sourceRange, ui->targetRange}) {
        connect(range, &QRangeWidget::minValueChanged, this, edited);
        connect(range, &QRangeWidget::maxValueChanged, this, edited);
    }
    // The OSC address is taken when editing ends, not at each key press, so a half-typed address
    // is not looked up as a channel.
    connect(ui->oscChannel, &QLineEdit::editingFinished, this, &MappingsDialog::onOscChannelEditingFinished);

    // The parameter widgets are found by object name, numbered 1 to 4. They start hidden, and
    // showSelectedMapping shows as many as the active filter has parameters.
    for (int i = 1; i <= 4; ++i) {
        QLabel *label = ui->_3_filterParamsGroup->findChild<QLabel *>(QStringLiteral("filterParam%1Label").arg(i));
        Slider *slider = ui->_3_filterParamsGroup->findChild<Slider *>(QStringLiteral("filterParam%1Slider").arg(i));
        if (label)
            label->hide();
        if (slider) {
            slider->showPercent = false;
            slider->setRange(0.0, 1.0);
            connect(slider, qOverload<int>(&QAbstractSlider::valueChanged), this, edited);
            slider->hide();
        }
    }
}

ControlDevice *MappingsDialog::currentSourceDevice() const
{
    return deviceOfItem(ui->sourceDevCombo, ui->sourceDevCombo->currentIndex());
}

// Lists the available devices of the kind stored in the selected mapping. The signals are blocked
// for the whole refill, since clearing the list and adding the first entry both move the current
// index.
void MappingsDialog::fillSourceDevices()
{
    QComboBox *combo = ui->sourceDevCombo;
    const QSignalBlocker blocker(combo);
    combo->clear();
    const ControlNodeMapping *mapping = currentMapping();
    if (!mapping)
        return;
    const std::vector<ControlDevice *> devices =
        ControlDeviceRegistry::instance()->availableDevicesOfKind(mapping->settings().channelInfos.device.kind);
    for (ControlDevice *device : devices) {
        combo->addItem(QString::fromStdString(device->displayName()));
        // Stored as a ControlDevice pointer turned into void *, because deviceOfItem casts it back
        // to exactly that type.
        combo->setItemData(combo->count() - 1, QVariant::fromValue(static_cast<void *>(device)), Qt::UserRole);
    }
}

// Shows the channel with this URL and remembers it as the last one used for its kind. An unknown
// URL remembers nothing and leaves no current channel.
void MappingsDialog::setCurrentChannel(const std::string &url)
{
    Channel *channel = ControlDeviceRegistry::instance()->findChannel(url, true);
    // The setting is written only when the channel differs from the one on display, not at every
    // redraw of the same mapping.
    if (channel && channel != m_currentChannel) {
        QSettings settings;
        settings.setValue(lastMappedKey(channel->device()->kind()), QString::fromStdString(channel->url()));
    }
    showChannel(channel);
}

// Sets the channel on display without remembering it. Null clears it.
void MappingsDialog::showChannel(Channel *channel)
{
    // The watch on the previous channel goes first, so this member observes at most one channel.
    m_currentChannelWatch.reset();
    m_currentChannel = channel;
    if (!channel)
        return;
    m_currentChannelWatch = std::make_unique<CFControlEventObserver<Channel>>();
    // The callback does nothing with the value; the markers are moved by onRefreshValues, which
    // reads the channel at its own pace.
    channel->addValueObserver(m_currentChannelWatch.get(), [](const Channel &, const CFValue &) {});
}

// Prefers the channel remembered for the kind, then the first available device that offers a
// default channel. Returns null when neither gives one.
Channel *MappingsDialog::defaultChannelForKind(int kind)
{
    ControlDeviceRegistry *registry = ControlDeviceRegistry::instance();
    const QString remembered = QSettings().value(lastMappedKey(kind)).toString();
    Channel *channel = registry->findChannel(remembered.toStdString(), true);
    if (channel)
        return channel;
    for (ControlDevice *device : registry->availableDevicesOfKind(kind)) {
        if ((channel = defaultChannelForDevice(device)))
            return channel;
    }
    return nullptr;
}

// Fills all settings widgets from the selected mapping and shows only those that fit its device
// kind, channel and node. Without a mapping the groups are hidden. Widget values are set through
// quietly(), so nothing here comes back as an edit.
void MappingsDialog::showSelectedMapping()
{
    ControlNodeMapping *mapping = currentMapping();
    // Between the disconnection and reconnection of the dialog's own edit the
    // widgets keep what the user set.
    if (m_applyingEdit && mapping && !mapping->isConnected())
        return;
    ui->_1_sourceChannelGroup->setVisible(mapping != nullptr);
    ui->copyPasteSettingsWidget->setVisible(mapping != nullptr);
    if (!mapping) {
        ui->_2_mappingParamsGroup->hide();
        ui->_3_filterParamsGroup->hide();
        return;
    }

    const MappingSettings settings = mapping->settings();
    const ChannelInfos infos = settings.channelInfos;
    const int kind = infos.device.kind;
    fillSourceDevices();

    QComboBox *combo = ui->sourceDevCombo;
    // Built the same way for the search and for the new entry below; the text is the only mark by
    // which an offline entry is recognised.
    const QString offlineText = QStringLiteral("Offline:") + QString::fromStdString(infos.device.name);
    int taken = -1;
    for (int i = 0; i < combo->count() && taken < 0; ++i) {
        if (ControlDevice *device = deviceOfItem(combo, i)) {
            // Compared by URL, as the mapping stores a description of its device and no pointer.
            if (device->url() == infos.device.url)
                taken = i;
        } else if (combo->itemText(i) == offlineText) {
            taken = i;
        }
    }
    // The stored device is not available, so an entry without device data stands in for it. While
    // it is selected currentSourceDevice() is null and onValueChanged leaves the mapping alone.
    if (taken < 0) {
        quietly(combo, [&](QComboBox *c) { c->addItem(offlineText); });
        taken = combo->count() - 1;
    }
    quietly(combo, [&](QComboBox *c) { c->setCurrentIndex(taken); });
    ControlDevice *device = deviceOfItem(combo, taken);

    // For the other kinds the list is hidden but still filled and selected; onValueChanged takes
    // the device from it all the same.
    ui->sourceDevWidget->setVisible(kind == ControlDeviceHid || kind == ControlDeviceAudioIn
        || kind == ControlDeviceOther || kind == ControlDeviceNone);

    setCurrentChannel(infos.url);
    // The stored channel was not found. The substitute is set through showChannel and not
    // setCurrentChannel, so it is not remembered as the last channel used.
    if (!m_currentChannel)
        showChannel(device ? defaultChannelForDevice(device) : defaultChannelForKind(kind));
    Channel *channel = m_currentChannel;

    const MappableControlNode *node = mapping->node();
    // Ranges and filter make sense only when both ends carry a level and the node is not a
    // trigger; otherwise both groups are hidden.
    const bool numeric = channel && hasLevel(channel->value()) && node && hasLevel(node->value())
        && !node->isTrigger();
    ui->_2_mappingParamsGroup->setVisible(numeric);
    ui->_3_filterParamsGroup->setVisible(numeric);

    const auto showOnly = [this](QGroupBox *shown) {
        for (QGroupBox *group : {ui->keyboardSettingsGB, ui->midiSettingsGB, ui->dmxSettingsGB, ui->oscSettingsGB,
                 ui->otherSettingsGB})
            group->setVisible(group == shown);
    };
    switch (kind) {
    case ControlDeviceKey:
        showOnly(ui->keyboardSettingsGB);
        if (const auto *key = dynamic_cast<const KeyboardChannel *>(channel))
            quietly(ui->keybChannel, [&](QLineEdit *e) { e->setText(QString::fromStdString(key->keyName())); });
        break;
    case ControlDeviceMidiIn:
        showOnly(ui->midiSettingsGB);
        if (const auto *midi = dynamic_cast<const MidiChannel *>(channel)) {
            const int type = int(midi->eventType());
            quietly(ui->midiControlTypeCombo, [&](QComboBox *c) { c->setCurrentIndex(type); });
            quietly(ui->midiChannelCombo, [&](QComboBox *c) { c->setCurrentIndex(int(midi->midiChannel())); });
            if (const auto *withNote = dynamic_cast<const MidiChannelWithNote *>(midi)) {
                ui->midiCCDetailsGB->hide();
                ui->midiNoteDetailsGB->show();
                const int note = int(withNote->note());
                // Note 60 shows as index 0 and octave 3, since 60 / 12 - 2 is 3.
                // channelFromWidgets goes back with 0 + 12 * 3 + 24 = 60; the two formulas have to
                // change together.
                quietly(ui->midiNoteCombo, [&](QComboBox *c) { c->setCurrentIndex(note % 12); });
                quietly(ui->midiNoteOctaveSpin, [&](QSpinBox *s) { s->setValue(note / 12 - 2); });
            } else if (const auto *cc = dynamic_cast<const MidiCCChannel *>(midi)) {
                ui->midiNoteDetailsGB->hide();
                ui->midiCCDetailsGB->show();
                quietly(ui->midiCCTypeCombo, [&](QComboBox *c) { c->setCurrentIndex(cc->encoding()); });
                quietly(ui->midiCCNumSpin, [&](QSpinBox *s) {
                    // The maximum has to be set before the value: with 95 left over from a 14-bit
                    // controller, number 100 would be cut to 95.
                    s->setMaximum(cc->encoding() == MidiCCAbsolute14 ? 95 : 127);
                    s->setValue(cc->ccNumber());
                });
            } else if (type != MidiClock && type != MidiTimeCode) {
                ui->midiNoteDetailsGB->hide();
                ui->midiCCDetailsGB->hide();
            }
        }
        break;
    case ControlDeviceDmxIn:
        showOnly(ui->dmxSettingsGB);
        if (const auto *dmx = dynamic_cast<const DmxChannel *>(channel)) {
            // A width of 1 is what marks a 16-bit pair here.
            const bool sixteen = dmx->width() == 1;
            quietly(ui->dmx16bitsCheckBox, [&](QCheckBox *b) { b->setChecked(sixteen); });
            // The maximum first: 512 shown after a 16-bit pair must not be
            // clamped to that pair's 511.
            quietly(ui->dmxChannelSpin, [&](QSpinBox *s) {
                s->setMaximum(sixteen ? DmxDevice::UniverseSize - 1 : DmxDevice::UniverseSize);
                s->setValue(dmx->channelNumber());
            });
        }
        break;
    case ControlDeviceOsc:
        showOnly(ui->oscSettingsGB);
        // Shows the stored address and not the path of the channel on display, which may be a
        // substitute.
        quietly(ui->oscChannel, [&](QLineEdit *e) { e->setText(QString::fromStdString(infos.name)); });
        break;
    case ControlDeviceHid:
    case ControlDeviceAudioIn:
    case ControlDeviceOther:
        // showOnly is not used for these kinds, because their group appears only when both a
        // device and a channel were found.
        for (QGroupBox *group : {ui->keyboardSettingsGB, ui->midiSettingsGB, ui->dmxSettingsGB, ui->oscSettingsGB})
            group->hide();
        ui->otherSettingsGB->setVisible(device && channel);
        quietly(ui->otherChannel, [&](QLineEdit *e) { e->setText(QString::fromStdString(infos.name)); });
        ui->otherLearnButton->setEnabled(kind != ControlDeviceAudioIn);
        break;
    default:
        break;
    }

    if (channel) {
        // An absolute channel gets a source range and the toggle option; a relative one has no
        // range and gets sensitivity and circular instead.
        const bool absolute = numeric && !channel->isRelative();
        ui->sourceRangeLabel->setVisible(absolute);
        ui->sourceRange->setVisible(absolute);
        if (absolute) {
            quietly(ui->sourceRange, [&](QRangeWidget *r) {
                // The value type is set before the position of the live marker.
                r->setValueType(channel->value());
                r->setCurrentValue(controlValuePosition(channel->value()));
            });
        }
        ui->toggleCheckBox->setVisible(absolute);
        ui->sensitivityFrame->setVisible(channel->isRelative());
        ui->circularCheckBox->setVisible(channel->isRelative());
    }
    ui->targetRangeLabel->setVisible(numeric);
    ui->targetRange->setVisible(numeric);

    quietly(ui->sourceRange, [&](QRangeWidget *r) {
        r->setMinValue(settings.sourceMin);
        r->setMaxValue(settings.sourceMax);
    });
    quietly(ui->toggleCheckBox, [&](QCheckBox *b) { b->setChecked(settings.toggle); });
    quietly(ui->targetRange, [&](QRangeWidget *r) {
        r->setMinValue(settings.targetMin);
        r->setMaxValue(settings.targetMax);
        if (node)
            r->setValueType(node->value());
    });
    quietly(ui->sensitivitySlider, [&](Slider *s) {
        // Maps -10..10 onto the slider's steps. With a maximum of 1000, a sensitivity of 2.5 gives
        // 12.5 * 1000 / 20 = 625. The result is cut to a whole step, so 2.501 also shows as 625.
        s->setValue(int(std::trunc((settings.sensitivity + 10.0) * s->maximum() / 20.0)));
    });
    quietly(ui->circularCheckBox, [&](QCheckBox *b) { b->setChecked(settings.circular); });
    const FilterSettings &filter = settings.filterSettings;
    quietly(ui->filterCheckBox, [&](QCheckBox *b) { b->setChecked(filter.active); });
    quietly(ui->filterComboBox, [&](QComboBox *c) { c->setCurrentIndex(filter.filterType); });

    // An inactive filter shows no parameters, though its values stay in the settings. An active
    // one with two parameters shows sliders 1 and 2 and hides 3 and 4.
    const int shownParameters = filter.active ? int(filter.parameters.size()) : 0;
    for (int i = 1; i <= 4; ++i) {
        QLabel *label = ui->_3_filterParamsGroup->findChild<QLabel *>(QStringLiteral("filterParam%1Label").arg(i));
        Slider *slider = ui->_3_filterParamsGroup->findChild<Slider *>(QStringLiteral("filterParam%1Slider").arg(i));
        if (!label || !slider)
            continue;
        const bool shown = i <= shownParameters;
        label->setVisible(shown);
        slider->setVisible(shown);
        if (!shown)
            continue;
        const std::size_t index = std::size_t(i - 1);
        // There may be fewer names than parameters; a parameter without a name gets an empty
        // label.
        label->setText(index < filter.parameterNames.size() ? QString::fromStdString(filter.parameterNames[index])
                                                             : QString());
        quietly(slider, [&](Slider *s) {
            s->showPercent = false;
            s->setRange(0.0, 1.0);
            // The parameter is a fraction of the slider's length: 0.25 with a maximum of 1000 is
            // step 250.
            s->setValue(int(std::trunc(filter.parameters[index] * s->maximum())));
        });
    }
}

// Finds the channel that the widgets of the device's kind describe. The device must not be null. A
// null result means the input cannot be used, and onValueChanged then restores the widgets.
Channel *MappingsDialog::channelFromWidgets(ControlDevice *device)
{
    switch (device->kind()) {
    case ControlDeviceKey: {
        auto *keyboard = dynamic_cast<KeyboardDevice *>(device);
        return keyboard ? keyboard->keyChannel(ui->keybChannel->text().toStdString(), false, true) : nullptr;
    }
    case ControlDeviceMidiIn: {
        auto *midi = dynamic_cast<MidiDevice *>(device);
        const int type = ui->midiControlTypeCombo->currentIndex();
        // The list also offers types above MidiProgramChange, which cannot be set by hand.
        // Refusing them here, along with an empty selection, lets the default case below stand for
        // program change.
        if (!midi || type < 0 || type > int(MidiProgramChange))
            return nullptr;
        const int channel = ui->midiChannelCombo->currentIndex();
        const int note = ui->midiNoteCombo->currentIndex() + 12 * ui->midiNoteOctaveSpin->value() + 24;
        // Only these types use the note widgets; for the others a leftover note out of range must
        // not block the edit.
        const bool takesNote = type == MidiNote || type == MidiNoteWithVelocity || type == MidiPolyAfterTouch;
        // The widgets can name notes that do not exist: index 7 in octave 8 is 7 + 96 + 24 = 127,
        // the last note, while index 8 gives 128 and is refused.
        if (takesNote && (note < 0 || note > MaxMidiNote)) {
            qLogMsg().noquote() << "MappingsDialog: refused MIDI note" << note << "(octave"
                                    << ui->midiNoteOctaveSpin->value() << ui->midiNoteCombo->currentText()
                                    << "), notes end at 127";
            return nullptr;
        }
        switch (type) {
        case MidiControlChange:
            return midi->ccChannel(channel, ui->midiCCTypeCombo->currentIndex(), ui->midiCCNumSpin->value(), true);
        case MidiNote:
            return midi->noteChannel(channel, note, true);
        case MidiNoteWithVelocity:
            return midi->notePlusChannel(channel, note, true);
        case MidiPitchBend:
            return midi->pitchBendChannel(channel, true);
        case MidiPolyAfterTouch:
            return midi->polyAfterTouchChannel(channel, note, true);
        case MidiChannelAfterTouch:
            return midi->channelAfterTouchChannel(channel, true);
        default:
            return midi->programChangeChannel(channel, true);
        }
    }
    case ControlDeviceOsc: {
        Channel *channel = device->getChannel(ui->oscChannel->text().toStdString(), true);
        // An address that yields no channel falls back to the device's default, so the edit still
        // goes through with that channel.
        return channel ? channel : defaultChannelForDevice(device);
    }
    case ControlDeviceHid:
    case ControlDeviceAudioIn:
    case ControlDeviceOther: {
        Channel *channel = device->getChannel(ui->otherChannel->text().toStdString(), false);
        return channel ? channel : defaultChannelForDevice(device);
    }
    case ControlDeviceDmxIn: {
        auto *dmx = dynamic_cast<DmxDevice *>(device);
        const int n = ui->dmxChannelSpin->value();
        if (!dmx)
            return nullptr;
        // The spin box can still stand at 512 when the box is ticked, as its maximum is lowered
        // only on display. Null then makes onValueChanged show the stored settings again, and the
        // tick disappears.
        if (ui->dmx16bitsCheckBox->checkState() != Qt::Unchecked)
            return n < DmxDevice::UniverseSize ? dmx->channel16(n, true) : nullptr;
        return dmx->channel(n, true);
    }
    default:
        return nullptr;
    }
}

// Reads all widgets into one record and applies it as a single undoable edit, whichever widget was
// changed.
void MappingsDialog::onValueChanged()
{
    ControlNodeMapping *mapping = currentMapping();
    if (!mapping)
        return;
    // Starts from the stored record, so that anything without a widget, such as the filter's
    // parameter names, is kept.
    MappingSettings settings = mapping->settings();
    ControlDevice *device = currentSourceDevice();
    if (!device)
        return;
    Channel *channel = channelFromWidgets(device);
    if (!channel) {
        // The widgets go back to what the mapping holds.
        showSelectedMapping();
        return;
    }
    settings.channelInfos = ChannelInfos(*channel);
    settings.toggle = ui->toggleCheckBox->checkState() != Qt::Unchecked;
    settings.sourceMin = ui->sourceRange->minValue();
    settings.sourceMax = ui->sourceRange->maxValue();
    settings.targetMin = ui->targetRange->minValue();
    settings.targetMax = ui->targetRange->maxValue();
    settings.circular = ui->circularCheckBox->checkState() != Qt::Unchecked;
    const Slider *sensitivity = ui->sensitivitySlider;
    // The reverse of the conversion in showSelectedMapping: step 625 of 1000 gives 625 * 20 / 1000
    // - 10 = 2.5.
    settings.sensitivity = sensitivity->value() * 20.0 / sensitivity->maximum() - 10.0;

    FilterSettings filter = settings.filterSettings;
    filter.active = ui->filterCheckBox->checkState() != Qt::Unchecked;
    // The type is set before the parameters are read, so the loop below uses the names and
    // parameters the filter has after that call.
    filter.setFilterType(ui->filterComboBox->currentIndex());
    for (std::size_t i = 0; i < filter.parameterNames.size() && i < filter.parameters.size(); ++i) {
        const Slider *slider = ui->_3_filterParamsGroup->findChild<Slider *>(
            QStringLiteral("filterParam%1Slider").arg(int(i) + 1));
        // Hidden sliders are skipped, so the parameters of an inactive filter keep their stored
        // values. isVisibleTo asks about the slider within its group, and so still holds while the
        // group itself is hidden.
        if (slider && slider->isVisibleTo(ui->_3_filterParamsGroup) && slider->maximum() > 0)
            filter.parameters[i] = double(slider->value()) / slider->maximum();
    }
    settings.filterSettings = filter;

    // Tells showSelectedMapping that a disconnected mapping is in the middle of this edit, so it
    // must not redraw then. The flag has to be cleared straight after the call, or later
    // disconnections would go unshown.
    m_applyingEdit = true;
    changeMappingUndoable(*mapping, settings);
    m_applyingEdit = false;
}

void MappingsDialog::onOscChannelEditingFinished()
{
    if (!ui->oscChannel->text().isEmpty()) {
        onValueChanged();
        return;
    }
    // An empty address is refused: the stored one comes back.
    if (ControlNodeMapping *mapping = currentMapping()) {
        // Nothing has changed in the mapping; the change handler is called only to refresh the
        // display. It needs the mapping's table, so without a node or table the field stays empty.
        if (MappingTable *table = mapping->node() ? mapping->node()->mappingTable() : nullptr)
            mappingChanged(*table, *mapping);
    }
}

// Moves the live markers on the source and target ranges. Only their minimum and maximum signals
// are connected to onValueChanged, so moving a marker does not count as an edit.
void MappingsDialog::onRefreshValues()
{
    if (!isVisible())
        return;
    m_refreshTimer.stop();
    const ControlNodeMapping *mapping = currentMapping();
    if (mapping && m_currentChannel) {
        const CFValue &value = m_currentChannel->value();
        if (hasLevel(value))
            ui->sourceRange->setCurrentValue(controlValuePosition(value));
        // A negative value leaves the target marker where it is.
        if (mapping->lastAppliedValue() >= 0.0)
            ui->targetRange->setCurrentValue(mapping->lastAppliedValue());
    }
    // Stopped above and started again here, so the next round comes 100 ms after this one has
    // finished, however long it took.
    m_refreshTimer.start(100);
}
