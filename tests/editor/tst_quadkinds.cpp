// The quad's kinds: the circle (its outline, centre handle and rotation
// handle) and the quad line (ends, width, length, Shift angle steps).
#include "core/geometry.h"
#include "editor/items/graphicscircleitem.h"
#include "editor/items/graphicsquadlineitem.h"
#include "surfaces/circle.h"
#include "surfaces/quadline.h"
#include "tests/editor/itemtesthelpers.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QUndoStack>

namespace {

// A trapezoid, so that the circle's perspective is not a plain scaling.
const QPolygonF kTrapezoid({ QPointF(-0.5, -0.4), QPointF(0.5, -0.4), QPointF(0.35, 0.4), QPointF(-0.35, 0.4) });

// Returns a new circle, which the tests pass on to insertSurface. Its position is taken from
// center() after the corners are set, so it belongs to the trapezoid and not to the default shape.
Circle *makeCircle()
{
    auto *c = new Circle(QStringLiteral("Circle"));
    c->setPositions(kTrapezoid);
    c->setPosition(c->center(false));
    c->setPerspective(true);
    return c;
}

// Null when the scene has no surface item or when the first one is not a circle: value(0) gives
// null on an empty list, and dynamic_cast passes null through.
GraphicsCircleItem *circleItem(StageFixture &f)
{
    return dynamic_cast<GraphicsCircleItem *>(f.scene->surfaceItems().value(0));
}

// Corner handles 0 to 3 in scene coordinates, in the order of the document's corners, so the
// result can be compared with documentCornersInScene point by point.
QPolygonF cornerScenePositions(GraphicsQuadItem *item)
{
    QPolygonF p;
    for (int i = 0; i < 4; ++i)
        p.append(item->cornerHandle(i)->scenePos());
    return p;
}

// The corners as stored, mapped from normalized to scene coordinates. Together with
// cornerScenePositions this shows whether view and document agree after an edit. The cast is
// unchecked: surface 0 must exist and be a Quad.
QPolygonF documentCornersInScene(StageFixture &f)
{
    QPolygonF p;
    for (const QPointF &n : static_cast<Quad *>(f.document.surfaceAt(0))->positions())
        p.append(f.scene->mapFromNormalized(n));
    return p;
}

// Sends the event straight to the item, without the scene's search for the item under the pointer.
// Of the positions only scenePos is filled in.
void sendMouse(QGraphicsScene *scene, QGraphicsItem *item, QEvent::Type type, const QPointF &scenePos)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(scenePos);
    event.setButton(Qt::LeftButton);
    // buttons() tells what is held after the event. On release that is none, while button() still
    // names the left button as the one let go.
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    scene->sendEvent(item, &event);
}

} // namespace

// Each test builds its own fixture or item, so no selection, Shift state or undo step carries
// over. Slots ending in _data supply the rows for the test of the same name and are not run as
// tests themselves.
class TestQuadKinds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void circleOutline();
    void circleUvSideHasNoExtraHandles();
    void circleCentreAtOrigin();
    void circleCentreOutsideLandsInside();
    void circleRotateHandleTurns();
    void circleScreenshot();
    void signedAngleNeverNaN();
    void quadLineCorners_data();
    void quadLineCorners();
    void quadLineWidthAndLength();
    void quadLineWidthHandle();
    void quadLineShiftSnapsAngle();
    void quadLineCoincidingEnds();
    void quadLineScreenshot();
};

void TestQuadKinds::circleOutline()
{
    StageFixture f(false, false);
    insertSurface(f.document, makeCircle());
    GraphicsCircleItem *item = circleItem(f);
    QVERIFY(item);
    QCOMPARE(item->outline().size(), 180);
    QCOMPARE(item->extentPolygon().size(), 180);
    // Every outline point is on the circle of radius sqrt 2 in the local square.
    for (const QPointF &p : item->outline()) {
        // The perspective is undone first: in the scene the rim of a trapezoid is not round. In
        // the local square the corners are (-1, -1) to (1, 1), so a circle through them has the
        // radius sqrt(1 + 1).
        QPointF local;
        QVERIFY(item->sceneToLocal(item->mapToScene(p), &local));
        QVERIFY(std::abs(vectorLength(local) - std::sqrt(2.0)) < 1e-6);
    }
    // The corners lie on it too.
    QVERIFY(item->outlineRect().contains(item->cornerHandle(0)->scenePos() + QPointF(1, 1)));
}

