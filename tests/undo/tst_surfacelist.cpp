/*
 * Checks the add, remove and move commands for a document's list of surfaces by pushing them onto
 * its undo stack and comparing the list after push, undo and redo. Helpers build a starting list
 * directly in the document, then reduce its state to plain strings or row numbers that can be
 * compared in one step. A command works out its rows and parents from the list as it stands at
 * construction, so a test must build the list first and push the command before the list changes.
 * Besides rows and groups, the tests cover what travels with a surface: control mappings,
 * selection, persistent indexes, member order inside a group and log lines.
 */
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/log.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/logcapture.h"
#include "tests/support/mappingstate.h"
#include "tests/support/testmain.h"
#include "undo/surfacelistcommands.h"

#include <QtCore/QItemSelectionModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <algorithm>

namespace {

// Writes to the document directly and leaves no undo step, so the stack counts and undo calls in
// the tests concern only the commands under test. A parentRow of -1 means top level; otherwise it
// is the row of a group already in the list. The calls here pass a parent above the new row, so
// the group's row is the same before and after the insertion.
void insert(Document &document, int row, Surface *surface, const QString &name, int parentRow = -1)
{
    // Named before it enters the list, so whatever the document derives from the name on
    // insertion, such as the control node path, starts from the right one.
    surface->setName(name);
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, parentRow, surface);
    document.endSurfaceInsertion();
}

// Quads named q0, q1... at the top level.
void fillQuads(Document &document, int count)
{
    // Appends at the end, so row and name number agree: q3 sits at row 3. The expected lists in
    // the tests rely on that.
    for (int row = 0; row < count; ++row)
        insert(document, row, new Quad, QStringLiteral("q%1").arg(row));
}

// Every row as "name" or "name<group name", in row order.
QStringList snapshot(const Document &document)
{
    // Covers row order and direct parent only. The order of members inside a group does not show
    // here, which is why undoKeepsGroupMemberOrder() also reads the group's children.
    QStringList rows;
    for (const Surface *surface : document.surfaces()) {
        const SurfaceGroup *group = document.parentGroup(surface);
        rows.append(group ? surface->name() + QLatin1Char('<') + group->name() : surface->name());
    }
    return rows;
}

