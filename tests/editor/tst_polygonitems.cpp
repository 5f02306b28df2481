// Polygon, mask and quad mask items: vertex drags on a shown view, their
// commits (stage and input side), drawing a mask point by point, inserting
// and removing vertices, and the quad's embedded mask.
#include "editor/items/graphicsmaskitem.h"
#include "editor/items/graphicspolygonitem.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicsquadmaskitem.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "surfaces/triangle.h"
#include "tests/editor/itemtesthelpers.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtWidgets/QUndoStack>

namespace {

// Scene points of a triangle on the 800 x 600 stage: (300, 400), (500, 400),
// (400, 200).
const QPolygonF kTriangle({ QPointF(-1.0 / 3, -1.0 / 3), QPointF(1.0 / 3, -1.0 / 3), QPointF(0, 1.0 / 3) });

// Output coordinates have their origin at the stage centre, half the stage height as unit and y
// upwards. On 800 x 600 the corner (-1/3, -1/3) lies at 400 - 100 = 300 and 300 + 100 = 400. The
// positions are centres of the polygons and so are set after them.
Triangle *makeTriangle()
{
    auto *t = new Triangle;
    t->setPositions(kTriangle);
    t->setPolygonUvs(QPolygonF(QVector<QPointF>{ QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.5, 0.75) }));
    t->setPosition(t->center(false));
    t->setPositionUv(t->center(true));
    return t;
}

// An empty polygon is a valid argument; maskDrawnPointByPoint starts from one.
Mask *makeMask(const QPolygonF &points)
{
    auto *m = new Mask;
    m->setPositions(points);
    m->setPosition(m->center(false));
    return m;
}

// Gives null both for a row without an item, as value() then returns a null pointer, and for an
// item of another type. A test that checks the result fails instead of crashing.
template <class T>
T *itemAt(StageFixture &f, int row = 0)
{
    return dynamic_cast<T *>(f.scene->surfaceItems().value(row));
}

// Corners run from bottom left to bottom right, top right and top left, with y upwards.
QPolygonF square(double half)
{
    return QPolygonF(QVector<QPointF>{ QPointF(-half, -half), QPointF(half, -half), QPointF(half, half), QPointF(-half, half) });
}

} // namespace

// Most tests compare three things: the handles on the scene, the polygon stored in the surface and
// the number of undo steps. A change can reach one without the others, which is why they are
// checked separately.
class TestPolygonItems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyItem();
    void vertexOntoNeighbourStays();
    void uvVertexDragWritesInputPolygon();
    void arrowKeysMoveItem();
    void zeroStageCommitsNothing();
    void maskDrawnPointByPoint();
    void maskRemovesSelectedVertices_data();
    void maskRemovesSelectedVertices();
    void maskDoubleClickInserts_data();
    void maskDoubleClickInserts();
    void maskModeTwoScreenshot();
    void quadMaskAttachedFollowsCorners();
    void quadMaskRemovesVertices();
    void quadMaskWithoutTransformCommitsNothing();
};

void TestPolygonItems::emptyItem()
{
    GraphicsPolygonItem item(nullptr, false);
    QVERIFY(item.handles().isEmpty());
    QVERIFY(item.boundingRect().isEmpty());
    QVERIFY(item.shape().isEmpty());
    // With no handles, "all selected" holds trivially while "any selected" does not. Code asking
    // for all must therefore not take the answer as proof that a handle exists.
    QVERIFY(item.allHandlesSelected());
    QVERIFY(!item.anyHandleSelected());
    QVERIFY(!item.isValid());
    // Two points make no area; three is the smallest valid polygon.
    item.setPolygon(QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(1, 0) }));
    QVERIFY(!item.isValid());
    item.setPolygon(QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(1, 0), QPointF(0, 1) }));
    QVERIFY(item.isValid());
    QCOMPARE(item.handles().size(), 3);
    QCOMPARE(item.handle(2)->index(), 2);
    // The same count keeps the handles; another count recreates them.
    PolygonHandle *first = item.handle(0);
    item.setPolygon(QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(2, 0), QPointF(0, 2) }));
    // Compares pointers: the handle object itself must survive, so that references to it stay
    // usable when only the coordinates change.
    QCOMPARE(item.handle(0), first);
    QCOMPARE(item.handle(1)->pos(), QPointF(2, 0));
}

