// The stage editor's gestures on a shown view, as the user makes them: shapes
// drawn point by point and committed with Return or dropped with Escape, the
// main window's commit and cancel, and the undo steps they leave.
#include "editor/items/graphicsmaskitem.h"
#include "editor/items/graphicspolygonitem.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicssurfacegroupitem.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/mask.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "tests/support/logcapture.h"
#include "tests/editor/itemtesthelpers.h"
#include "tests/editor/stagefixture.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QItemSelection>
#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QUndoStack>

namespace {

// Scene points on the 800 x 600 stage, well inside it.
const QVector<QPointF> kClicks{ QPointF(300, 200), QPointF(500, 220), QPointF(420, 420), QPointF(280, 380) };

// Press and release fall on the same scene point with no move between them, so the gesture stays a
// click and cannot turn into a drag. While a mask is being drawn, one such call adds one point.
void click(StageFixture &f, const QPointF &scenePoint)
{
    f.press(scenePoint);
    f.release(scenePoint);
}

// Gives null when the surface in that row is not a mask. The callers use the result at once, so
// they have to know what the row holds.
const Mask *maskAt(const Document &document, int row)
{
    return dynamic_cast<const Mask *>(document.surfaceAt(row));
}

// Fixes the corner numbering the tests rely on. Normalized y points up while scene y points down,
// so the rectangle's topLeft() is the bottom left on the stage. For kQuadB, corner 0 lands at
// scene (460, 480), corner 1 at (580, 480), corner 2 at (580, 360) and corner 3 at (460, 360).
QPolygonF normalizedRect(const QRectF &r)
{
    return QPolygonF({ r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft() });
}

// The corners have to be set before the position, because the position is taken from center(). For
// kQuadA that centre is (-0.6, 0.4). The caller receives a bare pointer and hands it on to
// insertSurface().
Quad *makeQuad(const QRectF &r, const QString &name = QStringLiteral("Quad"))
{
    auto *quad = new Quad(name);
    quad->setPositions(normalizedRect(r));
    quad->setPosition(quad->center(false));
    quad->setPerspective(true);
    return quad;
}

// On the 800 x 600 stage of the fixture, at scale 1: quad A (row 0) spans
// scene (160, 120) to (280, 240), quad B (row 1) (460, 360) to (580, 480).
const QRectF kQuadA(-0.8, 0.2, 0.4, 0.4);
// Both axes scale by half the stage height: scene x = 400 + 300 * x and scene y = 300 - 300 * y.
// So x 0.2 gives 460 and y -0.6 gives 480, while the far corner (0.6, -0.2) gives (580, 360).
const QRectF kQuadB(0.2, -0.6, 0.4, 0.4);

// The order matters, since tests address A as row 0 and B as row 1. The insertions leave no undo
// step behind: tests that follow with a single drag expect a count of exactly 1.
void addTwoQuads(StageFixture &f)
{
    insertSurface(f.document, makeQuad(kQuadA, QStringLiteral("A")));
    insertSurface(f.document, makeQuad(kQuadB, QStringLiteral("B")));
}

// The scene point nearest to a view pixel (the views run at scale 1).
QPointF scenePointOf(StageFixture &f, const QPoint &viewPoint)
{
    return f.view->mapToScene(viewPoint);
}

// A press on `from`, moves in whole view pixels along the way to each of
// `stops` (given in view pixels from the press), no release.
void dragThrough(StageFixture &f, const QPointF &from, const QVector<QPoint> &stops,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The steps are counted in view pixels from the press, so a stop is hit exactly. The fourth
    // step is (stop - last) * 4 / 4, with no rounding left, while the three before it may round to
    // a neighbouring pixel. No release is sent, which lets a test look at the scene in mid-drag.
    const QPoint start = f.at(from);
    f.press(from, modifiers);
    QPoint last(0, 0);
    for (const QPoint &stop : stops) {
        for (int k = 1; k <= 4; ++k)
            f.move(scenePointOf(f, start + last + (stop - last) * k / 4));
        last = stop;
    }
}

// Reads the corner from the surface in the document, not from the handle on the scene, so a check
// on it proves that the drag reached the document. The cast is unchecked: the row must hold a
// quad, and corner must be 0 to 3.
QPointF cornerOnStage(StageFixture &f, int row, int corner)
{
    return f.scene->mapFromNormalized(static_cast<Quad *>(f.document.surfaceAt(row))->positions().at(corner));
}

// QUndoStack::count() includes steps that were undone and can still be redone, so an undo followed
// by a redo does not change this number.
int undoCount(const Document &document)
{
    return document.undoStack()->count();
}

} // namespace