// A selection model gives no promise about the order of its rows, so they are sorted to make an
// exact comparison possible.
QVector<int> selectedRows(const Document &document)
{
    QVector<int> rows;
    for (const QModelIndex &index : document.selectionModel()->selectedRows(0))
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Keeps only info messages, so warnings such as the one about a control node that is not found do
// not disturb the comparison.
QStringList infoLines(const LogCapture &log)
{
    return log.texts(QLog::InfoMsg);
}

// Reads the first argument of each recorded signal as a row. The rows stay in the order of
// emission, unlike in selectedRows(), because that order is what removeKeepsRowsAscending()
// checks.
QVector<int> spyRows(const QSignalSpy &spy)
{
    QVector<int> rows;
    for (const QList<QVariant> &call : spy)
        rows.append(call.at(0).toInt());
    return rows;
}

// The control node of a surface, with one mappable child, as the surface
// controller would make it.
MappableControlNode *addSurfaceNode(Document &document, const std::string &surfaceName, const std::string &child)
{
    // Looks for each level before adding it, so the helper works both on an empty registry and on
    // one where the document has already built part of the path.
    ControlNode *root = document.controlNodeRegistry()->root();
    ControlNode *surfaces = root->findNode("surfaces");
    if (!surfaces)
        surfaces = root->addChildNode("surfaces", "surfaces");
    ControlNode *surface = surfaces->findNode(surfaceName);
    if (!surface)
        surface = surfaces->addChildNode(surfaceName, surfaceName);
    if (MappableControlNode *existing = surface->findMappableNode(child))
        return existing;
    return surface->addMappableChildNode(child, child, CFValue(), false);
}

// The channel is the same for each mapping made here; targetMax is the mark that tells them apart.
// A mapping made with 0.25 is read back as "path: 0.25", which shows that the right settings
// returned to the right node.
MappingSettings midiSettings(double targetMax)
{
    MappingSettings settings;
    settings.channelInfos.url = "midi://1/cc7";
    settings.channelInfos.device.kind = 1;
    settings.targetMax = targetMax;
    return settings;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the table for the
// slot of the same name. The test functions share no state: each builds its own Document.
class TestSurfaceList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addRow_data();
    void addRow();
    void addInsertsFreshCopies();
    void addSelectsByMode();
    void addMakesMappingsUnderUniqueName();
    void addSkipsMissingControlNodes();
    void addOutsideListIsNotPushed();
    void addLogLines();

    void removeKeepsRowsAscending();
    void removeDropsDuplicatesAndStrangers();
    void removeGroupTakesItsContents();
    void removeRestoresMemberAboveItsGroup();
    void undoKeepsGroupMemberOrder_data();
    void undoKeepsGroupMemberOrder();
    void removeMappings();
    void removeSelectionOnUndo();
    void removeLogLines();

    void movePermutations_data();
    void movePermutations();
    void moveGroupTakesContents();
    void moveIntoGroupBelowIt();
    void moveOrderOfParentsAndLayout();
    void moveGroupIntoItselfIsLeftOut();
    void moveOnChangedListDoesNothing();
    void moveLogLines();

    void undoWalk();
};

// The rows refer to the list built in addRow(): q0 to q3 at 0 to 3, the group at 4 and its member
// at 5. Without an explicit row, a group at 4 gives 4 + 1 = 5, ahead of the existing member.
void TestSurfaceList::addRow_data()
{
    QTest::addColumn<int>("parentRow");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("expected");
    QTest::newRow("no row, no group: top") << -1 << -1 << 0;
    QTest::newRow("no row, group at 4: just below it") << 4 << -1 << 5;
    QTest::newRow("explicit row wins") << 4 << 2 << 2;
}

void TestSurfaceList::addRow()
{
    QFETCH(int, parentRow);
    QFETCH(int, row);
    QFETCH(int, expected);
    Document document;
    fillQuads(document, 4);
    insert(document, 4, new SurfaceGroup(false), QStringLiteral("group"));
    insert(document, 5, new Quad, QStringLiteral("member"), 4);

    auto *command = new AddSurfaceCommand(&document, new Quad(QStringLiteral("new")), parentRow, row);
    // The row is settled in the constructor and can be read before the push.
    QCOMPARE(command->row(), expected);
    QCOMPARE(command->text(), QStringLiteral("Add Surface"));
    document.pushCommand(command);
    QCOMPARE(document.name(expected), QStringLiteral("new"));
    // Row 4 still holds the group only when the new surface went in below it. With the explicit
    // row 2 the group is pushed down to row 5, and at(4) would be q3.
    if (parentRow >= 0 && row < 0)
        QCOMPARE(document.parentGroup(expected), document.surfaces().at(4));
}

// The command keeps its prototype out of the list and inserts a copy of it on each redo. The
// prototype must therefore stay unchanged and alive as long as the command can be redone.
void TestSurfaceList::addInsertsFreshCopies()
{
    Document document;
    auto *prototype = new Quad(QStringLiteral("proto"));
    // A property other than the default, so that the check after redo shows more than the name
    // being copied.
    prototype->setLocked(true);
    auto *command = new AddSurfaceCommand(&document, prototype, -1, -1);
    document.pushCommand(command);
    Surface *first = document.surfaces().at(0);
    QVERIFY(first != prototype);
    QCOMPARE(command->prototype(), prototype);

    document.undo();
    QCOMPARE(document.rowCount(), 0);
    document.undoStack()->redo();
    // Fetched again because the surface seen before the undo has left the list; a pointer taken
    // earlier must not be relied on after that.
    Surface *second = document.surfaces().at(0);
    QVERIFY(second != prototype);
    QCOMPARE(second->name(), QStringLiteral("proto"));
    QVERIFY(second->isLocked());
}

// Whether the new surface becomes selected depends on its type together with the document's
// selection mode. The steps build on each other, so each expected row includes the shift caused by
// earlier insertions at row 0.
void TestSurfaceList::addSelectsByMode()
{
    Document document;
    fillQuads(document, 2);
    document.selectionModel()->select(document.index(1), QItemSelectionModel::ClearAndSelect);

    // A fixture in the surfaces mode leaves the selection alone.
    document.pushCommand(new AddSurfaceCommand(&document, new Fixture, -1, -1));
    // The selection still holds the same quad: it was at row 1, and the fixture inserted at row 0
    // moved it to row 2.
    QCOMPARE(selectedRows(document), QVector<int>{2});
    // A quad in the same mode is selected alone.
    document.pushCommand(new AddSurfaceCommand(&document, new Quad, -1, -1));
    QCOMPARE(selectedRows(document), QVector<int>{0});

    document._setSelectionMode(Document::FixturesSelectionMode);
    document.pushCommand(new AddSurfaceCommand(&document, new Quad, -1, -1));
    // The quad selected at row 0 before the mode change is no longer selected either; had it been,
    // the insertion above it would show it at row 1.
    QVERIFY(selectedRows(document).isEmpty());
    document.pushCommand(new AddSurfaceCommand(&document, new Fixture, -1, -1));
    QCOMPARE(selectedRows(document), QVector<int>{0});

    // Undo clears the selection before the row goes.
    document.undo();
    QVERIFY(selectedRows(document).isEmpty());
}

// The name "Quad 1" is taken, so the added surface is renamed on insertion. Its mappings have to
// be looked up under the final name, because under the prototype's name they would land on the
// surface that was there first.
void TestSurfaceList::addMakesMappingsUnderUniqueName()
{
    Document document;
    insert(document, 0, new Quad, QStringLiteral("Quad 1"));
    // The node for "Quad 2" is made before any surface has that name, which gives the test a
    // pointer it can query after the push.
    MappableControlNode *visible = addSurfaceNode(document, "Quad 2", "visible");

    AddSurfaceCommand::Mappings mappings;
    mappings["visible"] = midiSettings(0.5);
    document.pushCommand(new AddSurfaceCommand(&document, new Quad(QStringLiteral("Quad 1")), -1, -1, &mappings));
    QCOMPARE(document.name(0), QStringLiteral("Quad 2"));
    const ControlNodeMapping *mapping = document.mappingTable()->findMapping(visible, 1);
    QVERIFY(mapping);
    QCOMPARE(mapping->settings().targetMax, 0.5);
}

// Mapping keys are paths relative to the surface's own node: "handles/2/x" for surface B becomes
// "/surfaces/B/handles/2/x". A key without a matching node costs only that mapping and a log
// message; the surface and its other mappings are still added.
void TestSurfaceList::addSkipsMissingControlNodes()
{
    Document document;
    LogCapture log;
    AddSurfaceCommand::Mappings mappings;
    mappings["visible"] = midiSettings(0.5);
    mappings["handles/2/x"] = midiSettings(0.7);
    // A quad has no 3D render modes: that one is passed over.
    mappings["renderMode/solid"] = midiSettings(0.9);

    document.pushCommand(new AddSurfaceCommand(&document, new Quad(QStringLiteral("B")), -1, -1, &mappings));
    QCOMPARE(document.rowCount(), 1);
    const std::vector<std::string> paths{"/surfaces/B/visible", "/surfaces/B/handles/2/x"};
    // The last entry is the number of mappings in the whole table. Three were given and it says 2,
    // so the one passed over did not end up somewhere else.
    const QStringList added{"/surfaces/B/visible: 0.5", "/surfaces/B/handles/2/x: 0.7", "2 mappings"};
    QCOMPARE(mappingState(document, paths), added);
    QVERIFY(log.contains(QStringLiteral("no control node \"renderMode/solid\" below \"B\"")));

    // The node leaves with the surface and is built anew on redo.
    document.undo();
    QCOMPARE(mappingState(document, paths),
        (QStringList{"/surfaces/B/visible: no node", "/surfaces/B/handles/2/x: no node", "0 mappings"}));
    document.undoStack()->redo();
    QCOMPARE(mappingState(document, paths), added);
}

// A command that cannot do anything must not leave an empty step for the user to undo. Row 7 lies
// outside a list of two, and a null surface gives nothing to insert; both leave the stack count at
// 0.
void TestSurfaceList::addOutsideListIsNotPushed()
{
    Document document;
    fillQuads(document, 2);
    document.pushCommand(new AddSurfaceCommand(&document, new Quad(QStringLiteral("far")), -1, 7));
    QCOMPARE(document.rowCount(), 2);
    QCOMPARE(document.undoStack()->count(), 0);
    document.pushCommand(new AddSurfaceCommand(&document, nullptr, -1, -1));
    QCOMPARE(document.undoStack()->count(), 0);
}

void TestSurfaceList::addLogLines()
{
    Document document;
    LogCapture log;
    document.pushCommand(new AddSurfaceCommand(&document, new Quad, -1, -1));
    document.undo();
    document.undoStack()->redo();
    // The comparison is exact in text, number and order: one info line for each redo or undo,
    // ending in the row. Any further info message from these commands would break it.
    QCOMPARE(infoLines(log), (QStringList{"INFO: virtual void AddSurfaceCommand::redo() 0",
                                 "INFO: virtual void AddSurfaceCommand::undo() 0",
                                 "INFO: virtual void AddSurfaceCommand::redo() 0"}));
}

// Rows are stored ascending however they were given, removed from the highest down and restored
// from the lowest up. Taking 5 before 2 keeps both numbers valid; taking 2 first would turn old
// row 5 into row 4. On undo, 2 goes in before 5, so each surface lands directly on its final row.
void TestSurfaceList::removeKeepsRowsAscending()
{
    Document document;
    fillQuads(document, 7);
    const QStringList before = snapshot(document);
    auto *command = new RemoveSurfaceCommand(&document, {5, 2});
    QCOMPARE(command->indexes(), (QVector<int>{2, 5}));

    // Both spies exist before the push, since a spy records only what is emitted after it is
    // connected.
    QSignalSpy removing(&document, &Document::itemAboutToBeRemoved);
    QSignalSpy adding(&document, &Document::itemAdded);
    document.pushCommand(command);
    QCOMPARE(spyRows(removing), (QVector<int>{5, 2}));
    QCOMPARE(snapshot(document), (QStringList{"q0", "q1", "q3", "q4", "q6"}));

    document.undo();
    QCOMPARE(spyRows(adding), (QVector<int>{2, 5}));
    QCOMPARE(snapshot(document), before);
}

// Rows are cleaned up in the constructor: 9 and -1 lie outside the list of four and the repeated 2
// counts once, which leaves {0, 2}. Without this a repeated row would remove a second, unrelated
// surface.
void TestSurfaceList::removeDropsDuplicatesAndStrangers()
{
    Document document;
    fillQuads(document, 4);
    // Nothing to remove: no step.
    document.pushCommand(new RemoveSurfaceCommand(&document, {7}));
    QCOMPARE(document.undoStack()->count(), 0);

    auto *command = new RemoveSurfaceCommand(&document, {2, 2, 9, -1, 0, 2});
    QCOMPARE(command->indexes(), (QVector<int>{0, 2}));
    document.pushCommand(command);
    QCOMPARE(snapshot(document), (QStringList{"q1", "q3"}));
    document.undo();
    QCOMPARE(snapshot(document), (QStringList{"q0", "q1", "q2", "q3"}));
}

// Removing a group takes everything inside it at any depth: row 1 brings in its members 2 and 3,
// and through the inner group at 3 also row 4.
void TestSurfaceList::removeGroupTakesItsContents()
{
    Document document;
    insert(document, 0, new Quad, QStringLiteral("top"));
    insert(document, 1, new SurfaceGroup(false), QStringLiteral("g"));
    insert(document, 2, new Quad, QStringLiteral("a"), 1);
    insert(document, 3, new SurfaceGroup(false), QStringLiteral("inner"), 1);
    insert(document, 4, new Quad, QStringLiteral("b"), 3);
    insert(document, 5, new Quad, QStringLiteral("bottom"));
    const QStringList before = snapshot(document);

    // Only the group is given.
    auto *command = new RemoveSurfaceCommand(&document, {1});
    QCOMPARE(command->indexes(), (QVector<int>{1, 2, 3, 4}));
    // Runs parallel to indexes() and uses rows of the list before the removal: "a" at row 2 has
    // parent 1, "b" at row 4 has parent 3, and -1 marks the top level.
    QCOMPARE(command->parentRows(), (QVector<int>{-1, 1, 1, 3}));
    QCOMPARE(command->text(), QStringLiteral("Remove Surface(s)"));
    document.pushCommand(command);
    QCOMPARE(snapshot(document), (QStringList{"top", "bottom"}));
    // No parent entry may outlive the surfaces it belonged to.
    QVERIFY(document.surfaceParents().isEmpty());

    document.undo();
    QCOMPARE(snapshot(document), before);
    document.undoStack()->redo();
    QCOMPARE(snapshot(document), (QStringList{"top", "bottom"}));
}

void TestSurfaceList::removeRestoresMemberAboveItsGroup()
{
    // A member listed above its group: undo puts the member back before the
    // group exists, and it rejoins the group once every row is back.
    Document document;
    fillQuads(document, 2);
    insert(document, 2, new SurfaceGroup(false), QStringLiteral("g"));
    // Makes the quad at row 0 a member of the group at row 2, a layout in which the parent comes
    // after its child.
    document._setSurfaceParent(0, 2);
    const QStringList before = snapshot(document);
    QCOMPARE(before, (QStringList{"q0<g", "q1", "g"}));

    // Only the group's row is given, yet q0 goes too: contents are found through the parent link
    // and not by looking at the rows below the group.
    document.pushCommand(new RemoveSurfaceCommand(&document, {2}));
    QCOMPARE(snapshot(document), QStringList{"q1"});
    document.undo();
    QCOMPARE(snapshot(document), before);
}

// Each step is a small command line. After "remove" each word names a surface to remove; after
// "move" the first word is the surface and an optional second one is the target group, with none
// meaning top level.
void TestSurfaceList::undoKeepsGroupMemberOrder_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("remove the first member") << "remove a";
    QTest::newRow("remove the middle member") << "remove b";
    QTest::newRow("remove the group") << "remove g";
    QTest::newRow("remove two members") << "remove a b";
    QTest::newRow("move the first member out") << "move a";
    QTest::newRow("move the middle member into the other group") << "move b h";
    QTest::newRow("move the group") << "move g";
}

