/*
 * Drives HidService and the HidDevice objects it creates against a fake HidBackend, so that a test
 * decides which pads are plugged in, whether they open and which raw reports they deliver. A test
 * adds a pad to the fake, calls update(true) to have the service find it, adopts the new device as
 * the application would, and calls trigger() to decode the queued reports into channel values. The
 * installed backend and the ControlDeviceRegistry are global state, so init() builds everything
 * afresh for each test and cleanup() takes it down in a fixed order and checks that nothing is
 * left open or registered.
 */
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/hidbackend.h"
#include "control/devices/hiddevice.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <deque>
#include <map>

namespace {

// Pads on a pretend USB bus: each delivers the reports the test queues.
class FakePads : public HidBackend
{
public:
    struct Pad {
        HidDeviceInfo info;
        // When false, the pad is still enumerated but open() fails.
        bool openable = true;
        // Reports waiting to be read, oldest first; each read() takes one off the front.
        std::deque<std::vector<unsigned char>> reports;
        // Counts successful opens only and is never reduced, so it shows whether a pad was opened
        // again.
        int openCount = 0;
    };

    int init() override { return 0; }
    // Walks a std::map, so pads come out sorted by path and not in the order they were added; the
    // tests that index pads() use paths that sort the way they expect.
    std::vector<HidDeviceInfo> enumerate() override
    {
        std::vector<HidDeviceInfo> result;
        for (const auto &entry : pads)
            if (entry.second.plugged)
                result.push_back(entry.second.pad.info);
        return result;
    }
    // The handle is the address of the map's Slot. Elements of a std::map do not move, so it stays
    // valid while further pads are added. Unknown, unplugged and unopenable paths all give null
    // and count nothing.
    void *open(const std::string &path) override
    {
        const auto found = pads.find(path);
        if (found == pads.end() || !found->second.pad.openable || !found->second.plugged)
            return nullptr;
        ++found->second.pad.openCount;
        ++openHandles;
        return &found->second;
    }
    // Nothing to do, as read() below never waits.
    void setNonBlocking(void *) override {}
    // Hands out one report per call and 0 when the queue is empty, which tells the reader to stop.
    // A report longer than the buffer is cut and its rest is lost. Plugging plays no part here: an
    // unplugged pad keeps its queue.
    int read(void *handle, unsigned char *buffer, std::size_t length) override
    {
        Pad &pad = static_cast<Slot *>(handle)->pad;
        if (pad.reports.empty())
            return 0;
        const std::vector<unsigned char> report = pad.reports.front();
        pad.reports.pop_front();
        const std::size_t size = std::min(length, report.size());
        std::copy(report.begin(), report.begin() + long(size), buffer);
        return int(size);
    }
    // Balances open(); cleanup() expects the count to be back at 0.
    void close(void *) override { --openHandles; }

    // Creates the pad or updates the one already at this path, keeping its queue and flags. The
    // reference returned stays valid for the fake's lifetime, so tests hold on to it to queue
    // reports later.
    Pad &add(const std::string &path, int productId, const std::wstring &product = L"PLAYSTATION(R)3 Controller")
    {
        Slot &slot = pads[path];
        slot.pad.info.path = path;
        slot.pad.info.vendorId = 0x054C;
        slot.pad.info.productId = productId;
        slot.pad.info.productString = product;
        return slot.pad;
    }
    // The path should have been added before, since indexing the map creates an empty, plugged pad
    // for a new one.
    void setPlugged(const std::string &path, bool plugged) { pads[path].plugged = plugged; }

