/*
 * Runs the preset undo commands and preset recall on a real Document without a window. A test
 * builds its presets and surfaces directly, starts from an empty undo stack, causes one undo step
 * and compares the state before it, after it, and after undo or redo. The comparisons use plain
 * values: preset names, surfaces as variant maps and mappings as lines of text. Three of the tests
 * run over a table of cases that spell out the expected counts or orders.
 */
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/documentfixture.h"
#include "tests/support/mappingstate.h"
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
    // The quad is gone at the return, yet tests read the stored surface later, so the preset has
    // to end up with a surface of its own.
    Quad quad(surface);
    preset.setSurfaces(QVector<Surface *>{&quad});
    return preset;
}

// Appends one preset per name straight through the model, leaving no undo step, so the command
// under test is entry 0 of the stack. The stored quad is called S plus the preset's name: "A"
// stores SA, "B" stores SB.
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

// Every surface of the document in its stored form, with its group's row.
QVariantList documentState(const Document &document)
{
    QVariantList state;
    for (int row = 0; row < document.rowCount(); ++row) {
        QVariantMap surface = document.surfaceAt(row)->toVariantMap();
        const SurfaceGroup *group = document.parentGroup(document.surfaceAt(row));
        // The group is noted as a row, not a pointer, so states taken before and after surfaces
        // were replaced can still be compared; -1 stands for the top level.
        surface.insert(QStringLiteral("group row"), group ? document.surfaceRow(group) : -1);
        state.append(surface);
    }
    return state;
}

// The state a document shows after recalling the preset.
QVariantList presetState(const Preset &preset)
{
    QVariantList state;
    for (int i = 0; i < preset.surfaces.size(); ++i) {
        QVariantMap surface = preset.surfaces.at(i)->toVariantMap();
        // Key and order must match documentState, as the two lists are compared whole. A surface
        // without a group therefore has to give -1 here too.
        surface.insert(QStringLiteral("group row"), preset.parentIndex(i));
        state.append(surface);
    }
    return state;
}

// Names come in row order, so one comparison covers the number of presets as well as their order.
QStringList presetNames(const PresetModel *model)
{
    QStringList names;
    for (const Preset &preset : model->presets())
        names.append(preset.name);
    return names;
}

// The target maximum is the mark that tells mappings apart: a test gives each mapping its own
// value and finds it again in the text of mappingState, as in "/presets/A: 0.25". The channel is
// the same for all of them.
MappingSettings midiSettings(double targetMax)
{
    MappingSettings settings;
    settings.targetMax = targetMax;
    settings.channelInfos.url = "midi://1/cc7";
    settings.channelInfos.device.kind = 1;
    return settings;
}

} // namespace