// A group's members keep an order of their own, which need not be their row
// order; undoing a removal or a move gives it back instead of appending the
// returning members at the end.
void TestSurfaceList::undoKeepsGroupMemberOrder()
{
    QFETCH(QString, step);
    Document document;
    insert(document, 0, new SurfaceGroup(false), QStringLiteral("g"));
    insert(document, 1, new Quad, QStringLiteral("a"), 0);
    insert(document, 2, new Quad, QStringLiteral("b"), 0);
    // Inserted at row 1 but last in time, so the rows run c, a, b while the group's own order is
    // a, b, c. Had both orders been equal, a mix-up between them would go unnoticed.
    insert(document, 1, new Quad, QStringLiteral("c"), 0);
    insert(document, 4, new SurfaceGroup(false), QStringLiteral("h"));
    insert(document, 5, new Quad, QStringLiteral("d"), 4);
    insert(document, 6, new Quad, QStringLiteral("e"));
    // Dereferences the result of the name lookup, so the named group must be in the list at the
    // time of the call.
    auto members = [&](const QString &groupName) {
        QStringList names;
        const auto *group = static_cast<const SurfaceGroup *>(document.surfaceByName(groupName));
        for (const Surface *member : group->children())
            names.append(member->name());
        return names;
    };
    QCOMPARE(snapshot(document), (QStringList{"g", "c<g", "a<g", "b<g", "h", "d<h", "e"}));
    QCOMPARE(members("g"), (QStringList{"a", "b", "c"}));

    const QStringList words = step.split(QLatin1Char(' '));
    QVector<int> rows;
    for (int i = 1; i < words.size(); ++i) {
        // For a move only the word at index 1 is a row; the word at index 2 is the target group
        // and is handled below.
        if (words.first() == QLatin1String("remove") || i == 1)
            rows.append(document.surfaceIndexByName(words.at(i)));
    }
    if (words.first() == QLatin1String("remove")) {
        document.pushCommand(new RemoveSurfaceCommand(&document, rows));
    } else {
        auto *group = words.size() > 2 ? static_cast<SurfaceGroup *>(document.surfaceByName(words.at(2))) : nullptr;
        // The destination counts rows before the move. For "move b h" the group h is at row 4, so
        // b goes to 5, directly below it; without a group it is the row count, 7, which is the
        // end.
        const int destination = group ? document.surfaceRow(group) + 1 : document.rowCount();
        document.pushCommand(new MoveSurfaceCommand(&document, rows, group, destination));
    }
    const QStringList afterStep = snapshot(document);
    // The step "remove g" takes the group away, so it is looked up before members() may read it.
    // No step removes h, which needs no such check.
    const QStringList gAfter = document.surfaceByName(QStringLiteral("g")) ? members("g") : QStringList();
    const QStringList hAfter = members("h");

    document.undo();
    QCOMPARE(snapshot(document), (QStringList{"g", "c<g", "a<g", "b<g", "h", "d<h", "e"}));
    QCOMPARE(members("g"), (QStringList{"a", "b", "c"}));
    QCOMPARE(members("h"), QStringList{"d"});

    document.undoStack()->redo();
    QCOMPARE(snapshot(document), afterStep);
    // An empty list here stands for the removed group, whose members cannot be read after the redo
    // either.
    if (!gAfter.isEmpty())
        QCOMPARE(members("g"), gAfter);
    QCOMPARE(members("h"), hAfter);
}

