// The 3D rotation gizmo of a 3D surface on a shown stage view: its settings
// and their fallbacks, the ring geometry, what a ray picks, ring and sphere
// drags committed to the document as one undo step, Shift steps, presses the
// gizmo does not take, and the rings drawn by OpenGL and read back.
#include "core/geometry.h"
#include "core/installable.h"
#include "document/newsurfacevisual.h"
#include "editor/items/graphicssurface3ditem.h"
#include "editor/items/rotate3dhandle.h"
#include "surface3d/surface3d.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "tests/editor/stagefixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtMath>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>

namespace {

// The main window's part for new 3D surfaces: the middle of the stage.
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

// Angles compare modulo 360.
bool sameAngles(const QVector3D &a, const QVector3D &b, float tolerance)
{
    for (int i = 0; i < 3; ++i) {
        const float d = std::fmod(std::abs(a[i] - b[i]), 360.0f);
        if (std::min(d, 360.0f - d) > tolerance)
            return false;
    }
    return true;
}

QString anglesText(const QVector3D &v)
{
    return QStringLiteral("(%1, %2, %3)").arg(v.x()).arg(v.y()).arg(v.z());
}

bool isBlue(const QColor &c)
{
    return c.blue() > 150 && c.red() < 60 && c.green() < 60;
}

} // namespace

class TestRotate3DHandle : public QObject
{
    Q_OBJECT

    ShaderProgramRegistry m_registry;
    StagePreview m_preview;
    std::unique_ptr<StageFixture> m_f;
    GraphicsSurface3DItem *m_item = nullptr;
    Rotate3DHandle *m_gizmo = nullptr;
    int m_baseIndex = 0;
    QTemporaryDir m_settingsDir;

    QUndoStack *stack() const { return m_f->document.undoStack(); }
    QVector3D rotation() const { return m_f->document.rotation3D(0); }

