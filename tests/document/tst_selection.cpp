/*
 * Checks how a Document keeps its selection, isolation and edit modes right while rows are added
 * and removed. Each test of behaviour makes its own Document without a window, fills it with
 * insert(), drives the selection model with selectRows() and reads it back sorted with
 * selectedRows(). Signal spies count what the document announces. Much of this rests on rows being
 * followed rather than numbers being kept: a surface put in above shifts remembered and isolated
 * rows with it. The last test looks up the control nodes that belong to a surface.
 */
#include "control/mapping/controlnode.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "fixtures/fixture.h"
#include "fixtures/fixtureline.h"
#include "outputs/output.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelectionModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <algorithm>

namespace {

// The begin and end calls have to enclose the insertion so that the models hear of it. This path
// adds no undo step, which the edit mode test relies on when it expects an empty history. A
// parentRow of -1 puts the surface at the top level; otherwise it is the document row of the
// group.
void insert(Document &document, int row, Surface *surface, const QString &name, int parentRow = -1)
{
    surface->setName(name);
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, parentRow, surface);
    document.endSurfaceInsertion();
}

void selectRows(QItemSelectionModel *model, const QVector<int> &rows)
{
    // The rows are gathered and selected in one call. Selecting them one by one with
    // ClearAndSelect would leave just the last one.
    QItemSelection selection;
    for (int row : rows) {
        const QModelIndex index = model->model()->index(row, 0);
        selection.select(index, index);
    }
    model->select(selection, QItemSelectionModel::ClearAndSelect);
}

QVector<int> selectedRows(QItemSelectionModel *model)
{
    QVector<int> rows;
    for (const QModelIndex &index : model->selectedRows(0))
        rows.append(index.row());
    // The selection model promises no order for its rows, so they are sorted before being compared
    // with a list.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Document rows: 0 quad, 1 mask, 2 fixture, 3 fixture line.
void fillMixed(Document &document)
{
    // Rows 0 and 1 belong to the surfaces mode, rows 2 and 3 to the fixtures mode. The tests use
    // these numbers directly, so the order must stay.
    insert(document, 0, new Quad, QStringLiteral("quad"));
    insert(document, 1, new Mask, QStringLiteral("mask"));
    insert(document, 2, new Fixture, QStringLiteral("fixture"));
    insert(document, 3, new FixtureLine, QStringLiteral("fixture line"));
}

} // namespace

class TestSelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void changeToSameModeDoesNothing();
    void modesKeepTheirSelections();
    void setSelectionModeStoresTheMode();
    void outputSelectionFollowsRows();
    void belongsToSelectionMode_data();
    void belongsToSelectionMode();
    void selectionLockBlocksChanges();

    void isolationWithNothingSelected();
    void isolationKeepsSelectedRows();
    void rowsInsertedWhileIsolated();

    void editModeIsHeldByOneSurface();
    void editModeZeroLeavesOthers();

    void selectedGroupGivesItsMembers();
    void controlNodesOfASurface();
};

void TestSelection::initTestCase()
{
    // Has to run before the first spy: QSignalSpy can record the arguments of a signal just when
    // their types are known to the meta-type system.
    qRegisterMetaType<Document::SelectionMode>();
}

void TestSelection::changeToSameModeDoesNothing()
{
    Document document;
    fillMixed(document);
    selectRows(document.selectionModel(), {2});
    QSignalSpy spy(&document, &Document::selectionModeChanged);
    // The two arguments are equal, which is enough to make the call do nothing, although the
    // document itself is still in its initial surfaces mode.
    document.changeSelectionMode(Document::FixturesSelectionMode, Document::FixturesSelectionMode);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(selectedRows(document.selectionModel()), QVector<int>{2});
}

