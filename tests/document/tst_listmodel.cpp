/*
 * Drives Document through its item model interface, by index, role and mime data, and checks the
 * results against the surfaces and the undo stack. Nearly every test fills its own Document with
 * the six-row tree of fillNested, and the row numbers in the tests refer to that tree. Two helpers
 * turn the flat surface list back into strings, one for order and one for nesting, so a move can
 * be checked on both. A drop takes two inputs: row numbers in the mime data, and the dynamic
 * property dropParentGroupIdx, which the tests set before calling dropMimeData.
 */
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

const char kMime[] = "application/x-surfaceindexes";

// The list follows surfaces(), which the tests take to be row order: entry 4 is the name of row 4.
QStringList names(const Document &document)
{
    QStringList list;
    for (const Surface *surface : document.surfaces())
        list.append(surface->name());
    return list;
}

// Puts a surface at the end of the list, inside the group at parentRow.
void insertInto(Document &document, Surface *surface, int parentRow)
{
    // Taken before the insertion begins, so it is the index the new surface will get: with three
    // rows present, the new one becomes row 3.
    const int row = document.rowCount();
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, parentRow, surface);
    document.endSurfaceInsertion();
}

// Rows: 0 "G" {1 "A", 2 "H" {3 "B"}}, 4 "Q", 5 "R".
void fillNested(Document &document)
{
    // The order matters, because parents are given by row: G must stand at row 0 before A and H
    // refer to it, and H at row 2 before B does. None of these insertions leaves an undo step,
    // which is why the tests can count steps from 0.
    insertSurface(document, new SurfaceGroup(false), QStringLiteral("G"));
    insertInto(document, new Quad(QStringLiteral("A")), 0);
    auto *inner = new SurfaceGroup(false);
    // insertInto takes no name, so the group is named before it goes in.
    inner->setName(QStringLiteral("H"));
    insertInto(document, inner, 0);
    insertInto(document, new Quad(QStringLiteral("B")), 2);
    insertSurface(document, new Quad(QStringLiteral("Q")));
    insertSurface(document, new Quad(QStringLiteral("R")));
}

// The count is separate from the rows so that a test can make them disagree: rowBytes({5}, 2)
// promises two rows and delivers one. QDataStream writes each qint32 as four bytes, high byte
// first, so rowBytes({4}, 1) gives 00000001 00000004.
QByteArray rowBytes(const QVector<qint32> &rows, int count)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(count);
    for (qint32 row : rows)
        out << row;
    return bytes;
}

// The caller keeps ownership; dropMimeData is only handed the raw pointer.
std::unique_ptr<QMimeData> dragData(const QByteArray &bytes)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(kMime), bytes);
    return data;
}

