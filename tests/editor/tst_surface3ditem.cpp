// The 3D surface item on a shown view: vertex picking, the hover preview and
// merged picks, dragging vertices while the calibration is fixed, the
// rotation gizmo's visibility, and on the UV side the quad's corners, the UV
// mesh and the UV vertices. Results are read in the document and its undo
// stack.
#include "document/document.h"
#include "editor/items/graphicssurface3ditem.h"
#include "editor/items/graphicssurface3dmeshitem.h"
#include "editor/items/rotate3dhandle.h"
#include "outputs/output.h"
#include "surface3d/surface3d.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "tests/editor/itemtesthelpers.h"
#include "tests/support/screenshots.h"
#include "tests/support/surfacechangespy.h"
#include "tests/support/testmain.h"
#include "tests/support/variantcompare.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// A 3D surface on the built-in box, in the middle of the stage, some 300
// pixels across at zoom 1; its row selected.
struct Scene3D {
    StageFixture f;
    Surface3D *surface = nullptr;
    int baseIndex = 0;

    Scene3D(bool uvSide, const QGLWidget *share)
        : f(uvSide, true, QSize(900, 700), share)
    {
        auto *made = new Surface3D;
        made->setMeshPath(f.document.mesh3DFiles()->entry(0));
        made->setPosition(f.scene->mapToNormalized(QPointF(400, 300)));
        made->setScale(1.5);
        f.document.add3DSurface(made);
        baseIndex = f.document.undoStack()->index();
        surface = f.document.surface3DAt(0);
        if (uvSide)
            editVisualOfRow(f);
        f.selectRow(0);
        f.focusView();
    }

    // Back to the state after construction: the history's first step (the
    // surface's addition), no edit mode, nothing picked, zoom 1 in a view
    // named "Preview".
    void reset()
    {
        f.document.setEditMode(0, 0);
        f.document._setEditMode3D(0, Surface3D::EditMode3DNone);
        f.document.undoStack()->setIndex(baseIndex);
        item()->clearMeshSelection();
        item()->deselectChildren();
        hover(QPointF(2, 2));
        f.view->setObjectName(QStringLiteral("Preview"));
        f.view->setTransform(QTransform());
        f.view->centerOn(400, 300);
        f.selectRow(0);
        f.focusView();
    }

    GraphicsSurface3DItem *item() const
    {
        return dynamic_cast<GraphicsSurface3DItem *>(f.scene->surfaceItems().value(0));
    }
    QUndoStack *stack() { return f.document.undoStack(); }

    // Where a vertex shows: its projection on the stage side, its UV point
    // on the UV side (scene coordinates).
    QPointF vertexPoint(int vertex) const
    {
        GraphicsSurface3DItem *i = item();
        return i->mapToScene(i->vertexItemPoint(i->isUvSide(), 0, vertex));
    }
    QVector3D stageVertex(int vertex) const { return surface->transformedVertex(0, vertex); }

    // The vertices the automatic pick returns alone at their own point, as
    // the item asks (12 view pixels of tolerance).
    QVector<int> pickableVertices() const
    {
        QVector<int> result;
        const float t = f.scene->viewPixelsToNormalized(12);
        for (int v = 0; v < 64 && surface->hasVertex(0, v); ++v) {
            int mesh = -1;
            QVector<int> vertices;
            QVector<QVector<int>> faces;
            bool hit = false;
            if (item()->isUvSide()) {
                const QPointF uv = surface->vertexUv(0, v);
                hit = surface->pickUvLayout(uv, &mesh, &vertices, &faces, t);
            } else {
                const QVector3D p = surface->transformedVertex(0, v);
                hit = surface->pickMesh(QPointF(p.x(), p.y()), 0, &mesh, &vertices, &faces, t);
            }
            if (hit && mesh == 0 && vertices == QVector<int>{ v } && faces.isEmpty())
                result.append(v);
        }
        return result;
    }

    // Fixed calibration with the mesh edited (stage), or UV editing.
    void editMesh()
    {
        f.document.setTransformMode(0, 2);
        f.document._setEditMode3D(0, Surface3D::EditMode3DMesh);
        f.document.setEditMode(0, 2);
    }
    void editUvs()
    {
        f.document._setEditMode3D(0, Surface3D::EditMode3DUvs);
        f.document.setEditMode(0, 2);
    }

