// Output views offering their frames to other programs: the server is made by
// the paint after publishing is switched on, frames go out only while a
// client listens, and what the client gets is what the window shows.
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/syphonpublishhelper.h"
#include "platform/syphon/syphonclient.h"
#include "platform/syphon/syphondirectory.h"
#include "platform/syphon/syphonserver.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/scaledchild.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtWidgets/QGraphicsRectItem>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// An output view as the main window makes it: GL viewport, publishing under
// the view's object name, a stage of green with a red quarter at its top left.
struct PublishingView {
    // The scene is declared before the view, and members are destroyed in reverse order, so the
    // view goes first and does not outlive the scene it draws.
    GraphicsScene scene;
    std::unique_ptr<GraphicsView> view;
    // Not owned here: setViewport() hands the widget to the view, which deletes it. The pointer is
    // valid as long as the view is.
    GLWidget *gl = nullptr;

    // The view is made but not shown, so a test can still change the scene or the transform before
    // the first paint. The name is set before publishing is switched on, because the server takes
    // its name from it.
    explicit PublishingView(const QSize &size = QSize(200, 150), const QString &name = QStringLiteral("Main Projector"))
    {
        scene.setStageRect(0, 0, 800, 600);
        scene.setBackgroundBrush(QBrush(Qt::green));
        // No pen, so the red ends at x = 400 and y = 300, and no outline adds a third colour for
        // the colour counts and frame comparisons to meet.
        scene.addRect(QRectF(0, 0, 400, 300), QPen(Qt::NoPen), QBrush(Qt::red));
        view = std::make_unique<GraphicsView>(&scene, nullptr);
        view->setObjectName(name);
        gl = new GLWidget(QGLFormat(), nullptr, nullptr);
        view->setViewport(gl);
        // Scroll bars would take room from the viewport. publishesAtThisScale expects a view of
        // 800 x 600 to give a frame of that size times the scale, which holds only without them.
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(size);
    }

    // False when the window is not exposed in time. Tests check this first, since what follows
    // depends on real paints.
    bool show()
    {
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    // Paints one frame before returning: repaint() runs the paint event at once, where update()
    // would only queue it. Tests can therefore look at the server or read the window straight
    // after the call. The flag is set anew before every repaint.
    void drawFrame()
    {
        view->setShouldPaint(true);
        view->viewport()->repaint();
    }

    // Null until the first paint after publishing is switched on, and null again once it is
    // switched off. Don't keep the pointer across a switch; offThenOnMakesANewServer copies the id
    // and file path out for that reason.
    SyphonServer *server() const { return view->syphonPublishHelper()->server(); }
};

// The window's last frame, top row first.
QImage windowFrame(GLWidget *gl)
{
    // Event loops run between drawing and reading, so another context may be current by now.
    // glFinish() then waits until the drawing commands issued so far are done.
    gl->makeCurrent();
    glFinish();
    // Widget sizes are in logical units while the framebuffer has device pixels: a width of 800 at
    // a ratio of 1.25 is 1000 pixels. Reading the logical size would return a corner of the frame.
    const qreal ratio = gl->devicePixelRatioF();
    const QSize size(qRound(gl->width() * ratio), qRound(gl->height() * ratio));
    QImage image(size, QImage::Format_RGBA8888);
    glReadBuffer(GL_BACK);
    // Rows of four-byte pixels need no padding, so GL's rows and the scan lines of QImage line up.
    // RGBA8888 is defined by byte order, as GL_RGBA with GL_UNSIGNED_BYTE is.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    // GL returns the bottom row first, hence the vertical flip. ARGB32 is also the format
    // clientFrame returns, so both images can be compared directly.
    return image.mirrored().convertToFormat(QImage::Format_ARGB32);
}

// The colours alone: the window has no alpha channel of its own, so alpha is
// not part of what the operator sees.
QImage opaque(QImage image)
{
    // The loop below treats each scan line as an array of QRgb, which is right only for a 32-bit
    // ARGB layout. The image came by value, so the caller's copy keeps its alpha.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] |= 0xff000000u;
    }
    return image;
}

// Looks the server up as another program would, through the directory. The match is by uuid
// because several tests publish under the same name. The server must not be null. A default
// description is returned when it is not listed.
SyphonServerDescription describe(const SyphonServer *server)
{
    SyphonServerDirectory directory;
    directory.refresh();
    for (const SyphonServerDescription &found : directory.servers())
        if (found.uuid == server->uuid())
            return found;
    return SyphonServerDescription();
}

