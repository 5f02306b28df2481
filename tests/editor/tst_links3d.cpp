// The calibration links of a 3D surface on a shown stage view while its
// transform mode is 1: the hover link offered over a vertex that has no link,
// links made by dropping or nudging it, link items moved by drags and arrow
// keys, Delete, and the items renumbered in the surface's order.
#include "core/installable.h"
#include "document/newsurfacevisual.h"
#include "editor/glwidget.h"
#include "editor/items/graphics3d2dlink.h"
#include "editor/items/graphicssurface3ditem.h"
#include "surface3d/surface3d.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "tests/editor/stagefixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"

#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

class StagePreview : public NewSurfaceVisual
{
public:
    int visualIdForNewSurface(const Document &document) const override { return document.getDefaultVisualId(); }
    bool previewPlacement(const Document &, QRectF *visible, QSizeF *stageSize) const override
    {
        *visible = QRectF(0, 0, 800, 600);
        *stageSize = QSizeF(800, 600);
        return true;
    }
};

} // namespace

class TestLinks3D : public QObject
{
    Q_OBJECT

    ShaderProgramRegistry m_registry;
    StagePreview m_preview;
    std::unique_ptr<StageFixture> m_f;
    GraphicsSurface3DItem *m_item = nullptr;
    Surface3D *m_surface = nullptr;
    // Vertices of mesh 0 whose projections lie well apart on the stage.
    QVector<int> m_vertices;
    int m_baseIndex = 0;