    void hover(const QPointF &scenePoint) { f.move(scenePoint); }
    // The view drawn now, then the whole screen saved.
    void screenshot(const QString &name)
    {
        f.frame();
        TestArtifacts::saveScreen(name);
    }
    void click(const QPointF &scenePoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        hover(scenePoint);
        f.press(scenePoint, modifiers);
        f.release(scenePoint, modifiers);
    }
};

} // namespace

// One stage scene and one UV scene for every test, each put back by reset().
class TestSurface3DItem : public QObject
{
    Q_OBJECT

    ShaderProgramRegistry m_programs;
    // The hidden widget whose context both views share, as in the main
    // window: the engine's buffers, made in one, draw in the other.
    std::unique_ptr<GLWidget> m_sharedGL;
    std::unique_ptr<Scene3D> m_stage;
    std::unique_ptr<Scene3D> m_uv;

    Scene3D &stage()
    {
        if (!m_stage)
            m_stage = std::make_unique<Scene3D>(false, m_sharedGL.get());
        m_stage->reset();
        return *m_stage;
    }
    Scene3D &uv()
    {
        if (!m_uv)
            m_uv = std::make_unique<Scene3D>(true, m_sharedGL.get());
        m_uv->reset();
        return *m_uv;
    }

private Q_SLOTS:
    // The programs the 3D surfaces draw with, in the slots the application
    // gives them.
    void initTestCase()
    {
        ShaderProgramRegistry::setInstance(&m_programs);
        ShaderProgramRegistry::registerStandardPrograms();
        // As the main window does with its first GL widget: the engine's
        // renderer, which draws the UV mesh, comes with it.
        m_sharedGL = std::make_unique<GLWidget>(QGLFormat(), nullptr, nullptr);
        m_sharedGL->makeCurrent();
        m_sharedGL->initializeGL();
        QVERIFY(GLWidget::engineRenderer);
    }
    void cleanupTestCase()
    {
        m_stage.reset();
        m_uv.reset();
        m_sharedGL.reset();
        ShaderProgramRegistry::setInstance(nullptr);
    }
    void stageSideHasNoRotationHandle();
    void hoverPreview();
    void mergedPicksAddOnlyNewVertices();
    void plainClickReplacesSelection();
    void fixedCalibrationDragMovesVertices();
    void fixedCalibrationDragWithoutSelection();
    void selectionRotationCommitsEachHandle();
    void gizmoVisibility_data();
    void gizmoVisibility();
    void uvCornerDragKeepsRectangle();
    void uvVertexDrag();
    void uvHandleDragUndoneAndRedone_data();
    void uvHandleDragUndoneAndRedone();
};

void TestSurface3DItem::stageSideHasNoRotationHandle()
{
    Scene3D &s = stage();
    GraphicsSurface3DItem *item = s.item();
    QVERIFY(item);
    QVERIFY(!item->rotateHandle());
    QVERIFY(item->scaleHandle());
    QVERIFY(item->rotateGizmo());
    QCOMPARE(item->cornerCount(), 0);
    QVERIFY(item->polygon().size() >= 3);
    // The outline is the projected mesh: every vertex lies inside its bounds.
    const QRectF outline = item->outlineRect().adjusted(-1, -1, 1, 1);
    for (int v : s.pickableVertices())
        QVERIFY2(outline.contains(s.vertexPoint(v)), qPrintable(pointText(s.vertexPoint(v))));
}

void TestSurface3DItem::hoverPreview()
{
    Scene3D &s = stage();
    s.editMesh();
    const QVector<int> vertices = s.pickableVertices();
    QVERIFY(vertices.size() >= 2);
    GraphicsSurface3DItem *item = s.item();

    s.hover(s.vertexPoint(vertices[0]));
    GraphicsSurface3DMeshItem *preview = item->hoverMeshItem();
    QVERIFY(preview);
    QVERIFY(preview->isHover());
    QCOMPARE(preview->vertexIndexes(), QVector<int>{ vertices[0] });
    // 12 view pixels across whatever the zoom.
    QCOMPARE(preview->handles().first()->rect().width(), 12.0);
    const QPoint onScreen = s.f.at(preview->handles().first()->scenePos());
    QVERIFY((onScreen - s.f.at(s.vertexPoint(vertices[0]))).manhattanLength() <= 1);

    // Far from the mesh: no preview.
    s.hover(QPointF(20, 20));
    QVERIFY(!item->hoverMeshItem());

    // A Control-click keeps the vertex selected; hovering it again offers nothing.
    s.click(s.vertexPoint(vertices[0]), Qt::ControlModifier);
    QCOMPARE(item->meshItems().size(), 1);
    s.hover(s.vertexPoint(vertices[0]) + QPointF(1, 0));
    QVERIFY(!item->hoverMeshItem());
    // Another vertex still is.
    s.hover(s.vertexPoint(vertices[1]));
    QVERIFY(item->hoverMeshItem());
}