// Removal has to save the mappings of the nodes that vanish with a surface and put them back on
// the new nodes that undo creates. The total at the end of each expected list shows whether a
// mapping was lost or left behind.
void TestSurfaceList::removeMappings()
{
    Document document;
    fillQuads(document, 2);
    const std::vector<std::string> paths{"/surfaces/q0/visible", "/surfaces/q0/handles/3/y", "/surfaces/q1/visible"};
    MappingTable *table = document.mappingTable();
    table->setMapping(mappableNodeAt(document, paths.at(0)), midiSettings(0.25));
    table->setMapping(mappableNodeAt(document, paths.at(1)), midiSettings(0.5));
    table->setMapping(mappableNodeAt(document, paths.at(2)), midiSettings(0.75));

    // q1 is stored in a preset: its node and mappings stay.
    Preset preset;
    // The preset holds another Quad object with the same name, so it is the name and not the
    // object that keeps the node of q1 in use.
    preset.adoptSurfaces({new Quad(QStringLiteral("q1"))});
    document.presetModel()->insertPreset(0, preset);

    const QStringList mapped{"/surfaces/q0/visible: 0.25", "/surfaces/q0/handles/3/y: 0.5",
        "/surfaces/q1/visible: 0.75", "3 mappings"};
    const QStringList removed{"/surfaces/q0/visible: no node", "/surfaces/q0/handles/3/y: no node",
        "/surfaces/q1/visible: 0.75", "1 mappings"};
    QCOMPARE(mappingState(document, paths), mapped);
    document.pushCommand(new RemoveSurfaceCommand(&document, {0, 1}));
    QCOMPARE(mappingState(document, paths), removed);

    // Undo maps the rebuilt nodes; redo takes the mappings again.
    document.undo();
    QCOMPARE(mappingState(document, paths), mapped);
    document.undoStack()->redo();
    QCOMPARE(mappingState(document, paths), removed);
    // The second undo shows that the mappings survive a full cycle and are not used up by the
    // first undo.
    document.undo();
    QCOMPARE(mappingState(document, paths), mapped);
}