void TestPolygonItems::vertexOntoNeighbourStays()
{
    StageFixture f;
    // Snapping could shift the dropped vertex, and the checks below expect the exact drop point.
    f.scene->setSnapping(false);
    insertSurface(f.document, makeTriangle());
    f.selectRow(0);
    // Mode 2 is the one in which single vertices are edited.
    f.document.setEditMode(0, 2);
    auto *item = itemAt<GraphicsPolygonItem>(f);
    QVERIFY(item);
    QCOMPARE(item->handles().size(), 3);
    QVERIFY(nearPoint(item->handle(0)->scenePos(), QPointF(300, 400), 1e-6));
    const QPolygonF before = static_cast<Triangle *>(f.document.surfaceAt(0))->positions();

    // Dropped exactly on vertex 1 through the view: vertex 0 stays.
    const QPointF neighbour = item->handle(1)->scenePos();
    // The first attempt bypasses the mouse: setPos itself refuses the neighbour's exact position
    // and leaves the handle where it was.
    item->handle(0)->setPos(item->handle(1)->pos());
    QVERIFY(nearPoint(item->handle(0)->scenePos(), QPointF(300, 400), 1e-9));
    f.drag(item->handle(0)->scenePos(), neighbour, 4);
    // Points on the way to the neighbour are allowed, so the vertex may have moved. The check
    // therefore only rules out the end point, not any movement.
    QVERIFY2(!nearPoint(item->handle(0)->scenePos(), neighbour, 1e-12), qPrintable(pointText(item->handle(0)->scenePos())));
    QVERIFY(!nearPoint(static_cast<Triangle *>(f.document.surfaceAt(0))->positions().at(0),
        static_cast<Triangle *>(f.document.surfaceAt(0))->positions().at(1), 1e-12));

    // 1e-9 away is a position like any other.
    const QPointF close = item->handle(1)->pos() + QPointF(1e-9, 0);
    item->handle(0)->setPos(close);
    QCOMPARE(item->handle(0)->pos(), close);

    // A plain drag moves the vertex and commits the positions only.
    const QPointF from = item->handle(2)->scenePos();
    const QPointF to = from + QPointF(30, -20);
    f.drag(from, to, 4);
    const QPolygonF after = static_cast<Triangle *>(f.document.surfaceAt(0))->positions();
    QVERIFY2(nearPoint(after.at(2), f.scene->mapToNormalized(to), 1e-9), qPrintable(polygonText(after)));
    QVERIFY(nearPoint(after.at(1), before.at(1)));
    const int steps = f.document.undoStack()->count();
    QVERIFY(steps >= 1);
    // Undoes everything on the stack and then still reads row 0, so the test relies on the setup's
    // insertion not being an undo step.
    while (f.document.undoStack()->canUndo())
        f.document.undo();
    QVERIFY(samePolygon(static_cast<Triangle *>(f.document.surfaceAt(0))->positions(), before));
    while (f.document.undoStack()->canRedo())
        f.document.redo();
    // Redoing must restore the same number of steps and, below, the same end state.
    QCOMPARE(f.document.undoStack()->count(), steps);
    QVERIFY(samePolygon(static_cast<Triangle *>(f.document.surfaceAt(0))->positions(), after));
}

void TestPolygonItems::uvVertexDragWritesInputPolygon()
{
    StageFixture f(true);
    f.scene->setSnapping(false);
    insertSurface(f.document, makeTriangle());
    editVisualOfRow(f);
    f.selectRow(0);
    f.document.setEditMode(0, 2);
    auto *item = itemAt<GraphicsPolygonItem>(f);
    QVERIFY(item && item->isUvSide());
    // The pointer stays live and shows later commits, while the two polygons below are copies of
    // the state before the drag.
    const auto *triangle = static_cast<Triangle *>(f.document.surfaceAt(0));
    const QPolygonF positions = triangle->positions();
    const QPolygonF uvs = triangle->polygonUvs();
    const QPointF from = item->handle(1)->scenePos();
    const QPointF to = from + QPointF(-25, 15);
    f.drag(from, to, 3);
    // A tolerance of 0 demands that the output polygon is left alone, not written back with
    // rounding.
    QVERIFY(samePolygon(triangle->positions(), positions, 0.0));
    QVERIFY2(nearPoint(triangle->polygonUvs().at(1), f.scene->mapToNormalized(to), 1e-9),
        qPrintable(polygonText(triangle->polygonUvs())));
    QVERIFY(nearPoint(triangle->polygonUvs().at(0), uvs.at(0)));
}

