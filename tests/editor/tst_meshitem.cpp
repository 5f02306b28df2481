// The warping grid of a quad item: its handles per grid kind, navigation,
// vertex drags committed and merged, the tangent links (L key and menu), the
// edge cases of the sampling and of reports without a handle, and the white
// wireframe drawn with OpenGL.
#include "editor/items/graphicsmeshitem.h"
#include "editor/items/graphicsquaditem.h"
#include "surfaces/quad.h"
#include "tests/editor/stagefixture.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QUndoStack>

namespace {

// Checks the grid item that a stage scene lays over a warped quad, handle by handle. A test builds
// a quad with gridQuad(), puts it in the fixture's document, and only then asks gridOf() for the
// mesh item, because the scene must know the surface before it can be told of its mesh settings.
// Handles are addressed by grid column and row; a Bezier grid has three steps per cell, so its
// vertices stand at multiples of 3 and a 2x2 grid runs from 0 to 6. Drags, keys and menu clicks go
// in through the handles or the view, and the results are read back from the quad, the undo stack
// and the handle positions.
Quad *gridQuad(int columns, int rows, bool bezier)
{
    auto *quad = new Quad(QStringLiteral("Grid"));
    quad->setPositions(QPolygonF({ QPointF(-0.6, -0.6), QPointF(0.6, -0.6), QPointF(0.6, 0.6), QPointF(-0.6, 0.6) }));
    quad->setPosition(quad->center(false));
    quad->setPerspective(true);
    quad->setWarpingEnabled(true);
    quad->setWarpingSize(QSize(columns, rows));
    quad->setBezierEnabled(bezier);
    // Comes after the size and the Bezier flag, since these two decide how many points the mesh
    // has: 2x2 gives 3 x 3 points plain and 7 x 7 with Bezier.
    quad->resetWarpingMesh();
    return quad;
}

GraphicsQuadItem *quadItem(StageFixture &f)
{
    // Null if the scene has no surface item or the first one is not a quad, so callers must have
    // inserted a quad as the first surface.
    return dynamic_cast<GraphicsQuadItem *>(f.scene->surfaceItems().value(0));
}

// The scene hears of new mesh settings as after the inspector's change.
GraphicsMeshItem *gridOf(StageFixture &f)
{
    f.scene->meshSettingsChanged(0);
    return quadItem(f)->meshItem();
}

int count(const GraphicsMeshItem *mesh, const std::function<bool(MeshHandle *)> &test)
{
    int n = 0;
    for (MeshHandle *h : mesh->handles())
        n += test(h) ? 1 : 0;
    return n;
}

} // namespace

// Each test builds its own StageFixture and quad, so no document, selection or undo step carries
// over from one to the next.
class TestMeshItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handleCounts_data();
    void handleCounts();
    void navigationWraps();
    void vertexDragCommitsMergedSteps();
    void tangentLineShowsWithItsVertex();
    void lKeyTogglesCornerLink();
    void menuLinksInnerVertex();
    void subdivisionOfZeroSamplesOnce();
    void reportWithoutHandleIsSkipped();
    void wireframeIsDrawnWhite();
};

void TestMeshItem::handleCounts_data()
{
    QTest::addColumn<bool>("uv");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("bezier");
    QTest::addColumn<int>("handles");
    QTest::addColumn<int>("snapTargets");
    QTest::addColumn<int>("tangents");
    QTest::addColumn<int>("inner");
    // The handles split into vertices, tangents and inner points. A plain 1x1 grid has its 4
    // vertices and nothing else.
    QTest::newRow("1x1 plain") << false << 1 << false << 4 << 4 << 0 << 0;
    // 4 x 4 points: 4 vertices, 2 tangents on each of the 4 segments, and 4 inner points in the
    // single cell.
    QTest::newRow("1x1 bezier") << false << 1 << true << 16 << 4 << 8 << 4;
    // 7 x 7 points: 9 vertices, 24 tangents (2 on each of 12 segments) and 16 inner points (4 in
    // each of 4 cells). One of the 9 vertices is not a snap target.
    QTest::newRow("2x2 bezier") << false << 2 << true << 49 << 8 << 24 << 16;
    // The UV side has handles for vertices only, 3 x 3 here, even though the quad itself is a
    // Bezier one.
    QTest::newRow("2x2 bezier on the UV side") << true << 2 << true << 9 << 8 << 0 << 0;
}

