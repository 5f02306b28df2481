/*
 * Drives live mappings from end to end. A value queued on a test input device becomes a pending
 * position in its mapping when the devices are triggered, and reaches the node and its observers
 * when the table applies it. The way back is covered too: a node's report goes to a channel of the
 * feedback device, with guards that keep an echo from counting as input. Rig holds devices, table
 * and tree and runs the two steps in that order, while Owner stands in for the controller and
 * records what arrives. The filter cases run on a clock moved by hand, so elapsed times are exact.
 */
#include "control/devices/channel.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "control/mapping/valuefilter.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// QTest::addColumn and QFETCH carry CFValue through QVariant, which needs this declaration at
// global scope and ahead of its first use.
Q_DECLARE_METATYPE(CFValue)

namespace {

// The controller side of a node: what the node hands on.
class Owner : public CFControlEventObserver<MappableControlNode>
{
public:
    explicit Owner(MappableControlNode *node)
    {
        // The value is stored before a throw, so a delivery that fails still shows up in values.
        // The flag is cleared first as well, which limits the failure to one delivery.
        node->addValueObserver(this, [this](const MappableControlNode &, const CFValue &v) {
            values.push_back(v);
            if (throwNext) {
                throwNext = false;
                throw std::runtime_error("controller failure");
            }
        });
    }
    // Gives -1.0 when nothing has arrived. It reads the real number, so cases with integer or flag
    // nodes look into values instead.
    double last() const { return values.empty() ? -1.0 : values.back().doubleValue; }
    std::vector<CFValue> values;
    // Set by a case right before the delivery that should fail.
    bool throwNext = false;
};

// A monitoring view of a channel that fails once.
class FailingMonitor : public CFControlEventObserver<Channel>
{
public:
    explicit FailingMonitor(Channel *channel)
    {
        channel->addValueObserver(this, [this](const Channel &, const CFValue &) {
            // Disarmed before throwing, so that later values pass and the case can check what
            // still works after the failure.
            if (armed) {
                armed = false;
                throw std::runtime_error("monitor failure");
            }
        });
    }
    // Starts armed: the first value the channel emits after construction is the one that fails.
    bool armed = true;
};

// A device, a node tree and a table, torn down in order.
struct Rig {
    // The members are already built here. Opening comes before starting, for the input and then
    // for the output.
    Rig()
    {
        input.open();
        input.start();
        output.open();
        output.start();
    }
    ~Rig()
    {
        // Mappings go first, while the channels they listen and write to are still there. Closing
        // the devices afterwards is what brings the registry back to the count of 0 that cleanup()
        // demands.
        table.clear();
        input.close();
        output.close();
    }
    // Names count up from n1, so nodes of one rig never collide and the first has the path /n1,
    // which equalSettingsChangeNothing relies on.
    MappableControlNode *node(const CFValue &value, bool trigger = false)
    {
        return nodes.root()->addMappableChildNode("n" + std::to_string(++count), "N", value, trigger);
    }
    // The channel infos in base are overwritten. They all come from the one input device and so
    // have one kind, which means that a second call for the same node moves its mapping and does
    // not add another.
    ControlNodeMapping *map(MappableControlNode *node, const std::string &path, const MappingSettings &base = {})
    {
        MappingSettings settings = base;
        Channel *channel = input.channel(path);
        settings.channelInfos = ChannelInfos(*channel);
        return table.setMapping(node, settings);
    }
    void tick()
    {
        // The order matters: the trigger turns queued input into pending positions, and the apply
        // step hands these on. The other way round a value would reach its node one tick late.
        ControlDeviceRegistry::instance()->triggerAllDevices();
        table.applyPendingValues();
    }
    void send(const std::string &path, const CFValue &value)
    {
        // Queueing alone changes nothing; the value is taken up at the trigger inside tick().
        input.queueValue(path, value);
        tick();
    }

    TestDevice input{"in", 1, 0};
    TestDevice output{"out", 10, 1};
    // Declared ahead of the tree that is given its address, so the tree is destroyed while the
    // table still exists.
    MappingTable table;
    ControlNodeRegistry nodes{&table};
    int count = 0;
};

} // namespace

