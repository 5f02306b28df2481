// The editing items and their handles driven on a shown view: quad corner
// drags with and without perspective, the rotation and scale handles, the
// Shift axis lock and angle steps, the arrow keys, the input-side Home key,
// and the zero-sized stage that commits nothing.
#include "core/geometry.h"
#include "editor/items/graphicsmeshitem.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/surfacehandle.h"
#include "surfaces/quad.h"
#include "tests/editor/stagefixture.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QUndoStack>

namespace {

// Puts a quad into a document, drives its scene item with simulated mouse moves, keys or direct
// calls, then checks that the item, the document's corners and the undo stack agree. Input reaches
// the item or its handles, the item commits normalized corners to the document, and undo or redo
// brings the item back through the model. Handles are dragged after the row is selected, since
// that is what shows them. Cases that need focus or pixels build the fixture with a view; the
// others work on the scene alone. The fixtures are locals, so no case depends on what another left
// behind.
const QPolygonF kCorners({ QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0.5, 0.5), QPointF(-0.5, 0.5) });

// Corners are in normalized stage coordinates and run round the quad from 0 to 3. The order of the
// setters matters: center(false) reads the corners just set, so the position must come after
// setPositions. Callers hand the raw pointer to insertSurface and do not delete it.
Quad *makeQuad(bool perspective, const QPolygonF &corners = kCorners)
{
    auto *quad = new Quad(QStringLiteral("Quad"));
    quad->setPositions(corners);
    quad->setPosition(quad->center(false));
    quad->setPerspective(perspective);
    return quad;
}

// Gives null both for a row outside the list and for an item that is not a quad, because value()
// falls back to a null pointer and dynamic_cast passes null on. Call it after insertSurface.
GraphicsQuadItem *quadItem(StageFixture &f, int row = 0)
{
    return dynamic_cast<GraphicsQuadItem *>(f.scene->surfaceItems().value(row));
}

// Compares index by index, so the same outline listed from another starting corner counts as
// different. The size test comes first and keeps b.at(i) in range.
bool samePolygon(const QPolygonF &a, const QPolygonF &b, double tolerance = 1e-9)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!nearPoint(a.at(i), b.at(i), tolerance))
            return false;
    }
    return true;
}

// Used for the failure messages, where the actual corners say more than a bare false.
QString polygonText(const QPolygonF &p)
{
    QStringList parts;
    for (const QPointF &point : p)
        parts << pointText(point);
    return parts.join(QLatin1Char(' '));
}

// Sends a key to an item's or handle's key handling as the scene does.
template <class T>
bool sendKey(T *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    // A new QKeyEvent starts out accepted. Without this ignore() the function would return true
    // even when the target did nothing with the key.
    event.ignore();
    target->handleKeyPressEvent(&event);
    return event.isAccepted();
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name without that ending, so the two have to be renamed together.
class TestItems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newItemHasNoRowAndHiddenHandles();
    void cornerDrag_data();
    void cornerDrag();
    void selectedQuadShowsHandles();
    void rotateHandleTurnsAndUndoRestores();
    void shiftDragStaysOnItsAxis();
    void snapAngle_data();
    void snapAngle();
    void rotateHandleKeys_data();
    void rotateHandleKeys();
    void scaleHandle();
    void scaleHandleOnPivotIsRefused();
    void arrowKeys_data();
    void arrowKeys();
    void altArrowMovesCornerAlongItsEdge();
    void uvHomeCoversMediaAtItsRatio();
    void zeroStageCommitsNothing();
    void handlePictures();
    void blockedSceneKeepsGeometry();
    void cornerNavigationAndSelection();
};

void TestItems::newItemHasNoRowAndHiddenHandles()
{
    // The item belongs to no scene or document here, which is why its index is -1 and its handle
    // groups stay hidden although the handles themselves exist.
    GraphicsQuadItem item(nullptr, false);
    QCOMPARE(item.surfaceIndex(), -1);
    QCOMPARE(item.type(), QGraphicsItem::UserType + 2);
    QVERIFY(!item.outerHandleGroup()->isVisible());
    QVERIFY(!item.innerHandleGroup()->isVisible());
    QVERIFY(item.rotateHandle() && item.scaleHandle() && item.pivotItem());
    QVERIFY(isInvalidPoint(item.shiftAnchor()));

    GraphicsSurfaceItemWithPolygon bare(Qt::white, nullptr, false, false);
    QVERIFY(!bare.nameLabel() && !bare.rotateHandle() && !bare.scaleHandle() && !bare.pivotItem());
    // With no label and no handles created, these two calls pass simply by returning: both have to
    // cope with the null members checked above.
    bare.setNameText(QStringLiteral("x"));
    bare.setHandlesVisible(true);
}

