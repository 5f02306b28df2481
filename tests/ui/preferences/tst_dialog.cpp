// The preferences dialog as the user sees and drives it: what an empty or an
// out-of-range store shows, the feedback address field, the DMX output panels
// and the interface they hold, the warnings, and the tab that opens next time.
#include "control/devices/controldevicekind.h"
#include "dmx/artnetdevice.h"
#include "dmx/artnetinterface.h"
#include "dmx/dmxtransmitter.h"
#include "tests/support/manualclock.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/ui/preferences/preferencestesthelpers.h"
#include "ui/dmx/qartnetpopulationwidget.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

// Given to ArtNetInterfaceRegistry::setEnumeration as the list of the machine's interfaces. It
// assigns the whole vector, so nothing from an earlier listing remains, and the second entry is
// the one tests look up as "Ethernet (lo7)".
bool listLoopbackAndUnreachable(std::vector<NetworkInterfaceAddress> &addresses)
{
    // 127.0.0.7 stays on loopback (the only addresses tests may use); a
    // PortBlocker holds its Art-Net port, so its sockets cannot be bound.
    addresses = {loopbackArtNetAddress(), loopbackArtNetAddress("lo7", "127.0.0.7")};
    return true;
}

// Holds UDP port 6454 of one address without sharing it, so that the Art-Net
// interface's shared sockets on that port fail to bind while it lives.
struct PortBlocker
{
    // A failure does not throw: it leaves fd at -1. A test must therefore check fd before it
    // relies on the port being taken, or it would go on with a free port and fail somewhere less
    // obvious.
    explicit PortBlocker(const char *address)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(6454);
        ::inet_pton(AF_INET, address, &where.sin_addr);
        // The bind fails when the port is already in use. The socket is then closed at once and fd
        // reset, so the destructor does not close the same descriptor a second time.
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Closing the socket frees the port. Tests keep the blocker in a unique_ptr and call reset()
    // at the moment when the other program is meant to go away.
    ~PortBlocker()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would hold the same descriptor and close it twice, the second time perhaps closing
    // one that has since been opened for something else.
    PortBlocker(const PortBlocker &) = delete;
    PortBlocker &operator=(const PortBlocker &) = delete;

    // -1 means that no port is held.
    int fd = -1;
};

// The listing for the case where an interface appears while the dialog is open: loopback as
// before, and "Ethernet (lo9)" in addition.
bool listLoopbackPair(std::vector<NetworkInterfaceAddress> &addresses)
{
    addresses = {loopbackArtNetAddress(), loopbackArtNetAddress("lo9", "127.0.0.9")};
    return true;
}

} // namespace

