/*
 * Exercises the undoable edits of a document's mapping table: adding, changing, removing, clearing
 * and grouping them in a macro. For each test init() supplies two opened devices, a new Document
 * and three nodes; the test then edits through the installed handler or the document and reads
 * back the undo stack and the table. Both are checked because an edit can leave the right mappings
 * and still record the wrong number of steps. The removal test also compares saved project bytes,
 * which makes the order of mappings count.
 */
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingedits.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"
#include "undo/mappingcommands.h"
#include "undo/mediacommands.h"
#include "undo/presetcommands.h"

#include <QtCore/QFile>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// Keeps the node paths in the order the notifications arrive, so a test can compare sequences and
// not just final contents. The callbacks capture this object's address, so a copy would receive
// nothing.
class TableWatcher : public CFContainerObserver<MappingTable, ControlNodeMapping>
{
public:
    explicit TableWatcher(MappingTable &table)
    {
        table.addObserver(
            this,
            [this](const MappingTable &, ControlNodeMapping &mapping) {
                added << QString::fromStdString(mapping.node()->path());
            },
            [](const MappingTable &, ControlNodeMapping &) {},
            [this](const MappingTable &, ControlNodeMapping &mapping) {
                removed << QString::fromStdString(mapping.node()->path());
            });
    }
    QStringList added;
    QStringList removed;
};

// Asks for the installed handler on every call because it changes during a test: creating a
// document installs one, and destroying a document can leave none. The result is null when none is
// installed.
MappingTableCommandHandler *handler()
{
    return CFInstallable<MappingTableCommandHandler>::installed();
}

} // namespace

class TestMappingCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The numbers 1 and 3 are the kinds by which findMapping() tells the two devices' mappings
        // on one node apart.
        m_midi = std::make_unique<TestDevice>("pad", 1);
        m_osc = std::make_unique<TestDevice>("osc", 3);
        m_midi->open();
        m_osc->open();
        m_document = std::make_unique<Document>();
        m_nodes.clear();
        for (const char *name : {"a", "b", "c"}) {
            m_nodes.push_back(m_document->controlNodeRegistry()->root()->addMappableChildNode(name, name,
                CFValue(0.0, 0.0, 1.0), false));
        }
    }

    void cleanup()
    {
        // The document goes first, while the devices its mappings refer to still exist. The count
        // then shows that no device stayed in the shared registry, where the next test would meet
        // it.
        m_document.reset();
        m_midi.reset();
        m_osc.reset();
        QCOMPARE(ControlDeviceRegistry::instance()->deviceCount(), 0);
    }

    void theDocumentInstallsItsHandlerWhileItLives()
    {
        QVERIFY(handler());
        auto second = std::make_unique<Document>();
        MappingTableCommandHandler *secondHandler = handler();
        QVERIFY(secondHandler);
        second.reset();
        // Destroying the second document leaves no handler at all: the first document is still
        // alive, but its handler is not put back.
        QVERIFY(!handler());
        // Edits without a handler go straight to the table.
        setMappingUndoable(m_nodes[0], settings(m_midi.get(), "real/1"));
        QVERIFY(table()->findMapping(m_nodes[0], 1));
        QCOMPARE(stack()->count(), 0);
    }

    void addAndUndo()
    {
        const MappingSettings added = settings(m_midi.get(), "real/1");
        LogCapture log;
        handler()->addMapping(m_nodes[0], added);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Add Controls Command"));
        QCOMPARE(stack()->command(0)->id(), 10000);
        QVERIFY(table()->findMapping(m_nodes[0], 1)->settings() == added);
        stack()->undo();
        QVERIFY(!table()->findMapping(m_nodes[0], 1));
        stack()->redo();
        QVERIFY(table()->findMapping(m_nodes[0], 1)->settings() == added);
        QVERIFY2(log.texts().isEmpty(), qPrintable(log.texts().join('\n')));
    }

    void changesMergeWithin200ms_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("steps");
        QTest::newRow("150 ms") << 150 << 1;
        QTest::newRow("200 ms") << 200 << 1;
        QTest::newRow("201 ms") << 201 << 2;
    }

    void changesMergeWithin200ms()
    {
        QFETCH(int, gapMs);
        QFETCH(int, steps);
        ManualClock clock;
        const MappingSettings original = settings(m_midi.get(), "real/1");
        // Written straight to the table, so the starting mapping adds no step and the count below
        // covers the two changes alone.
        table()->setMapping(m_nodes[0], original);
        MappingSettings first = original;
        first.sourceMin = 0.1;
        handler()->changeMapping(*table()->findMapping(m_nodes[0], 1), first);
        clock.advanceMs(gapMs);
        MappingSettings second = original;
        second.sourceMin = 0.3;
        handler()->changeMapping(*table()->findMapping(m_nodes[0], 1), second);
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(stack()->text(0), QString("Change Controls Command"));
        QCOMPARE(table()->findMapping(m_nodes[0], 1)->settings().sourceMin, 0.3);
        stack()->undo();
        // sourceMin goes 0.0, 0.1, 0.3. At 150 or 200 ms both changes are one step and undo
        // returns to 0.0; at 201 ms undo takes back only the second and stops at 0.1.
        QCOMPARE(table()->findMapping(m_nodes[0], 1)->settings().sourceMin, steps == 1 ? 0.0 : 0.1);
    }

    void changesOfTwoKindsDoNotMerge()
    {
        ManualClock clock;
        // Both mappings sit on the same node and the changes are 10 ms apart, well inside the
        // merge limit, so what keeps the steps separate is the differing kind.
        table()->setMapping(m_nodes[0], settings(m_midi.get(), "real/1"));
        table()->setMapping(m_nodes[0], settings(m_osc.get(), "real/1"));
        MappingSettings midi = table()->findMapping(m_nodes[0], 1)->settings();
        midi.targetMax = 0.5;
        handler()->changeMapping(*table()->findMapping(m_nodes[0], 1), midi);
        clock.advanceMs(10);
        MappingSettings osc = table()->findMapping(m_nodes[0], 3)->settings();
        osc.targetMax = 0.5;
        handler()->changeMapping(*table()->findMapping(m_nodes[0], 3), osc);
        QCOMPARE(stack()->count(), 2);
    }

    void removalsComeBackInListOrder()
    {
        // The order c, a, b is neither alphabetical nor the order in which the nodes were made, so
        // an undo that sorted the mappings or followed the nodes would be caught.
        for (MappableControlNode *node : {m_nodes[2], m_nodes[0], m_nodes[1]})
            table()->setMapping(node, settings(m_midi.get(), "real/1"));
        const std::vector<ControlNodeMapping *> listed = table()->mappings();
        TableWatcher watcher(*table());
        handler()->removeMappings(listed);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Remove mutiple controls"));
        QVERIFY(table()->mappings().empty());
        QCOMPARE(watcher.removed, (QStringList{"/c", "/a", "/b"}));
        stack()->undo();
        QCOMPARE(watcher.added, (QStringList{"/c", "/a", "/b"}));
        // The stack stands at its start after the undo, so pushing this command discards the
        // undone one and the new command is found at index 0.
        handler()->removeMapping(*table()->findMapping(m_nodes[0], 1));
        QCOMPARE(stack()->text(0), QString("Remove Controls Command"));
        QCOMPARE(stack()->command(0)->id(), 10002);
    }

    // Removing a mapped surface, media or preset and undoing it puts each of
    // its mappings back at its old place among the others, so the project
    // saves to the same bytes as before the removal.
    void undoneRemovalSavesTheSameBytes_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::newRow("surface") << "surface";
        QTest::newRow("media") << "media";
        QTest::newRow("preset") << "preset";
        QTest::newRow("surfaces left by a recalled preset") << "recall";
    }

    void undoneRemovalSavesTheSameBytes()
    {
        QFETCH(QString, removed);
        Document &document = *m_document;
        ControlNodeRegistry *registry = document.controlNodeRegistry();
        PresetModel *presets = document.presetModel();
        insertSurface(document, new Quad, QStringLiteral("Q"));
        {
            // The preset's surface is called Stored, not Q. Recalling the preset therefore takes Q
            // and its two mappings away, and the preset row can map /surfaces/Stored/visible, a
            // name that nothing else here uses.
            Preset preset;
            preset.name = QStringLiteral("P");
            Quad stored(QStringLiteral("Stored"));
            preset.setSurfaces(QVector<Surface *>{&stored});
            presets->beginPresetInsertion(0);
            presets->insertPreset(0, preset);
            presets->endPresetInsertion();
        }
        // The last media: undo puts a removed media back as the last row.
        KVVisual *visual = document.mediaModel()->visuals().last();
        // The media panel's controller publishes media nodes; without the
        // panel the node is made here under the same path.
        ControlNode *medias = registry->root()->findNode("medias");
        if (!medias)
            medias = registry->root()->addChildNode("medias", "Medias");
        const std::string visualName = visual->name().toUtf8().constData();
        medias->addChildNode(visualName, visualName)->addMappableChildNode("select", "Select", CFValue(false), true);

        // Two mappings belong to the object that goes away. For media both entries name the same
        // node; they remain two mappings since the map() calls use kind 1 for the first and kind 3
        // for the second.
        std::vector<std::string> paths;
        if (removed == "surface" || removed == "recall")
            paths = {"/surfaces/Q/opacity", "/surfaces/Q/handles/1/x"};
        else if (removed == "media")
            paths = {"/medias/" + visualName + "/select", "/medias/" + visualName + "/select"};
        else
            paths = {"/presets/P", "/surfaces/Stored/visible"};
        // The removed object's mappings stand between the others.
        int channel = 0;
        // Each call takes the next channel, real/1 to real/5, so no two mappings share one. A
        // missing node ends just this lambda; the count of 5 below then stops the test.
        auto map = [&](const std::string &path, int kind) {
            MappableControlNode *node = registry->findMappableNode(path);
            QVERIFY2(node, path.c_str());
            TestDevice *device = kind == 1 ? m_midi.get() : m_osc.get();
            table()->setMapping(node, settings(device, "real/" + std::to_string(++channel)));
        };
        // In list order the object's mappings have indexes 1 and 3. An undo that appended them
        // would give /a, /b, /c and then the two, and the saved bytes would differ.
        map("/a", 1);
        map(paths.at(0), 1);
        map("/b", 1);
        map(paths.at(1), 3);
        map("/c", 1);
        const std::size_t mapped = table()->mappings().size();
        QCOMPARE(int(mapped), 5);

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("show.kor"));
        // Writes to the same path each time and returns an empty array if saving or opening fails.
        // That is why the first result must not be empty: two failures would otherwise compare as
        // equal.
        auto saved = [&]() {
            if (!document.saveProject(path))
                return QByteArray();
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = saved();
        QVERIFY(!before.isEmpty());

        const int steps = stack()->count();
        if (removed == "surface") {
            document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
            document.removeSelected();
        } else if (removed == "media") {
            document.pushCommand(new RemoveVisualCommand(&document, visual->record()));
        } else if (removed == "preset") {
            document.pushCommand(new RemovePresetCommand(&document, presets, 0));
        } else {
            document.usePreset(0, -1);
        }
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(int(table()->mappings().size()), 3);
        stack()->undo();
        QCOMPARE(table()->mappings().size(), mapped);
        QCOMPARE(saved(), before);
        // The second round shows that a redo leaves the command able to restore the same positions
        // again.
        stack()->redo();
        QCOMPARE(int(table()->mappings().size()), 3);
        stack()->undo();
        QCOMPARE(saved(), before);
    }

    void clearAll_data()
    {
        QTest::addColumn<int>("mappings");
        QTest::newRow("empty table") << 0;
        QTest::newRow("three mappings") << 3;
    }

    void clearAll()
    {
        QFETCH(int, mappings);
        for (int i = 0; i < mappings; ++i)
            table()->setMapping(m_nodes[std::size_t(i)], settings(m_midi.get(), "real/1"));
        LogCapture log;
        // Clearing records a step even for an empty table, and undo and redo must then work with
        // nothing to restore.
        m_document->clearAllMappings();
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Clear all controls"));
        QVERIFY(table()->mappings().empty());
        stack()->undo();
        QCOMPARE(int(table()->mappings().size()), mappings);
        stack()->redo();
        QVERIFY(table()->mappings().empty());
        QVERIFY2(log.texts().isEmpty(), qPrintable(log.texts().join('\n')));
    }

    void macros_data()
    {
        QTest::addColumn<int>("commands");
        QTest::addColumn<int>("steps");
        QTest::newRow("empty macro") << 0 << 0;
        QTest::newRow("two commands") << 2 << 1;
    }

    void macros()
    {
        QFETCH(int, commands);
        QFETCH(int, steps);
        // A macro without commands leaves no step, while two commands inside one become a single
        // step with two children.
        handler()->beginMacro("Add midiin controls");
        for (int i = 0; i < commands; ++i)
            handler()->addMapping(m_nodes[std::size_t(i)], settings(m_midi.get(), "real/1"));
        handler()->endMacro();
        QCOMPARE(stack()->count(), steps);
        if (steps) {
            QCOMPARE(stack()->text(0), QString("Add midiin controls"));
            QCOMPARE(stack()->command(0)->childCount(), commands);
        }
        QVERIFY(m_document->pendingMacroNames().isEmpty());
    }

private:
    QUndoStack *stack() { return m_document->undoStack(); }
    MappingTable *table() { return m_document->mappingTable(); }

    static MappingSettings settings(TestDevice *device, const std::string &path)
    {
        // Everything except the channel keeps its default, which is where the starting sourceMin
        // of 0.0 comes from.
        MappingSettings result;
        result.channelInfos = ChannelInfos(*device->channel(path));
        return result;
    }

    std::unique_ptr<TestDevice> m_midi;
    std::unique_ptr<TestDevice> m_osc;
    std::unique_ptr<Document> m_document;
    std::vector<MappableControlNode *> m_nodes;
};

KORVALITE_TEST_MAIN(TestMappingCommands)
#include "tst_mappingcommands.moc"