void TestItems::cornerDrag_data()
{
    QTest::addColumn<bool>("perspective");
    QTest::newRow("perspective off: neighbours follow") << false;
    QTest::newRow("perspective on: the corner alone") << true;
}

// One drag of corner 0 is followed through the document, the undo stack and the item, then undone
// and redone. The two rows differ in what corners 1 and 3 do; corner 2, opposite the dragged one,
// stays put in both.
void TestItems::cornerDrag()
{
    QFETCH(bool, perspective);
    StageFixture f;
    insertSurface(f.document, makeQuad(perspective));
    f.selectRow(0);
    GraphicsQuadItem *item = quadItem(f);
    QVERIFY(item);
    QVERIFY(item->cornerHandle(0)->isVisible());
    const QPolygonF before = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    // Inserting the surface and selecting its row leave the stack empty, so the single entry
    // counted after the drag comes from the drag alone.
    QCOMPARE(f.document.undoStack()->count(), 0);

    const QPointF from = item->cornerHandle(0)->scenePos();
    const QPointF to = from + QPointF(-40, 30);
    f.drag(from, to, 5);

    const QPolygonF after = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    // The expected corner is worked out from the scene point of the release, so the check does not
    // depend on the size of the stage.
    const QPointF p = f.scene->mapToNormalized(to);
    QVERIFY2(nearPoint(after.at(0), p, 1e-9), qPrintable(polygonText(after)));
    QVERIFY(nearPoint(after.at(2), before.at(2)));
    if (perspective) {
        QVERIFY(nearPoint(after.at(1), before.at(1)));
        QVERIFY(nearPoint(after.at(3), before.at(3)));
    } else {
        // Without perspective the quad stays a rectangle: corner 1 keeps its x and takes the new
        // y, corner 3 takes the new x and keeps its y. If corner 0 went from (-0.5, -0.5) to
        // (-0.6, -0.4), corner 1 would be (0.5, -0.4) and corner 3 (-0.6, 0.5).
        QVERIFY2(nearPoint(after.at(1), QPointF(before.at(1).x(), p.y())), qPrintable(polygonText(after)));
        QVERIFY2(nearPoint(after.at(3), QPointF(p.x(), before.at(3).y())), qPrintable(polygonText(after)));
    }
    // Every step committed; the steps merged into one entry inside the
    // drag's one "Move" step.
    QCOMPARE(f.document.undoStack()->count(), 1);
    QCOMPARE(f.document.undoStack()->text(0), QStringLiteral("Move"));
    QCOMPARE(f.document.undoStack()->command(0)->childCount(), 1);
    QCOMPARE(f.document.undoStack()->command(0)->child(0)->text(), QStringLiteral("Modify Vertices"));
    // The item followed the model back.
    QVERIFY(nearPoint(item->cornerHandle(0)->scenePos(), to, 1e-6));

    // A single undo has to take back the whole five-step drag, and the handle has to follow
    // without any call on the item.
    f.document.undo();
    QVERIFY(samePolygon(static_cast<Quad *>(f.document.surfaceAt(0))->positions(), before));
    QVERIFY(nearPoint(item->cornerHandle(0)->scenePos(), from, 1e-6));
    f.document.redo();
    QCOMPARE(f.document.undoStack()->count(), 1);
    QVERIFY(samePolygon(static_cast<Quad *>(f.document.surfaceAt(0))->positions(), after));
    QVERIFY(nearPoint(item->cornerHandle(0)->scenePos(), to, 1e-6));
}

