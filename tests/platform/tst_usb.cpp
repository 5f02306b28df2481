// The ShowJockey USB layer: the packet codec and reply decoder, discovery and
// hot-plug on units the fake bus supplies, the transfers a fake unit answers,
// and the machine's own bus (libusb) on a machine that may have none.
#include "tests/support/fakeusb.h"
#include "platform/usb/showjockeycodec.h"
#include "platform/usb/usbbus.h"
#include "platform/usb/usbio.h"

#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QFileInfo>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// What the layer tells its delegate, from the monitor thread.
class RecordingDelegate : public showJockeyDeviceDelegate
{
public:
    // Storing the pointer makes this recorder a holder of the device. A unit stays open while a
    // holder is left, so tests that expect it closed must call clear().
    void addDeviceNotify(const std::shared_ptr<showJockeyDevice> &device) override
    {
        // The monitor thread adds entries while the test thread polls, so the lists are reached
        // under the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_added.push_back(device);
    }
    void removeDeviceNotify(const std::shared_ptr<showJockeyDevice> &device) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_removed.push_back(device);
    }
    std::vector<std::shared_ptr<showJockeyDevice>> added() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy made under the lock, so the caller can go through it freely. The copy
        // shares ownership of the records while it lives.
        return m_added;
    }
    std::vector<std::shared_ptr<showJockeyDevice>> removed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_removed;
    }
    // Also gives up the records held here, which can close a unit when no one else holds it.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_added.clear();
        m_removed.clear();
    }

private:
    // Mutable because the const getters lock it too.
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<showJockeyDevice>> m_added;
    std::vector<std::shared_ptr<showJockeyDevice>> m_removed;
};

QByteArray bytes(const std::vector<std::uint8_t> &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.data()), int(data.size()));
}

std::vector<std::uint8_t> ramp(std::size_t count, int start = 1)
{
    std::vector<std::uint8_t> data(count);
    // Steps of 7 make neighbouring bytes differ, and the values repeat after 256 bytes, not after
    // the 62 a packet carries, so a lost or swapped packet shows. From 1 the run is 1, 8, 15;
    // index 37 gives 260, stored as 4.
    for (std::size_t i = 0; i < count; ++i)
        data[i] = std::uint8_t(start + int(i) * 7);
    return data;
}

// Packets of 64 bytes carrying the given offsets, each with data bytes
// numbered from its offset.
QByteArray rawPackets(const QList<int> &offsets, int lastLength = 64)
{
    QByteArray raw;
    for (int i = 0; i < offsets.size(); ++i) {
        // The given length applies to the last packet alone; those before it are full.
        const int length = i == offsets.size() - 1 ? lastLength : 64;
        QByteArray packet(length, '\0');
        // The offset goes low byte first: 434 is 0x01B2, sent as B2 01.
        packet[0] = char(offsets[i] & 0xFF);
        packet[1] = char(offsets[i] >> 8);
        // The first data byte equals the offset, cut to 8 bits: the packet at 62 starts with 62.
        // Packets in the right order therefore decode to one unbroken count, the one numbered()
        // gives.
        for (int b = 2; b < length; ++b)
            packet[b] = char(offsets[i] + b - 2);
        raw += packet;
    }
    return raw;
}

QByteArray numbered(int count)
{
    QByteArray out(count, '\0');
    // Values wrap at 256, so byte 300 holds 44, matching what rawPackets() puts at that position.
    for (int i = 0; i < count; ++i)
        out[i] = char(i);
    return out;
}

UsbInterfaceDescriptor interfaceWith(std::vector<UsbEndpointDescriptor> endpoints)
{
    UsbInterfaceDescriptor interface;
    interface.endpoints = std::move(endpoints);
    return interface;
}

} // namespace