void TestSurface3DItem::mergedPicksAddOnlyNewVertices()
{
    Scene3D &s = stage();
    s.editMesh();
    const QVector<int> vertices = s.pickableVertices();
    QVERIFY(vertices.size() >= 3);
    GraphicsSurface3DItem *item = s.item();

    s.click(s.vertexPoint(vertices[0]), Qt::ControlModifier);
    s.click(s.vertexPoint(vertices[1]), Qt::ControlModifier);
    QCOMPARE(item->meshItems().size(), 1);
    GraphicsSurface3DMeshItem *held = item->meshItems().first();
    QCOMPARE(held->vertexIndexes(), (QVector<int>{ vertices[0], vertices[1] }));
    QCOMPARE(held->handles().size(), 2);
    // Adopted: the item's colour, no outline of its own.
    QCOMPARE(held->color(), QColor(11, 215, 243));
    QVERIFY(!held->isHover());

    // A pick of the same mesh holding a selected vertex and a new one adds
    // the new one only, to the mesh item already there.
    auto *pick = new GraphicsSurface3DMeshItem(Qt::red, item, false, item->meshGroup());
    pick->setMeshIndex(0);
    pick->setVertices({ vertices[1], vertices[2] });
    item->adoptMeshItem(pick);
    QCOMPARE(item->meshItems().size(), 1);
    QCOMPARE(held->vertexIndexes(), (QVector<int>{ vertices[0], vertices[1], vertices[2] }));
    QCOMPARE(held->handles().size(), 3);
    QVERIFY(item->isAlreadySelected(0, { vertices[2], vertices[0] }));
    QVERIFY(!item->isAlreadySelected(1, { vertices[0] }));

    s.screenshot(QStringLiteral("editor-surface3d-vertex-selection"));
}

void TestSurface3DItem::plainClickReplacesSelection()
{
    Scene3D &s = stage();
    s.editMesh();
    const QVector<int> vertices = s.pickableVertices();
    QVERIFY(vertices.size() >= 2);
    GraphicsSurface3DItem *item = s.item();
    s.click(s.vertexPoint(vertices[0]), Qt::ControlModifier);
    QCOMPARE(item->meshItems().size(), 1);

    s.hover(s.vertexPoint(vertices[1]));
    s.f.press(s.vertexPoint(vertices[1]));
    QCOMPARE(item->meshItems().size(), 1);
    QCOMPARE(item->meshItems().first()->vertexIndexes(), QVector<int>{ vertices[1] });
    s.f.release(s.vertexPoint(vertices[1]));
    QVERIFY(item->meshItems().isEmpty());
}

void TestSurface3DItem::fixedCalibrationDragMovesVertices()
{
    Scene3D &s = stage();
    s.editMesh();
    const QVector<int> vertices = s.pickableVertices();
    QVERIFY(!vertices.isEmpty());
    const int v = vertices.first();
    GraphicsSurface3DItem *item = s.item();
    const QPointF itemPos = item->pos();
    const QVector3D before = s.stageVertex(v);
    const int steps = s.stack()->index();

    const QPointF from = s.vertexPoint(v);
    const QPointF to = from + QPointF(40, -25);
    s.hover(from);
    QVERIFY(item->hoverMeshItem());
    s.f.drag(from, to, 5);

    QCOMPARE(item->pos(), itemPos);
    const QVector3D after = s.stageVertex(v);
    const QPointF moved = s.f.scene->mapFromNormalized(QPointF(after.x(), after.y()));
    QVERIFY2(nearPoint(moved, to, 0.5), qPrintable(pointText(moved)));
    QVERIFY(qAbs(after.z() - before.z()) < 1e-3f);
    // One step for the whole drag.
    QCOMPARE(s.stack()->index(), steps + 1);
    QCOMPARE(s.stack()->text(steps), QStringLiteral("Change vertices position"));
    QVERIFY(item->meshItems().isEmpty());

    s.stack()->undo();
    QVERIFY((s.stageVertex(v) - before).length() < 1e-5f);
    s.stack()->redo();
    QVERIFY((s.stageVertex(v) - after).length() < 1e-5f);
}