// Most tests send real mouse and key events to the fixture's view and then read the result back
// from the document. Edit modes appear as plain numbers throughout: 1 while a shape is drawn, 2
// while its points are edited, 0 for neither.
class TestInteraction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawMask_data();
    void drawMask();
    void maskBeingDrawnScreenshot();
    void mainWindowCommitsAndCancels();

    // Snapping.
    void snapRadius_data();
    void snapRadius();
    void snapHeldUntilOutside();
    void noSnap_data();
    void noSnap();
    void quadCornerNeverOnItsOwnCorner();
    void polygonVertexOnItsOwnVertex();
    void selectionGroupFollowsSelection();
    void snappedDragScreenshot();

    // Modes.
    void editModeMakesTheEditedItem();
    void outputModeOnlyLogs();
    void unknownSelectionModeIsDisplayOnly();

    // Gestures.
    void lineContainerDrawsTwoLines();
    void threeHandlesDraggedAreOneMove();
    void tabWalksSurfaces();
    void tabWalksHandlesInPointEditing();
    void backspaceRemovesSelectedSurface();
    void deleteInPointEditingRemovesVertexNotSurface();
};

// A mask needs three points to be kept. The rows sit on both sides of that limit, cover both
// Return and Enter, and show that Escape drops a shape even when it has enough points to be
// committed.
void TestInteraction::drawMask_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("kept");

    QTest::newRow("3 clicks and Return") << 3 << int(Qt::Key_Return) << true;
    QTest::newRow("4 clicks and Enter") << 4 << int(Qt::Key_Enter) << true;
    QTest::newRow("2 clicks and Return") << 2 << int(Qt::Key_Return) << false;
    QTest::newRow("3 clicks and Escape") << 3 << int(Qt::Key_Escape) << false;
    QTest::newRow("no click and Escape") << 0 << int(Qt::Key_Escape) << false;
}

void TestInteraction::drawMask()
{
    QFETCH(int, clicks);
    QFETCH(int, key);
    QFETCH(bool, kept);

    StageFixture f;
    f.focusView();
    f.document.addMask();
    // The row exists as soon as drawing starts, before the first point. Dropping the shape
    // therefore has to take a row out again, not just refrain from adding one.
    QCOMPARE(f.document.rowCount(), 1);
    auto *item = dynamic_cast<GraphicsMaskItem *>(f.scene->surfaceItems().value(0));
    QVERIFY(item);
    QCOMPARE(f.scene->editedItem(), item);
    QCOMPARE(item->editMode(), 1);

    for (int i = 0; i < clicks; ++i)
        click(f, kClicks.at(i));
    // Points go into the document's mask as they are clicked, not at the commit.
    QCOMPARE(maskAt(f.document, 0)->positions().size(), clicks);

    // The key goes to the view, not to the item, so this also covers the path by which the view
    // passes it on to the shape being drawn.
    QTest::keyClick(f.view.get(), Qt::Key(key));

    QVERIFY(!f.scene->editedItem());
    // Drawing gathers the creation and the points into one undo macro. If the commit or the drop
    // left it open, later edits would be swallowed by it, so neither an open nor a pending macro
    // may remain.
    QCOMPARE(f.document.openMacroCount(), 0);
    QVERIFY(f.document.pendingMacroNames().isEmpty());
    if (kept) {
        QCOMPARE(f.document.rowCount(), 1);
        const Mask *mask = maskAt(f.document, 0);
        QCOMPARE(mask->editMode(), 0);
        QCOMPARE(mask->positions().size(), clicks);
        for (int i = 0; i < clicks; ++i)
            QVERIFY2(nearPoint(f.scene->mapFromNormalized(mask->positions().at(i)), kClicks.at(i), 1e-6),
                qPrintable(pointText(f.scene->mapFromNormalized(mask->positions().at(i)))));
        // The creation and every point: one step.
        QCOMPARE(f.document.undoStack()->count(), 1);
        QCOMPARE(f.document.undoStack()->text(0), QStringLiteral("Create Mask"));
    } else {
        QCOMPARE(f.document.rowCount(), 0);
        // Index 0 together with canUndo() being false means the dropped mask left nothing to undo.
        // A step left here would let the user undo something that was never kept.
        QCOMPARE(f.document.undoStack()->index(), 0);
        QVERIFY(!f.document.undoStack()->canUndo());
    }
    // The next click is an ordinary one again: nothing is drawn.
    click(f, QPointF(100, 100));
    QCOMPARE(f.document.rowCount(), kept ? 1 : 0);
    if (kept) {
        const QPolygonF drawn = maskAt(f.document, 0)->positions();
        QCOMPARE(drawn.size(), clicks);
        // Undoing the single step takes away the mask with its points, and redo has to restore
        // them exactly, hence the tolerance of 0.0. The count stays at 1 because redo replays the
        // step instead of recording a new one.
        f.document.undo();
        QCOMPARE(f.document.rowCount(), 0);
        f.document.redo();
        QCOMPARE(f.document.rowCount(), 1);
        QCOMPARE(f.document.undoStack()->count(), 1);
        QVERIFY(samePolygon(maskAt(f.document, 0)->positions(), drawn, 0.0));
    } else {
        // Nothing to bring back either.
        QVERIFY(!f.document.undoStack()->canRedo());
        f.document.redo();
        QCOMPARE(f.document.rowCount(), 0);
    }
}

