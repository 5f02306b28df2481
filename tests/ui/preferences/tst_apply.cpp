// OK in the preferences: every key written in its stored form, the feedback
// address and port checked, the program asked to redo its set-ups after the
// keys they read, the settings of LED devices and Art-Net interfaces absent
// today kept; Cancel writes the open tab alone.
#include "dmx/artnetinterface.h"
#include "dmx/artnetpopulation.h"
#include "led/ledroutingtable.h"
#include "tests/support/fakeleddevice.h"
#include "tests/support/testmain.h"
#include "tests/ui/preferences/preferencestesthelpers.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

// Builds a real PreferencesDialog for each case, drives it with clicks and keys, presses OK or
// Cancel, and then reads the QSettings store back. The dialog is built inside ShownDialog's
// constructor, so keys a test wants it to find must be stored, and services.table set, before that
// object is declared. RecordingServices is declared ahead of it, so it is installed before the
// dialog exists and, being destroyed in reverse order, outlasts it. Its call list and the values
// it saw in the store show what OK triggered and whether the keys had been written by then.
class TestPreferencesApply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so no case sees keys that the
    // previous one left in the store.
    void init()
    {
        QSettings().clear();
    }

    // One row per key with the value that OK writes over an empty store. The key doubles as the
    // row name, so a failure names the setting concerned, and a key added to the dialog needs its
    // row here.
    void okUnchangedWritesEveryKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        const auto row = [](const char *key, const QVariant &value) { QTest::newRow(key) << QString::fromLatin1(key) << value; };
        row("activeMidiDevices", QVariantMap());
        row("midiFeedbackDevices", QVariantMap());
        row("useMidiNoteVelocity", false);
        row("oscPort", 8000);
        row("oscFeedbackIp", QString());
        row("oscFeedbackPort", 0);
        row("dmxInDevice", QStringLiteral("None"));
        row("artNetInputInterfaceIdentifier", QString::fromLatin1(LoopbackArtNetName));
        row("artNetInputSubnet", 0);
        row("artNetInputUniverse", 0);
        row("dmxStartChannel", 1);
        row("dmxFixtureActive", false);
        row("dmxAdvancedFixture", false);
        row("dmxOutDevice", QStringLiteral("None"));
        row("artNetOutputInterfaceIdentifier", QString::fromLatin1(LoopbackArtNetName));
        // This key and ledRoutingEnabled hold a check state as a number, 0 here and 2 when
        // checked, unlike the switches stored as true or false.
        row("artNetOutputUnicast", 0);
        row("ledRoutingEnabled", 0);
        row("ledDevicesSettings", QVariantMap());
        // The loopback interface is the one listed, and its table is written even when it has no
        // nodes: an empty list under its name, not an empty map.
        row("artNetRoutingTables", QVariantMap{{QString::fromLatin1(LoopbackArtNetName), QVariantList()}});
        row("disableHID", false);
        row("disableAudioPlayback", false);
        row("quartzWidth", 1024);
        row("quartzHeight", 768);
        row("quartzFps", 60);
        row("mainwindow/alwaysminimized", false);
        row("fullscreen_fileopen_at_startup", false);
        row("mainwindow/showextendedtoolbar", false);
        row("disableBlackMagicNativeDriver", false);
        row("syphon_publish_2", false);
        row("auto_surface_switch", false);
        // True although the box behind it starts unchecked: the box says "no logs" and the key
        // says "send", so the value is inverted on the way to the store.
        row("send_log_at_startup", true);
        row("disableLeapMotion", false);
        row("enableMakeyMakeyForwarding", false);
        row("alwaysShowFixtureGrid", false);
        row("preferencesDialogTab", 0);
    }

    // The whole dialog is opened and accepted again for each row, so a row checks its key without
    // depending on the others.
    void okUnchangedWritesEveryKey()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        RecordingServices services;
        ShownDialog shown;
        shown.ok();
        QCOMPARE(shown.dialog->result(), int(QDialog::Accepted));
        shown.close();
        QSettings settings;
        // A key that was not written would read as an invalid QVariant. Asking for its presence
        // first makes the failure name the missing key instead of showing a puzzling value
        // mismatch.
        QVERIFY2(settings.contains(key), qPrintable(key));
        QCOMPARE(settings.value(key), value);
    }

    void feedbackAddress_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("four groups") << "10.0.0.1" << "10.0.0.1";
        QTest::newRow("three groups") << "10.0.0" << "";
        QTest::newRow("a group of four digits") << "1000.0.0.1" << "";
        QTest::newRow("a trailing blank") << "10.0.0.1 " << "";
        QTest::newRow("unchecked numbers") << "999.1.1.1" << "999.1.1.1";
    }

    void feedbackAddress()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        RecordingServices services;
        ShownDialog shown;
        QLineEdit *field = shown.dialog->oscFeedbackIpLineEdit;
        // The page has to be the current one before the click, because widgets on a hidden tab
        // page cannot take the focus or the keys.
        shown.dialog->tabWidget->setCurrentWidget(shown.dialog->osc_tab);
        QTest::mouseClick(field, Qt::LeftButton);
        // Emptying the field first matters, since it opens with an address in it and the typed
        // text would otherwise be mixed into that.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, typed);
        // Typing must have switched the choice to the manual address. With the automatic one still
        // selected an empty string would be stored whatever was typed, and the rows that expect an
        // empty result would pass without testing the check.
        QVERIFY(shown.dialog->oscFeedbackIpManualRadioButton->isChecked());
        shown.ok();
        QCOMPARE(QSettings().value(QStringLiteral("oscFeedbackIp")).toString(), stored);
    }

    void autoStoresNoAddress()
    {
        QSettings().setValue(QStringLiteral("oscFeedbackIp"), QStringLiteral("10.0.0.1"));
        RecordingServices services;
        ShownDialog shown;
        shown.dialog->tabWidget->setCurrentWidget(shown.dialog->osc_tab);
        clickBox(shown.dialog->oscFeedbackIpAutoRadioButton);
        shown.ok();
        QCOMPARE(QSettings().value(QStringLiteral("oscFeedbackIp")).toString(), QString());
    }

    // Each row starts from a stored port of 5000. 0 and 1024 are accepted as they are; 80 is
    // refused, and the refusal leaves the earlier 5000 in the store instead of writing 0 or the
    // nearest allowed port.
    void feedbackPort_data()
    {
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("9000") << 9000 << 9000;
        QTest::newRow("80 keeps the previous") << 80 << 5000;
        QTest::newRow("1024") << 1024 << 1024;
    }

    void feedbackPort()
    {
        QFETCH(int, typed);
        QFETCH(int, stored);
        // The earlier port has to be in the store before the dialog is built, or the refused row
        // would have nothing to fall back on.
        QSettings().setValue(QStringLiteral("oscFeedbackPort"), 5000);
        RecordingServices services;
        ShownDialog shown;
        QSpinBox *box = shown.dialog->oscFeedbackPortSpinBox;
        shown.dialog->tabWidget->setCurrentWidget(shown.dialog->osc_tab);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::number(typed));
        QTest::keyClick(box, Qt::Key_Tab);
        // The box itself accepts 80, which shows that the refusal comes with OK and not while
        // typing. Without this line a box that dropped the keys would look the same as a refused
        // port.
        QCOMPARE(box->value(), typed);
        shown.ok();
        QCOMPARE(QSettings().value(QStringLiteral("oscFeedbackPort")).toInt(), stored);
    }

    void checkStatesStoredAsTwoOrZero_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("checked") << true;
        QTest::newRow("unchecked") << false;
    }

    // 2 and 0 are the values of Qt::Checked and Qt::Unchecked. The test covers the stored number,
    // its reading as a bool and its return into a new dialog, so changing the stored form means
    // changing all three together.
    void checkStatesStoredAsTwoOrZero()
    {
        QFETCH(bool, on);
        RecordingServices services;
        ShownDialog shown;
        // The unicast and LED routing boxes are shown for the ArtNet output, so it must be chosen
        // before they can be clicked.
        shown.chooseDmxOutput(QStringLiteral("ArtNet"));
        if (on) {
            clickBox(shown.dialog->dmxOutArtNetUnicastCheckBox);
            clickBox(shown.dialog->dmxOutLEDRoutingCheckBox);
        }
        shown.ok();
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("dmxOutDevice")).toString(), QStringLiteral("ArtNet"));
        QCOMPARE(settings.value(QStringLiteral("artNetOutputUnicast")), QVariant(on ? 2 : 0));
        QCOMPARE(settings.value(QStringLiteral("ledRoutingEnabled")), QVariant(on ? 2 : 0));
        // Reading through the typed key has to turn the number into a bool: 2 gives true and 0
        // gives false.
        QCOMPARE(readSetting(settings, SettingsKeys::ArtNetOutputUnicast), on);
        // The first dialog is destroyed here, so the state of the next one comes from the store
        // and not from widgets that are still alive.
        shown.close();
        // And the next dialog reads them back.
        ShownDialog again;
        QCOMPARE(again.dialog->dmxOutArtNetUnicastCheckBox->isChecked(), on);
        QCOMPARE(again.dialog->dmxOutLEDRoutingCheckBox->isChecked(), on);
    }

    // The click checks the box, and a checked "no logs" box must store false under the key that
    // says "send".
    void noLogsBoxStoresTheOpposite()
    {
        RecordingServices services;
        ShownDialog shown;
        shown.dialog->tabWidget->setCurrentWidget(shown.dialog->misc_tab);
        clickBox(shown.dialog->noLogsAtStartupCheckBox);
        shown.ok();
        QCOMPARE(QSettings().value(QStringLiteral("send_log_at_startup")), QVariant(false));
    }

    void cancelWritesTheTabAlone()
    {
        RecordingServices services;
        ShownDialog shown;
        // Two changes are left pending, a port of 9100 and the ArtNet output. With them the test
        // can tell a Cancel that writes nothing from one that merely had nothing to write.
        shown.dialog->oscPortSpinBox->setValue(9100);
        shown.chooseDmxOutput(QStringLiteral("ArtNet"));
        shown.cancel();
        QCOMPARE(shown.dialog->result(), int(QDialog::Rejected));
        shown.close();
        // The store started empty, so comparing the complete key list catches any key that Cancel
        // writes by mistake, including keys added later.
        QCOMPARE(QSettings().allKeys(), QStringList{QStringLiteral("preferencesDialogTab")});
        // Index 3 is the DMX output page, which chooseDmxOutput brought to the front.
        QCOMPARE(QSettings().value(QStringLiteral("preferencesDialogTab")).toInt(), 3);
        QCOMPARE(services.calls, QStringList());
    }

    // Each set-up is redone after the keys it reads were written.
    void theProgramRedoesItsSetUps()
    {
        RecordingServices services;
        services.linear = true;
        ShownDialog shown;
        PreferencesDialog &d = *shown.dialog;
        // Port, output device, HID box and filter are changed so that the set-ups have new values
        // to pick up; the DMX input device stays as it was.
        d.oscPortSpinBox->setValue(9100);
        shown.chooseDmxOutput(QStringLiteral("ArtNet"));
        d.disableHID->setChecked(true);
        d.linearFilteringCheckBox->setChecked(false);
        shown.ok();
        // The comparison is exact, so both the order of the set-ups and the absence of others are
        // fixed. In particular there is no "makey" entry, as that box was not touched.
        QCOMPARE(services.calls,
            (QStringList{QStringLiteral("osc"), QStringLiteral("dmxin"), QStringLiteral("ledrouting"),
                QStringLiteral("hid"), QStringLiteral("linear")}));
        // RecordingServices read this value from the store during the call. Had the OSC set-up run
        // before the port was written, the key would have been missing and toInt() would give 0
        // instead of 9100.
        QCOMPARE(services.seen.value(QStringLiteral("osc")).toInt(), 9100);
        // The input device was not changed but must still be in the store by the time of the call;
        // a missing key would give an empty string here, not "None".
        QCOMPARE(services.seen.value(QStringLiteral("dmxin")).toString(), QStringLiteral("None"));
        QCOMPARE(services.seen.value(QStringLiteral("ledrouting")).toString(), QStringLiteral("ArtNet"));
        QCOMPARE(services.seen.value(QStringLiteral("hid")).toBool(), true);
        QVERIFY(!services.linear);
    }

    void theRoutingTableIsStored()
    {
        RecordingServices services;
        LedRoutingTable table;
        QVariantMap row;
        row.insert(QStringLiteral("subnet"), 1);
        table.fromVariantList(QVariantList{row});
        // Set before the dialog is built, because the dialog hands this table to its router
        // widget. The table is declared ahead of the dialog, so it also outlives it.
        services.table = &table;
        ShownDialog shown;
        QCOMPARE(shown.dialog->dmxOutLedRouterWidget->ledRoutingTable(), &table);
        shown.ok();
        // The expected value is what the table itself returns, not the row put in above, so the
        // test does not depend on which fields the table adds to a row that gave the subnet alone.
        QCOMPARE(QSettings().value(QStringLiteral("ledRoutingTable")).toList(), table.toVariantList());
    }

    // A device unplugged today keeps its settings for its return; the one
    // present gets its current ones.
    void absentLedDeviceSettingsSurvive()
    {
        // Two devices are in the store: one with no device behind it, and one that is opened
        // below. The second is stored as active and without a line count, so that what OK writes
        // for it can be told from what was there.
        const QVariantMap gone{{QStringLiteral("active"), true}, {QStringLiteral("LED_LINE_COUNT"), 4}};
        QSettings().setValue(QStringLiteral("ledDevicesSettings"),
            QVariantMap{{QStringLiteral("/led/fake/gone"), gone},
                {QStringLiteral("/led/fake/here"), QVariantMap{{QStringLiteral("active"), true}}}});
        FakeLedDevice here("here");
        QVERIFY(here.open());
        RecordingServices services;
        ShownDialog shown;
        shown.ok();
        const QVariantMap stored = QSettings().value(QStringLiteral("ledDevicesSettings")).toMap();
        QCOMPARE(stored.value(QStringLiteral("/led/fake/gone")).toMap(), gone);
        QCOMPARE(stored.value(QStringLiteral("/led/fake/here")).toMap(), PreferencesDialog::ledDeviceSettingsMap(&here));
        // The store said true and the device is not active: OK writes the device's current state
        // and does not carry over the old entry.
        QCOMPARE(stored.value(QStringLiteral("/led/fake/here")).toMap().value(QStringLiteral("active")), QVariant(false));
        // This field was not in the stored entry, so it can only have come from the device.
        QVERIFY(stored.value(QStringLiteral("/led/fake/here")).toMap().contains(QStringLiteral("LED_LINE_COUNT")));
    }

    // OK must merge into the stored map: the table of eth7, which is not listed now, stays as it
    // was, while the loopback table is written from the interface's population.
    void absentInterfaceTablesSurvive()
    {
        const QVariantList elsewhere{QVariantMap{{QStringLiteral("ip"), QStringLiteral("10.0.0.7")},
            {QStringLiteral("shortName"), QStringLiteral("node")}, {QStringLiteral("longName"), QStringLiteral("node")},
            {QStringLiteral("subnet"), 0}, {QStringLiteral("universe"), 1}}};
        QSettings().setValue(QStringLiteral("artNetRoutingTables"),
            QVariantMap{{QStringLiteral("Ethernet (eth7)"), elsewhere}});
        RecordingServices services;
        ShownDialog shown;
        // Looked up after the dialog is shown, since ShownDialog is what refreshes the registry
        // with the loopback interface.
        ArtNetInterface *lo = ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName);
        QVERIFY(lo);
        // The node joins after the dialog has opened, so OK has to read the population as it is at
        // that moment and not as it was on opening.
        lo->population().addItem(new ArtNetPopulationItem("node", "lo node", "127.0.0.8", 0, 2, false));
        shown.ok();
        const QVariantMap stored = QSettings().value(QStringLiteral("artNetRoutingTables")).toMap();
        QCOMPARE(stored.value(QStringLiteral("Ethernet (eth7)")).toList(), elsewhere);
        QCOMPARE(stored.value(QString::fromLatin1(LoopbackArtNetName)).toList(),
            artNetPopulationToVariantList(lo->population()));
        // The comparison above would also hold for two empty lists; this makes sure that the node
        // really was stored.
        QCOMPARE(stored.value(QString::fromLatin1(LoopbackArtNetName)).toList().size(), 1);
        // The interface belongs to the registry shared by the whole process, so the node is taken
        // out again and not left for later users.
        lo->population().clear();
    }
};

KORVALITE_TEST_MAIN(TestPreferencesApply)
#include "tst_apply.moc"