void TestItems::selectedQuadShowsHandles()
{
    StageFixture f;
    insertSurface(f.document, makeQuad(true));
    GraphicsQuadItem *item = quadItem(f);
    QVERIFY(!item->outerHandleGroup()->isVisible());
    f.selectRow(0);
    QVERIFY(item->isSurfaceSelected());
    QVERIFY(item->outerHandleGroup()->isVisible());
    QVERIFY(item->rotateHandle()->isVisible());
    // The handles sit 20 view pixels beyond their anchors, away from the pivot.
    const QPointF pivot = item->pivotScenePos();
    QVERIFY(vectorLength(item->rotateHandleScenePos() - pivot) > 150 + 19);
    // A locked item never shows them.
    item->setLocked(true);
    // setLocked takes effect on the handles at once. The scene's non-interactive mode below is
    // followed by an explicit updateHandlesVisibility() before the result is checked.
    QVERIFY(!item->outerHandleGroup()->isVisible());
    item->setLocked(false);
    QVERIFY(item->outerHandleGroup()->isVisible());
    f.scene->setNonInteractiveMode(true);
    item->updateHandlesVisibility();
    QVERIFY(!item->outerHandleGroup()->isVisible());
    f.scene->setNonInteractiveMode(false);
    item->updateHandlesVisibility();

    // Selected before the frame is grabbed, since the picture is what shows the selected colour.
    item->cornerHandle(1)->setSelected(true);
    const QImage frame = f.frame();
    saveArtifact(frame, QStringLiteral("items_selected_quad.png"));
    // The handles paint over the stage in the item colour, the selected one white.
    const QPoint c1 = f.at(item->cornerHandle(1)->scenePos()) + QPoint(15, 0);
    const QPoint c2 = f.at(item->cornerHandle(2)->scenePos()) + QPoint(15, 0);
    // Looks at five neighbouring pixels, from two left to two right of the point, and accepts the
    // first whose three channels are each less than 40 away from the colour. This allows for
    // smoothed edges and a handle drawn a pixel or so off.
    auto near = [&frame](QPoint p, QColor colour) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = frame.pixelColor(p + QPoint(dx, 0));
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40
                && std::abs(c.blue() - colour.blue()) < 40)
                return true;
        }
        return false;
    };
    QVERIFY(near(c1, Qt::white));
    QVERIFY(near(c2, QColor(11, 215, 243)));
}

// Drags the rotation handle through a quarter turn, then walks the undo stack to the bottom and
// back to the top, comparing the corners at both ends.
void TestItems::rotateHandleTurnsAndUndoRestores()
{
    StageFixture f;
    insertSurface(f.document, makeQuad(true));
    f.selectRow(0);
    GraphicsQuadItem *item = quadItem(f);
    const QPolygonF before = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    const QPointF pivot = item->pivotScenePos();
    const QPointF handle = item->rotateHandleScenePos();
    const double radius = vectorLength(handle - pivot);
    // A quarter turn clockwise on screen (scene y points down).
    QPointF start = handle - pivot;
    f.press(handle);
    // Six steps of 15 degrees. Each point is computed from the original start vector and not from
    // the previous point, so rounding does not add up. With y pointing down, a positive angle
    // turns clockwise: a start of (r, 0) ends at (0, r), which is the release point below.
    for (int i = 1; i <= 6; ++i) {
        const double a = (M_PI / 2) * i / 6;
        f.move(pivot + QPointF(start.x() * std::cos(a) - start.y() * std::sin(a), start.x() * std::sin(a) + start.y() * std::cos(a)));
    }
    f.release(pivot + QPointF(0, radius));
    QVERIFY2(std::abs(item->rotation() - 90.0) < 1.0, qPrintable(QString::number(item->rotation())));
    const QPolygonF turned = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    // The rotation is baked into the committed corners: corner 0 went round.
    QVERIFY(!nearPoint(turned.at(0), before.at(0), 1e-3));
    QVERIFY(f.document.undoStack()->count() > 0);

    // count() includes undone commands. Finding the same number after undo and redo shows that
    // neither pushed a command of its own, which would have dropped the commands waiting to be
    // redone.
    const int steps = f.document.undoStack()->count();
    while (f.document.undoStack()->canUndo())
        f.document.undo();
    const QPolygonF restored = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    QVERIFY2(samePolygon(restored, before, 1e-9), qPrintable(polygonText(restored)));
    // QCOMPARE compares doubles relative to their size, so against 0.0 there is no tolerance: the
    // undone rotation must be exactly zero.
    QCOMPARE(f.document.surfaceAt(0)->rotation(), 0.0);
    while (f.document.undoStack()->canRedo())
        f.document.redo();
    QCOMPARE(f.document.undoStack()->count(), steps);
    const QPolygonF redone = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    QVERIFY2(samePolygon(redone, turned, 1e-9), qPrintable(polygonText(redone)));
}