void TestInteraction::maskBeingDrawnScreenshot()
{
    StageFixture f;
    f.focusView();
    f.document.addMask();
    for (int i = 0; i < 3; ++i)
        click(f, kClicks.at(i));
    // The frame is taken before any commit, with three points set. The check at the end makes sure
    // that painting it did not end the drawing.
    const QImage frame = f.frame();
    saveArtifact(frame, QStringLiteral("interaction_mask_drawn.png"));
    // The open outline runs through the points drawn: the pixels between the
    // first two are lit, the middle of the would-be closing edge is not.
    const QPoint onEdge = f.at((kClicks.at(0) + kClicks.at(1)) / 2.0);
    // The middle of the first edge is (400, 210). The line may be rasterised a pixel off, so the
    // rows above and below are tried as well, and one pixel with a lightness above 60 of 255 is
    // enough.
    bool lit = false;
    for (int dy = -1; dy <= 1 && !lit; ++dy)
        lit = frame.pixelColor(onEdge + QPoint(0, dy)).lightness() > 60;
    QVERIFY2(lit, "the drawn edge is not shown");
    QCOMPARE(f.scene->editedItem()->editMode(), 1);
}

void TestInteraction::mainWindowCommitsAndCancels()
{
    MainWindow window;
    Document &document = *window.document();
    GraphicsScene *scene = window.positionScene();
    QVERIFY(scene);
    const int before = document.rowCount();

    // Nothing edited: nothing to commit, nothing to cancel.
    QVERIFY(window.validateEditedItem());
    window.cancelEditedItem();
    QCOMPARE(document.rowCount(), before);

    // Cancelled while drawn: gone without a step.
    document.addMask();
    GraphicsSurfaceItem *item = scene->editedItem();
    QVERIFY(item);
    // The item's creation methods are called directly with scene points, without a view in
    // between. The press is what adds a point: the cases below leave out the release and still
    // gather their points.
    item->creationMousePress(scene->mapFromNormalized(QPointF(-0.5, 0.5)));
    item->creationMouseRelease(scene->mapFromNormalized(QPointF(-0.5, 0.5)));
    window.cancelEditedItem();
    QVERIFY(!scene->editedItem());
    QCOMPARE(document.rowCount(), before);
    QVERIFY(!document.undoStack()->canUndo());

    // Two points cannot make a mask: the commit fails and drops it.
    document.addMask();
    // The edited item is fetched again after each addMask(), because the previous one belonged to
    // a mask that has been dropped.
    item = scene->editedItem();
    QVERIFY(item);
    item->creationMousePress(scene->mapFromNormalized(QPointF(-0.5, 0.5)));
    item->creationMousePress(scene->mapFromNormalized(QPointF(0.5, 0.5)));
    QVERIFY(!window.validateEditedItem());
    QCOMPARE(document.rowCount(), before);
    QVERIFY(!document.undoStack()->canUndo());

    // Three points commit as one step.
    document.addMask();
    item = scene->editedItem();
    QVERIFY(item);
    item->creationMousePress(scene->mapFromNormalized(QPointF(-0.5, 0.5)));
    item->creationMousePress(scene->mapFromNormalized(QPointF(0.5, 0.5)));
    item->creationMousePress(scene->mapFromNormalized(QPointF(0.0, -0.5)));
    QVERIFY(window.validateEditedItem());
    QVERIFY(!scene->editedItem());
    QCOMPARE(document.rowCount(), before + 1);
    // A count of 1 after three masks were started shows that neither the cancelled nor the failed
    // one left a step.
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Create Mask"));
    // Committed: a cancel has nothing left to take.
    window.cancelEditedItem();
    QCOMPARE(document.rowCount(), before + 1);
}

