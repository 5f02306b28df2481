// The main window as far as it stands: the GL widgets, scenes and views it
// builds, the output views it hosts, and the project drawn in every view.
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "editor/graphicsviewhost.h"
#include "media/bitmap/bitmaptotexture.h"
#include "outputs/output.h"
#include "outputs/outputwindow.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "tests/support/viewpicture.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtCore/QSettings>
#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QFrame>

#include <GL/gl.h>

#include <memory>

namespace {

// A pixel is dark when all three channels are below 16, so near-black rendering noise still counts
// as unlit: (15, 15, 15) is dark, (0, 0, 16) is not. Alpha is ignored.
bool isDark(QRgb c)
{
    return qRed(c) < 16 && qGreen(c) < 16 && qBlue(c) < 16;
}

// Gives the share of pixels that are not dark, from 0 to 1.
double litShare(const QImage &image)
{
    // A null or empty picture counts as unlit. This avoids a division by zero and lets a polling
    // check such as "> 0.3" go on waiting for a first picture.
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return 0;
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!isDark(image.pixel(x, y)))
                ++lit;
    // The cast comes before the division: with integers, everything short of a fully lit picture
    // would give 0. For 640 x 480 pixels, 92160 lit ones give 0.3.
    return double(lit) / (image.width() * image.height());
}

// Counts clearly different colours, to tell a patterned picture from a flat one. It is an
// estimate, as only every second pixel of every second row is read.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    // The mask drops alpha and the low four bits of each channel, so slight shading does not add
    // colours: 0x8a4c37 becomes 0x804030. Neighbouring values on two sides of a step, such as 0x8f
    // and 0x90, still count as two.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y) & 0xf0f0f0);
    return colours.size();
}

void saveArtifact(const QImage &image, const QString &name)
{
    // Pictures are written only when this variable names a folder; an ordinary run leaves no files
    // behind.
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name));
}

// The quad comes back as a bare pointer with no owner yet; the callers below pass it straight to
// insertSurface.
Quad *texturedQuad(const QString &name, const QPolygonF &positions, const QPolygonF &uvs, int visualId)
{
    auto *quad = new Quad(name);
    quad->setPositions(positions);
    quad->setUvs(uvs);
    quad->setVisualId(visualId);
    return quad;
}

} // namespace