    QUndoStack *stack() const { return m_f->document.undoStack(); }
    // Just inside the outline from the vertex, where the item takes the hover.
    QPointF nearVertex(int vertex) const
    {
        const QPointF p = vertexScenePoint(vertex);
        const QLineF toCentre(p, m_item->sceneBoundingRect().center());
        return toCentre.pointAt(3.0 / toCentre.length());
    }
    // Inside the item, far from every vertex.
    QPointF awayFromVertices() const { return m_item->sceneBoundingRect().center(); }
    // Where the vertex shows on the stage, in scene coordinates.
    QPointF vertexScenePoint(int vertex) const
    {
        return m_f->scene->mapFromNormalized(m_surface->transformedVertex(0, vertex).toPointF());
    }
    void mouse(QEvent::Type type, const QPointF &scenePoint, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget *viewport = m_f->view->viewport();
        const QPoint p = m_f->at(scenePoint);
        QMouseEvent event(type, p, viewport->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    void hover(const QPointF &scenePoint) { mouse(QEvent::MouseMove, scenePoint, Qt::NoButton, Qt::NoButton); }
    // A key as the window system delivers it to the view.
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, k, modifiers);
        QApplication::sendEvent(m_f->view->viewport(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, modifiers);
        QApplication::sendEvent(m_f->view->viewport(), &release);
    }
    bool hoverLinkShown() const { return m_item->hoverLink()->isVisible(); }
    QPointF normalized(const QPointF &scenePoint) const { return m_f->scene->mapToNormalized(scenePoint); }
    // Links made through the document, as a drop of the hover link makes them.
    void addLinks(int count)
    {
        for (int i = 0; i < count; ++i) {
            const int v = m_vertices.at(i);
            m_f->document.addSurface3DLink(0, 0, v, normalized(vertexScenePoint(v) + QPointF(5, 5)));
        }
        QCOMPARE(m_surface->links().size(), count);
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void hoverOffersOnlyUnlinkedVertices();
    void deleteOnTheHoverLinkPushesNothing();
    void arrowOnTheHoverLinkMakesTheLink();
    void droppedHoverLinkMakesOneLink();
    void altArrowMovesTenPixels_data();
    void altArrowMovesTenPixels();
    void dragOfALinkCommitsEachMove();
    void removingALinkRenumbers();
    void leavingCalibrationHidesTheLinks();
};

void TestLinks3D::initTestCase()
{
    ShaderProgramRegistry::setInstance(&m_registry);
    ShaderProgramRegistry::registerStandardPrograms();
    CFInstallable<NewSurfaceVisual>::install(&m_preview);

    m_f = std::make_unique<StageFixture>();
    // As the main window does with its first GL widget: the engine's
    // renderer, which draws the surface and its link markers, comes with it.
    m_f->gl->makeCurrent();
    m_f->gl->initializeGL();
    m_f->view->setObjectName(QStringLiteral("Preview"));
    // An output over the whole stage takes the links.
    m_f->document.addOutput();
    m_f->document.addSurface3D(0);
    QVERIFY(m_f->document.surface3DAt(0));
    m_surface = m_f->document.surface3DAt(0);
    // Turned so that the box's corners project apart.
    m_f->document.setRotation3D(0, QVector3D(20, 30, 0));
    m_f->selectRow(0);
    m_f->document.setTransformMode(0, 1);
    m_item = dynamic_cast<GraphicsSurface3DItem *>(m_f->scene->surfaceItems().value(0));
    QVERIFY(m_item && m_item->hoverLink() && m_item->linkContainer());
    QVERIFY(m_item->linkContainer()->isVisible());

    // Vertices in front, on the output and at least 40 pixels from every
    // other vertex's projection.
    QVector<QPointF> all;
    for (int v = 0; m_surface->hasVertex(0, v); ++v)
        all << vertexScenePoint(v);
    const float tolerance = 0.9f * m_f->scene->viewPixelsToNormalized(12);
    for (int v = 0; v < all.size(); ++v) {
        bool apart = QRectF(20, 20, 760, 560).contains(all.at(v));
        for (int w = 0; w < all.size() && apart; ++w)
            apart = v == w || QLineF(all.at(v), all.at(w)).length() > 40;
        int mesh = -1;
        QVector<int> picked;
        if (apart && m_surface->pickMesh(normalized(all.at(v)), 1, &mesh, &picked, nullptr, tolerance)
            && picked.value(0) == v)
            m_vertices << v;
    }
    QVERIFY2(m_vertices.size() >= 5, qPrintable(QString::number(m_vertices.size())));
    m_baseIndex = stack()->index();
}

void TestLinks3D::cleanupTestCase()
{
    m_f.reset();
    CFInstallable<NewSurfaceVisual>::install(nullptr);
    ShaderProgramRegistry::setInstance(nullptr);
}

void TestLinks3D::init()
{
    m_f->clock.advanceMs(1000);
    m_f->focusView();
}

void TestLinks3D::cleanup()
{
    hover(QPointF(20, 20));
    stack()->setIndex(m_baseIndex);
    m_f->view->setTransform(QTransform());
    m_f->view->centerOn(400, 300);
    QCOMPARE(m_item->links().size(), 0);
}

// The hover link shows over a vertex without a link, on its projection, and
// not over one that has its link already.
void TestLinks3D::hoverOffersOnlyUnlinkedVertices()
{
    const int a = m_vertices.at(0);
    const int b = m_vertices.at(1);
    hover(nearVertex(a));
    QVERIFY(hoverLinkShown());
    QCOMPARE(m_item->hoverLink()->vertexIndex(), a);
    QVERIFY(QLineF(m_item->hoverLink()->pointCross()->scenePos(), vertexScenePoint(a)).length() < 1e-6);
    QVERIFY(m_surface->isCurrentLinkActive());
    hover(awayFromVertices());
    QVERIFY(!hoverLinkShown());
    QVERIFY(!m_surface->isCurrentLinkActive());

    addLinks(1);
    hover(nearVertex(a));
    QVERIFY(!hoverLinkShown());
    hover(nearVertex(b));
    QVERIFY(hoverLinkShown());
    QCOMPARE(m_item->hoverLink()->vertexIndex(), b);
}

// Delete while the hover link has the keyboard only hides it.
void TestLinks3D::deleteOnTheHoverLinkPushesNothing()
{
    const int steps = stack()->index();
    hover(nearVertex(m_vertices.at(0)));
    QVERIFY(hoverLinkShown());
    m_item->hoverLink()->pointCross()->setSelected(true);
    key(Qt::Key_Delete);
    QVERIFY(!hoverLinkShown());
    QCOMPARE(stack()->index(), steps);
    QCOMPARE(m_surface->links().size(), 0);
}

// An arrow key on the hover link makes the link at the nudged point; the new
// link item takes the selection and the keyboard.
void TestLinks3D::arrowOnTheHoverLinkMakesTheLink()
{
    const int v = m_vertices.at(2);
    const int steps = stack()->index();
    hover(nearVertex(v));
    QVERIFY(hoverLinkShown());
    m_item->hoverLink()->pointCross()->setSelected(true);
    key(Qt::Key_Right);
    QCOMPARE(stack()->index(), steps + 1);
    QCOMPARE(stack()->text(steps), QStringLiteral("Add a 3D2D link"));
    QCOMPARE(m_surface->links().size(), 1);
    QCOMPARE(m_surface->links().at(0).vertexIndex(), v);
    const QPointF expected = normalized(vertexScenePoint(v) + QPointF(1, 0));
    QVERIFY2(QLineF(m_surface->links().at(0).point2D(), expected).length() < 1e-9,
             qPrintable(pointText(m_surface->links().at(0).point2D()) + pointText(expected)));
    QCOMPARE(m_item->links().size(), 1);
    QVERIFY(m_item->links().at(0)->pointCross()->isSelected());
    QVERIFY(!hoverLinkShown());
}

// Pressing the hover link's cross and dropping it elsewhere makes one link at
// the drop point; during the drag only the surface's current link follows.
void TestLinks3D::droppedHoverLinkMakesOneLink()
{
    const int v = m_vertices.at(1);
    const int steps = stack()->index();
    const QPointF from = vertexScenePoint(v);
    hover(nearVertex(v));
    QVERIFY(hoverLinkShown());
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 3; ++i) {
        mouse(QEvent::MouseMove, from + QPointF(10 * i, 6 * i), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(stack()->index(), steps);
    }
    QVERIFY(QLineF(normalized(from + QPointF(30, 18)), m_surface->currentLink().point2D()).length() < 1e-9);
    mouse(QEvent::MouseButtonRelease, from + QPointF(30, 18), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(stack()->index(), steps + 1);
    QCOMPARE(m_surface->links().size(), 1);
    QVERIFY(QLineF(m_surface->links().at(0).point2D(), normalized(from + QPointF(30, 18))).length() < 1e-9);
    // The renderer draws the link's markers; a second vertex offered beside it.
    hover(nearVertex(m_vertices.at(3)));
    QVERIFY(hoverLinkShown());
    m_f->frame();
    TestArtifacts::saveScreen(QStringLiteral("editor-links3d-mode1"));
}

// Alt and an arrow move the target ten pixels of the focused view; without
// a focused view, ten scene units.
void TestLinks3D::altArrowMovesTenPixels_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("key");
    QTest::addColumn<QPointF>("sceneStep");
    QTest::newRow("zoom 1, left") << 1.0 << true << int(Qt::Key_Left) << QPointF(-10, 0);
    QTest::newRow("zoom 2, down") << 2.0 << true << int(Qt::Key_Down) << QPointF(0, 5);
    QTest::newRow("zoom 2, no focused view") << 2.0 << false << int(Qt::Key_Up) << QPointF(0, -10);
}

void TestLinks3D::altArrowMovesTenPixels()
{
    QFETCH(double, zoom);
    QFETCH(bool, focused);
    QFETCH(int, key);
    QFETCH(QPointF, sceneStep);
    m_f->view->setTransform(QTransform::fromScale(zoom, zoom));
    addLinks(1);
    Graphics3D2DLink *link = m_item->links().at(0);
    QVERIFY(link->pointCross()->isSelected());
    const QPointF before = link->pointCross()->scenePos();
    if (!focused)
        m_f->view->clearFocus();
    QCOMPARE(m_f->view->hasFocus(), focused);
    const int steps = stack()->index();
    this->key(key, Qt::AltModifier);
    QCOMPARE(stack()->index(), steps + 1);
    QCOMPARE(stack()->text(steps), QStringLiteral("Update 3D2D link"));
    const QPointF moved = m_surface->links().at(0).point2D();
    QVERIFY2(QLineF(moved, normalized(before + sceneStep)).length() < 1e-9, qPrintable(pointText(moved) + pointText(normalized(before + sceneStep))));
}

// Each move of a link item's drag recalibrates fully and is a step of its
// own; the link ends at the release point.
void TestLinks3D::dragOfALinkCommitsEachMove()
{
    addLinks(2);
    const QPointF from = m_item->links().at(1)->pointCross()->scenePos();
    const int steps = stack()->index();
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPointF(-8, 4), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPointF(-16, 8), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(stack()->index(), steps + 2);
    mouse(QEvent::MouseButtonRelease, from + QPointF(-16, 8), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(stack()->index(), steps + 3);
    QVERIFY(QLineF(m_surface->links().at(1).point2D(), normalized(from + QPointF(-16, 8))).length() < 1e-9);
    // The other link stayed.
    QCOMPARE(m_surface->links().at(0).vertexIndex(), m_vertices.at(0));
    stack()->undo();
    stack()->undo();
    stack()->undo();
    QVERIFY(QLineF(m_surface->links().at(1).point2D(), normalized(from)).length() < 1e-9);
}

// Delete on link 2 of 5 removes it as one step; the items left are numbered
// 0 to 3 in the surface's order; undo puts it back in its place.
void TestLinks3D::removingALinkRenumbers()
{
    addLinks(5);
    QCOMPARE(m_item->links().size(), 5);
    const int removed = m_surface->links().at(2).vertexIndex();
    const int steps = stack()->index();
    m_item->links().at(2)->pointCross()->setSelected(true);
    key(Qt::Key_Delete);
    QCOMPARE(stack()->index(), steps + 1);
    QCOMPARE(stack()->text(steps), QStringLiteral("Remove a 3D2D link"));
    QCOMPARE(m_item->links().size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(m_item->links().at(i)->index(), i);
        QCOMPARE(m_item->links().at(i)->vertexIndex(), m_surface->links().at(i).vertexIndex());
    }
    stack()->undo();
    QCOMPARE(m_item->links().size(), 5);
    QCOMPARE(m_item->links().at(2)->vertexIndex(), removed);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(m_item->links().at(i)->index(), i);
}

// Out of calibration the link items and the hover link go with their container.
void TestLinks3D::leavingCalibrationHidesTheLinks()
{
    addLinks(2);
    hover(nearVertex(m_vertices.at(3)));
    QVERIFY(hoverLinkShown());
    m_f->document.setTransformMode(0, 0);
    QVERIFY(!m_item->linkContainer()->isVisible());
    QVERIFY(!m_item->links().at(0)->isVisible());
    QVERIFY(!hoverLinkShown());
    stack()->undo();
    QVERIFY(m_item->linkContainer()->isVisible());
}

KORVALITE_TEST_MAIN(TestLinks3D)
#include "tst_links3d.moc"