// --- Snapping -----------------------------------------------------------------------------------

void TestInteraction::snapRadius_data()
{
    // Distances are compared squared against 100, and the limit itself is outside: 9 pixels give
    // 81 and snap, 10 give 100 and do not. The diagonal rows, 36 + 49 = 85 and 49 + 64 = 113, show
    // that the zone is a circle and not a square.
    QTest::addColumn<QPoint>("miss");
    QTest::addColumn<bool>("snaps");
    // The default "scene/sqrtSnappingDistance" of 100: ten view pixels.
    QTest::newRow("9 px right") << QPoint(9, 0) << true;
    QTest::newRow("10 px right") << QPoint(10, 0) << false;
    QTest::newRow("9 px below") << QPoint(0, 9) << true;
    QTest::newRow("6, 7 px (85)") << QPoint(6, 7) << true;
    QTest::newRow("7, 8 px (113)") << QPoint(7, 8) << false;
}

void TestInteraction::snapRadius()
{
    QFETCH(QPoint, miss);
    QFETCH(bool, snaps);
    StageFixture f;
    addTwoQuads(f);
    f.focusView();
    f.selectRow(1);
    const QPointF from = cornerOnStage(f, 1, 0);
    const QPointF target = cornerOnStage(f, 0, 2);
    // The way from corner 0 of B at (460, 480) to corner 2 of A at (280, 120) is (-180, -360).
    // Adding the miss puts the pointer that far beside the target at the end of the drag.
    const QPoint way = (target - from).toPoint() + miss;
    dragThrough(f, from, { way });
    f.release(scenePointOf(f, f.at(from) + way));
    const QPointF landed = cornerOnStage(f, 1, 0);
    // A snapped corner lies on the target itself, whatever the miss was. An unsnapped one follows
    // the pointer, so it keeps the full miss.
    const QPointF expected = snaps ? target : target + QPointF(miss);
    QVERIFY2(nearPoint(landed, expected, 1e-6), qPrintable(pointText(landed)));
    // The drag is one step.
    QCOMPARE(undoCount(f.document), 1);
    QCOMPARE(f.document.undoStack()->text(0), QStringLiteral("Move"));
}

void TestInteraction::snapHeldUntilOutside()
{
    StageFixture f;
    addTwoQuads(f);
    f.focusView();
    f.selectRow(1);
    const QPointF from = cornerOnStage(f, 1, 0);
    const QPointF target = cornerOnStage(f, 0, 2);
    const QPoint way = (target - from).toPoint();
    // A fast move straight into the radius, then slow moves away: held while
    // the free position stays inside 1.2 times the radius (120 squared
    // pixels), free again beyond.
    dragThrough(f, from, { way + QPoint(9, 0) });
    QVERIFY2(f.scene->isSnapped(), qPrintable(pointText(from) + pointText(target) + pointText(cornerOnStage(f, 1, 0))));
    QVERIFY(nearPoint(cornerOnStage(f, 1, 0), target, 1e-6));
    const QPoint start = f.at(from);
    // An offset of 10 gives 100, which would not start a snap (see snapRadius) but does not end
    // one. The next move gives 100 + 16 = 116, still under 120, and 11 pixels give 121, which lets
    // go. This gap keeps a corner from flickering at the edge of the radius.
    f.move(scenePointOf(f, start + way + QPoint(10, 0)));
    QVERIFY(f.scene->isSnapped());
    f.move(scenePointOf(f, start + way + QPoint(10, 4)));
    QVERIFY(f.scene->isSnapped());
    QVERIFY2(nearPoint(cornerOnStage(f, 1, 0), target, 1e-6), qPrintable(pointText(cornerOnStage(f, 1, 0))));
    f.move(scenePointOf(f, start + way + QPoint(11, 0)));
    QVERIFY(!f.scene->isSnapped());
    QVERIFY2(nearPoint(cornerOnStage(f, 1, 0), target + QPointF(11, 0), 1e-6), qPrintable(pointText(cornerOnStage(f, 1, 0))));
    f.release(scenePointOf(f, start + way + QPoint(11, 0)));
    // Checked again after the release, so that no snap state is carried into the next drag.
    QVERIFY(!f.scene->isSnapped());
}

void TestInteraction::noSnap_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("Shift held") << QStringLiteral("shift");
    QTest::newRow("no focused view") << QStringLiteral("unfocused");
    QTest::newRow("snapping off") << QStringLiteral("off");
}

