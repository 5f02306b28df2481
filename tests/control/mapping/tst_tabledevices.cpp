/*
 * Runs mappings between control nodes and device channels against test devices that are opened,
 * closed, set offline and destroyed. The usual chain is a device that supplies a channel,
 * settingsFor() that turns it into settings, and a MappingTable that joins these to a node of the
 * ControlNodeRegistry built on that table. TableWatcher and RecordingHandler turn notifications
 * and requested edits into strings to compare. The device registry, the mapping manager and the
 * installed command handler outlive a single test, so what a test puts there has to be taken out
 * again; cleanup() checks this for devices.
 */
#include "control/devices/channel.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingedits.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingtable.h"
#include "tests/support/logcapture.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"

#include <memory>

namespace {

// Notes the kind of each table notification as a word, in order of arrival. It does not say which
// mapping was meant, so it suits a table with a single mapping.
class TableWatcher : public CFContainerObserver<MappingTable, ControlNodeMapping>
{
public:
    explicit TableWatcher(MappingTable &table)
    {
        // The callbacks capture this, so the watcher must stay at its address while it is
        // registered. The test using it declares it after the table, so it is destroyed first.
        table.addObserver(this, [this](const MappingTable &, ControlNodeMapping &) { events << "added"; },
            [this](const MappingTable &, ControlNodeMapping &) { events << "changed"; },
            [this](const MappingTable &, ControlNodeMapping &) { events << "removed"; });
    }
    QStringList events;
};

// Records what the document's command handler would be asked to do.
class RecordingHandler : public MappingTableCommandHandler
{
public:
    void beginMacro(const std::string &text) override { calls << "begin " + QString::fromStdString(text); }
    void endMacro() override { calls << "end"; }
    void addMapping(MappableControlNode *node, const MappingSettings &settings) override
    {
        // The device kind goes into the text because it tells apart the mappings of one node:
        // adding kind 3 to node "/n" gives "add /n 3".
        calls << QString("add %1 %2").arg(QString::fromStdString(node->path())).arg(settings.channelInfos.device.kind);
    }
    void changeMapping(const ControlNodeMapping &mapping, const MappingSettings &settings) override
    {
        // Here the new sourceMin is noted, so a change to 0.5 on "/n" reads "change /n 0.5". The
        // table itself is left untouched.
        calls << QString("change %1 %2").arg(QString::fromStdString(mapping.node()->path())).arg(settings.sourceMin);
        QVERIFY(!mapping.isConnected()); // a copy
    }
    void removeMapping(const ControlNodeMapping &mapping) override
    {
        calls << "remove " + QString::fromStdString(mapping.node()->path());
    }
    void removeMappings(const std::vector<ControlNodeMapping *> &) override { calls << "remove many"; }
    QStringList calls;
};

// Takes the channel's description and leaves the other settings at their defaults. The channel is
// dereferenced, so it must not be null.
MappingSettings settingsFor(Channel *channel)
{
    MappingSettings settings;
    settings.channelInfos = ChannelInfos(*channel);
    return settings;
}

// A table that follows the devices, as it does after a project load.
void follow(MappingTable &table)
{
    table.deactivate();
    table.activate();
}

} // namespace