void TestMeshItem::handleCounts()
{
    QFETCH(bool, uv);
    QFETCH(int, size);
    QFETCH(bool, bezier);
    QFETCH(int, handles);
    QFETCH(int, snapTargets);
    QFETCH(int, tangents);
    QFETCH(int, inner);
    StageFixture f(uv, false);
    auto *quad = gridQuad(size, size, bezier);
    quad->setShowUvGrid(true);
    insertSurface(f.document, quad);
    GraphicsMeshItem *mesh = gridOf(f);
    QCOMPARE(mesh->type(), QGraphicsItem::UserType + 3);
    QCOMPARE(mesh->handles().size(), handles);
    QCOMPARE(count(mesh, [](MeshHandle *h) { return h->isSnapTarget(); }), snapTargets);
    QCOMPARE(count(mesh, [](MeshHandle *h) { return dynamic_cast<BezierHandle *>(h) != nullptr; }), tangents);
    // Visibility is asked relative to the mesh item, so the count does not depend on whether the
    // mesh itself is shown. At rest exactly the tangents and inner points are hidden.
    QCOMPARE(count(mesh, [](MeshHandle *h) { return !h->isVisibleTo(h->meshItem()); }), tangents + inner);
    // One tangent line per vertex: 4 for a 1x1 Bezier grid, 9 for 2x2.
    QCOMPARE(mesh->lines().size(), bezier && !uv ? (size + 1) * (size + 1) : 0);
    // Every handle stands on its grid point.
    for (MeshHandle *h : mesh->handles()) {
        // Taken through the scene and not from pos(), because a tangent handle is a child of its
        // line and its pos() is not in mesh coordinates.
        const QPointF at = mesh->mapFromScene(h->scenePos());
        QVERIFY(nearPoint(at, mesh->gridPointToItem(h->gridColumn(), h->gridRow()), 1e-6));
    }
    // Turning warping off removes them all.
    quad->setWarpingEnabled(false);
    mesh->rebuildHandles();
    QVERIFY(mesh->handles().isEmpty());
    QVERIFY(!mesh->isVisible());
}

void TestMeshItem::navigationWraps()
{
    StageFixture f(false, false);
    insertSurface(f.document, gridQuad(2, 2, true));
    GraphicsMeshItem *mesh = gridOf(f);
    // Last column and last row of the 2x2 Bezier grid: 2 cells x 3 steps.
    const int wv = 6, hv = 6;
    // Walking forward goes along a row by vertices, then on to the start of the row with the next
    // lower index. After the end of row 0 it wraps to row 6, so the vertex rows come in the order
    // 6, 3, 0.
    QCOMPARE(mesh->nextHandle(mesh->handleAt(wv, 0)), mesh->handleAt(0, hv));
    QCOMPARE(mesh->nextHandle(mesh->handleAt(wv, 3)), mesh->handleAt(0, 0));
    QCOMPARE(mesh->nextHandle(mesh->handleAt(3, 3)), mesh->handleAt(6, 3));
    QCOMPARE(mesh->previousHandle(mesh->handleAt(0, hv)), mesh->handleAt(wv, 0));
    // The same path backwards: before the start of row 3 comes the end of row 6.
    QCOMPARE(mesh->previousHandle(mesh->handleAt(0, 3)), mesh->handleAt(wv, 6));
    // A tangent leads to its vertex both ways.
    QCOMPARE(mesh->nextHandle(mesh->handleAt(4, 3)), mesh->handleAt(3, 3));
    QCOMPARE(mesh->previousHandle(mesh->handleAt(3, 1)), mesh->handleAt(3, 0));
    // The quad item hands grid handles to the grid.
    QCOMPARE(quadItem(f)->nextHandle(mesh->handleAt(wv, 0)), mesh->handleAt(0, hv));
}