void TestInteraction::noSnap()
{
    QFETCH(QString, why);
    StageFixture f;
    addTwoQuads(f);
    if (why == QLatin1String("unfocused")) {
        // The press that starts the drag would otherwise give the view focus by Qt's
        // click-to-focus. Both the view and its viewport have to refuse it, and the hasFocus()
        // check below confirms that the condition held during the drag.
        f.view->setFocusPolicy(Qt::NoFocus);
        f.view->viewport()->setFocusPolicy(Qt::NoFocus);
        f.view->clearFocus();
    } else {
        f.focusView();
    }
    if (why == QLatin1String("off"))
        f.scene->setSnapping(false);
    f.selectRow(1);
    const QPointF from = cornerOnStage(f, 1, 0);
    const QPointF target = cornerOnStage(f, 0, 2);
    // Straight up first, then onto the target, so that Shift's axis lock
    // (vertical here) keeps the corner 3 pixels beside it.
    const QPoint way = (target - from).toPoint() + QPoint(3, 0);
    // The same modifiers go with the release too, so Shift counts as held to the very end of the
    // gesture.
    const Qt::KeyboardModifiers modifiers = why == QLatin1String("shift") ? Qt::ShiftModifier : Qt::NoModifier;
    dragThrough(f, from, { QPoint(0, way.y()), way }, modifiers);
    QCOMPARE(f.view->hasFocus(), why != QLatin1String("unfocused"));
    QVERIFY(!f.scene->isSnapped());
    f.release(scenePointOf(f, f.at(from) + way), modifiers);
    const QPointF landed = cornerOnStage(f, 1, 0);
    // A miss of 3 pixels is well inside the radius (9 against 100), so a snap would leave a
    // distance of 0. The limit of 2.5 tells that from a free landing with some room for rounding.
    QVERIFY2(QLineF(landed, target).length() > 2.5, qPrintable(pointText(landed)));
}

void TestInteraction::quadCornerNeverOnItsOwnCorner()
{
    StageFixture f;
    addTwoQuads(f);
    f.focusView();
    f.selectRow(1);
    const QPointF from = cornerOnStage(f, 1, 0);
    const QPointF own = cornerOnStage(f, 1, 1);
    // Ends 5 pixels short of the quad's own corner 1, at (575, 480). 25 is far below 100, so the
    // corner would be pulled in if its own corners counted as targets.
    const QPoint way = (own - from).toPoint() + QPoint(-5, 0);
    dragThrough(f, from, { way });
    f.release(scenePointOf(f, f.at(from) + way));
    QVERIFY2(nearPoint(cornerOnStage(f, 1, 0), own + QPointF(-5, 0), 1e-6), qPrintable(pointText(cornerOnStage(f, 1, 0))));
    // Its own corners are never among the targets, the other quad's are.
    GraphicsQuadItem *b = dynamic_cast<GraphicsQuadItem *>(f.scene->surfaceItems().at(1));
    GraphicsQuadItem *a = dynamic_cast<GraphicsQuadItem *>(f.scene->surfaceItems().at(0));
    // Selecting the handle makes it the moving one, and the targets are worked out relative to
    // what moves.
    b->cornerHandle(0)->setSelected(true);
    QVERIFY(!f.scene->targetHandles().contains(b->cornerHandle(1)));
    QVERIFY(f.scene->targetHandles().contains(a->cornerHandle(1)));
}

void TestInteraction::polygonVertexOnItsOwnVertex()
{
    StageFixture f;
    auto *polygon = new K4::Polygon;
    polygon->setPositions(normalizedRect(kQuadB));
    polygon->setPosition(polygon->center(false));
    insertSurface(f.document, polygon);
    f.focusView();
    f.selectRow(0);
    // Point editing has to be on before the vertex handles can be grabbed, which the visibility
    // check below confirms.
    f.document.setEditMode(0, 2);
    auto *item = dynamic_cast<GraphicsPolygonItem *>(f.scene->surfaceItems().at(0));
    QVERIFY(item && item->handle(0)->isVisible());
    const QPointF from = item->handle(0)->scenePos();
    const QPointF opposite = item->handle(2)->scenePos();
    // A miss of (-5, 3) is 25 + 9 = 34 squared pixels, inside the radius. Unlike a quad's corner,
    // a polygon's vertex does snap to another vertex of the same shape.
    const QPoint way = (opposite - from).toPoint() + QPoint(-5, 3);
    dragThrough(f, from, { way });
    f.release(scenePointOf(f, f.at(from) + way));
    const QPointF landed = f.scene->mapFromNormalized(polygon->positions().at(0));
    QVERIFY2(nearPoint(landed, opposite, 1e-6), qPrintable(pointText(landed)));
}

