// The control list as the operator meets it: the form, the list with its
// filters and search, the settings editor, learning from the keyboard, the
// fake MIDI port and OSC on loopback, adding controls from the parameter
// tree, and copy and paste of settings. Changes are checked in the mapping
// table and on the document's undo stack.
#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/midi/midichannel.h"
#include "control/devices/midi/rtmidiservice.h"
#include "control/devices/oscpackdevice.h"
#include "control/devices/qtkeyboarddevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingeditionui.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "platform/rtmidi/fakemidiports.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/manualclock.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"
#include "tests/ui/control/loopbackdmxinputs.h"
#include "tests/support/screenshots.h"
#include "ui/control/mappingsdialog.h"
#include "ui/control/mappingsdialog_form.h"
#include "ui/control/qrangewidget.h"
#include "ui/control/qsearchbox.h"
#include "ui/control/slider.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtGui/QClipboard>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QUndoStack>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// One registry serves the whole process, so a device from one test would still be found by the
// next unless cleanup deletes it.
ControlDeviceRegistry *registry()
{
    return ControlDeviceRegistry::instance();
}

// Devices hold incoming events until they are triggered. No application timer runs here, so a test
// has to call this for input to be announced.
void tick()
{
    registry()->triggerAllDevices();
}

// Writes nothing unless the artifacts folder is set, so a normal run leaves no images behind.
void saveArtifact(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    widget->grab().save(QDir(folder).filePath(name));
}

using TestArtifacts::saveScreen;

// Binds a UDP socket to port 0, which lets the system choose a free port, reads the number back
// and closes the socket. The port is not reserved after that, so start the receiver on it soon.
std::uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A null mapping gives an empty string, so a comparison fails with a readable message instead of
// crashing.
QString url(const ControlNodeMapping *mapping)
{
    return mapping ? QString::fromStdString(mapping->settings().channelInfos.url) : QString();
}

// The kind filter decides which mappings have a row at all, while the search merely hides rows.
// With shownOnly the hidden ones are left out, which lets a test tell the two apart.
QStringList rowTexts(const QListWidget *list, bool shownOnly = false)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        if (!shownOnly || !list->item(row)->isHidden())
            texts << list->item(row)->text();
    return texts;
}

// Marks submenus with ">" and disabled entries with "(off)", so one list comparison covers
// structure and state: a disabled "info" reads "info(off)".
QStringList entries(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->menu() ? action->text() + ">" : action->text()) + (action->isEnabled() ? "" : "(off)");
    return texts;
}

// Considers just the actions that open a submenu, so a plain entry with the same title is passed
// over. Returns null if none matches.
QMenu *subMenu(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

// The counterpart of subMenu for plain entries: an action that opens a submenu is skipped even if
// its text matches.
QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (!action->menu() && action->text() == text)
            return action;
    return nullptr;
}

} // namespace