// Most tests start the layer on a fake bus with one unit through the helper at the end of the
// class. The layer owns the bus, so the plain bus pointer a test keeps is good for as long as the
// UsbIO lives. Reports arrive from another thread, hence the waits before counts are checked.
class TestUsb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- Codec

    void packets_data()
    {
        // A packet has 2 bytes of offset and up to 62 of data. For 512 bytes that is eight full
        // packets, 496 bytes, and a ninth with the other 16, so 18 long. The offsets count data
        // bytes, low byte first: the last is 496, or F0 01.
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("lengths");
        QTest::addColumn<QByteArray>("offsets");
        QTest::newRow("a universe: 8 packets of 64 and one of 18")
            << 512 << QList<int>{64, 64, 64, 64, 64, 64, 64, 64, 18}
            << QByteArray::fromHex("00003E007C00BA00F80036017401B201F001");
        // An exact fit must not be followed by an empty packet.
        QTest::newRow("62 bytes: one full packet") << 62 << QList<int>{64} << QByteArray::fromHex("0000");
        QTest::newRow("63 bytes: a full packet and one of 3")
            << 63 << QList<int>{64, 3} << QByteArray::fromHex("00003E00");
        QTest::newRow("one byte") << 1 << QList<int>{3} << QByteArray::fromHex("0000");
        QTest::newRow("nothing sends nothing") << 0 << QList<int>{} << QByteArray();
    }

    // Through the layer into a fake unit, so that what reaches the pipe is
    // what is checked.
    void packets()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, lengths);
        QFETCH(QByteArray, offsets);

        FakeUsbBus *bus = nullptr;
        std::shared_ptr<FakeShowJockeyUnit> unit;
        // Declared before the layer, so it is destroyed after it and the monitor thread does not
        // call a delegate that is gone.
        RecordingDelegate delegate;
        std::unique_ptr<UsbIO> io = startWithUnit(delegate, bus, unit);
        // The helper returns even if no unit was reported in time; at() then throws instead of
        // reading past an empty list.
        const std::shared_ptr<showJockeyDevice> record = delegate.added().at(0);

        const std::vector<std::uint8_t> data = ramp(std::size_t(count));
        QCOMPARE(io->sendShowJockeyDeviceBuf(record.get(), data.data(), std::uint32_t(count)), int(UsbSuccess));

        const std::vector<std::vector<std::uint8_t>> sent = unit->packets();
        QCOMPARE(int(sent.size()), lengths.size());
        // Offsets and data are gathered apart. The joined data must equal the input, so a byte
        // lost, repeated or moved shows even when the packet lengths are right.
        QByteArray sentOffsets;
        QByteArray payload;
        for (int i = 0; i < lengths.size(); ++i) {
            QCOMPARE(int(sent[std::size_t(i)].size()), lengths[i]);
            sentOffsets += bytes(sent[std::size_t(i)]).left(2);
            payload += bytes(sent[std::size_t(i)]).mid(2);
        }
        QCOMPARE(sentOffsets.toHex(), offsets.toHex());
        QCOMPARE(payload, bytes(data));
        // The free encoder gives the same packets.
        const std::vector<std::vector<std::uint8_t>> encoded = showJockeyPackets(data.data(), data.size());
        QVERIFY(encoded == sent);
    }

    void decode_data()
    {
        // The capacity is the room in the output, counted in data bytes, while the raw input
        // includes two offset bytes per packet.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("512 raw bytes: 8 packets, 496 data bytes")
            << rawPackets({0, 62, 124, 186, 248, 310, 372, 434}) << 512 << numbered(496);
        QTest::newRow("3 raw bytes at offset 0: one data byte") << QByteArray::fromHex("00002A") << 512
                                                                << QByteArray::fromHex("2A");
        // An offset with no data behind it is no error; it yields no bytes.
        QTest::newRow("2 raw bytes: nothing") << QByteArray::fromHex("0000") << 512 << QByteArray();
        QTest::newRow("no raw bytes") << QByteArray() << 512 << QByteArray();
        // The first two packets give 124 bytes, so the third must say 124. It says 200, and
        // decoding stops without looking for a later packet that fits.
        QTest::newRow("an unexpected offset ends it, keeping what came before")
            << rawPackets({0, 62, 200, 186}) << 512 << numbered(124);
        QTest::newRow("an offset counted in raw bytes (64) is unexpected")
            << rawPackets({0, 64}) << 512 << numbered(62);
        QTest::newRow("a first packet not at 0 gives nothing") << rawPackets({62}) << 512 << QByteArray();
        // The last packet has 6 bytes, 4 of them data: 62 + 4 = 66.
        QTest::newRow("a short last packet") << rawPackets({0, 62}, 6) << 512 << numbered(66);
        // The second packet is cut: 62 bytes of the first and 38 of the second fill the 100, and
        // the third adds nothing.
        QTest::newRow("never more than the room given") << rawPackets({0, 62, 124}) << 100 << numbered(100);
        QTest::newRow("no room") << rawPackets({0, 62}) << 0 << QByteArray();
    }

    void decode()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, capacity);
        QFETCH(QByteArray, expected);
        // Exactly the bytes given, so that a read past them would be caught by
        // the address sanitizer; the output is guarded by a marker past its end.
        std::vector<std::uint8_t> input(raw.begin(), raw.end());
        // Sixteen marker bytes follow the room the decoder is told about; a write past that room
        // changes one of them.
        std::vector<std::uint8_t> out(std::size_t(capacity) + 16, 0xEE);
        const std::size_t n = decodeShowJockeyReply(input.data(), input.size(), out.data(), std::size_t(capacity));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data()), int(n)), expected);
        for (std::size_t i = std::size_t(capacity); i < out.size(); ++i)
            QCOMPARE(int(out[i]), 0xEE);
    }

    void locationId_data()
    {
        // The bus number fills the top byte and the ports follow as 4-bit digits from the left:
        // bus 1 with ports 2 and 3 gives 0x01230000. Unused digits stay 0.
        QTest::addColumn<int>("bus");
        QTest::addColumn<QByteArray>("ports");
        QTest::addColumn<uint>("expected");
        QTest::newRow("bus 1, ports 2.3") << 1 << QByteArray::fromHex("0203") << 0x01230000u;
        QTest::newRow("root hub port") << 20 << QByteArray::fromHex("04") << 0x14400000u;
        // Three bytes remain below the bus number, room for six digits, so the seventh port has no
        // place.
        QTest::newRow("seven ports: the first six count")
            << 2 << QByteArray::fromHex("01020304050607") << 0x02123456u;
        QTest::newRow("no path") << 3 << QByteArray() << 0x03000000u;
    }

    void locationId()
    {
        QFETCH(int, bus);
        QFETCH(QByteArray, ports);
        QFETCH(uint, expected);
        QCOMPARE(usbLocationId(std::uint8_t(bus), std::vector<std::uint8_t>(ports.begin(), ports.end())), expected);
    }

    // ---- Discovery

    void unitsAttachedAtStartAreReported()
    {
        // Both units are on the bus before the layer exists, so they must be found without a plug
        // event after the start.
        auto bus = std::make_unique<FakeUsbBus>();
        auto first = std::make_shared<FakeShowJockeyUnit>(1, std::vector<std::uint8_t>{2});
        auto second = std::make_shared<FakeShowJockeyUnit>(1, std::vector<std::uint8_t>{3, 1});
        bus->plug(first);
        bus->plug(second);
        RecordingDelegate delegate;
        UsbIO io(&delegate, std::move(bus));
        QTRY_COMPARE(int(delegate.added().size()), 2);
        QCOMPARE(delegate.added()[0]->deviceID, 0x01200000u);
        QCOMPARE(delegate.added()[1]->deviceID, 0x01310000u);
        QCOMPARE(io.getShowJockeyDeviceCount(), 2u);
        // The list and the delegate share one record; the comparison is of pointers, not of
        // contents.
        QCOMPARE(io.getShowJockeyDevice(1), delegate.added()[1]);
        // An index past the end gives a null pointer.
        QVERIFY(!io.getShowJockeyDevice(2));
        // Opened, with its interface claimed and both pipes of 64 bytes.
        const std::shared_ptr<showJockeyDevice> record = delegate.added()[0];
        QVERIFY(first->isOpen());
        QCOMPARE(first->claimedInterfaces(), 1);
        // The top bit of an endpoint address marks the IN direction: 0x81 and 0x01 are endpoint 1
        // in its two directions.
        QCOMPARE(int(record->pipeIn), 0x81);
        QCOMPARE(int(record->pipeOut), 0x01);
        QCOMPARE(int(record->maxPacketSizeIn), 64);
        QCOMPARE(int(record->maxPacketSizeOut), 64);
    }

    void refusedUnits_data()
    {
        // Each row spoils one thing and leaves the others good. An empty last column means that no
        // log text is checked.
        QTest::addColumn<int>("configurations");
        QTest::addColumn<bool>("bulkIn");
        QTest::addColumn<bool>("bulkOut");
        QTest::addColumn<int>("openStatus");
        QTest::addColumn<QString>("logged");
        QTest::newRow("two configurations")
            << 2 << true << true << int(UsbSuccess)
            << "This does not look like the right device, it has 2 configurations (we want 1)";
        QTest::newRow("no bulk IN endpoint") << 1 << false << true << int(UsbSuccess) << QString();
        QTest::newRow("no bulk OUT endpoint") << 1 << true << false << int(UsbSuccess) << QString();
        QTest::newRow("held by another program") << 1 << true << true << int(UsbErrorAccess) << QString();
    }

    // A refused unit gives no record and no call; a good unit plugged after it
    // is found, which shows the refused one was seen first.
    void refusedUnits()
    {
        QFETCH(int, configurations);
        QFETCH(bool, bulkIn);
        QFETCH(bool, bulkOut);
        QFETCH(int, openStatus);
        QFETCH(QString, logged);

        LogCapture log;
        auto bus = std::make_unique<FakeUsbBus>();
        FakeUsbBus *fakeBus = bus.get();
        RecordingDelegate delegate;
        UsbIO io(&delegate, std::move(bus));
        // Waiting for the monitor first makes both units arrive as plug events on a running layer.
        QTRY_VERIFY(io.isMonitoring());

        auto bad = std::make_shared<FakeShowJockeyUnit>(1, std::vector<std::uint8_t>{1});
        bad->setConfigurationCount(configurations);
        UsbConfigurationDescriptor configuration;
        std::vector<UsbEndpointDescriptor> endpoints;
        // An interrupt pipe of each direction is no substitute.
        endpoints.push_back({0x82, 0x03, 64});
        endpoints.push_back({0x02, 0x03, 64});
        if (bulkIn)
            endpoints.push_back({0x81, UsbTransferTypeBulk, 64});
        if (bulkOut)
            endpoints.push_back({0x01, UsbTransferTypeBulk, 64});
        configuration.interfaces.push_back(interfaceWith(endpoints));
        // Set up in full before plugging in, since the monitor thread may examine the unit from
        // that moment on.
        bad->setConfigurationDescriptor(configuration);
        bad->setOpenStatus(openStatus);
        fakeBus->plug(bad);

        auto good = std::make_shared<FakeShowJockeyUnit>(1, std::vector<std::uint8_t>{5});
        fakeBus->plug(good);
        QTRY_COMPARE(int(delegate.added().size()), 1);
        QCOMPARE(delegate.added()[0]->deviceID, good->locationId());
        // Counted after the good unit is known, so a record wrongly kept for the refused one would
        // make it 2.
        QCOMPARE(io.getShowJockeyDeviceCount(), 1u);
        // The refused unit is left closed.
        QVERIFY(!bad->isOpen());
        QCOMPARE(bad->claimedInterfaces(), 0);
        if (!logged.isEmpty())
            QVERIFY2(log.texts().join('\n').contains(logged), qPrintable(log.texts().join('\n')));

        // Its departure is not reported either.
        fakeBus->unplug(bad);
        // Unplugged second, so its report shows that the refused unit's departure has gone by too;
        // a report for that one would spoil the count or the id.
        fakeBus->unplug(good);
        QTRY_COMPARE(int(delegate.removed().size()), 1);
        QCOMPARE(delegate.removed()[0]->deviceID, good->locationId());
    }

    void otherDevicesAreNotLookedAt()
    {
        auto bus = std::make_unique<FakeUsbBus>();
        FakeUsbBus *fakeBus = bus.get();
        auto other = std::make_shared<FakeShowJockeyUnit>(1, std::vector<std::uint8_t>{1});
        // Other ids with an otherwise usable unit: the ids alone must keep it out.
        other->setIds(0x0483, 0x5740);
        fakeBus->plug(other);
        RecordingDelegate delegate;
        UsbIO io(&delegate, std::move(bus));
        auto good = std::make_shared<FakeShowJockeyUnit>(1, std::vector<std::uint8_t>{2});
        fakeBus->plug(good);
        QTRY_COMPARE(int(delegate.added().size()), 1);
        QCOMPARE(delegate.added()[0]->deviceID, good->locationId());
        // The unit must not even be opened, since that could disturb a program using it. The
        // report of the good unit shows that the layer was at work.
        QCOMPARE(other->openCount(), 0);
    }

    void unplugAndPlugBack()
    {
        FakeUsbBus *bus = nullptr;
        std::shared_ptr<FakeShowJockeyUnit> unit;
        RecordingDelegate delegate;
        std::unique_ptr<UsbIO> io = startWithUnit(delegate, bus, unit);
        // Not const, unlike in other tests, because it has to be let go of below.
        std::shared_ptr<showJockeyDevice> record = delegate.added().at(0);

        // The same unit object is used again later, so its location, and with it the id, is the
        // same after plugging back.
        bus->unplug(unit);
        QTRY_COMPARE(int(delegate.removed().size()), 1);
        const std::shared_ptr<showJockeyDevice> removed = delegate.removed()[0];
        QCOMPARE(removed->deviceID, unit->locationId());
        // A fresh record carrying the id only; the unit's own has left the list.
        QVERIFY(removed != record);
        QVERIFY(!removed->showJockeyDev);
        QCOMPARE(io->getShowJockeyDeviceCount(), 0u);

        // Held by someone else, the record still answers, with a failure.
        const std::vector<std::uint8_t> data = ramp(512);
        QCOMPARE(io->sendShowJockeyDeviceBuf(record.get(), data.data(), 512), int(UsbErrorNoDevice));
        // The last holder closes it.
        QVERIFY(unit->isOpen());
        // Two holders remain, this variable and the delegate's list, and both must let go before
        // the unit closes. Clearing also empties the list, so the next arrival is counted from
        // zero.
        record.reset();
        delegate.clear();
        QVERIFY(!unit->isOpen());

        bus->plug(unit);
        QTRY_COMPARE(int(delegate.added().size()), 1);
        QCOMPARE(delegate.added()[0]->deviceID, unit->locationId());
        QVERIFY(unit->isOpen());
        // Uses the new record: the old one failed for good once its unit had left.
        QCOMPARE(io->sendShowJockeyDeviceBuf(delegate.added()[0].get(), data.data(), 512), int(UsbSuccess));
    }

    // A synchronous rescan finds the attached units without telling the
    // delegate; here on a bus without hot-plug support.
    void scanWithoutHotplug()
    {
        auto bus = std::make_unique<FakeUsbBus>();
        FakeUsbBus *fakeBus = bus.get();
        // Set before the layer takes the bus, so the layer meets a bus without hot-plug from the
        // start.
        fakeBus->setHotplugSupported(false);
        fakeBus->plug(std::make_shared<FakeShowJockeyUnit>(2, std::vector<std::uint8_t>{1}));
        auto twoConfigurations = std::make_shared<FakeShowJockeyUnit>(2, std::vector<std::uint8_t>{2});
        // The scan applies the same test as the monitor: a unit with two configurations is passed
        // over, so one of the two attached is found.
        twoConfigurations->setConfigurationCount(2);
        fakeBus->plug(twoConfigurations);
        RecordingDelegate delegate;
        UsbIO io(&delegate, std::move(bus));
        // The scan has finished when the call returns, so the list is checked at once, without
        // waiting.
        QCOMPARE(io.scanShowJockeyDevices(), int(UsbSuccess));
        QCOMPARE(io.getShowJockeyDeviceCount(), 1u);
        QCOMPARE(io.getShowJockeyDevice(0)->deviceID, 0x02100000u);
        QVERIFY(!io.isMonitoring());
        QVERIFY(delegate.added().empty());
        // A second scan starts from an empty list.
        QCOMPARE(io.scanShowJockeyDevices(), int(UsbSuccess));
        QCOMPARE(io.getShowJockeyDeviceCount(), 1u);
        QCOMPARE(UsbIO::getDllVersion(), std::string("DLL ver 1.0"));
    }

    // ---- Transfers

    void inputRequest()
    {
        FakeUsbBus *bus = nullptr;
        std::shared_ptr<FakeShowJockeyUnit> unit;
        RecordingDelegate delegate;
        std::unique_ptr<UsbIO> io = startWithUnit(delegate, bus, unit);
        const std::shared_ptr<showJockeyDevice> record = delegate.added().at(0);
        const std::vector<std::uint8_t> input = ramp(512, 3);
        unit->setInput(input.data(), input.size());

        std::vector<std::uint8_t> buffer(512, 0);
        // The count goes in as the bytes asked for and comes back as the data bytes decoded.
        std::uint32_t count = 512;
        QCOMPARE(io->getShowJockeyDeviceBuf(record.get(), buffer.data(), count), int(UsbSuccess));
        // A request has FF FF where a data packet has its offset; the third byte is 01 for input
        // and, in the mode test, 00.
        QCOMPARE(bytes(unit->packets().at(0)).toHex(), QByteArray("ffff01"));
        // 512 raw bytes are 8 packets: channels 497 to 512 are not read.
        QCOMPARE(count, 496u);
        QCOMPARE(bytes(buffer).left(496), bytes(input).left(496));
        // The end of the buffer keeps the zeros it was filled with: what was not received is not
        // written.
        QCOMPARE(bytes(buffer).mid(496), QByteArray(16, '\0'));
    }

    void modeRequest()
    {
        FakeUsbBus *bus = nullptr;
        std::shared_ptr<FakeShowJockeyUnit> unit;
        RecordingDelegate delegate;
        std::unique_ptr<UsbIO> io = startWithUnit(delegate, bus, unit);
        unit->setMode(0x5A);
        QCOMPARE(int(io->getShowJockeyDeviceMode(delegate.added().at(0).get())), 0x5A);
        QCOMPARE(bytes(unit->packets().at(0)).toHex(), QByteArray("ffff00"));
        // Nothing comes back from a failing unit.
        unit->setTransferStatus(UsbErrorIo);
        // The call returns the mode itself and no status, so a failed transfer shows as 0.
        QCOMPARE(int(io->getShowJockeyDeviceMode(delegate.added().at(0).get())), 0);
    }

    void hostileReplies_data()
    {
        // The asked number is the size given to the call, and the expected one the count it must
        // return.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("expected");
        // The jump to 60000 ends decoding after 62 bytes; the packet at 62 behind it would have
        // fitted, but is not reached.
        QTest::newRow("offsets from far away") << rawPackets({0, 60000, 62}) << 512 << 62;
        QTest::newRow("fewer raw bytes than asked") << QByteArray::fromHex("00000102") << 512 << 2;
        // The size asked for limits the raw bytes: 100 of them are one packet of 64 and 36 bytes
        // of the next, which hold 62 and 34 data bytes, 96 in all.
        QTest::newRow("more raw bytes than asked") << rawPackets({0, 62, 124, 186}) << 100 << 62 + 34;
        QTest::newRow("nothing at all") << QByteArray() << 512 << 0;
    }

    // Whatever the unit answers, the count never exceeds what was asked for
    // and nothing is decoded past what arrived.
    void hostileReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, asked);
        QFETCH(int, expected);
        FakeUsbBus *bus = nullptr;
        std::shared_ptr<FakeShowJockeyUnit> unit;
        RecordingDelegate delegate;
        std::unique_ptr<UsbIO> io = startWithUnit(delegate, bus, unit);
        unit->setRawReply(std::vector<std::uint8_t>(reply.begin(), reply.end()));
        // Eight marker bytes behind the room asked for show whether a long reply is written past
        // it.
        std::vector<std::uint8_t> buffer(std::size_t(asked) + 8, 0xEE);
        std::uint32_t count = std::uint32_t(asked);
        io->getShowJockeyDeviceBuf(delegate.added().at(0).get(), buffer.data(), count);
        QCOMPARE(int(count), expected);
        for (std::size_t i = std::size_t(asked); i < buffer.size(); ++i)
            QCOMPARE(int(buffer[i]), 0xEE);
    }

    void failuresAreReported_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("time-out") << int(UsbErrorTimeout);
        QTest::newRow("stalled pipe") << int(UsbErrorPipe);
        QTest::newRow("unit gone") << int(UsbErrorNoDevice);
    }

    // A failed write is never reported as success; a failed request leaves
    // the count alone.
    void failuresAreReported()
    {
        QFETCH(int, status);
        FakeUsbBus *bus = nullptr;
        std::shared_ptr<FakeShowJockeyUnit> unit;
        RecordingDelegate delegate;
        std::unique_ptr<UsbIO> io = startWithUnit(delegate, bus, unit);
        // The list this pointer is taken from is a temporary copy, but the delegate's own list
        // still holds the record, so it stays good as long as clear() is not called.
        showJockeyDevice *record = delegate.added().at(0).get();
        // Set after the start, so that finding and opening the unit is not affected.
        unit->setTransferStatus(status);
        const std::vector<std::uint8_t> data = ramp(512);
        QCOMPARE(io->sendShowJockeyDeviceBuf(record, data.data(), 512), status);
        // Nothing to send means no transfer, so even a failing unit gives success.
        QCOMPARE(io->sendShowJockeyDeviceBuf(record, data.data(), 0), int(UsbSuccess));
        std::vector<std::uint8_t> buffer(512, 0);
        std::uint32_t count = 512;
        QCOMPARE(io->getShowJockeyDeviceBuf(record, buffer.data(), count), status);
        // The count still says what was asked, so a caller must go by the status: 512 here does
        // not mean 512 bytes arrived.
        QCOMPARE(count, 512u);
        QCOMPARE(io->sendShowJockeyDeviceBuf(nullptr, data.data(), 512), int(UsbErrorNoDevice));
        // A record without a device behind it, like the one reported on removal; it must be
        // refused in the same way as a null pointer.
        showJockeyDevice idOnly;
        QCOMPARE(io->getShowJockeyDeviceBuf(&idOnly, buffer.data(), count), int(UsbErrorNoDevice));
    }

    // The In and Out devices of a unit open and close it each: one's close
    // leaves the other working.
    void openAndClose()
    {
        FakeUsbBus *bus = nullptr;
        std::shared_ptr<FakeShowJockeyUnit> unit;
        RecordingDelegate delegate;
        std::unique_ptr<UsbIO> io = startWithUnit(delegate, bus, unit);
        showJockeyDevice *record = delegate.added().at(0).get();
        QVERIFY(io->openShowJockeyDevice(record));
        QVERIFY(io->openShowJockeyDevice(record));
        // The unit was opened when it was found. Opening the record twice more does not open the
        // unit again.
        QCOMPARE(unit->openCount(), 1);
        QVERIFY(io->closeShowJockeyDevice(record));
        const std::vector<std::uint8_t> data = ramp(512);
        // One of the two opens is still in force, so writing must work.
        QCOMPARE(io->sendShowJockeyDeviceBuf(record, data.data(), 512), int(UsbSuccess));
        QVERIFY(io->closeShowJockeyDevice(record));
        // One close more than there were opens: it still succeeds, and the count stops at 0
        // instead of going below.
        QVERIFY(io->closeShowJockeyDevice(record));
        QCOMPARE(record->openCount.load(), 0);
        // Opened again after a close.
        QVERIFY(io->openShowJockeyDevice(record));
        QVERIFY(!io->openShowJockeyDevice(nullptr));
        showJockeyDevice idOnly;
        // With no device behind the record there is nothing to open, so the call answers false.
        QVERIFY(!io->openShowJockeyDevice(&idOnly));
    }

    // ---- The machine's bus

    // Without a USB bus (no usbfs, as in a container) the layer says so once
    // and finds nothing.
    void machineWithoutUsb()
    {
        // Either path is taken as a sign of a bus, and then the message checked below is not
        // expected.
        if (QFileInfo::exists("/dev/bus/usb") || QFileInfo::exists("/sys/bus/usb"))
            QSKIP("this machine has a USB bus");
        LogCapture log;
        RecordingDelegate delegate;
        {
            // Made without a bus of the test's own, so the layer uses the one of the machine.
            UsbIO io(&delegate);
            QTRY_VERIFY(log.texts().join('\n').contains("USB: no"));
            QVERIFY(!io.isMonitoring());
            // A missing bus is no error for a scan: it succeeds with an empty list, and it must
            // not log the message again.
            QCOMPARE(io.scanShowJockeyDevices(), int(UsbSuccess));
            QCOMPARE(io.getShowJockeyDeviceCount(), 0u);
        }
        // Counted after the layer is destroyed, so a repeat during the scan or the shutdown would
        // be seen as well.
        QCOMPARE(log.texts().filter("USB: no").size(), 1);
        QVERIFY(delegate.added().empty());
    }

private:
    // Starts a layer on a bus that already has one unit, at bus 1, ports 2 and 3, and waits for
    // its report. The caller owns the layer returned; the bus pointer handed back owns nothing and
    // ends with that layer.
    std::unique_ptr<UsbIO> startWithUnit(RecordingDelegate &delegate, FakeUsbBus *&bus,
                                         std::shared_ptr<FakeShowJockeyUnit> &unit)
    {
        auto owned = std::make_unique<FakeUsbBus>();
        // Taken before ownership moves to the layer, after which the local pointer is empty.
        bus = owned.get();
        unit = std::make_shared<FakeShowJockeyUnit>(1, std::vector<std::uint8_t>{2, 3});
        bus->plug(unit);
        auto io = std::make_unique<UsbIO>(&delegate, std::move(owned));
        // Up to 500 waits of 10 ms, about 5 seconds. A plain loop, because the QTRY macros leave
        // the function with a bare return, which does not fit one that returns a value. After a
        // time-out the layer is returned all the same.
        for (int i = 0; i < 500 && delegate.added().empty(); ++i)
            QTest::qWait(10);
        return io;
    }
};

KORVALITE_TEST_MAIN(TestUsb)
#include "tst_usb.moc"