    // A point of the gizmo's frame (pixels about its centre) on the viewport.
    QPoint pixel(const QPointF &local) const
    {
        return m_gizmo->deviceTransform(m_f->view->viewportTransform()).map(local).toPoint();
    }
    void mouse(QEvent::Type type, const QPointF &local, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *viewport = m_f->view->viewport();
        const QPoint p = pixel(local);
        QMouseEvent event(type, p, viewport->mapToGlobal(p), button, buttons, modifiers);
        QApplication::sendEvent(viewport, &event);
    }
    void hover(const QPointF &local) { mouse(QEvent::MouseMove, local, Qt::NoButton, Qt::NoButton); }
    // A press, moves in `steps` along the line and a release, in the gizmo's frame.
    void drag(const QPointF &from, const QPointF &to, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int steps = 3)
    {
        hover(from);
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
        for (int i = 1; i <= steps; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::NoButton, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
    }

    // The viewport's pixel at a point of the gizmo's frame, from GL.
    static QColor at(const QImage &frame, const QPoint &p) { return frame.pixelColor(p); }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void settingsFallBack_data();
    void settingsFallBack();
    void ringsAreBuiltFromTheSettings();
    void pickAxis_data();
    void pickAxis();
    void hoverPicksWhatLiesUnderThePointer_data();
    void hoverPicksWhatLiesUnderThePointer();
    void ringDragIsOneStepPerRing_data();
    void ringDragIsOneStepPerRing();
    void dragAlongTheTangent_data();
    void dragAlongTheTangent();
    void sphereDragIsRelativeToThePress();
    void cornerPressIsNotTaken();
    void ringsAreDrawnAtTheirRadius();
};

void TestRotate3DHandle::initTestCase()
{
    ShaderProgramRegistry::setInstance(&m_registry);
    ShaderProgramRegistry::registerStandardPrograms();
    CFInstallable<NewSurfaceVisual>::install(&m_preview);

    m_f = std::make_unique<StageFixture>();
    // As the main window does with its first GL widget: the engine's
    // renderer comes with it.
    m_f->gl->makeCurrent();
    m_f->gl->initializeGL();
    QVERIFY(GLWidget::engineRenderer);
    // The gizmo measures itself in the view named "Preview".
    m_f->view->setObjectName(QStringLiteral("Preview"));
    m_f->document.addSurface3D(0);
    QVERIFY(m_f->document.surface3DAt(0));
    // A new 3D surface comes turned; the rings are checked from the front.
    m_f->document.setRotation3D(0, QVector3D());
    m_f->selectRow(0);
    m_item = dynamic_cast<GraphicsSurface3DItem *>(m_f->scene->surfaceItems().value(0));
    QVERIFY(m_item);
    m_gizmo = m_item->rotateGizmo();
    QVERIFY(m_gizmo);
    m_item->updateRotateGizmoVisibility();
    QVERIFY2(m_gizmo->isVisible(), "the gizmo shows on a selected surface in free placement");
    m_baseIndex = stack()->index();
}

void TestRotate3DHandle::cleanupTestCase()
{
    m_f.reset();
    CFInstallable<NewSurfaceVisual>::install(nullptr);
    ShaderProgramRegistry::setInstance(nullptr);
}

void TestRotate3DHandle::init()
{
    QCOMPARE(rotation(), QVector3D());
    // Each gesture starts a step of its own.
    m_f->clock.advanceMs(1000);
}

void TestRotate3DHandle::cleanup()
{
    stack()->setIndex(m_baseIndex);
    hover(QPointF(400, 400));
}

// A value that cannot be used gives way to its default; usable ones stay.
void TestRotate3DHandle::settingsFallBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("radius 80 kept") << "radius" << QVariant(80.0) << QVariant(80.0f);
    QTest::newRow("radius 0") << "radius" << QVariant(0.0) << QVariant(100.0f);
    QTest::newRow("radius -5") << "radius" << QVariant(-5.0) << QVariant(100.0f);
    QTest::newRow("radius nan") << "radius" << QVariant(QStringLiteral("nan")) << QVariant(100.0f);
    QTest::newRow("radius inf") << "radius" << QVariant(QStringLiteral("inf")) << QVariant(100.0f);
    QTest::newRow("radius text") << "radius" << QVariant(QStringLiteral("big")) << QVariant(100.0f);
    QTest::newRow("subdivisions 3 kept") << "subdivisions" << QVariant(3) << QVariant(3);
    QTest::newRow("subdivisions 2") << "subdivisions" << QVariant(2) << QVariant(50);
    QTest::newRow("subdivisions 0") << "subdivisions" << QVariant(0) << QVariant(50);
    QTest::newRow("subdivisions -7") << "subdivisions" << QVariant(-7) << QVariant(50);
    // A ring of that many vertices would take all the memory there is.
    QTest::newRow("subdivisions the int maximum") << "subdivisions" << QVariant(2147483647) << QVariant(50);
    QTest::newRow("subdivisions 1001") << "subdivisions" << QVariant(1001) << QVariant(50);
    QTest::newRow("subdivisions 1000 kept") << "subdivisions" << QVariant(1000) << QVariant(1000);
    QTest::newRow("radius 1e30") << "radius" << QVariant(1e30) << QVariant(100.0f);
    QTest::newRow("thickness 2.5 kept") << "thickness" << QVariant(2.5) << QVariant(2.5f);
    QTest::newRow("thickness 0") << "thickness" << QVariant(0.0) << QVariant(1.0f);
    QTest::newRow("thickness -inf") << "thickness" << QVariant(QStringLiteral("-inf")) << QVariant(1.0f);
    QTest::newRow("thickness 1e9") << "thickness" << QVariant(1e9) << QVariant(1.0f);
    QTest::newRow("selected 5 kept") << "thickness_selected" << QVariant(5.0) << QVariant(5.0f);
    QTest::newRow("selected -1") << "thickness_selected" << QVariant(-1.0) << QVariant(3.0f);
    QTest::newRow("selected nan") << "thickness_selected" << QVariant(QStringLiteral("nan")) << QVariant(3.0f);
    QTest::newRow("selected 1e300") << "thickness_selected" << QVariant(1e300) << QVariant(3.0f);
    QTest::newRow("red 0 kept") << "xAxisColorR" << QVariant(0) << QVariant(QColor(0, 0, 0));
    QTest::newRow("green 128 kept") << "xAxisColorG" << QVariant(128) << QVariant(QColor(255, 128, 0));
    QTest::newRow("blue 256") << "xAxisColorB" << QVariant(256) << QVariant(QColor(255, 0, 0));
    QTest::newRow("red -1") << "xAxisColorR" << QVariant(-1) << QVariant(QColor(255, 0, 0));
}