void TestPolygonItems::arrowKeysMoveItem()
{
    StageFixture f;
    insertSurface(f.document, makeTriangle());
    f.selectRow(0);
    f.focusView();
    auto *item = itemAt<GraphicsPolygonItem>(f);
    // Key steps are measured in view pixels, so the expected distance in the scene depends on the
    // view's zoom.
    const double pixel = f.view->pixelsToSceneSize(QSize(1, 1)).width();
    const QPointF start = item->handle(0)->scenePos();
    QVERIFY(sendKey(item, Qt::Key_Right));
    QVERIFY(nearPoint(item->handle(0)->scenePos(), start + QPointF(pixel, 0), 1e-6));
    // Alt makes the step ten pixels. It adds to the first move, giving (1, 10) pixels in total,
    // and down is positive y in the scene.
    QVERIFY(sendKey(item, Qt::Key_Down, Qt::AltModifier));
    QVERIFY(nearPoint(item->handle(0)->scenePos(), start + QPointF(pixel, 10 * pixel), 1e-6));
    const QPolygonF positions = static_cast<Triangle *>(f.document.surfaceAt(0))->positions();
    // The key moves are already stored in the surface, without a separate commit by the test.
    QVERIFY(nearPoint(positions.at(0), f.scene->mapToNormalized(start + QPointF(pixel, 10 * pixel)), 1e-9));
    // A vertex handle nudges its vertex alone.
    QVERIFY(sendKey(item->handle(1), Qt::Key_Left));
    const QPolygonF after = static_cast<Triangle *>(f.document.surfaceAt(0))->positions();
    QVERIFY(nearPoint(after.at(0), positions.at(0), 1e-9));
    QVERIFY(!nearPoint(after.at(1), positions.at(1), 1e-9));
}

void TestPolygonItems::zeroStageCommitsNothing()
{
    StageFixture f(false, false);
    insertSurface(f.document, makeTriangle());
    auto *item = itemAt<GraphicsPolygonItem>(f);
    const QPolygonF before = static_cast<Triangle *>(f.document.surfaceAt(0))->positions();
    // Stored coordinates are divided by half the stage height, so a flat stage has no valid
    // conversion back from the scene.
    f.scene->setStageRect(0, 0, 800, 0);
    const int steps = f.document.undoStack()->count();
    // Goes through the steps of a drag by hand: move the handle, take the polygon over from the
    // handles, commit. The handle does move, so an unchanged surface is due to the refused commit.
    item->handle(0)->setPos(item->handle(0)->pos() + QPointF(10, 10));
    item->updateFromHandles();
    item->commitGeometry();
    QCOMPARE(f.document.undoStack()->count(), steps);
    QVERIFY(samePolygon(static_cast<Triangle *>(f.document.surfaceAt(0))->positions(), before, 0.0));
}

void TestPolygonItems::maskDrawnPointByPoint()
{
    StageFixture f;
    insertSurface(f.document, makeMask(QPolygonF()));
    f.selectRow(0);
    // Mode 1 is the drawing mode, in which mouse events add points.
    f.document.setEditMode(0, 1);
    auto *item = itemAt<GraphicsMaskItem>(f);
    QVERIFY(item);
    const QPointF points[3] = { QPointF(300, 400), QPointF(500, 400), QPointF(400, 200) };
    for (const QPointF &p : points) {
        // Press, move and release are at different places on purpose. The stored points must equal
        // the release points, so the earlier two only give a provisional position.
        item->creationMousePress(p - QPointF(5, 5));
        item->creationMouseMove(p - QPointF(2, 2));
        item->creationMouseRelease(p);
    }
    const auto *mask = static_cast<Mask *>(f.document.surfaceAt(0));
    QCOMPARE(mask->positions().size(), 3);
    QVERIFY(samePolygon(mask->positions(), kTriangle, 1e-9));
    QVERIFY(item->isValid());
    // Backspace while drawing takes the last point and is always taken.
    QVERIFY(sendKey(item, Qt::Key_Backspace));
    QCOMPARE(mask->positions().size(), 2);
    // Pressed but not released when validate() is called. The point still counts: two remain after
    // Backspace and three are stored at the end.
    item->creationMousePress(points[2]);
    // Started only now, so that messages from the drawing above cannot satisfy the check.
    LogCapture log;
    item->validate();
    QVERIFY(log.contains(QStringLiteral("virtual void GraphicsMaskItem::validate()")));
    // Finishing the mask leaves the drawing mode.
    QCOMPARE(int(mask->editMode()), 0);
    QCOMPARE(mask->positions().size(), 3);
}