void TestMeshItem::vertexDragCommitsMergedSteps()
{
    StageFixture f;
    auto *quad = gridQuad(2, 2, true);
    insertSurface(f.document, quad);
    f.selectRow(0);
    GraphicsMeshItem *mesh = gridOf(f);
    QVERIFY(mesh->isVisible());
    MeshHandle *vertex = mesh->handleAt(3, 3);
    QVERIFY(vertex->isVisible());
    // Point (4, 3) is the tangent next to vertex (3, 3) in its row; its position is kept to see
    // whether the drag carries it along.
    const QPointF tangentBefore = quad->warpingPosition(4, 3);
    const QPointF vertexBefore = quad->warpingPosition(3, 3);
    const QPointF from = vertex->scenePos();
    const QPointF to = from + QPointF(30, -20);
    f.drag(from, to, 4);

    QUndoStack *stack = f.document.undoStack();
    // One "Move" step; inside it the drag's commits merged into one.
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Move"));
    // A single child despite several mouse moves: Qt tries to merge a command into the one before
    // it only when both return the same id, so a changed id would leave one child per commit.
    QCOMPARE(stack->command(0)->childCount(), 1);
    QCOMPARE(stack->command(0)->child(0)->id(), 6661);
    QCOMPARE(stack->command(0)->child(0)->text(), QStringLiteral("Change Quad Mesh Position"));
    // The vertex reached the pointer; its tangent was carried along and its
    // handle followed the report.
    QVERIFY2(nearPoint(vertex->scenePos(), to, 1e-6), qPrintable(pointText(vertex->scenePos())));
    // The shift is measured on the quad rather than taken from the (30, -20) of the drag, since
    // the quad's positions are not in scene units.
    const QPointF offset = quad->warpingPosition(3, 3) - vertexBefore;
    QVERIFY(nearPoint(quad->warpingPosition(4, 3), tangentBefore + offset, 1e-9));
    QVERIFY(nearPoint(mesh->handleAt(4, 3)->scenePos(),
        mesh->mapToScene(mesh->gridPointToItem(4, 3)), 1e-6));
    const QPointF vertexAfter = quad->warpingPosition(3, 3);
    // Undo and redo are checked on the handle as well as on the quad, so the grid item has to
    // follow changes that do not come from its own drag.
    f.document.undo();
    QVERIFY(nearPoint(quad->warpingPosition(3, 3), vertexBefore, 1e-9));
    QVERIFY(nearPoint(vertex->scenePos(), from, 1e-6));
    f.document.redo();
    QCOMPARE(stack->count(), 1);
    QVERIFY(nearPoint(quad->warpingPosition(3, 3), vertexAfter, 1e-9));
    QVERIFY(nearPoint(vertex->scenePos(), to, 1e-6));
}

void TestMeshItem::tangentLineShowsWithItsVertex()
{
    StageFixture f(false, false);
    insertSurface(f.document, gridQuad(1, 1, true));
    GraphicsMeshItem *mesh = gridOf(f);
    // Lines are keyed by the grid point of their vertex.
    BezierLine *line = mesh->lines().value(GraphicsMeshItem::Key(0, 0));
    QVERIFY(line && !line->isVisible());
    // As a child of the line, the tangent handle is shown and hidden with it and needs no
    // switching of its own.
    QCOMPARE(mesh->handleAt(1, 0)->parentItem(), line);
    mesh->handleAt(0, 0)->setSelected(true);
    QVERIFY(line->isVisible());
    mesh->handleAt(0, 0)->setSelected(false);
    QVERIFY(!line->isVisible());
}

void TestMeshItem::lKeyTogglesCornerLink()
{
    StageFixture f(false, false);
    auto *quad = gridQuad(1, 1, true);
    // Both links are cleared before the quad is inserted, so the first L has to link and the
    // second to unlink.
    quad->setBezierVerticalLink(0, 0, false);
    quad->setBezierHorizontalLink(0, 0, false);
    insertSurface(f.document, quad);
    GraphicsMeshItem *mesh = gridOf(f);
    MeshHandle *corner = mesh->handleAt(0, 0);
    QKeyEvent l(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier);
    // Called on the handle directly, so neither keyboard focus nor a shown window is needed.
    corner->handleKeyPressEvent(&l);
    QVERIFY(quad->bezierVerticalLink(0, 0));
    QCOMPARE(f.document.undoStack()->text(f.document.undoStack()->count() - 1), QStringLiteral("Link Tangents"));
    corner->handleKeyPressEvent(&l);
    QVERIFY(!quad->bezierVerticalLink(0, 0));
    // L on a tangent does nothing.
    const int steps = f.document.undoStack()->count();
    mesh->handleAt(1, 0)->handleKeyPressEvent(&l);
    QCOMPARE(f.document.undoStack()->count(), steps);
}