void TestRotate3DHandle::settingsFallBack()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    QSettings store(m_settingsDir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".ini")),
                    QSettings::IniFormat);
    store.setValue(QStringLiteral("handle3d/") + key, stored);
    const Rotate3DHandle::Settings s = Rotate3DHandle::readSettings(store);
    const Rotate3DHandle::Settings defaults;
    // The other values are the defaults.
    if (key == QLatin1String("radius")) {
        QCOMPARE(s.radius, expected.toFloat());
    } else if (key == QLatin1String("subdivisions")) {
        QCOMPARE(s.subdivisions, expected.toInt());
    } else if (key == QLatin1String("thickness")) {
        QCOMPARE(s.thickness, expected.toFloat());
    } else if (key == QLatin1String("thickness_selected")) {
        QCOMPARE(s.thicknessSelected, expected.toFloat());
    } else {
        QCOMPARE(s.xAxisColor, expected.value<QColor>());
    }
    QCOMPARE(s.subdivisions == defaults.subdivisions, key != QLatin1String("subdivisions") || expected.toInt() == 50);
    QCOMPARE(s.radius == defaults.radius, key != QLatin1String("radius") || expected.toFloat() == 100.0f);
}

// With the defaults: a loop of 50 vertices at radius 100 in the local XY
// plane, starting at (0, 100), a bounding square of 200 pixels at any zoom.
void TestRotate3DHandle::ringsAreBuiltFromTheSettings()
{
    QCOMPARE(m_gizmo->ringVertexCount(), 50);
    QCOMPARE(m_gizmo->ringVertex(0), QVector3D(0, 100, 0));
    for (int i = 0; i < 50; ++i) {
        const QVector3D v = m_gizmo->ringVertex(i);
        QCOMPARE(v.z(), 0.0f);
        QVERIFY2(std::abs(v.length() - 100.0f) < 1e-3f, qPrintable(QString::number(v.length())));
    }
    const QVector3D quarter = m_gizmo->ringVertex(12);
    QVERIFY(std::abs(std::atan2(quarter.x(), quarter.y()) - float(12 * 2 * M_PI / 50)) < 1e-5f);
    QCOMPARE(m_gizmo->boundingRect(), QRectF(-100, -100, 200, 200));
    QVERIFY(m_gizmo->flags() & QGraphicsItem::ItemIgnoresTransformations);
}

// What a ray's hits pick: the plane of the smallest coordinate within 10
// pixels, z before y before x on equal ones, the back hit when only it lies
// near a ring, else the sphere at the front hit.
void TestRotate3DHandle::pickAxis_data()
{
    QTest::addColumn<QVector3D>("p1");
    QTest::addColumn<QVector3D>("p2");
    QTest::addColumn<int>("state");
    QTest::addColumn<QVector3D>("point");
    QTest::addColumn<QVector3D>("tangent");
    QTest::newRow("near x") << QVector3D(3, 50, 80) << QVector3D(3, 50, -80) << 1 << QVector3D(0, 50, 80)
                            << QVector3D(0, -80, 50);
    QTest::newRow("near y") << QVector3D(60, -4, 80) << QVector3D() << 2 << QVector3D(60, 0, 80)
                            << QVector3D(-80, 0, 60);
    QTest::newRow("near z") << QVector3D(60, 79, 9) << QVector3D() << 3 << QVector3D(60, 79, 0)
                            << QVector3D(-79, 60, 0);
    QTest::newRow("two planes: the smaller") << QVector3D(8, 3, 99) << QVector3D() << 2 << QVector3D(8, 0, 99)
                                             << QVector3D(-99, 0, 8);
    QTest::newRow("x equals y: y") << QVector3D(5, -5, 99) << QVector3D() << 2 << QVector3D(5, 0, 99)
                                   << QVector3D(-99, 0, 5);
    QTest::newRow("y equals z: z") << QVector3D(99, 5, 5) << QVector3D() << 3 << QVector3D(99, 5, 0)
                                   << QVector3D(-5, 99, 0);
    QTest::newRow("x equals z: z") << QVector3D(5, 99, -5) << QVector3D() << 3 << QVector3D(5, 99, 0)
                                   << QVector3D(-99, 5, 0);
    QTest::newRow("10 still a ring") << QVector3D(10, 50, 86) << QVector3D(10, 50, -86) << 1
                                     << QVector3D(0, 50, 86) << QVector3D(0, -86, 50);
    QTest::newRow("back hit near a ring") << QVector3D(50, 50, 70) << QVector3D(5, 60, -80) << 1
                                          << QVector3D(0, 60, -80) << QVector3D(0, 80, 60);
    QTest::newRow("sphere") << QVector3D(40, -30, 86) << QVector3D(40, -30, -86) << 4 << QVector3D(40, -30, 86)
                            << QVector3D();
    QTest::newRow("10.5 the sphere") << QVector3D(10.5f, 50, 86) << QVector3D(10.5f, 50, -86) << 4
                                     << QVector3D(10.5f, 50, 86) << QVector3D();
}

