/*
 * Tests learn mode: with an edition mode on and nodes selected, a control moved on a device
 * becomes the mapping of those nodes. It takes two steps, as a tick or received DMX value first
 * records the learned channel and processLearnedChannel then turns it into undoable commands on
 * the document. The fixture builds a MIDI service, a document with three nodes and one
 * hardware-like input for each test, and takes them down in reverse. The mode, the selection and
 * the DMX switch are shared by the whole program, so each test has to leave them off.
 */
#include "control/devices/controldeviceregistry.h"
#include "control/devices/midi/mididevice.h"
#include "control/devices/midi/midiservice.h"
#include "control/devices/qtkeyboarddevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingtable.h"
#include "dmx/dmxdevice.h"
#include "document/document.h"
#include "tests/support/plaindmxinput.h"
#include "tests/support/testmain.h"
#include "tests/support/testmidiports.h"

#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

MidiMessage controlChange(int cc, int value)
{
    // 0xB0 is a control change on the first MIDI channel, which is why the learned addresses
    // contain "/1/". Both data bytes are expected in the range 0 to 127.
    return MidiMessage{0xB0, (unsigned char)cc, (unsigned char)value};
}

class ModeWatcher : public CFObjectObserver<MappingEditionModeVariable>
{
public:
    ModeWatcher()
    {
        // Records one number per notification, so a repeated or missing announcement shows up in
        // the list.
        MappingEditionModeVariable::instance()->addObserver(this,
            [this](MappingEditionModeVariable &variable) { modes << variable.mode; });
    }
    QList<int> modes;
};

MappingManager *manager()
{
    return MappingManager::instance();
}

} // namespace