class TestMappings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each case and each data row, when the case's rig is already
    // destroyed. The registry is shared by the whole process, so a device left in it would be
    // triggered by the cases that follow.
    void cleanup() { QCOMPARE(ControlDeviceRegistry::instance()->deviceCount(), 0); }

    // Nodes

    void repeatedValuesReachTheControllerOnce()
    {
        Rig rig;
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 10.0));
        Owner owner(node);
        node->processValueChange(CFValue(5.0, 0.0, 10.0));
        node->processValueChange(CFValue(5.0, 0.0, 10.0));
        // This lies 0.0000001 from the value held, close enough to count as the same, so the
        // controller is not called for rounding noise.
        node->processValueChange(CFValue(5.0000001, 0.0, 10.0));
        QCOMPARE(owner.values.size(), std::size_t(1));
        QCOMPARE(node->position(), 0.5);
    }

    void triggerNodesPassEveryPress()
    {
        Rig rig;
        MappableControlNode *trigger = rig.node(CFValue(false), true);
        MappableControlNode *plain = rig.node(CFValue(false), false);
        Owner triggerOwner(trigger);
        Owner plainOwner(plain);
        // The trigger node passes on true, true, false: a repeated press counts, a repeated
        // release does not. The plain node passes on one true and one false.
        for (bool value : {true, true, false, false}) {
            trigger->processValueChange(CFValue(value));
            plain->processValueChange(CFValue(value));
        }
        QCOMPARE(triggerOwner.values.size(), std::size_t(3));
        QVERIFY(triggerOwner.values[1].boolValue && !triggerOwner.values[2].boolValue);
        QCOMPARE(plainOwner.values.size(), std::size_t(2));
    }

    void relativeMovesWrapOrClamp_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("delta");
        QTest::addColumn<bool>("circular");
        QTest::addColumn<double>("position");
        // The sum is 1.2, and a circular move past the top lands on the bottom, 0.0, and not on
        // the remainder 0.2.
        QTest::newRow("0.9 + 0.3 circular") << 0.9 << 0.3 << true << 0.0;
        QTest::newRow("0.9 + 0.3 clamped") << 0.9 << 0.3 << false << 1.0;
        // A start of -1.0 stands for a node that has had no report. Moving it by 0.5 gives -0.5,
        // which is below the range: clamping makes it 0.0 and a circular move makes it 1.0.
        QTest::newRow("unseen + 0.5 clamped") << -1.0 << 0.5 << false << 0.0;
        QTest::newRow("unseen + 0.5 circular") << -1.0 << 0.5 << true << 1.0;
    }
    void relativeMovesWrapOrClamp()
    {
        QFETCH(double, start);
        QFETCH(double, delta);
        QFETCH(bool, circular);
        QFETCH(double, position);
        Rig rig;
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 10.0));
        Owner owner(node);
        // A negative start is not reported, which leaves the node in its unseen state.
        if (start >= 0.0)
            node->setDouble(start * 10.0);
        node->addRelative(delta, circular);
        QCOMPARE(node->position(), position);
        // The node runs over 0..10, so its controller hears ten times the position.
        QCOMPARE(owner.last(), position * 10.0);
    }

    void reportsAreClampedAndSentAsFeedback()
    {
        Rig rig;
        MappableControlNode *real = rig.node(CFValue(0.5, 0.0, 1.0));
        // Reports are held to the node's own range: -3.0 becomes 0.0 here, and 200 becomes 127 for
        // the integer below.
        real->setDouble(-3.0);
        QCOMPARE(real->currentValue().doubleValue, 0.0);
        MappableControlNode *integer = rig.node(CFValue(0, 0, 127));
        integer->setInt(200);
        QCOMPARE(integer->currentValue().intValue, 127);
        // Text turns the current value of a real node into a string. A string has no place in a
        // range, so the position reads 0.0.
        real->setString("text");
        QCOMPARE(real->currentValue().type, int(CFValue::String));
        QCOMPARE(real->position(), 0.0);
        Owner owner(real);
        // A trigger hands on the definition's 0.5, not the text that was reported last.
        real->trigger();
        QCOMPARE(owner.last(), 0.5);
    }

    // A typed report is the definition carrying the reported number, whatever
    // was reported before: text, entries or another number do not stay.
    void typedReportsStartFromTheDefinition_data()
    {
        QTest::addColumn<CFValue>("definition");
        QTest::addColumn<QString>("reports");
        QTest::addColumn<CFValue>("expected");
        const std::vector<std::string> flips{"No", "X", "Y", "XY"};
        // The expected result of a real followed by a flag: the flag is set, while the number is
        // back at the definition's 0.5 and not at the reported 0.25.
        CFValue realFlagged(0.5, 0.0, 1.0);
        realFlagged.boolValue = true;
        QTest::newRow("text, then a real") << CFValue(0.5, 0.0, 1.0) << "text real" << CFValue(0.25, 0.0, 1.0);
        QTest::newRow("a flag, then a real") << CFValue(0.5, 0.0, 1.0) << "flag real" << CFValue(0.25, 0.0, 1.0);
        QTest::newRow("a real, then a flag") << CFValue(0.5, 0.0, 1.0) << "real flag" << realFlagged;
        QTest::newRow("a real twice") << CFValue(0.5, 0.0, 1.0) << "real real" << CFValue(0.25, 0.0, 1.0);
        // The report in between has five entries of its own. The integer after it must bring back
        // the four of the definition.
        QTest::newRow("other entries, then an integer")
            << CFValue(0, flips) << "entries integer" << CFValue(2, flips);
    }
    void typedReportsStartFromTheDefinition()
    {
        QFETCH(CFValue, definition);
        QFETCH(QString, reports);
        QFETCH(CFValue, expected);
        Rig rig;
        MappableControlNode *node = rig.node(definition);
        // The words are applied from left to right, and the last one decides the expected value. A
        // new word needs a branch here, since an unknown one is treated as an integer report.
        for (const QString &report : reports.split(' ')) {
            if (report == "text")
                node->setString("text");
            else if (report == "flag")
                node->setBool(true);
            else if (report == "real")
                node->setDouble(0.25);
            else if (report == "entries")
                node->setValue(CFValue(3, std::vector<std::string>{"A", "B", "C", "D", "E"}));
            else
                node->setInt(2);
        }
        // Compared field by field, because a leftover may sit in a field that the value's type
        // does not use, such as text in a real.
        const CFValue &current = node->currentValue();
        QCOMPARE(current.type, expected.type);
        QCOMPARE(current.doubleValue, expected.doubleValue);
        QCOMPARE(current.intValue, expected.intValue);
        QCOMPARE(current.boolValue, expected.boolValue);
        QCOMPARE(current.stringValue, expected.stringValue);
        QCOMPARE(current.entries, expected.entries);
        QCOMPARE(current.doubleMin, expected.doubleMin);
        QCOMPARE(current.doubleMax, expected.doubleMax);
    }

    // A node that delivers a position while it delivers another (its
    // controller drives it back) leaves the outer value as it was for the
    // observers still to hear it.
    void aNestedPositionLeavesTheOuterValue()
    {
        Rig rig;
        MappableControlNode *node = rig.node(CFValue(0.5, 0.0, 10.0));
        // Observers are called in address order: the one that drives back first.
        std::array<std::unique_ptr<Owner>, 2> owners{std::make_unique<Owner>(node), std::make_unique<Owner>(node)};
        // Delivery goes by address, and the heap gives no promise about which of the two lies
        // lower, so they are put in order here.
        if (owners[1].get() < owners[0].get())
            std::swap(owners[0], owners[1]);
        Owner *first = owners[0].get();
        Owner *second = owners[1].get();
        // Adding the same observer again replaces the callback from Owner's constructor. Were both
        // kept, first would record each value twice and the count of 2 below would fail.
        node->addValueObserver(first, [node, first](const MappableControlNode &, const CFValue &v) {
            first->values.push_back(v);
            if (first->values.size() == 1)
                node->processPosition(0.8);
        });
        // First hears 2.0 and drives the node to 0.8, so both hear 8.0 from the inner delivery.
        // Then the outer one goes on, and second must still get 2.0, not the 8.0 that came in
        // between.
        node->processPosition(0.2);
        QCOMPARE(int(first->values.size()), 2);
        QCOMPARE(first->values[1].doubleValue, 8.0);
        QCOMPARE(int(second->values.size()), 2);
        QCOMPARE(second->values[0].doubleValue, 8.0);
        QCOMPARE(second->values[1].doubleValue, 2.0);
        // And the next delivery still carries its own position.
        node->processPosition(0.4);
        QCOMPARE(second->values.back().doubleValue, 4.0);
    }

    void positionsOfIntegers_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("value");
        // Positions go to the nearest integer of 0..3: 0.5 * 3 = 1.5 gives 2, 0.49 * 3 = 1.47
        // gives 1 and 0.16 * 3 = 0.48 gives 0. Cutting off the fraction would fail the first row.
        QTest::newRow("0.5") << 0.5 << 2;
        QTest::newRow("0.49") << 0.49 << 1;
        QTest::newRow("0.16") << 0.16 << 0;
    }
    void positionsOfIntegers()
    {
        QFETCH(double, position);
        QFETCH(int, value);
        QCOMPARE(controlValueAtPosition(CFValue(0, 0, 3), position).intValue, value);
    }

    // A value put at a position keeps everything of its template but the
    // moved number: the entries of a choice, the range, the type.
    void valuesAtPositionsKeepTheirTemplate_data()
    {
        QTest::addColumn<CFValue>("templateValue");
        QTest::addColumn<double>("position");
        QTest::addColumn<CFValue>("expected");
        // The range is 4 wide, so 0.75 gives -2.0 + 0.75 * 4.0 = 1.0.
        QTest::newRow("real") << CFValue(0.5, -2.0, 2.0) << 0.75 << CFValue(1.0, -2.0, 2.0);
        QTest::newRow("integer") << CFValue(3, 0, 10) << 0.5 << CFValue(5, 0, 10);
        QTest::newRow("flag") << CFValue(false) << 1.0 << CFValue(true);
        // A choice spans its entry indices, here 0..3, so position 1.0 picks the last entry, 3.
        QTest::newRow("choice") << CFValue(0, std::vector<std::string>{"No", "X", "Y", "XY"}) << 1.0
                                << CFValue(3, std::vector<std::string>{"No", "X", "Y", "XY"});
        // Text has no number to move and comes back as it was.
        QTest::newRow("text") << CFValue("name") << 0.5 << CFValue("name");
    }
    void valuesAtPositionsKeepTheirTemplate()
    {
        QFETCH(CFValue, templateValue);
        QFETCH(double, position);
        QFETCH(CFValue, expected);
        const CFValue value = controlValueAtPosition(templateValue, position);
        QVERIFY(value == expected);
        // The entries and limits are compared on their own as well, so the case does not depend on
        // which fields the equality operator looks at.
        QCOMPARE(value.entries, expected.entries);
        QCOMPARE(value.doubleMin, expected.doubleMin);
        QCOMPARE(value.doubleMax, expected.doubleMax);
        QCOMPARE(value.intMin, expected.intMin);
        QCOMPARE(value.intMax, expected.intMax);
    }

    // A range whose ends meet holds one value, at position 0: never NaN,
    // which would reach the node and every feedback channel.
    void flatRangesSitAtPositionZero_data()
    {
        QTest::addColumn<bool>("integer");
        QTest::newRow("real 3..3") << false;
        QTest::newRow("integer 7..7") << true;
    }
    void flatRangesSitAtPositionZero()
    {
        QFETCH(bool, integer);
        const CFValue flat = integer ? CFValue(7, 7, 7) : CFValue(3.0, 3.0, 3.0);
        // Both the distance from the minimum and the width of the range are 0 here, and dividing
        // one by the other would give NaN.
        QCOMPARE(controlValuePosition(flat), 0.0);
        Rig rig;
        MappableControlNode *flatNode = rig.node(flat);
        flatNode->setValue(flat);
        QCOMPARE(flatNode->position(), 0.0);

        // A channel of one value drives its mapping to the target minimum.
        auto *channel = new TestChannel(integer ? "int/flat" : "real/flat", &rig.input, flat, false);
        rig.input.addChannel(channel);
        MappableControlNode *target = rig.node(CFValue(0.5, 0.0, 1.0));
        Owner owner(target);
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*channel);
        // A minimum other than 0 tells the mapped result apart from a node that was just set to 0:
        // 0.2 + 0 * (1.0 - 0.2) = 0.2.
        settings.targetMin = 0.2;
        rig.table.setMapping(target, settings);
        channel->setValue(flat, true);
        rig.tick();
        QCOMPARE(owner.last(), 0.2);
        QCOMPARE(target->position(), 0.2);
    }

    // Mappings

    void defaultRangesCarryTheChannelPosition()
    {
        Rig rig;
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 100.0));
        Owner owner(node);
        ControlNodeMapping *mapping = rig.map(node, "int/1");
        QVERIFY(mapping->isConnected());
        rig.input.queueValue("int/1", CFValue(64, 0, 127));
        // The two halves of a tick are run separately to look at the position that waits between
        // them.
        ControlDeviceRegistry::instance()->triggerAllDevices();
        // Pending values are positions, not channel numbers: 64 on 0..127 is 64 / 127, which the
        // node's range of 0..100 then scales up.
        QCOMPARE(mapping->pendingValue(), 64.0 / 127.0);
        rig.table.applyPendingValues();
        QCOMPARE(owner.last(), 100.0 * 64.0 / 127.0);
        // Once applied, the pending value returns to -1.0, which lies outside 0..1 and so cannot
        // be mistaken for a position.
        QCOMPARE(mapping->pendingValue(), -1.0);
    }

    void sourceRange_data()
    {
        QTest::addColumn<double>("channel");
        QTest::addColumn<double>("node");
        // The source range below is 0.25..0.75. Anything under it sits at 0, anything over it at
        // 1, and between them 0.5 gives (0.5 - 0.25) / 0.5 = 0.5.
        QTest::newRow("0.1 below") << 0.1 << 0.0;
        QTest::newRow("0.5 middle") << 0.5 << 0.5;
        QTest::newRow("0.9 above") << 0.9 << 1.0;
    }
    void sourceRange()
    {
        QFETCH(double, channel);
        QFETCH(double, node);
        Rig rig;
        MappableControlNode *target = rig.node(CFValue(0.3, 0.0, 1.0));
        Owner owner(target);
        MappingSettings settings;
        settings.sourceMin = 0.25;
        settings.sourceMax = 0.75;
        rig.map(target, "real/1", settings);
        rig.send("real/1", CFValue(channel, 0.0, 1.0));
        QCOMPARE(owner.last(), node);
    }

    void targetRangeAndItsFeedback()
    {
        Rig rig;
        rig.input.setFeedbackDevice(&rig.output);
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 10.0));
        Owner owner(node);
        MappingSettings settings;
        settings.targetMin = 0.2;
        settings.targetMax = 0.4;
        ControlNodeMapping *mapping = rig.map(node, "real/1", settings);
        // The top of the channel reaches the top of the target range, position 0.4, which is 4.0
        // on a node of 0..10.
        rig.send("real/1", CFValue(1.0, 0.0, 1.0));
        QCOMPARE(owner.last(), 4.0);

        // The feedback channel takes its own type: an integer 0..127.
        Channel *feedback = rig.output.channel("int/2");
        MappingSettings intSettings = settings;
        intSettings.channelInfos = ChannelInfos(*rig.input.channel("int/2"));
        // Same node and same kind, so this moves the existing mapping to int/2; the next check
        // uses the old pointer for that reason.
        rig.table.setMapping(node, intSettings);
        QCOMPARE(mapping->feedbackChannel(), feedback);
        // Feedback runs the target range backwards: 3.0 is position 0.3, the middle of 0.2..0.4,
        // and shows as 64 on an integer channel of 0..127.
        node->setDouble(3.0);
        QCOMPARE(feedback->value().intValue, 64);
        // The input channel is brought to the same value, so a monitor on it agrees with what the
        // feedback device shows.
        QCOMPARE(rig.input.channel("int/2")->value().intValue, 64);
        // The guard belongs to the class, not to one mapping, so it has to be down again as soon
        // as the feedback is written.
        QVERIFY(!ControlNodeMapping::echoGuard());
    }

    void inputIsEchoedIntoTheFeedbackChannel()
    {
        Rig rig;
        rig.input.setFeedbackDevice(&rig.output);
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 1.0));
        rig.map(node, "int/3");
        Channel *feedback = rig.output.channel("int/3");
        rig.send("int/3", CFValue(100, 0, 127));
        QCOMPARE(feedback->value().intValue, 100);
        // The output channel holds the value without being marked as changed, and its echo flag is
        // down again after the write.
        QVERIFY(!feedback->isChanged());
        QVERIFY(!feedback->inputEcho());
    }

    // A pad mapped with Toggle, on a node whose owner reports every value it
    // takes (as the controllers do) and which is switched from elsewhere too
    // (the mouse, a preset, OSC: the owner's report). Each row is a script:
    //   map          the mapping is made (it connects at once)
    //   report x     the owner reports position x, set from elsewhere
    //   press        the pad is pressed and released, a frame each
    //   down, up     the pad's press or release, taken in without the
    //                apply step
    //   apply        the apply step alone
    //   wait ms      the clock moves on and a frame runs
    //   node x       the node is at position x
    //   moving       the node is between the target range's ends
    //   lit x        the pad's output shows position x, sent to the device
    void togglePressFlipsFromWhereTheNodeIs_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<double>("targetMin");
        QTest::addColumn<double>("targetMax");
        QTest::addColumn<bool>("filter");
        // Commands are separated by semicolons, and a command's number follows its verb after a
        // space.
        QTest::addColumn<QString>("script");
        QTest::newRow("presses alternate") << "bool/1" << 0.0 << 1.0 << false
                                           << "report 0; map; lit 0; press; node 1; lit 1; press; node 0; lit 0;"
                                              " press; node 1";
        // The press has to go by where the node is. Counting its own presses, the mapping would
        // take this one for the first and switch on a node that is on already.
        QTest::newRow("switched on elsewhere, then a press")
            << "bool/1" << 0.0 << 1.0 << false << "report 0; map; report 1; press; node 0; report 1; lit 1; press; node 0; lit 0";
        QTest::newRow("switched off elsewhere after a press")
            << "bool/1" << 0.0 << 1.0 << false << "report 0; map; press; node 1; report 0; press; node 1; lit 1; report 0; lit 0";
        QTest::newRow("opened with the control on")
            << "bool/1" << 0.0 << 1.0 << false << "report 1; map; press; node 0; lit 0; press; node 1; lit 1";
        QTest::newRow("opened with the control on: the light shows it")
            << "bool/1" << 0.0 << 1.0 << false << "report 1; map; lit 1";
        QTest::newRow("controller channel: its top and bottom")
            << "int/1" << 0.0 << 1.0 << false << "report 1; map; lit 1; press; node 0; lit 0; report 1; lit 1";
        // Position 1 is the minimum end of a reversed range, so the light is dark while the node
        // is at 1 and lit while it is at 0.
        QTest::newRow("reversed target range")
            << "bool/1" << 1.0 << 0.0 << false
            << "report 1; map; lit 0; press; node 0; lit 1; report 1; lit 0; press; node 0; press; node 1";
        // 0.9 lies above the range and shows as its top end. The press therefore goes to the other
        // end, 0.2, and the next one to 0.4.
        QTest::newRow("narrow target range, node outside it")
            << "bool/1" << 0.2 << 0.4 << false << "report 0.9; map; lit 1; press; node 0.2; lit 0; press; node 0.4";
        // The second press must flip the position that is still pending, not the node, which has
        // not moved yet. From 0 the first asks for 1 and the second for 0 again, so the two cancel
        // out.
        QTest::newRow("two presses before the apply step")
            << "bool/1" << 0.0 << 1.0 << false
            << "report 0; map; press; node 1; report 0; down; up; down; up; apply; node 0; lit 0";
        // The two waits before the first press give the average samples of the old position; an
        // empty filter passes its first input straight through, and the node would jump. The wait
        // of 400 ms is longer than the window of 200 ms, so the glide has ended.
        QTest::newRow("a press while gliding turns back")
            << "real/1" << 0.0 << 1.0 << true
            << "report 0; map; wait 20; wait 20; press; moving; wait 20; moving; press; wait 20; moving; wait 400;"
               " node 0; press; wait 400; node 1";
    }

    void togglePressFlipsFromWhereTheNodeIs()
    {
        QFETCH(QString, channel);
        QFETCH(double, targetMin);
        QFETCH(double, targetMax);
        QFETCH(bool, filter);
        QFETCH(QString, script);
        const std::string path = channel.toStdString();
        // Declared ahead of the rig, so the clock is still in place while the rig tears down its
        // mappings.
        ManualClock clock;
        Rig rig;
        rig.input.setFeedbackDevice(&rig.output);
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 1.0));
        // The controller takes every value and reports it back.
        CFControlEventObserver<MappableControlNode> owner;
        // The report is made inside the delivery itself, so the mapping gets it back while it is
        // still applying its value.
        node->addValueObserver(&owner, [node](const MappableControlNode &, const CFValue &v) { node->setValue(v); });
        // What the output device is handed to send: the values the output
        // channel emits outside an echo.
        Channel *output = rig.output.channel(path);
        QVERIFY(output);
        CFControlEventObserver<Channel> device;
        std::vector<double> sent;
        // Echoes are left out: they repeat input in the output channel and are not something for
        // the device to send.
        output->addValueObserver(&device, [&sent](const Channel &c, const CFValue &v) {
            if (!c.inputEcho())
                sent.push_back(controlValuePosition(v));
        });
        MappingSettings settings;
        settings.toggle = true;
        settings.targetMin = targetMin;
        settings.targetMax = targetMax;
        if (filter) {
            // An average over 0.2 s: the node glides to each new position.
            settings.filterSettings.active = true;
            settings.filterSettings.setFilterType(0);
        }
        // Taken from the channel's own value so that one script fits all three kinds: true and
        // false, 127 and 0, or 1.0 and 0.0.
        const CFValue pressed = controlValueAtPosition(rig.input.channel(path)->value(), 1.0);
        const CFValue released = controlValueAtPosition(rig.input.channel(path)->value(), 0.0);
        auto frame = [&rig] { rig.tick(); };

        for (const QString &command : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // Simplifying removes the space left after each semicolon, which would otherwise
            // produce an empty first word.
            const QStringList words = command.simplified().split(QLatin1Char(' '));
            const QString &verb = words.front();
            const double x = words.size() > 1 ? words.at(1).toDouble() : 0.0;
            // The command text goes into each failure message, since the line number is the same
            // for all steps of a script.
            const QByteArray where = command.simplified().toUtf8();
            if (verb == QLatin1String("map")) {
                QVERIFY2(rig.map(node, path, settings), where);
            } else if (verb == QLatin1String("report")) {
                node->setDouble(x);
            } else if (verb == QLatin1String("press")) {
                // Press and release are queued for separate frames, so each has its own apply
                // step.
                rig.input.queueValue(path, pressed);
                frame();
                rig.input.queueValue(path, released);
                frame();
            } else if (verb == QLatin1String("down") || verb == QLatin1String("up")) {
                // Triggers the devices without applying, so that several presses can pile up in
                // one pending value.
                rig.input.queueValue(path, verb == QLatin1String("down") ? pressed : released);
                ControlDeviceRegistry::instance()->triggerAllDevices();
            } else if (verb == QLatin1String("apply")) {
                rig.table.applyPendingValues();
            } else if (verb == QLatin1String("wait")) {
                clock.advanceMs(qint64(x));
                frame();
            } else if (verb == QLatin1String("node")) {
                QVERIFY2(std::abs(node->position() - x) < 1e-9,
                    where + " found " + QByteArray::number(node->position()));
            } else if (verb == QLatin1String("moving")) {
                // A reversed range has its minimum above its maximum, so the ends are sorted
                // before testing that the node lies strictly between them.
                const double low = std::min(targetMin, targetMax);
                const double high = std::max(targetMin, targetMax);
                QVERIFY2(node->position() > low && node->position() < high,
                    where + " found " + QByteArray::number(node->position()));
            } else if (verb == QLatin1String("lit")) {
                // Sent at the output device's next trigger.
                ControlDeviceRegistry::instance()->triggerAllDevices();
                // The value held by the channel is not enough, as an echo could have put it there.
                // The last value sent outside an echo has to match too.
                QVERIFY2(std::abs(controlValuePosition(output->value()) - x) < 1e-9,
                    where + " shows " + QByteArray::number(controlValuePosition(output->value())));
                QVERIFY2(!sent.empty() && std::abs(sent.back() - x) < 1e-9,
                    where + (sent.empty() ? QByteArray(" sent nothing") : " sent " + QByteArray::number(sent.back())));
            } else {
                // Stops on an unknown verb, so that a misspelt command does not pass as a step
                // without a check.
                QFAIL(where.constData());
            }
        }
        // The observers and the list of sent values are declared after the rig and are destroyed
        // before its destructor runs, so the mappings are removed while these still exist.
        rig.table.clear();
    }

    void relativeStepsUseTheSensitivity()
    {
        Rig rig;
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 1.0));
        // A relative step needs a position to start from. Reporting one before the Owner is
        // attached also keeps it out of the recorded values.
        node->setDouble(0.5);
        Owner owner(node);
        MappingSettings settings;
        settings.sensitivity = 2.0;
        rig.map(node, "rel/1", settings);
        // The steps of one frame add up to a single delivery: 1 + 1 - 1 = 1 step, at 0.1 per step
        // and a sensitivity of 2.0, takes 0.5 to 0.7.
        for (double delta : {1.0, 1.0, -1.0})
            rig.input.queueRelative("rel/1", delta);
        rig.tick();
        QCOMPARE(owner.values.size(), std::size_t(1));
        QVERIFY(std::abs(owner.last() - 0.7) < 1e-12);
    }

    // A mapping moved to another channel (as learning a new control does)
    // takes steps or values, and sends feedback or not, by the kind of the
    // channel it has now, whichever it had before.
    void aMovedMappingFollowsItsNewChannel_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("absolute to relative") << "int/1" << "rel/2";
        QTest::newRow("relative to absolute") << "rel/1" << "int/2";
        QTest::newRow("relative to relative") << "rel/1" << "rel/2";
        QTest::newRow("absolute to absolute") << "int/1" << "int/2";
    }

    void aMovedMappingFollowsItsNewChannel()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        const std::string first = from.toStdString();
        const std::string second = to.toStdString();
        const bool relative = to.startsWith("rel/");
        Rig rig;
        rig.input.setFeedbackDevice(&rig.output);
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 1.0));
        node->setDouble(0.5);
        Owner owner(node);
        ControlNodeMapping *mapping = rig.map(node, first);
        // The first input goes through the old channel, so that whatever the mapping keeps for
        // that kind is in use before it is moved.
        if (from.startsWith("rel/"))
            rig.input.queueRelative(first, 1.0);
        else
            rig.input.queueValue(first, CFValue(127, 0, 127));
        rig.tick();
        QCOMPARE(owner.values.size(), std::size_t(1));

        Channel *feedback = rig.output.channel(second);
        // The mapping object stays the same while its channel changes, so pointers held elsewhere
        // remain good.
        QCOMPARE(rig.table.setMappingForChannel(node, rig.input.channel(second)), mapping);
        QCOMPARE(mapping->inputChannel(), rig.input.channel(second));
        // A relative channel has a feedback channel as well; the last check shows that it is just
        // not written.
        QCOMPARE(mapping->feedbackChannel(), feedback);
        const int shownBefore = feedback->value().intValue;
        if (relative)
            rig.input.queueRelative(second, -1.0);
        else
            rig.input.queueValue(second, CFValue(0, 0, 127));
        rig.tick();
        QCOMPARE(owner.values.size(), std::size_t(2));
        // One step down is 0.1 at the default sensitivity, counted from wherever the first input
        // left the node: 0.6 after a relative one, 1.0 after an absolute one. An absolute 0 goes
        // to 0.0.
        QCOMPARE(owner.last(), relative ? owner.values[0].doubleValue - 0.1 : 0.0);

        // The controller's report goes back to an absolute channel only.
        node->setDouble(1.0);
        QCOMPARE(feedback->value().intValue, relative ? shownBefore : 127);
    }

    // New settings of a mapping (from the mappings dialog or an undone
    // edit) map the values that follow, whatever mapped those before.
    void newSettingsMapTheNextValues_data()
    {
        QTest::addColumn<double>("sourceMin");
        QTest::addColumn<double>("sourceMax");
        QTest::addColumn<double>("targetMin");
        QTest::addColumn<double>("targetMax");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<bool>("toggleBefore");
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<double>("node");
        // The narrowed range is 0.5 wide, so 0.6 lands at (0.6 - 0.25) / 0.5 = 0.7.
        QTest::newRow("source range narrowed") << 0.25 << 0.75 << 0.0 << 1.0 << false << false
                                               << QVector<double>{0.6} << 0.7;
        QTest::newRow("target range moved") << 0.0 << 1.0 << 0.2 << 0.4 << false << false
                                            << QVector<double>{1.0} << 0.4;
        // With both ends at 0.5 there is no width to divide by, and the mapping gives the source
        // minimum, 0.5, whatever the channel sends.
        QTest::newRow("source range emptied: its minimum") << 0.5 << 0.5 << 0.0 << 1.0 << false << false
                                                           << QVector<double>{0.9} << 0.5;
        // The 1.0 is a press and flips the node from 0 to 1. The 0.0 is its release, which a
        // toggle ignores; without toggle, as in the next row, it moves the node back.
        QTest::newRow("toggle turned on: a release keeps the node") << 0.0 << 1.0 << 0.0 << 1.0 << true << false
                                                                    << QVector<double>{1.0, 0.0} << 1.0;
        QTest::newRow("toggle turned off: a release moves the node") << 0.0 << 1.0 << 0.0 << 1.0 << false << true
                                                                     << QVector<double>{1.0, 0.0} << 0.0;
    }

    void newSettingsMapTheNextValues()
    {
        QFETCH(double, sourceMin);
        QFETCH(double, sourceMax);
        QFETCH(double, targetMin);
        QFETCH(double, targetMax);
        QFETCH(bool, toggle);
        QFETCH(bool, toggleBefore);
        QFETCH(QVector<double>, values);
        QFETCH(double, node);
        Rig rig;
        MappableControlNode *target = rig.node(CFValue(0.0, 0.0, 1.0));
        Owner owner(target);
        MappingSettings before;
        before.toggle = toggleBefore;
        ControlNodeMapping *mapping = rig.map(target, "real/1", before);
        // One value passes under the old settings first, so anything worked out from them is
        // already in place when the new ones arrive.
        rig.send("real/1", CFValue(0.0, 0.0, 1.0));

        // Starting from the mapping's current settings keeps its channel infos. The table
        // therefore finds the same mapping and changes it in place.
        MappingSettings after = mapping->settings();
        after.sourceMin = sourceMin;
        after.sourceMax = sourceMax;
        after.targetMin = targetMin;
        after.targetMax = targetMax;
        after.toggle = toggle;
        QCOMPARE(rig.table.setMapping(target, after), mapping);
        for (double value : values)
            rig.send("real/1", CFValue(value, 0.0, 1.0));
        QCOMPARE(owner.last(), node);
    }

    void integerAndBooleanNodes()
    {
        Rig rig;
        MappableControlNode *integer = rig.node(CFValue(0, 0, 3));
        MappableControlNode *flag = rig.node(CFValue(false));
        Owner integerOwner(integer);
        Owner flagOwner(flag);
        rig.map(integer, "real/1");
        rig.map(flag, "real/2");
        rig.input.queueValue("real/1", CFValue(0.5, 0.0, 1.0));
        // A flag has no threshold at the middle: as little as 0.01 turns it on. The integer above
        // takes the nearest number, 0.5 * 3 = 1.5, hence 2.
        rig.input.queueValue("real/2", CFValue(0.01, 0.0, 1.0));
        rig.tick();
        QCOMPARE(integerOwner.values.back().intValue, 2);
        QVERIFY(flagOwner.values.back().boolValue);
    }

    // What a channel value reaches depends on the node's definition: a
    // number reaches a real, an integer, a choice or a flag, never a text;
    // alike through the mapping and through a copy of it (the history keeps
    // copies) connected in its place.
    void channelNumbersReachNodesThatTakeThem_data()
    {
        QTest::addColumn<CFValue>("definition");
        QTest::addColumn<bool>("throughACopy");
        QTest::addColumn<int>("delivered");
        const std::vector<std::pair<const char *, CFValue>> definitions = {{"real", CFValue(0.0, 0.0, 1.0)},
            {"integer", CFValue(0, 0, 3)}, {"choice", CFValue(0, std::vector<std::string>{"a", "b", "c"})},
            {"flag", CFValue(false)}, {"text", CFValue("words")}};
        for (const auto &definition : definitions) {
            // Text is the one definition here that a number cannot reach, so its rows expect no
            // delivery at all.
            const int delivered = definition.second.type == CFValue::String ? 0 : 1;
            QTest::newRow(definition.first) << definition.second << false << delivered;
            QTest::newRow(QByteArray(definition.first) + " through a copy") << definition.second << true << delivered;
        }
    }

    void channelNumbersReachNodesThatTakeThem()
    {
        QFETCH(CFValue, definition);
        QFETCH(bool, throughACopy);
        QFETCH(int, delivered);
        Rig rig;
        MappableControlNode *node = rig.node(definition);
        Owner owner(node);
        ControlNodeMapping *mapping = rig.map(node, "real/1");
        QVERIFY(mapping);
        std::unique_ptr<ControlNodeMapping> copy;
        if (throughACopy) {
            // A copy has to be connected explicitly. The original is removed first, so the node is
            // not driven twice.
            copy = std::make_unique<ControlNodeMapping>(*mapping);
            rig.table.clear();
            copy->connect();
            QVERIFY(copy->isConnected());
        }
        rig.input.queueValue("real/1", CFValue(0.75, 0.0, 1.0));
        rig.tick();
        // The copy is not in the table, so the tick has taken its input but not applied it; that
        // step is done by hand.
        if (copy)
            copy->applyPendingValue();
        QCOMPARE(int(owner.values.size()), delivered);
        // The node ends where the rounded value sits, not at 0.75 itself. For the integer, 0.75 *
        // 3 = 2.25 gives 2, which is position 2 / 3.
        if (delivered > 0)
            QCOMPARE(node->position(), controlValuePosition(controlValueAtPosition(definition, 0.75)));
    }

    // A position delivered to a node reaches its controller as the value at
    // that position, and the node's position is that value's own, to the
    // last bit: over 0..1 the number itself, over other ranges what the
    // value's range makes of its number (not always the position asked).
    void deliveredPositionsAreThoseOfTheValues_data()
    {
        QTest::addColumn<CFValue>("definition");
        QTest::addColumn<double>("position");
        QTest::newRow("real 0..1") << CFValue(0.5, 0.0, 1.0) << 0.3;
        QTest::newRow("real 0..1, beyond the end") << CFValue(0.5, 0.0, 1.0) << 1.25;
        QTest::newRow("real -2..2") << CFValue(0.5, -2.0, 2.0) << 0.01;
        QTest::newRow("real 0..10") << CFValue(0.5, 0.0, 10.0) << 0.11;
        QTest::newRow("real 0.2..0.9") << CFValue(0.5, 0.2, 0.9) << 0.05;
        QTest::newRow("real 3..3") << CFValue(3.0, 3.0, 3.0) << 0.4;
        // 0.4 * 3 = 1.2 gives the value 1, so the node reports 1 / 3 and not the 0.4 that was
        // asked for.
        QTest::newRow("integer") << CFValue(0, 0, 3) << 0.4;
        QTest::newRow("flag") << CFValue(false) << 0.4;
        QTest::newRow("choice") << CFValue(0, std::vector<std::string>{"a", "b", "c"}) << 0.8;
    }
    void deliveredPositionsAreThoseOfTheValues()
    {
        QFETCH(CFValue, definition);
        QFETCH(double, position);
        Rig rig;
        MappableControlNode *node = rig.node(definition);
        Owner owner(node);
        const CFValue expected = controlValueAtPosition(definition, position);
        node->processPosition(position);
        QCOMPARE(int(owner.values.size()), 1);
        QVERIFY(owner.values[0] == expected);
        QCOMPARE(owner.values[0].doubleValue, expected.doubleValue);
        // Plain equality is used on purpose, since QCOMPARE accepts doubles that are merely close.
        // Seventeen digits in the message are enough to tell any two doubles apart.
        QVERIFY2(node->position() == controlValuePosition(expected),
            qPrintable(QString::number(node->position(), 'g', 17)));
        // The same position again moves nothing and is not delivered again.
        node->processPosition(position);
        QCOMPARE(int(owner.values.size()), 1);
    }

    // A channel's value is taken at its position in the channel's range,
    // to the last bit: over 0..1 its number, over other ranges not.
    void channelValuesAreTakenAtTheirPositions_data()
    {
        QTest::addColumn<CFValue>("range");
        QTest::addColumn<double>("number");
        QTest::newRow("0..1") << CFValue(0.0, 0.0, 1.0) << 0.35;
        // Over -1..1 the number 0.1 sits at (0.1 + 1) / 2 = 0.55.
        QTest::newRow("-1..1") << CFValue(0.0, -1.0, 1.0) << 0.1;
        QTest::newRow("0..10") << CFValue(0.0, 0.0, 10.0) << 1.1;
        QTest::newRow("0.5..0.5") << CFValue(0.5, 0.5, 0.5) << 0.5;
    }
    void channelValuesAreTakenAtTheirPositions()
    {
        QFETCH(CFValue, range);
        QFETCH(double, number);
        Rig rig;
        // Made by hand to give the channel the range of the row, and added to the device before
        // its infos are taken for the mapping.
        auto *channel = new TestChannel("real/ranged", &rig.input, range, false);
        rig.input.addChannel(channel);
        MappableControlNode *node = rig.node(CFValue(0.5, 0.0, 1.0));
        Owner owner(node);
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*channel);
        rig.table.setMapping(node, settings);
        // Copying the range value keeps the limits and swaps only the number in it.
        CFValue value = range;
        value.doubleValue = number;
        channel->setValue(value, true);
        rig.tick();
        QCOMPARE(int(owner.values.size()), 1);
        const double expected = controlValuePosition(value);
        QVERIFY2(owner.values[0].doubleValue == expected,
            qPrintable(QString::number(owner.values[0].doubleValue, 'g', 17)));
        QVERIFY(node->position() == expected);
    }

    // The apply step hands each mapping's value on in the table's order,
    // following the table as a step changes it: a mapping removed by an
    // earlier step's controller hands nothing on, the ones after it do.
    void theApplyStepFollowsTheTableAsItChanges()
    {
        Rig rig;
        std::vector<std::string> journal;
        std::vector<MappableControlNode *> nodes;
        std::vector<ControlNodeMapping *> mappings;
        // An observer without members of its own: it only gives each node a separate identity to
        // register under.
        struct Listener : CFControlEventObserver<MappableControlNode> {
        };
        std::array<Listener, 4> listeners;
        // All four mappings exist before any observer is added, because the observers look into
        // the mappings list when they run.
        for (int i = 0; i < 4; ++i) {
            nodes.push_back(rig.node(CFValue(0.0, 0.0, 1.0)));
            mappings.push_back(rig.map(nodes.back(), "real/" + std::to_string(i)));
        }
        for (int i = 0; i < 4; ++i) {
            nodes[std::size_t(i)]->addValueObserver(&listeners[std::size_t(i)],
                [&journal, &rig, &mappings, i](const MappableControlNode &, const CFValue &) {
                    journal.push_back("n" + std::to_string(i));
                    // The first takes the second's mapping out of the table.
                    if (i == 0)
                        rig.table.removeMapping(*mappings[1]);
                });
        }
        for (int i = 0; i < 4; ++i)
            rig.input.queueValue("real/" + std::to_string(i), CFValue(0.2 + 0.1 * i, 0.0, 1.0));
        // All four values are pending when the apply step starts, 0.2 to 0.5. The first delivery
        // removes the second mapping, so n1 must not be reached, and n2 must not be skipped
        // because the entries behind the removed one have moved up.
        rig.tick();
        QCOMPARE(journal, (std::vector<std::string>{"n0", "n2", "n3"}));
        QCOMPARE(int(rig.table.mappings().size()), 3);
        // The same expression as in the queued value, so both sides carry the same rounding.
        QCOMPARE(nodes[3]->position(), 0.2 + 0.1 * 3);
    }

    void equalSettingsChangeNothing()
    {
        Rig rig;
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 1.0));
        ControlNodeMapping *mapping = rig.map(node, "real/1");
        int notifications = 0;
        struct Watcher : CFObjectObserver<ControlNodeMapping> {
        } watcher;
        mapping->addObserver(&watcher, [&notifications](ControlNodeMapping &) { ++notifications; });
        // Setting what is already set must neither notify nor drop the connection, which the two
        // checks after it cover.
        mapping->setSettings(mapping->settings());
        QCOMPARE(notifications, 0);
        QVERIFY(mapping->isConnected());
        QCOMPARE(QString::fromStdString(mapping->name()), QString("midiin Mapping to /n1"));
    }

    // A controller that throws while a relative step is applied must not
    // leave the mapping deaf to the node's feedback for good.
    void applyingIsClearedWhenTheControllerThrows()
    {
        Rig rig;
        rig.input.setFeedbackDevice(&rig.output);
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 1.0));
        node->setDouble(0.5);
        Owner owner(node);
        rig.map(node, "rel/1");
        Channel *feedback = rig.output.channel("rel/1");
        rig.input.queueRelative("rel/1", 1.0);
        // Runs the trigger alone, so the step is pending and the exception comes out of the apply
        // call below and nowhere else.
        ControlDeviceRegistry::instance()->triggerAllDevices();
        owner.throwNext = true;
        QVERIFY_EXCEPTION_THROWN(rig.table.applyPendingValues(), std::runtime_error);

        // A relative channel sends no feedback; a second mapping on an
        // absolute channel of the same node shows whether feedback still flows.
        MappingSettings absolute;
        absolute.channelInfos = ChannelInfos(*rig.input.channel("int/9"));
        // The channel belongs to the input device, but another kind makes the table treat this as
        // a second mapping. With the kind unchanged it would have moved the relative mapping to
        // int/9.
        absolute.channelInfos.device.kind = 2;
        ControlNodeMapping *second = rig.table.setMapping(node, absolute);
        Q_UNUSED(feedback);
        Channel *secondFeedback = second->feedbackChannel();
        QVERIFY(secondFeedback);
        // This report is also the start for the last step: 1.0 less one step of 0.1 gives 0.9.
        node->setDouble(1.0);
        QCOMPARE(secondFeedback->value().intValue, 127);
        // And the relative mapping itself still applies.
        rig.input.queueRelative("rel/1", -1.0);
        rig.tick();
        QVERIFY(std::abs(owner.last() - 0.9) < 1e-12);
    }

    // A monitoring observer that throws while feedback is written must not
    // leave every mapping ignoring input for good.
    void echoGuardIsClearedWhenAnObserverThrows()
    {
        Rig rig;
        rig.input.setFeedbackDevice(&rig.output);
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 1.0));
        Owner owner(node);
        rig.map(node, "int/1");
        // Feedback is written to the input channel too, and that is where this monitor throws, in
        // the middle of the write.
        FailingMonitor monitor(rig.input.channel("int/1"));
        QVERIFY_EXCEPTION_THROWN(node->setDouble(0.5), std::runtime_error);
        // A guard left up would block input for all mappings, as it is shared by the class.
        QVERIFY(!ControlNodeMapping::echoGuard());
        // The monitor disarmed itself when it threw, so this value passes it and has to reach the
        // node.
        rig.send("int/1", CFValue(127, 0, 127));
        QCOMPARE(owner.last(), 1.0);
    }

    void feedbackFromTheMappingItselfIsNotSentBack()
    {
        Rig rig;
        rig.input.setFeedbackDevice(&rig.output);
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 1.0));
        // An owner that reports every change at once, as controllers do.
        struct Reporter : CFControlEventObserver<MappableControlNode> {
        } reporter;
        node->addValueObserver(&reporter, [node](const MappableControlNode &, const CFValue &v) { node->setValue(v); });
        ControlNodeMapping *first = rig.map(node, "int/1");
        MappingSettings other;
        other.channelInfos = ChannelInfos(*rig.input.channel("int/2"));
        // A kind of its own keeps this mapping beside the first on the same node; otherwise the
        // table would move the first one to int/2.
        other.channelInfos.device.kind = 3;
        ControlNodeMapping *second = rig.table.setMapping(node, other);
        // Clears any mark left from making the mappings, so the check at the end speaks about this
        // one input.
        rig.output.channel("int/1")->setChanged(false);
        rig.output.channel("int/2")->setChanged(false);
        rig.send("int/1", CFValue(127, 0, 127));
        // The second mapping sent the value to its channels; the first did not
        // write its own feedback channel again (it holds the echo already).
        QCOMPARE(second->feedbackChannel()->value().intValue, 127);
        QCOMPARE(rig.input.channel("int/2")->value().intValue, 127);
        QCOMPARE(first->feedbackChannel()->value().intValue, 127);
        QVERIFY(!first->feedbackChannel()->isChanged());
    }

    // Filters

    void averages_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QList<double>>("inputs");
        QTest::addColumn<QList<double>>("outputs");
        // At 100 ms the mean of 0 and 1 is 0.5. At 200 ms the first sample is exactly as old as
        // the window and still counts, giving 2 / 3; at 250 ms it has dropped out and the rest
        // average 1.0.
        QTest::newRow("average, window 0.2 s") << 0 << QList<int>{0, 100, 200, 250} << QList<double>{0, 1, 1, 1}
                                               << QList<double>{0, 0.5, 2.0 / 3.0, 1.0};
        // The sum of four weights, from oldest to newest exp(-4), exp(-1), 1 and exp(-1), so the
        // sample before the newest weighs most. Each of the next three rows sends a single 1 among
        // zeros, and the result is that sample's share of the sum.
        const double sum = std::exp(-4.0) + 2 * std::exp(-1.0) + 1.0;
        QTest::newRow("weighted, oldest") << 1 << QList<int>{0, 1, 2, 3} << QList<double>{1, 0, 0, 0}
                                          << QList<double>{-1, -1, -1, std::exp(-4.0) / sum};
        QTest::newRow("weighted, second") << 1 << QList<int>{0, 1, 2, 3} << QList<double>{0, 1, 0, 0}
                                          << QList<double>{-1, -1, -1, std::exp(-1.0) / sum};
        QTest::newRow("weighted, third") << 1 << QList<int>{0, 1, 2, 3} << QList<double>{0, 0, 1, 0}
                                         << QList<double>{-1, -1, -1, 1.0 / sum};
        // The weights are divided by their sum, so a constant input comes out unchanged, also
        // while the window is still filling.
        QTest::newRow("weighted, constant") << 1 << QList<int>{0, 1, 2, 3, 4} << QList<double>{0.3, 0.3, 0.3, 0.3, 0.3}
                                            << QList<double>{0.3, 0.3, 0.3, 0.3, 0.3};
    }
    void averages()
    {
        QFETCH(int, type);
        QFETCH(QList<int>, times);
        QFETCH(QList<double>, inputs);
        QFETCH(QList<double>, outputs);
        ManualClock clock;
        FilterSettings settings;
        settings.setFilterType(type);
        if (type == 1)
            settings.parameters = {10.0};
        ValueFilter filter(settings);
        int now = 0;
        for (int i = 0; i < times.size(); ++i) {
            // The times count from the start of the row, while the clock is moved by the
            // difference from the previous one.
            clock.advanceMs(times[i] - now);
            now = times[i];
            const double result = filter.filter(inputs[i]);
            if (outputs[i] < 0.0)
                continue; // only the full window is checked
            QVERIFY2(std::abs(result - outputs[i]) < 1e-9, qPrintable(QString::number(result)));
        }
    }

    void followerReleaseSpeed()
    {
        ManualClock clock;
        FilterSettings settings;
        settings.setFilterType(2);
        ValueFilter filter(settings);
        QCOMPARE(filter.filter(0.0), 0.0);
        clock.advanceMs(10);
        QCOMPARE(filter.filter(1.0), 1.0); // attack 0: at once
        clock.advanceMs(1000);
        // The default release of 0.6 gives 0.99 * 0.6 + 0.01 = 0.604, then 10 * 0.396^3, about
        // 0.621 per second. One second after the peak the output has come down from 1.0 to about
        // 0.379.
        const double speed = 10.0 * std::pow(1.0 - (0.99 * 0.6 + 0.01), 3.0);
        QVERIFY(std::abs(speed - 0.621) < 0.001);
        QVERIFY(std::abs(filter.filter(0.0) - (1.0 - speed)) < 1e-9);
    }

    void followerHold()
    {
        ManualClock clock;
        FilterSettings settings;
        settings.setFilterType(2);
        // In order attack, hold and release: it rises at once, stays up for 0.5 s and then drops
        // in a single step.
        settings.parameters = {0.0, 0.5, 0.0};
        ValueFilter filter(settings);
        filter.filter(0.0);
        clock.advanceMs(10);
        filter.filter(1.0);
        // 400 ms after the rise the hold is still running. The further 101 ms make 501 ms, just
        // beyond it, and the output lets go.
        clock.advanceMs(400);
        QCOMPARE(filter.filter(0.0), 1.0);
        clock.advanceMs(101);
        QCOMPARE(filter.filter(0.0), 0.0);
    }

    // Before its first rise the follower has no rise time: the hold counts
    // as elapsed instead of being measured from an unset time stamp.
    void followerBeforeItsFirstRise()
    {
        // Starting at 0 matters: a rise time of zero would then lie just 100 ms back, inside the
        // hold of 500 ms, and the output would wrongly stay at 1.0.
        ManualClock clock(0);
        FilterSettings settings;
        settings.setFilterType(2);
        settings.parameters = {0.0, 0.5, 0.0};
        ValueFilter filter(settings);
        // The first sample is taken over as it is and does not count as a rise.
        QCOMPARE(filter.filter(1.0), 1.0);
        clock.advanceMs(100);
        QCOMPARE(filter.filter(0.0), 0.0);
    }

    void resetThenOneStep_data()
    {
        QTest::addColumn<int>("type");
        for (int type = 0; type <= 3; ++type)
            QTest::newRow(qPrintable(QString("type %1").arg(type))) << type;
    }
    void resetThenOneStep()
    {
        QFETCH(int, type);
        ManualClock clock;
        FilterSettings settings;
        settings.setFilterType(type);
        ValueFilter filter(settings);
        filter.filter(0.9);
        clock.advanceMs(5);
        // After a reset the next input comes out unaltered, so nothing of the 0.9 may remain for
        // any type.
        filter.reset();
        QCOMPARE(filter.filter(0.3), 0.3);
        // Type 3 gives its input late: 5 ms after the 0.3, a new 0.8 still brings out the 0.3.
        if (type == 3) {
            clock.advanceMs(5);
            QCOMPARE(filter.filter(0.8), 0.3);
        }
    }

    void aFilteredMappingGlidesAndAsksForEverySample()
    {
        ManualClock clock;
        Rig rig;
        MappableControlNode *node = rig.node(CFValue(0.0, 0.0, 1.0));
        Owner owner(node);
        MappingSettings settings;
        settings.filterSettings.active = true;
        ControlNodeMapping *mapping = rig.map(node, "real/1", settings);
        Channel *channel = rig.input.channel("real/1");
        // An active filter makes the mapping ask its channel for each sample. The request is
        // counted on the channel and has to be given back when the mapping is removed, as the last
        // check shows.
        QCOMPARE(channel->immediateCount(), 1);
        rig.send("real/1", CFValue(0.2, 0.0, 1.0));
        QCOMPARE(owner.last(), 0.2);
        clock.advanceMs(50);
        // Only 50 ms have passed, so the 0.2 is still within the default window of 200 ms and
        // holds the output below 1.0.
        rig.send("real/1", CFValue(1.0, 0.0, 1.0));
        const double first = owner.last();
        QVERIFY(first > 0.2 && first < 1.0);
        clock.advanceMs(300);
        // No new input is queued here: the apply step runs the filter again by itself, and the
        // node keeps gliding towards the last value.
        rig.tick();
        QVERIFY(owner.last() > first);
        rig.table.removeMapping(*mapping);
        QCOMPARE(channel->immediateCount(), 0);
    }
};

KORVALITE_TEST_MAIN(TestMappings)
#include "tst_mappings.moc"