// Tests put mappings into the document's table, open the dialog, act on widgets found by object
// name, and then read the table, the rows and the undo stack. Devices, settings and the learn mode
// are shared by the whole process, so init and cleanup set them up and tear them down around every
// test and data row.
class TestMappingsDialog : public QObject
{
    Q_OBJECT

private:
    // Ends the whole run if no child has this name and type, so callers need no null check. T may
    // be a base class: searchEdit is fetched both as QLineEdit and as QSearchBox.
    template <class T>
    T *w(const char *name) const
    {
        T *found = m_dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QListWidget *list() const { return w<QListWidget>("mappingsListWidget"); }
    MappingTable *table() const { return m_document->controlNodeRegistry()->mappingTable(); }
    QUndoStack *undo() const { return m_document->undoStack(); }
    MappableControlNode *node(const char *path) const
    {
        return m_document->controlNodeRegistry()->findMappableNode(path);
    }
    // Writes straight to the table and past the undo stack, so tests can count their own steps
    // from zero. The URL reads kind, device, channel: "/midiin/all/1/cc7" is controller 7 on MIDI
    // channel 1 of the merged input "all". The device has to exist before its URL is mapped.
    ControlNodeMapping *map(const char *path, const std::string &channelUrl)
    {
        return table()->setMappingForUrl(node(path), channelUrl);
    }

    void makeDialog()
    {
        m_dialog = std::make_unique<MappingsDialog>(nullptr, m_document->controlNodeRegistry());
        m_dialog->show();
        // Clicks and visibility checks need a window that is really shown. A failed QVERIFY in a
        // helper marks the test as failed but returns from the helper alone.
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    }

    // Clicks the Learn button and, once the box is up, runs feed while the
    // device tick goes on every 5 ms as the application's does. The box is
    // cancelled after 30 s should nothing be learned (only a failure waits
    // that long).
    void learnWith(QAbstractButton *button, const std::function<void(QMessageBox *)> &feed)
    {
        QTimer ticker;
        ticker.setInterval(5);
        connect(&ticker, &QTimer::timeout, this, [] { tick(); });
        bool fed = false;
        QTimer watcher;
        watcher.setInterval(5);
        connect(&watcher, &QTimer::timeout, this, [&] {
            QMessageBox *box = m_dialog->learnBox();
            if (!box || !box->isVisible() || fed)
                return;
            // Set before feed runs: feed may spin the event loop while it waits, and the watcher
            // would then call it a second time.
            fed = true;
            saveArtifact(box, QStringLiteral("learnbox.png"));
            feed(box);
        });
        // Owned here, so that it cannot fire into a later test.
        QTimer safety;
        safety.setSingleShot(true);
        safety.setInterval(30000);
        connect(&safety, &QTimer::timeout, this, [this] {
            // The dialog or its box may already be gone when this fires, so both are checked.
            if (QMessageBox *box = m_dialog ? m_dialog->learnBox() : nullptr)
                box->reject();
        });
        ticker.start();
        watcher.start();
        safety.start();
        // The click returns only after the box has closed, because the box runs its own event loop
        // inside it. Whatever has to happen meanwhile must come from the timers, which is why they
        // start first.
        QTest::mouseClick(button, Qt::LeftButton);
        ticker.stop();
        watcher.stop();
        safety.stop();
        // Fails if the box never came up, in which case the checks inside feed were never run.
        QVERIFY(fed);
        QVERIFY(!m_dialog->learnBox());
    }

    // "ArtNet In" behind "Dmx Input" and an unselected "ArtNet In 2", each
    // past its first ArtDmx.
    void startDmx()
    {
        // Call this before mapping a "/dmxin/Dmx Input" URL, as it creates the device that URL
        // names.
        m_dmx = std::make_unique<LoopbackDmxInputs>();
        QVERIFY(m_dmx->isReady());
        QVERIFY(m_dmx->prime());
    }

private Q_SLOTS:
    void init()
    {
        // Drops whatever an earlier dialog may have stored, so that each one starts from the
        // defaults.
        QSettings().clear();
        // The service works on this fake system, so it is made first and released last.
        m_system = std::make_unique<FakeMidiSystem>();
        m_system->plugSource("Pad");
        m_service = std::make_unique<RtMidiService>(true);
        CFInstallable<MidiService>::install(m_service.get());
        m_service->start();
        // Ports are listed in the background. The count is read before the wake-up and must rise
        // before the registry looks for devices; looking sooner could miss "Pad".
        const int before = m_service->listingCount();
        m_service->wakePolling();
        QTRY_VERIFY(m_service->listingCount() > before);
        registry()->checkForNewDevices(false);
        m_pad = registry()->findDevice(ControlDeviceMidiIn, "Pad");
        QVERIFY(m_pad);
        QVERIFY(m_pad->start());

        m_keyboard = std::make_unique<QtKeyboardDevice>();
        QVERIFY(m_keyboard->open());
        QVERIFY(m_keyboard->start());

        m_document = std::make_unique<Document>();
        // The tree has one node for each case the dialog treats differently: a level (opacity), a
        // text (name), a trigger (go) and a node that cannot be mapped (info). The group adds four
        // plain levels from 0 to 1.
        ControlNode *root = m_document->controlNodeRegistry()->root();
        ControlNode *selected = root->addChildNode("stage", "Stage")->addChildNode("selected", "Selected");
        selected->addMappableChildNode("opacity", "Opacity", CFValue(1.0, 0.0, 1.0), false);
        selected->addMappableChildNode("name", "Name", CFValue("text"), false);
        ControlNode *app = root->addChildNode("app", "App");
        app->addMappableChildNode("go", "Go", CFValue(false), true);
        app->addChildNode("info", "Info");
        ControlNode *group = root->addChildNode("group", "Group");
        for (const char *name : {"a", "b", "c", "d"})
            group->addMappableChildNode(name, name, CFValue(0.0, 0.0, 1.0), false);
    }

    void cleanup()
    {
        // The dialog goes first, while the document, table and devices it works on still exist.
        // The next line checks that its destructor also withdrew it as the installed mapping
        // editor.
        m_dialog.reset();
        QVERIFY(!CFInstallable<MappingEditionUI>::installed());
        MappingEditionModeVariable::instance()->mode = 0;
        m_document.reset();
        m_dmx.reset();
        m_osc.reset();
        // These devices are released after the document, so mappings do not outlive the table
        // while their devices disappear, and before the count of devices below.
        m_others.clear();
        m_keyboard.reset();
        m_service.reset();
        // A copy, because deleting a device takes it out of the registry's own list, which must
        // not change under the loop. It catches devices without an owner here, such as the "Pad"
        // input that the registry found.
        const std::vector<ControlDevice *> left = registry()->devices();
        for (ControlDevice *device : left)
            delete device;
        QCOMPARE(registry()->deviceCount(), 0);
        m_system.reset();
    }

    // --- Form -----------------------------------------------------------------------

    void form()
    {
        // Sets up the form on a plain dialog without the code of MappingsDialog, so the checks see
        // the form's own defaults. In the real dialog "Param1:" is replaced by the filter's
        // parameter name.
        QDialog bare;
        Ui::MappingsDialog form;
        form.setupUi(&bare);
        QCOMPARE(bare.objectName(), QStringLiteral("MappingsDialog"));
        QCOMPARE(bare.windowTitle(), QStringLiteral("Control List"));
        // Tests find widgets by these names, so renaming one in the form breaks them. The lookup
        // goes by QObject because the list also contains layouts and the button group.
        const char *names[] = {"gridLayout", "controllerTypeButtonsWidget", "gridLayout_2", "midiFilterButton",
            "oscFilterButton", "audioFilterButton", "searchEdit", "keyboardFilterButton", "otherFilterButton",
            "allFilterButton", "dmxFilterButton", "otherFilterSelectButton", "statusBarLayout", "detailsWidget",
            "verticalLayout_9", "_1_sourceChannelGroup", "verticalLayout_3", "sourceDevWidget", "horizontalLayout_2",
            "sourceDevLayout", "label_8", "sourceDevCombo", "dmxSettingsGB", "horizontalLayout_12", "label_7",
            "dmxChannelSpin", "dmx16bitsCheckBox", "dmxLearnButton", "keyboardSettingsGB", "horizontalLayout_4",
            "label_2", "keybChannel", "keybLearnButton", "oscSettingsGB", "horizontalLayout_7", "label_3",
            "oscChannel", "oscChooseChannelButton", "oscLearnButton", "otherSettingsGB", "horizontalLayout_16",
            "label_4", "otherChannel", "otherChooseChannelButton", "otherLearnButton", "midiSettingsGB",
            "verticalLayout_4", "horizontalLayout_8", "label_9", "midiChannelCombo", "midiLearnButton",
            "horizontalLayout_9", "label_11", "midiControlTypeCombo", "midiNoteDetailsGB", "verticalLayout_7",
            "horizontalLayout_13", "label_16", "midiNoteOctaveSpin", "horizontalLayout_11", "label_15",
            "midiNoteCombo", "midiCCDetailsGB", "verticalLayout_8", "horizontalLayout_10", "label_13",
            "midiCCTypeCombo", "horizontalLayout_15", "label_14", "midiCCNumSpin", "_2_mappingParamsGroup",
            "verticalLayout_5", "toggleCheckBox", "horizontalLayout_5", "sourceRangeLabel", "sourceRange",
            "horizontalLayout_14", "targetRangeLabel", "targetRange", "sensitivityFrame", "horizontalLayout_6",
            "label_5", "sensitivitySlider", "circularCheckBox", "_3_filterParamsGroup", "gridLayout_5",
            "filterCheckBox", "filterComboBox", "filterParam1Label", "filterParam1Slider", "filterParam2Label",
            "filterParam2Slider", "filterParam3Label", "filterParam3Slider", "filterParam4Label",
            "filterParam4Slider", "copyPasteSettingsWidget", "gridLayout_3", "copySettingsButton",
            "pasteSettingsButton", "leftWidget", "verticalLayout", "mappingListWidget", "horizontalLayout",
            "mappingListLeftWidget", "verticalLayout_2", "addMappingButton", "mappingListRightWidget",
            "gridLayout_4", "mappingsListWidget", "controllerTypeButtonGroup"};
        for (const char *name : names)
            QVERIFY2(bare.findChild<QObject *>(QLatin1String(name)), name);
        // The program's own widgets, not Qt's plain ones.
        QVERIFY(qobject_cast<QSearchBox *>(form.searchEdit));
        for (QWidget *range : {form.sourceRange, form.targetRange})
            QVERIFY(qobject_cast<QRangeWidget *>(range));
        for (QWidget *slider : {form.sensitivitySlider, form.filterParam1Slider, form.filterParam2Slider,
                 form.filterParam3Slider, form.filterParam4Slider})
            QVERIFY(qobject_cast<Slider *>(slider));

        // Gathers every checked button of the form, so an extra one that starts checked fails as
        // well.
        QStringList checked;
        for (QAbstractButton *button : bare.findChildren<QAbstractButton *>())
            if (button->isChecked())
                checked << button->objectName();
        QCOMPARE(checked, QStringList{"midiFilterButton"});
        // The seven kind filters exclude one another. The small button that opens the list of
        // other kinds is outside the group: checking OSC unchecks MIDI but leaves that button
        // checked.
        QCOMPARE(form.controllerTypeButtonGroup->buttons().size(), 7);
        QVERIFY(!form.controllerTypeButtonGroup->buttons().contains(form.otherFilterSelectButton));
        form.otherFilterSelectButton->setChecked(true);
        form.oscFilterButton->setChecked(true);
        QVERIFY(!form.midiFilterButton->isChecked());
        QVERIFY(form.otherFilterSelectButton->isChecked());

        // DMX channels count from 1 to 512, whereas MIDI controllers further down count from 0 to
        // 127.
        QCOMPARE(form.dmxChannelSpin->minimum(), 1);
        QCOMPARE(form.dmxChannelSpin->maximum(), 512);
        QCOMPARE(form.dmxChannelSpin->value(), 1);
        // With octave -2 starting at note 0, octave 8 is the last one needed: it starts at note
        // 120 and holds note 127.
        QCOMPARE(form.midiNoteOctaveSpin->minimum(), -2);
        QCOMPARE(form.midiNoteOctaveSpin->maximum(), 8);
        QCOMPARE(form.midiCCNumSpin->minimum(), 0);
        QCOMPARE(form.midiCCNumSpin->maximum(), 127);
        for (QLabel *label : {form.filterParam1Label, form.filterParam2Label, form.filterParam3Label,
                 form.filterParam4Label})
            QCOMPARE(label->text(), QStringLiteral("Param1:"));
        QCOMPARE(form.label_5->text(), QStringLiteral("Sensivitity:"));
        QVERIFY(!form.keybChannel->isEnabled());
        QVERIFY(!form.otherChannel->isEnabled());
        QVERIFY(form.oscChannel->isEnabled() && !form.oscChannel->isReadOnly());
        for (QLineEdit *edit : {form.keybChannel, form.oscChannel, form.otherChannel})
            QCOMPARE(edit->text(), QStringLiteral("SP"));
        for (QPushButton *button : {form.keybLearnButton, form.oscLearnButton, form.otherLearnButton}) {
            QCOMPARE(button->minimumWidth(), 80);
            QCOMPARE(button->maximumWidth(), 32);
        }
        QCOMPARE(form.dmxLearnButton->maximumSize(), QSize(80, 32));
        QVERIFY(!form.addMappingButton->icon().isNull());
        QVERIFY(!form.otherFilterSelectButton->icon().isNull());
    }

    // --- List ------------------------------------------------------------------------

    void newDialogListsMidiOnly()
    {
        map("/group/a", "/midiin/all/1/cc1");
        map("/group/b", "/key/all/w");
        map("/group/c", "/midiin/all/1/cc2");
        makeDialog();
        // The keyboard mapping of /group/b has no row, and the other two keep the order in which
        // they were mapped.
        QCOMPARE(rowTexts(list()), (QStringList{"/group/a", "/group/c"}));
        QVERIFY(w<QPushButton>("midiFilterButton")->isChecked());
        QCOMPARE(w<QPushButton>("otherFilterButton")->text(), QStringLiteral("PS3/4"));
        // Kind 1 is MIDI In. A newly filled list starts on its first row.
        QCOMPARE(m_dialog->kindFilter(), 1);
        QCOMPARE(list()->currentRow(), 0);
        saveArtifact(m_dialog.get(), "filter-midi.png");
    }

    void otherKindFromThePopup()
    {
        auto gadget = std::make_unique<TestDevice>("Gadget", ControlDeviceOther);
        QVERIFY(gadget->open());
        // Creates the channel on the device so that the URL mapped next leads to something.
        gadget->channel("real/x");
        map("/group/a", "/other/Gadget/real/x");
        map("/group/b", "/midiin/all/1/cc1");
        // Hands the device to the fixture: a local owner would delete it at the end of the test,
        // before cleanup has closed the dialog.
        m_others.push_back(std::move(gadget));
        makeDialog();
        QMenu *menu = m_dialog->otherKindMenu();
        QCOMPARE(entries(menu), (QStringList{"PS3/4", "Other"}));
        // Choosing a kind from the popup does three things: it renames the filter button, checks
        // it and switches the list. "Other" is kind 9 and "PS3/4" is kind 4.
        entry(menu, "Other")->trigger();
        QCOMPARE(w<QPushButton>("otherFilterButton")->text(), QStringLiteral("Other"));
        QVERIFY(w<QPushButton>("otherFilterButton")->isChecked());
        QCOMPARE(m_dialog->kindFilter(), 9);
        QCOMPARE(rowTexts(list()), QStringList{"/group/a"});
        saveArtifact(m_dialog.get(), "filter-other.png");
        entry(menu, "PS3/4")->trigger();
        QCOMPARE(m_dialog->kindFilter(), 4);
        QCOMPARE(rowTexts(list()), QStringList());
        saveArtifact(m_dialog.get(), "filter-ps34.png");
    }

    void filtersByClick_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("keyboard") << "keyboardFilterButton" << QStringList{"/group/b"};
        QTest::newRow("osc") << "oscFilterButton" << QStringList{"/group/d"};
        QTest::newRow("dmx") << "dmxFilterButton" << QStringList();
        QTest::newRow("audio") << "audioFilterButton" << QStringList();
        // The expected order c, b, a, d is the order in which the test maps the nodes, so sorting
        // the rows by path would fail here.
        QTest::newRow("all, in table order") << "allFilterButton"
                                             << QStringList{"/group/c", "/group/b", "/group/a", "/group/d"};
    }