void TestSurface3DItem::fixedCalibrationDragWithoutSelection()
{
    Scene3D &s = stage();
    s.f.document.setTransformMode(0, 2);
    const QVector<int> vertices = s.pickableVertices();
    QVERIFY(!vertices.isEmpty());
    GraphicsSurface3DItem *item = s.item();
    const QPointF itemPos = item->pos();
    const QVector3D before = s.stageVertex(vertices.first());
    const QPointF position = s.surface->position();
    const int steps = s.stack()->index();

    // Not in mesh editing: nothing is picked, and the item does not move.
    const QPointF from = s.vertexPoint(vertices.first());
    s.hover(from);
    QVERIFY(!item->hoverMeshItem());
    s.f.drag(from, from + QPointF(50, 30), 5);
    QCOMPARE(item->pos(), itemPos);
    QCOMPARE(s.surface->position(), position);
    QVERIFY((s.stageVertex(vertices.first()) - before).length() < 1e-6f);
    QCOMPARE(s.stack()->index(), steps);
}

void TestSurface3DItem::selectionRotationCommitsEachHandle()
{
    Scene3D &s = stage();
    s.editMesh();
    const QVector<int> vertices = s.pickableVertices();
    QVERIFY(vertices.size() >= 2);
    GraphicsSurface3DItem *item = s.item();
    s.click(s.vertexPoint(vertices[0]), Qt::ControlModifier);
    s.click(s.vertexPoint(vertices[1]), Qt::ControlModifier);
    GraphicsSurface3DMeshItem *held = item->meshItems().value(0);
    QVERIFY(held);
    QCOMPARE(held->handles().size(), 2);

    const QPointF origin = (held->handles()[0]->pos() + held->handles()[1]->pos()) / 2;
    held->setTransformOriginPoint(origin);
    QVector<QPointF> expected;
    for (GraphicsSurface3DMeshHandle *h : held->handles()) {
        const QPointF d = h->pos() - origin;
        expected.append(origin + QPointF(-d.y(), d.x()));
    }
    SurfaceChangeSpy positions(&s.f.document, SurfaceField::Handles);
    const int steps = s.stack()->index();
    held->setRotation(90);
    QCOMPARE(held->rotation(), 0.0);
    QCOMPARE(positions.count(), 2);
    QCOMPARE(s.stack()->index(), steps + 1);
    for (int j = 0; j < 2; ++j) {
        const QPointF p = item->vertexItemPoint(false, 0, held->vertexIndexes()[j]);
        QVERIFY2(nearPoint(p, expected[j], 1e-3), qPrintable(pointText(p) + " " + pointText(expected[j])));
    }
}

void TestSurface3DItem::gizmoVisibility_data()
{
    QTest::addColumn<QString>("viewName");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<bool>("rotateKey");
    QTest::addColumn<bool>("visible");
    QTest::newRow("free placement") << "Preview" << 1.0 << 0 << false << false << true;
    QTest::newRow("no preview view") << "Output" << 1.0 << 0 << false << false << false;
    QTest::newRow("too small") << "Preview" << 0.25 << 0 << false << false << false;
    QTest::newRow("calibrating") << "Preview" << 1.0 << 1 << false << false << false;
    QTest::newRow("calibrating, R held") << "Preview" << 1.0 << 1 << false << true << true;
    QTest::newRow("calibration fixed") << "Preview" << 1.0 << 2 << false << false << false;
    QTest::newRow("calibration fixed, R held") << "Preview" << 1.0 << 2 << false << true << true;
    QTest::newRow("too small, R held") << "Preview" << 0.25 << 1 << false << true << false;
    QTest::newRow("calibrated, R held") << "Preview" << 2.0 << 1 << true << true << false;
}