void TestInteraction::selectionGroupFollowsSelection()
{
    StageFixture f;
    addTwoQuads(f);
    GraphicsSurfaceGroupItem *group = f.scene->selectionGroupItem();
    QVERIFY(group && !group->isVisible());
    // One range from row 0 to row 1 selects both quads in a single change.
    QItemSelection both(f.document.index(0, 0), f.document.index(1, 0));
    f.document.selectionModel()->select(both, QItemSelectionModel::ClearAndSelect);
    QVERIFY(group->isVisible());
    QCOMPARE(group->childItemList().size(), 2);
    // With a single surface left, the group is not just hidden but emptied too, so it keeps no
    // hold on items that are no longer selected together.
    f.selectRow(1);
    QVERIFY(!group->isVisible());
    QVERIFY(group->childItemList().isEmpty());
    f.document._setSelectionMode(Document::OutputsSelectionMode);
    // Selects the items on the scene directly, past the document's selection model, to show that
    // two selected items do not bring the group up in this mode.
    for (GraphicsSurfaceItem *item : f.scene->surfaceItems())
        item->setSelected(true);
    f.scene->invalidateSnappingHandles();
    QVERIFY(!group->isVisible());
}

void TestInteraction::snappedDragScreenshot()
{
    StageFixture f;
    addTwoQuads(f);
    f.focusView();
    f.selectRow(1);
    const QPointF from = cornerOnStage(f, 1, 0);
    const QPointF target = cornerOnStage(f, 0, 2);
    // 16 + 25 = 41 squared pixels, so the picture shows a corner held on the target while the
    // pointer is beside it.
    const QPoint way = (target - from).toPoint() + QPoint(4, -5);
    dragThrough(f, from, { way });
    QVERIFY(f.scene->isSnapped());
    const QImage frame = f.frame();
    saveArtifact(frame, QStringLiteral("interaction_snapped_drag.png"));
    f.release(scenePointOf(f, f.at(from) + way));
    QVERIFY(nearPoint(cornerOnStage(f, 1, 0), target, 1e-6));
    // The dragged quad's outline now runs from the shared corner: a pixel a
    // little along its new edge towards its corner 1 is lit.
    const QPointF along = target + (cornerOnStage(f, 1, 1) - target) * 0.5;
    // The edge runs from (280, 120) to (580, 480), so the point tested is its middle, (430, 300).
    // Neither quad had an outline there before the drag.
    bool lit = false;
    const QImage after = f.frame();
    for (int dy = -1; dy <= 1 && !lit; ++dy)
        lit = after.pixelColor(f.at(along) + QPoint(0, dy)).lightness() > 60;
    QVERIFY(lit);
}

// --- Modes ------------------------------------------------------------------------------------------

void TestInteraction::editModeMakesTheEditedItem()
{
    StageFixture f;
    addTwoQuads(f);
    f.focusView();
    f.document.setEditMode(0, 1);
    GraphicsSurfaceItem *a = f.scene->surfaceItems().at(0);
    GraphicsSurfaceItem *b = f.scene->surfaceItems().at(1);
    QCOMPARE(f.scene->editedItem(), a);
    QVERIFY(a->isSelected());
    QVERIFY(f.scene->hasFocus());
    // A second one replaces it (the document ends the first one's mode).
    f.document.setEditMode(1, 2);
    QCOMPARE(f.scene->editedItem(), b);
    QVERIFY(b->isSelected());
    // The first leaving its mode again changes nothing.
    f.document.setEditMode(0, 0);
    // The end of a mode on a surface that is no longer the edited one must not clear the edited
    // item. Otherwise switching straight from one surface to another could lose the second.
    QCOMPARE(f.scene->editedItem(), b);
    f.document.setEditMode(1, 0);
    QVERIFY(!f.scene->editedItem());
}

void TestInteraction::outputModeOnlyLogs()
{
    StageFixture f;
    addTwoQuads(f);
    // The object name is part of the expected message, so it has to be set before the mode
    // changes.
    f.scene->setObjectName(QStringLiteral("PositionScene"));
    f.document._setSelectionMode(Document::OutputsSelectionMode);
    LogCapture log;
    f.document.setEditMode(0, 1);
    QVERIFY(!f.scene->editedItem());
    // The three numbers are the row, the old mode and the new mode. The text spells out the
    // method's full signature, so changing its parameter types breaks this check.
    QVERIFY(log.contains(QStringLiteral(
        "virtual void GraphicsScene::modeChanged(int, Surface::EditMode, Surface::EditMode) \"PositionScene\" 0 0 1")));
}