    void filtersByClick()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, rows);
        m_osc = std::make_unique<OscPackDevice>("Korvalite");
        // Lets the device make a channel for an address it has not met, so that the OSC URL below
        // can be mapped. The double slash in it comes from the address "/x/y", which begins with a
        // slash itself.
        m_osc->setAutoCreateChannels(true);
        QVERIFY(m_osc->open());
        map("/group/c", "/midiin/all/1/cc3");
        map("/group/b", "/key/all/w");
        map("/group/a", "/midiin/all/1/cc1");
        map("/group/d", "/osc/Korvalite//x/y");
        makeDialog();
        QTest::mouseClick(m_dialog->findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(rowTexts(list()), rows);
        saveArtifact(m_dialog.get(), QStringLiteral("filter-%1.png").arg(button));
    }

    void clickingTheShownFilterKeepsTheRow()
    {
        map("/group/a", "/midiin/all/1/cc1");
        map("/group/b", "/midiin/all/1/cc2");
        makeDialog();
        // Row 1 is chosen because a refilled list would start on row 0 again, which would reveal a
        // needless rebuild.
        list()->setCurrentRow(1);
        QTest::mouseClick(w<QPushButton>("midiFilterButton"), Qt::LeftButton);
        QCOMPARE(list()->currentRow(), 1);
        // A mapping is looked up by its node and the device kind; 1 is MIDI In.
        QCOMPARE(m_dialog->currentMapping(), table()->findMapping(node("/group/b"), 1));
    }

    void newMappingsFollowFilterAndSearch()
    {
        map("/group/a", "/midiin/all/1/cc1");
        makeDialog();
        // A keyboard mapping does not pass the MIDI filter, so it gets no row.
        map("/group/b", "/key/all/w");
        QCOMPARE(rowTexts(list()), QStringList{"/group/a"});
        QTest::keyClicks(w<QLineEdit>("searchEdit"), "group/a");
        // This one passes the filter but does not contain "group/a": the row is added and hidden
        // at once.
        map("/group/c", "/midiin/all/1/cc9");
        QCOMPARE(rowTexts(list()), (QStringList{"/group/a", "/group/c"}));
        QCOMPARE(rowTexts(list(), true), QStringList{"/group/a"});
    }

    void upperCaseSearchFindsTheUrl()
    {
        map("/group/a", "/midiin/all/1/cc1");
        map("/group/b", "/midiin/all/3/cc64");
        makeDialog();
        // The rows show node paths only, so this text can match just the channel URL
        // "/midiin/all/3/cc64", and case must not count.
        QTest::keyClicks(w<QLineEdit>("searchEdit"), "3/CC64");
        QCOMPARE(rowTexts(list(), true), QStringList{"/group/b"});
        // Row 0 was current and is now hidden, so the selection moves to the row that is left.
        QCOMPARE(list()->currentRow(), 1);
        // The search box's clear button brings every row back.
        auto *search = w<QSearchBox>("searchEdit");
        QVERIFY(search->clearButton() && search->clearButton()->isVisible());
        saveArtifact(m_dialog.get(), "search.png");
        QTest::mouseClick(search->clearButton(), Qt::LeftButton);
        QVERIFY(search->text().isEmpty());
        QVERIFY(!search->clearButton()->isVisible());
        QCOMPARE(rowTexts(list(), true), (QStringList{"/group/a", "/group/b"}));
    }

    void searchMovesTheSelection()
    {
        map("/group/a", "/midiin/all/1/cc1");
        map("/group/b", "/midiin/all/1/cc2");
        map("/group/c", "/midiin/all/1/cc3");
        makeDialog();
        list()->setCurrentRow(0);
        QTest::keyClicks(w<QLineEdit>("searchEdit"), "cc3");
        QCOMPARE(list()->currentRow(), 2);
        QVERIFY(w<QGroupBox>("_1_sourceChannelGroup")->isVisibleTo(m_dialog.get()));
        // Typed behind the text already there, so the search is now "cc3zz" and no row matches.
        // Without a current row the whole editor is hidden.
        QTest::keyClicks(w<QLineEdit>("searchEdit"), "zz");
        QCOMPARE(list()->currentRow(), -1);
        for (const char *name : {"_1_sourceChannelGroup", "_2_mappingParamsGroup", "_3_filterParamsGroup"})
            QVERIFY2(!w<QGroupBox>(name)->isVisibleTo(m_dialog.get()), name);
        QVERIFY(!w<QWidget>("copyPasteSettingsWidget")->isVisibleTo(m_dialog.get()));
    }

    void removingTheCurrentRow()
    {
        map("/group/a", "/midiin/all/1/cc1");
        map("/group/b", "/midiin/all/1/cc2");
        map("/group/c", "/midiin/all/1/cc3");
        makeDialog();
        list()->setCurrentRow(1);
        // Removed in the table and not through the dialog: the list has to follow the table by
        // itself.
        table()->removeMapping(*table()->findMapping(node("/group/b"), 1));
        QCOMPARE(rowTexts(list()), (QStringList{"/group/a", "/group/c"}));
        // The row that moves up takes over the selection. Removing the last row then selects the
        // one above it, and an empty list has current row -1.
        QCOMPARE(list()->currentRow(), 1);
        QCOMPARE(m_dialog->currentMapping(), table()->findMapping(node("/group/c"), 1));
        table()->removeMapping(*table()->findMapping(node("/group/c"), 1));
        QCOMPARE(list()->currentRow(), 0);
        table()->removeMapping(*table()->findMapping(node("/group/a"), 1));
        QCOMPARE(list()->currentRow(), -1);
        QVERIFY(!w<QGroupBox>("_1_sourceChannelGroup")->isVisibleTo(m_dialog.get()));
    }

    void renamingANodeUpdatesItsRows()
    {
        map("/group/a", "/midiin/all/1/cc1");
        map("/group/b", "/midiin/all/1/cc2");
        map("/app/go", "/midiin/all/1/cc3");
        makeDialog();
        // Renames the parent: the rows of both children change in place, and the unrelated row
        // keeps its text and position. From here on the old "/group/..." paths find nothing.
        m_document->controlNodeRegistry()->findNode("/group")->rename("bank", "Bank");
        QCOMPARE(rowTexts(list()), (QStringList{"/bank/a", "/bank/b", "/app/go"}));
    }

    // Either key removes, as in the output list and on the stage.
    void keysRemoveThroughTheUndoStack_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Backspace") << int(Qt::Key_Backspace);
        QTest::newRow("Delete") << int(Qt::Key_Delete);
    }

    void keysRemoveThroughTheUndoStack()
    {
        QFETCH(int, key);
        map("/group/a", "/midiin/all/1/cc1");
        map("/group/b", "/midiin/all/1/cc2");
        makeDialog();
        list()->setCurrentRow(0);
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key(key));
        // The key removes through the undo stack, unlike map(), so this is the first step on it.
        // Undo and redo then have to bring the list along with the table.
        QCOMPARE(undo()->count(), 1);
        QVERIFY(!table()->findMapping(node("/group/a"), 1));
        QCOMPARE(rowTexts(list()), QStringList{"/group/b"});
        undo()->undo();
        QVERIFY(table()->findMapping(node("/group/a"), 1));
        QCOMPARE(rowTexts(list()).size(), 2);
        undo()->redo();
        QVERIFY(!table()->findMapping(node("/group/a"), 1));
        QCOMPARE(rowTexts(list()), QStringList{"/group/b"});
        undo()->undo();
        QCOMPARE(rowTexts(list()).size(), 2);

        // The search hides both rows, so nothing is current. The key must then leave table and
        // stack alone and must not close the dialog.
        QTest::keyClicks(w<QLineEdit>("searchEdit"), "nothing");
        QCOMPARE(list()->currentRow(), -1);
        QTest::keyClick(list(), Qt::Key(key));
        QCOMPARE(table()->mappings().size(), std::size_t(2));
        QCOMPARE(undo()->count(), 1);
        QVERIFY(m_dialog->isVisible());
    }

    void learnModeTurnsTheList()
    {
        map("/group/a", "/midiin/all/1/cc1");
        auto gpio = std::make_unique<TestDevice>("Pins", ControlDeviceGpioIn);
        QVERIFY(gpio->open());
        gpio->channel("bool/1");
        map("/group/b", "/gpioin/Pins/bool/1");
        m_others.push_back(std::move(gpio));
        makeDialog();
        MappingEditionModeVariable *mode = MappingEditionModeVariable::instance();
        // Mode 5 is learning for GPIO inputs, which are kind 7. No filter button stands for that
        // kind, so the list changes while the MIDI button stays checked.
        mode->mode = 5;
        // Assigning the mode informs nobody; the dialog hears of it through notify().
        mode->notify();
        QCOMPARE(m_dialog->kindFilter(), 7);
        QCOMPARE(rowTexts(list()), QStringList{"/group/b"});
        QVERIFY(w<QPushButton>("midiFilterButton")->isChecked());
        mode->mode = 2;
        mode->notify();
        // Mode 2 is the keyboard, kind 0. It has a button of its own, which is now checked.
        QCOMPARE(m_dialog->kindFilter(), 0);
        QVERIFY(w<QPushButton>("keyboardFilterButton")->isChecked());
    }

    void editMappingSelectsIt()
    {
        map("/group/a", "/midiin/all/1/cc1");
        map("/group/b", "/key/all/w");
        // Made without showing it, as editMapping is expected to open the window itself.
        m_dialog = std::make_unique<MappingsDialog>(nullptr, m_document->controlNodeRegistry());
        QCOMPARE(CFInstallable<MappingEditionUI>::installed(), static_cast<MappingEditionUI *>(m_dialog.get()));
        // Editing is asked for with a copy, so the dialog must find the table's own mapping by
        // node and kind and not by address.
        const ControlNodeMapping copy(*table()->findMapping(node("/group/b"), 0));
        CFInstallable<MappingEditionUI>::installed()->editMapping(copy);
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(m_dialog->kindFilter(), 0);
        QCOMPARE(m_dialog->currentMapping(), table()->findMapping(node("/group/b"), 0));
    }

    // --- Editor ----------------------------------------------------------------------

    void midiChannelSurvivesAControllerChange()
    {
        map("/group/a", "/midiin/all/16/cc7");
        makeDialog();
        QCOMPARE(w<QComboBox>("midiChannelCombo")->currentText(), QStringLiteral("16"));
        QSpinBox *number = w<QSpinBox>("midiCCNumSpin");
        QCOMPARE(number->value(), 7);
        number->setFocus();
        // One step in the spin box turns 7 into 8. The channel URL is put together anew, and MIDI
        // channel 16 must not fall back to 1 in doing so.
        QTest::keyClick(number, Qt::Key_Up);
        QCOMPARE(url(table()->findMapping(node("/group/a"), 1)), QStringLiteral("/midiin/all/16/cc8"));
        QCOMPARE(undo()->count(), 1);
        QCOMPARE(w<QComboBox>("midiChannelCombo")->currentText(), QStringLiteral("16"));
    }

    void encodingLimitsTheControllerNumber()
    {
        map("/group/a", "/midiin/all/1/cc120");
        map("/group/b", "/midiin/all/1/cc7[hr]");
        makeDialog();
        QComboBox *encoding = w<QComboBox>("midiCCTypeCombo");
        QSpinBox *number = w<QSpinBox>("midiCCNumSpin");
        QCOMPARE(number->maximum(), 127);
        QCOMPARE(number->value(), 120);
        list()->setCurrentRow(1);
        QCOMPARE(encoding->currentText(), QStringLiteral("Absolute (14 bits)"));
        // The 14-bit encoding allows controllers up to 95, so the spin box's maximum depends on
        // the row.
        QCOMPARE(number->maximum(), 95);
        list()->setCurrentRow(0);
        // The maximum has to go back to 127 before the value is set; otherwise the spin box would
        // clamp 120 to 95.
        QCOMPARE(number->value(), 120);
        encoding->setFocus();
        QTest::keyClick(encoding, Qt::Key_Down);
        QCOMPARE(encoding->currentIndex(), 1);
        // Controller 120 does not exist in the new encoding, so the spin box ends at 95 again and
        // the mapping gets a number within that limit.
        QCOMPARE(number->maximum(), 95);
        QVERIFY(url(table()->findMapping(node("/group/a"), 1)).endsWith(QStringLiteral("[hr]")));
    }

    void notesFromOctaveAndName_data()
    {
        QTest::addColumn<int>("octave");
        QTest::addColumn<int>("noteIndex");
        QTest::addColumn<int>("note");
        // The note number is (octave + 2) * 12 + index: octave 0 C gives 24, and octave 8 G gives
        // 120 + 7 = 127.
        QTest::newRow("octave -2 C") << -2 << 0 << 0;
        QTest::newRow("octave 0 C") << 0 << 0 << 24;
        QTest::newRow("octave 8 G") << 8 << 7 << 127;
    }

    void notesFromOctaveAndName()
    {
        QFETCH(int, octave);
        QFETCH(int, noteIndex);
        QFETCH(int, note);
        map("/group/a", "/midiin/all/1/C3");
        makeDialog();
        QVERIFY(w<QGroupBox>("midiNoteDetailsGB")->isVisibleTo(m_dialog.get()));
        QVERIFY(!w<QGroupBox>("midiCCDetailsGB")->isVisibleTo(m_dialog.get()));
        // Each of the two edits takes effect at once, so the state between them must be a real
        // note too. In the last row C3 becomes G3, note 67, and then G8, note 127.
        w<QComboBox>("midiNoteCombo")->setCurrentIndex(noteIndex);
        w<QSpinBox>("midiNoteOctaveSpin")->setValue(octave);
        // Reads the note number from the channel behind the new URL instead of comparing names,
        // which checks the naming of octaves as well.
        const auto *channel = dynamic_cast<const MidiNoteChannel *>(
            registry()->findChannel(url(table()->findMapping(node("/group/a"), 1)).toStdString(), false));
        QVERIFY(channel);
        QCOMPARE(int(channel->note()), note);
    }

    void notesAbove127AreRefused()
    {
        // G8 is (8 + 2) * 12 + 7 = 127, the highest MIDI note, so one step down the list of names
        // asks for 128.
        map("/group/a", "/midiin/all/5/G8");
        makeDialog();
        QCOMPARE(w<QSpinBox>("midiNoteOctaveSpin")->value(), 8);
        QComboBox *name = w<QComboBox>("midiNoteCombo");
        QCOMPARE(name->currentText(), QStringLiteral("G"));
        name->setFocus();
        QTest::keyClick(name, Qt::Key_Down);
        // Note 128 does not exist: the mapping keeps note 127 on channel 5,
        // and the widgets show it again.
        QCOMPARE(url(table()->findMapping(node("/group/a"), 1)), QStringLiteral("/midiin/all/5/G8"));
        QCOMPARE(undo()->count(), 0);
        QCOMPARE(name->currentText(), QStringLiteral("G"));
        QCOMPARE(w<QComboBox>("midiChannelCombo")->currentText(), QStringLiteral("5"));
    }

    void dmxChannelsShownAndEdited()
    {
        startDmx();
        // The suffix "[16]" makes a pair of this channel and the next, here 511 and 512. A pair
        // can therefore start at 511 at the latest.
        map("/group/a", "/dmxin/Dmx Input/511[16]");
        map("/group/b", "/dmxin/Dmx Input/512");
        map("/group/c", "/dmxin/Dmx Input/5");
        makeDialog();
        QTest::mouseClick(w<QPushButton>("dmxFilterButton"), Qt::LeftButton);
        QSpinBox *number = w<QSpinBox>("dmxChannelSpin");
        QCheckBox *sixteen = w<QCheckBox>("dmx16bitsCheckBox");
        list()->setCurrentRow(0);
        QVERIFY(w<QGroupBox>("dmxSettingsGB")->isVisibleTo(m_dialog.get()));
        QVERIFY(!w<QWidget>("sourceDevWidget")->isVisibleTo(m_dialog.get()));
        QVERIFY(sixteen->isChecked());
        QCOMPARE(number->maximum(), 511);
        QCOMPARE(number->value(), 511);
        // The 8-bit 512 right after the 16-bit pair is not clamped to 511.
        list()->setCurrentRow(1);
        QVERIFY(!sixteen->isChecked());
        QCOMPARE(number->maximum(), 512);
        QCOMPARE(number->value(), 512);
        saveScreen(QStringLiteral("mappingsdialog-dmx.png"));
        // Checking "16 bits" on 512 finds no pair: nothing changes.
        QTest::mouseClick(sixteen, Qt::LeftButton);
        QCOMPARE(url(table()->findMapping(node("/group/b"), 2)), QStringLiteral("/dmxin/Dmx Input/512"));
        // The refused edit leaves no undo step, and the check box goes back to what the mapping
        // says.
        QCOMPARE(undo()->count(), 0);
        QVERIFY(!sixteen->isChecked());
        // On 5 it maps the pair 5-6; the spin box then ends at 511.
        list()->setCurrentRow(2);
        QCOMPARE(number->value(), 5);
        QTest::mouseClick(sixteen, Qt::LeftButton);
        QCOMPARE(url(table()->findMapping(node("/group/c"), 2)), QStringLiteral("/dmxin/Dmx Input/5[16]"));
        QCOMPARE(number->maximum(), 511);
        number->setFocus();
        QTest::keyClick(number, Qt::Key_Up);
        QCOMPARE(url(table()->findMapping(node("/group/c"), 2)), QStringLiteral("/dmxin/Dmx Input/6[16]"));
        // Edits of one mapping in a row make one undo step.
        QCOMPARE(undo()->count(), 1);
        // A single undo goes from "6[16]" past "5[16]" back to "5", and the spin box gets its
        // larger maximum back.
        undo()->undo();
        QCOMPARE(url(table()->findMapping(node("/group/c"), 2)), QStringLiteral("/dmxin/Dmx Input/5"));
        QCOMPARE(number->value(), 5);
        QCOMPARE(number->maximum(), 512);
        QVERIFY(!sixteen->isChecked());
    }

    void dmxControlAddedOnChannelOne()
    {
        startDmx();
        makeDialog();
        // Called through the installed editor interface, not on the dialog directly. A new DMX
        // mapping starts on channel 1 of the input "Dmx Input".
        CFInstallable<MappingEditionUI>::installed()->addMapping(node("/group/d"), ControlDeviceDmxIn);
        QCOMPARE(url(table()->findMapping(node("/group/d"), 2)), QStringLiteral("/dmxin/Dmx Input/1"));
        QCOMPARE(w<QSpinBox>("dmxChannelSpin")->value(), 1);
    }

    void relativeAndAbsoluteChannels()
    {
        map("/group/a", "/midiin/all/1/cc7");
        // The suffix "[2s]" marks a relative controller, which sends steps and not positions. It
        // has no source range to limit or toggle, so sensitivity and the circular option take
        // their place.
        map("/group/b", "/midiin/all/1/cc8[2s]");
        makeDialog();
        QWidget *d = m_dialog.get();
        QVERIFY(w<QWidget>("sourceRange")->isVisibleTo(d));
        QVERIFY(w<QCheckBox>("toggleCheckBox")->isVisibleTo(d));
        QVERIFY(!w<QFrame>("sensitivityFrame")->isVisibleTo(d));
        QVERIFY(!w<QCheckBox>("circularCheckBox")->isVisibleTo(d));
        list()->setCurrentRow(1);
        QVERIFY(!w<QWidget>("sourceRange")->isVisibleTo(d));
        QVERIFY(!w<QLabel>("sourceRangeLabel")->isVisibleTo(d));
        QVERIFY(!w<QCheckBox>("toggleCheckBox")->isVisibleTo(d));
        QVERIFY(w<QFrame>("sensitivityFrame")->isVisibleTo(d));
        QVERIFY(w<QCheckBox>("circularCheckBox")->isVisibleTo(d));
        QVERIFY(w<QWidget>("targetRange")->isVisibleTo(d));
        // The stored 1.0 sits at 55 % of the slider's travel.
        const QSlider *sensitivity = w<QSlider>("sensitivitySlider");
        // Sensitivity runs from -10 to 10, as sensitivityEnds shows, so 1.0 lies at (1 + 10) / 20
        // = 0.55 of the travel.
        QCOMPARE(double(sensitivity->value() - sensitivity->minimum()) / (sensitivity->maximum() - sensitivity->minimum()),
            0.55);
        saveArtifact(d, "editor-relative.png");
    }

    void textAndTriggerNodesHideTheParameters_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shown");
        // Scaling and filtering make sense for a level. A text or a trigger has no range, so just
        // the source channel can be edited.
        QTest::newRow("level") << "/stage/selected/opacity" << true;
        QTest::newRow("text") << "/stage/selected/name" << false;
        QTest::newRow("trigger") << "/app/go" << false;
    }

    void textAndTriggerNodesHideTheParameters()
    {
        QFETCH(QString, path);
        QFETCH(bool, shown);
        map(path.toUtf8().constData(), "/midiin/all/1/cc7");
        makeDialog();
        QVERIFY(w<QGroupBox>("_1_sourceChannelGroup")->isVisibleTo(m_dialog.get()));
        QCOMPARE(w<QGroupBox>("_2_mappingParamsGroup")->isVisibleTo(m_dialog.get()), shown);
        QCOMPARE(w<QGroupBox>("_3_filterParamsGroup")->isVisibleTo(m_dialog.get()), shown);
    }

    void filterRows()
    {
        // Edits that follow each other closely merge into one undo step. With this clock the test
        // decides how much time lies between them.
        ManualClock clock;
        map("/group/a", "/midiin/all/1/cc7");
        makeDialog();
        QWidget *d = m_dialog.get();
        QTest::mouseClick(w<QCheckBox>("filterCheckBox"), Qt::LeftButton);
        const ControlNodeMapping *mapping = table()->findMapping(node("/group/a"), 1);
        QVERIFY(mapping->settings().filterSettings.active);
        QCOMPARE(w<QLabel>("filterParam1Label")->text(), QStringLiteral("Duration (sec)"));
        QVERIFY(w<QSlider>("filterParam1Slider")->isVisibleTo(d));
        QVERIFY(!w<QSlider>("filterParam2Slider")->isVisibleTo(d));
        const QSlider *first = w<QSlider>("filterParam1Slider");
        QCOMPARE(double(first->value()) / first->maximum(), 0.2);

        QComboBox *type = w<QComboBox>("filterComboBox");
        type->setFocus();
        // Ten seconds between the edits keep them apart: switching the filter on and the two type
        // changes make the three steps counted at the end.
        clock.advanceMs(10000);
        QTest::keyClick(type, Qt::Key_Down);
        clock.advanceMs(10000);
        QTest::keyClick(type, Qt::Key_Down);
        QCOMPARE(type->currentText(), QStringLiteral("Attack Release"));
        // Looked up again after the edits, since they may have replaced the mapping.
        mapping = table()->findMapping(node("/group/a"), 1);
        QCOMPARE(mapping->settings().filterSettings.filterType, 2);
        // One value for each of Attack, Decay and Release, in this order. The filter has no fourth
        // parameter, so the fourth row stays hidden.
        QCOMPARE(mapping->settings().filterSettings.parameters, (std::vector<double>{0.2, 0.0, 0.6}));
        QStringList labels;
        for (const char *name : {"filterParam1Label", "filterParam2Label", "filterParam3Label", "filterParam4Label"})
            if (w<QLabel>(name)->isVisibleTo(d))
                labels << w<QLabel>(name)->text();
        QCOMPARE(labels, (QStringList{"Attack", "Decay", "Release"}));
        saveArtifact(d, "editor-filter.png");
        QCOMPARE(undo()->count(), 3);
    }

    void sensitivityEnds()
    {
        // A relative controller, as the sensitivity slider is hidden for absolute ones.
        map("/group/a", "/midiin/all/1/cc8[bo]");
        makeDialog();
        Slider *slider = w<Slider>("sensitivitySlider");
        QVERIFY(slider->isVisible());
        // The value column shows the sensitivity itself, not a percentage.
        QCOMPARE(slider->valueText(), QStringLiteral("1"));
        // Typed into the value column...
        QTest::mouseDClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 5, slider->height() / 2));
        QVERIFY(slider->editor() && slider->editor()->isVisible());
        QTest::keyClicks(slider->editor(), QStringLiteral("10"));
        QTest::keyClick(slider->editor(), Qt::Key_Return);
        QCOMPARE(table()->findMapping(node("/group/a"), 1)->settings().sensitivity, 10.0);
        // ... and a click at the left end of the track.
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(1, slider->height() / 2));
        // The far left of the track is the lower end of the range, -10, and not zero.
        QCOMPARE(table()->findMapping(node("/group/a"), 1)->settings().sensitivity, -10.0);
        QVERIFY(undo()->count() > 0);
    }

    // The bounds' texts show whole in their boxes: no leading digit lost
    // past the widget's edge.
    void rangeTextsFitTheirBoxes()
    {
        map("/group/a", "/midiin/all/1/cc7");
        makeDialog();
        saveArtifact(m_dialog.get(), "editor-range-texts.png");
        for (const char *name : {"sourceRange", "targetRange"}) {
            auto *range = w<QRangeWidget>(name);
            QVERIFY(range->isVisible());
            const QFontMetrics metrics = range->fontMetrics();
            for (const auto &[text, box] : {std::make_pair(range->minText(6), range->minTextRect()),
                     std::make_pair(range->maxText(6), range->maxTextRect())}) {
                // The rectangle the text takes when centred in its box. Text that is too wide
                // sticks out on both sides, so containment also fails when the first digit is cut
                // off.
                const QRect needed = metrics.boundingRect(box, Qt::AlignCenter, text);
                QVERIFY2(box.contains(needed) && box.left() >= 0 && box.right() < range->width(),
                    qPrintable(QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(QLatin1String(name), text)
                                   .arg(needed.width()).arg(box.width())));
            }
        }
        // The argument is the number of characters to fill: 6 gives "0.0000", and 8 gives
        // "1.000000" in the next test.
        QCOMPARE(w<QRangeWidget>("targetRange")->minText(6), QStringLiteral("0.0000"));
    }

    void rangeHandlesDraggedChangeTheMapping()
    {
        map("/group/a", "/midiin/all/1/cc7");
        makeDialog();
        auto *range = w<QRangeWidget>("targetRange");
        QVERIFY(range->isVisible());
        // The bounds read in the node's units; the source in the channel's.
        QCOMPARE(range->maxText(8), QStringLiteral("1.000000"));
        QCOMPARE(w<QRangeWidget>("sourceRange")->maxText(8), QStringLiteral("127"));
        saveArtifact(m_dialog.get(), "editor-ranges.png");

        // The minimum's handle sits at the top left of the track: grab it and
        // drag it to a quarter.
        const int y = range->height() / 2;
        // Pressed near the top edge, at the x of the current minimum 0.0. The result 1 stands for
        // the minimum's handle.
        QTest::mousePress(range, Qt::LeftButton, Qt::NoModifier, QPoint(range->xOfValue(0.0), 1));
        QCOMPARE(range->grabbedHandle(), 1);
        const int quarter = range->xOfValue(0.25);
        // Built by hand so that it carries the held left button, without which the move would not
        // count as dragging.
        QMouseEvent move(QEvent::MouseMove, QPointF(quarter, y), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(range, &move);
        QTest::mouseRelease(range, Qt::LeftButton, Qt::NoModifier, QPoint(quarter, y));
        const double dragged = range->minValue();
        // The handle moves by whole pixels, so a quarter is hit only approximately. The mapping,
        // however, must store exactly the value the widget reports.
        QVERIFY(std::abs(dragged - 0.25) < 0.01);
        QCOMPARE(table()->findMapping(node("/group/a"), 1)->settings().targetMin, dragged);
        QCOMPARE(table()->findMapping(node("/group/a"), 1)->settings().targetMax, 1.0);
        QVERIFY(undo()->count() > 0);
        // A drag may leave more than one step on the stack, so the test undoes until nothing is
        // left.
        while (undo()->canUndo())
            undo()->undo();
        QCOMPARE(table()->findMapping(node("/group/a"), 1)->settings().targetMin, 0.0);
        // The widget follows the mapping back.
        QCOMPARE(range->minValue(), 0.0);
    }

    void missingDeviceReadsOffline()
    {
        // Filled in by hand, because no device "Gone" exists that could supply the channel's
        // details.
        MappingSettings settings;
        settings.channelInfos.url = "/hid/Gone/button/1";
        settings.channelInfos.name = "button/1";
        settings.channelInfos.device.kind = ControlDeviceHid;
        settings.channelInfos.device.url = "/hid/Gone";
        settings.channelInfos.device.name = "Gone";
        table()->setMapping(node("/group/a"), settings);
        makeDialog();
        // HID devices are kind 4, which is listed under "PS3/4".
        entry(m_dialog->otherKindMenu(), "PS3/4")->trigger();
        QCOMPARE(list()->count(), 1);
        QComboBox *devices = w<QComboBox>("sourceDevCombo");
        // The device name comes from the stored settings, as the registry has none to offer.
        QCOMPARE(devices->currentText(), QStringLiteral("Offline:Gone"));
        QVERIFY(w<QWidget>("sourceDevWidget")->isVisibleTo(m_dialog.get()));
        // The editing widgets are hidden; should a signal reach the editor
        // anyway, it changes nothing.
        w<QCheckBox>("toggleCheckBox")->click();
        w<QCheckBox>("filterCheckBox")->click();
        w<QLineEdit>("otherChannel")->setText("button/2");
        QVERIFY(table()->findMapping(node("/group/a"), 4)->settings() == settings);
        QCOMPARE(undo()->count(), 0);
    }

    void flatChannelRangeShowsZero()
    {
        auto gadget = std::make_unique<TestDevice>("Gadget", ControlDeviceOther);
        QVERIFY(gadget->open());
        // Value, minimum and maximum are all 0.5, so the position within the range would be 0 / 0.
        // It has to read 0 and not become NaN.
        gadget->addChannel(new TestChannel("real/flat", gadget.get(), CFValue(0.5, 0.5, 0.5), false));
        map("/group/a", "/other/Gadget/real/flat");
        m_others.push_back(std::move(gadget));
        makeDialog();
        entry(m_dialog->otherKindMenu(), "Other")->trigger();
        QCOMPARE(list()->currentRow(), 0);
        const auto *range = w<QRangeWidget>("sourceRange");
        QCOMPARE(range->currentValue(), 0.0);
        // And so after the live refresh.
        QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "onRefreshValues"));
        QCOMPARE(range->currentValue(), 0.0);
    }

    // --- Learning --------------------------------------------------------------------

    void keyPressIsLearned()
    {
        map("/group/a", "/key/all/q");
        makeDialog();
        QTest::mouseClick(w<QPushButton>("keyboardFilterButton"), Qt::LeftButton);
        QCOMPARE(w<QLineEdit>("keybChannel")->text(), QStringLiteral("q"));
        learnWith(w<QPushButton>("keybLearnButton"), [](QMessageBox *box) {
            QCOMPARE(box->objectName(), QStringLiteral("LearnDialog"));
            QCOMPARE(box->informativeText(), QStringLiteral("Waiting for keyboard event..."));
            QCOMPARE(box->windowModality(), Qt::WindowModal);
            // Sent to the box and not to the dialog, since the box is the active window while
            // learning.
            QTest::keyClick(box, Qt::Key_W, Qt::NoModifier);
        });
        QCOMPARE(url(table()->findMapping(node("/group/a"), 0)), QStringLiteral("/key/all/w"));
        QCOMPARE(w<QLineEdit>("keybChannel")->text(), QStringLiteral("w"));
        // Learning a key is a single undo step, made when the box closes with a result.
        QCOMPARE(undo()->count(), 1);
    }

    void cancelChangesNothing()
    {
        map("/group/a", "/key/all/q");
        makeDialog();
        QTest::mouseClick(w<QPushButton>("keyboardFilterButton"), Qt::LeftButton);
        learnWith(w<QPushButton>("keybLearnButton"), [](QMessageBox *box) {
            // Closes the box without a result, so neither the mapping nor the undo stack may
            // change.
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        });
        QCOMPARE(url(table()->findMapping(node("/group/a"), 0)), QStringLiteral("/key/all/q"));
        QCOMPARE(undo()->count(), 0);
    }

    void twoMidiEventsMakeOneChange()
    {
        map("/group/a", "/midiin/all/1/cc1");
        makeDialog();
        learnWith(w<QPushButton>("midiLearnButton"), [this](QMessageBox *box) {
            QCOMPARE(box->informativeText(), QStringLiteral("Waiting for MIDI event..."));
            // Both arrive before the next tick: one trigger announces both.
            QVERIFY(m_system->send("Pad", {0xB2, 0x15, 0x40}));
            QVERIFY(m_system->send("Pad", {0xB2, 0x16, 0x40}));
        });
        // The first event wins: controller 21 on channel 3 is mapped, and controller 22 adds
        // neither a change nor an undo step.
        QCOMPARE(url(table()->findMapping(node("/group/a"), 1)), QStringLiteral("/midiin/all/3/cc21"));
        QCOMPARE(undo()->count(), 1);
    }

    void onlyTheMergedMidiInputIsLearned()
    {
        map("/group/a", "/midiin/all/1/cc1");
        makeDialog();
        // The port is learnable too (it has URL observers then), yet its copy
        // of the event must not win over the merged input's.
        learnWith(w<QPushButton>("midiLearnButton"), [this](QMessageBox *) {
            // 0x91 is a note-on for MIDI channel 2, and 0x3C is note 60: (3 + 2) * 12, which is C3
            // in this numbering.
            QVERIFY(m_system->send("Pad", {0x91, 0x3C, 0x40}));
        });
        // The device part has to be "all", the merged input, and not "Pad", where the event came
        // in.
        QVERIFY(url(table()->findMapping(node("/group/a"), 1)).startsWith(QStringLiteral("/midiin/all/2/C3")));
    }

    void oscToAParameterPathIsIgnored()
    {
        if (QStandardPaths::findExecutable("oscsend").isEmpty())
            QSKIP("liblo-tools is missing (scripts/packages.txt installs it)");
        m_osc = std::make_unique<OscPackDevice>("Korvalite");
        m_osc->setAutoCreateChannels(true);
        QVERIFY(m_osc->open());
        // Any free port will do, so test runs side by side do not fight over a fixed one.
        const std::uint16_t port = freePort();
        m_osc->setSettings(port, "", 0);
        QVERIFY(m_osc->start());
        map("/group/a", "/osc/Korvalite/parameter");
        makeDialog();
        QTest::mouseClick(w<QPushButton>("oscFilterButton"), Qt::LeftButton);
        QCOMPARE(list()->currentRow(), 0);
        learnWith(w<QPushButton>("oscLearnButton"), [port](QMessageBox *box) {
            QCOMPARE(box->informativeText(), QStringLiteral("Waiting for event..."));
            QProcess send;
            // Goes first on purpose: this is the path of a node in the document, so it addresses
            // that parameter. Were it learnable, it would win over "/fader/9" and the URL check
            // below would fail.
            send.start("oscsend", {"127.0.0.1", QString::number(port), "/stage/selected/opacity", "f", "0.5"});
            QVERIFY(send.waitForFinished());
            QCOMPARE(send.exitCode(), 0);
            send.start("oscsend", {"127.0.0.1", QString::number(port), "/fader/9", "f", "0.25"});
            QVERIFY(send.waitForFinished());
            QCOMPARE(send.exitCode(), 0);
        });
        QCOMPARE(url(table()->findMapping(node("/group/a"), 3)), QStringLiteral("/osc/Korvalite//fader/9"));
        QCOMPARE(w<QLineEdit>("oscChannel")->text(), QStringLiteral("/fader/9"));
        QCOMPARE(undo()->count(), 1);
    }

    // ArtDmx from the desk reaches "ArtNet In"; "Dmx Input" stands for it and
    // is the one learned. Input to "ArtNet In 2", which nothing selected,
    // is not. The learned row then drives its node.
    void dmxIsLearnedThroughTheSelectedInput()
    {
        startDmx();
        map("/group/a", "/dmxin/Dmx Input/1");
        makeDialog();
        QTest::mouseClick(w<QPushButton>("dmxFilterButton"), Qt::LeftButton);
        QCOMPARE(list()->currentRow(), 0);
        LoopbackDmxInputs *dmx = m_dmx.get();
        learnWith(w<QPushButton>("dmxLearnButton"), [this, dmx](QMessageBox *box) {
            QCOMPARE(box->informativeText(), QStringLiteral("Waiting for DMX event..."));
            const int heard = dmx->heardByUnselected.count;
            // Input for universe 1 reaches just the unselected "ArtNet In 2". The second send, to
            // universe 0, is the one that should be learned, as channel 5.
            QVERIFY(dmx->send(1, 9, 200));
            // Waits until the unselected input has really received the data. Without that, an open
            // box might just mean that the packet was still on its way.
            QTRY_VERIFY(dmx->heardByUnselected.count > heard);
            QVERIFY(m_dialog->learnBox() && m_dialog->learnBox()->result() != QDialog::Accepted);
            QVERIFY(dmx->send(0, 5, 200));
        });
        QCOMPARE(url(table()->findMapping(node("/group/a"), 2)), QStringLiteral("/dmxin/Dmx Input/5"));
        QCOMPARE(w<QSpinBox>("dmxChannelSpin")->value(), 5);
        QVERIFY(!w<QCheckBox>("dmx16bitsCheckBox")->isChecked());
        QCOMPARE(undo()->count(), 1);
        saveScreen(QStringLiteral("mappingsdialog-dmx-learned.png"));

        // Mappings drive their nodes only while the table is active.
        if (!table()->isActive())
            table()->activate();
        // 51 of 255 is 0.2, the position expected of a node that runs from 0 to 1.
        QVERIFY(dmx->send(0, 5, 51));
        // The node has no owner here: its position is what the mapping set.
        QVERIFY(LoopbackDmxInputs::tickUntil([this] {
            // Values from the devices are collected in the table and reach the nodes when this is
            // called, so it has to follow every tick.
            table()->applyPendingValues();
            return std::abs(node("/group/a")->position() - 0.2) < 1e-9;
        }));
    }

    void learningSurvivesADeviceDeletedMeanwhile()
    {
        auto kept = std::make_unique<TestDevice>("Kept", ControlDeviceOsc);
        auto gone = std::make_unique<TestDevice>("Gone", ControlDeviceOsc);
        QVERIFY(kept->open() && kept->start());
        QVERIFY(gone->open() && gone->start());
        map("/group/a", "/osc/Kept/real/x");
        makeDialog();
        QTest::mouseClick(w<QPushButton>("oscFilterButton"), Qt::LeftButton);
        TestDevice *keptDevice = kept.get();
        learnWith(w<QPushButton>("oscLearnButton"), [&](QMessageBox *) {
            // During learning the dialog observes the devices it may learn from, which is why
            // deleting one in the middle matters.
            QCOMPARE(keptDevice->observerCount(), std::size_t(1));
            // Deleted while it is being observed: when learning ends, the dialog must not touch it
            // any more.
            gone.reset();
            // Queued only; the ticker announces it on its next round, and this ends the learning.
            keptDevice->queueValue("real/y", CFValue(0.5, 0.0, 1.0));
        });
        QCOMPARE(url(table()->findMapping(node("/group/a"), 3)), QStringLiteral("/osc/Kept/real/y"));
        // The observer is taken off again, so later events on this device do not reach a finished
        // learning session.
        QCOMPARE(keptDevice->observerCount(), std::size_t(0));
        // The mapping and the dialog still refer to this device, so it has to live until cleanup.
        m_others.push_back(std::move(kept));
    }

    // --- Adding ----------------------------------------------------------------------

    void addButtonWarnings()
    {
        DialogResponder responder;
        makeDialog();
        QTest::mouseClick(w<QPushButton>("allFilterButton"), Qt::LeftButton);
        // Queued before the click, because the message box holds up the click until it is
        // answered.
        responder.queue(QMessageBox::Ok);
        QTest::mouseClick(w<QToolButton>("addMappingButton"), Qt::LeftButton);
        // "All" names no single kind, so there is nothing to tell which kind of control to add:
        // the user is asked to choose, and no menu opens.
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages[0].title, QStringLiteral("Choose controller type"));
        QVERIFY(!m_dialog->addControlMenu()->isVisible());

        // Without the MIDI service there is no MIDI input.
        m_service.reset();
        // The devices found earlier stay registered when the service goes, so the test deletes
        // them by hand.
        const std::vector<ControlDevice *> midi = registry()->devicesOfKind(ControlDeviceMidiIn);
        for (ControlDevice *device : midi)
            delete device;
        // The device it pointed to has just been deleted.
        m_pad = nullptr;
        QTest::mouseClick(w<QPushButton>("midiFilterButton"), Qt::LeftButton);
        responder.queue(QMessageBox::Ok);
        QTest::mouseClick(w<QToolButton>("addMappingButton"), Qt::LeftButton);
        QCOMPARE(responder.messages.size(), 2);
        QCOMPARE(responder.messages[1].title, QStringLiteral("No device available"));
        QCOMPARE(responder.messages[1].text, QStringLiteral("There are no Midi In devices connected"));
        QCOMPARE(responder.messages[1].kind, Dialogs::MessageKind::Warning);
        // No message box appeared beyond the two that were answered.
        QCOMPARE(responder.unexpected, 0);
    }

    void addingFromTheParameterTree()
    {
        makeDialog();
        QTest::mouseClick(w<QPushButton>("keyboardFilterButton"), Qt::LeftButton);
        QTest::mouseClick(w<QToolButton>("addMappingButton"), Qt::LeftButton);
        QMenu *menu = m_dialog->addControlMenu();
        QTRY_VERIFY(menu->isVisible());
        // The first two groups come with every document; the other three are those made in init.
        QCOMPARE(entries(menu), (QStringList{"presets>", "surfaces>", "stage>", "app>", "group>"}));
        QMenu *app = subMenu(menu, "app");
        // "info" cannot be mapped and has no children, so it is listed but disabled.
        QCOMPARE(entries(app), (QStringList{"go", "info(off)"}));
        QMenu *selected = subMenu(subMenu(menu, "stage"), "selected");
        QVERIFY(selected);
        QCOMPARE(entries(selected), (QStringList{"opacity", "name"}));
        saveArtifact(menu, "add-menu.png");
        entry(selected, "opacity")->trigger();
        // Triggering an action from code does not close its menu as a click would.
        menu->hide();
        const ControlNodeMapping *mapping = table()->findMapping(node("/stage/selected/opacity"), 0);
        QVERIFY(mapping);
        // A new keyboard mapping starts on the key "q" until another one is learned.
        QCOMPARE(url(mapping), QStringLiteral("/key/all/q"));
        QCOMPARE(m_dialog->currentMapping(), mapping);
        QCOMPARE(undo()->count(), 1);

        // Learn, then a key press, changes its key.
        learnWith(w<QPushButton>("keybLearnButton"), [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_K); });
        QCOMPARE(url(table()->findMapping(node("/stage/selected/opacity"), 0)), QStringLiteral("/key/all/k"));
    }

    void addingOnAMappedNodeResetsIt()
    {
        MappingSettings settings;
        // Settings that differ from the defaults in toggle and source range, so that a reset can
        // be seen.
        settings.channelInfos = ChannelInfos(*m_keyboard->keyChannel("w", false, true));
        settings.toggle = true;
        settings.sourceMax = 0.5;
        table()->setMapping(node("/group/c"), settings);
        map("/group/a", "/key/all/e");
        makeDialog();
        // Hidden first, to check that adding a control brings the window back.
        m_dialog->hide();
        m_dialog->addMapping(node("/group/c"), ControlDeviceKey);
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(m_dialog->kindFilter(), 0);
        const ControlNodeMapping *mapping = table()->findMapping(node("/group/c"), 0);
        QVERIFY(!mapping->settings().toggle);
        QCOMPARE(mapping->settings().sourceMax, 1.0);
        QCOMPARE(m_dialog->currentMapping(), mapping);
        // Adding on a node that already has a keyboard mapping puts it back to defaults and makes
        // no second one.
        QCOMPARE(table()->mappings().size(), std::size_t(2));
    }

    void oscChannelMenu()
    {
        m_osc = std::make_unique<OscPackDevice>("Korvalite");
        m_osc->setAutoCreateChannels(true);
        QVERIFY(m_osc->open());
        // Creates the channels, as received messages would, so the menu has something to list.
        m_osc->getChannel("/a/b", true);
        m_osc->getChannel("/c", true);
        // One of the program's own paths is not offered.
        m_osc->getChannel("/stage/selected/opacity", true);
        map("/group/a", "/osc/Korvalite//c");
        makeDialog();
        QTest::mouseClick(w<QPushButton>("oscFilterButton"), Qt::LeftButton);
        QMenu *menu = w<QPushButton>("oscChooseChannelButton")->menu();
        // The menu is filled whenever it is about to show. Announcing this twice proves that it is
        // emptied first and that entries do not pile up.
        Q_EMIT menu->aboutToShow();
        Q_EMIT menu->aboutToShow();
        // The parts of an address become levels: "/a/b" is the entry "b" in the submenu "a", while
        // "/c" stands at the top.
        QCOMPARE(entries(menu), (QStringList{"a>", "c"}));
        QCOMPARE(entries(subMenu(menu, "a")), QStringList{"b"});
        entry(subMenu(menu, "a"), "b")->trigger();
        QCOMPARE(url(table()->findMapping(node("/group/a"), 3)), QStringLiteral("/osc/Korvalite//a/b"));
        QCOMPARE(w<QLineEdit>("oscChannel")->text(), QStringLiteral("/a/b"));

        // An entry whose device has gone is not followed.
        QAction *c = entry(menu, "c");
        // The mapping goes before its device does, which leaves the stale menu entry as the one
        // thing that still refers to it.
        table()->clear();
        m_osc.reset();
        c->trigger();
        QCOMPARE(table()->mappings().size(), std::size_t(0));
    }

    // --- Clipboard -------------------------------------------------------------------

    void copyThenPaste()
    {
        MappingSettings settings;
        // Another controller and MIDI channel than the target has, so the paste shows whether the
        // channel is carried over as well.
        settings.channelInfos = ChannelInfos(*registry()->findChannel("/midiin/all/2/cc5", true));
        settings.toggle = true;
        settings.targetMin = 0.25;
        settings.sensitivity = 3.0;
        settings.filterSettings.active = true;
        settings.filterSettings.setFilterType(2);
        table()->setMapping(node("/group/a"), settings);
        map("/group/b", "/midiin/all/1/cc9");
        makeDialog();
        list()->setCurrentRow(0);
        QTest::mouseClick(w<QPushButton>("copySettingsButton"), Qt::LeftButton);
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat("Korvalite/ControlSettings"));
        list()->setCurrentRow(1);
        QTest::mouseClick(w<QPushButton>("pasteSettingsButton"), Qt::LeftButton);
        // Pasting replaces everything, the source channel included: both nodes now listen to
        // controller 5 on channel 2. It counts as one undo step.
        QVERIFY(table()->findMapping(node("/group/b"), 1)->settings() == settings);
        QCOMPARE(undo()->count(), 1);
    }

    void foreignOrDamagedClipboard_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("text");
        MappingSettings settings;
        settings.channelInfos.url = "/midiin/all/1/cc3";
        // A well-formed block. The truncated and trailing rows are made from it, so each is wrong
        // in one respect only.
        QByteArray good;
        {
            QDataStream stream(&good, QIODevice::WriteOnly);
            stream << mappingSettingsToVariant(settings);
        }
        QByteArray huge;
        {
            QDataStream stream(&huge, QIODevice::WriteOnly);
            // Announces 2147483647 entries and then ends. Reading has to stop at the end of the
            // data and must not rely on the count.
            stream << quint32(0x7fffffff);
        }
        QByteArray empty;
        {
            QDataStream stream(&empty, QIODevice::WriteOnly);
            // Can be read without an error but names no channel, so there is nothing to paste.
            stream << QVariantMap();
        }
        QTest::newRow("plain text") << QByteArray() << true;
        QTest::newRow("truncated") << good.left(good.size() / 2) << false;
        QTest::newRow("huge count") << huge << false;
        QTest::newRow("trailing bytes") << good + "xyz" << false;
        QTest::newRow("no channel") << empty << false;
        // The length is given because the data contains zero bytes, at which a plain C string
        // would end.
        QTest::newRow("garbage") << QByteArray("\x00\x00\x00\x01\x00\x00\x00\x04\xff\xff", 10) << false;
    }

    void foreignOrDamagedClipboard()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, text);
        map("/group/a", "/midiin/all/1/cc9");
        makeDialog();
        const MappingSettings before = table()->findMapping(node("/group/a"), 1)->settings();
        // Not deleted here, since the clipboard takes ownership of it.
        auto *mime = new QMimeData;
        // Plain text is offered without the program's own format, so the paste has no block to
        // read at all.
        if (text)
            mime->setText("hello");
        else
            mime->setData("Korvalite/ControlSettings", bytes);
        QGuiApplication::clipboard()->setMimeData(mime);
        QTest::mouseClick(w<QPushButton>("pasteSettingsButton"), Qt::LeftButton);
        // The whole settings are compared, so a partly applied paste is caught too.
        QVERIFY(table()->findMapping(node("/group/a"), 1)->settings() == before);
        QCOMPARE(undo()->count(), 0);
    }

private:
    // Members are destroyed in reverse order: the dialog first, then the document and the devices,
    // this system last. That is the order cleanup keeps, so leave the declarations as they are.
    std::unique_ptr<FakeMidiSystem> m_system;
    std::unique_ptr<RtMidiService> m_service;
    // Not owned here; cleanup deletes it with the devices left in the registry, and init sets it
    // anew.
    ControlDevice *m_pad = nullptr;
    std::unique_ptr<QtKeyboardDevice> m_keyboard;
    std::unique_ptr<OscPackDevice> m_osc;
    std::unique_ptr<LoopbackDmxInputs> m_dmx;
    // Devices made by single tests and kept until cleanup, because the dialog and the table still
    // refer to them when the test function returns.
    std::vector<std::unique_ptr<TestDevice>> m_others;
    std::unique_ptr<Document> m_document;
    std::unique_ptr<MappingsDialog> m_dialog;
};

KORVALITE_TEST_MAIN_PRIVATE_NETWORK(TestMappingsDialog)
#include "tst_mappingsdialog.moc"