void TestMeshItem::menuLinksInnerVertex()
{
    StageFixture f;
    auto *quad = gridQuad(2, 2, true);
    // Links are addressed by vertex and not by grid point: vertex (1, 1) is the handle at (3, 3),
    // three grid steps per cell.
    quad->setBezierVerticalLink(1, 1, false);
    quad->setBezierHorizontalLink(1, 1, false);
    insertSurface(f.document, quad);
    f.selectRow(0);
    GraphicsMeshItem *mesh = gridOf(f);
    MeshHandle *inner = mesh->handleAt(3, 3);
    QString offered;
    // Has to be queued before the event is sent: the open menu holds up sendEvent() in its own
    // event loop, and the timer fires there. Without an open menu, offered stays empty and the
    // comparison below fails.
    QTimer::singleShot(0, [&offered] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        offered = menu->actions().value(0)->text();
        menu->actions().value(0)->trigger();
        // Ends the menu's event loop, so that sendEvent() can return.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, f.at(inner->scenePos()), f.view->viewport()->mapToGlobal(f.at(inner->scenePos())));
    QApplication::sendEvent(f.view->viewport(), &event);
    QCOMPARE(offered, QStringLiteral("Link Tangents"));
    QVERIFY(quad->bezierVerticalLink(1, 1));
    QVERIFY(quad->bezierHorizontalLink(1, 1));
}

void TestMeshItem::subdivisionOfZeroSamplesOnce()
{
    StageFixture f(false, false);
    auto *quad = gridQuad(1, 1, true);
    // At level 0 a division by the number of pieces would put infinities or NaN into the path,
    // which the loop below looks for.
    quad->setSubdivisionLevel(0);
    insertSurface(f.document, quad);
    GraphicsMeshItem *mesh = gridOf(f);
    const QPainterPath path = mesh->gridPath();
    QVERIFY(!path.isEmpty());
    // Each of the four segments is one straight piece between its ends.
    QCOMPARE(path.elementCount(), 8);
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPointF p = path.elementAt(i);
        QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
    }
}

void TestMeshItem::reportWithoutHandleIsSkipped()
{
    StageFixture f(false, false);
    auto *quad = gridQuad(1, 1, false);
    insertSurface(f.document, quad);
    GraphicsMeshItem *mesh = gridOf(f);
    QCOMPARE(mesh->handles().size(), 4);
    // A report for a point the grid has no handle for.
    mesh->updateHandle(7, 7);
    // The grid grew without a rebuild: the points without handles are left out.
    quad->setWarpingSize(QSize(2, 2));
    mesh->updateHandles();
    QCOMPARE(mesh->handles().size(), 4);
    // The expected point is read from the grown grid, so the handle has to stand where column 1,
    // row 1 lies now.
    QVERIFY(nearPoint(mesh->handleAt(1, 1)->pos(), mesh->gridPointToItem(1, 1), 1e-9));
}

void TestMeshItem::wireframeIsDrawnWhite()
{
    StageFixture f(false, true, QSize(400, 300));
    auto *quad = gridQuad(2, 2, true);
    quad->setShowMeshGrid(true);
    insertSurface(f.document, quad);
    f.selectRow(0);
    GraphicsMeshItem *mesh = gridOf(f);
    f.view->setTransform(QTransform::fromScale(0.5, 0.5));
    f.view->centerOn(400, 300);
    // Called once the view has its new scale, so that the handles are laid out for the frame about
    // to be taken.
    quadItem(f)->updateTransformHandles();
    mesh->handleAt(3, 3)->setSelected(true);
    const QImage frame = f.frame();
    saveArtifact(frame, QStringLiteral("meshitem_bezier_grid.png"));
    // Inside the quad, away from the grey grid lines and the handles, the
    // wireframe of the warped mesh leaves pure white pixels.
    const QRect inside = QRect(f.at(mesh->mapToScene(mesh->gridPointToItem(1, 1))), f.at(mesh->mapToScene(mesh->gridPointToItem(2, 2)))).normalized();
    int white = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            white += frame.pixel(x, y) == qRgba(255, 255, 255, 255) ? 1 : 0;
    QVERIFY2(white > 10, qPrintable(QString::number(white)));
    // Without the wireframe the same cell holds none.
    quad->setShowMeshGrid(false);
    // Nothing has moved since the first frame, so the same rectangle covers the same part of the
    // cell.
    const QImage plain = f.frame();
    int plainWhite = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            plainWhite += plain.pixel(x, y) == qRgba(255, 255, 255, 255) ? 1 : 0;
    QVERIFY2(plainWhite < white, qPrintable(QStringLiteral("%1 %2").arg(plainWhite).arg(white)));
}

KORVALITE_TEST_MAIN(TestMeshItem)
#include "tst_meshitem.moc"