void TestRotate3DHandle::pickAxis()
{
    QFETCH(QVector3D, p1);
    QFETCH(QVector3D, p2);
    QFETCH(int, state);
    QFETCH(QVector3D, point);
    QFETCH(QVector3D, tangent);
    QVector3D picked;
    QVector3D t;
    QCOMPARE(Rotate3DHandle::pickAxis(p1, p2, &picked, &t), state);
    QCOMPARE(picked, point);
    QCOMPARE(t, tangent);
}

// At rotation (0, 0, 0) the XZ ring is seen edge-on as the horizontal line
// through the centre, the YZ ring as the vertical one; the XY ring is the
// outline; between them lies the sphere; the corners hold nothing.
void TestRotate3DHandle::hoverPicksWhatLiesUnderThePointer_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("state");
    QTest::newRow("horizontal line: XZ") << QPointF(60, 0) << int(Rotate3DHandle::RingXZ);
    QTest::newRow("vertical line: YZ") << QPointF(0, 60) << int(Rotate3DHandle::RingYZ);
    QTest::newRow("outline: XY") << QPointF(71, 70) << int(Rotate3DHandle::RingXY);
    QTest::newRow("between: sphere") << QPointF(40, 30) << int(Rotate3DHandle::Sphere);
    QTest::newRow("corner: nothing") << QPointF(90, -90) << int(Rotate3DHandle::Nothing);
}

void TestRotate3DHandle::hoverPicksWhatLiesUnderThePointer()
{
    QFETCH(QPointF, point);
    QFETCH(int, state);
    hover(point);
    QCOMPARE(m_gizmo->state(), state);
}

// A 90-degree turn about each ring is one undo step, whatever the number of
// moves; undo brings the surface back to (0, 0, 0).
void TestRotate3DHandle::ringDragIsOneStepPerRing_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QVector3D>("expected");
    QTest::addColumn<float>("tolerance");
    // 90 pixels along each ring's tangent on the screen.
    QTest::newRow("XZ ring") << QPointF(60, 0) << QPointF(150, 0) << QVector3D(0, 90, 0) << 0.05f;
    QTest::newRow("YZ ring") << QPointF(0, 60) << QPointF(0, -30) << QVector3D(270, 0, 0) << 0.05f;
    // Diagonal: 64 pixels each way are 90.5 along the tangent.
    QTest::newRow("XY ring") << QPointF(71, 70) << QPointF(7, 134) << QVector3D(0, 0, 270) << 1.0f;
}

void TestRotate3DHandle::ringDragIsOneStepPerRing()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QVector3D, expected);
    QFETCH(float, tolerance);
    const int before = stack()->index();
    drag(from, to, Qt::NoModifier, 6);
    QVERIFY2(sameAngles(rotation(), expected, tolerance), qPrintable(anglesText(rotation())));
    QCOMPARE(stack()->index(), before + 1);
    QCOMPARE(stack()->text(stack()->index() - 1), QStringLiteral("Change the Mesh of the 3D Surface"));
    QVERIFY(!m_gizmo->isDragging());
    QVERIFY(m_f->scene->mouseGrabberItem() != m_gizmo);
    // The gizmo turned with the surface.
    QVERIFY(!m_gizmo->orientation().isIdentity());
    stack()->undo();
    QVERIFY(sameAngles(rotation(), QVector3D(), 1e-4f));
}

// One degree per pixel along the tangent; Shift truncates to 11.25 degrees.
void TestRotate3DHandle::dragAlongTheTangent_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<float>("degrees");
    QTest::newRow("45 px") << 45 << false << 45.0f;
    QTest::newRow("Shift 50 px") << 50 << true << 45.0f;
    QTest::newRow("Shift 10 px") << 10 << true << 0.0f;
    QTest::newRow("back 45 px") << -45 << false << 315.0f;
}

void TestRotate3DHandle::dragAlongTheTangent()
{
    QFETCH(int, pixels);
    QFETCH(bool, shift);
    QFETCH(float, degrees);
    const int before = stack()->index();
    drag(QPointF(60, 0), QPointF(60 + pixels, 0), shift ? Qt::ShiftModifier : Qt::NoModifier);
    QVERIFY2(sameAngles(rotation(), QVector3D(0, degrees, 0), 0.05f), qPrintable(anglesText(rotation())));
    // The current angles again change nothing in the document.
    QCOMPARE(stack()->index(), before + (degrees == 0.0f ? 0 : 1));
}