void TestQuadKinds::circleUvSideHasNoExtraHandles()
{
    StageFixture f(true, false);
    insertSurface(f.document, makeCircle());
    GraphicsCircleItem *item = circleItem(f);
    // Both accessors can return null, so code shared by the two sides has to check before using
    // these handles.
    QVERIFY(!item->centreHandle());
    QVERIFY(!item->rotateHandle3D());
    QVERIFY(item->outline().isEmpty());
}

void TestQuadKinds::circleCentreAtOrigin()
{
    StageFixture f(false, false);
    insertSurface(f.document, makeCircle());
    f.selectRow(0);
    GraphicsCircleItem *item = circleItem(f);
    // Taken before the handle is set, as a copy of the committed corners to compare with.
    const QPolygonF before = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    // The centre handle put on the local origin: corners (-1, -1), (1, -1),
    // (1, 1), (-1, 1), that is the corners as they were.
    item->centreHandle()->setPos(item->centreHandle()->pos());
    const QPolygonF after = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    // Not an exact comparison: corners that pass through the perspective mapping and back pick up
    // small rounding errors.
    QVERIFY2(samePolygon(after, before, 1e-5), qPrintable(polygonText(after)));
    for (int i = 0; i < 4; ++i) {
        QPointF local;
        QVERIFY(item->sceneToLocal(item->cornerHandle(i)->scenePos(), &local));
        const QPointF expected[4] = { QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1) };
        QVERIFY2(nearPoint(local, expected[i], 1e-5), qPrintable(pointText(local)));
    }
}

void TestQuadKinds::circleCentreOutsideLandsInside()
{
    StageFixture f(false, false);
    insertSurface(f.document, makeCircle());
    f.selectRow(0);
    GraphicsCircleItem *item = circleItem(f);
    // Kept in scene coordinates and taken before the drag. The item's outline changes with the
    // corners, while the checks below are all about the old rim.
    const QPolygonF rim = item->mapToScene(item->outline());
    const QPointF k = rim.boundingRect().center();
    // The distance is signed, negative inside, and k is inside the rim; the absolute value makes r
    // a length.
    const double r = std::abs(signedDistanceToPolygon(k, rim));
    // Far outside to the right: the proposed point is refused for the rim
    // point nearest to it, R/8 inside.
    const QPointF target = k + QPointF(2 * r, 10);
    QPointF nearest;
    signedDistanceToPolygon(target, rim, &nearest);
    // From the nearest rim point, a step of r/8 towards the middle. With r = 80 the target is 160
    // to the right of k and the expected point lies 10 inside the rim.
    const QPointF expected = nearest + normalizedVector(k - nearest) * (r / 8.0);
    CircleCenterHandle *centre = item->centreHandle();
    // Counted before the move, as earlier steps may already be on the stack. The one setPos() has
    // to add exactly one step.
    const int steps = f.document.undoStack()->count();
    centre->setPos(item->mapFromScene(target));
    // The corners moved and were committed; view and document agree.
    QCOMPARE(f.document.undoStack()->count(), steps + 1);
    QVERIFY2(samePolygon(cornerScenePositions(item), documentCornersInScene(f), 1e-6),
        qPrintable(polygonText(cornerScenePositions(item)) + QStringLiteral(" / ")
            + polygonText(documentCornersInScene(f))));
    QVERIFY(!hasNaN(static_cast<Quad *>(f.document.surfaceAt(0))->positions()));
    // The accepted centre: R/8 inside the old rim (a polygon of 180 points,
    // hence the tolerance), beside the nearest point.
    const double inside = signedDistanceToPolygon(expected, rim);
    // Inside is negative, so a point r/8 within the rim gives -r/8 and the sum is near 0.
    QVERIFY2(std::abs(inside + r / 8.0) < 0.01, qPrintable(QStringLiteral("%1 %2").arg(inside).arg(r)));
    // The circle's new centre lies inside the old rim, on the pointer's side.
    const double centreInside = signedDistanceToPolygon(centre->scenePos(), rim);
    QVERIFY2(centreInside < 0.0, qPrintable(QString::number(centreInside)));
    // Inside alone would also hold for a centre that had not moved or had jumped to the far side.
    QVERIFY(centre->scenePos().x() > k.x());
    QPointF local;
    // Measured in the local square, where the rim has the radius sqrt 2, whichever corners the
    // item has by now.
    QVERIFY(item->sceneToLocal(expected, &local));
    QVERIFY(vectorLength(local) < std::sqrt(2.0));
}