void TestPolygonItems::maskRemovesSelectedVertices_data()
{
    QTest::addColumn<int>("vertices");
    QTest::addColumn<QVector<int>>("selected");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("selectedAfter");
    // Removing two of four would leave two, below the minimum of three, so the whole request is
    // refused rather than partly carried out. The -1 skips the selection checks.
    QTest::newRow("four, two selected: nothing goes") << 4 << QVector<int>{ 0, 2 } << 4 << -1;
    // The last column counts in the new numbering. Without vertex 1 the old 0, 2, 3 become 0, 1,
    // 2, so new 2 is old 3. In the last row 0, 2, 4 remain and new 2 is old 4.
    QTest::newRow("four, vertex 1 selected") << 4 << QVector<int>{ 1 } << 3 << 2;
    QTest::newRow("four, vertex 3 selected") << 4 << QVector<int>{ 3 } << 3 << 1;
    QTest::newRow("five, 1 and 3 selected") << 5 << QVector<int>{ 1, 3 } << 3 << 2;
}

void TestPolygonItems::maskRemovesSelectedVertices()
{
    QFETCH(int, vertices);
    QFETCH(QVector<int>, selected);
    QFETCH(int, remaining);
    QFETCH(int, selectedAfter);
    QPolygonF points;
    // Evenly spaced points on a circle of radius 0.5, so the vertices are distinct and any three
    // of them still form a proper triangle.
    for (int i = 0; i < vertices; ++i)
        points.append(QPointF(0.5 * std::cos(2 * M_PI * i / vertices), 0.5 * std::sin(2 * M_PI * i / vertices)));
    StageFixture f;
    insertSurface(f.document, makeMask(points));
    f.selectRow(0);
    f.document.setEditMode(0, 2);
    auto *item = itemAt<GraphicsMaskItem>(f);
    for (int i : selected)
        item->handle(i)->setSelected(true);
    // Taken in any case: passed on, the scene would delete the mask.
    QVERIFY(sendKey(item, Qt::Key_Delete));
    QCOMPARE(f.document.rowCount(), 1);
    const auto *mask = static_cast<Mask *>(f.document.surfaceAt(0));
    QCOMPARE(mask->positions().size(), remaining);
    if (selectedAfter >= 0) {
        QVERIFY(item->handle(selectedAfter)->isSelected());
        int count = 0;
        // Exactly one vertex may be selected afterwards; selection left over from the removed ones
        // would make a second Delete take too much.
        for (PolygonHandle *h : item->handles())
            count += h->isSelected() ? 1 : 0;
        QCOMPARE(count, 1);
        QCOMPARE(int(mask->editMode()), 2);
    }
}

void TestPolygonItems::maskDoubleClickInserts_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<bool>("inserted");
    // The two rows lie on either side of the catch distance, which is therefore between 9 and 11.
    QTest::newRow("9 pixels from the closing edge") << 9.0 << true;
    QTest::newRow("11 pixels away") << 11.0 << false;
}