// Checks that the axis is chosen once and then kept for the rest of the drag, and that a later
// drag without Shift is free again.
void TestItems::shiftDragStaysOnItsAxis()
{
    StageFixture f;
    insertSurface(f.document, makeQuad(true));
    f.focusView();
    GraphicsQuadItem *item = quadItem(f);
    const QPointF start = item->pos();
    // Grabbed a little off the item's position, which must not matter: the item moves by the
    // pointer's travel, not to the pointer.
    const QPointF grab = start + QPointF(10, 10);
    // Mostly down, past the 100-pixel tolerance, then far sideways.
    f.press(grab, Qt::ShiftModifier);
    f.move(grab + QPointF(3, 20));
    f.move(grab + QPointF(20, 140));
    // Sideways travel is now 200 against 150 down, and 260 in the next move. A lock chosen afresh
    // at each move would switch to x here; the expected result is still x unchanged and y plus
    // 150.
    f.move(grab + QPointF(200, 150));
    f.move(grab + QPointF(260, 150));
    f.release(grab + QPointF(260, 150), Qt::ShiftModifier);
    QVERIFY2(std::abs(item->pos().x() - start.x()) < 1e-9, qPrintable(pointText(item->pos())));
    QVERIFY2(std::abs(item->pos().y() - (start.y() + 150)) < 1e-6, qPrintable(pointText(item->pos())));
    // Snapping was suspended while Shift was held.
    QVERIFY(f.scene->snappingState() >= 2);

    // Without Shift the same drag goes both ways.
    const QPointF now = item->pos();
    // The pointer travels (60, 20), and with no modifier held both parts must arrive.
    f.drag(now + QPointF(5, 5), now + QPointF(65, 25), 3);
    QVERIFY(nearPoint(item->pos(), now + QPointF(60, 20), 1e-6));
    QCOMPARE(f.scene->snappingState(), 1);
    QVERIFY(nearPoint(f.scene->dragOffset(), QPointF(0, 0)));
}

// The steps are 22.5 degrees wide, and an angle exactly halfway goes to the step nearer zero.
// 11.25 is half a step and gives 0, -33.75 is minus one and a half steps and gives -22.5, while
// 100 is about 4.44 steps and gives 4 * 22.5 = 90.
void TestItems::snapAngle_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("snapped");
    QTest::newRow("11.25 rounds towards 0") << 11.25 << 0.0;
    QTest::newRow("11.26 goes to 22.5") << 11.26 << 22.5;
    QTest::newRow("-33.75 goes to -22.5") << -33.75 << -22.5;
    QTest::newRow("100 goes to 90") << 100.0 << 90.0;
}

void TestItems::snapAngle()
{
    QFETCH(double, angle);
    QFETCH(double, snapped);
    StageFixture f(false, false);
    // Before Shift is set the angle comes back unchanged, so the snapping seen below is due to
    // Shift.
    QCOMPARE(f.scene->snapAngle(angle), angle);
    f.scene->setShiftPressed(true);
    QCOMPARE(f.scene->snappingState(), 3);
    QCOMPARE(f.scene->snapAngle(angle), snapped);
    // An item turned with Shift lands on the step too.
    insertSurface(f.document, makeQuad(true));
    GraphicsQuadItem *item = quadItem(f);
    // setRotation itself applies the snapping, so code that sets an angle while Shift is down may
    // read back a different one.
    item->setRotation(angle);
    QCOMPARE(item->rotation(), snapped);
    f.scene->setShiftPressed(false);
    QCOMPARE(f.scene->snappingState(), 1);
}

// Up lowers the angle and Down raises it, by one degree when plain. With Shift they go to the next
// step in that direction: 30 lies between 22.5 and 45, so it lands on one or the other, while 45
// is already a step and moves on to 67.5.
void TestItems::rotateHandleKeys_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<double>("expected");
    // The int() casts are needed because a row's values must have exactly the type its column was
    // declared with, and the test fetches the key as an int.
    QTest::newRow("30 Shift+Up") << 30.0 << int(Qt::Key_Up) << true << 22.5;
    QTest::newRow("30 Shift+Down") << 30.0 << int(Qt::Key_Down) << true << 45.0;
    QTest::newRow("45 Shift+Down") << 45.0 << int(Qt::Key_Down) << true << 67.5;
    QTest::newRow("30 Up") << 30.0 << int(Qt::Key_Up) << false << 29.0;
    QTest::newRow("30 Down") << 30.0 << int(Qt::Key_Down) << false << 31.0;
    QTest::newRow("30 Home") << 30.0 << int(Qt::Key_Home) << false << 0.0;
}