// The newest frame the client got, top row first; null when none came.
QImage clientFrame(SyphonClient &client, GLWidget *gl)
{
    // The image is asked for and read back in the viewport's context, so that one has to be
    // current first.
    gl->makeCurrent();
    std::shared_ptr<SyphonImage> image = client.newFrameImageForContext();
    if (!image)
        return QImage();
    // The image must have exactly the texture's size: glGetTexImage takes no size and writes the
    // whole texture to the buffer. BGRA bytes are how ARGB32 lies in memory on a little-endian
    // machine.
    QImage frame(image->width(), image->height(), QImage::Format_ARGB32);
    glBindTexture(GL_TEXTURE_RECTANGLE, image->textureName());
    // Set again because windowFrame leaves the alignment at 1 in the same context. With four bytes
    // per pixel, rows come out the same either way.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_BYTE, frame.bits());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return frame.mirrored();
}

// Draws frames until the client has one newer than `after` frames.
QImage nextClientFrame(PublishingView &shown, SyphonClient &client, int after)
{
    // Draws up to 50 frames. Once there is something to fetch, the client is polled up to 50 times
    // at 10 ms, about half a second, before another frame is drawn. qWait() also runs the event
    // loop, so pending events are handled between polls. A null image means that every attempt
    // failed, and callers test for it.
    for (int attempt = 0; attempt < 50; ++attempt) {
        shown.drawFrame();
        if (client.fetchCount() > after || shown.server()->frameCount() > 0) {
            QImage frame;
            for (int wait = 0; wait < 50 && frame.isNull(); ++wait) {
                frame = clientFrame(client, shown.gl);
                if (frame.isNull())
                    QTest::qWait(10);
            }
            if (!frame.isNull())
                return frame;
        }
        QTest::qWait(10);
    }
    return QImage();
}

// Compares red, green and blue and masks alpha out. qRgb() sets alpha to 255, while the published
// background has alpha 0, so an unmasked comparison would miss it.
int countColour(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffffu) == (colour & 0xffffffu))
                ++n;
    return n;
}

GLint boundFramebuffer()
{
    // Stays -1 if the query fails, a value that no framebuffer has, so a failed query can't pass
    // for the window's own framebuffer.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    return bound;
}

} // namespace

