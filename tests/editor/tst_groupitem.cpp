// The surface group item (a document group and the scene's multi-selection
// group): its outline, a corner drag as one undo step, free corners that
// refuse concave shapes, turning in Shift steps, turning and scaling undone
// exactly, and a scale press on the pivot.
#include "core/geometry.h"
#include "editor/items/graphicslinecontaineritem.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicssurfacegroupitem.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/editor/itemtesthelpers.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelection>
#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QUndoStack>

namespace {

// The rectangle is in normalised stage coordinates. Corners run top left, top right, bottom right,
// bottom left, so corner 2 lies opposite corner 0, which the drag tests rely on.
Quad *makeQuad(const QRectF &r)
{
    auto *quad = new Quad(QStringLiteral("Quad"));
    quad->setPositions(QPolygonF(QVector<QPointF>{ r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft() }));
    quad->setPosition(quad->center(false));
    quad->setPerspective(true);
    return quad;
}

// A group at row 0 holding two quads (rows 1 and 2), selected.
GraphicsSurfaceGroupItem *makeGroup(StageFixture &f)
{
    // The group goes in first so that it has row 0 when the quads name that row as their parent.
    // Selecting it last matters too: a document group's item is shown only while selected.
    insertSurface(f.document, new SurfaceGroup(false), QStringLiteral("group"));
    insertSurface(f.document, makeQuad(QRectF(-0.6, -0.4, 0.5, 0.5)), QStringLiteral("a"));
    insertSurface(f.document, makeQuad(QRectF(0.1, -0.2, 0.4, 0.6)), QStringLiteral("b"));
    f.document._setSurfaceParent(1, 0);
    f.document._setSurfaceParent(2, 0);
    f.selectRow(0);
    return dynamic_cast<GraphicsSurfaceGroupItem *>(f.scene->surfaceItems().value(0));
}

// The cast is unchecked, so the row must hold a Quad: 1 or 2 after makeGroup, never 0, which is
// the group. The result is normalised, while the items' corners and handles are in scene
// coordinates, hence the mapping calls in the tests.
QPolygonF positions(StageFixture &f, int row)
{
    return static_cast<Quad *>(f.document.surfaceAt(row))->positions();
}

// Hands the event straight to the item, without the view or a hit test, so a handle gets it
// wherever the pointer would be. Only the scene position is filled in. A release carries no held
// buttons, as in a real Qt event.
void sendMouse(QGraphicsScene *scene, QGraphicsItem *item, QEvent::Type type, const QPointF &scenePos)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(scenePos);
    event.setButton(Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    scene->sendEvent(item, &event);
}

} // namespace

// Each test builds its own StageFixture, so no document, undo stack or selection passes from one
// test to the next.
class TestGroupItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outlineBoundsMembers();
    void cornerDragIsOneStep();
    void freeCornerRefusesConcave();
    void shiftTurnsInSteps();
    void turnAndScaleUndoneExactly_data();
    void turnAndScaleUndoneExactly();
    void scalePressOnPivotRefused();
    void bodyDragAndArrowKeys();
    void multiSelectionGroup();
    void screenshot();
};

void TestGroupItem::outlineBoundsMembers()
{
    StageFixture f(false, false);
    GraphicsSurfaceGroupItem *group = makeGroup(f);
    QVERIFY(group);
    QVERIFY(group->isVisible());
    QCOMPARE(group->leafItems().size(), 2);
    // The group's outline is the union of its members' outlines. The quads span x -0.6 to -0.1 and
    // 0.1 to 0.5, y -0.4 to 0.1 and -0.2 to 0.4, which together make x -0.6 to 0.5 and y -0.4 to
    // 0.4.
    const QRectF expected = f.scene->surfaceItems().at(1)->outlineRect() | f.scene->surfaceItems().at(2)->outlineRect();
    QVERIFY(samePolygon(group->corners(),
        QPolygonF(QVector<QPointF>{ expected.topLeft(), expected.topRight(), expected.bottomRight(), expected.bottomLeft() }), 1e-9));
    QCOMPARE(group->boundingRect(), expected);
    QVERIFY(group->outerHandleGroup()->isVisible());
    QVERIFY(group->cornerHandle(0)->isVisible());
    // Deselected, a document group hides.
    f.document.selectionModel()->clearSelection();
    QVERIFY(!group->isVisible());
}