// Undoing a removal selects the restored surfaces that fit the selection mode. The mode that
// counts is the one at the time of the undo, so it is changed between redo and undo.
void TestSurfaceList::removeSelectionOnUndo()
{
    Document document;
    fillQuads(document, 3);
    insert(document, 3, new Fixture, QStringLiteral("f"));

    document.pushCommand(new RemoveSurfaceCommand(&document, {1, 3}));
    document.undo();
    // Surfaces mode: the restored surfaces, not the fixture.
    QCOMPARE(selectedRows(document), QVector<int>{1});

    document.undoStack()->redo();
    document._setSelectionMode(Document::FixturesSelectionMode);
    document.undo();
    QCOMPARE(selectedRows(document), QVector<int>{3});

    document.undoStack()->redo();
    document._setSelectionMode(Document::OutputsSelectionMode);
    // Row 0 lies above the restored rows 1 and 3 and does not shift. Finding it still selected
    // means that undo left the selection alone in this mode.
    document.selectionModel()->select(document.index(0), QItemSelectionModel::ClearAndSelect);
    document.undo();
    QCOMPARE(selectedRows(document), QVector<int>{0});
}

void TestSurfaceList::removeLogLines()
{
    Document document;
    fillQuads(document, 6);
    LogCapture log;
    document.pushCommand(new RemoveSurfaceCommand(&document, {5, 2}));
    document.undo();
    // Both lines show the stored rows, sorted, and not the order {5, 2} in which they were passed.
    QCOMPARE(infoLines(log), (QStringList{"INFO: virtual void RemoveSurfaceCommand::redo() QVector(2, 5)",
                                 "INFO: virtual void RemoveSurfaceCommand::undo() QVector(2, 5)"}));
}