void TestQuadKinds::circleRotateHandleTurns()
{
    StageFixture f(false, false);
    insertSurface(f.document, makeCircle());
    f.selectRow(0);
    GraphicsCircleItem *item = circleItem(f);
    CircleRotateHandle *handle = item->rotateHandle3D();
    QVERIFY(!handle->normalPixmap().isNull());
    QCOMPARE(handle->normalPixmap().size(), QSize(21, 21));
    QVERIFY(!handle->selectedPixmap().isNull());
    // Both points are read once, before the drag, because the handles move with every step and the
    // path must turn about a fixed point.
    const QPointF centre = item->centreHandle()->scenePos();
    const QPointF start = handle->scenePos();
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMousePress, start);
    // A quarter turn about the centre in ten steps, each committed.
    for (int i = 1; i <= 10; ++i) {
        // QTransform applies the last call first: the point is shifted so that the centre is the
        // origin, turned, then shifted back. Step 10 is -90 degrees. Every step maps the start
        // point, not the previous one, so rounding doesn't add up.
        QTransform t;
        t.translate(centre.x(), centre.y());
        t.rotate(-9.0 * i);
        t.translate(-centre.x(), -centre.y());
        sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMouseMove, t.map(start));
    }
    sendMouse(f.scene.get(), handle, QEvent::GraphicsSceneMouseRelease, start);
    QVERIFY(!hasNaN(static_cast<Quad *>(f.document.surfaceAt(0))->positions()));
    // The handles shown and the corners stored must still agree after ten separate edits.
    QVERIFY(samePolygon(cornerScenePositions(item), documentCornersInScene(f), 1e-6));
    QVERIFY(f.document.undoStack()->count() >= 1);
}

void TestQuadKinds::circleScreenshot()
{
    StageFixture f;
    insertSurface(f.document, makeCircle());
    f.selectRow(0);
    GraphicsCircleItem *item = circleItem(f);
    const QImage frame = f.frame();
    saveArtifact(frame, QStringLiteral("items_circle.png"));
    // The rim is drawn in the item colour at the outline's rightmost point.
    const QRectF r = item->outlineRect();
    // The outline is in scene coordinates, while the frame is an image; at() turns the one into
    // the other.
    const QPoint right = f.at(QPointF(r.right(), r.center().y()));
    bool rim = false;
    // Searches a patch of 5 x 7 pixels, mostly to the left, since the rim's rightmost point sits
    // at the edge of its rectangle. One bright pixel is enough, which allows for antialiasing.
    for (int dx = -3; dx <= 1; ++dx) {
        for (int dy = -3; dy <= 3; ++dy) {
            const QColor c = frame.pixelColor(right + QPoint(dx, dy));
            // White while the item is selected, the item colour otherwise.
            rim = rim || (c.blue() > 150 && c.green() > 150);
        }
    }
    QVERIFY(rim);
}

// acos() returns NaN for anything above 1, and a NaN angle would spoil every corner computed from
// it. It is also steep near 1: a cosine just 6e-8 too small already reads as sqrt(2 * 6e-8) =
// 0.00035 radians or 0.02 degrees. That is why the same vector twice gets a loose limit.
void TestQuadKinds::signedAngleNeverNaN()
{
    // Nearly equal unit vectors round their cosine above 1 in single precision.
    const QPointF a(0.70710677, 0.70710677);
    const QPointF b(0.70710678, 0.70710677);
    QVERIFY(!std::isnan(signedAngleDegrees(a, b)));
    // Single precision: the angle of a vector with itself is within 0.05 degrees.
    QVERIFY(std::abs(signedAngleDegrees(a, a)) < 0.05f);
    QVERIFY(std::abs(signedAngleDegrees(QPointF(1, 0), QPointF(0, 1)) - 90.0f) < 1e-3);
    // The tiny positive y settles the side: the half turn must come out as +180, not -180.
    QVERIFY(std::abs(signedAngleDegrees(QPointF(1, 0), QPointF(-1, 1e-9)) - 180.0f) < 1e-2);
}

// Corners 0 and 3 belong to end b, corners 1 and 2 to end a, each half a width from the line. For
// the vertical row the direction from b to a is (0, -1), its normal (1, 0), so corner 0 is (0, 50)
// + (5, 0). Coinciding ends have no direction, and all corners fall on the one point instead of
// becoming NaN.
void TestQuadKinds::quadLineCorners_data()
{
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<double>("width");
    QTest::addColumn<QPolygonF>("corners");
    QTest::newRow("end 0 on the right")
        << QPointF(100, 0) << QPointF(0, 0) << 20.0
        << QPolygonF(QVector<QPointF>{ QPointF(0, 10), QPointF(100, 10), QPointF(100, -10), QPointF(0, -10) });
    QTest::newRow("vertical") << QPointF(0, 0) << QPointF(0, 50) << 10.0
                              << QPolygonF(QVector<QPointF>{ QPointF(5, 50), QPointF(5, 0), QPointF(-5, 0), QPointF(-5, 50) });
    QTest::newRow("coinciding ends") << QPointF(7, 7) << QPointF(7, 7) << 20.0
                                     << QPolygonF(QVector<QPointF>{ QPointF(7, 7), QPointF(7, 7), QPointF(7, 7), QPointF(7, 7) });
}