// The parent group's name of each row, "-" at the top level.
QStringList parentNames(const Document &document)
{
    QStringList list;
    for (const Surface *surface : document.surfaces()) {
        // Gives the direct group, not the outermost one: B yields H, although H itself lies in G.
        const SurfaceGroup *group = document.parentGroup(surface);
        list.append(group ? group->name() : QStringLiteral("-"));
    }
    return list;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the table for the
// slot it is named after. The class has no members, so no test depends on another having run.
class TestListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected column is a QVariant so that one table can hold strings, numbers, flags and
    // points. An invalid QVariant stands for a row or role that yields nothing.
    void roles_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("display: name and kind") << 4 << int(Qt::DisplayRole) << QVariant(QStringLiteral("<b>Q</b> (quad)"));
        QTest::newRow("tool tip as display") << 0 << int(Qt::ToolTipRole) << QVariant(QStringLiteral("<b>G</b> (group)"));
        QTest::newRow("edit role: name") << 1 << int(Qt::EditRole) << QVariant(QStringLiteral("A"));
        // B lies in H and H in G, hence 2.
        QTest::newRow("depth two levels down") << 3 << int(Document::GroupDepthRole) << QVariant(2);
        QTest::newRow("depth at top level") << 4 << int(Document::GroupDepthRole) << QVariant(0);
        // Top level is -1 here, the same value the drop tests put into dropParentGroupIdx.
        QTest::newRow("parent row at top level") << 4 << int(Document::ParentRowRole) << QVariant(-1);
        QTest::newRow("parent row inside") << 3 << int(Document::ParentRowRole) << QVariant(2);
        QTest::newRow("is group") << 2 << int(Document::IsGroupRole) << QVariant(true);
        QTest::newRow("expanded group") << 0 << int(Document::ExpandedRole) << QVariant(true);
        // A surface that is no group answers false, not an invalid value.
        QTest::newRow("expanded of a quad") << 4 << int(Document::ExpandedRole) << QVariant(false);
        QTest::newRow("in collapsed group, all open") << 3 << int(Document::InCollapsedGroupRole) << QVariant(false);
        QTest::newRow("row role") << 5 << int(Document::RowRole) << QVariant(5);
        // Qt::UserRole is 256, so this asks for role 263.
        QTest::newRow("role 263 has no meaning") << 1 << int(Qt::UserRole + 7) << QVariant();
        // This role acts only when written; setDataRefusals shows that writing it emits
        // dataChanged.
        QTest::newRow("refresh reads nothing") << 1 << int(Document::RefreshRole) << QVariant();
        // The tree ends at row 5, so 6 is the first row outside it.
        QTest::newRow("row past the list") << 6 << int(Document::NameRole) << QVariant();
        QTest::newRow("opacity") << 4 << int(Document::OpacityRole) << QVariant(1.0);
        // The expected corners put the top edge at y = 1 and the bottom edge at y = 0, so y grows
        // upwards.
        QTest::newRow("top-left corner: input point 3") << 4 << int(Document::TopLeftCornerRole)
                                                         << QVariant(QPointF(0, 1));
        QTest::newRow("bottom-right corner: input point 1") << 4 << int(Document::BottomRightCornerRole)
                                                             << QVariant(QPointF(1, 0));
        QTest::newRow("rotation 3D of a quad") << 4 << int(Document::Rotation3DRole) << QVariant(QVector3D());
    }

    void roles()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        QFETCH(QVariant, expected);
        Document document;
        fillNested(document);
        QCOMPARE(document.data(document.index(row, 0), role), expected);
    }

    // These values are addresses that exist only once the document is filled, so they cannot stand
    // in the table of roles_data.
    void pointerRoles()
    {
        Document document;
        fillNested(document);
        QCOMPARE(document.data(document.index(3), Document::SurfacePointerRole).value<const Surface *>(),
            document.surfaceAt(3));
        QCOMPARE(document.data(document.index(3), Document::ParentGroupRole).value<void *>(),
            static_cast<void *>(document.surfaceAt(2)));
        QCOMPARE(document.data(document.index(4), Document::ParentGroupRole).value<void *>(), nullptr);
        // The node roles carry the surface controller's nodes of the row.
        const QVariant node = document.data(document.index(4), Document::VisibleControlNodeRole);
        // The stored type is checked first, because value() gives a null pointer when the type
        // does not fit. The null check that follows keeps the comparison after it from passing on
        // two nulls.
        QCOMPARE(node.userType(), qMetaTypeId<const MappableControlNode *>());
        QVERIFY(node.value<const MappableControlNode *>() != nullptr);
        QCOMPARE(node.value<const MappableControlNode *>(), document.getConrolNodeForSurfaceVisible(4));
        QCOMPARE(document.data(document.index(4), Document::SelectControlNodeRole).value<const MappableControlNode *>(),
            document.getConrolNodeForSurfaceSelect(4));
    }

    void fixtureShowsItsAddress()
    {
        Document document;
        FixtureDefinition definition;
        // With a width of 20 and a start at 481, the last number shown is 481 + 20 - 1 = 500.
        definition.setWidth(20);
        definition.setComponents({FixtureDefinition::Component()});
        auto *fixture = new Fixture(&definition, 0, 1, 3, 481);
        insertSurface(document, fixture, QStringLiteral("F"));
        QCOMPARE(document.data(document.index(0), Qt::DisplayRole).toString(), QStringLiteral("<b>F</b> (1|3|481-500)"));
        QCOMPARE(document.data(document.index(0), Document::IsFixtureRole).toBool(), true);
        // The definition is declared after the document and so is destroyed before it. Clearing
        // here removes the fixture while the definition it was given still exists.
        document.clear();
    }

    // Row 3 keeps its own flags while the final roles take in the groups above it. Hiding acts
    // through the direct group H, locking through G two levels up.
    void hiddenGroupHidesMembersFinally()
    {
        Document document;
        fillNested(document);
        document.surfaceAt(2)->setVisible(false);
        QCOMPARE(document.data(document.index(3), Document::VisibleRole).toBool(), true);
        QCOMPARE(document.data(document.index(3), Document::FinalVisibleRole).toBool(), false);
        document.surfaceAt(0)->setLocked(true);
        QCOMPARE(document.data(document.index(3), Document::LockedRole).toBool(), false);
        QCOMPARE(document.data(document.index(3), Document::FinalLockedRole).toBool(), true);
    }

    void flags()
    {
        Document document;
        fillNested(document);
        // The invalid index stands for the space outside the rows. Only it accepts drops, so a
        // drop lands between rows; dropMimeData likewise refuses a valid parent.
        QCOMPARE(document.flags(QModelIndex()), Qt::ItemFlags(Qt::ItemIsDropEnabled));
        const Qt::ItemFlags row = document.flags(document.index(1));
        QVERIFY(row & Qt::ItemIsSelectable);
        QVERIFY(row & Qt::ItemIsEditable);
        QVERIFY(row & Qt::ItemIsDragEnabled);
        QVERIFY(row & Qt::ItemIsEnabled);
        QVERIFY(!(row & Qt::ItemIsDropEnabled));
        QCOMPARE(document.supportedDropActions(), Qt::DropActions(Qt::MoveAction));
        QCOMPARE(document.mimeTypes(), QStringList{QString::fromLatin1(kMime)});
    }

    void setDataPushesCommands()
    {
        Document document;
        fillNested(document);
        QVERIFY(document.setData(document.index(4), QStringLiteral("Front"), Qt::EditRole));
        QCOMPARE(document.surfaceAt(4)->name(), QStringLiteral("Front"));
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Surface Name"));

        QVERIFY(document.setData(document.index(5), true, Document::LockedRole));
        QCOMPARE(document.surfaceAt(5)->isLocked(), true);
        QVERIFY(document.setData(document.index(4), false, Document::VisibleRole));
        QCOMPARE(document.surfaceAt(4)->isVisible(), false);
        // Each of the three changes is a step of its own, so it takes three undo calls to restore
        // everything.
        QCOMPARE(document.undoStack()->count(), 3);

        document.undoStack()->undo();
        document.undoStack()->undo();
        document.undoStack()->undo();
        QCOMPARE(names(document).at(4), QStringLiteral("Q"));
        QCOMPARE(document.surfaceAt(5)->isLocked(), false);
        QCOMPARE(document.surfaceAt(4)->isVisible(), true);
    }

    void setDataRefusals()
    {
        Document document;
        fillNested(document);
        // Set on the surface directly, not through the model, so the undo stack stays empty for
        // the count at the end.
        document.surfaceAt(0)->setLocked(true);
        // A member of a locked group cannot be shown or hidden.
        QCOMPARE(document.setData(document.index(3), false, Document::VisibleRole), false);
        QCOMPARE(document.surfaceAt(3)->isVisible(), true);
        QCOMPARE(document.setData(document.index(3), 1, Qt::UserRole + 7), false);
        // Opacity can be read through data() but not written through setData().
        QCOMPARE(document.setData(document.index(3), 0.5, Document::OpacityRole), false);
        // With an invalid index the result depends on the role: true for DisplayRole, false for
        // EditRole. Neither leaves an undo step.
        QCOMPARE(document.setData(QModelIndex(), QStringLiteral("x"), Qt::DisplayRole), true);
        QCOMPARE(document.setData(QModelIndex(), QStringLiteral("x"), Qt::EditRole), false);
        QCOMPARE(document.undoStack()->count(), 0);

        // Created after the earlier calls, so it counts only signals from the refresh.
        QSignalSpy changed(&document, &QAbstractItemModel::dataChanged);
        QVERIFY(document.setData(document.index(3), QVariant(), Document::RefreshRole));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), document.index(3));
    }

    void collapsingDeselectsMembers()
    {
        Document document;
        fillNested(document);
        QItemSelection selection;
        // Takes in G itself, a direct member, a nested member and a row outside the group. After G
        // is collapsed only 0 and 5 may remain.
        for (int row : {0, 1, 3, 5})
            selection.select(document.index(row), document.index(row));
        document.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);

        QVERIFY(document.setData(document.index(0), false, Document::ExpandedRole));
        QCOMPARE(document.data(document.index(0), Document::ExpandedRole).toBool(), false);
        // Row 3 counts as hidden although its own group H is still expanded: one collapsed group
        // anywhere above is enough.
        QCOMPARE(document.data(document.index(3), Document::InCollapsedGroupRole).toBool(), true);
        QVector<int> selected;
        for (const QModelIndex &index : document.selectionModel()->selectedIndexes())
            selected.append(index.row());
        // selectedIndexes() promises no order, so the rows are sorted before they are compared.
        std::sort(selected.begin(), selected.end());
        QCOMPARE(selected, (QVector<int>{0, 5}));
        // View state: no step.
        QCOMPARE(document.undoStack()->count(), 0);
    }

    void mimeDataBytes()
    {
        Document document;
        fillNested(document);
        QCOMPARE(document.mimeData({}), nullptr);
        // mimeData() returns a new object that the caller has to delete, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(document.mimeData({document.index(4), document.index(1)}));
        QVERIFY(data);
        // The count 2 comes first, then rows 4 and 1 in the order in which the indexes were
        // passed, not sorted.
        QCOMPARE(data->data(QString::fromLatin1(kMime)),
            QByteArray::fromHex("00000002" "00000004" "00000001"));
    }

    // A drop row names the gap above that row, so dropping row 4 at 5 leaves it in place. The drop
    // still returns true, but it must not add an empty undo step.
    void dropJustBelowItselfChangesNothing()
    {
        Document document;
        fillNested(document);
        document.setProperty("dropParentGroupIdx", -1);
        const auto data = dragData(rowBytes({4}, 1));
        QVERIFY(document.dropMimeData(data.get(), Qt::MoveAction, 5, 0, QModelIndex()));
        QCOMPARE(names(document), QStringList({"G", "A", "H", "B", "Q", "R"}));
        QCOMPARE(document.undoStack()->count(), 0);
    }

    void dropMovesOneStep()
    {
        Document document;
        fillNested(document);
        document.setProperty("dropParentGroupIdx", -1);
        const auto data = dragData(rowBytes({5}, 1));
        QVERIFY(document.dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
        QCOMPARE(names(document), QStringList({"R", "G", "A", "H", "B", "Q"}));
        QCOMPARE(document.undoStack()->count(), 1);
        document.undoStack()->undo();
        QCOMPARE(names(document), QStringList({"G", "A", "H", "B", "Q", "R"}));
    }

    void dropIntoGroup()
    {
        Document document;
        fillNested(document);
        // Row 2 is H. Drop row 3 is the gap right below it, so R becomes the first member, ahead
        // of B.
        document.setProperty("dropParentGroupIdx", 2);
        const auto data = dragData(rowBytes({5}, 1));
        QVERIFY(document.dropMimeData(data.get(), Qt::MoveAction, 3, 0, QModelIndex()));
        QCOMPARE(names(document), QStringList({"G", "A", "H", "R", "B", "Q"}));
        QCOMPARE(parentNames(document), QStringList({"-", "G", "G", "H", "H", "-"}));
    }

    void dropGroupWithMemberKeepsMemberInside()
    {
        Document document;
        fillNested(document);
        document.setProperty("dropParentGroupIdx", -1);
        // Both the group and its member are dragged, with the top level as target. Only H may
        // change its parent; B has to stay in H and not be lifted out beside it. Drop row 6 is the
        // gap after the last row.
        const auto data = dragData(rowBytes({2, 3}, 2));
        QVERIFY(document.dropMimeData(data.get(), Qt::MoveAction, 6, 0, QModelIndex()));
        QCOMPARE(names(document), QStringList({"G", "A", "Q", "R", "H", "B"}));
        QCOMPARE(parentNames(document), QStringList({"-", "G", "-", "-", "-", "H"}));
    }

    // Many entries start from one plain move, R from row 5 to the gap at 4 on the top level, and
    // change a single input, so a failure points to that input.
    void refusedDrops_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("groupRow");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("parentValid");
        QTest::addColumn<int>("dropRow");
        const int move = int(Qt::MoveAction);
        // H at row 2 lies inside G at row 0, so this move would make G a descendant of itself.
        QTest::newRow("group into its own member") << rowBytes({0}, 1) << 2 << move << 0 << false << 4;
        QTest::newRow("group into itself") << rowBytes({2}, 1) << 2 << move << 0 << false << 4;
        QTest::newRow("target row holds no group") << rowBytes({5}, 1) << 4 << move << 0 << false << 4;
        QTest::newRow("target row past the list") << rowBytes({5}, 1) << 9 << move << 0 << false << 4;
        QTest::newRow("copy action") << rowBytes({5}, 1) << -1 << int(Qt::CopyAction) << 0 << false << 4;
        QTest::newRow("onto a row") << rowBytes({5}, 1) << -1 << move << 0 << true << 4;
        QTest::newRow("column 1") << rowBytes({5}, 1) << -1 << move << 1 << false << 4;
        QTest::newRow("row out of range") << rowBytes({6}, 1) << -1 << move << 0 << false << 4;
        QTest::newRow("negative row") << rowBytes({-1}, 1) << -1 << move << 0 << false << 4;
        QTest::newRow("repeated row") << rowBytes({5, 5}, 2) << -1 << move << 0 << false << 4;
        // The header announces two rows, but the bytes end after one.
        QTest::newRow("cut short") << rowBytes({5}, 2) << -1 << move << 0 << false << 4;
        // The count is 2147483647, and that many qint32 values would fill about 8 GiB, so it must
        // be held against the bytes present, not taken at its word.
        QTest::newRow("huge count") << rowBytes({5}, 0x7fffffff) << -1 << move << 0 << false << 4;
        QTest::newRow("no bytes") << QByteArray() << -1 << move << 0 << false << 4;
        // A member never stands above its group.
        QTest::newRow("group below the drop row") << rowBytes({5}, 1) << 2 << move << 0 << false << 1;
        // The gap at 2 lies above H itself. The first gap inside H is 3, the one dropIntoGroup
        // uses.
        QTest::newRow("group at the drop row") << rowBytes({5}, 1) << 2 << move << 0 << false << 2;
        QTest::newRow("group below, at the top") << rowBytes({4}, 1) << 0 << move << 0 << false << 0;
    }

    void refusedDrops()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, groupRow);
        QFETCH(int, action);
        QFETCH(int, column);
        QFETCH(bool, parentValid);
        QFETCH(int, dropRow);
        Document document;
        fillNested(document);
        document.setProperty("dropParentGroupIdx", groupRow);
        const auto data = dragData(bytes);
        // Any valid index makes this a drop onto a row; row 1 is just an example.
        const QModelIndex parent = parentValid ? document.index(1) : QModelIndex();
        QCOMPARE(document.dropMimeData(data.get(), Qt::DropAction(action), dropRow, column, parent), false);
        // A refusal has to leave order, nesting and undo stack as they were. Nesting is checked
        // separately because a surface can change its group without changing its row.
        QCOMPARE(names(document), QStringList({"G", "A", "H", "B", "Q", "R"}));
        QCOMPARE(parentNames(document), QStringList({"-", "G", "G", "H", "-", "-"}));
        QCOMPARE(document.undoStack()->count(), 0);
    }

    void otherFormatRefused()
    {
        Document document;
        fillNested(document);
        QMimeData data;
        // setText() stores the data as text/plain, so the row format is absent altogether, unlike
        // the "no bytes" case, where it is present but empty.
        data.setText(QStringLiteral("/tmp/movie.mov"));
        QCOMPARE(document.dropMimeData(&data, Qt::MoveAction, 0, 0, QModelIndex()), false);
    }
};

// The .moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
KORVALITE_TEST_MAIN(TestListModel)
#include "tst_listmodel.moc"
