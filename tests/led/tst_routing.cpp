// The LED routing rows and their table: what a routing step copies from the
// Art-Net output universes onto LED devices, what it resets and creates, and
// what the table tells its observers.
#include "control/devices/channel.h"
#include "control/devices/controldeviceregistry.h"
#include "core/attribute.h"
#include "core/attributekeys.h"
#include "core/cfvalue.h"
#include "dmx/artnetinterface.h"
#include "led/ledroutingitem.h"
#include "led/ledroutingtable.h"
#include "tests/support/fakeleddevice.h"
#include "tests/support/testmain.h"

#include <boost/bind/bind.hpp>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Universe (subnet, universe) carries byte i = (seed + i) % 256 in slot i.
void fillUniverse(ArtNetInterface &interface, int subnet, int universe, int seed)
{
    std::uint8_t data[512];
    // With seed 1, slot 0 carries 1, slot 254 carries 255, and slots 255 and 511 wrap to 0. Tests
    // that count changed channels depend on those zeros.
    for (int i = 0; i < 512; ++i)
        data[i] = std::uint8_t((seed + i) % 256);
    interface.setUniverseData(subnet, universe, data, 512);
}

// The device comes back open but not started, since starting it is part of what routing is tested
// for. Rows hold only its name, so the caller keeps the pointer alive while it routes.
std::unique_ptr<FakeLedDevice> openDevice(const std::string &name)
{
    auto device = std::make_unique<FakeLedDevice>(name);
    device->open();
    return device;
}

// The table's notifications, in order: "added i", "changed i", "removed i",
// with i the row's field inStartChannel.
class Journal : public CFContainerObserver<LedRoutingTable, LedRoutingItem>
{
public:
    explicit Journal(LedRoutingTable &table)
    {
        using boost::placeholders::_1;
        using boost::placeholders::_2;
        // The bind drops the first argument of a notification and passes on the second, the row,
        // with the word for what happened.
        table.addObserver(this, boost::bind(&Journal::record, this, "added", _2),
            boost::bind(&Journal::record, this, "changed", _2), boost::bind(&Journal::record, this, "removed", _2));
        // The table can go before the journal, as in addAndRemove, so the journal takes itself off
        // while the table still exists. The callback gets the table as const, hence the cast.
        table.addDestroyedObserver(this, [this](const LedRoutingTable &table) {
            entries.push_back("destroyed");
            const_cast<LedRoutingTable &>(table).removeObserver(this);
        });
    }

    void record(const char *what, LedRoutingItem &item)
    {
        // Reads the row during the notification, so a "removed" entry also requires that the row
        // is still alive when its removal is told.
        entries.push_back(std::string(what) + " " + std::to_string(item.inStartChannel()));
    }

    std::vector<std::string> entries;
};

// The values the channels it listens to announce, by channel index.
class Listener : public CFControlEventObserver<Channel>
{
public:
    void listen(Channel *channel, int index)
    {
        // The index is captured by value, as the callback does not otherwise learn which position
        // its channel has. Announcements are appended in the order they come, which lets tests
        // compare the order too.
        channel->addValueObserver(this, [this, index](const Channel &, const CFValue &value) {
            heard.push_back({index, value.intValue});
        });
    }
    void stop(Channel *channel) { channel->removeObserver(this); }

    std::vector<std::pair<int, int>> heard;
};

QVariantMap rowMap(int inStart)
{
    // Only the start channel varies, which makes it the row's mark in the journal. The name "x" is
    // given because an empty one would be filled in by the constructor when an LED device is open.
    return LedRoutingItem(0, 0, inStart, "x", 0, 0, 1).toVariantMap();
}

} // namespace

