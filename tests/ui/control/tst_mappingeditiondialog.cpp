// The control edition window: where a new mapping starts, the channel fields
// of each device kind, learning, the live value, the transformation and the
// remembered channel.
#include "control/devices/channel.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/qtkeyboarddevice.h"
#include "control/devices/midi/midichannel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "tests/support/plaindmxinput.h"
#include "tests/support/testmain.h"
#include "tests/ui/control/controltesthelpers.h"
#include "tests/ui/control/loopbackdmxinputs.h"
#include "ui/control/qmappingeditiondialog.h"
#include "ui/control/qrangewidget.h"
#include "ui/control/slider.h"

#include <QtCore/QSettings>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <cmath>
#include <memory>

using ControlTest::AnyDevice;

namespace {

// Finds a dialog's child by object name and type. A wrong name or type gives null; the warning
// names it before the caller dereferences the pointer.
template <class T>
T *child(const QMappingEditionDialog &dialog, const char *name)
{
    T *found = dialog.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// Reads the texts of all labels below the filter group. Rows scheduled for deletion are still
// children until the event loop deletes them, so callers flush deferred deletions first to see the
// current rows only.
QStringList filterRowLabels(const QMappingEditionDialog &dialog)
{
    QStringList labels;
    const auto *group = child<QGroupBox>(dialog, "_3_filterParamsGroup");
    for (const QLabel *label : group->findChildren<QLabel *>())
        labels << label->text();
    return labels;
}

} // namespace

// Opens the real dialog on one node and reads the result from three places: the dialog's state,
// its child widgets and currentMappingSettings(). Devices aren't handed to the dialog; it finds
// those that are open, so which devices a test opens decides what the dialog offers.
class TestMappingEditionDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The dialog remembers its last channel in the settings store, so a channel kept from an
        // earlier test would change where the next new mapping starts.
        QSettings().clear();
        m_table = std::make_unique<MappingTable>();
        m_nodes = std::make_unique<ControlNodeRegistry>(m_table.get());
        ControlNode *group = m_nodes->root()->addChildNode("layer", "Layer");
        m_node = group->addMappableChildNode("opacity", "Opacity", CFValue(0.5, 0.0, 1.0), false);
        m_keyboard = std::make_unique<QtKeyboardDevice>();
        QVERIFY(m_keyboard->open());
    }

    void cleanup()
    {
        // The devices go first, then the node tree, and last the table the tree was built on;
        // m_midi is empty in tests that never called startMidi().
        m_midi.reset();
        m_keyboard.reset();
        m_nodes.reset();
        m_table.reset();
    }

    void anyKindStartsOnTheKeyboardQ()
    {
        QMappingEditionDialog dialog(nullptr, false, 13);
        MappingSettings settings;
        // The settings come in without a channel and are changed in place: with nothing
        // remembered, the dialog writes the keyboard's q into the caller's object, which the url
        // check below reads.
        dialog.setControlNode(m_node, settings);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Control for /Layer/Opacity"));
        QCOMPARE(dialog.state().device, static_cast<ControlDevice *>(m_keyboard.get()));
        QCOMPARE(dialog.state().keyName, std::string("q"));
        QCOMPARE(settings.channelInfos.url, std::string("/key/all/q"));
        // The dialog isn't shown yet, so isVisible() would be false for every child; isVisibleTo()
        // asks whether the group would appear with the dialog.
        QVERIFY(child<QGroupBox>(dialog, "keyboardSettingsGB")->isVisibleTo(&dialog));
        QVERIFY(!child<QGroupBox>(dialog, "midiSettingsGB")->isVisibleTo(&dialog));
        QCOMPARE(child<QLineEdit>(dialog, "keybChannel")->text(), QStringLiteral("q"));
        QCOMPARE(dialog.currentMappingSettings().channelInfos.url, std::string("/key/all/q"));
        // The list shows the kinds in reverse; only the keyboard is here.
        QCOMPARE(child<QComboBox>(dialog, "sourceDevCombo")->count(), 1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ControlTest::saveScreenshot(&dialog, QStringLiteral("mappingedition-keyboard"));
    }

    void oneKindWithoutDeviceHasNoChannel()
    {
        // The keyboard is open here as well, but this dialog accepts only one kind and no device
        // of that kind is open, so it ends up without a device.
        QMappingEditionDialog dialog(nullptr, true, 1);
        MappingSettings settings;
        dialog.setControlNode(m_node, settings);
        QVERIFY(!dialog.state().device);
        // Default settings are how the dialog says that there is no channel; other tests compare
        // with the same value.
        QCOMPARE(dialog.currentMappingSettings(), MappingSettings());
        QVERIFY(!dialog.observedChannel());
        QVERIFY(!child<QGroupBox>(dialog, "_2_mappingParamsGroup")->isVisibleTo(&dialog));
        // OK without a device writes nothing and still accepts.
        child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(QSettings().allKeys().isEmpty());
    }

    void okOnMidiRemembersTheChannel()
    {
        startMidi();
        QMappingEditionDialog dialog(nullptr, true, 1);
        MappingSettings settings;
        dialog.setControlNode(m_node, settings);
        QCOMPARE(dialog.state().device, static_cast<ControlDevice *>(m_midi.get()));
        QVERIFY(child<QGroupBox>(dialog, "midiSettingsGB")->isVisibleTo(&dialog));
        QCOMPARE(child<QComboBox>(dialog, "midiControlTypeCombo")->count(), 7);
        QCOMPARE(child<QComboBox>(dialog, "midiChannelCombo")->currentText(), QStringLiteral("1"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ControlTest::saveScreenshot(&dialog, QStringLiteral("mappingedition-midi"));
        QTest::mouseClick(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QString url = QStringLiteral("/midiin/Port A/1/cc1");
        QSettings store;
        // Three entries are written: the device kind, the last channel of any kind, and the last
        // channel of this kind, whose key has the kind's name in the middle.
        QCOMPARE(store.value("lastMappedDeviceType").toString(), QStringLiteral("midiin"));
        QCOMPARE(store.value("lastMappedChannel").toString(), url);
        QCOMPARE(store.value("lastMappedmidiinChannel").toString(), url);
        QCOMPARE(dialog.currentMappingSettings().channelInfos.url, url.toStdString());
        // The next new mapping of any kind starts on the remembered channel.
        QMappingEditionDialog next(nullptr, false, 13);
        MappingSettings fresh;
        // The keyboard is open too and would give q, as in the first test; the remembered channel
        // takes precedence.
        next.setControlNode(m_node, fresh);
        QCOMPARE(fresh.channelInfos.url, url.toStdString());
    }

    void noteFields_data()
    {
        // The note number is (octave + 2) * 12 plus the semitone within the octave, counted from
        // C. C# at 3 gives 5 * 12 + 1 = 61 and G at 8 gives 10 * 12 + 7 = 127, the highest MIDI
        // note. G# and B at 8 give 128 and 131: the fields can show them, but no channel exists
        // for them.
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("octave");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("hasChannel");
        QTest::newRow("C at -2") << "C" << -2 << 0 << true;
        QTest::newRow("C# at 3") << "C#" << 3 << 61 << true;
        QTest::newRow("G at 8") << "G" << 8 << 127 << true;
        QTest::newRow("G# at 8 is no MIDI note") << "G#" << 8 << 128 << false;
        QTest::newRow("B at 8") << "B" << 8 << 131 << false;
    }
    void noteFields()
    {
        QFETCH(QString, note);
        QFETCH(int, octave);
        QFETCH(int, number);
        QFETCH(bool, hasChannel);
        startMidi();
        QMappingEditionDialog dialog(nullptr, true, 1);
        MappingSettings settings;
        dialog.setControlNode(m_node, settings);
        child<QComboBox>(dialog, "midiControlTypeCombo")->setCurrentIndex(1);
        QVERIFY(child<QGroupBox>(dialog, "midiNoteDetailsGB")->isVisibleTo(&dialog));
        QVERIFY(!child<QGroupBox>(dialog, "midiCCDetailsGB")->isVisibleTo(&dialog));
        child<QSpinBox>(dialog, "midiNoteOctaveSpin")->setValue(octave);
        QComboBox *notes = child<QComboBox>(dialog, "midiNoteCombo");
        notes->setCurrentIndex(notes->findText(note));
        QCOMPARE(dialog.state().midiNote, number);
        const MappingSettings current = dialog.currentMappingSettings();
        if (hasChannel) {
            Channel *channel = ControlDeviceRegistry::instance()->findChannel(current.channelInfos.url, false);
            // The cast gives null both for a missing channel and for a channel that isn't a note,
            // so one check covers the two cases.
            auto *noteChannel = dynamic_cast<MidiNoteChannel *>(channel);
            QVERIFY(noteChannel);
            QCOMPARE(int(noteChannel->note()), number);
        } else {
            QCOMPARE(current, MappingSettings());
            QVERIFY(!dialog.observedChannel());
        }
    }

    void loadedNoteShowsNameAndOctave()
    {
        startMidi();
        MappingSettings settings;
        // The way back from number to fields: 61 is 5 * 12 + 1, so the name is C# and the octave 5
        // - 2 = 3.
        settings.channelInfos = ChannelInfos(*m_midi->noteChannel(1, 61, true));
        QMappingEditionDialog dialog(nullptr, true, 1);
        dialog.setControlNode(m_node, settings);
        QCOMPARE(child<QComboBox>(dialog, "midiNoteCombo")->currentText(), QStringLiteral("C#"));
        QCOMPARE(child<QSpinBox>(dialog, "midiNoteOctaveSpin")->value(), 3);
    }

    void fourteenBitControllerStopsAt95()
    {
        startMidi();
        QMappingEditionDialog dialog(nullptr, true, 1);
        MappingSettings settings;
        dialog.setControlNode(m_node, settings);
        QSpinBox *number = child<QSpinBox>(dialog, "midiCCNumSpin");
        number->setValue(120);
        QCOMPARE(dialog.state().ccNumber, 120);
        // The switch lowers the spin box's maximum, and a QSpinBox pulls its value down with it,
        // from 120 to 95.
        child<QComboBox>(dialog, "midiCCTypeCombo")->setCurrentIndex(1);
        QCOMPARE(number->value(), 95);
        QCOMPARE(number->maximum(), 95);
        // Toggling an unrelated box makes the dialog read its fields again, which must leave the
        // clamped 95 in the state.
        child<QCheckBox>(dialog, "circularCheckBox")->toggle();
        QCOMPARE(dialog.state().ccNumber, 95);
    }

    void sixteenBitDmxStopsAt511()
    {
        PlainDmxInput desk("desk");
        QVERIFY(desk.open());
        QMappingEditionDialog dialog(nullptr, true, 2);
        MappingSettings settings;
        // A 16-bit value takes a channel and the one after it, so 511 is the last possible start
        // in a universe of 512; the test begins on 512 to force the correction.
        settings.channelInfos = ChannelInfos(*desk.channel(512, true));
        dialog.setControlNode(m_node, settings);
        QSpinBox *channel = child<QSpinBox>(dialog, "dmxChannelSpin");
        QCOMPARE(channel->value(), 512);
        QVERIFY(child<QGroupBox>(dialog, "dmxSettingsGB")->isVisibleTo(&dialog));
        child<QCheckBox>(dialog, "dmx16bitsCheckBox")->setChecked(true);
        QCOMPARE(channel->value(), 511);
        // 512 has no 16-bit pair: no channel until the next read takes the shown 511.
        QCOMPARE(dialog.currentMappingSettings(), MappingSettings());
        child<QCheckBox>(dialog, "circularCheckBox")->toggle();
        QCOMPARE(dialog.state().dmxChannel, 511);
        QCOMPARE(dialog.currentMappingSettings().channelInfos.url, std::string("/dmxin/desk/511[16]"));
    }

    // The dialog opened again on an 8-bit 512 after a 16-bit pair shows 512,
    // and keeps it.
    void eightBit512AfterASixteenBitPair()
    {
        PlainDmxInput desk("desk");
        QVERIFY(desk.open());
        QMappingEditionDialog dialog(nullptr, true, 2);
        MappingSettings pair;
        pair.channelInfos = ChannelInfos(*desk.channel16(511, true));
        dialog.setControlNode(m_node, pair);
        QSpinBox *channel = child<QSpinBox>(dialog, "dmxChannelSpin");
        QCOMPARE(channel->value(), 511);
        QCOMPARE(channel->maximum(), 511);
        MappingSettings last;
        last.channelInfos = ChannelInfos(*desk.channel(512, true));
        // The maximum is still 511 from the pair. It has to be raised to 512 before the value is
        // set, or QSpinBox would clamp 512 to 511 and the next read would store the wrong channel.
        dialog.setControlNode(m_node, last);
        QVERIFY(!child<QCheckBox>(dialog, "dmx16bitsCheckBox")->isChecked());
        QCOMPARE(channel->maximum(), 512);
        QCOMPARE(channel->value(), 512);
        child<QCheckBox>(dialog, "circularCheckBox")->toggle();
        QCOMPARE(dialog.currentMappingSettings().channelInfos.url, std::string("/dmxin/desk/512"));
    }

    // Learning takes the channel the desk moves on "ArtNet In" through "Dmx Input",
    // not one of "ArtNet In 2", which nothing selected.
    void dmxIsLearnedThroughTheSelectedInput()
    {
        LoopbackDmxInputs dmx;
        QVERIFY(dmx.isReady());
        QVERIFY(dmx.prime());
        QMappingEditionDialog dialog(nullptr, true, 2);
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*dmx.virtualInput->channel(1, true));
        dialog.setControlNode(m_node, settings);
        QCOMPARE(dialog.state().device, static_cast<ControlDevice *>(dmx.virtualInput));
        QCOMPARE(child<QComboBox>(dialog, "sourceDevCombo")->count(), 1);
        QCOMPARE(child<QSpinBox>(dialog, "dmxChannelSpin")->value(), 1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // Learning runs a modal box whose event loop spins inside the click below. The timer goes
        // on firing in that loop, so the devices are triggered while the test itself is held in
        // mouseClick.
        QTimer ticker;
        ticker.setInterval(5);
        connect(&ticker, &QTimer::timeout, this, [] { ControlDeviceRegistry::instance()->triggerAllDevices(); });
        ticker.start();
        int boxes = 0;
        // Set up before the click, because mouseClick returns only after the box has closed; the
        // lambda runs while the box is open.
        ControlTest::whenModal([&dmx, &dialog](QWidget *box) {
            QCOMPARE(qobject_cast<QMessageBox *>(box)->informativeText(), QStringLiteral("Waiting for DMX event..."));
            ControlTest::saveScreen(QStringLiteral("mappingedition-dmx-learning"));
            // The count is taken before sending, and the test then waits for it to rise. Without
            // that wait, an open box would prove nothing, as the value might simply not have
            // arrived yet.
            const int heard = dmx.heardByUnselected.count;
            QVERIFY(dmx.send(1, 9, 200));
            QTRY_VERIFY(dmx.heardByUnselected.count > heard);
            QVERIFY(dialog.learnBox() && dialog.learnBox()->result() != QDialog::Accepted);
            QVERIFY(dmx.send(0, 5, 200));
            // Should nothing be learned, the box must not stay up.
            QTimer::singleShot(5000, &dialog, [&dialog] {
                if (dialog.learnBox())
                    dialog.learnBox()->reject();
            });
        }, &boxes);
        QTest::mouseClick(child<QPushButton>(dialog, "dmxLearnButton"), Qt::LeftButton);
        ticker.stop();
        QCOMPARE(boxes, 1);
        QVERIFY(!dialog.learnBox());
        QCOMPARE(dialog.state().dmxChannel, 5);
        QVERIFY(!dialog.state().dmx16Bits);
        QCOMPARE(child<QSpinBox>(dialog, "dmxChannelSpin")->value(), 5);
        QCOMPARE(dialog.currentMappingSettings().channelInfos.url, std::string("/dmxin/Dmx Input/5"));
        QCOMPARE(dialog.observedChannel(), static_cast<Channel *>(dmx.virtualInput->channel(5, false)));
        ControlTest::saveScreenshot(&dialog, QStringLiteral("mappingedition-dmx"));
        QTest::mouseClick(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(QSettings().value("lastMappeddmxinChannel").toString(), QStringLiteral("/dmxin/Dmx Input/5"));
    }

    void escapeEndsLearningUnchanged()
    {
        QMappingEditionDialog dialog(nullptr, false, 13);
        MappingSettings settings;
        dialog.setControlNode(m_node, settings);
        int boxes = 0;
        KeyboardDevice *keyboard = m_keyboard.get();
        // The key goes straight to the device, not through the box. Escape closes the box without
        // a new channel, so q stays.
        ControlTest::whenModal([keyboard](QWidget *box) {
            QCOMPARE(qobject_cast<QMessageBox *>(box)->informativeText(), QStringLiteral("Waiting for keyboard event..."));
            keyboard->processKey(Qt::Key_Escape, "\x1b", true);
        }, &boxes);
        QTest::mouseClick(child<QPushButton>(dialog, "keybLearnButton"), Qt::LeftButton);
        QCOMPARE(boxes, 1);
        QVERIFY(!dialog.learnBox());
        QCOMPARE(dialog.state().keyName, std::string("q"));

        ControlTest::whenModal([keyboard](QWidget *) { keyboard->processKey(Qt::Key_A, "a", true); }, &boxes);
        QTest::mouseClick(child<QPushButton>(dialog, "keybLearnButton"), Qt::LeftButton);
        QCOMPARE(boxes, 2);
        QCOMPARE(dialog.state().keyName, std::string("a"));
        QCOMPARE(child<QLineEdit>(dialog, "keybChannel")->text(), QStringLiteral("a"));
    }

    void sensitivityPositions()
    {
        QMappingEditionDialog dialog(nullptr, false, 13);
        MappingSettings settings;
        dialog.setControlNode(m_node, settings);
        Slider *slider = child<Slider>(dialog, "sensitivitySlider");
        // The slider has 20000 steps for -10 to 10, so one unit is 1000 steps; on a linear scale
        // the starting 11000 stands for a sensitivity of 1.0.
        QCOMPARE(slider->maximum(), 20000);
        QCOMPARE(slider->value(), 11000);
        slider->setValue(0);
        QCOMPARE(dialog.state().settings.sensitivity, -10.0);
        slider->setValue(20000);
        QCOMPARE(dialog.state().settings.sensitivity, 10.0);
    }

    void filterRowsFollowTheType()
    {
        QMappingEditionDialog dialog(nullptr, false, 13);
        MappingSettings settings;
        dialog.setControlNode(m_node, settings);
        QComboBox *types = child<QComboBox>(dialog, "filterComboBox");
        QCOMPARE(types->currentIndex(), MappingSettings().filterSettings.filterType);
        // Setting the index a combo box already has emits no signal, so the detour over 1 makes
        // sure that the rows for type 0 are really built.
        types->setCurrentIndex(1);
        types->setCurrentIndex(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(filterRowLabels(dialog), (QStringList{"Duration (sec)"}));
        auto *duration = dialog.findChild<QSlider *>(QStringLiteral("filterParam1"));
        QVERIFY(duration);
        QCOMPARE(duration->value(), 200);
        duration->setValue(500);
        types->setCurrentIndex(2);
        // The replaced rows go at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(filterRowLabels(dialog), (QStringList{"Attack", "Decay", "Release"}));
        const FilterSettings &filter = dialog.state().settings.filterSettings;
        QCOMPARE(filter.filterType, 2);
        QCOMPARE(filter.parameters, (std::vector<double>{0.5, 0.0, 0.6}));
        // Parameter 0.6 stands at 600, so the slider counts thousandths; the 500 set for the
        // duration likewise matches the 0.5 in first place.
        QCOMPARE(dialog.findChild<QSlider *>(QStringLiteral("filterParam3"))->value(), 600);
    }

    void liveValueAndRanges()
    {
        AnyDevice pad("pad", ControlDeviceOther);
        QVERIFY(pad.open());
        Channel *fader = pad.getChannel("fader", true);
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*fader);
        settings.targetMin = 0.2;
        QMappingEditionDialog dialog(nullptr, true, ControlDeviceOther);
        dialog.setControlNode(m_node, settings);
        QCOMPARE(dialog.observedChannel(), fader);
        auto *source = child<QRangeWidget>(dialog, "sourceRange");
        auto *target = child<QRangeWidget>(dialog, "targetRange");
        QCOMPARE(target->minValue(), 0.2);
        fader->setDouble(0.75);
        // The dialog observes this channel, so the announced 0.75 reaches the source range without
        // a call to the dialog.
        fader->announce();
        QCOMPARE(source->currentValue(), 0.75);
        // An empty range has no position.
        dialog.onValueChange(*fader, CFValue(3.0, 3.0, 3.0));
        QCOMPARE(source->currentValue(), 0.0);
        // The integer form of the same case: minimum and maximum are equal, so a position computed
        // as a share of the range would divide by zero.
        dialog.onValueChange(*fader, CFValue(7, 7, 7));
        QCOMPARE(source->currentValue(), 0.0);
        // The operator drags the maximum's handle (bottom of the track) to 0.6.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(target->maxText(8), QStringLiteral("1.000000"));
        // Two pixels above the lower edge, in the part of the track where the maximum's handle is
        // picked up; the grabbedHandle() check confirms it.
        const int bottom = target->height() - 2;
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(target->xOfValue(1.0), bottom));
        QCOMPARE(target->grabbedHandle(), 2);
        const int x = target->xOfValue(0.6);
        // A move event has no button of its own; the left button is passed as one being held,
        // which is what marks the move as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, bottom), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(x, bottom));
        // A pixel position can't be relied on to hit 0.6 exactly, hence the tolerance; the
        // settings are then compared with the widget's own value, not with 0.6.
        QVERIFY(std::abs(target->maxValue() - 0.6) < 0.01);
        QCOMPARE(dialog.currentMappingSettings().targetMax, target->maxValue());
        QCOMPARE(dialog.currentMappingSettings().targetMin, 0.2);
        ControlTest::saveScreenshot(&dialog, QStringLiteral("editiondialog-ranges"));
    }

    void channelsMenuKeepsUrls()
    {
        auto osc = std::make_unique<AnyDevice>("remote", ControlDeviceOsc);
        QVERIFY(osc->open());
        osc->getChannel("/a/b/c", true);
        Channel *x = osc->getChannel("x", true);
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*x);
        QMappingEditionDialog dialog(nullptr, true, ControlDeviceOsc);
        dialog.setControlNode(m_node, settings);
        QMenu *menu = child<QPushButton>(dialog, "oscAndOtherChooseChannelButton")->menu();
        dialog.aboutToShowChannelsMenu();
        // The menu is filled each time it is about to show. The second call must replace the
        // entries, not add to them, so there are 2 and not 4.
        dialog.aboutToShowChannelsMenu();
        QCOMPARE(menu->actions().size(), 2);
        QMenu *a = menu->actions().at(0)->menu();
        QVERIFY(a);
        QCOMPARE(a->title(), QStringLiteral("a"));
        QMenu *b = a->actions().at(0)->menu();
        QVERIFY(b);
        QCOMPARE(b->actions().size(), 1);
        QAction *c = b->actions().at(0);
        QCOMPARE(c->text(), QStringLiteral("c"));
        // The slashes turned into the submenus a and b, and the entry shows only c, but choosing
        // it must give back the whole name with its leading slash.
        c->trigger();
        QCOMPARE(child<QLineEdit>(dialog, "oscAndOtherChannel")->text(), QStringLiteral("/a/b/c"));
        QCOMPARE(dialog.state().channelName, std::string("/a/b/c"));
        // The device goes: its entries choose nothing.
        QAction *stale = menu->actions().at(1);
        // The menu isn't refilled after this, so the action for x outlives its channel and must
        // leave the field as it is when triggered.
        osc.reset();
        stale->trigger();
        QCOMPARE(child<QLineEdit>(dialog, "oscAndOtherChannel")->text(), QStringLiteral("/a/b/c"));
    }

private:
    // Called by the tests that need MIDI, not by init(), since one test depends on no MIDI device
    // being open.
    void startMidi()
    {
        m_midi = std::make_unique<TestMidiIn>("Port A");
        QVERIFY(m_midi->open());
    }

    std::unique_ptr<MappingTable> m_table;
    std::unique_ptr<ControlNodeRegistry> m_nodes;
    // Owned by the tree in m_nodes, so it is valid only between init() and cleanup().
    MappableControlNode *m_node = nullptr;
    std::unique_ptr<QtKeyboardDevice> m_keyboard;
    std::unique_ptr<TestMidiIn> m_midi;
};

KORVALITE_TEST_MAIN(TestMappingEditionDialog)
#include "tst_mappingeditiondialog.moc"