void TestPolygonItems::maskDoubleClickInserts()
{
    QFETCH(double, distance);
    QFETCH(bool, inserted);
    StageFixture f;
    insertSurface(f.document, makeMask(kTriangle));
    f.selectRow(0);
    f.document.setEditMode(0, 2);
    auto *item = itemAt<GraphicsMaskItem>(f);
    // The closing edge runs from (400, 200) back to (300, 400); its middle
    // is (350, 300), its outward normal (-2, -1) / sqrt 5.
    const QPointF normal = QPointF(-2, -1) / std::sqrt(5.0);
    // The normal has length 1, so the offset equals the distance. For 9 the click is at about
    // (341.95, 295.98).
    const QPointF click = QPointF(350, 300) + normal * distance;
    item->editDoubleClick(click, f.view->viewportTransform());
    const QPolygonF positions = static_cast<Mask *>(f.document.surfaceAt(0))->positions();
    QCOMPARE(positions.size(), inserted ? 4 : 3);
    if (inserted) {
        // The new vertex lies on the edge at the foot of the click, not at the click itself: (350,
        // 300) is stored as (-1/6, 0). It gets index 3 because the closing edge follows the last
        // vertex.
        QVERIFY2(nearPoint(positions.at(3), f.scene->mapToNormalized(QPointF(350, 300)), 1e-9),
            qPrintable(polygonText(positions)));
        QVERIFY(item->handle(3)->isSelected());
    }
}

void TestPolygonItems::maskModeTwoScreenshot()
{
    StageFixture f;
    insertSurface(f.document, makeMask(square(0.4)));
    f.selectRow(0);
    f.document.setEditMode(0, 2);
    auto *item = itemAt<GraphicsMaskItem>(f);
    QVERIFY(item->innerHandleGroup()->isVisible());
    QVERIFY(item->handle(0)->isVisible());
    // Selects a vertex other than the one examined below, so the picture shows both states and the
    // ring check sees an unselected handle.
    item->handle(1)->setSelected(true);
    const QImage frame = f.frame();
    saveArtifact(frame, QStringLiteral("items_mask_mode2.png"));
    // A vertex handle's ring (12 pixels across) shows around vertex 0.
    const QPoint centre = f.at(item->handle(0)->scenePos());
    bool ring = false;
    // The ring's radius is 6 pixels; scanning from 4 to 8 leaves room for rounding and smoothing,
    // and one bright pixel is enough. The view point is used directly as an image pixel, so the
    // frame must have one pixel per view pixel.
    for (int dx = 4; dx <= 8; ++dx) {
        const QColor c = frame.pixelColor(centre + QPoint(dx, 0));
        ring = ring || (c.green() > 150 && c.blue() > 150);
    }
    QVERIFY(ring);
}

void TestPolygonItems::quadMaskAttachedFollowsCorners()
{
    StageFixture f;
    f.scene->setSnapping(false);
    auto *quad = new Quad(QStringLiteral("Quad"));
    quad->setPositions(square(0.5));
    quad->setPosition(quad->center(false));
    quad->setPerspective(true);
    quad->setMaskEnabled(true);
    quad->setMaskAttachedTo(Quad::InsideTheQuad);
    // These points are relative to the quad, not to the stage, because the mask is attached inside
    // it.
    const QPolygonF local({ QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0, 0.5) });
    quad->setMaskPositions(local);
    insertSurface(f.document, quad);
    f.selectRow(0);
    auto *item = itemAt<GraphicsQuadItem>(f);
    GraphicsQuadMaskItem *mask = item->maskItem();
    QVERIFY(mask->isVisible());
    QCOMPARE(mask->handles().size(), 3);
    const QPointF vertexBefore = mask->handle(2)->scenePos();
    const QPointF from = item->cornerHandle(2)->scenePos();
    f.drag(from, from + QPointF(60, 40), 4);
    auto *q = static_cast<Quad *>(f.document.surfaceAt(0));
    // Moving a corner changes how the mask is projected, not what is stored. The handle on the
    // scene moves by more than a pixel while the local points stay the same.
    QVERIFY(samePolygon(q->maskPositions(), local, 1e-12));
    QVERIFY(!nearPoint(mask->handle(2)->scenePos(), vertexBefore, 1.0));
    // A vertex of the mask dragged in mode 2 is stored in the local square.
    f.document.setEditMode(0, 2);
    QVERIFY(mask->handle(0)->isVisible());
    mask->handle(0)->setPos(mask->handle(0)->pos() + QPointF(10, 0));
    mask->updateFromHandles();
    QVERIFY(!nearPoint(q->maskPositions().at(0), local.at(0), 1e-6));
    // Shows that the value was converted: a scene coordinate written back unchanged would be in
    // the hundreds.
    QVERIFY(std::abs(q->maskPositions().at(0).x()) < 1.0);
    // The untouched vertex goes to the scene and back through the quad's transform, hence a small
    // tolerance instead of exact equality.
    QVERIFY(nearPoint(q->maskPositions().at(1), local.at(1), 1e-9));
}