void TestGroupItem::cornerDragIsOneStep()
{
    StageFixture f;
    f.scene->setSnapping(false);
    GraphicsSurfaceGroupItem *group = makeGroup(f);
    const QPolygonF a = positions(f, 1);
    const QPolygonF b = positions(f, 2);
    const QPolygonF corners = group->corners();
    // The count is taken after the group is built, so that steps pushed while building it do not
    // matter. It is also the index of the next command: with 3 on the stack, the drag's own is
    // number 3.
    const int steps = f.document.undoStack()->count();
    f.drag(corners.at(2), corners.at(2) + QPointF(60, 40), 5);
    QCOMPARE(f.document.undoStack()->count(), steps + 1);
    QCOMPARE(f.document.undoStack()->text(steps), QStringLiteral("Move Surfaces"));
    // The rectangle kept: corner 0 stayed, 1 and 3 followed.
    const QPolygonF after = group->corners();
    QVERIFY(nearPoint(after.at(0), corners.at(0), 1e-6));
    QVERIFY(nearPoint(after.at(1), QPointF(after.at(2).x(), corners.at(0).y()), 1e-6));
    QVERIFY(nearPoint(after.at(3), QPointF(corners.at(0).x(), after.at(2).y()), 1e-6));
    // The members were stretched by the quad-to-quad map.
    QTransform t;
    QVERIFY(QTransform::quadToQuad(corners, after, t));
    // The map t works in scene coordinates, so the old normalised corner is taken to the scene,
    // mapped, and brought back before it is compared.
    const QPointF expected = f.scene->mapToNormalized(t.map(f.scene->mapFromNormalized(b.at(2))));
    QVERIFY2(nearPoint(positions(f, 2).at(2), expected, 1e-6), qPrintable(polygonText(positions(f, 2))));
    // Kept before the undo, as the redo below must give these same positions again.
    const QPolygonF aMoved = positions(f, 1);
    const QPolygonF bMoved = positions(f, 2);
    f.document.undo();
    QVERIFY(samePolygon(positions(f, 1), a, 1e-12));
    QVERIFY(samePolygon(positions(f, 2), b, 1e-12));
    f.document.redo();
    QCOMPARE(f.document.undoStack()->count(), steps + 1);
    QVERIFY(samePolygon(positions(f, 1), aMoved, 1e-12));
    QVERIFY(samePolygon(positions(f, 2), bMoved, 1e-12));
}

void TestGroupItem::freeCornerRefusesConcave()
{
    StageFixture f;
    f.scene->setSnapping(false);
    GraphicsSurfaceGroupItem *group = makeGroup(f);
    const QPolygonF corners = group->corners();
    // Alt: corner 2 alone, towards corner 0 beyond the diagonal 1-3.
    const QPointF concave = corners.at(0) + (corners.at(2) - corners.at(0)) * 0.2;
    // On a rectangle the diagonal 1-3 crosses the line from corner 0 to corner 2 halfway. With
    // corners (0, 0) and (100, 100) the crossing is at (50, 50) and this target at (20, 20), well
    // past it, where the shape would be concave.
    f.drag(corners.at(2), concave, 8, Qt::AltModifier);
    const QPolygonF after = group->corners();
    QVERIFY(isConvexQuad(after));
    // The corner has to stop short of the pointer, not merely end up convex by some other route.
    QVERIFY(!nearPoint(after.at(2), concave, 1.0));
    // Unlike the plain drag, where corners 1 and 3 follow to keep the rectangle, the neighbours
    // stay put here.
    QVERIFY(nearPoint(after.at(1), corners.at(1), 1e-9));
    QVERIFY(nearPoint(after.at(3), corners.at(3), 1e-9));
    QVERIFY(group->isDistorted());
    QVERIFY(!hasNaN(positions(f, 1)));
}

void TestGroupItem::shiftTurnsInSteps()
{
    StageFixture f(false, false);
    GraphicsSurfaceGroupItem *group = makeGroup(f);
    QGraphicsItem *handle = group->rotateHandle();
    const QPointF pivot = group->pivotPoint();
    const QPointF start = handle->scenePos();
    // The Shift state is set on the scene, because the events sent by sendMouse carry no
    // modifiers.
    f.scene->setShiftPressed(true);
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMousePress, start);
    // Every target is computed from the press point, not from the previous move, so these are
    // total angles. The last, 40, is 1.78 steps of 22.5 and must end at 2 steps, 45; cutting off
    // the fraction would give 22.5.
    for (int degrees : { 5, 14, 30, 40 }) {
        QTransform t;
        // QTransform applies the call written last first: the pivot goes to the origin, the turn
        // happens there, and the pivot goes back.
        t.translate(pivot.x(), pivot.y());
        t.rotate(-degrees);
        t.translate(-pivot.x(), -pivot.y());
        sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMouseMove, t.map(start));
        const double angle = group->rotationAngle();
        QVERIFY2(std::abs(angle / 22.5 - std::round(angle / 22.5)) < 1e-9, qPrintable(QString::number(angle)));
    }
    // The release is sent at the press point on purpose: the 45 degrees checked below must come
    // from the last move, not from where the button went up.
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMouseRelease, start);
    f.scene->setShiftPressed(false);
    QVERIFY(std::abs(std::abs(group->rotationAngle()) - 45.0) < 1e-9);
    // A turned group keeps a turned rectangle of corners.
    const QPolygonF c = group->corners();
    // The sides that meet at corner 0 are perpendicular when their dot product is zero.
    QVERIFY(std::abs(QPointF::dotProduct(c.at(1) - c.at(0), c.at(3) - c.at(0))) < 1e-6);
}