// newOrder lists old rows by new position. The destination is a gap in the list before the move:
// {1} to 4 leaves 0, 2, 3 ahead of that gap, then 1, then 4. For {1, 2} to 2 the gap lies inside
// the moved block, so the order stays as it was. The moved rows keep their order in the list,
// whatever order they are given in.
void TestSurfaceList::movePermutations_data()
{
    QTest::addColumn<QVector<int>>("rows");
    QTest::addColumn<int>("destination");
    QTest::addColumn<QVector<int>>("newOrder");
    QTest::newRow("{1} to 4") << QVector<int>{1} << 4 << QVector<int>{0, 2, 3, 1, 4};
    QTest::newRow("{3} to 0") << QVector<int>{3} << 0 << QVector<int>{3, 0, 1, 2, 4};
    QTest::newRow("{1, 3} to the end") << QVector<int>{1, 3} << 5 << QVector<int>{0, 2, 4, 1, 3};
    QTest::newRow("{1, 2} to 2 changes nothing") << QVector<int>{1, 2} << 2 << QVector<int>{0, 1, 2, 3, 4};
    QTest::newRow("given in another order") << QVector<int>{3, 1} << 5 << QVector<int>{0, 2, 4, 1, 3};
    QTest::newRow("duplicates count once") << QVector<int>{1, 3, 1, 3} << 5 << QVector<int>{0, 2, 4, 1, 3};
    QTest::newRow("rows outside the list left out") << QVector<int>{1, 7, -2} << 4 << QVector<int>{0, 2, 3, 1, 4};
    QTest::newRow("destination past the end clamped") << QVector<int>{0} << 99 << QVector<int>{1, 2, 3, 4, 0};
}

void TestSurfaceList::movePermutations()
{
    QFETCH(QVector<int>, rows);
    QFETCH(int, destination);
    QFETCH(QVector<int>, newOrder);
    Document document;
    fillQuads(document, 5);
    const QStringList before = snapshot(document);

    auto *command = new MoveSurfaceCommand(&document, rows, nullptr, destination);
    QCOMPARE(command->newOrder(), newOrder);
    // newRows() is the inverse, giving the new row for each old one. With newOrder {0, 2, 3, 1,
    // 4}, position 3 holds old row 1, so newRows at 1 must be 3.
    for (int row = 0; row < newOrder.size(); ++row)
        QCOMPARE(command->newRows().at(newOrder.at(row)), row);
    QCOMPARE(command->text(), QStringLiteral("Change Surface Order"));

    // Follows the surface that is about to reach the top. For {3} to 0 it starts at row 3, must
    // read 0 after the move and 3 again after the undo.
    QPersistentModelIndex firstRow(document.index(newOrder.at(0)));
    document.pushCommand(command);
    QStringList expected;
    for (int oldRow : newOrder)
        expected.append(before.at(oldRow));
    QCOMPARE(snapshot(document), expected);
    // Persistent indexes follow their surfaces.
    QCOMPARE(firstRow.row(), 0);

    document.undo();
    QCOMPARE(snapshot(document), before);
    QCOMPARE(firstRow.row(), newOrder.at(0));
}