// The tests with a client follow one order: switch publishing on, draw a frame so that the server
// exists, describe it, connect, wait until the server counts the client, then draw again.
// Describing before the first paint would dereference a null server, and drawing before the client
// is counted would publish nothing.
class TestPublishing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offByDefaultMakesNoServer()
    {
        PublishingView shown;
        QVERIFY(shown.show());
        QVERIFY(!shown.view->syphonPublishing());
        shown.drawFrame();
        shown.drawFrame();
        QVERIFY(!shown.server());
    }

    void withoutClientNothingIsBound()
    {
        PublishingView shown;
        QVERIFY(shown.show());
        shown.view->setSyphonPublishing(true);
        // Switching on makes no server yet: the next paint does.
        QVERIFY(!shown.server());
        shown.drawFrame();
        QVERIFY(shown.server());
        QCOMPARE(QString::fromStdString(shown.server()->name()), QStringLiteral("Main Projector"));
        // The server exists from the previous paint on, so this frame shows that a server alone is
        // not enough: nothing is bound and its frame count stays at 0.
        shown.drawFrame();
        QVERIFY(!shown.view->syphonPublishHelper()->isBound());
        QCOMPARE(shown.server()->frameCount(), 0ull);
        shown.gl->makeCurrent();
        // The window's framebuffer is asked from the context instead of being taken as 0, since Qt
        // may draw a widget or window into a framebuffer object of its own.
        QCOMPARE(boundFramebuffer(), GLint(shown.gl->context()->contextHandle()->defaultFramebufferObject()));
        // The window still shows the stage.
        const QImage frame = windowFrame(shown.gl);
        QVERIFY(countColour(frame, qRgb(255, 0, 0)) > 0);
        QVERIFY(countColour(frame, qRgb(0, 255, 0)) > 0);
    }

    void clientGetsWhatTheWindowShows()
    {
        PublishingView shown(QSize(240, 180));
        QVERIFY(shown.show());
        shown.view->setSyphonPublishing(true);
        shown.drawFrame();
        QVERIFY(shown.server());

        SyphonClient client(describe(shown.server()), nullptr);
        QVERIFY(client.isValid());
        // The connection becomes known to the server some time after the client is built.
        // QTRY_VERIFY runs the event loop while it waits, so the connection can be processed.
        QTRY_VERIFY(shown.server()->hasClients());
        const QImage published = nextClientFrame(shown, client, 0);
        QVERIFY(!published.isNull());
        QVERIFY(shown.server()->frameCount() > 0);
        QVERIFY(!shown.view->syphonPublishHelper()->isBound());

        const QImage window = windowFrame(shown.gl);
        // Compared before the pixels, so that a wrong size shows up as such and not as a picture
        // difference.
        QCOMPARE(published.size(), window.size());
        QString why;
        // A tolerance of 0: apart from alpha, which opaque() removes from both sides, the frames
        // must agree bit for bit.
        QVERIFY2(GlFixture::compare(opaque(published), opaque(window), 0, QStringLiteral("publishing_client_vs_window"), &why),
            qPrintable(why));
        QVERIFY(countColour(window, qRgb(255, 0, 0)) > 0);
        QVERIFY(countColour(window, qRgb(0, 255, 0)) > 0);
        TestArtifacts::saveScreen(QStringLiteral("editor_publishing_view"));
    }

    // The client gets each channel as drawn, alpha included: the stage's
    // background is cleared with alpha 0, an opaque item covers it with
    // alpha 255 and a translucent one leaves its own coverage.
    void publishedFrameKeepsColourAndAlpha_data()
    {
        // The points are the middles of three stage quarters, far from any edge, so antialiasing
        // and rounding of the position don't affect the colour read there.
        QTest::addColumn<QPointF>("stagePoint");
        QTest::addColumn<QColor>("expected");
        // Only blending needs a tolerance. For the translucent row red is 40 * 128 / 255 + 13 *
        // 127 / 255, about 26.6, which may end up as 26 or 27 depending on how the blend rounds.
        QTest::addColumn<int>("tolerance");
        QTest::newRow("background") << QPointF(600, 150) << QColor(13, 77, 141, 0) << 0;
        QTest::newRow("opaque item") << QPointF(200, 150) << QColor(200, 100, 50, 255) << 0;
        // 40, 220, 90 at alpha 128 over the background, premultiplied.
        QTest::newRow("translucent item") << QPointF(600, 450) << QColor(26, 148, 115, 128) << 1;
    }

    void publishedFrameKeepsColourAndAlpha()
    {
        QFETCH(QPointF, stagePoint);
        QFETCH(QColor, expected);
        QFETCH(int, tolerance);
        PublishingView shown(QSize(240, 180));
        shown.scene.setBackgroundBrush(QBrush(QColor(13, 77, 141)));
        // clear() deletes the red quarter but leaves the stage rectangle and the background brush
        // set above.
        shown.scene.clear();
        shown.scene.addRect(QRectF(0, 0, 400, 300), QPen(Qt::NoPen), QBrush(QColor(200, 100, 50)));
        shown.scene.addRect(QRectF(400, 300, 400, 300), QPen(Qt::NoPen), QBrush(QColor(40, 220, 90, 128)));
        // The whole stage in the window.
        shown.view->setTransform(QTransform::fromScale(0.3, 0.3));
        QVERIFY(shown.show());
        shown.view->setSyphonPublishing(true);
        shown.drawFrame();
        SyphonClient client(describe(shown.server()), nullptr);
        QTRY_VERIFY(shown.server()->hasClients());
        const QImage published = nextClientFrame(shown, client, 0);
        QVERIFY(!published.isNull());
        TestArtifacts::saveScreen(QStringLiteral("editor_publishing_colour_and_alpha"));

        // At the scale of 0.3 the stage point (600, 450) becomes (180, 135) in the 240 x 180
        // window. These are logical coordinates, which match the frame's pixels at a device pixel
        // ratio of 1.
        const QPoint pixel = shown.view->mapFromScene(stagePoint);
        QVERIFY(published.rect().contains(pixel));
        // The frame is labelled ARGB32, not premultiplied, so pixel() returns the stored channels
        // without dividing by alpha. The expected values are therefore the premultiplied ones.
        const QRgb got = published.pixel(pixel);
        const int channels[4][2] = {{qRed(got), expected.red()}, {qGreen(got), expected.green()},
            {qBlue(got), expected.blue()}, {qAlpha(got), expected.alpha()}};
        for (const auto &channel : channels) {
            QVERIFY2(std::abs(channel[0] - channel[1]) <= tolerance,
                qPrintable(QStringLiteral("got %1 %2 %3 %4").arg(qRed(got)).arg(qGreen(got)).arg(qBlue(got)).arg(qAlpha(got))));
        }
    }

    void blackoutPublishesBlack()
    {
        PublishingView shown;
        QVERIFY(shown.show());
        shown.view->setSyphonPublishing(true);
        shown.drawFrame();
        SyphonClient client(describe(shown.server()), nullptr);
        QTRY_VERIFY(shown.server()->hasClients());
        // Set after the client is connected but before a frame reaches it. The paint above had no
        // client and published nothing, so the first frame the client can get is already a
        // blackout.
        shown.view->setBlackout(true);
        const QImage published = nextClientFrame(shown, client, 0);
        QVERIFY(!published.isNull());
        // Every pixel has to be black. The window is held to the same number, which also fails if
        // its size differs from the published one.
        QCOMPARE(countColour(published, qRgb(0, 0, 0)), published.width() * published.height());
        QCOMPARE(countColour(windowFrame(shown.gl), qRgb(0, 0, 0)), published.width() * published.height());
    }

    void offThenOnMakesANewServer()
    {
        PublishingView shown;
        QVERIFY(shown.show());
        shown.view->setSyphonPublishing(true);
        shown.drawFrame();
        QVERIFY(shown.server());
        // Copies, because switching off destroys the server these come from.
        const std::string first = shown.server()->uuid();
        const std::string firstFile = shown.server()->filePath();

        shown.view->setSyphonPublishing(false);
        QVERIFY(!shown.view->syphonPublishing());
        QVERIFY(!shown.server());
        QVERIFY(!QFile::exists(QString::fromStdString(firstFile)));

        // Renamed while no server exists; the next one is made under the new name.
        shown.view->setObjectName(QStringLiteral("Projector 2"));
        shown.view->setSyphonPublishing(true);
        shown.drawFrame();
        QVERIFY(shown.server());
        QVERIFY(shown.server()->uuid() != first);
        QCOMPARE(QString::fromStdString(shown.server()->name()), QStringLiteral("Projector 2"));
    }

    // A client that leaves while a frame is bound: the frame is still
    // finished, so nothing stays bound and the window shows it.
    void clientLostDuringAFrame()
    {
        PublishingView shown;
        QVERIFY(shown.show());
        shown.view->setSyphonPublishing(true);
        shown.drawFrame();
        // A second helper beside the view's own, with its own server, so that the test can step
        // through beginFrame, bindTarget and endFrame and lose the client in between.
        SyphonPublishHelper helper;
        shown.gl->makeCurrent();
        const GLint window = GLint(shown.gl->context()->contextHandle()->defaultFramebufferObject());
        const QSize size(shown.gl->width(), shown.gl->height());
        // The first call makes the server but returns false, as no client is there and the frame
        // need not be bound. The description below depends on this server.
        QVERIFY(helper.beginFrame(QStringLiteral("Lost"), size) == false);
        QVERIFY(helper.server());
        {
            auto client = std::make_unique<SyphonClient>(describe(helper.server()), nullptr);
            QTRY_VERIFY(helper.server()->hasClients());
            // Waiting above ran the event loop, where a paint may have made another context
            // current.
            shown.gl->makeCurrent();
            QVERIFY(helper.beginFrame(QStringLiteral("Lost"), size));
            helper.bindTarget();
            QVERIFY(boundFramebuffer() != window);
            // Blue is in neither the stage nor its background, so finding it in the window later
            // proves that this very frame was carried over.
            glClearColor(0.f, 0.f, 1.f, 1.f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // Checked without waiting: the client's destructor has run at the end of the block, and
        // the server must already know.
        QVERIFY(!helper.server()->hasClients());
        helper.endFrame(size);
        QVERIFY(!helper.isBound());
        QCOMPARE(boundFramebuffer(), window);
        glFinish();
        // Starts as zeros, so a read that fails leaves blue at 0 and the test fails.
        GLubyte pixel[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(size.width() / 2, size.height() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        QCOMPARE(int(pixel[2]), 255);
        QCOMPARE(int(pixel[0]), 0);
        QCOMPARE(int(pixel[1]), 0);
        // Called while the viewport's context is still current and the view is alive, not left to
        // the end of the function.
        helper.stopServer();
    }

    void multisamplingIsCappedByTheDriver()
    {
        PublishingView shown;
        QVERIFY(shown.show());
        SyphonPublishHelper helper;
        shown.gl->makeCurrent();
        const QSize size(shown.gl->width(), shown.gl->height());
        // The result is not needed: without a client this call just makes the server for the
        // client to connect to.
        helper.beginFrame(QStringLiteral("Samples"), size);
        SyphonClient client(describe(helper.server()), nullptr);
        QTRY_VERIFY(helper.server()->hasClients());
        shown.gl->makeCurrent();
        QVERIFY(helper.beginFrame(QStringLiteral("Samples"), size));
        helper.bindTarget();
        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        // A driver maximum of 8 allows up to 8 samples, one of 32 still no more than 16. Where the
        // driver offers more than one sample, the target must really be multisampled.
        QVERIFY(helper.samples() <= std::min(16, int(maxSamples)));
        if (maxSamples > 1)
            QVERIFY(helper.samples() > 1);
        // These describe the framebuffer bound at the time, so they are read between bindTarget()
        // and endFrame(). Afterwards they would describe the window.
        GLint depth = 0, stencil = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        glGetIntegerv(GL_STENCIL_BITS, &stencil);
        QCOMPARE(depth, 24);
        QCOMPARE(stencil, 8);
        helper.endFrame(size);
        helper.stopServer();
    }

    // Screen scaling of 125 %, 150 % and 200 %: clients get the window's
    // device pixels, all of them.
    void scaledWindowPublishesDevicePixels_data()
    {
        ScaledChild::addScaleRows();
    }
    void scaledWindowPublishesDevicePixels()
    {
        QFETCH(QString, factor);
        QString output;
        QVERIFY2(ScaledChild::run("publishesAtThisScale", factor, &output), qPrintable(output));
    }

    // Run by scaledWindowPublishesDevicePixels in a child scaled by its factor.
    void publishesAtThisScale()
    {
        // Zero or less means an ordinary run of the whole test program, not a scaled child. The
        // test then skips, because its checks need a known scale.
        const double factor = ScaledChild::factor();
        if (factor <= 0)
            QSKIP("run by scaledWindowPublishesDevicePixels at a device pixel ratio of its own");
        PublishingView shown(QSize(800, 600));
        QVERIFY(shown.show());
        QCOMPARE(shown.gl->devicePixelRatioF(), factor);
        shown.view->setSyphonPublishing(true);
        shown.drawFrame();
        SyphonClient client(describe(shown.server()), nullptr);
        QTRY_VERIFY(shown.server()->hasClients());
        const QImage published = nextClientFrame(shown, client, 0);
        // At 1.25 this is 1000 x 750, at 1.5 it is 1200 x 900.
        const QSize pixels(qRound(800 * factor), qRound(600 * factor));
        QCOMPARE(published.size(), pixels);
        const QImage window = windowFrame(shown.gl);
        QCOMPARE(window.size(), pixels);
        QString why;
        QVERIFY2(GlFixture::compare(opaque(published), opaque(window), 0,
                     QStringLiteral("publishing_scaled_%1").arg(factor), &why),
            qPrintable(why));
        // The red quarter of the stage, in the window's own pixels.
        const QRgb red = qRgb(255, 0, 0);
        // The samples are the middles of the top left and bottom right quarters, (250, 187) and
        // (750, 562) at a scale of 1.25. opaque() is needed because qRgb() has alpha 255 and
        // QCOMPARE compares alpha too.
        const QRgb green = qRgb(0, 255, 0);
        QCOMPARE(opaque(window).pixel(pixels.width() / 4, pixels.height() / 4), red);
        QCOMPARE(opaque(window).pixel(pixels.width() * 3 / 4, pixels.height() * 3 / 4), green);
    }
};

KORVALITE_TEST_MAIN(TestPublishing)
#include "tst_publishing.moc"