void TestGroupItem::turnAndScaleUndoneExactly_data()
{
    QTest::addColumn<bool>("turn");
    QTest::newRow("turn") << true;
    QTest::newRow("scale") << false;
}

void TestGroupItem::turnAndScaleUndoneExactly()
{
    QFETCH(bool, turn);
    StageFixture f(false, false);
    GraphicsSurfaceGroupItem *group = makeGroup(f);
    const QPolygonF a = positions(f, 1);
    const QPolygonF b = positions(f, 2);
    const QPointF aPos = f.document.surfaceAt(1)->position();
    // The two handles are cast to their common base so that both arms of the conditional have one
    // type.
    QGraphicsItem *handle = turn ? static_cast<QGraphicsItem *>(group->rotateHandle())
                                 : static_cast<QGraphicsItem *>(group->scaleHandle());
    const QPointF pivot = group->pivotPoint();
    const QPointF start = handle->scenePos();
    const int steps = f.document.undoStack()->count();
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMousePress, start);
    // The moves are totals from the press, ending at 40 degrees or a factor of 1.4. If each were
    // applied on top of the one before, the scale would reach 1.1 * 1.2 * 1.3 * 1.4, about 2.4,
    // and the ratio check below would fail.
    for (int i = 1; i <= 4; ++i) {
        QTransform t;
        t.translate(pivot.x(), pivot.y());
        if (turn)
            t.rotate(-10.0 * i);
        else
            t.scale(1.0 + 0.1 * i, 1.0 + 0.1 * i);
        t.translate(-pivot.x(), -pivot.y());
        sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMouseMove, t.map(start));
    }
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMouseRelease, start);
    // Without this, a gesture that did nothing would pass the undo checks.
    QVERIFY(!samePolygon(positions(f, 1), a, 1e-3));
    QCOMPARE(f.document.undoStack()->count(), steps + 1);
    // Both members turned (or grew) about the common pivot.
    const QPointF pivotN = f.scene->mapToNormalized(pivot);
    // Scaling multiplies a corner's distance from the pivot by 1.4, while turning leaves it
    // unchanged. Comparing the turned distance in normalised coordinates needs both axes to be
    // normalised by the same length.
    if (!turn) {
        const double ratio = vectorLength(positions(f, 2).at(0) - pivotN) / vectorLength(b.at(0) - pivotN);
        QVERIFY2(std::abs(ratio - 1.4) < 1e-6, qPrintable(QString::number(ratio)));
    } else {
        QVERIFY(std::abs(vectorLength(positions(f, 2).at(0) - pivotN) - vectorLength(b.at(0) - pivotN)) < 1e-6);
    }
    const QPolygonF aTransformed = positions(f, 1);
    const QPolygonF bTransformed = positions(f, 2);
    f.document.undo();
    QVERIFY2(samePolygon(positions(f, 1), a, 1e-12), qPrintable(polygonText(positions(f, 1))));
    QVERIFY(samePolygon(positions(f, 2), b, 1e-12));
    // Position, rotation and scale are properties beside the corner positions, so undo has to
    // bring them back as well.
    QVERIFY(nearPoint(f.document.surfaceAt(1)->position(), aPos, 1e-12));
    QCOMPARE(f.document.surfaceAt(1)->rotation(), 0.0);
    QCOMPARE(f.document.surfaceAt(1)->scale(), 1.0);
    // The items followed the model back.
    auto *itemA = static_cast<GraphicsQuadItem *>(f.scene->surfaceItems().at(1));
    QVERIFY(nearPoint(itemA->cornerHandle(0)->scenePos(), f.scene->mapFromNormalized(a.at(0)), 1e-6));
    // And forward again, as one step.
    f.document.redo();
    QCOMPARE(f.document.undoStack()->count(), steps + 1);
    QVERIFY(samePolygon(positions(f, 1), aTransformed, 1e-12));
    QVERIFY(samePolygon(positions(f, 2), bTransformed, 1e-12));
    QVERIFY(nearPoint(itemA->cornerHandle(0)->scenePos(), f.scene->mapFromNormalized(aTransformed.at(0)), 1e-6));
}