void TestSurfaceList::moveGroupTakesContents()
{
    Document document;
    insert(document, 0, new Quad, QStringLiteral("top"));
    insert(document, 1, new SurfaceGroup(false), QStringLiteral("g"));
    insert(document, 2, new Quad, QStringLiteral("a"), 1);
    insert(document, 3, new Quad, QStringLiteral("b"), 1);
    insert(document, 4, new SurfaceGroup(false), QStringLiteral("h"));
    insert(document, 5, new Quad, QStringLiteral("bottom"));

    // g into h, placed at the end.
    auto *command = new MoveSurfaceCommand(&document, {1}, static_cast<SurfaceGroup *>(document.surfaces().at(4)), 6);
    // Only row 1 is given; its members at 2 and 3 follow it to the end as one block.
    QCOMPARE(command->newOrder(), (QVector<int>{0, 4, 5, 1, 2, 3}));
    // Both the positions and the values are rows of the old list: entry 1 is g with its new parent
    // h at 4, and entries 2 and 3 still name g by its old row 1.
    QCOMPARE(command->newParentRows(), (QVector<int>{-1, 4, 1, 1, -1, -1}));
    document.pushCommand(command);
    QCOMPARE(snapshot(document), (QStringList{"top", "h", "bottom", "g<h", "a<g", "b<g"}));
    document.undo();
    QCOMPARE(snapshot(document), (QStringList{"top", "g", "a<g", "b<g", "h", "bottom"}));
}

// Destination 1 is the gap between the group and its first member, so the newcomers go ahead of
// "old" and keep their own order.
void TestSurfaceList::moveIntoGroupBelowIt()
{
    Document document;
    insert(document, 0, new SurfaceGroup(false), QStringLiteral("g"));
    insert(document, 1, new Quad, QStringLiteral("old"), 0);
    insert(document, 2, new Quad, QStringLiteral("x"));
    insert(document, 3, new Quad, QStringLiteral("y"));

    document.pushCommand(
        new MoveSurfaceCommand(&document, {2, 3}, static_cast<SurfaceGroup *>(document.surfaces().at(0)), 1));
    QCOMPARE(snapshot(document), (QStringList{"g", "x<g", "y<g", "old<g"}));
}

// New parents are given in old row numbers, which match the list only before it is reordered. Redo
// therefore sets the parents and then changes the layout, while undo restores the layout first and
// the parents after it.
void TestSurfaceList::moveOrderOfParentsAndLayout()
{
    Document document;
    fillQuads(document, 2);
    insert(document, 2, new SurfaceGroup(false), QStringLiteral("g"));
    QStringList events;
    connect(&document, &Document::surfaceParentsChanged, this, [&events] { events.append(QStringLiteral("parent")); });
    connect(&document, &Document::layoutChanged, this, [&events] { events.append(QStringLiteral("layout")); });

    document.pushCommand(
        new MoveSurfaceCommand(&document, {0}, static_cast<SurfaceGroup *>(document.surfaces().at(2)), 3));
    QCOMPARE(events, (QStringList{"parent", "layout"}));
    QCOMPARE(snapshot(document), (QStringList{"q1", "g", "q0<g"}));
    events.clear();
    document.undo();
    QCOMPARE(events, (QStringList{"layout", "parent"}));
    QCOMPARE(snapshot(document), (QStringList{"q0", "q1", "g"}));
}

// Putting g into inner, which is itself inside g, would close a loop of parents. Only that row is
// dropped from the move; the rest of the request is still carried out.
void TestSurfaceList::moveGroupIntoItselfIsLeftOut()
{
    Document document;
    insert(document, 0, new SurfaceGroup(false), QStringLiteral("g"));
    insert(document, 1, new SurfaceGroup(false), QStringLiteral("inner"), 0);
    insert(document, 2, new Quad, QStringLiteral("q"));
    auto *inner = static_cast<SurfaceGroup *>(document.surfaces().at(1));

    // g into its own member; q comes along as asked.
    document.pushCommand(new MoveSurfaceCommand(&document, {0, 2}, inner, 3));
    QCOMPARE(snapshot(document), (QStringList{"g", "inner<g", "q<inner"}));
    document.undo();
    QCOMPARE(snapshot(document), (QStringList{"g", "inner<g", "q"}));

    // A group that is not in the list counts as none.
    SurfaceGroup stranger(false);
    document.pushCommand(new MoveSurfaceCommand(&document, {1}, &stranger, 0));
    QCOMPARE(snapshot(document), (QStringList{"inner", "g", "q"}));
}