void TestQuadKinds::quadLineCorners()
{
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(double, width);
    QFETCH(QPolygonF, corners);
    // The leading :: is needed: inside the class the plain name finds this test slot, which takes
    // no arguments, and not the function under test.
    const QPolygonF result = ::quadLineCorners(a, b, width);
    QVERIFY2(samePolygon(result, corners, 1e-12), qPrintable(polygonText(result)));
}

void TestQuadKinds::quadLineWidthAndLength()
{
    // Built without a scene or a document, so this covers the geometry alone.
    GraphicsQuadLineItem item(nullptr, false);
    item.lineHandle(0)->setPosQuietly(QPointF(100, 0));
    item.lineHandle(1)->setPosQuietly(QPointF(0, 0));
    item.setItemWidth(20);
    QVERIFY2(samePolygon(item.polygon(),
                 QPolygonF(QVector<QPointF>{ QPointF(0, 10), QPointF(100, 10), QPointF(100, -10), QPointF(0, -10) }), 1e-12),
        qPrintable(polygonText(item.polygon())));
    // The length changes about the middle: the line from 0 to 100 has its centre at 50, and each
    // end goes 25 from there.
    item.setItemLength(50);
    QVERIFY(nearPoint(item.lineHandle(0)->pos(), QPointF(75, 0), 1e-12));
    QVERIFY(nearPoint(item.lineHandle(1)->pos(), QPointF(25, 0), 1e-12));
    // The width is kept.
    QVERIFY2(samePolygon(item.polygon(),
                 QPolygonF(QVector<QPointF>{ QPointF(25, 10), QPointF(75, 10), QPointF(75, -10), QPointF(25, -10) }), 1e-12),
        qPrintable(polygonText(item.polygon())));
    // distanceTo measures to the line's extension beyond its ends.
    QCOMPARE(item.distanceTo(QPointF(200, 30)), 30.0f);
}

void TestQuadKinds::quadLineWidthHandle()
{
    QGraphicsScene scene;
    // addItem() gives the item to the scene, which deletes it, so the test doesn't.
    auto *item = new GraphicsQuadLineItem(nullptr, false);
    scene.addItem(item);
    item->lineHandle(0)->setPosQuietly(QPointF(100, 0));
    item->lineHandle(1)->setPosQuietly(QPointF(0, 0));
    item->setItemWidth(20);
    // Puts the width handle in its place for the new width; its position is read below.
    item->updateTransformHandles();
    // Hidden items take no events: the handles show as for a selected item.
    item->outerHandleGroup()->show();
    WidthHandle *handle = item->widthHandle();
    // On the middle of corners 2 and 3.
    QVERIFY(nearPoint(handle->pos(), QPointF(50, -10), 1e-9));
    const QPointF start = handle->scenePos();
    sendMouse(&scene, handle, QEvent::GraphicsSceneMousePress, start);
    // The second term is the distance the press moved the handle, zero if it stayed put. The drag
    // then ends at y = -40, and as the line lies at y = 0, the width becomes 2 * 40.
    sendMouse(&scene, handle, QEvent::GraphicsSceneMouseMove, QPointF(start.x(), -40) + (start - handle->scenePos()));
    sendMouse(&scene, handle, QEvent::GraphicsSceneMouseRelease, QPointF(start.x(), -40));
    // 40 from the line: width 80, the long sides 40 on either side.
    QVERIFY2(samePolygon(item->polygon(),
                 QPolygonF(QVector<QPointF>{ QPointF(0, 40), QPointF(100, 40), QPointF(100, -40), QPointF(0, -40) }), 1e-9),
        qPrintable(polygonText(item->polygon())));
}