void TestItems::rotateHandleKeys()
{
    QFETCH(double, start);
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(double, expected);
    StageFixture f;
    insertSurface(f.document, makeQuad(true));
    f.selectRow(0);
    GraphicsQuadItem *item = quadItem(f);
    item->applyRotation(start);
    QCOMPARE(item->rotation(), start);
    f.focusView();
    // Held: pressed and focused, as between the press and the release.
    const QPointF handle = item->rotateHandleScenePos();
    f.press(handle);
    item->rotateHandle()->setFocus();
    // Shift is sent as a key of its own as well as a modifier on the arrow key, so a handler that
    // tracks Shift's own press and release sees the same thing as one that reads the modifiers.
    if (shift)
        QTest::keyPress(f.view->viewport(), Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyClick(f.view->viewport(), Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
    if (shift)
        QTest::keyRelease(f.view->viewport(), Qt::Key_Shift);
    QVERIFY2(std::abs(item->rotation() - expected) < 1e-9, qPrintable(QString::number(item->rotation())));
    // Checked before the release below: the key press alone has to bring the new angle into the
    // document.
    QCOMPARE(f.document.surfaceAt(0)->rotation(), expected);
    f.release(handle);
}

// The scale follows the handle's distance from the pivot relative to the distance at the press, so
// pulling it to twice the distance along the same line gives 2.0.
void TestItems::scaleHandle()
{
    StageFixture f;
    insertSurface(f.document, makeQuad(true));
    f.selectRow(0);
    GraphicsQuadItem *item = quadItem(f);
    const QPointF pivot = item->pivotScenePos();
    const QPointF handle = item->scaleHandleScenePos();
    f.press(handle);
    f.move(pivot + (handle - pivot) * 1.5);
    f.move(pivot + (handle - pivot) * 2.0);
    QVERIFY2(std::abs(item->scale() - 2.0) < 1e-4, qPrintable(QString::number(item->scale())));
    // Behind the pivot: refused, not inverted.
    f.move(pivot - (handle - pivot) * 0.5);
    QVERIFY(std::abs(item->scale() - 2.0) < 1e-4);
    f.release(pivot - (handle - pivot) * 0.5);
    QCOMPARE(f.scene->snappingState(), 1);
    // The scale is baked into the committed corners.
    const QPolygonF corners = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    // The quad began with a width of 0.5 - (-0.5) = 1 in normalized units, so a scale of 2 baked
    // into the corners makes it 2.
    QVERIFY2(std::abs(corners.at(1).x() - corners.at(0).x() - 2.0) < 1e-3, qPrintable(polygonText(corners)));
}

// With the handle on the pivot the starting distance is zero and no ratio can be formed from it,
// so the handle must not begin a drag.
void TestItems::scaleHandleOnPivotIsRefused()
{
    StageFixture f;
    insertSurface(f.document, makeQuad(true));
    f.selectRow(0);
    GraphicsQuadItem *item = quadItem(f);
    ScaleHandle *handle = item->scaleHandle();
    // An anchor on the centre puts the handle on the pivot.
    handle->setPosQuietly(handle->pivot());
    const QPointF at = handle->scenePos();
    f.press(at);
    QVERIFY(!handle->isDragging());
    f.move(at + QPointF(50, 0));
    f.release(at + QPointF(50, 0));
    // The press went through to the item under the handle; nothing scaled.
    QCOMPARE(item->scale(), 1.0);
    QCOMPARE(f.document.surfaceAt(0)->scale(), 1.0);
    // A division by the zero distance would show up here as an infinite or NaN position.
    QVERIFY(std::isfinite(item->pos().x()) && std::isfinite(item->pos().y()));
    QCOMPARE(f.scene->snappingState(), 1);
}

// A plain arrow moves by one scene unit and Alt makes it ten. Down is positive because scene y
// points down.
void TestItems::arrowKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<QPointF>("delta");
    QTest::newRow("Left") << int(Qt::Key_Left) << false << QPointF(-1, 0);
    QTest::newRow("Down") << int(Qt::Key_Down) << false << QPointF(0, 1);
    QTest::newRow("Alt+Right") << int(Qt::Key_Right) << true << QPointF(10, 0);
    QTest::newRow("Alt+Up") << int(Qt::Key_Up) << true << QPointF(0, -10);
}

void TestItems::arrowKeys()
{
    QFETCH(int, key);
    QFETCH(bool, alt);
    QFETCH(QPointF, delta);
    // No view, so none has the focus: the step is one scene unit.
    StageFixture f(false, false);
    insertSurface(f.document, makeQuad(true));
    GraphicsQuadItem *item = quadItem(f);
    const QPointF before = item->pos();
    const QPolygonF corners = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    QVERIFY(sendKey(item, key, alt ? Qt::AltModifier : Qt::NoModifier));
    QVERIFY(nearPoint(item->pos(), before + delta));
    const QPolygonF moved = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    // Turns the scene step into a normalized one by mapping a corner to the scene, adding the step
    // and mapping back. The difference is the same for all four corners, since the move only
    // shifts the quad.
    const QPointF shift = f.scene->mapToNormalized(f.scene->mapFromNormalized(corners.at(0)) + delta) - corners.at(0);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(nearPoint(moved.at(i), corners.at(i) + shift), qPrintable(polygonText(moved)));
    QCOMPARE(f.document.undoStack()->count(), 1);
    // Rebuilding from handles that did not move records nothing.
    item->updateFromHandles();
    QCOMPARE(f.document.undoStack()->count(), 1);
    // Other keys are left to others.
    QVERIFY(!sendKey(item, Qt::Key_A));
}

// On a corner, Alt changes the direction of the step and not its length: one unit along the quad's
// edge instead of one unit along the scene's axis.
void TestItems::altArrowMovesCornerAlongItsEdge()
{
    StageFixture f(false, false);
    // A turned quad: its edge 3 -> 2 is not the scene's x axis.
    QPolygonF turned;
    QTransform t;
    t.rotate(30);
    for (const QPointF &p : kCorners)
        turned << t.map(p);
    insertSurface(f.document, makeQuad(true, turned));
    GraphicsQuadItem *item = quadItem(f);
    GraphicsQuadHandle *corner = item->cornerHandle(2);
    // Taken before the key press, because the expected direction is that of the edge before the
    // corner moves.
    const QPolygonF p = item->polygon();
    const QPointF before = corner->scenePos();
    QVERIFY(sendKey(corner, Qt::Key_Right, Qt::AltModifier));
    // The key moves the handle; this call rebuilds the item from its handles, and the committed
    // corner is read from the document after it.
    item->updateFromHandles();
    // The item is neither turned nor scaled (the turn is in the corners), so
    // the edge's item direction is its scene direction.
    QCOMPARE(item->rotation(), 0.0);
    const QPointF expected = before + normalizedVector(p.at(2) - p.at(3));
    // Guards the test itself. If the edge were nearly level, moving along it and moving along the
    // scene's x axis would give almost the same point and the check below would prove little.
    QVERIFY(std::abs(normalizedVector(p.at(2) - p.at(3)).y()) > 0.4);
    QVERIFY2(nearPoint(corner->scenePos(), expected, 1e-9), qPrintable(pointText(corner->scenePos())));
    // Committed: corner 2 in the document moved by one scene unit along that edge.
    const QPointF committed = static_cast<Quad *>(f.document.surfaceAt(0))->positions().at(2);
    QVERIFY(nearPoint(f.scene->mapFromNormalized(committed), expected, 1e-9));
    // Without Alt the corner moves along the scene's axis.
    const QPointF scene = corner->scenePos();
    QVERIFY(sendKey(corner, Qt::Key_Right));
    QVERIFY(nearPoint(corner->scenePos(), scene + QPointF(1, 0), 1e-9));
}

// On the input side Home replaces the texture corners with a rectangle of the media's proportions,
// full height and centred on x = 0.5, and clears the item's rotation.
void TestItems::uvHomeCoversMediaAtItsRatio()
{
    StageFixture f(true, false);
    f.document._setMediaRatio(true, 16, 9);
    auto *quad = makeQuad(true);
    quad->setUvs(QPolygonF({ QPointF(0.1, 0.2), QPointF(0.6, 0.2), QPointF(0.6, 0.7), QPointF(0.1, 0.7) }));
    insertSurface(f.document, quad);
    GraphicsQuadItem *item = quadItem(f);
    QVERIFY(item->isUvSide());
    item->applyRotation(10);
    QVERIFY(sendKey(item, Qt::Key_Home));
    const double r = 16.0 / 9.0;
    // With r about 1.7778, x runs from 0.5 - 0.8889 = -0.3889 to 1.3889 while y runs from 0 to 1,
    // so going outside the unit square is expected here.
    const QPolygonF expected({ QPointF(0.5 - r / 2, 0), QPointF(0.5 + r / 2, 0), QPointF(0.5 + r / 2, 1),
        QPointF(0.5 - r / 2, 1) });
    QVERIFY2(samePolygon(f.document.surfaceAt(0)->uvs(), expected, 1e-9), qPrintable(polygonText(f.document.surfaceAt(0)->uvs())));
    // The same corner as a literal, so a mistake in the formula above cannot hide one in the item.
    QVERIFY(std::abs(f.document.surfaceAt(0)->uvs().at(0).x() - (-0.388888888889)) < 1e-9);
    QCOMPARE(item->rotation(), 0.0);
    QCOMPARE(item->scale(), 1.0);
    // The stage side has no Home of its own.
    StageFixture stage(false, false);
    insertSurface(stage.document, makeQuad(true));
    QVERIFY(!sendKey(quadItem(stage), Qt::Key_Home));
}

// Normalizing divides by the stage size, so a height of zero leaves no usable corners. The item
// then reports an empty polygon, and moving it or committing it by either route must leave the
// document and the undo stack alone.
void TestItems::zeroStageCommitsNothing()
{
    StageFixture f(false, false);
    insertSurface(f.document, makeQuad(false));
    GraphicsQuadItem *item = quadItem(f);
    // Read while the stage still has a height, as the values to compare with afterwards.
    const QPolygonF before = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    const QPointF position = f.document.surfaceAt(0)->position();
    f.scene->setStageRect(0, 0, 800, 0);
    QVERIFY(item->normalizedPolygon().isEmpty());
    item->setPos(item->pos() + QPointF(10, 10));
    item->commitGeometry();
    item->commitTransformedPolygon(QTransform::fromTranslate(5, 5));
    QVERIFY(samePolygon(static_cast<Quad *>(f.document.surfaceAt(0))->positions(), before));
    QCOMPARE(f.document.surfaceAt(0)->position(), position);
    QCOMPARE(f.document.undoStack()->count(), 0);
}

void TestItems::handlePictures()
{
    const QColor tint(11, 215, 243);
    RotateHandle rotate(nullptr, nullptr, tint);
    ScaleHandle scale(nullptr, nullptr, tint);
    QCOMPARE(rotate.pixmap().size(), QSize(21, 21));
    QCOMPARE(scale.pixmap().size(), QSize(21, 21));
    QCOMPARE(rotate.flags(), QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable | QGraphicsItem::ItemIgnoresTransformations);
    // A white disc, tinted by the item colour; transparent outside it.
    const QImage tinted = rotate.tintedPixmap().toImage();
    // In a picture 21 pixels wide, (10, 19) lies on the middle column about 9 pixels below the
    // centre, inside the disc but clear of the symbol. Pixel (0, 0) is about 14 pixels from the
    // centre, outside a disc of radius 10.5.
    const QColor edge = tinted.pixelColor(10, 19);
    QCOMPARE(edge.alpha(), 255);
    QVERIFY(std::abs(edge.red() - tint.red()) <= 1 && std::abs(edge.green() - tint.green()) <= 1
        && std::abs(edge.blue() - tint.blue()) <= 1);
    QCOMPARE(tinted.pixelColor(0, 0).alpha(), 0);
    // Centred on the handle's position.
    QCOMPARE(rotate.offset(), QPointF(-10.5, -10.5));
    // A dark symbol sits in the middle.
    const QImage plain = QIcon(QStringLiteral(":resizeSel.png")).pixmap(21, 21).toImage();
    QVERIFY(qGray(plain.pixel(10, 10)) < 100);

    // The pictures are made once and kept: handles of another colour, made
    // after, show their own tint, and those of the first colour still theirs.
    const QColor red(255, 0, 0);
    RotateHandle other(nullptr, nullptr, red);
    QCOMPARE(other.tintedPixmap().toImage().pixelColor(10, 19), red);
    QCOMPARE(other.pixmap().toImage().pixelColor(10, 19), red);
    // Made after the red one on purpose: comparing whole images with the first handle's shows that
    // a second colour did not overwrite the kept picture of the first.
    RotateHandle again(nullptr, nullptr, tint);
    QCOMPARE(again.tintedPixmap().toImage(), tinted);
    QCOMPARE(again.pixmap().toImage(), tinted);
}

void TestItems::blockedSceneKeepsGeometry()
{
    StageFixture f;
    insertSurface(f.document, makeQuad(true));
    GraphicsQuadItem *item = quadItem(f);
    // Set before the press, as the flag decides whether the item takes the press at all. Dragging
    // and the direct setters are both tried against it.
    f.scene->setBlockAffineModification(true);
    const QPointF start = item->pos();
    f.press(start + QPointF(10, 10));
    // The press was not taken: the item did not become selected, the view
    // started its rubber band instead.
    QVERIFY(!item->isSelected());
    QVERIFY(f.view->rubberBandActive());
    // Dividing by 3.0 keeps the fractions; integer division would give 0, 0 and 1. The last move
    // ends at start + (80, 40), where the release follows.
    for (int i = 1; i <= 3; ++i)
        f.move(start + QPointF(10, 10) + QPointF(70, 30) * (i / 3.0));
    f.release(start + QPointF(80, 40));
    item->setRotation(45);
    item->setScale(3);
    QCOMPARE(item->pos(), start);
    QCOMPARE(item->rotation(), 0.0);
    QCOMPARE(item->scale(), 1.0);
    QCOMPARE(f.document.undoStack()->count(), 0);
}

// Covers which handles count as snap targets before and after the warping grid is built, the Tab
// order, and how corners and grid points share the selection.
void TestItems::cornerNavigationAndSelection()
{
    StageFixture f(false, false);
    auto *quad = makeQuad(true);
    quad->setWarpingEnabled(true);
    quad->setWarpingSize(QSize(1, 1));
    quad->resetWarpingMesh();
    insertSurface(f.document, quad);
    GraphicsQuadItem *item = quadItem(f);
    f.scene->meshSettingsChanged(0);
    // Until the grid is built the corners stand in for it.
    quad->setWarpingEnabled(false);
    quad->setWarpingEnabled(true);
    QVERIFY(quad->isMeshRebuildPending());
    QVERIFY(item->snappingHandles(false).contains(item->cornerHandle(0)));
    quad->updateMesh();
    QVERIFY(!quad->isMeshRebuildPending());
    // Tab walks the corners 0, 3, 2, 1; Backtab the other way.
    QCOMPARE(item->nextHandle(item->cornerHandle(0)), item->cornerHandle(3));
    QCOMPARE(item->previousHandle(item->cornerHandle(0)), item->cornerHandle(1));
    // A corner never snaps onto another corner of its quad.
    QVERIFY(!item->acceptsHandlePosition(item->cornerHandle(0), item->cornerHandle(2)->scenePos()));
    // Half a unit away is accepted, so the refusal is about landing on the other corner and not
    // about being near it.
    QVERIFY(item->acceptsHandlePosition(item->cornerHandle(0), item->cornerHandle(2)->scenePos() + QPointF(0.5, 0)));
    // While the grid warps, its border points are the snap targets, not the corners.
    const QSet<QGraphicsItem *> targets = item->snappingHandles(false);
    QCOMPARE(targets.size(), 4);
    QVERIFY(!targets.contains(item->cornerHandle(0)));
    QCOMPARE(item->snappingHandles(true).size(), 8);
    // A selected grid point pushes a corner out of the selection.
    GraphicsMeshItem *mesh = item->meshItem();
    mesh->handleAt(1, 1)->setSelected(true);
    item->cornerHandle(2)->setSelected(true);
    // Selecting the corner does not settle the conflict by itself in this sequence;
    // adjustSelection() is called on the corner and gives way to the grid point.
    item->cornerHandle(2)->adjustSelection();
    QVERIFY(!item->cornerHandle(2)->isSelected());
    QVERIFY(mesh->handleAt(1, 1)->isSelected());
    QVERIFY(item->anyHandleSelected());
    // One grid point is still selected, which is enough for "any" but not for "all".
    QVERIFY(!item->allHandlesSelected());
}

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it. Without that include the meta-object code would be missing at link time.
KORVALITE_TEST_MAIN(TestItems)
#include "tst_items.moc"