// Qt Test runs each slot as a test, and a slot ending in _data fills the table for the slot it is
// named after. Since the class is declared in a source file, the generated moc file has to be
// included below it.
class TestPresetCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addSelectsQuietly()
    {
        Document document;
        fill(document, {QStringLiteral("A")});
        PresetModel *model = document.presetModel();
        // The spies are made after the set-up, so they count only what the command causes.
        QSignalSpy selection(model->selectionModel(), &QItemSelectionModel::selectionChanged);
        QSignalSpy current(model->selectionModel(), &QItemSelectionModel::currentChanged);
        document.pushCommand(new AddPresetCommand(model, presetWith(QStringLiteral("B"), QStringLiteral("X"))));
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Add Preset"));
        QCOMPARE(presetNames(model), QStringList({"A", "B"}));
        QVERIFY(model->selectionModel()->isRowSelected(1, QModelIndex()));
        // Counts cannot be negative, so a sum of 0 means that both signals stayed silent, although
        // the row was just found selected.
        QCOMPARE(selection.count() + current.count(), 0);

        document.undoStack()->undo();
        QCOMPARE(presetNames(model), QStringList({"A"}));
        QVERIFY(!model->selectionModel()->hasSelection());
        document.undoStack()->redo();
        QCOMPARE(presetNames(model), QStringList({"A", "B"}));
        // Undo took the preset out of the model, so the command has to keep it, surfaces included,
        // for the redo.
        QCOMPARE(model->presets().at(1).surfaces.at(0)->name(), QStringLiteral("X"));
    }

    void removeMiddleAndUndo()
    {
        Document document;
        fill(document, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        PresetModel *model = document.presetModel();
        // This refers into the model's list and must not be used once the list changes; after the
        // undo the preset is looked up anew.
        Preset &b = model->presets()[1];
        SurfaceGroup group(false);
        group.setName(QStringLiteral("G"));
        Quad member(QStringLiteral("M"));
        // The map leads from a member to its group. The group is surface 0 and the member surface
        // 1, hence the relation {1, 0} expected at the end.
        b.setSurfaces(QList<Surface *>{&group, &member}, {{&member, &group}});
        b.visualId = 42;
        model->selectionModel()->select(model->index(1), QItemSelectionModel::ClearAndSelect);

        document.pushCommand(new RemovePresetCommand(&document, model, 1));
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Remove Preset"));
        QCOMPARE(presetNames(model), QStringList({"A", "C"}));
        // The selection must not slide on to C, which has taken over row 1.
        QVERIFY(!model->selectionModel()->hasSelection());

        document.undoStack()->undo();
        QCOMPARE(presetNames(model), QStringList({"A", "B", "C"}));
        const Preset &back = model->presets().at(1);
        QCOMPARE(back.visualId, 42);
        QCOMPARE(back.surfaces.size(), 2);
        QCOMPARE(back.surfaces.at(1)->name(), QStringLiteral("M"));
        QCOMPARE(back.surfacesRelations, (QMap<int, int>{{1, 0}}));
    }

    // The mapping of the preset's own node goes in every case. The one of SA's node goes too when
    // neither the document nor another preset holds that name: 1 + 1 = 2 in the first row, 1 + 0 =
    // 1 in the others.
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
        QFETCH(bool, inDocument);
        QFETCH(bool, inOtherPreset);
        QFETCH(int, removed);
        Document document;
        fill(document, {QStringLiteral("A"), QStringLiteral("B")});
        PresetModel *model = document.presetModel();
        // B then stores a quad named SA in place of its SB. The two presets hold separate quads,
        // and only the shared name keeps the node.
        if (inOtherPreset)
            model->presets()[1] = presetWith(QStringLiteral("B"), QStringLiteral("SA"));
        if (inDocument)
            insertSurface(document, new Quad(QStringLiteral("SA")));
        const std::string presetPath = "/presets/A";
        const std::string surfacePath = "/surfaces/SA/visible";
        QVERIFY(mappableNodeAt(document, presetPath));
        QVERIFY(mappableNodeAt(document, surfacePath));
        document.mappingTable()->setMapping(mappableNodeAt(document, presetPath), midiSettings(0.25));
        document.mappingTable()->setMapping(mappableNodeAt(document, surfacePath), midiSettings(0.75));

        // The text has one line per path in this order, then the total, which would also betray a
        // mapping left under some other path.
        const std::vector<std::string> paths{presetPath, surfacePath};
        const QStringList restored{"/presets/A: 0.25", "/surfaces/SA/visible: 0.75", "2 mappings"};
        // The surface node stays while something still holds the name.
        const QStringList removedState = removed == 1
            ? QStringList{"/presets/A: no node", "/surfaces/SA/visible: 0.75", "1 mappings"}
            : QStringList{"/presets/A: no node", "/surfaces/SA/visible: no node", "0 mappings"};
        QCOMPARE(mappingState(document, paths), restored);

        // The count is read before the push, so the command has to find the mappings it will take
        // while they are all still in place.
        auto *command = new RemovePresetCommand(&document, model, 0);
        QCOMPARE(command->removedMappingCount(), removed);
        document.pushCommand(command);
        QCOMPARE(mappingState(document, paths), removedState);
        document.undoStack()->undo();
        QCOMPARE(mappingState(document, paths), restored);
        document.undoStack()->redo();
        QCOMPARE(mappingState(document, paths), removedState);
        document.undoStack()->undo();
        QCOMPARE(mappingState(document, paths), restored);
    }

    // Recalling a preset takes the project's surfaces out; the nodes of those
    // no preset stores go with them, and undo must map them again.
    void useThenUndoKeepsMappings()
    {
        Document document;
        // Preset A stores SA but not Loose. That alone decides which nodes outlive the recall.
        fill(document, {QStringLiteral("A")});
        insertSurface(document, new Quad(QStringLiteral("Loose")));
        insertSurface(document, new Quad(QStringLiteral("SA")));
        const std::vector<std::string> paths{"/surfaces/Loose/visible", "/surfaces/Loose/handles/1/x",
            "/surfaces/SA/opacity"};
        // The values are 0.25, 0.5 and 0.75 in the order of the paths.
        for (std::size_t i = 0; i < paths.size(); ++i)
            document.mappingTable()->setMapping(mappableNodeAt(document, paths.at(i)), midiSettings(0.25 * (i + 1)));
        const QStringList before{"/surfaces/Loose/visible: 0.25", "/surfaces/Loose/handles/1/x: 0.5",
            "/surfaces/SA/opacity: 0.75", "3 mappings"};
        const QStringList recalled{"/surfaces/Loose/visible: no node", "/surfaces/Loose/handles/1/x: no node",
            "/surfaces/SA/opacity: 0.75", "1 mappings"};
        QCOMPARE(mappingState(document, paths), before);

        document.usePreset(0, -1);
        // Surfaces and mappings change in a single undo step. The count also shows that the set-up
        // pushed nothing.
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.rowCount(), 1);
        QCOMPARE(mappingState(document, paths), recalled);
        document.undoStack()->undo();
        QCOMPARE(document.rowCount(), 2);
        QCOMPARE(mappingState(document, paths), before);
        document.undoStack()->redo();
        QCOMPARE(mappingState(document, paths), recalled);
        document.undoStack()->undo();
        QCOMPARE(mappingState(document, paths), before);
    }

    // A recall gives exactly the stored surfaces, also those that differ from
    // the project's in one field or one mesh point only; undo gives back the
    // project as it was and redo the preset again. A quad holding its row's
    // stored state stays where it is (renamed if need be): the views see
    // only the rows that differ taken out and put back, in runs.
    void recallGivesTheStoredStateBothWays_data()
    {
        QTest::addColumn<QString>("difference");
        // Row removals and insertions over the recall, undo, redo and undo.
        QTest::addColumn<int>("removals");
        QTest::addColumn<int>("insertions");
        // The rows whose surface is the same object after the recall.
        QTest::addColumn<QVector<int>>("kept");
        QTest::newRow("identical preset") << "none" << 0 << 0 << QVector<int>{0, 1, 2};
        // The one differing row goes out and comes back in at each of the four steps, which makes
        // 4 removals and 4 insertions.
        QTest::newRow("one field of one surface") << "opacity" << 4 << 4 << QVector<int>{0, 2};
        QTest::newRow("a point of a mesh") << "mesh" << 4 << 4 << QVector<int>{0, 1};
        QTest::newRow("other names") << "names" << 0 << 0 << QVector<int>{0, 1, 2};
        // G on top shifts the others down, so G, A, B stand against the stored A, B, C and no row
        // matches. All four rows leave as one run and the three stored ones enter as one; undo
        // does the reverse.
        QTest::newRow("a group and its member") << "group" << 4 << 4 << QVector<int>{};
        // The recall only inserts the missing last row and undo only removes it, so four steps
        // give 2 of each. The next case is the mirror image.
        QTest::newRow("fewer surfaces") << "fewer" << 2 << 2 << QVector<int>{0, 1};
        QTest::newRow("more surfaces") << "more" << 2 << 2 << QVector<int>{0, 1, 2};
        // The document holds B, C, A. Rows 0 and 1 differ in opacity from the stored A and B and,
        // being neighbours, form one run: one removal and one insertion per step.
        QTest::newRow("another order") << "order" << 4 << 4 << QVector<int>{2};
        QTest::newRow("another kind at a row") << "kind" << 4 << 4 << QVector<int>{0, 2};
    }

    void recallGivesTheStoredStateBothWays()
    {
        QFETCH(QString, difference);
        QFETCH(int, removals);
        QFETCH(int, insertions);
        QFETCH(QVector<int>, kept);
        Document document;
        for (const char *name : {"A", "B", "C"})
            insertSurface(document, bezierQuad(2, 2), QString::fromLatin1(name));
        // Sets B apart from A and C, which are alike but for their names. Were all three alike,
        // the reordered case would need renames only and its counts would not hold.
        document._setOpacity(1, 0.5);
        // The preset takes the surfaces as they stand now. The branches below change only the
        // document, which is what makes the two differ.
        document.presetModel()->addPreset();
        if (difference == "opacity") {
            document._setOpacity(1, 0.25);
        } else if (difference == "mesh") {
            auto *quad = static_cast<Quad *>(document.surfaceAt(2));
            QVector<QPointF> points = quad->warpingPositions();
            // Only one point moves, by 0.5 in x, so a comparison that left out the mesh would take
            // the row for unchanged.
            points[4] += QPointF(0.5, 0.0);
            quad->setWarpingPositions(points);
        } else if (difference == "names") {
            document.setName(0, QStringLiteral("D"));
        } else if (difference == "group") {
            // The group stands before its member: a member above its group
            // is put back at the top level (applying fills rows in order).
            insertSurface(document, new SurfaceGroup(false), QStringLiteral("G"), 0);
            // With the group inserted at row 0 the quads are rows 1 to 3, so this puts C into G.
            document._setSurfaceParent(3, 0);
        } else if (difference == "fewer") {
            document._removeSurface(2, true);
        } else if (difference == "more") {
            insertSurface(document, bezierQuad(2, 2), QStringLiteral("E"));
        } else if (difference == "order") {
            // B, C, A: A and C hold one state, so the last row is renamed.
            insertSurface(document, document._removeSurface(0, false));
        } else if (difference == "kind") {
            // The mask takes over both the row and the name of B, so neither can tell the two
            // surfaces apart.
            document._removeSurface(1, true);
            insertSurface(document, new Mask, QStringLiteral("B"), 1);
        }
        // Drops whatever the set-up pushed, so that the recall is the only entry when the stack is
        // counted.
        document.undoStack()->clear();
        const QVariantList before = documentState(document);
        const QVariantList stored = presetState(document.presetModel()->presets().at(0));
        // Confirms that the branch really made a difference; only the identical case may start out
        // equal.
        QCOMPARE(before == stored, difference == "none");
        QVector<const Surface *> surfaces;
        for (int row = 0; row < document.rowCount(); ++row)
            surfaces.append(document.surfaceAt(row));

        QSignalSpy removed(&document, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&document, &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(&document, &QAbstractItemModel::modelReset);
        document.usePreset(0, -1);
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(documentState(document), stored);
        // This walks the rows from before the recall. With more surfaces than stored, row 3 is
        // gone by now, so surfaceAt has to answer for it as well, with something other than the
        // old surface.
        for (int row = 0; row < surfaces.size(); ++row)
            QCOMPARE(document.surfaceAt(row) == surfaces.at(row), kept.contains(row));
        document.undoStack()->undo();
        QCOMPARE(documentState(document), before);
        document.undoStack()->redo();
        QCOMPARE(documentState(document), stored);
        document.undoStack()->undo();
        QCOMPARE(documentState(document), before);
        QCOMPARE(removed.count(), removals);
        QCOMPARE(inserted.count(), insertions);
        // A reset would also end in the right state, but views would lose track of all their rows,
        // those that did not change included.
        QCOMPARE(resets.count(), 0);
    }

    // A surface a recall renames where it stands is the one the nodes of its
    // new name drive from then on, those of its old name until undo; the
    // mapping of the old name, which no preset stores, leaves with its node
    // and comes back with it.
    void recallRenamingInPlaceDrivesTheRightSurface()
    {
        Document document;
        insertSurface(document, bezierQuad(2, 2), QStringLiteral("A"));
        insertSurface(document, bezierQuad(2, 2), QStringLiteral("B"));
        document.presetModel()->addPreset();
        // The document now holds D and B, the preset A and B. The node of A thus rests on the
        // preset alone, the node of D on the document alone.
        document.setName(0, QStringLiteral("D"));
        document.undoStack()->clear();
        const std::vector<std::string> paths{"/surfaces/A/opacity", "/surfaces/D/opacity"};
        document.mappingTable()->setMapping(mappableNodeAt(document, paths.at(0)), midiSettings(0.25));
        document.mappingTable()->setMapping(mappableNodeAt(document, paths.at(1)), midiSettings(0.75));
        const QStringList mapped{"/surfaces/A/opacity: 0.25", "/surfaces/D/opacity: 0.75", "2 mappings"};
        QCOMPARE(mappingState(document, paths), mapped);
        Surface *surface = document.surfaceAt(0);
        // Sends an opacity through the node at the path, starting from the node's own value so
        // that its other fields stay as they are. A failed check leaves only the lambda, though
        // the test still counts as failed.
        const auto drive = [&document](const std::string &path, double opacity) {
            MappableControlNode *node = mappableNodeAt(document, path);
            QVERIFY(node);
            CFValue value = node->value();
            value.doubleValue = opacity;
            node->processValueChange(value);
        };

        document.usePreset(0, -1);
        QCOMPARE(document.surfaceAt(0), surface);
        QCOMPARE(surface->name(), QStringLiteral("A"));
        QCOMPARE(mappingState(document, paths),
            QStringList({"/surfaces/A/opacity: 0.25", "/surfaces/D/opacity: no node", "1 mappings"}));
        // Reads the opacity from the surface, not from the node, to see which object was really
        // driven.
        const auto opacityOf = [](const Surface *s) { return s->modulationColor().alphaF(); };
        drive(paths.at(0), 0.0);
        QCOMPARE(opacityOf(surface), 0.0);
        QCOMPARE(opacityOf(document.surfaceAt(1)), 1.0);
        // Takes back the 0.0 just driven in, so that the later checks start from full opacity.
        document._setOpacity(0, 1.0);

        document.undoStack()->undo();
        QCOMPARE(document.surfaceAt(0), surface);
        QCOMPARE(surface->name(), QStringLiteral("D"));
        QCOMPARE(mappingState(document, paths), mapped);
        drive(paths.at(1), 0.0);
        QCOMPARE(opacityOf(surface), 0.0);
        document._setOpacity(0, 1.0);
        // The node of the name the surface left shows the stored state, and
        // drives nothing while no surface holds that name.
        QCOMPARE(mappableNodeAt(document, paths.at(0))->currentValue().doubleValue, 1.0);
        // Both surfaces stand at 1.0, so a node still tied to either of them would show up in the
        // next two checks.
        drive(paths.at(0), 0.5);
        QCOMPARE(opacityOf(surface), 1.0);
        QCOMPARE(opacityOf(document.surfaceAt(1)), 1.0);

        document.undoStack()->redo();
        QCOMPARE(surface->name(), QStringLiteral("A"));
        // The node has its surface back and must show that surface's 1.0, not the 0.5 it was sent
        // in between.
        QCOMPARE(mappableNodeAt(document, paths.at(0))->currentValue().doubleValue, 1.0);
        QCOMPARE(mappingState(document, paths),
            QStringList({"/surfaces/A/opacity: 0.25", "/surfaces/D/opacity: no node", "1 mappings"}));
    }

    // Nothing is mapped here, so the command has no mapping to take and must still remove the
    // preset and bring it back.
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
        // One signal comes from the push and one from the undo. The first argument is the name
        // after the change, so the second signal carries "B".
        QCOMPARE(renamed.count(), 2);
        QCOMPARE(renamed.at(1).at(0).toString(), QStringLiteral("B"));
    }

    // The target is the gap the preset goes into, counted in rows before the move: 0 is the top
    // and 4 the end of four presets. The new order gives the old row for each new row; the old
    // order is its inverse.
    void order_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QVector<int>>("newOrder");
        QTest::addColumn<QVector<int>>("oldOrder");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("first before the third") << 0 << 2 << QVector<int>{1, 0, 2, 3} << QVector<int>{1, 0, 2, 3}
                                                << QStringList({"B", "A", "C", "D"});
        // In {3, 0, 1, 2} row 0 now holds old row 3, which is D. In {1, 2, 3, 0} old row 0, which
        // is A, has moved to row 1, and D to row 0.
        QTest::newRow("last to the top") << 3 << 0 << QVector<int>{3, 0, 1, 2} << QVector<int>{1, 2, 3, 0}
                                         << QStringList({"D", "A", "B", "C"});
        QTest::newRow("onto itself") << 2 << 2 << QVector<int>{0, 1, 2, 3} << QVector<int>{0, 1, 2, 3}
                                     << QStringList({"A", "B", "C", "D"});
        // Gap 3 lies right below row 2, so the preset lands where it was, just as with gap 2.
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
        // This also holds for the two cases that move nothing: they still announce one layout
        // change.
        QCOMPARE(layout.count(), 1);
        // The selection follows its preset.
        const QModelIndexList selected = model->selectionModel()->selectedIndexes();
        QCOMPARE(selected.size(), 1);
        // The presets A to D fill rows 0 to 3, so 'A' + from names the one selected before the
        // move; from 3 gives D.
        QCOMPARE(model->presets().at(selected.first().row()).name, QString(QChar('A' + from)));

        document.undoStack()->undo();
        QCOMPARE(presetNames(model), QStringList({"A", "B", "C", "D"}));
        QCOMPARE(layout.count(), 2);
        QCOMPARE(model->selectionModel()->selectedIndexes().first().row(), from);
    }
};

KORVALITE_TEST_MAIN(TestPresetCommands)
#include "tst_presets.moc"