void TestSelection::modesKeepTheirSelections()
{
    Document document;
    fillMixed(document);
    QItemSelectionModel *rows = document.selectionModel();
    QSignalSpy spy(&document, &Document::selectionModeChanged);

    selectRows(rows, {0, 1});
    // Switching stores the selection of the mode being left and brings back that of the mode being
    // entered. The signal carries the old mode first, then the new one.
    document._setSelectionMode(Document::FixturesSelectionMode);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Document::SelectionMode>(), Document::SurfacesSelectionMode);
    QCOMPARE(spy.at(0).at(1).value<Document::SelectionMode>(), Document::FixturesSelectionMode);
    // Nothing was selected in the fixtures mode yet.
    QVERIFY(!rows->hasSelection());

    // Row 3 is the fixture line. After the insertion below it is row 4, the one removed later on.
    selectRows(rows, {3});
    // A surface inserted above moves every row down; the saved rows follow.
    insert(document, 0, new Quad, QStringLiteral("new quad"));
    document._setSelectionMode(Document::SurfacesSelectionMode);
    // Rows 0 and 1 were stored when the surfaces mode was left, and the quad put in at row 0 has
    // moved both down by one.
    QCOMPARE(selectedRows(rows), (QVector<int>{1, 2}));

    // A saved row removed meanwhile is simply not selected again.
    document.beginSurfaceRemoval(4);
    // Row 4 is the fixture line that the fixtures mode had selected. With it gone the mode comes
    // back empty, and no neighbouring row takes its place.
    document._removeSurface(4, true);
    document.endSurfaceRemoval();
    document._setSelectionMode(Document::FixturesSelectionMode);
    QVERIFY(!rows->hasSelection());

    // clear() forgets what every mode saved.
    document._setSelectionMode(Document::SurfacesSelectionMode);
    document.clear();
    fillMixed(document);
    selectRows(rows, {0});
    document._setSelectionMode(Document::FixturesSelectionMode);
    QVERIFY(!rows->hasSelection());
}

void TestSelection::setSelectionModeStoresTheMode()
{
    Document document;
    // A new document starts in the surfaces mode, which the other tests count on without setting
    // it.
    QVERIFY(document.isSelectionMode(Document::SurfacesSelectionMode));
    document._setSelectionMode(Document::OutputsSelectionMode);
    QCOMPARE(document.selectionMode(), Document::OutputsSelectionMode);
    // The slot announces a switch but leaves the stored mode alone.
    QSignalSpy spy(&document, &Document::selectionModeChanged);
    document.changeSelectionMode(Document::OutputsSelectionMode, Document::SurfacesSelectionMode);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(document.selectionMode(), Document::OutputsSelectionMode);
}

void TestSelection::outputSelectionFollowsRows()
{
    Document document;
    OutputModel *outputs = document.outputModel();
    // Outputs have rows of their own, counted apart from the document's surfaces, and a selection
    // model of their own.
    for (int i = 0; i < 4; ++i)
        outputs->insertOutput(i, new Output(QStringLiteral("Output %1").arg(i)));
    QItemSelectionModel *selection = outputs->selectionModel();

    document._setSelectionMode(Document::OutputsSelectionMode);
    selectRows(selection, {1, 3});
    document._setSelectionMode(Document::SurfacesSelectionMode);
    // Leaving the outputs mode empties the visible selection; rows 1 and 3 are just remembered.
    QVERIFY(!selection->hasSelection());

    // Inserted while the outputs mode is not active, so it is the remembered rows that have to
    // move: 1 and 3 become 2 and 4.
    outputs->insertOutput(0, new Output(QStringLiteral("above")));
    document._setSelectionMode(Document::OutputsSelectionMode);
    QCOMPARE(selectedRows(selection), (QVector<int>{2, 4}));

    document._setSelectionMode(Document::SurfacesSelectionMode);
    // takeOutput() hands the output to the caller, who has to delete it. Row 2 was one of the
    // remembered rows and drops out, while 4 moves up to 3.
    delete outputs->takeOutput(2);
    document._setSelectionMode(Document::OutputsSelectionMode);
    QCOMPARE(selectedRows(selection), QVector<int>{3});
}

void TestSelection::belongsToSelectionMode_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("surfaces");
    QTest::addColumn<bool>("fixtures");
    QTest::newRow("quad") << "quad" << true << false;
    QTest::newRow("fixture") << "fixture" << false << true;
    QTest::newRow("fixture line") << "fixtureline" << false << true;
    // A group has no members here, so its mode comes from the flag given to its constructor and
    // not from what it contains.
    QTest::newRow("plain group") << "group" << true << false;
    QTest::newRow("fixture group") << "fixturegroup" << false << true;
}

void TestSelection::belongsToSelectionMode()
{
    QFETCH(QString, kind);
    QFETCH(bool, surfaces);
    QFETCH(bool, fixtures);
    Document document;
    Surface *surface = nullptr;
    // The last branch makes both kinds of group: the flag is true for "fixturegroup" alone.
    if (kind == QLatin1String("quad"))
        surface = new Quad;
    else if (kind == QLatin1String("fixture"))
        surface = new Fixture;
    else if (kind == QLatin1String("fixtureline"))
        surface = new FixtureLine;
    else
        surface = new SurfaceGroup(kind == QLatin1String("fixturegroup"));
    insert(document, 0, surface, kind);

    QCOMPARE(document.belongsToSelectionMode(0, Document::SurfacesSelectionMode), surfaces);
    QCOMPARE(document.belongsToSelectionMode(0, Document::FixturesSelectionMode), fixtures);
    // Rows of the document are surfaces or fixtures, so none of these kinds belongs to the outputs
    // mode.
    QCOMPARE(document.belongsToSelectionMode(0, Document::OutputsSelectionMode), false);
    QCOMPARE(document.index(0).data(Document::IsFixtureRole).toBool(), fixtures);
}