class TestLearn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The service comes first because its merged input has to exist before the document's
        // mappings can refer to it.
        m_service = std::make_unique<MidiService>(true);
        CFInstallable<MidiService>::install(m_service.get());
        m_service->start();
        m_document = std::make_unique<Document>();
        ControlNode *root = m_document->controlNodeRegistry()->root();
        ControlNode *group = root->addChildNode("group", "Group");
        for (const char *name : {"a", "b", "c"})
            m_nodes.push_back(group->addMappableChildNode(name, name, CFValue(0.0, 0.0, 1.0), false));
        // Stands for a controller's own input beside the merged one; it stays silent unless a test
        // queues a message on it.
        m_port = std::make_unique<TestMidiIn>("Port");
        m_port->open();
        m_port->start();
    }

    void cleanup()
    {
        // Learn mode ends while nodes and devices still exist. The plain node pointers are dropped
        // next, before the document that owns the nodes goes.
        manager()->setEditionMode(0);
        // The switch is static, so it is put back here too in case a failed check left a DMX test
        // early.
        DmxDevice::setVirtualDevicesOnly(false);
        m_nodes.clear();
        m_keyboard.reset();
        m_port.reset();
        m_document.reset();
        m_service.reset();
        QCOMPARE(ControlDeviceRegistry::instance()->deviceCount(), 0);
    }

    void modeSwitches()
    {
        ModeWatcher watcher;
        manager()->setEditionMode(1);
        // Setting the current mode again announces nothing, so the watcher has one entry after two
        // calls.
        manager()->setEditionMode(1);
        QCOMPARE(watcher.modes, QList<int>{1});
        manager()->selectNodes({m_nodes[0]});
        manager()->setEditionMode(2);
        // Going from one active mode to another keeps the selection; only going to 0 empties it.
        QCOMPARE(manager()->selectedNodes().size(), std::size_t(1));
        manager()->setEditionMode(0);
        QCOMPARE(watcher.modes, (QList<int>{1, 2, 0}));
        QVERIFY(manager()->selectedNodes().empty());
        // Off again: input reaches no one.
        manager()->selectNodes({m_nodes[0]});
        sendMerged(controlChange(7, 64));
        QVERIFY(!manager()->learnedChannel());
        // The mode is already 0 here, so the selection made after switching off is dropped by
        // hand.
        manager()->selectNode(nullptr);
    }

    void threeNodesLearnInOneStep()
    {
        manager()->setEditionMode(1);
        manager()->selectNodes(m_nodes);
        sendMerged(controlChange(7, 64));
        manager()->processLearnedChannel();
        QUndoStack *stack = m_document->undoStack();
        QCOMPARE(stack->count(), 1);
        QCOMPARE(stack->text(0), QString("Add midiin controls"));
        // Three mappings sit as children under one stack entry, so a single undo removes them all
        // and a single redo brings them back.
        QCOMPARE(stack->command(0)->childCount(), 3);
        for (MappableControlNode *node : m_nodes) {
            const ControlNodeMapping *mapping = table()->findMapping(node, 1);
            QVERIFY(mapping);
            QCOMPARE(QString::fromStdString(mapping->settings().channelInfos.url), QString("/midiin/all/1/cc7"));
            // Moving the control just learned leaves the selected nodes alone.
            QVERIFY(!mapping->isConnected());
        }
        // The same control again: nothing more.
        sendMerged(controlChange(7, 30));
        manager()->processLearnedChannel();
        QCOMPARE(stack->count(), 1);
        QCOMPARE(table()->mappings().size(), std::size_t(3));
        stack->undo();
        QVERIFY(table()->mappings().empty());
        stack->redo();
        QCOMPARE(table()->mappings().size(), std::size_t(3));
        // Leaving the selection connects them again.
        manager()->selectNode(nullptr);
        QVERIFY(table()->findMapping(m_nodes[0], 1)->isConnected());
    }

    void oneNodeIsOneCommand()
    {
        manager()->setEditionMode(1);
        manager()->selectNode(m_nodes[0]);
        sendMerged(controlChange(7, 64));
        manager()->processLearnedChannel();
        // A single node's command goes on the stack itself, without a parent entry, and so shows
        // its own text and not the one used for several nodes.
        QCOMPARE(m_document->undoStack()->count(), 1);
        QCOMPARE(m_document->undoStack()->text(0), QString("Add Controls Command"));
    }

    void theLastControlOfATickWins()
    {
        manager()->setEditionMode(1);
        manager()->selectNode(m_nodes[0]);
        // Both messages are queued before one trigger, so they are decoded in the same tick. Each
        // replaces the learned channel, and cc8 is what remains.
        m_service->virtualInputDevice()->queueMessage(controlChange(7, 64));
        m_service->virtualInputDevice()->queueMessage(controlChange(8, 64));
        ControlDeviceRegistry::instance()->triggerAllDevices();
        manager()->processLearnedChannel();
        QCOMPARE(table()->mappings().size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(table()->mappings().front()->settings().channelInfos.url),
            QString("/midiin/all/1/cc8"));
    }

    void hardwareInputsAreNotLearnedThroughTheMergedInput()
    {
        manager()->setEditionMode(1);
        manager()->selectNode(m_nodes[0]);
        m_port->queueMessage(controlChange(7, 64));
        // The first tick brings the message to the port's own channel and the second to the merged
        // input. Learning has to ignore the first, or the mapping would be tied to this one port.
        ControlDeviceRegistry::instance()->triggerAllDevices();
        ControlDeviceRegistry::instance()->triggerAllDevices();
        manager()->processLearnedChannel();
        QCOMPARE(table()->mappings().size(), std::size_t(1));
        // rfind with start position 0 can match only at the front, so this tests for a prefix.
        QVERIFY(table()->mappings().front()->settings().channelInfos.url.rfind("/midiin/all/", 0) == 0);
    }

    void relearningKeepsTheSettings()
    {
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*m_service->virtualInputDevice()->getChannel("1/cc7", true));
        settings.sourceMin = 0.2;
        settings.targetMax = 0.5;
        settings.toggle = true;
        settings.filterSettings.active = true;
        settings.filterSettings.setFilterType(2);
        // Set straight on the table and not through a command, so the undo stack is still empty
        // when the relearning begins.
        table()->setMapping(m_nodes[0], settings);
        manager()->setEditionMode(1);
        manager()->selectNode(m_nodes[0]);
        sendMerged(controlChange(8, 64));
        manager()->processLearnedChannel();
        QCOMPARE(m_document->undoStack()->count(), 1);
        QCOMPARE(m_document->undoStack()->text(0), QString("Change Controls Command"));
        // Everything but the channel has to survive: the expected settings are a copy in which
        // channelInfos alone is replaced, so a mapping rebuilt from defaults would differ.
        MappingSettings expected = settings;
        expected.channelInfos = ChannelInfos(*m_service->virtualInputDevice()->getChannel("1/cc8", false));
        QVERIFY(table()->findMapping(m_nodes[0], 1)->settings() == expected);
        m_document->undoStack()->undo();
        QVERIFY(table()->findMapping(m_nodes[0], 1)->settings() == settings);
    }

    void backspaceRemovesTheModesMappingOnly()
    {
        m_keyboard = std::make_unique<QtKeyboardDevice>();
        m_keyboard->open();
        m_keyboard->start();
        MappingSettings keySettings;
        keySettings.channelInfos = ChannelInfos(*m_keyboard->keyChannel("q", false, true));
        // A node can hold one mapping per kind of input. This keyboard mapping is found under 0
        // and the MIDI one learned below under 1, so the table then has two.
        table()->setMapping(m_nodes[0], keySettings);
        manager()->setEditionMode(1);
        manager()->selectNode(m_nodes[0]);
        sendMerged(controlChange(7, 64));
        manager()->processLearnedChannel();
        QCOMPARE(table()->mappings().size(), std::size_t(2));
        // The key reaches the manager through the keyboard device. It removes the mapping that
        // belongs to the MIDI mode, leaves the key mapping alone, and is itself a command that can
        // be undone.
        m_keyboard->processKey(Qt::Key_Backspace, std::string(), true);
        QVERIFY(!table()->findMapping(m_nodes[0], 1));
        QVERIFY(table()->findMapping(m_nodes[0], 0));
        QCOMPARE(m_document->undoStack()->count(), 2);
        QCOMPARE(m_document->undoStack()->text(1), QString("Remove Controls Command"));
        m_document->undoStack()->undo();
        QVERIFY(table()->findMapping(m_nodes[0], 1));
    }

    void aLearnedChannelLeavesWithItsDevice()
    {
        manager()->setEditionMode(1);
        manager()->selectNode(m_nodes[0]);
        sendMerged(controlChange(7, 64));
        QVERIFY(manager()->learnedChannel());
        // The merged input is deleted before the tick applies what it learned.
        m_service->stop();
        QVERIFY(!manager()->learnedChannel());
        manager()->processLearnedChannel();
        QVERIFY(table()->mappings().empty());
    }

    // "Dmx Input" stands for the desk; a second input is selected by nothing.
    // While the DMX service's switch is on only the virtual input is learned,
    // also from an input that learn mode took on before the switch went on.
    void dmxLearnsTheVirtualInputOnly_data()
    {
        QTest::addColumn<bool>("switchBeforeLearning");
        QTest::addColumn<bool>("switchWhileLearning");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("learned");
        QTest::newRow("desk through the virtual input") << true << true << "Desk" << "/dmxin/Dmx Input/5";
        QTest::newRow("input nothing selected") << true << true << "Other" << "";
        QTest::newRow("desk listened to before the switch") << false << true << "Desk" << "";
        QTest::newRow("input listened to before the switch") << false << true << "Other" << "";
        QTest::newRow("switch off: the desk itself") << false << false << "Desk" << "/dmxin/Desk/5";
    }

    void dmxLearnsTheVirtualInputOnly()
    {
        QFETCH(bool, switchBeforeLearning);
        QFETCH(bool, switchWhileLearning);
        QFETCH(QString, sender);
        QFETCH(QString, learned);
        PlainDmxInput desk("Desk");
        PlainDmxInput other("Other");
        VirtualDmxInputDevice input("Dmx Input");
        QVERIFY(desk.open() && desk.start());
        QVERIFY(other.open() && other.start());
        QVERIFY(input.open() && input.start());
        // Values of the desk now also appear on the virtual input, so its address 5 can be learned
        // as "/dmxin/Dmx Input/5". The other input has no such way in.
        input.setAliasedDevice(&desk);
        DmxDevice::setVirtualDevicesOnly(switchBeforeLearning);
        // The mode is set between the two switch settings, because entering it decides which
        // inputs are listened to. The rows with false then true check that an input taken on
        // earlier is still refused once the switch is on.
        manager()->setEditionMode(3);
        DmxDevice::setVirtualDevicesOnly(switchWhileLearning);
        manager()->selectNode(m_nodes[0]);
        (sender == "Desk" ? desk : other).receive(5, 200);
        manager()->processLearnedChannel();
        // DMX mappings are looked up under 2 although the learn mode is 3: modes and mapping kinds
        // are numbered separately.
        const ControlNodeMapping *mapping = table()->findMapping(m_nodes[0], 2);
        // No mapping is turned into an empty string, which is how the rows say that nothing was
        // learned.
        QCOMPARE(mapping ? QString::fromStdString(mapping->settings().channelInfos.url) : QString(), learned);
        // The inputs are locals and are destroyed before cleanup runs, so learning is switched off
        // while they still exist.
        manager()->setEditionMode(0);
        DmxDevice::setVirtualDevicesOnly(false);
    }

    void selectedNodesLeaveWithTheTree()
    {
        manager()->setEditionMode(1);
        manager()->selectNodes(m_nodes);
        ControlNode *group = m_document->controlNodeRegistry()->findNode("/group");
        group->removeChildNode(m_nodes[1]);
        // Removing one node takes only that one out of the selection and keeps the order of the
        // rest; removing the parent group takes out the others.
        QCOMPARE(manager()->selectedNodes(), (std::vector<MappableControlNode *>{m_nodes[0], m_nodes[2]}));
        m_document->controlNodeRegistry()->root()->removeChildNode(group);
        QVERIFY(manager()->selectedNodes().empty());
        m_nodes.clear();
    }

private:
    MappingTable *table() { return m_document->mappingTable(); }

    // A control moved on a controller, as the merged input decodes it.
    void sendMerged(const MidiMessage &message)
    {
        // Queuing alone changes nothing; the trigger decodes the message. The learned channel is
        // then only recorded, and callers apply it with processLearnedChannel.
        m_service->virtualInputDevice()->queueMessage(message);
        ControlDeviceRegistry::instance()->triggerAllDevices();
    }

    // Members are destroyed from the last to the first, which is the order cleanup uses: nodes,
    // keyboard, port, document, then the service. Keep both in step when adding one.
    std::unique_ptr<MidiService> m_service;
    std::unique_ptr<Document> m_document;
    std::unique_ptr<TestMidiIn> m_port;
    std::unique_ptr<QtKeyboardDevice> m_keyboard;
    std::vector<MappableControlNode *> m_nodes;
};

KORVALITE_TEST_MAIN(TestLearn)
#include "tst_learn.moc"
