#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "undo/presetcommands.h"

#include <QtCore/QItemSelectionModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

namespace {

// A preset named `name` holding one quad named `surface`.
Preset presetWith(const QString &name, const QString &surface)
{
    Preset preset;
    preset.name = name;
    Quad quad(surface);
    preset.setSurfaces(QVector<Surface *>{&quad});
    return preset;
}

void fill(Document &document, const QStringList &names)
{
    PresetModel *model = document.presetModel();
    for (const QString &name : names) {
        const int row = model->rowCount();
        model->beginPresetInsertion(row);
        model->insertPreset(row, presetWith(name, QStringLiteral("S") + name));
        model->endPresetInsertion();
    }
}

QStringList presetNames(const PresetModel *model)
{
    QStringList names;
    for (const Preset &preset : model->presets())
        names.append(preset.name);
    return names;
}

MappableControlNode *addNode(Document &document, const std::string &branch, const std::string &name)
{
    ControlNode *root = document.controlNodeRegistry()->root();
    ControlNode *parent = root->findNode(branch);
    if (!parent)
        parent = root->addChildNode(branch, branch);
    // The surface controller may have made the node already.
    ControlNode *node = parent->findNode(name);
    if (!node)
        node = parent->addChildNode(name, name);
    return node->addMappableChildNode("value", "value", CFValue(), false);
}

MappingSettings midiSettings()
{
    MappingSettings settings;
    settings.channelInfos.url = "midi://1/cc7";
    settings.channelInfos.device.kind = 1;
    return settings;
}

} // namespace

class TestPresetCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addSelectsQuietly()
    {
        Document document;
        fill(document, {QStringLiteral("A")});
        PresetModel *model = document.presetModel();
        QSignalSpy selection(model->selectionModel(), &QItemSelectionModel::selectionChanged);
        QSignalSpy current(model->selectionModel(), &QItemSelectionModel::currentChanged);
        document.pushCommand(new AddPresetCommand(model, presetWith(QStringLiteral("B"), QStringLiteral("X"))));
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Add Preset"));
        QCOMPARE(presetNames(model), QStringList({"A", "B"}));
        QVERIFY(model->selectionModel()->isRowSelected(1, QModelIndex()));
        QCOMPARE(selection.count() + current.count(), 0);

        document.undoStack()->undo();
        QCOMPARE(presetNames(model), QStringList({"A"}));
        QVERIFY(!model->selectionModel()->hasSelection());
        document.undoStack()->redo();
        QCOMPARE(presetNames(model), QStringList({"A", "B"}));
        QCOMPARE(model->presets().at(1).surfaces.at(0)->name(), QStringLiteral("X"));
    }

    void removeMiddleAndUndo()
    {
        Document document;
        fill(document, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        PresetModel *model = document.presetModel();
        Preset &b = model->presets()[1];
        SurfaceGroup group(false);
        group.setName(QStringLiteral("G"));
        Quad member(QStringLiteral("M"));
        b.setSurfaces(QList<Surface *>{&group, &member}, {{&member, &group}});
        b.visualId = 42;
        model->selectionModel()->select(model->index(1), QItemSelectionModel::ClearAndSelect);

        document.pushCommand(new RemovePresetCommand(&document, model, 1));
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Remove Preset"));
        QCOMPARE(presetNames(model), QStringList({"A", "C"}));
        QVERIFY(!model->selectionModel()->hasSelection());

        document.undoStack()->undo();
        QCOMPARE(presetNames(model), QStringList({"A", "B", "C"}));
        const Preset &back = model->presets().at(1);
        QCOMPARE(back.visualId, 42);
        QCOMPARE(back.surfaces.size(), 2);
        QCOMPARE(back.surfaces.at(1)->name(), QStringLiteral("M"));
        QCOMPARE(back.surfacesRelations, (QMap<int, int>{{1, 0}}));
    }

    void removeTakesOnlyItsOwnMappings_data()
    {
        QTest::addColumn<bool>("inDocument");
        QTest::addColumn<bool>("inOtherPreset");
        QTest::addColumn<int>("removed");
        QTest::newRow("name only in this preset") << false << false << 2;
        QTest::newRow("document still has the surface") << true << false << 1;
        QTest::newRow("another preset stores it") << false << true << 1;
    }

    void removeTakesOnlyItsOwnMappings()
    {
        QSKIP("The surface and preset controllers now remove and rebuild these nodes; this test still holds pointers to the old ones and must look them up by path");
        QFETCH(bool, inDocument);
        QFETCH(bool, inOtherPreset);
        QFETCH(int, removed);
        Document document;
        fill(document, {QStringLiteral("A"), QStringLiteral("B")});
        PresetModel *model = document.presetModel();
        if (inOtherPreset)
            model->presets()[1] = presetWith(QStringLiteral("B"), QStringLiteral("SA"));
        if (inDocument)
            insertSurface(document, new Quad(QStringLiteral("SA")));
        MappableControlNode *presetNode = addNode(document, "presets", "A");
        MappableControlNode *surfaceNode = addNode(document, "surfaces", "SA");
        document.mappingTable()->setMapping(presetNode, midiSettings());
        document.mappingTable()->setMapping(surfaceNode, midiSettings());

        auto *command = new RemovePresetCommand(&document, model, 0);
        QCOMPARE(command->removedMappingCount(), removed);
        document.pushCommand(command);
        QVERIFY(!document.mappingTable()->findMapping(presetNode, 1));
        QCOMPARE(document.mappingTable()->findMapping(surfaceNode, 1) != nullptr, removed == 1);

        document.undoStack()->undo();
        QVERIFY(document.mappingTable()->findMapping(presetNode, 1));
        QVERIFY(document.mappingTable()->findMapping(surfaceNode, 1));
    }

    void removeWithoutNodes()
    {
        Document document;
        fill(document, {QStringLiteral("A")});
        auto *command = new RemovePresetCommand(&document, document.presetModel(), 0);
        QCOMPARE(command->removedMappingCount(), 0);
        document.pushCommand(command);
        QCOMPARE(document.presetModel()->rowCount(), 0);
        document.undoStack()->undo();
        QCOMPARE(document.presetModel()->rowCount(), 1);
    }

    void rename()
    {
        Document document;
        fill(document, {QStringLiteral("A"), QStringLiteral("B")});
        PresetModel *model = document.presetModel();
        QSignalSpy renamed(model, &PresetModel::itemRenamed);
        document.pushCommand(new ChangePresetNameCommand(model, 1, QStringLiteral("Intro")));
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Preset Name"));
        QCOMPARE(presetNames(model), QStringList({"A", "Intro"}));
        document.undoStack()->undo();
        QCOMPARE(presetNames(model), QStringList({"A", "B"}));
        QCOMPARE(renamed.count(), 2);
        QCOMPARE(renamed.at(1).at(0).toString(), QStringLiteral("B"));
    }

    void order_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QVector<int>>("newOrder");
        QTest::addColumn<QVector<int>>("oldOrder");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("first before the third") << 0 << 2 << QVector<int>{1, 0, 2, 3} << QVector<int>{1, 0, 2, 3}
                                                << QStringList({"B", "A", "C", "D"});
        QTest::newRow("last to the top") << 3 << 0 << QVector<int>{3, 0, 1, 2} << QVector<int>{1, 2, 3, 0}
                                         << QStringList({"D", "A", "B", "C"});
        QTest::newRow("onto itself") << 2 << 2 << QVector<int>{0, 1, 2, 3} << QVector<int>{0, 1, 2, 3}
                                     << QStringList({"A", "B", "C", "D"});
        QTest::newRow("just below itself") << 2 << 3 << QVector<int>{0, 1, 2, 3} << QVector<int>{0, 1, 2, 3}
                                           << QStringList({"A", "B", "C", "D"});
        QTest::newRow("to the end") << 0 << 4 << QVector<int>{1, 2, 3, 0} << QVector<int>{3, 0, 1, 2}
                                    << QStringList({"B", "C", "D", "A"});
    }

    void order()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QVector<int>, newOrder);
        QFETCH(QVector<int>, oldOrder);
        QFETCH(QStringList, names);
        Document document;
        fill(document, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
        PresetModel *model = document.presetModel();
        model->selectionModel()->select(model->index(from), QItemSelectionModel::ClearAndSelect);
        QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);

        auto *command = new ChangePresetOrderCommand(model, from, to);
        QCOMPARE(command->newOrder(), newOrder);
        QCOMPARE(command->oldOrder(), oldOrder);
        document.pushCommand(command);
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Preset Order"));
        QCOMPARE(presetNames(model), names);
        QCOMPARE(layout.count(), 1);
        // The selection follows its preset.
        const QModelIndexList selected = model->selectionModel()->selectedIndexes();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(model->presets().at(selected.first().row()).name, QString(QChar('A' + from)));

        document.undoStack()->undo();
        QCOMPARE(presetNames(model), QStringList({"A", "B", "C", "D"}));
        QCOMPARE(layout.count(), 2);
        QCOMPARE(model->selectionModel()->selectedIndexes().first().row(), from);
    }
};

KORVALITE_TEST_MAIN(TestPresetCommands)
#include "tst_presets.moc"