void TestSelection::selectionLockBlocksChanges()
{
    Document document;
    fillMixed(document);
    QItemSelectionModel *rows = document.selectionModel();
    selectRows(rows, {1});
    document.setSelectionLocked(true);
    QVERIFY(document.isSelectionLocked());

    // The lock has to hold against replacing, adding, clearing and resetting alike. One call that
    // got through would leave something other than row 1.
    selectRows(rows, {0});
    rows->select(document.index(2), QItemSelectionModel::Select);
    rows->clear();
    rows->reset();
    QCOMPARE(selectedRows(rows), QVector<int>{1});

    document.setSelectionLocked(false);
    // Selecting works again at once after unlocking, and nothing tried under the lock is made up
    // for.
    selectRows(rows, {0});
    QCOMPARE(selectedRows(rows), QVector<int>{0});
}

void TestSelection::isolationWithNothingSelected()
{
    Document document;
    fillMixed(document);
    QSignalSpy changed(&document, &Document::objectIsolationChanged);
    QSignalSpy data(&document, &Document::dataChanged);
    document.setObjectIsolation(true);
    QVERIFY(document.isObjectIsolationOn());
    QCOMPARE(changed.count(), 1);
    // One dataChanged covers all four rows; it is not sent once for each row.
    QCOMPARE(data.count(), 1);
    for (int row = 0; row < document.rowCount(); ++row) {
        // With nothing selected no row is isolated, so isolation hides all of them.
        QVERIFY(!document.isIsolated(row));
        QVERIFY(document.index(row).data(Document::HiddenByIsolationRole).toBool());
    }
}

void TestSelection::isolationKeepsSelectedRows()
{
    Document document;
    fillMixed(document);
    selectRows(document.selectionModel(), {1, 3});
    // Capturing has to begin before the call whose messages are checked. The text includes the
    // signature of setObjectIsolation(), so changing that or the wording of the message breaks
    // this test.
    LogCapture log;
    document.setObjectIsolation(true);
    QVERIFY(log.contains(QStringLiteral("LOG: void Document::setObjectIsolation(bool) \"\" true")));
    QVERIFY(log.contains(QStringLiteral("LOG:     isolate row: 1")));
    QVERIFY(document.isIsolated(1));
    QVERIFY(document.isIsolated(3));
    QVERIFY(!document.isIsolated(0));
    QVERIFY(!document.index(1).data(Document::HiddenByIsolationRole).toBool());
    QVERIFY(document.index(0).data(Document::HiddenByIsolationRole).toBool());

    // The isolated rows follow their surfaces when rows move.
    insert(document, 0, new Quad, QStringLiteral("above"));
    // Rows 1 and 3 have become 2 and 4. Row 1 is now the old first quad, which was not isolated
    // and must not take over the mark.
    QVERIFY(document.isIsolated(2));
    QVERIFY(document.isIsolated(4));
    QVERIFY(!document.isIsolated(1));

    document.setObjectIsolation(false);
    // Switching off clears the marks as well as the hiding, so an old choice does not return when
    // isolation is next switched on.
    for (int row = 0; row < document.rowCount(); ++row) {
        QVERIFY(!document.isIsolated(row));
        QVERIFY(!document.index(row).data(Document::HiddenByIsolationRole).toBool());
    }
}

void TestSelection::rowsInsertedWhileIsolated()
{
    Document document;
    fillMixed(document);
    document.setObjectIsolation(true);
    document.addSurface(new Quad);
    // Nothing was selected, so all four older rows are hidden. The new quad goes in at row 0 and
    // is isolated at once, or the user would not see what was just added.
    QVERIFY(document.isIsolated(0));
    QVERIFY(!document.index(0).data(Document::HiddenByIsolationRole).toBool());

    document.setObjectIsolation(false);
    document.addSurface(new Quad);
    // Without isolation a new surface gets no mark.
    QVERIFY(!document.isIsolated(0));
    // Isolation survives clear().
    document.setObjectIsolation(true);
    document.clear();
    QVERIFY(document.isObjectIsolationOn());
}