void TestInteraction::unknownSelectionModeIsDisplayOnly()
{
    StageFixture f;
    addTwoQuads(f);
    // Calls the scene's handler directly with the old and the new mode, leaving the document's own
    // mode as it is. A value the scene does not know makes the items display-only, and going back
    // to 0 has to lift that again.
    f.scene->selectionModeChanged(0, 7);
    for (GraphicsSurfaceItem *item : f.scene->surfaceItems())
        QVERIFY(item->isDisplayOnly());
    f.scene->selectionModeChanged(7, 0);
    for (GraphicsSurfaceItem *item : f.scene->surfaceItems())
        QVERIFY(!item->isDisplayOnly());
}

// --- Gestures ---------------------------------------------------------------------------------------

void TestInteraction::lineContainerDrawsTwoLines()
{
    StageFixture f;
    f.focusView();
    f.document.addLines(new LineContainer(QStringLiteral("Lines")));
    QVERIFY(f.scene->editedItem());
    QCOMPARE(f.scene->editedItem()->editMode(), 1);
    // Here a drag draws one line from press to release, and the container stays in drawing mode
    // for the next one. Return ends the whole container, not a single line.
    f.drag(QPointF(200, 200), QPointF(400, 220));
    f.drag(QPointF(250, 400), QPointF(500, 380));
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    QVERIFY(!f.scene->editedItem());
    const auto *lines = dynamic_cast<const LineContainer *>(f.document.surfaceAt(0));
    QVERIFY(lines);
    QCOMPARE(lines->lineCount(), 2);
    QCOMPARE(lines->lineAt(0)->positions().size(), 2);
    QCOMPARE(lines->lineAt(1)->positions().size(), 2);
    QVERIFY(lines->lineAt(0)->positions() != lines->lineAt(1)->positions());
}

void TestInteraction::threeHandlesDraggedAreOneMove()
{
    StageFixture f;
    addTwoQuads(f);
    f.focusView();
    f.selectRow(1);
    auto *b = dynamic_cast<GraphicsQuadItem *>(f.scene->surfaceItems().at(1));
    const QPolygonF before = static_cast<Quad *>(f.document.surfaceAt(1))->positions();
    for (int i = 0; i < 3; ++i)
        b->cornerHandle(i)->setSelected(true);
    QCOMPARE(f.scene->movingHandles().size(), 3);
    const QPointF from = b->cornerHandle(0)->scenePos();
    // The drag grabs corner 0, and the other selected corners follow by the same (30, 40). Corner
    // 3 is not selected and has to stay where it is.
    dragThrough(f, from, { QPoint(30, 40) });
    f.release(scenePointOf(f, f.at(from) + QPoint(30, 40)));
    const QPolygonF after = static_cast<Quad *>(f.document.surfaceAt(1))->positions();
    for (int i = 0; i < 3; ++i)
        QVERIFY(nearPoint(f.scene->mapFromNormalized(after.at(i)), f.scene->mapFromNormalized(before.at(i)) + QPointF(30, 40), 1e-6));
    QVERIFY(nearPoint(after.at(3), before.at(3), 1e-9));
    QCOMPARE(undoCount(f.document), 1);
    QCOMPARE(f.document.undoStack()->text(0), QStringLiteral("Move"));
    f.document.undo();
    QVERIFY(samePolygon(static_cast<Quad *>(f.document.surfaceAt(1))->positions(), before));
    f.document.redo();
    QCOMPARE(undoCount(f.document), 1);
    QVERIFY(samePolygon(static_cast<Quad *>(f.document.surfaceAt(1))->positions(), after));
}