void TestSurface3DItem::gizmoVisibility()
{
    QFETCH(QString, viewName);
    QFETCH(double, zoom);
    QFETCH(int, mode);
    QFETCH(bool, calibrated);
    QFETCH(bool, rotateKey);
    QFETCH(bool, visible);
    Scene3D &s = stage();
    s.f.view->setObjectName(viewName);
    s.f.view->setTransform(QTransform::fromScale(zoom, zoom));
    s.f.view->centerOn(400, 300);
    GraphicsSurface3DItem *item = s.item();
    Output projector(QStringLiteral("Projector"));
    if (calibrated) {
        // Eight links of a camera in front of the box, solved at once.
        QVariantMap outputMap;
        outputMap.insert(QStringLiteral("stageSize"), QSizeF(1.6, 0.9));
        outputMap.insert(QStringLiteral("position"), QPointF(0.2, 0.1));
        projector.fromVariantMap(outputMap);
        s.surface->setTransformMode(mode);
        s.surface->setCalibrationOutput(&projector, false);
        QDoubleMatrix4x4 camera;
        camera.perspective(40, projector.stageSize().width() / projector.stageSize().height(), 0.01, 100);
        camera.translate(0.1, -0.05, -4);
        camera.rotate(35, 0.3, 1, 0.2);
        const QDoubleMatrix4x4 toStage = QDoubleMatrix4x4(projector.stageMatrix()) * camera;
        for (int i = 0; i < 8; ++i) {
            const QVector3D p = toStage.map(s.surface->vertexPosition(0, i));
            s.surface->insertLink(i, Surface3DLink(nullptr, 0, i, QPointF(p.x(), p.y())));
        }
        QVERIFY2(s.surface->isCalibrated(), qPrintable(QString::number(s.surface->calibrationError())));
        Q_EMIT s.f.document.transformModeChanged(0);
    } else if (mode != 0) {
        s.f.document.setTransformMode(0, mode);
    }
    item->updateRotateGizmoVisibility();
    const double apart = QLineF(s.f.view->mapFromScene(item->scaleHandleScenePos()),
        s.f.view->mapFromScene(item->pivotScenePos())).length();
    QVERIFY2(zoom < 1.0 ? apart <= 110 : apart > 110, qPrintable(QString::number(apart)));

    if (rotateKey)
        QTest::keyPress(s.f.view->viewport(), Qt::Key_R);
    QCOMPARE(item->rotateGizmo()->isVisible(), visible);
    if (rotateKey) {
        QVERIFY(item->isRotateKeyHeld());
        if (visible && mode == 1)
            s.screenshot(QStringLiteral("editor-surface3d-gizmo-r-held"));
        QTest::keyRelease(s.f.view->viewport(), Qt::Key_R);
        QVERIFY(!item->isRotateKeyHeld());
        QVERIFY(!item->rotateGizmo()->isVisible());
    }
    if (calibrated) {
        s.surface->resetCalibration();
        Q_EMIT s.f.document.transformModeChanged(0);
    }
}

void TestSurface3DItem::uvCornerDragKeepsRectangle()
{
    Scene3D &s = uv();
    GraphicsSurface3DItem *item = s.item();
    QVERIFY(item);
    QCOMPARE(item->cornerCount(), 4);
    QVERIFY(!item->rotateGizmo());
    QVERIFY(item->rotateHandle());
    const QPolygonF uvs = s.surface->uvs();
    QVERIFY(samePolygon(item->normalizedPolygon(), uvs, 1e-9));
    const int steps = s.stack()->index();

    GraphicsSurface3DHandle *corner = item->corner(2);
    const QPointF from = corner->scenePos();
    s.f.drag(from, from + QPointF(40, 30), 4);

    const QPolygonF after = s.surface->uvs();
    QVERIFY(s.stack()->index() > steps);
    QVERIFY(samePolygon(item->normalizedPolygon(), after, 1e-9));
    const QPointF moved = s.f.scene->mapFromNormalized(after.at(2));
    QVERIFY2(nearPoint(moved, from + QPointF(40, 30), 0.5), qPrintable(pointText(moved)));
    // The neighbours follow: the quad keeps its sides on the axes.
    QVERIFY(qAbs(after.at(1).x() - after.at(2).x()) < 1e-9);
    QVERIFY(qAbs(after.at(3).y() - after.at(2).y()) < 1e-9);
    QVERIFY(samePolygon(QPolygonF({ after.at(0) }), QPolygonF({ uvs.at(0) }), 1e-9));
}

