// The preferences' MIDI inputs table: which online inputs are listened to and
// where their feedback goes, read from and written back to the two maps.
#include "control/devices/controldeviceregistry.h"
#include "tests/support/testmain.h"
#include "tests/ui/control/controltesthelpers.h"
#include "ui/control/qmididevicestablewidget.h"

#include <QtGui/QImage>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>

#include <memory>


namespace {

// Column 0 holds the input's check box. The table replaces its cell widgets when it rebuilds, so
// callers fetch them anew after each change and don't keep the pointer.
QCheckBox *checkAt(QMidiDevicesTableWidget &table, int row)
{
    return qobject_cast<QCheckBox *>(table.cellWidget(row, 0));
}

// Column 1 holds the feedback choice of the same row, under the same rule.
QComboBox *comboAt(QMidiDevicesTableWidget &table, int row)
{
    return qobject_cast<QComboBox *>(table.cellWidget(row, 1));
}

// All choices in order, including the "No feedback" entry at index 0.
QStringList entries(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The merged input that every port feeds: never listed.
class MergedIn : public TestMidiIn
{
public:
    MergedIn() : TestMidiIn("all") {}
    bool isVirtualAll() const override { return true; }
};

} // namespace

// The fixture offers one device for each case the table must tell apart: two online inputs, an
// input that is never put online, an output for the feedback column, and a merged input that is
// online but still must not be listed.
class TestMidiDevicesTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_inA = std::make_unique<TestMidiIn>("Port A");
        m_inB = std::make_unique<TestMidiIn>("Port B");
        m_offline = std::make_unique<TestMidiIn>("Unplugged");
        m_out = std::make_unique<TestMidiOut>("Synth");
        m_merged = std::make_unique<MergedIn>();
        // The casts give the braced list a single element type, since the pointers are to three
        // different classes. Opening comes first; the online status is set afterwards, and only
        // for the inputs that should count as present.
        for (ControlDevice *device : {static_cast<ControlDevice *>(m_inA.get()), static_cast<ControlDevice *>(m_inB.get()),
                 static_cast<ControlDevice *>(m_offline.get()), static_cast<ControlDevice *>(m_out.get()),
                 static_cast<ControlDevice *>(m_merged.get())})
            QVERIFY(device->open());
        m_inA->setOnlineStatus(1);
        m_inB->setOnlineStatus(1);
        m_merged->setOnlineStatus(1);
    }

    void cleanup()
    {
        m_merged.reset();
        m_out.reset();
        m_offline.reset();
        m_inB.reset();
        m_inA.reset();
    }

    void uncheckedBoxPicture()
    {
        const QImage picture(QStringLiteral(":check-150.png"));
        QCOMPARE(picture.size(), QSize(11, 11));
        // Pixel 5 is the middle of the 11 pixels numbered 0 to 10. It has to be opaque and a
        // neutral middle grey, so equal red, green and blue between 100 and 200.
        const QColor centre = picture.pixelColor(5, 5);
        QCOMPARE(centre.alpha(), 255);
        QVERIFY(centre.red() == centre.green() && centre.green() == centre.blue());
        QVERIFY(centre.red() > 100 && centre.red() < 200);
        // Rounded: the very corner is not fully covered.
        QVERIFY(picture.pixelColor(0, 0).alpha() < 255);
    }

    void emptyUntilMapsAreGiven()
    {
        QMidiDevicesTableWidget table;
        QCOMPARE(table.rowCount(), 0);
        QVERIFY(!table.initialised);
        // A device change that arrives before the maps must not build rows, as there would be
        // nothing to read their states from.
        m_inA->notifyState();
        QCOMPARE(table.rowCount(), 0);
    }

    void emptyMapsListOnlineInputsChecked()
    {
        QMidiDevicesTableWidget table;
        table.setDeviceMaps({}, {});
        // Port A and Port B only: "Unplugged" was never put online, and "all" is the merged input.
        QCOMPARE(table.rowCount(), 2);
        QCOMPARE(checkAt(table, 0)->text(), QStringLiteral("Port A"));
        QCOMPARE(checkAt(table, 1)->text(), QStringLiteral("Port B"));
        for (int row = 0; row < 2; ++row) {
            QVERIFY(checkAt(table, row)->isChecked());
            QCOMPARE(comboAt(table, row)->currentText(), QStringLiteral("No feedback"));
            QCOMPARE(entries(comboAt(table, row)), (QStringList{"No feedback", "Synth"}));
        }
        QCOMPARE(table.horizontalHeaderItem(0)->text(), QStringLiteral("Input Device"));
        QCOMPARE(table.horizontalHeaderItem(1)->text(), QStringLiteral("Feedback Device"));
        // Building the rows wrote nothing.
        QVERIFY(table.activeDevices.isEmpty());
        QVERIFY(table.feedbackDevices.isEmpty());
        table.resize(400, 120);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        ControlTest::saveScreenshot(&table, QStringLiteral("mididevicestable"));
    }

    void mapsChooseStates()
    {
        QMidiDevicesTableWidget table;
        // Port A has an entry in both maps and Port B only a feedback entry, so B falls back to
        // being checked. "Ghost" is in both maps but belongs to no device, which shows whether an
        // edit keeps entries without a row.
        table.setDeviceMaps({{"Port A", false}, {"Ghost", true}},
            {{"Port A", "Synth"}, {"Port B", "Gone Synth"}, {"Ghost", "Synth"}});
        QVERIFY(!checkAt(table, 0)->isChecked());
        QVERIFY(checkAt(table, 1)->isChecked());
        QCOMPARE(comboAt(table, 0)->currentText(), QStringLiteral("Synth"));
        // A stale output name shows "No feedback"; the entry stays until an edit.
        QCOMPARE(comboAt(table, 1)->currentText(), QStringLiteral("No feedback"));
        QCOMPARE(table.feedbackDevices.value("Port B").toString(), QStringLiteral("Gone Synth"));

        // Unticking Port B also writes the text its feedback box shows. The stored "Gone Synth"
        // thus becomes "No feedback" although that box was not touched, while Port A comes out
        // with the values it had.
        QTest::mouseClick(checkAt(table, 1), Qt::LeftButton);
        QCOMPARE(table.activeDevices.value("Port B").toBool(), false);
        QCOMPARE(table.activeDevices.value("Port A").toBool(), false);
        QCOMPARE(table.feedbackDevices.value("Port A").toString(), QStringLiteral("Synth"));
        QCOMPARE(table.feedbackDevices.value("Port B").toString(), QStringLiteral("No feedback"));
        // Devices not listed keep their entries.
        QCOMPARE(table.activeDevices.value("Ghost").toBool(), true);
        QCOMPARE(table.feedbackDevices.value("Ghost").toString(), QStringLiteral("Synth"));
    }

    void newOutputRebuildsKeepingChoices()
    {
        QMidiDevicesTableWidget table;
        table.setDeviceMaps({}, {});
        // Index 0 is "No feedback" and index 1 is "Synth". Changing the index from code is enough
        // to have the choice stored.
        comboAt(table, 0)->setCurrentIndex(1);
        QCOMPARE(table.feedbackDevices.value("Port A").toString(), QStringLiteral("Synth"));
        // Opening another output is all it takes to rebuild the table; nothing is called on the
        // table itself. Being declared after the table, this device is destroyed first, while the
        // table still exists.
        TestMidiOut second("Drum Machine");
        QVERIFY(second.open());
        // The new output is added after "Synth", not sorted in. The choice survives because the
        // rebuilt row finds "Synth" in the feedback map.
        QCOMPARE(entries(comboAt(table, 0)), (QStringList{"No feedback", "Synth", "Drum Machine"}));
        QCOMPARE(comboAt(table, 0)->currentText(), QStringLiteral("Synth"));
        // Going offline removes Port B's row at once and leaves Port A's.
        m_inB->setOnlineStatus(0);
        QCOMPARE(table.rowCount(), 1);
    }

private:
    std::unique_ptr<TestMidiIn> m_inA;
    std::unique_ptr<TestMidiIn> m_inB;
    std::unique_ptr<TestMidiIn> m_offline;
    std::unique_ptr<TestMidiOut> m_out;
    std::unique_ptr<MergedIn> m_merged;
};

KORVALITE_TEST_MAIN(TestMidiDevicesTable)
#include "tst_mididevicestable.moc"