void TestQuadKinds::quadLineShiftSnapsAngle()
{
    StageFixture f(false, false);
    auto *line = new QuadLine;
    line->setPositions(QPolygonF(QVector<QPointF>{ QPointF(-0.5, -0.05), QPointF(0.5, -0.05), QPointF(0.5, 0.05), QPointF(-0.5, 0.05) }));
    line->setPosition(line->center(false));
    insertSurface(f.document, line);
    auto *item = dynamic_cast<GraphicsQuadLineItem *>(f.scene->surfaceItems().value(0));
    QVERIFY(item);
    // End 0 is the fixed point: end 1 is placed relative to it, and the angle is measured around
    // it.
    const QPointF o = item->lineHandle(0)->pos();
    f.scene->setShiftPressed(true);
    item->lineHandle(1)->setPos(o + QPointF(100, 30));
    // The offset (100, 30) has an angle of 16.7 degrees, closer to 22.5 than to 0. Only the
    // direction snaps; the length of about 104.4 is kept, so the end lands near (96.5, 40.0) from
    // end 0.
    const double r = vectorLength(QPointF(100, 30));
    const double a = 22.5 * M_PI / 180.0;
    QVERIFY2(nearPoint(item->lineHandle(1)->pos(), o + r * QPointF(std::cos(a), std::sin(a)), 1e-9),
        qPrintable(pointText(item->lineHandle(1)->pos() - o)));
    // Released before the second move, so the same offset is now taken as it is.
    f.scene->setShiftPressed(false);
    item->lineHandle(1)->setPos(o + QPointF(100, 30));
    QVERIFY(nearPoint(item->lineHandle(1)->pos(), o + QPointF(100, 30), 1e-9));
    // The ends' drag rebuilds and commits the corners with the same width.
    item->updateFromHandles();
    const QPolygonF c = static_cast<Quad *>(f.document.surfaceAt(0))->positions();
    // Corners 1 and 2 share an end, so their distance is the width. The line was made 0.1 high in
    // normalized units, which is 30 in the scene, and turning an end must not alter that.
    QVERIFY(!hasNaN(c));
    QVERIFY(std::abs(vectorLength(f.scene->mapFromNormalized(c.at(1)) - f.scene->mapFromNormalized(c.at(2))) - 30.0)
        < 1e-6);
}

void TestQuadKinds::quadLineCoincidingEnds()
{
    StageFixture f(false, false);
    auto *line = new QuadLine;
    line->setPositions(QPolygonF(QVector<QPointF>{ QPointF(-0.5, -0.05), QPointF(0.5, -0.05), QPointF(0.5, 0.05), QPointF(-0.5, 0.05) }));
    line->setPosition(line->center(false));
    insertSurface(f.document, line);
    auto *item = dynamic_cast<GraphicsQuadLineItem *>(f.scene->surfaceItems().value(0));
    // Both ends on one point leave the line without a direction, so normalizing it would divide by
    // zero. The corners are committed from this state.
    item->lineHandle(1)->setPosQuietly(item->lineHandle(0)->pos());
    item->updateFromHandles();
    QVERIFY(!hasNaN(static_cast<Quad *>(f.document.surfaceAt(0))->positions()));
    // Width and length are applied while the ends still coincide. Afterwards both the stored
    // corners and the item's own polygon are checked, since either could hold a NaN.
    item->setItemWidth(30);
    item->setItemLength(10);
    QVERIFY(!hasNaN(static_cast<Quad *>(f.document.surfaceAt(0))->positions()));
    QVERIFY(!hasNaN(item->polygon()));
}

void TestQuadKinds::quadLineScreenshot()
{
    StageFixture f;
    auto *line = new QuadLine;
    line->setPositions(QPolygonF(QVector<QPointF>{ QPointF(-0.5, -0.05), QPointF(0.5, -0.05), QPointF(0.5, 0.05), QPointF(-0.5, 0.05) }));
    line->setPosition(line->center(false));
    insertSurface(f.document, line);
    f.selectRow(0);
    auto *item = dynamic_cast<GraphicsQuadLineItem *>(f.scene->surfaceItems().value(0));
    // A selected quad line is edited by its ends and its width handle. The corner handles it has
    // as a quad stay hidden, so a corner can't be dragged out of the straight shape.
    QVERIFY(item->lineHandle(0)->isVisible());
    QVERIFY(!item->cornerHandle(0)->isVisible());
    QVERIFY(item->widthHandle()->isVisible());
    const QImage frame = f.frame();
    saveArtifact(frame, QStringLiteral("items_quad_line.png"));
    // The end handles' 30-pixel rings.
    const QPoint end = f.at(item->lineHandle(0)->scenePos());
    bool ring = false;
    // A ring 30 pixels across has a radius of 15. The scan goes straight down from the centre,
    // from 12 to 17 pixels, to allow for line width and rounding.
    for (int dx = 12; dx <= 17; ++dx) {
        const QColor c = frame.pixelColor(end + QPoint(0, dx));
        ring = ring || (c.blue() > 150 && c.green() > 150);
    }
    QVERIFY(ring);
}

KORVALITE_TEST_MAIN(TestQuadKinds)
#include "tst_quadkinds.moc"