void TestSurface3DItem::uvVertexDrag()
{
    Scene3D &s = uv();
    s.editUvs();
    GraphicsSurface3DItem *item = s.item();
    QVERIFY(item->meshGroup()->isVisible());
    const QVector<int> vertices = s.pickableVertices();
    QVERIFY(!vertices.isEmpty());
    const int v = vertices.first();
    const QPointF uvBefore = s.surface->vertexUv(0, v);
    const int steps = s.stack()->index();

    const QPointF from = s.vertexPoint(v);
    s.hover(from);
    QVERIFY(item->hoverMeshItem());
    s.screenshot(QStringLiteral("editor-surface3d-uv-mesh"));
    // The UV mesh's edges are drawn in their colour, inside the quad.
    const QImage frame = s.f.frame();
    const QRect quad = s.f.view->mapFromScene(item->sceneBoundingRect()).boundingRect();
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            if (qAbs(c.red() - 11) < 40 && qAbs(c.green() - 215) < 40 && qAbs(c.blue() - 243) < 40)
                ++(quad.adjusted(-2, -2, 2, 2).contains(x, y) ? inside : outside);
        }
    }
    QVERIFY2(inside > 1000, qPrintable(QString::number(inside)));
    QCOMPARE(outside, 0);
    const QPointF to = from + QPointF(-30, 20);
    s.f.drag(from, to, 4);

    QCOMPARE(s.stack()->index(), steps + 1);
    QCOMPARE(s.stack()->text(steps), QStringLiteral("Change UV Position"));
    QVERIFY2(nearPoint(s.vertexPoint(v), to, 0.5), qPrintable(pointText(s.vertexPoint(v))));
    s.stack()->undo();
    QVERIFY(nearPoint(s.surface->vertexUv(0, v), uvBefore, 1e-6));
}

// The input quad moved by dragging the item, turned by its rotation handle
// or scaled by its scale handle: undoing every step and redoing them all
// gives back the surface the drag left, to the last bit, twice over.
void TestSurface3DItem::uvHandleDragUndoneAndRedone_data()
{
    QTest::addColumn<int>("handle"); // 0 the item itself, 1 its rotation handle, 2 its scale handle
    QTest::addColumn<QPointF>("offset");
    QTest::newRow("moved") << 0 << QPointF(-27.3, 31.9);
    QTest::newRow("moved up and right") << 0 << QPointF(44.1, -17.7);
    QTest::newRow("turned") << 1 << QPointF(-12, 44);
    QTest::newRow("scaled") << 2 << QPointF(23.7, 18.3);
}

void TestSurface3DItem::uvHandleDragUndoneAndRedone()
{
    QFETCH(int, handle);
    QFETCH(QPointF, offset);
    Scene3D &s = uv();
    GraphicsSurface3DItem *item = s.item();
    QVERIFY(item);
    QPointF at;
    if (handle == 0) {
        at = s.f.scene->mapFromNormalized(s.surface->center(true));
    } else if (handle == 1) {
        QVERIFY(item->rotateHandle() && item->rotateHandle()->isVisible());
        at = item->rotateHandle()->scenePos();
    } else {
        QVERIFY(item->scaleHandle() && item->scaleHandle()->isVisible());
        at = item->scaleHandleScenePos();
    }
    const int start = s.stack()->index();
    const QVariantMap before = s.surface->toVariantMap();
    s.f.drag(at, at + offset, 4);
    const int end = s.stack()->index();
    QVERIFY(end > start);
    const QVariantMap after = s.surface->toVariantMap();
    QVERIFY(streamedVariant(after) != streamedVariant(before));

    for (int round = 0; round < 2; ++round) {
        while (s.stack()->index() > start)
            s.stack()->undo();
        compareVariantMaps(s.surface->toVariantMap(), before);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("undone, round %1").arg(round + 1)));
        while (s.stack()->index() < end)
            s.stack()->redo();
        compareVariantMaps(s.surface->toVariantMap(), after);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("redone, round %1").arg(round + 1)));
    }
}

KORVALITE_TEST_MAIN(TestSurface3DItem)
#include "tst_surface3ditem.moc"