    struct Slot {
        Pad pad;
        bool plugged = true;
    };
    std::map<std::string, Slot> pads;
    int openHandles = 0;
};

// Builds a 12-byte report at rest and then overwrites single bytes given as index and value: {{1,
// 0}} pushes X to its low end and leaves the rest as it was. Indexes must stay below 12, as they
// are not checked.
std::vector<unsigned char> dualShock4Report(std::initializer_list<std::pair<int, int>> bytes)
{
    // Sticks at rest, hat released (8).
    std::vector<unsigned char> report{0x01, 128, 128, 128, 128, 0x08, 0, 0, 0, 0, 0, 0};
    for (const auto &b : bytes)
        report[std::size_t(b.first)] = static_cast<unsigned char>(b.second);
    return report;
}

// The same idea for the 49-byte report: all zero except the stick bytes 6 to 9, which rest at 128.
// Indexes must stay below 49.
std::vector<unsigned char> dualShock3Report(std::initializer_list<std::pair<int, int>> bytes)
{
    std::vector<unsigned char> report(49, 0);
    for (int i = 6; i <= 9; ++i)
        report[std::size_t(i)] = 128;
    for (const auto &b : bytes)
        report[std::size_t(b.first)] = static_cast<unsigned char>(b.second);
    return report;
}

// Records the URL of each channel the device announces, in order and with repeats. The callback
// captures this, so a watcher must not be copied or moved once built.
class UrlWatcher : public CFUrlEventObserver<ControlDevice>
{
public:
    explicit UrlWatcher(ControlDevice &device)
    {
        device.CFUrlEventProducer<ControlDevice>::addObserver(this,
            [this](ControlDevice &, const std::string &url) { urls << QString::fromStdString(url); });
    }
    QStringList urls;
};

// What the application's device-added handler does for a new pad.
void adopt(HidDevice *device)
{
    device->assignUniqueName();
    if (!device->isStarted())
        device->start();
}

// Returns a snapshot of the registered pads. The static_cast relies on the HID kind being used for
// HidDevice objects alone.
std::vector<HidDevice *> pads()
{
    std::vector<HidDevice *> result;
    for (ControlDevice *device : ControlDeviceRegistry::instance()->devicesOfKind(ControlDeviceHid))
        result.push_back(static_cast<HidDevice *>(device));
    return result;
}

// Deleting a device also takes it out of the registry; the loop is not disturbed because it runs
// over the copy that pads() made.
void closeAll()
{
    for (HidDevice *device : pads())
        delete device;
}

} // namespace

