/*
 * Drives a surface list view with synthetic mouse, key and drag events and checks the outcome in
 * the document behind it: row order, parent rows, roles, selection and undo count. Free helpers
 * fill a document with flat or grouped rows and turn a row number into a click position. Most
 * tests build a ListSetup, fill its document, show the view and only then send events, because
 * positions come from the laid-out rows. The filled lists hold no fixtures, so one row number
 * serves both the view's model and the document. The two proxy tests work on a bare document,
 * without a view.
 */
#include "control/mapping/mappingeditionmode.h"
#include "document/document.h"
#include "document/surfacesproxymodel.h"
#include "fixtures/fixture.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "tests/ui/inspector/surfacelistfixture.h"
#include "ui/inspector/surfacedelegate.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QDrag>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// Lists the names in document order, so one comparison checks both which surfaces exist and where
// they stand.
QStringList names(const Document &document)
{
    QStringList list;
    for (const Surface *surface : document.surfaces())
        list.append(surface->name());
    return list;
}

// Appends a surface under an explicit parent. Taking the row count as the insertion row keeps
// earlier rows in place, so a parentRow noted before stays valid for further calls. The insertion
// has to sit between the begin and end calls, which are given the same row.
void insertInto(Document &document, Surface *surface, const QString &name, int parentRow)
{
    surface->setName(name);
    const int row = document.rowCount();
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, parentRow, surface);
    document.endSurfaceInsertion();
}

// Rows: 0 "G" {1 "A", 2 "B"}, 3 "Q", 4 "R".
void fillGrouped(Document &document)
{
    // G comes first because the two calls after it name row 0 as their parent. Q and R follow the
    // children, which gives the drag tests top-level rows directly behind the group's last child.
    insertSurface(document, new SurfaceGroup(false), QStringLiteral("G"));
    insertInto(document, new Quad, QStringLiteral("A"), 0);
    insertInto(document, new Quad, QStringLiteral("B"), 0);
    insertSurface(document, new Quad, QStringLiteral("Q"));
    insertSurface(document, new Quad, QStringLiteral("R"));
}

// Names count from 1 while rows count from 0: row 1 is "Quad 2", which the expected name lists
// below rely on.
void fillFlat(Document &document, int count)
{
    for (int i = 0; i < count; ++i)
        insertSurface(document, new Quad, QStringLiteral("Quad %1").arg(i + 1));
}

// Gives a point dx pixels from the row's left edge, at half its height. visualRect() answers in
// viewport coordinates, so the point must be sent to view.viewport(), not to the view itself.
QPoint rowPoint(const QAbstractItemView &view, int row, int dx)
{
    const QRect rect = view.visualRect(view.model()->index(row, 0));
    return QPoint(rect.left() + dx, rect.center().y());
}