void TestGroupItem::scalePressOnPivotRefused()
{
    StageFixture f(false, false);
    GraphicsSurfaceGroupItem *group = makeGroup(f);
    auto *handle = static_cast<SurfaceGroupScaleHandle *>(group->scaleHandle());
    const QPolygonF a = positions(f, 1);
    // The handle is placed almost on the pivot. A factor taken as the distance now over the
    // distance at the press would be about 80 / 1e-10, or 8e11, after the move below.
    handle->setPosQuietly(group->pivotPoint() + QPointF(0, 1e-10));
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMousePress, handle->scenePos());
    // The press is turned down at once, so the move and release that follow find no drag to
    // continue and the quad must not change at all.
    QVERIFY(!handle->isDragging());
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMouseMove, handle->scenePos() + QPointF(0, -80));
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMouseRelease, handle->scenePos());
    QVERIFY(samePolygon(positions(f, 1), a, 0.0));
}

void TestGroupItem::bodyDragAndArrowKeys()
{
    StageFixture f;
    f.scene->setSnapping(false);
    GraphicsSurfaceGroupItem *group = makeGroup(f);
    f.focusView();
    // The arrow step is a fixed length in the scene, so the corner is compared there and not in
    // normalised coordinates.
    const QPointF a0 = f.scene->mapFromNormalized(positions(f, 1).at(0));
    QVERIFY(sendKey(group, Qt::Key_Right));
    QVERIFY(nearPoint(f.scene->mapFromNormalized(positions(f, 1).at(0)), a0 + QPointF(1, 0), 1e-6));
    QVERIFY(sendKey(group, Qt::Key_Down, Qt::AltModifier));
    // Measured from the position before both keys: 1 to the right from the first, then 10 down, as
    // Alt makes the step ten times longer.
    QVERIFY(nearPoint(f.scene->mapFromNormalized(positions(f, 1).at(0)), a0 + QPointF(1, 10), 1e-6));
}

void TestGroupItem::multiSelectionGroup()
{
    StageFixture f(false, false);
    insertSurface(f.document, makeQuad(QRectF(-0.6, -0.4, 0.5, 0.5)));
    insertSurface(f.document, makeQuad(QRectF(0.1, -0.2, 0.4, 0.6)));
    GraphicsSurfaceGroupItem *multi = f.scene->selectionGroupItem();
    QVERIFY(multi);
    QVERIFY(multi->isMultiSelectionGroup());
    // This group belongs to the scene and has no row in the document, so the two quads here take
    // rows 0 and 1.
    QCOMPARE(multi->surfaceIndex(), -1);
    // The scene shows it for a selection of two or more.
    QVERIFY(!multi->isVisible());
    f.document.selectionModel()->select(
        QItemSelection(f.document.index(0, 0), f.document.index(1, 0)), QItemSelectionModel::ClearAndSelect);
    QVERIFY(multi->isVisible());
    QVERIFY(multi->containsRecursive(f.scene->surfaceItems().at(0)));
    QVERIFY(multi->containsRecursive(f.scene->surfaceItems().at(1)));
    QVERIFY(f.scene->surfaceItems().at(0)->isInMultiSelectionGroup());
    QCOMPARE(multi->zValue(), 100000.0);
    // The multi-selection group has no arrow keys of its own.
    QVERIFY(!sendKey(multi, Qt::Key_Left));
    // Going back to one selected surface must hide the group, release its members and leave its
    // corner handle unselected.
    f.selectRow(0);
    QVERIFY(!multi->isVisible());
    QVERIFY(!f.scene->surfaceItems().at(0)->isInMultiSelectionGroup());
    QVERIFY(!multi->cornerHandle(0)->isSelected());
}

void TestGroupItem::screenshot()
{
    StageFixture f;
    GraphicsSurfaceGroupItem *group = makeGroup(f);
    const QImage frame = f.frame();
    saveArtifact(frame, QStringLiteral("items_group.png"));
    // The translucent fill shows inside the outline, between the members.
    const QPointF inside = (group->corners().at(0) + group->corners().at(2)) / 2.0;
    // The middle of the group is at x -0.05 in normalised coordinates, inside the gap from -0.1 to
    // 0.1 between the quads, so the colour read here comes from the group's fill and not from a
    // member.
    const QColor c = frame.pixelColor(f.at(inside));
    QVERIFY2(c.blue() > 20 && c.green() > 20, qPrintable(c.name()));
}

KORVALITE_TEST_MAIN(TestGroupItem)
#include "tst_groupitem.moc"