// Every test builds its own MainWindow and lets it go before the next one exists, because
// s_instance and the two current() hosts are single, process-wide pointers.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this once before the first test, so the services are in place for every window
    // built below.
    void initTestCase()
    {
        // What the application object installs at start: frames become textures.
        installMediaServices();
    }

    // Closed and opened again, the window comes back where it was, start
    // after start; one left past the screen's edge comes back on it.
    void geometryComesBackAsSaved_data()
    {
        // The second rectangle reaches to x 2700 and y 1590, beyond a 1920 x 1080 screen. onScreen
        // chooses between expecting the exact rectangle and expecting one moved back into view.
        QTest::addColumn<QRect>("placed");
        QTest::addColumn<bool>("onScreen");
        QTest::newRow("on the screen") << QRect(60, 90, 1000, 640) << true;
        QTest::newRow("past the screen's corner") << QRect(1700, 950, 1000, 640) << false;
    }

    void geometryComesBackAsSaved()
    {
        QFETCH(QRect, placed);
        QFETCH(bool, onScreen);
        // Without this, the first start could pick up a geometry saved by the previous row or an
        // earlier run.
        QSettings().clear();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QPoint previous;
        // Start 0 places the window, start 1 must restore it, and start 2 must match start 1. The
        // third start is what catches an offset added at each save and restore.
        for (int start = 0; start < 3; ++start) {
            MainWindow window;
            if (start == 0)
                window.setGeometry(placed);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const QRect shown = window.geometry();
            if (start > 0 && onScreen) {
                QCOMPARE(shown, placed);
            } else if (start > 0) {
                // The whole window has to fit, and the size has to be unchanged: it is moved back,
                // not shrunk.
                QVERIFY2(screen.contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y())
                                                                 .arg(shown.width()).arg(shown.height())));
                QCOMPARE(shown.size(), placed.size());
            }
            // The same place at every later start: nothing drifts.
            if (start == 2)
                QCOMPARE(shown.topLeft(), previous);
            previous = shown.topLeft();
            QCloseEvent close;
            // sendEvent runs the window's close handling right here, before the destructor at the
            // end of the loop body, so the next start finds what closing saved.
            QCoreApplication::sendEvent(&window, &close);
        }
    }

    // The window is never shown here, so these checks cover what the constructor alone sets up.
    void construction()
    {
        MainWindow window;
        QCOMPARE(MainWindow::s_instance, &window);
        QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
        // The casts give QCOMPARE two operands of the same type and turn the window's address into
        // that of its host base.
        QCOMPARE(OutputWindowHost::current(), static_cast<OutputWindowHost *>(&window));
        QCOMPARE(GraphicsViewHost::current(), static_cast<GraphicsViewHost *>(&window));

        QCOMPARE(window.sharedGLWidget()->objectName(), QStringLiteral("sharedWidget"));
        // Hidden yet valid: the shared widget has a working GL context without ever appearing on
        // screen.
        QVERIFY(window.sharedGLWidget()->isHidden());
        QVERIFY(window.sharedGLWidget()->isValid());
        // On-screen widgets swap two buffers in step with the display's refresh; the offscreen
        // format has a single buffer and no swap to wait for.
        QVERIFY(GLWidget::displayFormat().sampleBuffers());
        QCOMPARE(GLWidget::displayFormat().swapInterval(), 1);
        QVERIFY(GLWidget::displayFormat().doubleBuffer());
        QVERIFY(GLWidget::offscreenFormat().sampleBuffers());
        QCOMPARE(GLWidget::offscreenFormat().swapInterval(), 0);
        QVERIFY(!GLWidget::offscreenFormat().doubleBuffer());
        QVERIFY(GLWidget::maxTextureSize < 30000);

        QCOMPARE(window.positionScene()->objectName(), QStringLiteral("PositionScene"));
        QCOMPARE(window.uvScene()->objectName(), QStringLiteral("UvScene"));
        QCOMPARE(window.positionScene()->document(), window.document());
        QCOMPARE(window.uvScene()->document(), window.document());

        QCOMPARE(window.uvView()->objectName(), QStringLiteral("UvView"));
        QCOMPARE(window.uvView()->scene(), static_cast<QGraphicsScene *>(window.uvScene()));
        QCOMPARE(window.uvView()->viewport()->objectName(), QStringLiteral("glUvView"));
        QCOMPARE(window.previewView()->objectName(), QStringLiteral("Preview"));
        // The preview and the fixture render view look at the same position scene; only the UV
        // view has a scene of its own.
        QCOMPARE(window.previewView()->scene(), static_cast<QGraphicsScene *>(window.positionScene()));
        QCOMPARE(window.previewView()->viewport()->objectName(), QStringLiteral("glPreview"));
        QCOMPARE(window.fixtureRenderView()->objectName(), QStringLiteral("FixtureRenderView"));
        QVERIFY(window.fixtureRenderView()->isFixtureRenderView());
        QCOMPARE(window.fixtureRenderView()->scene(), static_cast<QGraphicsScene *>(window.positionScene()));
        QVERIFY(!qobject_cast<QGLWidget *>(window.fixtureRenderView()->viewport())->format().doubleBuffer());

        QVERIFY(window.refreshTimer()->isActive());
        QCOMPARE(window.refreshTimer()->interval(), 1);
        // The one output a first start gets shows its window.
        QCOMPARE(window.document()->outputModel()->rowCount(), 1);
        QCOMPARE(window.outputViews().size(), size_t(1));
        QCOMPARE(window.document()->editedVisualId(), window.document()->getDefaultVisualId());
    }

    // Takes the window down while its views are live, and checks that neither host pointer is left
    // pointing at it.
    void destructionReleasesTheHosts()
    {
        auto window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The views paint, their display links start.
        QTRY_VERIFY(window->previewView()->displayLink() && window->uvView()->displayLink());
        // The window is on the heap so that its destructor runs at this line and the pointers can
        // be checked afterwards.
        window.reset();
        QCOMPARE(GraphicsViewHost::current(), nullptr);
        QCOMPARE(OutputWindowHost::current(), nullptr);
    }

    void outputViewsInCreationOrder()
    {
        MainWindow window;
        // Removes the output a first start creates, together with its view, so the list below
        // holds exactly a and b.
        window.document()->outputModel()->clear();
        Output first(QStringLiteral("Left"));
        Output second(QStringLiteral("Right"));
        auto *a = static_cast<GraphicsView *>(window.createOutputView(&first));
        auto *b = static_cast<GraphicsView *>(window.createOutputView(&second));
        QCOMPARE(window.outputViews(), (std::vector<GraphicsView *>{a, b}));
        QCOMPARE(a->objectName(), QStringLiteral("Left"));
        // The viewport is named after the output with "View" added: "Left" gives "LeftView".
        QCOMPARE(a->viewport()->objectName(), QStringLiteral("LeftView"));
        QCOMPARE(a->output(), &first);
        QCOMPARE(a->scene(), static_cast<QGraphicsScene *>(window.positionScene()));
        QVERIFY(!a->zoomEnabled());
        QVERIFY(!a->scrollEnabled());
        QVERIFY(!a->overlayEnabled());
        QCOMPARE(a->cursor().shape(), Qt::BlankCursor);

        // A QPointer turns null when its object is destroyed, so this shows that the view is
        // deleted at once, with no event loop needed.
        QPointer<GraphicsView> gone(a);
        window.deleteOutputView(a);
        QVERIFY(gone.isNull());
        QCOMPARE(window.outputViews(), (std::vector<GraphicsView *>{b}));
        // A view the window did not create must be left alone. This one lives on the stack, so
        // deleting it would crash, and the list must stay as it was.
        GraphicsView stranger(nullptr);
        window.deleteOutputView(&stranger);
        QCOMPARE(window.outputViews(), (std::vector<GraphicsView *>{b}));
    }

    // Two quads showing the test card, an output in a desktop window: the
    // input view shows the card, the preview and the output window the quads.
    void drawsTheProject()
    {
        MainWindow window;
        // Beside the output's desktop window (1024 x 768 at the corner): with no
        // window manager the screen shows whichever window is on top.
        window.setGeometry(1040, 0, 860, 600);
        // The side panels would leave the views too narrow in that space.
        window.findChild<QWidget *>(QStringLiteral("leftWidget"))->hide();
        window.findChild<QWidget *>(QStringLiteral("rightTabWidget"))->hide();
        Document *document = window.document();
        document->outputModel()->clear();
        const int card = document->getDefaultVisualId();
        QVERIFY(card != -1);
        // The left quad takes the card's left half (u 0 to 0.5) and the right quad the other half.
        // Between them, from x -0.1 to 0.1, a gap stays empty for the check at the end.
        insertSurface(*document,
            texturedQuad(QStringLiteral("Left"), rectangle(-1.2, -0.8, -0.1, 0.8), rectangle(0.0, 0.0, 0.5, 1.0), card),
            QStringLiteral("Left"));
        insertSurface(*document,
            texturedQuad(QStringLiteral("Right"), rectangle(0.1, -0.8, 1.2, 0.8), rectangle(0.5, 0.0, 1.0, 1.0), card),
            QStringLiteral("Right"));
        QCOMPARE(document->rowCount(), 2);

        document->addOutput();
        QCOMPARE(document->outputModel()->rowCount(), 1);
        Output *output = document->outputModel()->outputs().first();
        // The output's view belongs to its active state: one view is listed from here until
        // setActive(false) empties the list.
        output->setActive(true);
        QCOMPARE(window.outputViews().size(), size_t(1));
        GraphicsView *outputView = window.outputViews().front();
        QVERIFY(output->desktopWindow());
        QVERIFY(QTest::qWaitForWindowExposed(output->desktopWindow()));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The tick draws the views as their display links blank.
        QTRY_VERIFY_WITH_TIMEOUT(litShare(shownPicture(window.uvView())) > 0.3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(litShare(shownPicture(window.previewView())) > 0.1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(litShare(shownPicture(outputView)) > 0.3, 10000);

        // The pictures are saved before the finer checks, so they are there to look at when one of
        // those fails.
        saveArtifact(shownPicture(window.uvView()), QStringLiteral("mainwindow-input.png"));
        saveArtifact(shownPicture(window.previewView()), QStringLiteral("mainwindow-preview.png"));
        saveArtifact(shownPicture(outputView), QStringLiteral("mainwindow-output.png"));

        // The card is a grid of coloured cells, not one flat colour.
        QTRY_VERIFY(colourCount(shownPicture(window.uvView())) >= 4);
        QTRY_VERIFY(colourCount(shownPicture(outputView)) >= 4);

        // In the preview the quads are lit and the gap between them is not.
        GraphicsScene *scene = window.positionScene();
        // Returns true for a dark point, despite the sound of its name. Each call takes a fresh
        // picture, which is what lets the polling checks see later frames.
        auto shade = [&](const QPointF &normalized) {
            const QPoint p = window.previewView()->mapFromScene(scene->mapFromNormalized(normalized));
            return isDark(shownPicture(window.previewView()).pixel(p));
        };
        // The probes sit in the middle of the quads: halfway between -1.2 and -0.1 is -0.65, and
        // the right quad mirrors it.
        QTRY_VERIFY(!shade(QPointF(-0.65, 0.0)));
        QTRY_VERIFY(!shade(QPointF(0.65, 0.0)));
        // x 0 lies in the gap, and y 0.95 is also beyond the quads' edge at 0.8. No polling is
        // needed, since both quads have been seen lit by now.
        QVERIFY(shade(QPointF(0.0, 0.0)));
        QVERIFY(shade(QPointF(0.0, 0.95)));

        output->setActive(false);
        QVERIFY(window.outputViews().empty());
    }
};

// The moc include after this line is needed because the Q_OBJECT class is declared in a source
// file; without it the class's meta-object code would be missing at link time.
KORVALITE_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