// Reads the selection from the document's own model, so tests that select through the view also
// check that the selection gets there. The selection model promises no row order, hence the sort
// before comparing with a fixed list.
QVector<int> selectedRows(const Document &document)
{
    QVector<int> rows;
    for (const QModelIndex &index : document.selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

struct ListSetup {
    // Declared before the view, so it is destroyed after it: members go in reverse order, and the
    // view still has its document while it is torn down.
    std::unique_ptr<Document> document = std::make_unique<Document>();
    std::unique_ptr<ProbeListView> view = std::make_unique<ProbeListView>();

    ListSetup()
    {
        setUpSurfaceList(*view, *document);
        // A fixed size keeps the geometry the same for every test: the widest click at 120 pixels
        // fits, and so do the few rows used.
        view->resize(260, 300);
    }
    void show()
    {
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data feeds rows to its
// namesake, which then runs once per row, and cleanup() runs after each of these runs.
class TestSurfaceList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The mode lives in a shared instance that outlasts a single test. Resetting it here also
    // covers tests that return early or stop at a failed comparison; otherwise a learning mode
    // left on would carry over to later tests.
    void cleanup() { MappingEditionModeVariable::instance()->mode = 0; }

    // --- The proxy

    void proxyLeavesFixturesOut()
    {
        Document document;
        insertSurface(document, new Fixture, QStringLiteral("F1"));
        insertSurface(document, new Quad, QStringLiteral("Q1"));
        insertSurface(document, new Fixture, QStringLiteral("F2"));
        insertSurface(document, new Quad, QStringLiteral("Q2"));
        auto *proxy = qobject_cast<QAbstractProxyModel *>(document.surfacesProxy());
        // Covers both casts: qobject_cast passes a null pointer through, so a proxy of the wrong
        // type fails here before it is used.
        QVERIFY(qobject_cast<SurfacesProxyModel *>(proxy));
        QCOMPARE(document.surfacesSelectionModel()->objectName(), QStringLiteral("SurfacesSelectionModel"));
        QCOMPARE(proxy->rowCount(), 2);
        QCOMPARE(proxy->columnCount(), 1);
        // The document holds F1, Q1, F2, Q2 in rows 0 to 3. With the fixtures left out, proxy rows
        // 0 and 1 stand for document rows 1 and 3, and document rows 0 and 2 map to an invalid
        // index.
        QCOMPARE(proxy->mapToSource(proxy->index(0, 0)).row(), 1);
        QCOMPARE(proxy->mapToSource(proxy->index(1, 0)).row(), 3);
        QCOMPARE(proxy->mapFromSource(document.index(3)).row(), 1);
        QVERIFY(!proxy->mapFromSource(document.index(0)).isValid());
        QVERIFY(!proxy->mapFromSource(document.index(2)).isValid());
        QCOMPARE(proxy->index(1, 0).data(Qt::EditRole).toString(), QStringLiteral("Q2"));
    }

    void proxyFollowsRowChanges()
    {
        Document document;
        QAbstractItemModel *proxy = document.surfacesProxy();
        insertSurface(document, new Fixture, QStringLiteral("F1"));
        QCOMPARE(proxy->rowCount(), 0);
        // Inserted at row 0, ahead of F1, so the proxy has to pick up a row that arrives before
        // one it leaves out. The group made with true is left out like a fixture, while the group
        // made with false in fillGrouped() stays listed.
        insertSurface(document, new Quad, QStringLiteral("Q1"), 0);
        insertSurface(document, new SurfaceGroup(true), QStringLiteral("FG"));
        QCOMPARE(proxy->rowCount(), 1);
        QCOMPARE(proxy->index(0, 0).data(Qt::EditRole).toString(), QStringLiteral("Q1"));
        // A selection made in the list is the document's, in document rows.
        document.surfacesSelectionModel()->select(proxy->index(0, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(selectedRows(document), QVector<int>({0}));
        QCOMPARE(document.selectedSurfaceRows(), QVector<int>({0}));
        document.undoStack()->clear();
        QVERIFY(document.removeSelectedSurfaces());
        QCOMPARE(proxy->rowCount(), 0);
        // F1 and FG remain in the document: the proxy is empty, but only the selected Q1 was
        // removed.
        QCOMPARE(document.rowCount(), 2);
    }

    // --- Icon clicks

    void lockClickZone_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<bool>("toggles");
        // The four offsets straddle both ends of the clickable zone, which runs from 22 to 37
        // inclusive: 21 and 38 are the first pixels outside it.
        QTest::newRow("L+22 toggles") << 22 << true;
        QTest::newRow("L+37 toggles") << 37 << true;
        QTest::newRow("L+38 painted, not clickable") << 38 << false;
        QTest::newRow("L+21 gap") << 21 << false;
    }
    void lockClickZone()
    {
        QFETCH(int, dx);
        QFETCH(bool, toggles);
        ListSetup s;
        fillFlat(*s.document, 3);
        s.show();
        const int before = s.document->undoStack()->count();
        QTest::mouseClick(s.view->viewport(), Qt::LeftButton, {}, rowPoint(*s.view, 1, dx));
        QCOMPARE(s.document->index(1).data(Document::LockedRole).toBool(), toggles);
        // Counted relative to the state before the click, so whatever filling the document put on
        // the stack does not matter. A toggle adds exactly one step and a miss adds none.
        QCOMPARE(s.document->undoStack()->count(), before + (toggles ? 1 : 0));
        // The icon column never selects.
        QVERIFY(!s.document->selectionModel()->hasSelection());
    }

    void eyeClickHidesSelectedRows()
    {
        ListSetup s;
        fillFlat(*s.document, 3);
        s.show();
        QItemSelection both;
        // Rows 0 and 2 are added as two separate ranges, since a single range from 0 to 2 would
        // take in row 1. That row stays unselected and must stay visible when the eye of row 2 is
        // clicked.
        both.select(s.view->model()->index(0, 0), s.view->model()->index(0, 0));
        both.select(s.view->model()->index(2, 0), s.view->model()->index(2, 0));
        s.view->selectionModel()->select(both, QItemSelectionModel::ClearAndSelect);
        QTest::mouseClick(s.view->viewport(), Qt::LeftButton, {}, rowPoint(*s.view, 2, 10));
        QVERIFY(!s.document->index(0).data(Document::VisibleRole).toBool());
        QVERIFY(s.document->index(1).data(Document::VisibleRole).toBool());
        QVERIFY(!s.document->index(2).data(Document::VisibleRole).toBool());
    }

    void pressInIconColumnNeitherSelectsNorDrags()
    {
        ListSetup s;
        fillFlat(*s.document, 4);
        s.show();
        // Row 0 is selected beforehand so that the press lands on a selected row, where a press on
        // the label could begin a drag of that row.
        s.view->selectionModel()->select(s.view->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
        // Between the eye and the lock: no icon, still the icon column.
        const QPoint press = rowPoint(*s.view, 0, 20);
        QTest::mousePress(s.view->viewport(), Qt::LeftButton, {}, press);
        QCOMPARE(selectedRows(*s.document), QVector<int>({0}));
        QVERIFY(s.view->isDragSelecting());
        // A move during a press has no button of its own but reports the left one as held. It goes
        // 100 pixels to the right, from 20 to 120, far beyond Qt's usual drag start distance, so a
        // drag would have begun if the press had allowed one.
        QMouseEvent move(QEvent::MouseMove, rowPoint(*s.view, 0, 120), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(s.view->viewport(), &move);
        QVERIFY(!s.view->isDragging());
        QTest::mouseRelease(s.view->viewport(), Qt::LeftButton, {}, rowPoint(*s.view, 0, 120));
        QCOMPARE(s.document->rowCount(), 4);
        // On the label a press selects as usual.
        QTest::mouseClick(s.view->viewport(), Qt::LeftButton, {}, rowPoint(*s.view, 2, 80));
        QCOMPARE(selectedRows(*s.document), QVector<int>({2}));
    }

    // --- Keys

    void deleteRemovesSelectionInOneStep_data()
    {
        QTest::addColumn<int>("learnMode");
        QTest::addColumn<int>("key");
        QTest::newRow("delete") << 0 << int(Qt::Key_Delete);
        QTest::newRow("backspace") << 0 << int(Qt::Key_Backspace);
        QTest::newRow("delete while learning") << 1 << int(Qt::Key_Delete);
    }
    void deleteRemovesSelectionInOneStep()
    {
        QFETCH(int, learnMode);
        QFETCH(int, key);
        ListSetup s;
        fillFlat(*s.document, 4);
        // The view only signals that the selection should go; the document does the removal. The
        // test makes this connection itself, and without it the keys would change nothing.
        connect(s.view.get(), &SurfaceListView::removeSelectedItems, s.document.get(),
            &Document::removeSelectedSurfaces);
        s.show();
        // Cleared after filling and before the clicks, so the counts below also show that
        // selecting rows adds no undo step.
        s.document->undoStack()->clear();
        QTest::mouseClick(s.view->viewport(), Qt::LeftButton, {}, rowPoint(*s.view, 1, 80));
        QTest::mouseClick(s.view->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(*s.view, 2, 80));
        QCOMPARE(selectedRows(*s.document), QVector<int>({1, 2}));
        MappingEditionModeVariable::instance()->mode = learnMode;
        QTest::keyClick(s.view.get(), Qt::Key(key));
        // While learning, the same key must leave the document alone: four rows and an empty undo
        // stack.
        if (learnMode) {
            QCOMPARE(s.document->rowCount(), 4);
            QCOMPARE(s.document->undoStack()->count(), 0);
            return;
        }
        QCOMPARE(names(*s.document), QStringList({QStringLiteral("Quad 1"), QStringLiteral("Quad 4")}));
        QCOMPARE(s.document->undoStack()->count(), 1);
        // One undo brings back both removed rows, from two to four, so the removal was a single
        // step and not one per row.
        s.document->undoStack()->undo();
        QCOMPARE(s.document->rowCount(), 4);
    }

    void arrowKeysToggleGroup()
    {
        ListSetup s;
        fillGrouped(*s.document);
        s.show();
        s.view->selectionModel()->select(s.view->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
        // The starting state is read, not assumed, and the expectations are relative to it: Left
        // has to flip it and Right has to flip it back.
        const bool expanded = s.document->index(0).data(Document::ExpandedRole).toBool();
        QTest::keyClick(s.view.get(), Qt::Key_Left);
        QCOMPARE(s.document->index(0).data(Document::ExpandedRole).toBool(), !expanded);
        QTest::keyClick(s.view.get(), Qt::Key_Right);
        QCOMPARE(s.document->index(0).data(Document::ExpandedRole).toBool(), expanded);
    }

    // --- Dragging

    // A real drag from the list (so that the drop event knows its source),
    // with the drop delivered while it runs.
    void dropOnGroupLowerHalf()
    {
        ListSetup s;
        fillGrouped(*s.document);
        s.show();
        s.document->undoStack()->clear();
        QAbstractItemModel *model = s.view->model();
        // Q and R go to the lower half of the group row G.
        QMimeData *mime = model->mimeData({model->index(3, 0), model->index(4, 0)});
        QVERIFY(mime);
        const QRect groupRect = s.view->visualRect(model->index(0, 0));
        // QRect::bottom() is the last pixel row inside the rectangle, so one less is still within
        // the group's row and well inside its lower half.
        const QPoint lowerHalf(groupRect.left() + 100, groupRect.bottom() - 1);
        bool delivered = false;
        auto *drag = new QDrag(s.view.get());
        // The drag takes ownership of the mime data, so the test must not delete it. The events
        // below pass the same pointer while the drag is still alive.
        drag->setMimeData(mime);
        // Queued before exec(), which does not return until the drag is over, so the lambda runs
        // while the drag is active. Capturing locals by reference works because they outlive
        // exec(). cancel() ends the drag; no mouse release is ever sent that could do so.
        QTimer::singleShot(0, s.view.get(), [&] {
            QDragEnterEvent enter(lowerHalf, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s.view->viewport(), &enter);
            QDropEvent drop(lowerHalf, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s.view->viewport(), &drop);
            delivered = drop.isAccepted();
            QDrag::cancel();
        });
        drag->exec(Qt::MoveAction);
        QVERIFY(delivered);
        // The dropped rows become the group's first children in their old order: Q and R move from
        // rows 3 and 4 to 1 and 2, pushing A and B down. Both rows travel in one undo step.
        QCOMPARE(names(*s.document),
            QStringList({QStringLiteral("G"), QStringLiteral("Q"), QStringLiteral("R"), QStringLiteral("A"),
                QStringLiteral("B")}));
        QCOMPARE(s.document->index(1).data(Document::ParentRowRole).toInt(), 0);
        QCOMPARE(s.document->index(2).data(Document::ParentRowRole).toInt(), 0);
        QCOMPARE(s.document->undoStack()->count(), 1);
        saveScreenshot(s.view.get(), QStringLiteral("surfacelist-dropped-into-group"));
    }

    // The lower half of B, the group's last child followed by the top-level
    // Q: left of 52 pixels the rows land at the top level, from 52 on inside
    // the group.
    void levelSwitchAt52Pixels_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("parentRow");
        // A parent row of -1 means the top level and 0 means inside G. Offsets 51 and 52 pin the
        // switch to the exact pixel.
        QTest::newRow("x 30") << 30 << -1;
        QTest::newRow("x 51") << 51 << -1;
        QTest::newRow("x 52") << 52 << 0;
        QTest::newRow("x 70") << 70 << 0;
    }
    void levelSwitchAt52Pixels()
    {
        QFETCH(int, dx);
        QFETCH(int, parentRow);
        ListSetup s;
        fillGrouped(*s.document);
        s.show();
        QAbstractItemModel *model = s.view->model();
        QMimeData *mime = model->mimeData({model->index(4, 0)});
        const QRect rect = s.view->visualRect(model->index(2, 0));
        const QPoint point(rect.left() + dx, rect.bottom() - 1);
        QMimeData *sent = mime;
        auto *drag = new QDrag(s.view.get());
        drag->setMimeData(sent);
        // Starts at -2 because -1 is a real answer for the parent, so a lambda that never ran
        // cannot pass for a top-level drop.
        int dropRow = -2;
        int dropParent = -2;
        QTimer::singleShot(0, s.view.get(), [&] {
            QDragEnterEvent enter(point, Qt::MoveAction, sent, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s.view->viewport(), &enter);
            QDragMoveEvent move(point, Qt::MoveAction, sent, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s.view->viewport(), &move);
            // Read after the move and before the drop, so these are the targets the view worked
            // out for the hovering position. The checks after exec() then confirm that the drop
            // landed where they pointed.
            dropRow = s.view->dropRow;
            dropParent = s.view->dropParentRow;
            QDropEvent drop(point, Qt::MoveAction, sent, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s.view->viewport(), &drop);
            QDrag::cancel();
        });
        drag->exec(Qt::MoveAction);
        // The row is 3 on either side of the switch, directly after B in row 2. Only the parent
        // differs, and the final order is G, A, B, R, Q in both cases.
        QCOMPARE(dropRow, 3);
        QCOMPARE(dropParent, parentRow);
        // R now stands after B, inside G or at the top level.
        QCOMPARE(names(*s.document).at(3), QStringLiteral("R"));
        QCOMPARE(s.document->index(3).data(Document::ParentRowRole).toInt(), parentRow);
    }

    void dropFromElsewhereIsIgnored()
    {
        ListSetup s;
        fillGrouped(*s.document);
        s.show();
        QAbstractItemModel *model = s.view->model();
        // No QDrag is created here, so nothing else takes ownership of the data. It also leaves
        // the drop without a source widget, which is what sets it apart from the drags above.
        std::unique_ptr<QMimeData> mime(model->mimeData({model->index(4, 0)}));
        QDragEnterEvent enter(rowPoint(*s.view, 0, 100), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s.view->viewport(), &enter);
        QDropEvent drop(rowPoint(*s.view, 0, 100), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so a flag found set afterwards could only come from the handling of this
        // event.
        drop.setAccepted(false);
        QApplication::sendEvent(s.view->viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(names(*s.document).last(), QStringLiteral("R"));
    }

    // --- Renaming, select all

    void renameInPlaceIsOneStep()
    {
        ListSetup s;
        fillFlat(*s.document, 2);
        s.show();
        s.document->undoStack()->clear();
        const QModelIndex index = s.view->model()->index(1, 0);
        s.view->edit(index);
        // Item views create their editors as children of the viewport, so this finds the one just
        // opened, or null if editing was refused.
        auto *editor = s.view->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("Quad 2"));
        // The editor starts after the icon column.
        QVERIFY(editor->geometry().left() >= SurfaceDelegate::iconColumnWidth);
        // Selecting the old text makes the typed name replace it instead of being added to it.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Floor"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits from the event loop.
        QTRY_COMPARE(names(*s.document).at(1), QStringLiteral("Floor"));
        QCOMPARE(s.document->undoStack()->count(), 1);
    }

    void noEditorOnLockedRow()
    {
        ListSetup s;
        fillFlat(*s.document, 2);
        s.show();
        // The lock is set on the document before edit() is called; the view then has to refuse the
        // request, leaving no line edit in the viewport.
        QVERIFY(s.document->setData(s.document->index(0), true, Document::LockedRole));
        s.view->edit(s.view->model()->index(0, 0));
        QVERIFY(!s.view->viewport()->findChild<QLineEdit *>());
    }

    void selectAllSkipsIsolatedRows()
    {
        ListSetup s;
        fillFlat(*s.document, 4);
        s.show();
        QItemSelection isolated;
        isolated.select(s.document->index(1), s.document->index(2));
        s.document->selectionModel()->select(isolated, QItemSelectionModel::ClearAndSelect);
        // Isolation takes the rows selected at the moment it is switched on, here 1 and 2.
        // Clearing the selection afterwards shows that it keeps them, because selectAll() still
        // reaches just those two.
        s.document->setObjectIsolation(true);
        s.document->selectionModel()->clearSelection();
        s.view->selectAll();
        QCOMPARE(selectedRows(*s.document), QVector<int>({1, 2}));
        // A click on an excluded row selects nothing.
        QTest::mouseClick(s.view->viewport(), Qt::LeftButton, {}, rowPoint(*s.view, 3, 80));
        QCOMPARE(selectedRows(*s.document), QVector<int>({1, 2}));
        saveScreenshot(s.view.get(), QStringLiteral("surfacelist-isolation"));
        s.document->setObjectIsolation(false);
    }

    void selectingChildExpandsItsGroup()
    {
        ListSetup s;
        fillGrouped(*s.document);
        s.show();
        QVERIFY(s.document->setData(s.document->index(0), false, Document::ExpandedRole));
        // A child of a collapsed group stays in the model but takes no space. Rows therefore keep
        // their numbers, and row 2 can still be selected below.
        QCOMPARE(s.view->sizeHintForIndex(s.view->model()->index(1, 0)), QSize(0, 0));
        s.document->selectionModel()->select(s.document->index(2), QItemSelectionModel::ClearAndSelect);
        QVERIFY(s.document->index(0).data(Document::ExpandedRole).toBool());
    }

    // --- Row painting

    void rowColours_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("isolated");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<int>("textAlpha");
        QTest::newRow("bits 52: selected, hidden, locked") << true << false << QColor(8, 162, 183) << 102;
        QTest::newRow("bits 48: hidden, locked") << false << false << QColor(139, 139, 139) << 76;
        QTest::newRow("excluded by isolation") << false << true << QColor(101, 101, 101) << 76;
    }
    void rowColours()
    {
        QFETCH(bool, selected);
        QFETCH(bool, isolated);
        QFETCH(QColor, background);
        QFETCH(int, textAlpha);
        ListSetup s;
        fillFlat(*s.document, 3);
        QVERIFY(s.document->setData(s.document->index(1), false, Document::VisibleRole));
        QVERIFY(s.document->setData(s.document->index(1), true, Document::LockedRole));
        if (isolated) {
            // Isolation needs a selection first, and choosing row 0 is what leaves row 1 excluded.
            // Row 0 stays selected in this case, so the branches below leave the selection alone.
            s.document->selectionModel()->select(s.document->index(0), QItemSelectionModel::ClearAndSelect);
            s.document->setObjectIsolation(true);
        }
        if (selected)
            s.document->selectionModel()->select(s.document->index(1), QItemSelectionModel::ClearAndSelect);
        else if (!isolated)
            s.document->selectionModel()->clearSelection();
        s.show();
        const QModelIndex index = s.view->model()->index(1, 0);
        QStyleOptionViewItem option;
        // The option is made by hand, so its selected flag has to match the selection set in the
        // document; otherwise the expected alpha would describe another state than the one
        // painted.
        option.state = selected ? QStyle::State_Selected : QStyle::State_None;
        const int bits = SurfaceDelegate::stateBits(option, index);
        QCOMPARE(SurfaceDelegate::stateColor(bits, false).alpha(), textAlpha);

        const QImage image = s.view->viewport()->grab().toImage();
        const QRect rect = s.view->visualRect(index);
        // The grabbed image is in device pixels while visualRect() is in logical ones, so each
        // coordinate is multiplied by the ratio before a pixel is read.
        const qreal ratio = image.devicePixelRatio();
        // Right of the lock, left of the label: background only.
        const QPoint probe(int((rect.left() + 41) * ratio), int((rect.top() + 2) * ratio));
        QCOMPARE(QColor(image.pixel(probe)), background);
        // The separator line closes every row.
        QCOMPARE(QColor(image.pixel(int((rect.left() + 41) * ratio), int(rect.bottom() * ratio))),
            QColor(84, 84, 84));
        // The label's text is painted in the state's colour: the darkest
        // pixel of the label area is the background blended with black at
        // the text alpha.
        int darkest = 255;
        // The loop stops short of rect.bottom() to leave out the separator. Its green of 84 is
        // darker than the text expected in the first two data rows, about 97, and would be taken
        // for the label.
        for (int y = rect.top(); y < rect.bottom(); ++y)
            for (int x = rect.left() + 44; x < rect.right() - 4; ++x)
                darkest = qMin(darkest, qGreen(image.pixel(int(x * ratio), int(y * ratio))));
        // Example for the selected row: green 162 at alpha 102 gives 162 * 153 / 255 = 97. The
        // tolerance of 3 absorbs rounding in the blending.
        const int expected = background.green() * (255 - textAlpha) / 255;
        QVERIFY2(qAbs(darkest - expected) <= 3, qPrintable(QStringLiteral("%1 vs %2").arg(darkest).arg(expected)));
        saveScreenshot(s.view.get(),
            QStringLiteral("surfacelist-row-%1").arg(QString::fromLatin1(QTest::currentDataTag()).left(7)));
        if (isolated)
            s.document->setObjectIsolation(false);
    }

    void lockedGroupScreenshot()
    {
        ListSetup s;
        fillGrouped(*s.document);
        QVERIFY(s.document->setData(s.document->index(0), true, Document::LockedRole));
        s.show();
        const QModelIndex child = s.view->model()->index(1, 0);
        // Only the group was locked, so the child's final state has to take its parent's lock into
        // account.
        QVERIFY(child.data(Document::FinalLockedRole).toBool());
        // A member of a locked group keeps its eye: a click changes nothing.
        const bool visible = child.data(Document::VisibleRole).toBool();
        QTest::mouseClick(s.view->viewport(), Qt::LeftButton, {}, rowPoint(*s.view, 1, 10));
        QCOMPARE(child.data(Document::VisibleRole).toBool(), visible);
        saveScreenshot(s.view.get(), QStringLiteral("surfacelist-locked-group"));
    }
};

KORVALITE_TEST_MAIN(TestSurfaceList)
#include "tst_surfacelist.moc"
