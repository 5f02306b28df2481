// The list of MIDI devices with ticks, on the fake MIDI system: which devices
// it lists, how ticks are read from and written to its map.
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/midi/rtmidiservice.h"
#include "platform/rtmidi/fakemidiports.h"
#include "tests/support/testmain.h"
#include "ui/control/qmidideviceslistwidget.h"

#include <memory>

namespace {

// Shorthand for the process-wide registry, which outlives each test function; that is why cleanup
// has to empty it.
ControlDeviceRegistry *registry()
{
    return ControlDeviceRegistry::instance();
}

// Folds each row's text and tick into one string such as "Drums [x]", so that a single comparison
// covers which devices are listed, their order and their state.
QStringList items(const QListWidget &list)
{
    QStringList texts;
    for (int row = 0; row < list.count(); ++row)
        texts << list.item(row)->text() + (list.item(row)->checkState() == Qt::Checked ? " [x]" : " [ ]");
    return texts;
}

} // namespace

// Every test function starts with three inputs and one output plugged into a fresh fake system,
// and with a service that has already listed them.
class TestMidiDevices : public QObject
{
    Q_OBJECT

private:
    // Brings the registry up to date with what is plugged in now. The listing count is read before
    // the poll is woken, because a listing that finished before the read would be missed and the
    // wait would then depend on yet another one. Only after a new listing exists is the registry
    // asked to look for devices.
    void rescan()
    {
        const int before = m_service->listingCount();
        m_service->wakePolling();
        QTRY_VERIFY(m_service->listingCount() > before);
        registry()->checkForNewDevices(false);
    }

private Q_SLOTS:
    void init()
    {
        m_system = std::make_unique<FakeMidiSystem>();
        // Plugged in an order that is not alphabetical, so the expected "Drums, Faders, Keys"
        // shows that the list does not simply follow the order of plugging.
        for (const char *name : {"Keys", "Drums", "Faders"})
            m_system->plugSource(name);
        m_system->plugDestination("Synth");
        // Without the merged input in use every port is an available input.
        m_service = std::make_unique<RtMidiService>(false);
        CFInstallable<MidiService>::install(m_service.get());
        m_service->start();
        rescan();
        QVERIFY(registry()->findDevice(ControlDeviceMidiIn, "Drums"));
    }

    void cleanup()
    {
        // Taken down in reverse order of creation: the service goes before the devices and the
        // fake system it was started on.
        m_service.reset();
        // A copy of the registry's list, so the loop does not depend on what deleting a device
        // does to the original.
        const std::vector<ControlDevice *> left = registry()->devices();
        for (ControlDevice *device : left)
            delete device;
        m_system.reset();
    }

    void emptyUntilAKindIsSet()
    {
        QMidiDevicesListWidget list;
        QCOMPARE(list.count(), 0);
        // 13 is the kind a new list starts with, and it matches none of the devices here. Setting
        // it again at the end must therefore remove the rows.
        QCOMPARE(list.deviceKind(), 13);
        list.setDeviceKind(ControlDeviceMidiIn);
        QCOMPARE(items(list), (QStringList{"Drums [x]", "Faders [x]", "Keys [x]"}));
        list.setDeviceKind(ControlDeviceMidiOut);
        QCOMPARE(items(list), QStringList{"Synth [x]"});
        list.setDeviceKind(13);
        QCOMPARE(list.count(), 0);
    }

    void offlineAndMergedDevicesAreLeftOut()
    {
        QVERIFY(registry()->findDevice(ControlDeviceMidiIn, "all"));
        QMidiDevicesListWidget list;
        list.setDeviceKind(ControlDeviceMidiIn);
        // The map is keyed by device name. A device without an entry counts as ticked, which is
        // why Drums shows "[x]" below although only Faders is named.
        list.setCheckedDevices({{"Faders", false}});
        m_system->unplugSource("Keys");
        rescan();
        // An unplugged device stays in the registry with status 0, so the list has to filter on
        // the status and cannot rely on the device being gone.
        QCOMPARE(registry()->findDevice(ControlDeviceMidiIn, "Keys")->onlineStatus(), 0);
        QCOMPARE(items(list), (QStringList{"Drums [x]", "Faders [ ]"}));
        // Its tick is kept for when it comes back.
        QCOMPARE(list.checkedDevices().value("Faders").toBool(), false);
    }

    void clickingStoresTheTick()
    {
        QMidiDevicesListWidget list;
        list.setObjectName("inputs");
        QCOMPARE(QString::fromStdString(list.name()), QStringLiteral("Widget: inputs"));
        // The map is given before the kind, so the rows built by setDeviceKind must take their
        // ticks from it. "Absent" matches no device and is there to see whether storing a click
        // drops unknown names.
        list.setCheckedDevices({{"Drums", false}, {"Absent", true}});
        list.setDeviceKind(ControlDeviceMidiIn);
        list.resize(240, 160);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.item(0)->text(), QStringLiteral("Drums"));
        QCOMPARE(list.item(0)->checkState(), Qt::Unchecked);
        // A click on the item's box ticks it; the click itself stores it.
        const QRect rect = list.visualItemRect(list.item(0));
        // The event goes to the viewport, which is where an item view takes its mouse input;
        // visualItemRect is in the same coordinates.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + 10, rect.center().y()));
        QCOMPARE(list.item(0)->checkState(), Qt::Checked);
        QCOMPARE(list.checkedDevices().value("Drums").toBool(), true);
        // Storing one tick must leave the entries of devices that have no row.
        QCOMPARE(list.checkedDevices().value("Absent").toBool(), true);
        const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            list.grab().save(QDir(folder).filePath("mididevices.png"));
        }
    }

private:
    std::unique_ptr<FakeMidiSystem> m_system;
    std::unique_ptr<RtMidiService> m_service;
};

KORVALITE_TEST_MAIN(TestMidiDevices)
#include "tst_mididevices.moc"