// The sphere turns freely, always relative to the press: back at the press
// point the surface is as it was.
void TestRotate3DHandle::sphereDragIsRelativeToThePress()
{
    hover(QPointF(40, 30));
    QCOMPARE(m_gizmo->state(), int(Rotate3DHandle::Sphere));
    mouse(QEvent::MouseButtonPress, QPointF(40, 30), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(m_gizmo->isDragging());
    mouse(QEvent::MouseMove, QPointF(70, 50), Qt::NoButton, Qt::LeftButton);
    QVERIFY(!sameAngles(rotation(), QVector3D(), 5.0f));
    const QImage sphereShown = m_f->frame();
    mouse(QEvent::MouseMove, QPointF(40, 30), Qt::NoButton, Qt::LeftButton);
    QVERIFY2(sameAngles(rotation(), QVector3D(), 1e-3f), qPrintable(anglesText(rotation())));
    mouse(QEvent::MouseButtonRelease, QPointF(40, 30), Qt::LeftButton, Qt::NoButton);
    QVERIFY(!m_gizmo->isDragging());
    // The translucent sphere tints the pixels inside the rings while it is held.
    const QColor inside = at(sphereShown, pixel(QPointF(-30, -40)));
    QVERIFY2(inside.blue() > 40 && inside.green() > 30, qPrintable(inside.name()));
}

// The empty corners of the bounding square are not the gizmo's: the press
// goes on to what lies below (here the surface, which the drag moves) and
// the surface does not turn.
void TestRotate3DHandle::cornerPressIsNotTaken()
{
    const int before = stack()->index();
    const QPointF position = m_f->document.surfaceAt(0)->position();
    hover(QPointF(92, -92));
    QCOMPARE(m_gizmo->state(), int(Rotate3DHandle::Nothing));
    mouse(QEvent::MouseButtonPress, QPointF(92, -92), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!m_gizmo->isDragging());
    QVERIFY(m_f->scene->mouseGrabberItem() != m_gizmo);
    mouse(QEvent::MouseMove, QPointF(80, -80), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(80, -80), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(rotation(), QVector3D());
    QCOMPARE(stack()->index(), before + 1);
    QVERIFY(m_f->document.surfaceAt(0)->position() != position);
}

// At (0, 0, 0) the XY ring is the blue circle of radius 100 pixels, one
// pixel wide, three under the pointer.
void TestRotate3DHandle::ringsAreDrawnAtTheirRadius()
{
    auto blueAcross = [this](const QImage &frame, double angle) {
        int count = 0;
        for (double r = 94; r <= 106; r += 0.25) {
            if (isBlue(at(frame, pixel(QPointF(r * std::cos(angle), r * std::sin(angle))))))
                ++count;
        }
        return count;
    };
    const QImage plain = m_f->frame();
    TestArtifacts::saveScreen(QStringLiteral("editor-rotate3dhandle-gizmo"));
    for (double degrees : {30.0, 120.0, 210.0, 300.0}) {
        const double a = qDegreesToRadians(degrees);
        bool onRing = false;
        for (double r = 99; r <= 101 && !onRing; r += 0.5)
            onRing = isBlue(at(plain, pixel(QPointF(r * std::cos(a), r * std::sin(a)))));
        QVERIFY2(onRing, qPrintable(QStringLiteral("no blue at radius 100, %1 degrees").arg(degrees)));
        QVERIFY(!isBlue(at(plain, pixel(QPointF(90 * std::cos(a), 90 * std::sin(a))))));
        QVERIFY(!isBlue(at(plain, pixel(QPointF(110 * std::cos(a), 110 * std::sin(a))))));
    }
    const int thin = blueAcross(plain, qDegreesToRadians(210.0));
    hover(QPointF(71, 70));
    QCOMPARE(m_gizmo->state(), int(Rotate3DHandle::RingXY));
    const QImage highlighted = m_f->frame();
    TestArtifacts::saveScreen(QStringLiteral("editor-rotate3dhandle-gizmo-highlighted"));
    const int thick = blueAcross(highlighted, qDegreesToRadians(210.0));
    QVERIFY2(thin >= 1 && thick > thin, qPrintable(QStringLiteral("%1 then %2").arg(thin).arg(thick)));
}

KORVALITE_TEST_MAIN(TestRotate3DHandle)
#include "tst_rotate3dhandle.moc"
