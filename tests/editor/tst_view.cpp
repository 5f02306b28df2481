// The OpenGL views: GL widget set-up, zoom, kept ratios, the GL stage
// projection, and the paint that draws only frames the tick marked due.
#include "editor/fpscounters.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "outputs/output.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <QtGui/QMatrix4x4>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>

#include <GL/gl.h>

#include <memory>

namespace {

// A view on a scene with a GL viewport of its own, as the main window makes
// them (display format, no multisampling demanded).
struct ShownView {
    GraphicsScene scene;
    std::unique_ptr<GraphicsView> view;
    GLWidget *gl = nullptr;

    explicit ShownView(const QSize &size = QSize(200, 150))
    {
        scene.setStageRect(0, 0, 800, 600);
        scene.setBackgroundBrush(QBrush(Qt::black));
        view = std::make_unique<GraphicsView>(&scene, nullptr);
        gl = new GLWidget(QGLFormat(), nullptr, nullptr);
        view->setViewport(gl);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(size);
    }
};

// The last frame the view drew: its back buffer after the swap (Mesa's
// software rasteriser keeps it). Read from GL rather than grabbed from the
// screen, where windows of tests running beside this one may cover the view.
QImage lastFrame(GLWidget *gl)
{
    gl->makeCurrent();
    glFinish();
    QImage image(gl->width(), gl->height(), QImage::Format_RGBA8888);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, gl->width(), gl->height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored();
}

int countPixels(const QImage &image, const std::function<bool(QRgb)> &test)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixel(x, y)))
                ++n;
    return n;
}

bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

bool isGreen(QRgb c)
{
    return qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60;
}

void drawDueFrame(GraphicsView *view)
{
    view->setShouldPaint(true);
    view->viewport()->repaint();
}

// Where a GL stage point lands in device pixels under the current projection.
QPointF projectToDevice(const QPointF &glStage, const QSize &device)
{
    GLdouble m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    const QMatrix4x4 projection(m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14], m[3],
        m[7], m[11], m[15]);
    const QPointF ndc = projection.map(QPointF(glStage));
    return QPointF((ndc.x() + 1) / 2 * device.width(), (1 - ndc.y()) / 2 * device.height());
}

QPointF sceneToGlStage(const QPointF &s, const QRectF &stage)
{
    const double aspect = stage.width() / stage.height();
    return QPointF(s.x() * 2 * aspect / stage.width() - aspect, 1 - s.y() * 2 / stage.height());
}

} // namespace