void TestInteraction::tabWalksSurfaces()
{
    StageFixture f;
    addTwoQuads(f);
    insertSurface(f.document, makeQuad(QRectF(-0.2, -0.2, 0.3, 0.3), QStringLiteral("C")));
    f.focusView();
    f.selectRow(1);
    // The walk follows the row order and wraps at both ends: from row 1 to 2, then to 0, and
    // backwards from 0 to 2.
    QTest::keyClick(f.view.get(), Qt::Key_Tab);
    QCOMPARE(f.document.selectionModel()->selectedRows(), QModelIndexList{ f.document.index(2, 0) });
    QTest::keyClick(f.view.get(), Qt::Key_Tab);
    QCOMPARE(f.document.selectionModel()->selectedRows(), QModelIndexList{ f.document.index(0, 0) });
    QTest::keyClick(f.view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(f.document.selectionModel()->selectedRows(), QModelIndexList{ f.document.index(2, 0) });
    QCOMPARE(f.scene->previousItem(f.scene->surfaceItems().at(0)), f.scene->surfaceItems().at(2));
    // Null behaves as if it stood at index -1: one forward is item 0, and one back, -2 wrapped
    // among three, is item 1.
    QCOMPARE(f.scene->nextItem(nullptr), f.scene->surfaceItems().at(0));
    QCOMPARE(f.scene->previousItem(nullptr), f.scene->surfaceItems().at(1));
}

void TestInteraction::tabWalksHandlesInPointEditing()
{
    StageFixture f;
    auto *mask = new Mask;
    mask->setPositions(normalizedRect(kQuadB));
    mask->setPosition(mask->center(false));
    insertSurface(f.document, mask);
    f.focusView();
    f.selectRow(0);
    f.document.setEditMode(0, 2);
    auto *item = dynamic_cast<GraphicsMaskItem *>(f.scene->surfaceItems().at(0));
    QVERIFY(item);
    // Nothing selected among the points: Tab is taken and does nothing.
    QTest::keyClick(f.view.get(), Qt::Key_Tab);
    QCOMPARE(f.scene->editedItem(), item);
    item->handle(1)->setSelected(true);
    QTest::keyClick(f.view.get(), Qt::Key_Tab);
    QVERIFY(item->handle(2)->isSelected());
    QVERIFY(!item->handle(1)->isSelected());
    QTest::keyClick(f.view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    // Two steps back from handle 2 pass handle 1 and end on handle 0.
    QTest::keyClick(f.view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(item->handle(0)->isSelected());
    QCOMPARE(f.scene->editedItem(), item);
    // Escape leaves the point editing, the mask stays selected.
    QTest::keyClick(f.view.get(), Qt::Key_Escape);
    QVERIFY(!f.scene->editedItem());
    QCOMPARE(mask->editMode(), 0);
    QVERIFY(item->isSelected());
    QCOMPARE(f.document.rowCount(), 1);
}

void TestInteraction::backspaceRemovesSelectedSurface()
{
    StageFixture f;
    addTwoQuads(f);
    f.focusView();
    f.selectRow(1);
    QTest::keyClick(f.view.get(), Qt::Key_Backspace);
    QCOMPARE(f.document.rowCount(), 1);
    QCOMPARE(f.document.surfaceAt(0)->name(), QStringLiteral("A"));
    QCOMPARE(undoCount(f.document), 1);
    QCOMPARE(f.document.undoStack()->text(0), QStringLiteral("Remove Surface(s)"));
}

void TestInteraction::deleteInPointEditingRemovesVertexNotSurface()
{
    StageFixture f;
    auto *mask = new Mask;
    QPolygonF points = normalizedRect(kQuadB);
    // The extra point lies at scene (520, 330), well apart from the four corners, so the click
    // below can only pick this one. Removing it has to leave the plain rectangle with its points
    // in their old order.
    points.insert(1, QPointF(0.4, -0.1));
    mask->setPositions(points);
    mask->setPosition(mask->center(false));
    insertSurface(f.document, mask);
    f.focusView();
    f.selectRow(0);
    f.document.setEditMode(0, 2);
    auto *item = dynamic_cast<GraphicsMaskItem *>(f.scene->surfaceItems().at(0));
    QVERIFY(item);
    // A click on a point selects it alone, as the user picks it.
    const QPointF vertex = item->handle(1)->scenePos();
    f.press(vertex);
    f.release(vertex);
    QVERIFY(item->handle(1)->isSelected());
    QTest::keyClick(f.view.get(), Qt::Key_Delete);
    QCOMPARE(f.document.rowCount(), 1);
    QCOMPARE(mask->positions().size(), 4);
    QVERIFY(samePolygon(mask->positions(), normalizedRect(kQuadB)));
    // Nothing selected: Delete still never takes the edited mask away.
    for (QGraphicsItem *selected : f.scene->selectedItems())
        selected->setSelected(false);
    // With no point selected, the key must not fall through to removing the surface, as it does
    // outside point editing in backspaceRemovesSelectedSurface().
    QTest::keyClick(f.view.get(), Qt::Key_Backspace);
    QCOMPARE(f.document.rowCount(), 1);
    QCOMPARE(mask->editMode(), 2);
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included after it for the test to link.
KORVALITE_TEST_MAIN(TestInteraction)
#include "tst_interaction.moc"