class TestTableDevices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function, when the devices that were locals of the test
    // are gone. A device still counted here would leak into the next test.
    void cleanup() { QCOMPARE(ControlDeviceRegistry::instance()->deviceCount(), 0); }

    // The expected strings show how the parts combine. With device "pad" and channel "int/7", the
    // channel's url is the device url plus "/int/7", and its path is the device name plus
    // "/int/7". The device is never opened, so the description does not depend on that.
    void channelInfosFromALiveChannel()
    {
        TestDevice device("pad", 1);
        Channel *channel = device.channel("int/7");
        const ChannelInfos infos(*channel);
        QCOMPARE(QString::fromStdString(infos.url), QString("/midiin/pad/int/7"));
        QCOMPARE(QString::fromStdString(infos.name), QString("int/7"));
        QCOMPARE(QString::fromStdString(infos.path), QString("pad/int/7"));
        QCOMPARE(infos.device.kind, 1);
        QCOMPARE(QString::fromStdString(infos.device.url), QString("/midiin/pad"));
        QCOMPARE(QString::fromStdString(infos.device.name), QString("pad"));
        QCOMPARE(QString::fromStdString(infos.device.path), QString("Midi In:pad"));
    }

    void newSettingsOnAConnectedMapping()
    {
        TestDevice device("d", 1);
        device.open();
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        MappableControlNode *node = nodes.root()->addMappableChildNode("n", "N", CFValue(0.0, 0.0, 1.0), false);
        ControlNodeMapping *mapping = table.setMapping(node, settingsFor(device.channel("real/1")));
        QVERIFY(mapping->isConnected());
        TableWatcher watcher(table);
        MappingSettings changed = mapping->settings();
        changed.sourceMin = 0.1;
        // The node already has a mapping of this kind, so the existing object is updated and
        // returned; pointers to it stay good.
        QCOMPARE(table.setMapping(node, changed), mapping);
        // One changed setting on a connected mapping reports "changed" three times, with no
        // "added" or "removed" in between. An observer must cope with the repeats.
        QCOMPARE(watcher.events, (QStringList{"changed", "changed", "changed"}));
        watcher.events.clear();
        // Setting equal settings again must stay silent. The list was emptied just before, so an
        // event found now can come only from this call.
        table.setMapping(node, changed);
        QVERIFY(watcher.events.isEmpty());
        table.clear();
        device.close();
    }

    void devicesGoingOfflineDisconnectExactlyTheirMappings()
    {
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        // Both devices have a channel named "real/1", so what keeps the two mappings apart is the
        // device, not the channel name.
        TestDevice first("first", 1);
        TestDevice second("second", 3);
        MappableControlNode *a = nodes.root()->addMappableChildNode("a", "A", CFValue(0.0, 0.0, 1.0), false);
        MappableControlNode *b = nodes.root()->addMappableChildNode("b", "B", CFValue(0.0, 0.0, 1.0), false);
        table.setMapping(a, settingsFor(first.channel("real/1")));
        table.setMapping(b, settingsFor(second.channel("real/1")));
        follow(table);
        for (TestDevice *device : {&first, &second}) {
            // Opening connects every mapping that can, then the device's own
            // notification (still offline) disconnects its mappings again.
            device->open();
            // Picks the mapping that belongs to the device of this round, a for first and b for
            // second. It must still be disconnected until start() has run.
            QVERIFY(!table.mappingsOfNode(device == &first ? a : b).front()->isConnected());
            device->start();
        }
        ControlNodeMapping *ofFirst = table.mappingsOfNode(a).front();
        ControlNodeMapping *ofSecond = table.mappingsOfNode(b).front();
        QVERIFY(ofFirst->isConnected() && ofSecond->isConnected());
        // Status 0 takes the device offline without closing it. The mapping of the second device
        // must not notice, and status 1 alone brings the first one back.
        first.setOnlineStatus(0);
        QVERIFY(!ofFirst->isConnected());
        QVERIFY(ofSecond->isConnected());
        first.setOnlineStatus(1);
        QVERIFY(ofFirst->isConnected());
        table.clear();
        first.close();
        second.close();
    }

    void channelTypesDecideWhatMaps()
    {
        TestDevice device("d", 3);
        device.open();
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        MappableControlNode *real = nodes.root()->addMappableChildNode("r", "R", CFValue(0.0, 0.0, 1.0), false);
        MappableControlNode *text = nodes.root()->addMappableChildNode("t", "T", CFValue(std::string()), false);
        // A node holding a number refuses a text channel and gives back null, while a node holding
        // a string takes the same channel.
        QVERIFY(!table.setMappingForChannel(real, device.channel("text/1")));
        QVERIFY(table.setMappingForChannel(text, device.channel("text/1")));
        LogCapture log;
        // No device offers this URL. The call returns null and logs the URL, so the capture has to
        // be in place before it.
        QVERIFY(!table.setMappingForUrl(real, "/osc/nobody/real/1"));
        QVERIFY(log.contains("LOG: Could not do the mapping, channel with Url /osc/nobody/real/1 does not exist"));
        table.clear();
        device.close();
    }

    void aChannelMoveKeepsTheOtherSettings()
    {
        TestDevice device("d", 1);
        device.open();
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        MappableControlNode *node = nodes.root()->addMappableChildNode("n", "N", CFValue(0.0, 0.0, 1.0), false);
        MappingSettings settings = settingsFor(device.channel("int/1"));
        settings.targetMax = 0.5;
        settings.toggle = true;
        ControlNodeMapping *mapping = table.setMapping(node, settings);
        // Only the channel part of the settings is exchanged, in the same mapping object: "int/1"
        // becomes "int/2", while targetMax 0.5 and toggle stay as set above.
        QCOMPARE(table.setMappingForUrl(node, "/midiin/d/int/2"), mapping);
        QCOMPARE(QString::fromStdString(mapping->settings().channelInfos.name), QString("int/2"));
        QCOMPARE(mapping->settings().targetMax, 0.5);
        QVERIFY(mapping->settings().toggle);
        QCOMPARE(QString::fromStdString(table.midiChannelName(node)), QString("int/2"));
        // The node has a mapping of kind 1 and none from a key, so the answer is an empty string.
        QCOMPARE(QString::fromStdString(table.keyChannelName(node)), QString());
        table.clear();
        device.close();
    }

    void removalClearsAWaitingLearnedChannel()
    {
        TestDevice device("d", 1);
        device.open();
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        MappableControlNode *node = nodes.root()->addMappableChildNode("n", "N", CFValue(0.0, 0.0, 1.0), false);
        ControlNodeMapping *mapping = table.setMapping(node, settingsFor(device.channel("int/1")));
        MappingManager::instance()->setLearnedChannel(device.channel("int/2"));
        MappingManager::instance()->setLastLearnedChannel(device.channel("int/1"));
        // A mapping of kind 4 that the table does not hold. Asking for its removal must leave the
        // learned channel waiting, although it names the same node.
        MappingSettings stranger;
        stranger.channelInfos.device.kind = 4;
        table.removeMapping(ControlNodeMapping(node, stranger));
        QVERIFY(MappingManager::instance()->learnedChannel());
        // Removing the real mapping drops both remembered channels, even "int/2", which this
        // mapping never used. It also means that the manager holds no channel of the device when
        // that is closed. The mapping pointer is not used after this call.
        table.removeMapping(*mapping);
        QCOMPARE(MappingManager::instance()->learnedChannel(), nullptr);
        QCOMPARE(MappingManager::instance()->lastLearnedChannel(), nullptr);
        device.close();
    }

    // A device closed or destroyed while mappings hold its channels, as
    // input or as paired output, must leave no pointer behind; the mappings
    // come back with the device.
    void closedDevicesReleaseTheirChannels()
    {
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        MappableControlNode *node = nodes.root()->addMappableChildNode("n", "N", CFValue(0.0, 0.0, 1.0), false);
        // Held by pointer so that the test can destroy each device at a chosen moment while the
        // table lives on.
        auto input = std::make_unique<TestDevice>("in", 1, 0);
        auto output = std::make_unique<TestDevice>("out", 10, 1);
        input->open();
        input->start();
        output->open();
        // Paired before the mapping is made, which then finds its feedback channel on the output
        // device.
        input->setFeedbackDevice(output.get());
        ControlNodeMapping *mapping = table.setMapping(node, settingsFor(input->channel("int/1")));
        QVERIFY(mapping->isConnected());
        QVERIFY(mapping->feedbackChannel());

        // Closing just the output is enough to disconnect the whole mapping, though its input is
        // still open; opening it again restores both.
        output->close();
        QVERIFY(!mapping->isConnected());
        output->open();
        QVERIFY(mapping->isConnected());

        // Destroyed while still open: the registry and the mapping let go.
        output->closeWhenDestroyed = false;
        output.reset();
        // Two outcomes are accepted: a disconnected mapping, or one still connected by its input
        // but without a feedback channel.
        QVERIFY(!mapping->isConnected() || !mapping->feedbackChannel());
        QCOMPARE(input->feedbackDevice(), nullptr);
        // No value is compared in these four steps. They drive a node change and an input value
        // through the mapping, the paths on which a pointer to the destroyed output would be used.
        node->setDouble(0.7);
        input->queueValue("int/1", CFValue(3, 0, 127));
        ControlDeviceRegistry::instance()->triggerAllDevices();
        table.applyPendingValues();

        input->closeWhenDestroyed = false;
        input.reset();
        QVERIFY(!mapping->isConnected());
        // Being disconnected is not enough: the pointer itself must be gone, because the device
        // that owned the channel no longer exists.
        QCOMPARE(mapping->inputChannel(), nullptr);
        node->setDouble(0.2);
        ControlDeviceRegistry::instance()->triggerAllDevices();
        table.applyPendingValues();

        // The same URL comes back: the mapping connects again.
        TestDevice again("in", 1, 0);
        again.open();
        QVERIFY(mapping->isConnected());
        // The cast gives both sides of QCOMPARE the same pointer type. The new device matched by
        // URL, since the mapping had kept its settings without a device.
        QCOMPARE(mapping->inputChannel()->device(), static_cast<ControlDevice *>(&again));
        table.clear();
        again.close();
    }

    // An output device that was never opened but is paired: its destruction
    // must not leave its channel as a mapping's feedback channel.
    void destroyingAPairedClosedOutput()
    {
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        MappableControlNode *node = nodes.root()->addMappableChildNode("n", "N", CFValue(0.0, 0.0, 1.0), false);
        TestDevice input("in", 1, 0);
        input.open();
        auto output = std::make_unique<TestDevice>("out", 10, 1);
        input.setFeedbackDevice(output.get());
        ControlNodeMapping *mapping = table.setMapping(node, settingsFor(input.channel("int/1")));
        QVERIFY(mapping->feedbackChannel());
        output.reset();
        // Unlike closing an open output, destroying one that was never opened leaves the mapping
        // connected and takes away just the feedback channel.
        QVERIFY(mapping->isConnected());
        QCOMPARE(mapping->feedbackChannel(), nullptr);
        node->setDouble(0.5);
        table.clear();
        input.close();
    }

    void editsWithoutAHandler()
    {
        // Without an installed handler the undoable functions edit the table directly. They get no
        // table as argument; the node leads them to it.
        CFInstallable<MappingTableCommandHandler>::install(nullptr);
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        MappableControlNode *node = nodes.root()->addMappableChildNode("n", "N", CFValue(0.0, 0.0, 1.0), false);
        MappingSettings midi;
        midi.channelInfos.device.kind = 1;
        setMappingUndoable(node, midi);
        MappingSettings osc;
        osc.channelInfos.device.kind = 3;
        setMappingUndoable(node, osc);
        // A node keeps one mapping per device kind, so kinds 1 and 3 stand side by side, and
        // findMapping() picks one of them by kind.
        QCOMPARE(table.mappingsOfNode(node).size(), std::size_t(2));
        midi.sourceMin = 0.3;
        changeMappingUndoable(*table.findMapping(node, 1), midi);
        QCOMPARE(table.findMapping(node, 1)->settings().sourceMin, 0.3);
        removeMappingUndoable(*table.findMapping(node, 3));
        QCOMPARE(table.mappingsOfNode(node).size(), std::size_t(1));
    }

    void editsThroughTheHandler()
    {
        RecordingHandler handler;
        CFInstallable<MappingTableCommandHandler>::install(&handler);
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        MappableControlNode *node = nodes.root()->addMappableChildNode("n", "N", CFValue(0.0, 0.0, 1.0), false);
        MappingSettings midi;
        midi.channelInfos.device.kind = 1;
        // Set directly on the table, so this step is not recorded and the next edit meets an
        // existing mapping.
        table.setMapping(node, midi);
        MappingSettings changed = midi;
        changed.sourceMin = 0.5;
        // Kind 1 is already mapped, so the handler is asked for a change; kind 3 below is not, so
        // it is asked for an add.
        setMappingUndoable(node, changed);
        MappingSettings osc;
        osc.channelInfos.device.kind = 3;
        setMappingUndoable(node, osc);
        removeMappingUndoable(*table.findMapping(node, 1));
        // Uninstalled before the comparisons, because a failing QCOMPARE returns at once and would
        // leave a pointer to this local handler installed.
        CFInstallable<MappingTableCommandHandler>::install(nullptr);
        QCOMPARE(handler.calls, (QStringList{"change /n 0.5", "add /n 3", "remove /n"}));
        // The handler merely recorded the requests, so the table still has its one mapping with
        // sourceMin 0.0. With a handler installed, the functions must not touch the table
        // themselves.
        QCOMPARE(table.mappingsOfNode(node).size(), std::size_t(1));
        QCOMPARE(table.findMapping(node, 1)->settings().sourceMin, 0.0);
    }
};

KORVALITE_TEST_MAIN(TestTableDevices)
#include "tst_tabledevices.moc"