class TestHid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_pads = std::make_unique<FakePads>();
        // The fake goes in before the service is created and started, so the service works with it
        // from its first call.
        HidBackend::install(m_pads.get());
        m_service = std::make_unique<HidService>();
        m_service->start();
    }

    void cleanup()
    {
        // Devices go first because deleting them closes their handles, which point into the fake.
        // The service follows, then the backend is uninstalled, and the fake is destroyed last,
        // after its handle count was read.
        closeAll();
        m_service.reset();
        HidBackend::install(nullptr);
        QCOMPARE(m_pads->openHandles, 0);
        m_pads.reset();
        QCOMPARE(ControlDeviceRegistry::instance()->deviceCount(), 0);
    }

    void padsGetFreeNames()
    {
        m_pads->add("/dev/hidraw0", 0x0268);
        m_pads->add("/dev/hidraw1", 0x0268);
        m_pads->add("/dev/hidraw2", 0x05C4, L"Wireless Controller");
        m_pads->add("/dev/hidraw3", 0x1234, L"Something else");
        // Without the flag, update() does not look for new pads.
        m_service->update(false);
        QVERIFY(pads().empty());
        m_service->update(true);
        // Three of the four: the pad with product id 0x1234 is passed over.
        QCOMPARE(pads().size(), std::size_t(3));
        // Until it is adopted, a pad is named after its product string and the end of its path.
        QCOMPARE(QString::fromStdString(pads()[0]->deviceName()), QString("PLAYSTATION(R)3 Controller (/hidraw0)"));
        for (HidDevice *device : pads())
            adopt(device);
        QStringList urls;
        for (HidDevice *device : pads())
            urls << QString::fromStdString(device->url());
        // The first pad of a model gets the plain name and the next one a numbered suffix, so
        // their URLs stay distinct.
        QCOMPARE(urls, (QStringList{"/hid/DualShock3", "/hid/DualShock3-1", "/hid/DualShock4"}));
        QCOMPARE(QString::fromStdString(pads()[1]->deviceName()), QString("DualShock3-1"));
        QVERIFY(pads()[0]->getChannel("X", false));
        QCOMPARE(QString::fromStdString(pads()[0]->getChannel("X", false)->url()), QString("/hid/DualShock3/X"));
        // A second update finds them known.
        m_service->update(true);
        QCOMPARE(pads().size(), std::size_t(3));
    }

    void channelTables()
    {
        m_pads->add("/dev/hidraw0", 0x0268);
        m_pads->add("/dev/hidraw1", 0x05C4);
        m_service->update(true);
        for (HidDevice *device : pads())
            adopt(device);
        HidDevice *ds3 = pads()[0];
        HidDevice *ds4 = pads()[1];
        QCOMPARE(ds3->channels().size(), std::size_t(4 + 19 + 31 + 3));
        QCOMPARE(ds4->channels().size(), std::size_t(4 + 16 + 2));
        // Channels are found by their exact name. This one, spelled as in the channel table,
        // carries an analog value, while the button is found as "digitals/Triangle".
        QVERIFY(ds3->getChannel("Trianle", false));
        QVERIFY(!ds3->getChannel("Triangle", false));
        QVERIFY(ds4->getChannel("Triangle", false));
        // An unknown name gives null even with the second argument true; the set of channels is
        // fixed by the model.
        QVERIFY(!ds4->getChannel("Nope", true));
        QVERIFY(dynamic_cast<SensorChannel *>(ds3->getChannel("Sensor Z Acc", false)));
        const CFValue x = ds4->getChannel("X", false)->value();
        QCOMPARE(x.intMin, -127);
        QCOMPARE(x.intMax, 128);
        // A restart keeps the channels.
        Channel *kept = ds4->getChannel("X", false);
        // The same pointer has to come back after a restart, so whatever holds on to a channel
        // stays valid.
        ds4->stop();
        ds4->start();
        QCOMPARE(ds4->getChannel("X", false), kept);
    }

    // The value is the byte less 127, so 0 gives -127 and 255 gives 128. The resting byte 128
    // gives 1, not 0.
    void sticks_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("value");
        QTest::newRow("rest") << 128 << 1;
        QTest::newRow("low") << 0 << -127;
        QTest::newRow("high") << 255 << 128;
    }

    void sticks()
    {
        QFETCH(int, byte);
        m_pads->add("/dev/hidraw0", 0x05C4).reports.push_back(dualShock4Report({{1, byte}}));
        m_service->update(true);
        HidDevice *pad = pads().front();
        adopt(pad);
        pad->trigger();
        QTEST(pad->getChannel("X", false)->value().intValue, "value");
    }

    // The hat counts clockwise in eighths of a turn from 0, up; odd values lie between two arrows
    // and switch both on. Values from 8 upwards, 15 included, mean no arrow. The names are listed
    // in the order the test asks for them, hence "Up Left" for 7.
    void hat_data()
    {
        QTest::addColumn<int>("hat");
        QTest::addColumn<QString>("arrows");
        QTest::newRow("0") << 0 << "Up";
        QTest::newRow("1") << 1 << "Up Right";
        QTest::newRow("3") << 3 << "Right Down";
        QTest::newRow("5") << 5 << "Down Left";
        QTest::newRow("7") << 7 << "Up Left";
        QTest::newRow("8 released") << 8 << "";
        QTest::newRow("15") << 15 << "";
    }

    void hat()
    {
        QFETCH(int, hat);
        // Byte 5 carries the hat in its low four bits and buttons above them. Hat 3 with Cross
        // held is 0x23, so the hat must be masked out before it is compared.
        m_pads->add("/dev/hidraw0", 0x05C4).reports.push_back(dualShock4Report({{5, hat | 0x20}}));
        m_service->update(true);
        HidDevice *pad = pads().front();
        adopt(pad);
        pad->trigger();
        QStringList on;
        for (const char *arrow : {"Up", "Right", "Down", "Left"}) {
            if (pad->getChannel(std::string("Arrow ") + arrow, false)->value().boolValue)
                on << arrow;
        }
        QTEST(on.join(' '), "arrows");
        QVERIFY(pad->getChannel("Cross", false)->value().boolValue); // bit 5.5
    }

    void onlyChangesAreAnnounced()
    {
        FakePads::Pad &fake = m_pads->add("/dev/hidraw0", 0x05C4);
        m_service->update(true);
        HidDevice *pad = pads().front();
        adopt(pad);
        UrlWatcher watcher(*pad);
        // Byte 8 is the Left 2 value and bit 0x10 of byte 6 is Share. The four sticks are
        // announced as well although they rest, because their resting value 1 differs from what
        // the channels held before the first report.
        fake.reports.push_back(dualShock4Report({{8, 40}, {6, 0x10}}));
        fake.reports.push_back(dualShock4Report({{8, 40}, {6, 0x10}}));
        fake.reports.push_back({1, 2, 3}); // too short: ignored
        // One trigger reads the queue to its end; the second report equals the first and adds no
        // URL, so six are announced in all.
        pad->trigger();
        QCOMPARE(watcher.urls, (QStringList{"/hid/DualShock4/X", "/hid/DualShock4/Y", "/hid/DualShock4/Z",
                                   "/hid/DualShock4/Rz", "/hid/DualShock4/Share", "/hid/DualShock4/Left 2"}));
        QCOMPARE(pad->getChannel("Left 2", false)->value().intValue, 40);
    }

    void dualShock3Report()
    {
        FakePads::Pad &fake = m_pads->add("/dev/hidraw0", 0x0268);
        m_service->update(true);
        HidDevice *pad = pads().front();
        adopt(pad);
        // The leading :: is needed because this test method has the same name as the helper and
        // would hide it.
        fake.reports.push_back(::dualShock3Report({{2, 0x01}, {3, 0x10}, {4, 0x01}, {6, 0}, {22, 77}, {42, 0xFF},
            {43, 0x38}, {46, 0x7F}, {47, 0xFF}}));
        // Decoding this one would push X to 128; it stays at -127 below.
        fake.reports.push_back(std::vector<unsigned char>(48, 0xFF)); // wrong size: ignored
        pad->trigger();
        QVERIFY(pad->getChannel("Select", false)->value().boolValue);
        QVERIFY(pad->getChannel("digitals/Triangle", false)->value().boolValue);
        QVERIFY(pad->getChannel("Playstation", false)->value().boolValue);
        QCOMPARE(pad->getChannel("X", false)->value().intValue, -127);
        QCOMPARE(pad->getChannel("Trianle", false)->value().intValue, 77);
        // Sensor values are signed 16-bit numbers with the high byte first: bytes 42 and 43 hold
        // 0xFF38, which is 65336 - 65536 = -200, and bytes 46 and 47 hold 0x7FFF, the largest
        // value, 32767.
        QCOMPARE(pad->getChannel("Sensor Z Rot", false)->value().intValue, -200);
        QCOMPARE(pad->getChannel("Sensor Z Acc", false)->value().intValue, 32767);
    }

    void longProductNamesAreCut()
    {
        const std::string path = "/dev/hidraw12345678";
        const std::string name = HidService::deviceName(std::wstring(600, L'A'), path);
        // The limit is met by shortening the product name, never the path part at the end, which
        // keeps two pads of one model apart.
        QCOMPARE(name.size(), HidService::MaxNameSize);
        QVERIFY(QString::fromStdString(name).endsWith(" (12345678)"));
        // Cut between characters, never inside one.
        const std::string accented = HidService::deviceName(std::wstring(600, L'\u00e9'), path);
        // This letter takes two bytes in UTF-8, so the result may end a byte short of the limit.
        QVERIFY(accented.size() <= HidService::MaxNameSize);
        // Decoding and encoding again gives the same bytes only if no character was split.
        QCOMPARE(QString::fromUtf8(accented.c_str()).toUtf8(), QByteArray(accented.c_str()));
        QVERIFY(!QString::fromUtf8(accented.c_str()).contains(QChar::ReplacementCharacter));
        QCOMPARE(HidService::deviceName(L"Pad", "/x"), std::string("Pad (/x)"));

        m_pads->add(path, 0x0268, std::wstring(600, L'B'));
        m_service->update(true);
        QCOMPARE(pads().front()->deviceName().size(), HidService::MaxNameSize);
    }

    void padsThatFailToOpenAreNotRetried()
    {
        m_pads->add("/dev/hidraw0", 0x0268).openable = false;
        LogCapture log;
        m_service->update(true);
        QVERIFY(pads().empty());
        QVERIFY(log.contains("Failed to initialize HID device"));
        QCOMPARE(m_service->failedPaths(), std::vector<std::string>{"/dev/hidraw0"});
        // The pad could be opened from here on, but its path is on the failed list, so the service
        // does not try. The open count of 0 proves it, since any attempt would now succeed and be
        // counted.
        m_pads->pads["/dev/hidraw0"].pad.openable = true;
        m_service->update(true);
        QVERIFY(pads().empty());
        QCOMPARE(m_pads->pads["/dev/hidraw0"].pad.openCount, 0);
    }

    void unpluggedPadsGoOfflineAndComeBack()
    {
        FakePads::Pad &fake = m_pads->add("/dev/hidraw0", 0x05C4);
        m_service->update(true);
        HidDevice *pad = pads().front();
        adopt(pad);
        QCOMPARE(pad->onlineStatus(), 1);
        m_pads->setPlugged("/dev/hidraw0", false);
        m_service->update(true);
        QCOMPARE(pad->onlineStatus(), 0);
        // Queued while the pad is offline: trigger() must leave it unread, and it is still there
        // to be read once the pad is back.
        fake.reports.push_back(dualShock4Report({{9, 9}}));
        pad->trigger();
        QCOMPARE(pad->getChannel("Right 2", false)->value().intValue, 0);
        m_pads->setPlugged("/dev/hidraw0", true);
        const int opens = fake.openCount;
        m_service->update(true);
        // The same HidDevice object goes online again, with its channels, rather than a new one
        // being created.
        QCOMPARE(pad->onlineStatus(), 1);
        QCOMPARE(fake.openCount, opens + 1); // restarted on the pad that came back
        pad->trigger();
        QCOMPARE(pad->getChannel("Right 2", false)->value().intValue, 9);
    }

private:
    // Declared before the service and so destroyed after it, should cleanup() not have run to its
    // end.
    std::unique_ptr<FakePads> m_pads;
    std::unique_ptr<HidService> m_service;
};

KORVALITE_TEST_MAIN(TestHid)
#include "tst_hid.moc"