void TestPolygonItems::quadMaskRemovesVertices()
{
    StageFixture f;
    auto *quad = new Quad(QStringLiteral("Quad"));
    quad->setPositions(square(0.5));
    quad->setPosition(quad->center(false));
    quad->setMaskEnabled(true);
    quad->setMaskAttachedTo(Quad::OverTheQuad);
    QPolygonF points;
    for (int i = 0; i < 5; ++i)
        points.append(QPointF(0.3 * std::cos(2 * M_PI * i / 5), 0.3 * std::sin(2 * M_PI * i / 5)));
    quad->setMaskPositions(points);
    insertSurface(f.document, quad);
    f.selectRow(0);
    f.document.setEditMode(0, 2);
    auto *item = itemAt<GraphicsQuadItem>(f);
    GraphicsQuadMaskItem *mask = item->maskItem();
    QCOMPARE(mask->handles().size(), 5);
    mask->handle(1)->setSelected(true);
    mask->handle(3)->setSelected(true);
    // The quad hands Delete to its mask while the mask is edited.
    QVERIFY(sendKey(item, Qt::Key_Delete));
    auto *q = static_cast<Quad *>(f.document.surfaceAt(0));
    QCOMPARE(q->maskPositions().size(), 3);
    // Of the five points 0, 2 and 4 remain, so the old point 2 is now at index 1 and the selected
    // handle 2 is the old point 4.
    QVERIFY(nearPoint(q->maskPositions().at(1), points.at(2), 1e-9));
    QVERIFY(mask->handle(2)->isSelected());
    QCOMPARE(f.document.rowCount(), 1);
    // Two selected of three: nothing goes, the key is still taken.
    mask->handle(0)->setSelected(true);
    QVERIFY(sendKey(mask->handle(0), Qt::Key_Backspace));
    QCOMPARE(q->maskPositions().size(), 3);
}

void TestPolygonItems::quadMaskWithoutTransformCommitsNothing()
{
    StageFixture f(false, false);
    auto *quad = new Quad(QStringLiteral("Quad"));
    quad->setPositions(square(0.5));
    quad->setPosition(quad->center(false));
    quad->setMaskEnabled(true);
    quad->setMaskAttachedTo(Quad::InsideTheQuad);
    quad->setMaskPositions(QPolygonF(QVector<QPointF>{ QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0, 0.5) }));
    insertSurface(f.document, quad);
    auto *item = itemAt<GraphicsQuadItem>(f);
    GraphicsQuadMaskItem *mask = item->maskItem();
    // Brings the handles in line with the stored mask, as the test needs them before the transform
    // is broken.
    mask->syncFromModel();
    QCOMPARE(mask->handles().size(), 3);
    auto *q = static_cast<Quad *>(f.document.surfaceAt(0));
    const QPolygonF before = q->maskPositions();
    // Folded corners: the quad has no perspective, the mask no local form.
    q->setPositions(QPolygonF(QVector<QPointF>{ QPointF(0, 0), QPointF(0, 0), QPointF(0, 0), QPointF(0, 0) }));
    // Confirms the precondition; with a valid transform the checks below would be testing an
    // ordinary edit.
    QVERIFY(!q->hasValidTransform());
    const int steps = f.document.undoStack()->count();
    mask->handle(0)->setPos(mask->handle(0)->pos() + QPointF(5, 5));
    mask->updateFromHandles();
    // An empty result is how the mask reports that its points cannot be converted. It must not be
    // stored, or the existing mask would be lost.
    QVERIFY(mask->normalizedPolygon().isEmpty());
    QCOMPARE(f.document.undoStack()->count(), steps);
    QVERIFY(samePolygon(q->maskPositions(), before, 0.0));
}

KORVALITE_TEST_MAIN(TestPolygonItems)
#include "tst_polygonitems.moc"