void TestSelection::editModeIsHeldByOneSurface()
{
    Document document;
    fillMixed(document);
    // The first argument is the row, the second the mode. The spy is made after this call, so this
    // change is not among those counted.
    document.setEditMode(1, 1);
    QSignalSpy modes(&document, &Document::modeChanged);
    document.setEditMode(0, 2);
    QCOMPARE(modes.count(), 2);
    // The arguments are the row, the old mode and the new mode. The surface that held a mode gives
    // it up first, going from 1 to 0 on row 1, and then row 0 goes from 0 to 2.
    QCOMPARE(modes.at(0), (QList<QVariant>{1, 1, 0}));
    QCOMPARE(modes.at(1), (QList<QVariant>{0, 0, 2}));
    QCOMPARE(document.editMode(1), 0);
    QCOMPARE(document.editMode(0), 2);

    // The same mode again: nothing.
    document.setEditMode(0, 2);
    QCOMPARE(modes.count(), 2);
    // Not undoable: the history stays empty.
    QCOMPARE(document.undoStack()->count(), 0);
}

void TestSelection::editModeZeroLeavesOthers()
{
    Document document;
    fillMixed(document);
    document.setEditMode(1, 1);
    // Set on the surface itself and not through the document, so two rows, 1 and 2, are in a mode
    // at the same time.
    document.surfaces().at(2)->setEditMode(3);
    QSignalSpy modes(&document, &Document::modeChanged);
    document.setEditMode(0, 5);
    document.setEditMode(0, 0);
    QCOMPARE(modes.count(), 2);
    QCOMPARE(document.editMode(1), 1);
    QCOMPARE(document.editMode(2), 3);
    QCOMPARE(document.typeName(1), document.surfaces().at(1)->typeName());
}

void TestSelection::selectedGroupGivesItsMembers()
{
    Document document;
    // The last argument of insert() is the row of the parent, so the tree is: group with a, inner
    // and c; inner with b; and outside at the top level. Parents go in before their members, as
    // their row must exist.
    insert(document, 0, new SurfaceGroup(false), QStringLiteral("group"));
    insert(document, 1, new Quad, QStringLiteral("a"), 0);
    insert(document, 2, new SurfaceGroup(false), QStringLiteral("inner"), 0);
    insert(document, 3, new Quad, QStringLiteral("b"), 2);
    insert(document, 4, new Quad, QStringLiteral("c"), 0);
    insert(document, 5, new Quad, QStringLiteral("outside"));

    selectRows(document.selectionModel(), {0});
    // A group stands for its members at any depth. Row 2 is itself a group and is left out, while
    // row 3 inside it is listed.
    QCOMPARE(document.selectedSurfaceRows(), (QVector<int>{1, 3, 4}));
    QCOMPARE(document.selectedSurfaceIndexes().size(), 3);

    // A member selected together with its group is listed twice.
    selectRows(document.selectionModel(), {0, 4, 5});
    // Row 4 comes once from the group at row 0 and once from its own selection. Code that acts on
    // these rows has to cope with repeats.
    QCOMPARE(document.selectedSurfaceRows(), (QVector<int>{1, 3, 4, 4, 5}));

    document.selectionModel()->clear();
    QVERIFY(document.selectedSurfaceRows().isEmpty());
    QVERIFY(document.selectedFixtureRows().isEmpty());
}

void TestSelection::controlNodesOfASurface()
{
    Document document;
    // A row that does not exist gives a null pointer, here because the document is still empty.
    QCOMPARE(document.getConrolNodeForSurfaceVisible(0), nullptr);
    insert(document, 0, new Quad, QStringLiteral("Quad 1"));
    // The surface controller's nodes, found by the surface's name.
    const MappableControlNode *visible = document.controlNodeRegistry()->findMappableNode("/surfaces/Quad 1/visible");
    const MappableControlNode *select = document.controlNodeRegistry()->findMappableNode("/surfaces/Quad 1/select");
    // Without this check, two failed lookups would compare equal as null pointers and the test
    // would pass.
    QVERIFY(visible && select);
    QCOMPARE(document.getConrolNodeForSurfaceVisible(0), visible);
    QCOMPARE(document.getConrolNodeForSurfaceSelect(0), select);
    QCOMPARE(document.getConrolNodeForSurfaceSelect(1), nullptr);
    // A name that reads as a path is still one node.
    insert(document, 1, new Quad, QStringLiteral("a/b"));
    // The slash in the name must not split it into two levels, so the parent of the visible node
    // is named "a/b" in full.
    QVERIFY(document.getConrolNodeForSurfaceVisible(1));
    QCOMPARE(document.getConrolNodeForSurfaceVisible(1)->parent()->nodeName(), std::string("a/b"));
}

KORVALITE_TEST_MAIN(TestSelection)
#include "tst_selection.moc"