// The tests open their own devices and drop them on return, so the name "strip" can be used again
// and again without a row finding the device of an earlier test.
class TestLedRouting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theDeviceBase()
    {
        auto device = openDevice("base");
        QCOMPARE(device->kind(), 6);
        QCOMPARE(device->direction(), 1);
        const std::shared_ptr<Attribute> lines = device->attributeAt(AttributeKeys::LED_LINE_COUNT);
        QCOMPARE(lines->type(), NA_INT);
        QCOMPARE(lines->label, std::string("LED Line Count"));
        QVERIFY(lines->flags & ATTRIBUTE_READ_ONLY);
        using IntAttribute = AttributeT<int, NA_INT>;
        // The static cast checks nothing itself and relies on the type having been compared with
        // NA_INT above.
        QCOMPARE(std::static_pointer_cast<IntAttribute>(lines)->value(), 1);
    }

    void routing_data()
    {
        // Step i of a row reads slot inStart - 1 + i and writes LED index outStart + i, for i from
        // 0 to count - 1. Steps whose slot lies outside 0..511 or whose index lies outside 0..9999
        // are skipped, but they still advance both sides.
        QTest::addColumn<int>("inStart");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("outStart");
        // Pairs of LED channel index and DMX slot (0-based) it must carry.
        QTest::addColumn<int>("firstIndex");
        QTest::addColumn<int>("firstSlot");
        QTest::addColumn<int>("channels");
        // Stays -1 when the row makes no channel.
        QTest::addColumn<int>("highestIndex");
        QTest::newRow("the whole universe") << 1 << 512 << 0 << 0 << 0 << 512 << 511;
        // Slots 499 to 518 are asked for and 499 to 511 exist: 13 channels, on indexes 100 to 112.
        QTest::newRow("past the end of the universe") << 500 << 20 << 100 << 100 << 499 << 13 << 112;
        // Step 0 reads slot -1 and is dropped, yet it uses up index 10. Slot 0 therefore lands on
        // index 11, and slot 510 on 521.
        QTest::newRow("start 0 skips slot -1") << 0 << 512 << 10 << 11 << 0 << 511 << 521;
        QTest::newRow("start 0, count 1: nothing") << 0 << 1 << 10 << 0 << 0 << 0 << -1;
        QTest::newRow("count 0") << 1 << 0 << 0 << 0 << 0 << 0 << -1;
        QTest::newRow("negative count") << 1 << -5 << 0 << 0 << 0 << 0 << -1;
        QTest::newRow("start beyond the universe") << 513 << 10 << 0 << 0 << 0 << 0 << -1;
        // Slots run from -11 to 8. The first valid one comes at step 11, so slots 0 to 8 land on
        // indexes 11 to 19.
        QTest::newRow("negative start") << -10 << 20 << 0 << 11 << 0 << 9 << 19;
        // Index 0 is reached at step 500, which leaves slots 500 to 511 for indexes 0 to 11.
        QTest::newRow("negative target start") << 1 << 512 << -500 << 0 << 500 << 12 << 11;
        QTest::newRow("target past the device's last channel") << 1 << 512 << 9990 << 9990 << 0 << 10 << 9999;
    }

    // What one row copies, how many channels it makes and where they end.
    void routing()
    {
        QFETCH(int, inStart);
        QFETCH(int, count);
        QFETCH(int, outStart);
        QFETCH(int, firstIndex);
        QFETCH(int, firstSlot);
        QFETCH(int, channels);
        QFETCH(int, highestIndex);
        auto device = openDevice("strip");
        ArtNetInterface interface("Test", "test", "127.0.0.5", "255.255.255.0");
        // Subnet and universe differ from each other and from 0, so a row that mixed them up or
        // ignored one would not find this data.
        fillUniverse(interface, 2, 3, 1);
        LedRoutingTable table;
        table.addItem(new LedRoutingItem(2, 3, inStart, "strip", 0, outStart, count));
        LedRoutingTable::route(table, interface);

        // Nobody started the device before: the routing step does so itself, and then triggers it
        // once.
        QVERIFY(device->isStarted());
        QCOMPARE(device->channelCountOnLine(0), channels);
        QCOMPARE(device->highestIndex(0), highestIndex);
        QCOMPARE(device->triggerCount, 1);
        const std::vector<std::uint8_t> &frame = device->frame(0);
        for (int k = 0; k < channels; ++k) {
            const int index = firstIndex + k;
            // Passing false looks a channel up without creating it. A missing one gives null and
            // fails here instead of being made by the check.
            QVERIFY2(device->channel(0, index, false), qPrintable(QString::number(index)));
            // For the row starting at 500, the first channel reads slot 499 and must hold (1 +
            // 499) % 256 = 244.
            QCOMPARE(int(frame.at(std::size_t(index))), (1 + firstSlot + k) % 256);
        }
    }

    // A start near the int range neither wraps onto small indexes nor grows
    // the device's channels without bound; a huge count stays a short walk.
    void extremeRows_data()
    {
        QTest::addColumn<int>("inStart");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("outStart");
        QTest::addColumn<int>("channels");
        // Adding the step to this start passes INT_MAX at step 11. A sum that wrapped would turn
        // negative, and a longer row could come back to valid indexes, while the true targets are
        // far beyond 9999.
        QTest::newRow("target start near INT_MAX") << 1 << 512 << INT_MAX - 10 << 0;
        QTest::newRow("target start near INT_MIN") << 1 << 512 << INT_MIN << 0;
        // Even the last step, INT_MAX - 1, only gets to slot -3, so nothing is copied however long
        // the row claims to be.
        QTest::newRow("source start near INT_MIN, count INT_MAX") << INT_MIN << INT_MAX << 0 << 0;
        QTest::newRow("count INT_MAX") << 1 << INT_MAX << 0 << 512;
        QTest::newRow("source start near INT_MAX") << INT_MAX << INT_MAX << 0 << 0;
        // Slots start at -2, so slot 0 comes at step 2 and the 512 channels take indexes 2 to 513.
        // The rest of the count must not be walked one by one.
        QTest::newRow("source start -1, count INT_MAX") << -1 << INT_MAX << 0 << 512;
    }

    void extremeRows()
    {
        QFETCH(int, inStart);
        QFETCH(int, count);
        QFETCH(int, outStart);
        QFETCH(int, channels);
        auto device = openDevice("strip");
        ArtNetInterface interface("Test", "test", "127.0.0.5", "255.255.255.0");
        fillUniverse(interface, 0, 0, 7);
        LedRoutingTable table;
        table.addItem(new LedRoutingItem(0, 0, inStart, "strip", 0, outStart, count));
        LedRoutingTable::route(table, interface);
        QCOMPARE(device->channelCountOnLine(0), channels);
        // Holds for rows that make no channel as well, where the highest index is -1.
        QVERIFY(device->highestIndex(0) < device->maxChannelCount());
    }

    void theLaterOfTwoOverlappingRowsWins()
    {
        auto device = openDevice("strip");
        ArtNetInterface interface("Test", "test", "127.0.0.5", "255.255.255.0");
        fillUniverse(interface, 0, 0, 0);
        fillUniverse(interface, 0, 1, 100);
        LedRoutingTable table;
        // The rows cover indexes 0 to 19 and 10 to 29. In the shared part, 10 to 19, table order
        // decides: index 10 must show 100 from the second row, not 10 from the first.
        table.addItem(new LedRoutingItem(0, 0, 1, "strip", 0, 0, 20));
        table.addItem(new LedRoutingItem(0, 1, 1, "strip", 0, 10, 20));
        LedRoutingTable::route(table, interface);
        const std::vector<std::uint8_t> &frame = device->frame(0);
        // The frame reaches just past the highest routed index, 29.
        QCOMPARE(frame.size(), std::size_t(30));
        for (int index = 0; index < 10; ++index)
            QCOMPARE(int(frame[std::size_t(index)]), index);
        for (int index = 10; index < 30; ++index)
            QCOMPARE(int(frame[std::size_t(index)]), 100 + index - 10);
    }

    // Every channel of a routed device that no row covers goes to 0; a
    // device no row names keeps its values.
    void uncoveredChannelsGoToZero()
    {
        auto routed = openDevice("routed");
        auto other = openDevice("other");
        // Started like a device in use, so its value survives only because no row names it, not
        // because it was idle.
        other->start();
        // One channel lies far beyond the row on the same line and one lies on another line, as
        // the reset has to reach the whole device and not just the line a row writes to.
        routed->channel(0, 700, true)->setInt(9);
        routed->channel(3, 2, true)->setInt(8);
        other->channel(0, 1, true)->setInt(7);
        ArtNetInterface interface("Test", "test", "127.0.0.5", "255.255.255.0");
        fillUniverse(interface, 0, 0, 1);
        LedRoutingTable table;
        table.addItem(new LedRoutingItem(0, 0, 1, "routed", 0, 0, 4));
        // Started by this first step: routed as the rows come, nothing reset yet.
        LedRoutingTable::route(table, interface);
        QCOMPARE(routed->channel(0, 700, false)->value().intValue, 9);
        // Started now: reset, then routed.
        LedRoutingTable::route(table, interface);
        QCOMPARE(routed->channel(0, 700, false)->value().intValue, 0);
        QCOMPARE(routed->channel(3, 2, false)->value().intValue, 0);
        QCOMPARE(routed->channel(0, 3, false)->value().intValue, 4);
        QCOMPARE(other->channel(0, 1, false)->value().intValue, 7);

        // A row that stops covering a range leaves zeros behind.
        table.items().front()->setChannelCount(2);
        LedRoutingTable::route(table, interface);
        QCOMPARE(routed->channel(0, 1, false)->value().intValue, 2);
        QCOMPARE(routed->channel(0, 2, false)->value().intValue, 0);
        QCOMPARE(routed->channel(0, 3, false)->value().intValue, 0);
        QCOMPARE(int(routed->frame(0)[3]), 0);
    }

    // A channel that keeps its value through a step is not announced again:
    // a still picture costs the devices nothing.
    void aStillPictureAnnouncesNothing()
    {
        auto device = openDevice("strip");
        Listener listener;
        // The channels are created and listened to before routing, so that the first step already
        // has listeners to count.
        for (int index = 0; index < 512; ++index)
            listener.listen(device->channel(0, index, true), index);
        ArtNetInterface interface("Test", "test", "127.0.0.5", "255.255.255.0");
        fillUniverse(interface, 0, 0, 1);
        LedRoutingTable table;
        table.addItem(new LedRoutingItem(0, 0, 1, "strip", 0, 0, 512));
        LedRoutingTable::route(table, interface);
        // Slots 255 and 511 carry 0, as the new channels do already.
        QCOMPARE(device->lastTriggerVisits(), std::size_t(510));
        QCOMPARE(listener.heard.size(), std::size_t(510));
        // The device is started by now, so this step resets it before routing. Going to 0 and back
        // to the same value must not count as a change, or a still picture would announce 510
        // channels on each step.
        LedRoutingTable::route(table, interface);
        QCOMPARE(device->lastTriggerVisits(), std::size_t(0));
        LedRoutingTable::route(table, interface);
        QCOMPARE(device->lastTriggerVisits(), std::size_t(0));
        QCOMPARE(listener.heard.size(), std::size_t(510));
        // Raising the seed by one changes all 512 slots, the wrapped ones included: slot 254 goes
        // from 255 to 0 and slot 255 from 0 to 1. The total becomes 510 + 512 = 1022.
        fillUniverse(interface, 0, 0, 2);
        LedRoutingTable::route(table, interface);
        QCOMPARE(device->lastTriggerVisits(), std::size_t(512));
        QCOMPARE(listener.heard.size(), std::size_t(1022));
    }

    void observedAndUnobservedChannels_data()
    {
        // Which channels of the row (indexes 0..15) somebody listens to.
        QTest::addColumn<QList<int>>("observed");
        QTest::newRow("nobody listens") << QList<int>{};
        QTest::newRow("one in the middle") << QList<int>{7};
        QTest::newRow("first and last") << QList<int>{0, 15};
        QTest::newRow("every channel") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    }

    // A routed channel reads the routed value whether anybody listens or
    // not; one that is listened to is announced once per change with the
    // routed value, the others are not visited at all. Listening can start
    // and stop between steps.
    void observedAndUnobservedChannels()
    {
        QFETCH(QList<int>, observed);
        auto device = openDevice("strip");
        // Created up front without a listener, so the unobserved channels exist as well and can be
        // compared by value.
        for (int index = 0; index < 16; ++index)
            device->channel(0, index, true);
        Listener listener;
        for (int index : observed)
            listener.listen(device->channel(0, index, false), index);
        ArtNetInterface interface("Test", "test", "127.0.0.5", "255.255.255.0");
        LedRoutingTable table;
        table.addItem(new LedRoutingItem(0, 0, 1, "strip", 0, 0, 16));
        for (int step = 1; step <= 3; ++step) {
            // Steps carry 10 to 25, 20 to 35 and 30 to 45. Each channel differs from its last
            // value by 10, so none drops out of the count for being unchanged.
            fillUniverse(interface, 0, 0, 10 * step);
            listener.heard.clear();
            LedRoutingTable::route(table, interface);
            QCOMPARE(int(device->lastTriggerVisits()), observed.size());
            // Ascending by index, so the comparison also fixes the order of the announcements.
            std::vector<std::pair<int, int>> expected;
            for (int index : observed)
                expected.push_back({index, 10 * step + index});
            QCOMPARE(listener.heard, expected);
            for (int index = 0; index < 16; ++index) {
                QCOMPARE(device->channel(0, index, false)->value().intValue, 10 * step + index);
                // No change may stay pending after the step, not even on a channel that was never
                // visited because nobody listens. Otherwise a later trigger could announce it
                // late.
                QVERIFY(!device->channel(0, index, false)->isChanged());
                QCOMPARE(int(device->frame(0)[std::size_t(index)]), 10 * step + index);
            }
        }

        // Listening the other way round: the values routed while nobody
        // listened are where a new listener starts from.
        for (int index : observed)
            listener.stop(device->channel(0, index, false));
        Listener late;
        for (int index = 0; index < 16; ++index) {
            // The new listener takes exactly the channels that had none, so the two sets swap
            // roles. For the row "every channel" it gets none and must hear nothing.
            if (!observed.contains(index))
                late.listen(device->channel(0, index, false), index);
        }
        fillUniverse(interface, 0, 0, 40);
        listener.heard.clear();
        LedRoutingTable::route(table, interface);
        QVERIFY(listener.heard.empty());
        QCOMPARE(int(late.heard.size()), 16 - observed.size());
        for (const auto &heard : late.heard)
            QCOMPARE(heard.second, 40 + heard.first);

        // A row that stops covering the channels sets them to 0: announced
        // to those listening, read by everyone.
        late.heard.clear();
        // With a count of 0 the row covers nothing but still names the device, and that is enough
        // for the step to reset it. The channels held 40 to 55, so all of them really change.
        table.items().front()->setChannelCount(0);
        LedRoutingTable::route(table, interface);
        QCOMPARE(int(late.heard.size()), 16 - observed.size());
        for (int index = 0; index < 16; ++index)
            QCOMPARE(device->channel(0, index, false)->value().intValue, 0);
        QCOMPARE(int(device->frame(0)[15]), 0);
    }

    // Setting a channel directly still goes through the channel, listened
    // to or not, and routing then compares against that value.
    void directSetsAndRoutingMeet()
    {
        auto device = openDevice("strip");
        // Started beforehand, so even the first step resets before it routes.
        device->start();
        ArtNetInterface interface("Test", "test", "127.0.0.5", "255.255.255.0");
        fillUniverse(interface, 0, 0, 5);
        LedRoutingTable table;
        table.addItem(new LedRoutingItem(0, 0, 1, "strip", 0, 0, 4));
        LedRoutingTable::route(table, interface);
        Channel *channel = device->channel(0, 2, false);
        QCOMPARE(channel->value().intValue, 7);
        // A direct set stores 99 at once but leaves the announcement pending until the next
        // trigger. The listener is added only afterwards.
        channel->setInt(99);
        QVERIFY(channel->isChanged());
        QCOMPARE(channel->value().intValue, 99);
        // Routed back to 7 before the trigger: the pending announcement
        // carries the routed value.
        Listener listener;
        listener.listen(channel, 2);
        LedRoutingTable::route(table, interface);
        // One entry only: the 99 is never heard, and the 7 is announced although it equals the
        // value routed before, because a change was already pending.
        QCOMPARE(listener.heard, (std::vector<std::pair<int, int>>{{2, 7}}));
        QCOMPARE(channel->value().intValue, 7);
        QCOMPARE(int(device->frame(0)[2]), 7);
        // Equal to what the table holds: nothing to store.
        channel->setInt(7);
        // Compares with the routed value 7. If the channel still kept its own 99, this set would
        // look like a change.
        QVERIFY(!channel->isChanged());
    }

    void rowsThatRouteNothing_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("online");
        QTest::addColumn<bool>("startResult");
        QTest::addColumn<int>("subnet");
        QTest::addColumn<int>("universe");
        QTest::addColumn<bool>("started");
        // The open device is "strip", so a row for "nobody" must leave it neither started nor
        // touched.
        QTest::newRow("no such device") << "nobody" << 1 << true << 0 << 0 << false;
        QTest::newRow("offline") << "strip" << 0 << true << 0 << 0 << false;
        QTest::newRow("fails to start") << "strip" << 1 << false << 0 << 0 << false;
        // The device starts although the universe does not exist: starting depends on the row's
        // device, not on whether there is data to copy.
        QTest::newRow("subnet 16") << "strip" << 1 << true << 16 << 0 << true;
        QTest::newRow("universe -1") << "strip" << 1 << true << 0 << -1 << true;
    }

    void rowsThatRouteNothing()
    {
        QFETCH(QString, device);
        QFETCH(int, online);
        QFETCH(bool, startResult);
        QFETCH(int, subnet);
        QFETCH(int, universe);
        QFETCH(bool, started);
        auto strip = openDevice("strip");
        strip->setOnlineStatus(online);
        strip->startResult = startResult;
        ArtNetInterface interface("Test", "test", "127.0.0.5", "255.255.255.0");
        fillUniverse(interface, 0, 0, 1);
        LedRoutingTable table;
        table.addItem(new LedRoutingItem(subnet, universe, 1, device.toStdString(), 0, 0, 512));
        LedRoutingTable::route(table, interface);
        QCOMPARE(strip->isStarted(), started);
        QCOMPARE(strip->channelCountOnLine(0), 0);
        // A row that cannot be routed stays in the table, so it can work again once its device is
        // there.
        QCOMPARE(table.items().size(), std::size_t(1));
        // Routing from no universe data has to be accepted and must create no channels.
        table.items().front()->routeUniverse(nullptr);
        QCOMPARE(strip->channelCountOnLine(0), 0);
    }

    void resetDeviceChannels()
    {
        auto strip = openDevice("strip");
        strip->channel(0, 5, true)->setInt(50);
        LedRoutingItem row(0, 0, 1, "strip", 0, 0, 1);
        row.resetDeviceChannels();
        // A device that is not started is left alone: no reset is counted, and the reset after
        // start() is the first.
        QCOMPARE(strip->resetCount, 0);
        strip->start();
        row.resetDeviceChannels();
        QCOMPARE(strip->resetCount, 1);
        QCOMPARE(strip->channel(0, 5, false)->value().intValue, 0);
    }

    void theFirstLedDeviceNamesNewRows()
    {
        {
            // No LED device is open yet, so there is no name to fill in and it stays empty. The
            // row does not pick one up later, since only construction looks for it.
            LedRoutingItem none(0, 0, 0, std::string(), 0, 0, 512);
            QCOMPARE(none.outDeviceName(), std::string());
        }
        auto first = openDevice("first");
        auto second = openDevice("second");
        LedRoutingItem row(0, 0, 0, std::string(), 0, 0, 512);
        QCOMPARE(row.outDeviceName(), std::string("first"));
        QCOMPARE(row.outDevice(), static_cast<LEDControlDevice *>(first.get()));
        // An explicit name wins over the first device, and outDevice() finds the device by that
        // name.
        QCOMPARE(LedRoutingItem(0, 0, 0, "second", 0, 0, 512).outDevice(), static_cast<LEDControlDevice *>(second.get()));
        // Only the constructor fills the name in.
        LedRoutingItem read;
        // With the key removed, reading the map leaves the name empty even though two devices are
        // open.
        QVariantMap map = row.toVariantMap();
        map.remove(QStringLiteral("outDeviceName"));
        read.fromVariantMap(map);
        QCOMPARE(read.outDeviceName(), std::string());
    }

    void theStoredForm()
    {
        // The name has letters outside ASCII, so a conversion between std::string and QString that
        // is not UTF-8 in both directions would change it.
        const LedRoutingItem row(1, 2, 3, "Ünïcode(ttyACM0)", 4, 5, 6);
        const QVariantMap map = row.toVariantMap();
        // QVariantMap keeps its keys sorted, so this list is alphabetical and not in constructor
        // order.
        QCOMPARE(map.keys(), (QStringList{"channelCount", "inStartChannel", "outDeviceName", "outLineNumber",
                                 "outStartChannel", "subnet", "universe"}));
        QCOMPARE(map.value("subnet").type(), QVariant::Int);
        QCOMPARE(map.value("outDeviceName").type(), QVariant::String);
        QCOMPARE(map.value("outDeviceName").toString(), QStringLiteral("Ünïcode(ttyACM0)"));
        LedRoutingItem read;
        read.fromVariantMap(map);
        QCOMPARE(read.toVariantMap(), map);
        QCOMPARE(read.outDeviceName(), row.outDeviceName());

        // Missing and unconvertible values read as 0.
        LedRoutingItem odd;
        // The text "x" is no number and a list does not convert, so both give 0. The text "7" does
        // convert and is read as 7.
        odd.fromVariantMap(QVariantMap{{"subnet", "x"}, {"universe", "7"}, {"channelCount", QVariantList{1}}});
        QCOMPARE(odd.subnet(), 0);
        QCOMPARE(odd.universe(), 7);
        QCOMPARE(odd.channelCount(), 0);
        QCOMPARE(odd.inStartChannel(), 0);
    }

    void settersNotifyOnChangeOnly_data()
    {
        QTest::addColumn<int>("field");
        for (int field = 0; field < 7; ++field)
            QTest::newRow(qPrintable(QStringLiteral("field %1").arg(field))) << field;
    }

    void settersNotifyOnChangeOnly()
    {
        QFETCH(int, field);
        LedRoutingTable table;
        table.addItem(new LedRoutingItem(1, 2, 3, "dev", 4, 5, 6));
        // Created after the row was added, so the journal starts empty and holds only what the
        // setters cause.
        Journal journal(table);
        LedRoutingItem &row = *table.items().front();
        const auto set = [&row, field](int value) {
            switch (field) {
            case 0: row.setSubnet(value); break;
            case 1: row.setUniverse(value); break;
            case 2: row.setInStartChannel(value); break;
            // The setter lambda takes numbers, so for the name 3 means the present "dev" and
            // anything else means "other".
            case 3: row.setOutDeviceName(value == 3 ? "dev" : "other"); break;
            case 4: row.setOutLineNumber(value); break;
            case 5: row.setOutStartChannel(value); break;
            default: row.setChannelCount(value); break;
            }
        };
        // Indexed by field, in the order of the switch. Entry 3 is the number that the lambda
        // turns into the present name.
        const int current = std::vector<int>{1, 2, 3, 3, 4, 5, 6}[std::size_t(field)];
        set(current);
        QVERIFY(journal.entries.empty());
        set(99);
        QCOMPARE(journal.entries.size(), std::size_t(1));
        // Only the word is compared, as the number after it depends on the field: 99 when the
        // start channel itself was set, 3 otherwise.
        QCOMPARE(journal.entries.front().substr(0, 7), std::string("changed"));
    }

    void replacingTellsEveryRemovalBeforeAnyAddition()
    {
        LedRoutingTable table;
        QVERIFY(table.fromVariantList({rowMap(1), rowMap(2)}));
        Journal journal(table);
        // An entry that is not a map is not skipped: it becomes a default row, seen as "added 0",
        // and the call still succeeds. Both old rows are reported gone before the first new one
        // appears.
        QVERIFY(table.fromVariantList({rowMap(3), QVariant(5), rowMap(4)}));
        QCOMPARE(journal.entries, (std::vector<std::string>{"removed 1", "removed 2", "added 3", "added 0", "added 4"}));
        QCOMPARE(table.toVariantList(), (QVariantList{rowMap(3), LedRoutingItem().toVariantMap(), rowMap(4)}));
    }

    void addAndRemove()
    {
        auto table = std::make_unique<LedRoutingTable>();
        Journal journal(*table);
        auto *row = new LedRoutingItem(0, 0, 1, "x", 0, 0, 1);
        table->addItem(row);
        table->addItem(new LedRoutingItem(0, 0, 2, "x", 0, 0, 1));
        // The pointer is not used again after this call. The second row moves to the front, so
        // setSubnet below is recorded as "changed 2".
        table->removeItem(row);
        QCOMPARE(table->items().size(), std::size_t(1));
        table->items().front()->setSubnet(3);
        // Destroying the table reports only "destroyed": the row still in it gets no "removed 2"
        // of its own.
        table.reset();
        QCOMPARE(journal.entries,
            (std::vector<std::string>{"added 1", "added 2", "removed 1", "changed 2", "destroyed"}));
    }
};

// Has to stay after the class, and the moc include with it, as both need the complete class
// definition.
KORVALITE_TEST_MAIN(TestLedRouting)
#include "tst_routing.moc"