class TestView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs first: no GL widget of this process has been initialised yet.
    void textureLimitIsQueriedOnce()
    {
        QCOMPARE(GLWidget::maxTextureSize, 30000);
        GLWidget first(QGLFormat(), nullptr, nullptr);
        QVERIFY(first.isValid());
        first.makeCurrent();
        GLint driver = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driver);
        first.initializeGL();
        QCOMPARE(GLWidget::maxTextureSize, qMin(int(driver), 30000));

        // A second initialisation must not query again: a raised limit stays.
        GLWidget::maxTextureSize = 30000;
        GLWidget second(QGLFormat(), nullptr, &first);
        second.makeCurrent();
        second.initializeGL();
        QCOMPARE(GLWidget::maxTextureSize, 30000);
        GLWidget::maxTextureSize = qMin(int(driver), 30000);
    }

    void glWidgetSettings()
    {
        struct Probe : GLWidget {
            using GLWidget::GLWidget;
            bool swapsItself() const { return autoBufferSwap(); }
        };
        Probe widget(QGLFormat(), nullptr, nullptr);
        QCOMPARE(widget.objectName(), QStringLiteral("GLWidget"));
        QVERIFY(!widget.swapsItself());
        QVERIFY(widget.testAttribute(Qt::WA_OpaquePaintEvent));
        QVERIFY(widget.hasMouseTracking());
        QVERIFY(!widget.autoFillBackground());
    }

    void multisamplingFallsBack()
    {
        QGLFormat format;
        format.setSampleBuffers(true);
        format.setSamples(64);
        LogCapture log;
        GLWidget widget(format, nullptr, nullptr);
        // Whatever the display offers, the widget ends up with a context; one
        // made again without multisampling says so.
        QVERIFY(widget.isValid());
        const bool remade = log.contains(
            QStringLiteral("LOG: GLWidget: the display gives no multisampling; the GL context is made again without it"));
        if (widget.format().sampleBuffers())
            QVERIFY(!remade);
        else
            QVERIFY(remade);
    }

    void zoomInThenOutKeepsScaleAndCentre()
    {
        GraphicsScene scene;
        scene.setStageRect(0, 0, 800, 600);
        GraphicsView view(&scene, nullptr);
        view.setGeometry(0, 0, 400, 300);
        view.setSceneRect(-2000, -2000, 4000, 4000);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The display is shared with other tests, which leave the pointer
        // anywhere: this case is the zoom with the pointer elsewhere, so the
        // view is told so, and nothing runs the event loop before the zooms.
        view.setAttribute(Qt::WA_UnderMouse, false);
        view.centerOn(300, 200);
        const QPoint centre((view.viewport()->width() - 1) / 2, (view.viewport()->height() - 1) / 2);
        const QPointF before = view.mapToScene(centre);
        const double scale = view.transform().m11();

        view.zoomIn();
        QVERIFY(qFuzzyCompare(view.transform().m11(), scale / 0.9));
        view.zoomOut();
        QVERIFY(qFuzzyCompare(view.transform().m11(), scale));
        QVERIFY(qFuzzyCompare(view.transform().m22(), scale));
        const QPointF after = view.mapToScene(centre);
        // The scroll bars move by whole pixels: a zoom may round by less than one.
        QVERIFY2(qAbs(after.x() - before.x()) <= 1.0 && qAbs(after.y() - before.y()) <= 1.0,
            qPrintable(QStringLiteral("centre moved by (%1, %2)").arg(after.x() - before.x()).arg(after.y() - before.y())));
    }

    void keepRatio_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("16:9 on a 1440 x 900 screen") << QSize(1440, 900) << QSize(1920, 1080) << QPoint(100, 50)
                                                     << QSize(1440, 810) << QPoint(0, 50);
        QTest::newRow("fits as asked") << QSize(1440, 900) << QSize(800, 600) << QPoint(0, 0) << QSize(800, 600)
                                       << QPoint(0, 0);
        QTest::newRow("moved back inside") << QSize(1440, 900) << QSize(800, 600) << QPoint(1000, 500)
                                           << QSize(800, 600) << QPoint(640, 300);
        QTest::newRow("zero keeps 1:1") << QSize(1440, 900) << QSize(0, 0) << QPoint(0, 0) << QSize(1, 1)
                                        << QPoint(0, 0);
    }

    void keepRatio()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, requested);
        QFETCH(QPoint, start);
        QFETCH(QSize, size);
        QFETCH(QPoint, position);
        GraphicsView view(nullptr);
        view.setScreenSize(screen);
        view.move(start);
        view.setKeepRatio(true, requested.width(), requested.height());
        QVERIFY(view.keepRatio());
        QCOMPARE(view.size(), size);
        QCOMPARE(view.pos(), position);
    }

    void resizeSnapsToTheRatio()
    {
        GraphicsView view(nullptr);
        view.setScreenSize(QSize(1920, 1080));
        view.setKeepRatio(true, 1600, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.resize(1000, 700);
        QCoreApplication::processEvents();
        QCOMPARE(view.size(), QSize(992, 558));
    }

    void updateNotDueDrawsNothing()
    {
        ShownView shown;
        shown.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.view.get()));
        drawDueFrame(shown.view.get());
        QVERIFY(!shown.view->isFrameDue());
        QCOMPARE(lastFrame(shown.gl).pixel(10, 10) & 0xffffffu, 0u);

        QSignalSpy repaints(&shown.scene, &GraphicsScene::repaintNeeded);
        shown.scene.setBackgroundBrush(QBrush(Qt::green));
        shown.view->viewport()->update();
        shown.view->viewport()->update();
        QVERIFY(repaints.wait(2000));
        QCoreApplication::processEvents();
        // The scene's change asks, the two updates ask once more; a stray
        // expose on a loaded machine may ask again, but asking never draws.
        const int requests = repaints.count();
        QVERIFY(requests >= 1 && requests <= 3);
        // Still the old frame.
        QCOMPARE(countPixels(lastFrame(shown.gl), isGreen), 0);

        drawDueFrame(shown.view.get());
        QTRY_COMPARE(countPixels(lastFrame(shown.gl), isGreen), shown.gl->width() * shown.gl->height());
        // A due frame draws without asking for another.
        QCOMPARE(repaints.count(), requests);
    }

    // Blackout paints black from the view's next frame on.
    void blackoutFromTheNextFrame()
    {
        ShownView shown;
        shown.scene.setBackgroundBrush(QBrush(Qt::green));
        shown.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.view.get()));
        drawDueFrame(shown.view.get());
        const int all = shown.gl->width() * shown.gl->height();
                QTRY_COMPARE(countPixels(lastFrame(shown.gl), isGreen), all);

        shown.view->setBlackout(true);
        drawDueFrame(shown.view.get());
        QTRY_COMPARE(countPixels(lastFrame(shown.gl), [](QRgb c) { return (c & 0xffffff) == 0; }), all);

        shown.view->setBlackout(false);
        drawDueFrame(shown.view.get());
        QTRY_COMPARE(countPixels(lastFrame(shown.gl), isGreen), all);
    }

    // A text set between frames (the fade to black's "BLACKOUT") stays shown;
    // a text set by a frame (the test pattern's) goes with the next scene frame.
    void warningTexts()
    {
        ShownView shown(QSize(240, 120));
        shown.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.view.get()));
        drawDueFrame(shown.view.get());
        QTRY_COMPARE(countPixels(lastFrame(shown.gl), isRed), 0);

        shown.view->setWarningText(QStringLiteral("BLACKOUT"));
        for (int frame = 0; frame < 2; ++frame) {
            drawDueFrame(shown.view.get());
            QTRY_VERIFY2(countPixels(lastFrame(shown.gl), isRed) > 50, "the text set between frames is not shown");
            QCOMPARE(shown.view->warningText(), QStringLiteral("BLACKOUT"));
        }
        shown.view->setWarningText(QString());
        drawDueFrame(shown.view.get());
        QTRY_COMPARE(countPixels(lastFrame(shown.gl), isRed), 0);

        shown.view->setTestPattern(true);
        drawDueFrame(shown.view.get());
        QCOMPARE(shown.view->warningText(), QStringLiteral("TEST PATTERN"));
        QTRY_VERIFY(countPixels(lastFrame(shown.gl), isRed) > 50);
        shown.view->setTestPattern(false);
        drawDueFrame(shown.view.get());
        QCOMPARE(shown.view->warningText(), QString());
        QTRY_COMPARE(countPixels(lastFrame(shown.gl), isRed), 0);
    }

    void warningTextUnchangedDoesNotRepaint()
    {
        ShownView shown;
        shown.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.view.get()));
        drawDueFrame(shown.view.get());
        shown.view->setWarningText(QStringLiteral("X"));
        QSignalSpy repaints(&shown.scene, &GraphicsScene::repaintNeeded);
        QVERIFY(repaints.wait(2000));
        repaints.clear();
        shown.view->setWarningText(QStringLiteral("X"));
        QCoreApplication::processEvents();
        QCOMPARE(repaints.count(), 0);
    }

    // The projection puts the surfaces where the painter puts the items.
    void stageProjectionFollowsThePainter_data()
    {
        QTest::addColumn<QTransform>("world");
        QTest::newRow("identity") << QTransform();
        QTest::newRow("scaled and moved") << QTransform(0.5, 0, 0, 0.75, 30, -12);
    }

    void stageProjectionFollowsThePainter()
    {
        QFETCH(QTransform, world);
        GlFixture gl(QSize(16, 16));
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        GraphicsScene scene;
        scene.setStageRect(0, 0, 800, 600);
        GraphicsView view(&scene, nullptr);
        QImage device(400, 300, QImage::Format_ARGB32);
        QPainter painter(&device);
        painter.setWorldTransform(world);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        view.applyGlStageProjection(&painter, QTransform());
        const QRectF stage = scene.stageRect(true);
        for (const QPointF &s : {QPointF(0, 0), QPointF(800, 600), QPointF(123, 456)}) {
            const QPointF expected = world.map(s);
            const QPointF got = projectToDevice(sceneToGlStage(s, stage), device.size());
            QVERIFY2(qAbs(got.x() - expected.x()) < 1e-3 && qAbs(got.y() - expected.y()) < 1e-3,
                qPrintable(QStringLiteral("(%1, %2) lands at (%3, %4), not (%5, %6)")
                               .arg(s.x()).arg(s.y()).arg(got.x()).arg(got.y()).arg(expected.x()).arg(expected.y())));
        }
        painter.end();
    }

    void stageProjectionIgnoresRotation()
    {
        GlFixture gl(QSize(16, 16));
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        GraphicsScene scene;
        scene.setStageRect(0, 0, 800, 600);
        GraphicsView view(&scene, nullptr);
        QImage device(40, 30, QImage::Format_ARGB32);
        QPainter painter(&device);
        painter.rotate(10);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        view.applyGlStageProjection(&painter, QTransform());
        GLdouble m[16];
        glGetDoublev(GL_PROJECTION_MATRIX, m);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(m[i], (i % 5 == 0) ? 1.0 : 0.0);
        painter.end();
    }

    // An output window shows its output's rectangle: its corners land on the
    // corners of the GL viewport, flipped and rotated as the output is.
    void outputProjection_data()
    {
        QTest::addColumn<QSizeF>("stage");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<bool>("flipX");
        QTest::addColumn<QPointF>("topLeftNdc");
        QTest::newRow("800 x 600 stage") << QSizeF(800, 600) << 0.0 << false << QPointF(-1, 1);
        QTest::newRow("1920 x 1080 stage") << QSizeF(1920, 1080) << 0.0 << false << QPointF(-1, 1);
        QTest::newRow("rotated") << QSizeF(800, 600) << 30.0 << false << QPointF(-1, 1);
        QTest::newRow("flipped") << QSizeF(800, 600) << 0.0 << true << QPointF(1, 1);
    }

    void outputProjection()
    {
        QFETCH(QSizeF, stage);
        QFETCH(double, rotation);
        QFETCH(bool, flipX);
        QFETCH(QPointF, topLeftNdc);
        GlFixture gl(QSize(16, 16));
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        GraphicsScene scene;
        scene.setStageRect(QRectF(QPointF(0, 0), stage));
        Output output(QStringLiteral("Projector"));
        output.setPosition(QPointF(0.25, -0.1));
        output.setScale(0.6);
        output.setRotation(rotation);
        output.setFlip(flipX, false);
        GraphicsView view(nullptr);
        view.setScene(&scene);
        view.setOutput(&output);
        QImage device(64, 48, QImage::Format_ARGB32);
        QPainter painter(&device);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        view.applyGlStageProjection(&painter, QTransform());
        const QPolygonF corners = output.stagePolygon();
        const QPointF topLeft = sceneToGlStage(scene.mapFromNormalized(corners.at(0)), scene.stageRect(true));
        const QPointF bottomRight = sceneToGlStage(scene.mapFromNormalized(corners.at(2)), scene.stageRect(true));
        const QPointF tl = projectToDevice(topLeft, QSize(2, 2)) - QPointF(1, 1);
        const QPointF br = projectToDevice(bottomRight, QSize(2, 2)) - QPointF(1, 1);
        // projectToDevice flips y; undo it to compare in NDC.
        QVERIFY2(qAbs(tl.x() - topLeftNdc.x()) < 1e-6 && qAbs(-tl.y() - topLeftNdc.y()) < 1e-6,
            qPrintable(QStringLiteral("top left at (%1, %2)").arg(tl.x()).arg(-tl.y())));
        QVERIFY(qAbs(br.x() + topLeftNdc.x()) < 1e-6 && qAbs(-br.y() + topLeftNdc.y()) < 1e-6);
        painter.end();
    }

    void frameCounters()
    {
        ManualClock clock;
        QCOMPARE(currentFps(QStringLiteral("never ticked")), 0.0f);
        const QString name = QStringLiteral("Preview");
        // Asking creates the counter, and its period starts now.
        QCOMPARE(currentFps(name), 0.0f);
        bool completed = false;
        for (int frame = 1; frame <= 600; ++frame) {
            clock.advanceUs(16667);
            completed = tickFpsCounter(name);
            if (completed) {
                QCOMPARE(frame, 600);
                break;
            }
        }
        QVERIFY(completed);
        QCOMPARE(currentFps(name), 60.0f);
        QVERIFY(!tickFpsCounter(name));
        QCOMPARE(currentFps(name), 60.0f);
    }
};

KORVALITE_TEST_MAIN(TestView)
#include "tst_view.moc"