// Tests the dialog through its widgets, with clicks, keys and direct lookups, and compares what it
// shows with the store and with the Art-Net interfaces behind it. State comes from three places:
// the store, cleared before each case; the installed RecordingServices; and the interface
// registry, which is shared by the whole process. A test that lists other interfaces therefore
// puts the loopback listing back at its end. Warnings are answered by a DialogResponder, whose
// answers must be queued before the action that opens the message box.
class TestPreferencesDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Clears the store alone. The registry and its interfaces keep their state from one test to
    // the next.
    void init()
    {
        QSettings().clear();
    }

    void emptyStoreShowsDefaults()
    {
        RecordingServices services;
        // The filter box follows this value. With it off, the loop below can expect all check
        // boxes to be unchecked without an exception for this one.
        services.linear = false;
        // Created before the dialog, so that a warning raised while the dialog opens is recorded
        // too; the test ends by expecting none.
        DialogResponder responder;
        ShownDialog shown;
        PreferencesDialog &d = *shown.dialog;
        QCOMPARE(d.tabWidget->currentWidget(), d.midi_tab);
        QCOMPARE(d.oscPortSpinBox->value(), 8000);
        QCOMPARE(d.oscFeedbackPortSpinBox->value(), 0);
        QVERIFY(d.oscFeedbackIpAutoRadioButton->isChecked());
        // The field shows the default address even though the automatic choice is selected, so the
        // user has something to start from when editing it.
        QCOMPARE(d.oscFeedbackIpLineEdit->text(), QString::fromLatin1(PreferencesDialog::DefaultFeedbackAddress));
        QCOMPARE(d.dmxDevComboBox->currentText(), QStringLiteral("None"));
        for (QWidget *row : {static_cast<QWidget *>(d.artNetInInterfaceComboBox), static_cast<QWidget *>(d.artNetSubnetSpinBox),
                 static_cast<QWidget *>(d.artNetUniverseSpinBox)})
            QVERIFY(!row->isVisibleTo(&d));
        QCOMPARE(d.dmxFixtureStartChannelSpinBox->value(), 1);
        QCOMPARE(d.dmxOutDevComboBox->currentText(), QStringLiteral("None"));
        for (QWidget *row : {static_cast<QWidget *>(d.dmxOutArtNetInInterfaceComboBox),
                 static_cast<QWidget *>(d.dmxOutArtNetUnicastCheckBox), static_cast<QWidget *>(d.dmxOutLEDRoutingCheckBox),
                 static_cast<QWidget *>(d.dmxOutArtNetPopulationGroupBox), static_cast<QWidget *>(d.dmxOutLedRouterGroupBox)})
            QVERIFY(!row->isVisibleTo(&d));
        // Never below the small size, nor below what the tabs' layout needs.
        QVERIFY(d.minimumSize().width() >= 440 && d.minimumSize().height() >= 300);
        QVERIFY(d.width() >= d.minimumSizeHint().width() && d.height() >= d.minimumSizeHint().height());
        QCOMPARE(d.quartzWidthtSpinBox->value(), 1024);
        QCOMPARE(d.quartzHeightSpinBox->value(), 768);
        QCOMPARE(d.quartzFpsSpinBox->value(), 60);
        // Unchecked means that logs are sent, in line with the true that OK stores for
        // send_log_at_startup.
        QVERIFY(!d.noLogsAtStartupCheckBox->isChecked());
        // Every other box is off, the filter follows the program.
        for (QCheckBox *box : d.findChildren<QCheckBox *>())
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        // The output is "None" in an empty store, so opening the dialog must not acquire an
        // Art-Net interface.
        QCOMPARE(d.holdsArtNetInterface(), false);
        QCOMPARE(responder.messages.size(), 0);

        // In the order of the tabs, as the index picks the name of the picture. value() gives an
        // empty string for an index past the end, so a tab added without a name here does not stop
        // the test.
        const QStringList names{QStringLiteral("midi"), QStringLiteral("osc"), QStringLiteral("dmxin"),
            QStringLiteral("dmxout"), QStringLiteral("medias"), QStringLiteral("misc")};
        for (int tab = 0; tab < d.tabWidget->count(); ++tab) {
            d.tabWidget->setCurrentIndex(tab);
            TestArtifacts::saveScreen(QStringLiteral("ui_preferences_") + names.value(tab));
        }
        d.tabWidget->setCurrentIndex(0);
    }

    // The store is empty at this point, so the checked box can only reflect the running program's
    // own setting.
    void filterFollowsTheProgram()
    {
        RecordingServices services;
        services.linear = true;
        ShownDialog shown;
        QVERIFY(shown.dialog->linearFilteringCheckBox->isChecked());
    }

    // A stored number outside the box's range is brought to the nearest limit: 80 becomes 1000 and
    // universe 16 becomes 15. It must not wrap round either: cut to 16 bits, port 105412 would
    // turn into 39876 instead of 65535.
    void storedValuesOutsideTheRanges_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("spinBox");
        QTest::addColumn<int>("shown");
        QTest::newRow("OSC port 80") << "oscPort" << 80 << "oscPortSpinBox" << 1000;
        QTest::newRow("120 fps") << "quartzFps" << 120 << "quartzFpsSpinBox" << 60;
        QTest::newRow("start channel 0") << "dmxStartChannel" << 0 << "dmxFixtureStartChannelSpinBox" << 1;
        QTest::newRow("universe 16") << "artNetInputUniverse" << 16 << "artNetUniverseSpinBox" << 15;
        QTest::newRow("OSC port 105412") << "oscPort" << 105412 << "oscPortSpinBox" << 65535;
        QTest::newRow("OSC feedback port 70000") << "oscFeedbackPort" << 70000 << "oscFeedbackPortSpinBox" << 65535;
    }

    // The expected number is what remains when the last key is refused. For 65536 the box holds
    // 6553, the final 6 would make 65536, which is above the limit, and so 6553 stays. 65535 is
    // typed in full, which shows that the limit itself is allowed.
    void portsEndAtTheLastUdpPort_data()
    {
        QTest::addColumn<QString>("spinBox");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("key");
        // The box refuses the keystroke that would go past 65535.
        QTest::newRow("input 99999") << "oscPortSpinBox" << "99999" << 9999 << "oscPort";
        QTest::newRow("input 65535") << "oscPortSpinBox" << "65535" << 65535 << "oscPort";
        QTest::newRow("input 65536") << "oscPortSpinBox" << "65536" << 6553 << "oscPort";
        QTest::newRow("feedback 70000") << "oscFeedbackPortSpinBox" << "70000" << 7000 << "oscFeedbackPort";
        QTest::newRow("feedback 65535") << "oscFeedbackPortSpinBox" << "65535" << 65535 << "oscFeedbackPort";
    }

    // A UDP port ends at 65535: a larger number cannot be typed, so none is
    // stored.
    void portsEndAtTheLastUdpPort()
    {
        QFETCH(QString, spinBox);
        QFETCH(QString, typed);
        QFETCH(int, shown);
        QFETCH(QString, key);
        RecordingServices services;
        // The ShownDialog is called dialog here because shown is the number expected in the box.
        ShownDialog dialog;
        PreferencesDialog &d = *dialog.dialog;
        d.tabWidget->setCurrentWidget(d.osc_tab);
        // Found by object name, so that one test serves both port boxes. Renaming a box in the
        // form breaks the lookup, and the check below reports that before the pointer is used.
        auto *box = d.findChild<QSpinBox *>(spinBox);
        QVERIFY(box);
        QCOMPARE(box->maximum(), 65535);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, typed);
        // Compared before the focus leaves the box: the surplus digit must already have been
        // refused on its keystroke, not corrected afterwards.
        QCOMPARE(box->text(), QString::number(shown));
        // Leaving the box ends the editing; the value must still be the one seen while typing.
        QTest::keyClick(box, Qt::Key_Tab);
        QCOMPARE(box->value(), shown);
        TestArtifacts::saveScreen(QStringLiteral("ui_preferences_osc_port_") + typed);
        dialog.ok();
        QCOMPARE(QSettings().value(key).toInt(), shown);
    }

    void storedValuesOutsideTheRanges()
    {
        QFETCH(QString, key);
        QFETCH(int, stored);
        QFETCH(QString, spinBox);
        QFETCH(int, shown);
        // Written straight into the store, as the box itself would not accept such a number, and
        // before the dialog is built and reads it.
        QSettings().setValue(key, stored);
        RecordingServices services;
        ShownDialog dialog;
        auto *box = dialog.dialog->findChild<QSpinBox *>(spinBox);
        QVERIFY(box);
        QCOMPARE(box->value(), shown);
    }

    // Any edit of the address has to select the manual choice, even the removal of a single
    // character from the default.
    void typingAnAddressChoosesCustom()
    {
        RecordingServices services;
        ShownDialog shown;
        PreferencesDialog &d = *shown.dialog;
        d.tabWidget->setCurrentWidget(d.osc_tab);
        QVERIFY(d.oscFeedbackIpAutoRadioButton->isChecked());
        QTest::mouseClick(d.oscFeedbackIpLineEdit, Qt::LeftButton);
        // The click may put the cursor anywhere in the text. At its very start Backspace would
        // remove nothing, the text would not change and the choice would stay on automatic.
        QTest::keyClick(d.oscFeedbackIpLineEdit, Qt::Key_End);
        QTest::keyClick(d.oscFeedbackIpLineEdit, Qt::Key_Backspace);
        QVERIFY(d.oscFeedbackIpManualRadioButton->isChecked());
        QVERIFY(!d.oscFeedbackIpAutoRadioButton->isChecked());
    }

    // The choice between automatic and manual is not stored by itself: an address in the store
    // means manual, and an empty one means automatic.
    void storedAddressShowsCustom()
    {
        QSettings().setValue(QStringLiteral("oscFeedbackIp"), QStringLiteral("10.1.2.3"));
        RecordingServices services;
        ShownDialog shown;
        QVERIFY(shown.dialog->oscFeedbackIpManualRadioButton->isChecked());
        QCOMPARE(shown.dialog->oscFeedbackIpLineEdit->text(), QStringLiteral("10.1.2.3"));
    }

    void unicastShowsTheRoutingTable()
    {
        RecordingServices services;
        DialogResponder responder;
        ShownDialog shown;
        PreferencesDialog &d = *shown.dialog;
        ArtNetInterface *lo = ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName);
        QVERIFY(lo);
        // The interface is shared within the process and may have other users, so the final check
        // compares with this count and not with zero.
        const int usersBefore = lo->userCount();

        shown.chooseDmxOutput(QStringLiteral("ArtNet"));
        QVERIFY(d.dmxOutArtNetInInterfaceComboBox->isVisible());
        QCOMPARE(d.dmxOutArtNetInInterfaceComboBox->currentData().toString(), QString::fromLatin1(LoopbackArtNetName));
        // The ArtNet output alone does not show the table of nodes; it takes the unicast box as
        // well.
        QVERIFY(!d.dmxOutArtNetPopulationGroupBox->isVisible());
        clickBox(d.dmxOutArtNetUnicastCheckBox);
        QVERIFY(d.dmxOutArtNetUnicastCheckBox->isChecked());
        QVERIFY(d.dmxOutArtNetPopulationGroupBox->isVisible());
        // The same object, not an equal one: the widget works on the interface's own population,
        // so nodes that are found later can appear in it.
        QCOMPARE(d.dmxOutArtNetPopulationWidget->population(), &lo->population());
        QVERIFY(d.minimumWidth() >= 800 && d.minimumHeight() >= 500);
        // The new minimum size is set at once, but the window's real size follows through the
        // window system, so it is waited for.
        QTRY_VERIFY(d.width() >= 800 && d.height() >= 500);
        // Bound is the interface whose table is shown; held means that the dialog has also
        // acquired it. Here both are true, while failedAcquisitionIsNotReleased has the first
        // without the second.
        QCOMPARE(d.boundArtNetInterface(), lo);
        QVERIFY(d.holdsArtNetInterface());
        QVERIFY(lo->hasSockets());
        // The timer drives the updates of the table and runs only while it is shown; its stop is
        // checked below.
        QVERIFY(d.artNetTimer().isActive());
        QCOMPARE(d.artNetTimer().interval(), 500);
        // The update starts the interface's sender thread.
        QTRY_VERIFY_WITH_TIMEOUT(lo->hasSenderThread(), 60000);
        clickBox(d.dmxOutLEDRoutingCheckBox);
        QVERIFY(d.dmxOutLedRouterGroupBox->isVisible());
        TestArtifacts::saveScreen(QStringLiteral("ui_preferences_dmxout_unicast"));

        // Going back to "None" has to undo everything the ArtNet choice brought: both panels, the
        // LED routing tick, the timer, the bound interface and the large minimum size.
        shown.chooseDmxOutput(QStringLiteral("None"));
        QVERIFY(!d.dmxOutArtNetPopulationGroupBox->isVisible());
        QVERIFY(!d.dmxOutLedRouterGroupBox->isVisible());
        QVERIFY(!d.dmxOutLEDRoutingCheckBox->isChecked());
        QVERIFY(!d.artNetTimer().isActive());
        QCOMPARE(d.boundArtNetInterface(), nullptr);
        // Never below the small size, nor below what the tabs' layout needs.
        QVERIFY(d.minimumSize().width() >= 440 && d.minimumSize().height() >= 300);
        QVERIFY(d.width() >= d.minimumSizeHint().width() && d.height() >= d.minimumSizeHint().height());
        shown.close();
        // The same count as before the dialog shows that its acquisition was released once: a
        // missing release would leave one more user, a double one would leave one fewer.
        QCOMPARE(lo->userCount(), usersBefore);
        QCOMPARE(responder.messages.size(), 0);
    }

    // LED routing enlarges the window just as the unicast table does, but it needs no interface of
    // its own, so none is bound while unicast is off.
    void ledRoutingAloneShowsItsPanel()
    {
        RecordingServices services;
        ShownDialog shown;
        PreferencesDialog &d = *shown.dialog;
        shown.chooseDmxOutput(QStringLiteral("ArtNet"));
        clickBox(d.dmxOutLEDRoutingCheckBox);
        QVERIFY(d.dmxOutLedRouterGroupBox->isVisible());
        QVERIFY(!d.dmxOutArtNetPopulationGroupBox->isVisible());
        QVERIFY(d.minimumSize().width() >= 800 && d.minimumSize().height() >= 500);
        QCOMPARE(d.boundArtNetInterface(), nullptr);
    }

    // An interface whose sockets cannot open is shown but not held: closing
    // the table must not take the acquisition somebody else made since.
    void failedAcquisitionIsNotReleased()
    {
        auto blocker = std::make_unique<PortBlocker>("127.0.0.7");
        // Without the port taken the acquisition below would succeed and the test would not reach
        // the case it is about.
        QVERIFY(blocker->fd >= 0);
        ArtNetInterfaceRegistry::setEnumeration(&listLoopbackAndUnreachable);
        QTest::qWait(150); // past the registry's 100 ms refresh interval
        ArtNetInterfaceRegistry::instance()->refreshInterfaces();
        // These keys make the dialog open with the unicast table of lo7 already showing, so it
        // tries to acquire the interface while it is being built.
        QSettings settings;
        settings.setValue(QStringLiteral("dmxOutDevice"), QStringLiteral("ArtNet"));
        settings.setValue(QStringLiteral("artNetOutputUnicast"), 2);
        settings.setValue(QStringLiteral("artNetOutputInterfaceIdentifier"), QStringLiteral("Ethernet (lo7)"));
        RecordingServices services;
        // Built directly and not through ShownDialog, whose constructor goes back to the
        // loopback-only listing and would take lo7 away.
        auto dialog = std::make_unique<PreferencesDialog>();
        ArtNetInterface *unreachable = ArtNetInterfaceRegistry::instance()->interfaceByName("Ethernet (lo7)");
        QVERIFY(unreachable);
        // The interface is bound, so its table can be shown, yet the failed acquisition left
        // neither a hold by the dialog nor a user on the interface.
        QCOMPARE(dialog->boundArtNetInterface(), unreachable);
        QVERIFY(!dialog->holdsArtNetInterface());
        QCOMPARE(unreachable->userCount(), 0);

        // The address comes back, unheard by the dialog, and another user
        // holds the interface now.
        ArtNetInterfaceRegistry::instance()->removeObserver(dialog.get());
        // The port is freed before the interface is acquired again; with the dialog no longer
        // observing the registry, the one user counted below is the test itself.
        blocker.reset();
        unreachable->setAddress(0x7f00000a); // 127.0.0.10
        QVERIFY(unreachable->acquire());
        QCOMPARE(unreachable->userCount(), 1);
        // Hides the table and so unbinds the interface. If the dialog released what it never got,
        // the count would drop from 1 to 0 and the sockets would close under their real user.
        dialog->dmxOutArtNetUnicastCheckBox->setChecked(false);
        QCOMPARE(dialog->boundArtNetInterface(), nullptr);
        QCOMPARE(unreachable->userCount(), 1);
        QVERIFY(unreachable->hasSockets());
        // Pairs with the acquire() made by the test itself.
        unreachable->release();
        dialog.reset();
        listOnlyLoopbackArtNet();
    }

    // The Art-Net output of the program could not open its port, held by
    // another program: the DMX Output tab says so under the choosers, with
    // why and what to do; once the port is free and the output has opened
    // it, the tab says nothing more.
    void aPortTheOutputCouldNotOpenIsShown()
    {
        QSettings settings;
        settings.setValue(QStringLiteral("dmxOutDevice"), QStringLiteral("ArtNet"));
        settings.setValue(QStringLiteral("artNetOutputInterfaceIdentifier"), QString::fromLatin1(LoopbackArtNetName));
        listOnlyLoopbackArtNet();
        ArtNetInterfaceRegistry::instance()->refreshInterfaces();
        // The blocker below takes the port on all addresses, not just on loopback, so the test
        // runs only where no other program of the machine can be affected.
        if (!seesOnlyLoopback())
            QSKIP("No network of its own here: port 6454 of the machine is not taken from its other programs");
        // Declared before the output, so that the time of the output's first failed try is already
        // measured on this clock and the 6 s can be stepped through exactly.
        ManualClock clock;
        // The wildcard address conflicts with a bind to any local address, so the output fails
        // whichever interface it uses.
        auto blocker = std::make_unique<PortBlocker>("0.0.0.0");
        QVERIFY(blocker->fd >= 0);
        // The program's output, as it starts.
        DMXTransmitter output(nullptr);
        // The notice in the dialog comes from this failure; without it there would be nothing to
        // show.
        QVERIFY(!output.interfaceAcquired());
        RecordingServices services;
        // Compared word for word. It contains the system's own text for the error, so the expected
        // string holds for a system that words it this way.
        const QString held = QStringLiteral(
            "The Art-Net output sends nothing. UDP port 6454 could not be opened (Address already in use): another "
            "program holds it. Quit that program; the port is tried again every 6 s.");
        {
            ShownDialog shown;
            PreferencesDialog &d = *shown.dialog;
            d.tabWidget->setCurrentWidget(d.dmxout_tab);
            QCOMPARE(d.dmxOutDevComboBox->currentText(), QStringLiteral("ArtNet"));
            QVERIFY(d.dmxOutArtNetProblemLabel->isVisible());
            QCOMPARE(d.dmxOutArtNetProblemLabel->text(), held);
            // The whole notice shows, on as many lines as it takes.
            QVERIFY(d.dmxOutArtNetProblemLabel->height() >= d.dmxOutArtNetProblemLabel->heightForWidth(
                d.dmxOutArtNetProblemLabel->width()));
            TestArtifacts::saveScreen(QStringLiteral("ui_preferences_dmxout_port_held"));
            // Another output, and the notice goes with the Art-Net rows.
            shown.chooseDmxOutput(QStringLiteral("None"));
            QVERIFY(!d.dmxOutArtNetProblemLabel->isVisible());
            // The port is still held, so the notice has to come back with the choice: leaving
            // ArtNet hides it and does not count as solving the problem.
            shown.chooseDmxOutput(QStringLiteral("ArtNet"));
            QVERIFY(d.dmxOutArtNetProblemLabel->isVisible());
            // Cancel keeps the stored output and interface as they were, and the second dialog
            // below relies on them.
            shown.cancel();
        }

        // The other program quits; the output's next try, 6 s after the
        // last, opens the port.
        blocker.reset();
        // One millisecond short of the retry. The port is free by now, but the output must still
        // wait: 5999 ms gives no attempt, and the 1 ms added next makes the full 6000.
        clock.advanceMs(5999);
        output.triggerDMXOutput();
        QVERIFY(!output.interfaceAcquired());
        clock.advanceMs(1);
        // The retry happens inside this call, so moving the clock on would not open the port by
        // itself.
        output.triggerDMXOutput();
        QVERIFY(output.interfaceAcquired());
        QVERIFY(output.artNetOutputProblem().isEmpty());
        {
            ShownDialog shown;
            PreferencesDialog &d = *shown.dialog;
            d.tabWidget->setCurrentWidget(d.dmxout_tab);
            // The Art-Net rows are visible, so the missing notice means that there is no problem
            // to report, not that the whole group is hidden.
            QVERIFY(d.dmxOutArtNetInInterfaceComboBox->isVisible());
            QVERIFY(!d.dmxOutArtNetProblemLabel->isVisible());
            shown.cancel();
        }
        output.stopOutput();
    }

    // A registry notification refills both choosers once and keeps the
    // stored choice; the refill's own notifications are not taken up again.
    void registryChangeRefillsTheChoosers()
    {
        // The stored interface does not exist yet when the dialog opens. The dialog must remember
        // the choice and select it once the interface appears.
        QSettings().setValue(QStringLiteral("artNetOutputInterfaceIdentifier"), QStringLiteral("Ethernet (lo9)"));
        RecordingServices services;
        ShownDialog shown;
        PreferencesDialog &d = *shown.dialog;
        // Counted instead of assumed, because the chooser may hold entries besides the loopback
        // interface.
        const int before = d.dmxOutArtNetInInterfaceComboBox->count();
        QVERIFY(before >= 1);
        QVERIFY(d.dmxOutArtNetInInterfaceComboBox->findData(QStringLiteral("Ethernet (lo9)")) < 0);

        ArtNetInterfaceRegistry::setEnumeration(&listLoopbackPair);
        QTest::qWait(150); // past the registry's 100 ms refresh interval
        ArtNetInterfaceRegistry::instance()->refreshInterfaces();
        // Exactly one more: a refill that added to the old entries, or ran twice without clearing,
        // would give a larger count.
        QCOMPARE(d.dmxOutArtNetInInterfaceComboBox->count(), before + 1);
        QCOMPARE(d.artNetInInterfaceComboBox->count(), before + 1);
        // The stored interface is selected as soon as it is listed, although the chooser had to
        // show something else until then.
        QCOMPARE(d.dmxOutArtNetInInterfaceComboBox->currentData().toString(), QStringLiteral("Ethernet (lo9)"));
        shown.close();
        // The registry outlives this test, so the listing with lo9 must not stay in place for the
        // next one.
        listOnlyLoopbackArtNet();
    }

    void artNetInAndOutWarnsOnCancel()
    {
        listOnlyLoopbackArtNet();
        ArtNetInterfaceRegistry::instance()->refreshInterfaces();
        // The input device has to exist before the dialog is built, so that "ArtNet In" is there
        // to be chosen.
        std::unique_ptr<ArtNetInDevice> input(
            createArtNetInDevice("Korvalite", 0, "ArtNet In", LoopbackArtNetName, 0, 0));
        QVERIFY(input);
        RecordingServices services;
        DialogResponder responder;
        ShownDialog shown;
        PreferencesDialog &d = *shown.dialog;
        d.tabWidget->setCurrentWidget(d.dmx_tab);
        QVERIFY(!d.artNetSubnetSpinBox->isVisible());
        // If the entry were missing, findText would give -1 and clear the selection; the
        // visibility checks that follow would then fail.
        d.dmxDevComboBox->setCurrentIndex(d.dmxDevComboBox->findText(QStringLiteral("ArtNet In")));
        QVERIFY(d.artNetSubnetSpinBox->isVisible());
        QVERIFY(d.artNetInInterfaceComboBox->isVisible());
        shown.chooseDmxOutput(QStringLiteral("ArtNet"));
        // Queued before the click, because the message box opens while the click is being handled
        // and has to be answered there.
        responder.queue(QMessageBox::Ok);
        shown.cancel();
        QCOMPARE(shown.dialog->result(), int(QDialog::Rejected));
        shown.close();
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages[0].title, QStringLiteral("Possible conflict with ArtNet"));
        QCOMPARE(responder.unexpected, 0);
        // Cancel wrote the tab alone.
        QCOMPARE(QSettings().allKeys(), QStringList{QStringLiteral("preferencesDialogTab")});
    }

    // The answer decides the state of the box: Cancel takes the tick back and OK keeps it.
    void fullscreenWarning_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("checked");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("OK") << int(QMessageBox::Ok) << true;
    }

    void fullscreenWarning()
    {
        QFETCH(int, answer);
        QFETCH(bool, checked);
        RecordingServices services;
        DialogResponder responder;
        ShownDialog shown;
        PreferencesDialog &d = *shown.dialog;
        d.tabWidget->setCurrentWidget(d.misc_tab);
        // The answer must be waiting before the click, as the warning opens from within it.
        responder.queue(QMessageBox::StandardButton(answer));
        clickBox(d.showFullscreenOnMainscreenAtStartupCheckBox);
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages[0].text,
            QStringLiteral("When opening a project at startup, Korvalite will start in Fullscreen Mode.\n"
                           "Use CTRL+T to come back to Desktop Mode"));
        // Cancel is the default button, so pressing Enter without reading does not switch full
        // screen on.
        QCOMPARE(responder.messages[0].defaultButton, QMessageBox::Cancel);
        QCOMPARE(d.showFullscreenOnMainscreenAtStartupCheckBox->isChecked(), checked);
        QCOMPARE(responder.unexpected, 0);
    }

    // The warning belongs to the user's click. Ticking the box from the store while the dialog
    // opens must stay silent, or the question would come up each time the preferences are opened.
    void storedFullscreenDoesNotWarn()
    {
        QSettings().setValue(QStringLiteral("fullscreen_fileopen_at_startup"), true);
        RecordingServices services;
        DialogResponder responder;
        ShownDialog shown;
        QVERIFY(shown.dialog->showFullscreenOnMainscreenAtStartupCheckBox->isChecked());
        QCOMPARE(responder.messages.size(), 0);
    }

    // One row for each way out, since the tab is remembered after Cancel as well as after OK. 5
    // and 3 count from zero and neither is the first tab, which an empty store would open anyway.
    void theLastTabReopens_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("tab");
        QTest::newRow("OK on Misc") << true << 5;
        QTest::newRow("Cancel on DMX Output") << false << 3;
    }

    void theLastTabReopens()
    {
        QFETCH(bool, accept);
        QFETCH(int, tab);
        RecordingServices services;
        {
            // Lives in a block of its own, so the first dialog is destroyed before the next one is
            // built and the tab can only travel through the store.
            ShownDialog shown;
            auto *bar = shown.dialog->tabWidget->findChild<QTabBar *>();
            QVERIFY(bar);
            // A real click in the middle of the tab, as the user makes it, rather than a call to
            // setCurrentIndex.
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
            QCOMPARE(shown.dialog->tabWidget->currentIndex(), tab);
            if (accept)
                shown.ok();
            else
                shown.cancel();
        }
        ShownDialog again;
        QCOMPARE(again.dialog->tabWidget->currentIndex(), tab);
    }
};

// Uses the private network variant because aPortTheOutputCouldNotOpenIsShown takes UDP port 6454
// on all addresses; that test skips itself when more than loopback is visible.
KORVALITE_TEST_MAIN_PRIVATE_NETWORK(TestPreferencesDialog)
#include "tst_dialog.moc"