// The commands live on the stack here and are called directly, so that the list can change between
// construction and use, which the undo stack would normally prevent.
void TestSurfaceList::moveOnChangedListDoesNothing()
{
    Document document;
    fillQuads(document, 3);
    MoveSurfaceCommand command(&document, {0}, nullptr, 3);
    // The command holds an order for three rows; with a fourth one it is no longer a permutation
    // of the list, so neither redo nor undo may apply it.
    insert(document, 3, new Quad, QStringLiteral("late"));
    const QStringList before = snapshot(document);
    command.redo();
    QCOMPARE(snapshot(document), before);
    command.undo();
    QCOMPARE(snapshot(document), before);

    // The same for the other two: rows that are gone are skipped.
    RemoveSurfaceCommand remove(&document, {3});
    document.beginSurfaceRemoval(3);
    document._removeSurface(3, true);
    document.endSurfaceRemoval();
    remove.redo();
    QCOMPARE(document.rowCount(), 3);
    // Row 3 is just past the end of three rows, which is valid for an insertion. After another row
    // is taken out, undo finds no row 3 and must leave the two remaining surfaces alone.
    AddSurfaceCommand add(&document, new Quad(QStringLiteral("add")), -1, 3);
    document.beginSurfaceRemoval(2);
    document._removeSurface(2, true);
    document.endSurfaceRemoval();
    add.undo();
    QCOMPARE(document.rowCount(), 2);
}

void TestSurfaceList::moveLogLines()
{
    Document document;
    fillQuads(document, 5);
    LogCapture log;
    document.pushCommand(new MoveSurfaceCommand(&document, {1}, nullptr, 4));
    document.undo();
    // Redo logs newOrder() and undo logs its inverse: old row 1 went to row 3, so the second list
    // has 3 at position 1.
    QCOMPARE(infoLines(log), (QStringList{"INFO: virtual void MoveSurfaceCommand::redo() QVector(0, 2, 3, 1, 4)",
                                 "INFO: virtual void MoveSurfaceCommand::undo() QVector(0, 3, 1, 2, 4)"}));
}

// Mixes all three commands in one history, so each undo must leave exactly the list on which the
// command before it was built; an error in one step would carry over into the rest.
void TestSurfaceList::undoWalk()
{
    Document document;
    // Starts with the empty list, so states.at(i) is the list after i steps, and nine steps give
    // ten states.
    QList<QStringList> states{snapshot(document)};
    auto step = [&](QUndoCommand *command) {
        document.pushCommand(command);
        states.append(snapshot(document));
    };

    step(new AddSurfaceCommand(&document, new Quad(QStringLiteral("a")), -1, -1));
    step(new AddSurfaceCommand(&document, new Quad(QStringLiteral("b")), -1, 1));
    step(new AddSurfaceCommand(&document, new Quad(QStringLiteral("c")), -1, 2));
    step(new AddSurfaceCommand(&document, new SurfaceGroup(false), -1, 0));
    // The group is looked up only after the previous step has put it at row 0. Rows 2 and 3 are b
    // and c at this point, which gives the list checked as states.at(5).
    step(new MoveSurfaceCommand(&document, {2, 3}, static_cast<SurfaceGroup *>(document.surfaces().at(0)), 1));
    step(new AddSurfaceCommand(&document, new Quad(QStringLiteral("d")), 0, -1));
    step(new MoveSurfaceCommand(&document, {0}, nullptr, 5));
    // The list is now a, the group, d, b, c. Row 1 takes the whole group with it, and row 3 is b,
    // already one of its members, so it must not be counted twice; only a remains.
    step(new RemoveSurfaceCommand(&document, {1, 3}));
    step(new RemoveSurfaceCommand(&document, {0}));
    QCOMPARE(states.size(), 10);
    QCOMPARE(states.at(5), (QStringList{"Unnamed surface 1", "b<Unnamed surface 1", "c<Unnamed surface 1", "a"}));

    // The last state is the current one, so the walk back starts at the one before it and ends at
    // the empty list.
    for (int i = states.size() - 2; i >= 0; --i) {
        document.undo();
        QCOMPARE(snapshot(document), states.at(i));
    }
    for (int i = 1; i < states.size(); ++i) {
        document.undoStack()->redo();
        QCOMPARE(snapshot(document), states.at(i));
    }
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated meta-object code has to be
// included here, after the class definition.
KORVALITE_TEST_MAIN(TestSurfaceList)
#include "tst_surfacelist.moc"
