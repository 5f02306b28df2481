// The media tab's preview: a visual fitted to its aspect on a grey ground,
// drawn for real in the GL context and read back, its 16:9 shape, its flips,
// the display link that paces it, and what it shows as visuals come and go.
#include "core/attribute.h"
#include "document/document.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "media/visualsource.h"
#include "platform/displaylink/displaylink.h"
#include "tests/support/logcapture.h"
#include "tests/support/scaledchild.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/media/mediapreviewglwidget.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPaintEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QVBoxLayout>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

const QRgb kGround = qRgb(150, 150, 150);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kYellow = qRgb(255, 255, 0);

// A picture of one colour, or of four quadrants: red, green above blue, yellow.
QImage picture(const QSize &size, bool quadrants, QRgb colour = qRgb(200, 30, 60))
{
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(QColor(colour));
    if (quadrants) {
        const int w = size.width() / 2;
        const int h = size.height() / 2;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, y < h ? (x < w ? kRed : kGreen) : (x < w ? kBlue : kYellow));
    }
    return image;
}

// A still source that renders its own GL texture from a picture: uploaded at
// the first request, in whatever context sharing the program's textures is
// current, the picture's first row first unless stored bottom-up. The texture
// goes with the contexts.
class PictureSource : public VisualSource
{
public:
    PictureSource(const QImage &image, bool rectangle = false, bool bottomUp = false)
        : VisualSource("picture", "/media/picture.png", Image, "TestPlayer"),
          m_image(bottomUp ? image.mirrored() : image), m_rectangle(rectangle)
    {
        widthAttribute()->setValue(image.width());
        heightAttribute()->setValue(image.height());
    }
    int outputKind() const override { return GlTextureOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

    std::shared_ptr<Texture> getTexture() override
    {
        if (throwOnTexture)
            throw std::runtime_error("texture lost");
        Texture &texture = *textureAttribute();
        if (texture.name == Texture::NoTexture) {
            const GLenum target = m_rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(target, name);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(target, 0, GL_RGBA8, m_image.width(), m_image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         m_image.constBits());
            glBindTexture(target, 0);
            texture.name = name;
            texture.width = unsigned(m_image.width());
            texture.height = unsigned(m_image.height());
            texture.target = m_rectangle ? 2 : 0;
        }
        texture.flipped = flippedMark;
        if (lastUploadTime().is_special())
            setLastUploadTime(localTimeNow());
        return textureAttribute();
    }

    bool flippedMark = false;
    bool throwOnTexture = false;

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}

private:
    QImage m_image;
    bool m_rectangle = false;
};

struct Media {
    explicit Media(std::shared_ptr<PictureSource> picture) : source(picture), visual(picture)
    {
        source->start();
    }
    std::shared_ptr<PictureSource> source;
    KVVisual visual;
};

// The program's arrangement: a hidden widget owning the shared context, the
// preview in a box of the panel that gives it the panel's width.
class Stage
{
public:
    explicit Stage(int width = 320)
    {
        shared.hide();
        shared.makeCurrent();
        shared.initializeGL();
        auto *layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        preview = new MediaPreviewGLWidget(true, &panel, &shared);
        preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(preview);
        layout->addStretch(1);
        panel.setGeometry(60, 60, width, 400);
        panel.show();
        if (!QTest::qWaitForWindowExposed(&panel))
            qWarning("the panel was not exposed");
        preview->makeCurrent();
        preview->initializeGL();
    }
    // As the window does before its media go: the preview lets go first.
    ~Stage()
    {
        if (preview)
            preview->setVisual(nullptr);
    }

    // One frame as the main window runs it: the shared context current, the
    // per-frame step, the layout settled, then the draw.
    void frame()
    {
        shared.makeCurrent();
        preview->refresh(KVVisualDisplayer::frameTimeNow());
        // New images are finished before another context draws them.
        glFinish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }

    // What the preview shows after its next paint, read back from its buffer.
    QImage drawn()
    {
        frame();
        // updateGL() draws only once the window system mapped the widget.
        if (!QTest::qWaitFor([this] { return preview->testAttribute(Qt::WA_Mapped); }, 2000))
            qWarning("the preview was not mapped");
        // The window system hands over a resized buffer some frames after
        // the resize: until then part of what is read was never drawn (black,
        // which neither the ground nor the test pictures contain).
        QImage image;
        for (int i = 0; i < 50; ++i) {
            // The display link's next tick lets the frame through.
            if (!QTest::qWaitFor([this] { return preview->isRedrawPending(); }, 2000))
                qWarning("the preview's display link did not tick");
            preview->updateGL();
            image = shown();
            if (!hasBlack(image))
                break;
        }
        return image;
    }

    static bool hasBlack(const QImage &image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xffffff) == 0)
                    return true;
        return false;
    }

    // The last drawn frame: the back buffer after the swap (Mesa's software
    // rasteriser keeps it), in device pixels: the preview's size times its
    // device pixel ratio, rounded as Qt sizes its window.
    QImage shown()
    {
        preview->makeCurrent();
        glFinish();
        const qreal ratio = preview->devicePixelRatioF();
        QImage image(qRound(preview->width() * ratio), qRound(preview->height() * ratio), QImage::Format_RGBA8888);
        image.fill(Qt::black);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        return image.mirrored().convertToFormat(QImage::Format_RGB32);
    }

    GLWidget shared{GLWidget::displayFormat(), nullptr, nullptr};
    QWidget panel;
    QPointer<MediaPreviewGLWidget> preview;
};

void saveArtifact(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral("_screen.png")));
}

bool allGround(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != kGround)
                return false;
    return true;
}

QString describe(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// The preview's last frame, read back from its buffer.
QImage previewFrame(MediaPreviewGLWidget *preview)
{
    preview->makeCurrent();
    glFinish();
    QImage image(preview->width(), preview->height(), QImage::Format_RGBA8888);
    image.fill(Qt::black);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored().convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 2 && qAbs(qGreen(a) - qGreen(b)) <= 2 && qAbs(qBlue(a) - qBlue(b)) <= 2;
}

// A picture file of one colour, written at test time.
QString pictureFile(const QTemporaryDir &dir, const QString &name, const QSize &size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(colour));
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// A short clip of one colour made by the ffmpeg tool, its pixels of the
// given shape ("4/3"); empty when the tool fails.
QString shapedClip(const QTemporaryDir &dir, const QSize &size, const QString &pixelShape)
{
    const QString path = dir.filePath(QStringLiteral("shaped.mp4"));
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
        {"-v", "error", "-y", "-f", "lavfi", "-i",
            QStringLiteral("color=c=0xdc1e28:s=%1x%2:r=25:d=0.4").arg(size.width()).arg(size.height()), "-vf",
            QStringLiteral("setsar=%1").arg(pixelShape), "-c:v", "libx264", "-pix_fmt", "yuv420p", path});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", process.readAllStandardError().constData());
        return QString();
    }
    return path;
}

// The bounding box of the pixels that are not the ground.
QRect pictureBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!near(image.pixel(x, y), kGround))
                box |= QRect(x, y, 1, 1);
    return box;
}

struct Window {
    Window()
    {
        window.setGeometry(40, 40, 1100, 700);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the window was not exposed");
        preview = window.findChild<MediaPreviewGLWidget *>(QStringLiteral("mediaPreview"));
    }
    KVVisual *import(const QString &path)
    {
        window.document()->importVisuals({path});
        return window.document()->mediaModel()->visualByUrl(path);
    }
    void select(int visualId)
    {
        QVERIFY(QMetaObject::invokeMethod(&window, "onMediaListSelectionChanged", Q_ARG(int, visualId)));
    }
    // Clicks the panel's "Enable Preview" box as the user does.
    void switchPreview(bool on)
    {
        auto *box = window.findChild<QCheckBox *>(QStringLiteral("enableMediaPreviewCheckBox"));
        QVERIFY(box);
        QVERIFY(box->isVisible());
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        QCOMPARE(box->isChecked(), on);
    }
    MainWindow window;
    MediaPreviewGLWidget *preview = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(QList<QRgb>)

class TestMediaPreview : public QObject
{
    Q_OBJECT

    std::unique_ptr<Window> m_shapeWindow;

private Q_SLOTS:
    void initTestCase()
    {
        // The frame convertors the application object installs at start-up.
        installMediaServices();
    }

    void init()
    {
        QSettings().clear();
    }

    void fitsTheVisual_data()
    {
        QTest::addColumn<QSize>("visualSize");
        QTest::addColumn<QRect>("expected");
        // The preview is 320 x 180.
        QTest::newRow("square visual") << QSize(1000, 1000) << QRect(70, 0, 180, 180);
        QTest::newRow("near fit stretched") << QSize(1280, 725) << QRect(0, 0, 320, 180);
        QTest::newRow("wide visual") << QSize(2000, 500) << QRect(0, 50, 320, 80);
        QTest::newRow("tall visual") << QSize(500, 1000) << QRect(115, 0, 90, 180);
    }
    void fitsTheVisual()
    {
        QFETCH(QSize, visualSize);
        QFETCH(QRect, expected);
        const QRgb colour = qRgb(200, 30, 60);
        Media media(std::make_shared<PictureSource>(picture(visualSize, false, colour)));
        Stage stage(320);
        stage.preview->setVisual(&media.visual);
        QVERIFY(stage.preview->isVisible());
        const QImage image = stage.drawn();
        QCOMPARE(image.size(), QSize(320, 180));
        saveArtifact(image, QStringLiteral("mediapreview_fit_%1x%2").arg(visualSize.width()).arg(visualSize.height()));

        // Every pixel: the visual inside the fitted rectangle, ground outside.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb want = expected.contains(x, y) ? colour : kGround;
                if (image.pixel(x, y) != want)
                    QFAIL(qPrintable(QStringLiteral("pixel %1, %2 is %3, expected %4")
                                         .arg(x).arg(y).arg(describe(image.pixel(x, y)), describe(want))));
            }
    }

    // Screen scaling of 125 %, 150 % and 200 %: the preview fills its window
    // in the window's own pixels.
    void fitsAtEveryScale_data()
    {
        ScaledChild::addScaleRows();
    }
    void fitsAtEveryScale()
    {
        QFETCH(QString, factor);
        QString output;
        QVERIFY2(ScaledChild::run("fitsAtThisScale", factor, &output), qPrintable(output));
    }

    // Run by fitsAtEveryScale in a child scaled by its factor; the preview of
    // the media panel at a width of 351 pixels, 351 x 197.
    void fitsAtThisScale_data()
    {
        QTest::addColumn<QSize>("visualSize");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("16:9 visual fills the preview") << QSize(1600, 900) << QRect(0, 0, 351, 197);
        QTest::newRow("square visual") << QSize(1000, 1000) << QRect(77, 0, 197, 197);
    }
    void fitsAtThisScale()
    {
        QFETCH(QSize, visualSize);
        QFETCH(QRect, expected);
        const double factor = ScaledChild::factor();
        if (factor <= 0)
            QSKIP("run by fitsAtEveryScale at a device pixel ratio of its own");
        const QRgb colour = qRgb(200, 30, 60);
        Media media(std::make_shared<PictureSource>(picture(visualSize, false, colour)));
        Stage stage(351);
        stage.preview->setVisual(&media.visual);
        QCOMPARE(stage.preview->devicePixelRatioF(), factor);
        const QImage image = stage.drawn();
        QCOMPARE(stage.preview->size(), QSize(351, 197));
        QCOMPARE(image.size(), QSize(qRound(351 * factor), qRound(197 * factor)));
        saveArtifact(image, QStringLiteral("mediapreview_scaled_%1x%2_%3")
                                .arg(visualSize.width()).arg(visualSize.height()).arg(factor));

        // Every pixel of the window: the visual inside the fitted rectangle
        // (its edges in the window's pixels), ground outside.
        const QRectF inside(expected.x() * factor, expected.y() * factor, expected.width() * factor,
            expected.height() * factor);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QPointF centre(x + 0.5, y + 0.5);
                // A pixel the edge crosses may go either way.
                if (inside.adjusted(-1, -1, 1, 1).contains(centre) && !inside.adjusted(1, 1, -1, -1).contains(centre))
                    continue;
                const QRgb want = inside.contains(centre) ? colour : kGround;
                if (image.pixel(x, y) != want)
                    QFAIL(qPrintable(QStringLiteral("pixel %1, %2 of %3 x %4 is %5, expected %6")
                                         .arg(x).arg(y).arg(image.width()).arg(image.height())
                                         .arg(describe(image.pixel(x, y)), describe(want))));
            }
    }

    void keepsSixteenToNine_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("320") << 320 << 180;
        QTest::newRow("321 truncates") << 321 << 180;
        QTest::newRow("100 truncates") << 100 << 56;
        QTest::newRow("640") << 640 << 360;
    }
    void keepsSixteenToNine()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        Media media(std::make_shared<PictureSource>(picture(QSize(64, 64), false)));
        Stage stage(width);
        stage.preview->setVisual(&media.visual);
        stage.frame();
        QCOMPARE(stage.preview->width(), width);
        QCOMPARE(stage.preview->height(), height);
        QCOMPARE(stage.preview->minimumHeight(), height);
        QCOMPARE(stage.preview->maximumHeight(), height);
        // The panel narrowed by the user: the frames follow. The window
        // system's answers to the preview's sizes come in their own time (a
        // busy machine), so frames run until the preview has the height of
        // its new width; heightPutBackByTheWindowSystem holds the next frame
        // to that once an old answer came late.
        stage.panel.resize(width / 2, 400);
        QTRY_VERIFY_WITH_TIMEOUT((stage.frame(), stage.preview->height() == width / 2 * 9 / 16), 60000);
        QCOMPARE(stage.preview->width(), width / 2);
    }

    // The window system may answer an earlier size of the preview's window
    // after the preview took its new one (a busy machine does): the preview
    // then stands at the old height although held to the new one, and the
    // next frame puts the new height back.
    void heightPutBackByTheWindowSystem()
    {
        Media media(std::make_shared<PictureSource>(picture(QSize(64, 64), false)));
        Stage stage(320);
        stage.preview->setVisual(&media.visual);
        stage.frame();
        QCOMPARE(stage.preview->height(), 180);
        stage.panel.resize(160, 400);
        QTRY_VERIFY_WITH_TIMEOUT((stage.frame(), stage.preview->height() == 90), 60000);
        QWindow *window = stage.preview->windowHandle();
        QVERIFY(window);
        window->resize(160, 180);
        QTRY_COMPARE_WITH_TIMEOUT(stage.preview->height(), 180, 60000);
        QCOMPARE(stage.preview->maximumHeight(), 90);
        stage.frame();
        QCOMPARE(stage.preview->height(), 90);
        QCOMPARE(stage.preview->width(), 160);
    }

    void flips_data()
    {
        QTest::addColumn<bool>("flipX");
        QTest::addColumn<bool>("flipY");
        QTest::addColumn<bool>("flippedMark");
        QTest::addColumn<bool>("bottomUp");
        QTest::addColumn<bool>("rectangle");
        // Top left, top right, bottom left, bottom right of the drawn square.
        QTest::addColumn<QList<QRgb>>("corners");
        const QList<QRgb> upright{kRed, kGreen, kBlue, kYellow};
        const QList<QRgb> mirroredX{kGreen, kRed, kYellow, kBlue};
        const QList<QRgb> mirroredY{kBlue, kYellow, kRed, kGreen};
        const QList<QRgb> both{kYellow, kBlue, kGreen, kRed};
        QTest::newRow("plain") << false << false << false << false << false << upright;
        QTest::newRow("flip x: left edge on the right") << true << false << false << false << false << mirroredX;
        QTest::newRow("flip y") << false << true << false << false << false << mirroredY;
        QTest::newRow("flip x and y") << true << true << false << false << false << both;
        QTest::newRow("stored bottom-up, marked") << false << false << true << true << false << upright;
        QTest::newRow("flipped mark and flip y cancel") << false << true << true << false << false << upright;
        QTest::newRow("rectangle") << false << false << false << false << true << upright;
        QTest::newRow("rectangle flip x") << true << false << false << false << true << mirroredX;
        QTest::newRow("rectangle bottom-up, flip y") << false << true << true << true << true << mirroredY;
    }
    void flips()
    {
        QFETCH(bool, flipX);
        QFETCH(bool, flipY);
        QFETCH(bool, flippedMark);
        QFETCH(bool, bottomUp);
        QFETCH(bool, rectangle);
        QFETCH(QList<QRgb>, corners);
        auto source = std::make_shared<PictureSource>(picture(QSize(64, 64), true), rectangle, bottomUp);
        source->flippedMark = flippedMark;
        Media media(source);
        media.visual.flipX = flipX;
        media.visual.flipY = flipY;
        Stage stage(320);
        stage.preview->setVisual(&media.visual);
        const QImage image = stage.drawn();
        saveArtifact(image, QStringLiteral("mediapreview_flip_%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegExp(QStringLiteral("[^a-z]+")), QStringLiteral("_"))));
        // The 64 x 64 visual fills a 180 x 180 square from x 70.
        const QPoint at[] = {QPoint(70 + 45, 45), QPoint(70 + 135, 45), QPoint(70 + 45, 135), QPoint(70 + 135, 135)};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(image.pixel(at[i]) == corners.at(i),
                     qPrintable(QStringLiteral("corner %1 is %2").arg(i).arg(describe(image.pixel(at[i])))));
    }

    void removalLeavesTheGround()
    {
        Media media(std::make_shared<PictureSource>(picture(QSize(64, 64), false)));
        Media other(std::make_shared<PictureSource>(picture(QSize(64, 64), false)));
        Stage stage(320);
        stage.preview->setVisual(&media.visual);
        QVERIFY(!allGround(stage.drawn()));
        QCOMPARE(media.visual.userCount(), 1);

        // Another media going changes nothing.
        stage.preview->onMediaAboutToBeRemoved(&other.visual);
        QCOMPARE(stage.preview->displayer()->current(), &media.visual);

        stage.preview->onMediaAboutToBeRemoved(&media.visual);
        QVERIFY(!stage.preview->displayer()->current());
        QCOMPARE(media.visual.userCount(), 0);
        QVERIFY(stage.preview->isVisible());
        const QImage image = stage.drawn();
        saveArtifact(image, QStringLiteral("mediapreview_removed"));
        QVERIFY(allGround(image));
    }

    void showsOnlyOnlineVisuals()
    {
        Media online(std::make_shared<PictureSource>(picture(QSize(64, 64), false)));
        Media offline(std::make_shared<PictureSource>(picture(QSize(64, 64), false)));
        offline.source->setOnlineStatus(false);

        Stage stage(320);
        stage.preview->setVisual(&online.visual);
        QVERIFY(stage.preview->isVisible());
        // An offline one hides the preview, and is started all the same.
        stage.preview->setVisual(&offline.visual);
        QVERIFY(!stage.preview->isVisible());
        QCOMPARE(offline.visual.userCount(), 1);
        QCOMPARE(online.visual.userCount(), 0);
        stage.preview->setVisual(nullptr);
        QVERIFY(!stage.preview->isVisible());
        QCOMPARE(offline.visual.userCount(), 0);
    }

    void enabling_data()
    {
        QTest::addColumn<bool>("hasVisual");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("shown");
        QTest::newRow("on, online visual") << true << true << true << true;
        QTest::newRow("off, online visual") << true << true << false << false;
        QTest::newRow("on, offline visual") << true << false << true << false;
        QTest::newRow("on, no visual") << false << false << true << false;
    }
    void enabling()
    {
        QFETCH(bool, hasVisual);
        QFETCH(bool, online);
        QFETCH(bool, on);
        QFETCH(bool, shown);
        Media media(std::make_shared<PictureSource>(picture(QSize(64, 64), false)));
        Stage stage(320);
        stage.preview->setVisual(hasVisual ? &media.visual : nullptr);
        media.source->setOnlineStatus(online);
        stage.preview->setPreviewEnabled(!on);
        stage.preview->setPreviewEnabled(on);
        QCOMPARE(stage.preview->isVisible(), shown);
    }

    void hiddenPullsNoFramesAndNeverSounds()
    {
        Media media(std::make_shared<PictureSource>(picture(QSize(64, 64), false)));
        Stage stage(320);
        KVVisualDisplayer *displayer = stage.preview->displayer();
        QVERIFY(!displayer->isAudioEnabled());
        stage.preview->setVisual(&media.visual);
        stage.frame();
        QVERIFY(displayer->isPlaying());
        QCOMPARE(media.visual.playRequestCount(), 1);
        QCOMPARE(media.visual.audioRequestCount(), 0);

        stage.preview->setPreviewEnabled(false);
        stage.frame();
        QVERIFY(!displayer->isPlaying());
        QCOMPARE(media.visual.playRequestCount(), 0);
        // Still held: the selection comes back without starting anew.
        QCOMPARE(media.visual.userCount(), 1);

        stage.preview->setPreviewEnabled(true);
        stage.frame();
        QCOMPARE(media.visual.playRequestCount(), 1);
        QCOMPARE(media.visual.audioRequestCount(), 0);
    }

    void drawsOnlyAfterALinkTick()
    {
        Media media(std::make_shared<PictureSource>(picture(QSize(64, 64), true)));
        Stage stage(320);
        stage.preview->setVisual(&media.visual);
        const QImage upright = stage.drawn();
        DisplayLink *link = stage.preview->displayLink();
        QVERIFY(link);
        QVERIFY(link->isRunning());

        // Without ticks one more frame may be due at most; after it nothing
        // is drawn or swapped.
        link->stop();
        stage.preview->updateGL();
        QVERIFY(!stage.preview->isRedrawPending());
        const QImage before = stage.shown();
        media.visual.flipX = true;
        stage.frame();
        stage.preview->updateGL();
        QCOMPARE(stage.shown(), before);

        // The next tick lets the change through.
        QVERIFY(link->start());
        const QImage after = stage.drawn();
        QVERIFY(after != before);
        QCOMPARE(after, upright.mirrored(true, false));
    }

    // The window system's paint (an expose after the window lost what it
    // showed) draws the picture again though the link has not ticked: a
    // still picture is not drawn again otherwise, and the window kept what
    // lay there before.
    void aWindowSystemPaintDrawsWithoutATick()
    {
        Media media(std::make_shared<PictureSource>(picture(QSize(64, 64), false)));
        Stage stage(320);
        stage.preview->setVisual(&media.visual);
        const QImage good = stage.drawn();
        QVERIFY(!allGround(good));
        stage.preview->displayLink()->stop();
        stage.preview->updateGL();
        QVERIFY(!stage.preview->isRedrawPending());

        // What the window showed is gone.
        stage.preview->makeCurrent();
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        QVERIFY(stage.shown() != good);

        QPaintEvent expose(stage.preview->rect());
        QCoreApplication::sendEvent(stage.preview, &expose);
        QCOMPARE(stage.shown(), good);
        saveArtifact(stage.shown(), QStringLiteral("mediapreview_exposed"));
    }

    void suspendedUpdatesShowTheGround()
    {
        Media media(std::make_shared<PictureSource>(picture(QSize(64, 64), false)));
        Stage stage(320);
        stage.preview->setVisual(&media.visual);
        stage.preview->setUpdatesSuspended(true);
        QVERIFY(allGround(stage.drawn()));
        stage.preview->setUpdatesSuspended(false);
        QVERIFY(!allGround(stage.drawn()));
    }

    void paintTrapsExceptions()
    {
        auto source = std::make_shared<PictureSource>(picture(QSize(64, 64), false));
        Media media(source);
        Stage stage(320);
        stage.preview->setVisual(&media.visual);
        const QImage good = stage.drawn();
        // A frame due, and no tick to raise the flag again behind the test.
        QTRY_VERIFY(stage.preview->isRedrawPending());
        stage.preview->displayLink()->stop();
        source->throwOnTexture = true;
        LogCapture log;
        stage.preview->updateGL();
        QVERIFY(log.contains(QStringLiteral("Exception trapped drawing visual with OpenGL")));
        // The frame is tried again next time, and then drawn.
        QVERIFY(stage.preview->isRedrawPending());
        source->throwOnTexture = false;
        stage.preview->updateGL();
        QVERIFY(!stage.preview->isRedrawPending());
        QCOMPARE(stage.shown(), good);
    }

    void newImagesReachTheWindow()
    {
        Media media(std::make_shared<PictureSource>(picture(QSize(64, 64), false)));
        Stage stage(320);
        QSignalSpy spy(stage.preview, &MediaPreviewGLWidget::visualNewImageAvailable);
        stage.preview->setVisual(&media.visual);
        stage.frame();
        QVERIFY(spy.count() >= 1);
        // A still picture brings nothing new afterwards.
        spy.clear();
        stage.frame();
        QCOMPARE(spy.count(), 0);
    }

    void destructionLetsGo()
    {
        Media media(std::make_shared<PictureSource>(picture(QSize(64, 64), false)));
        {
            Stage stage(320);
            stage.preview->setVisual(&media.visual);
            stage.drawn();
            QCOMPARE(media.visual.userCount(), 1);
            delete stage.preview;
            QCOMPARE(media.visual.userCount(), 0);
            QCOMPARE(media.visual.playRequestCount(), 0);
        }
    }

    // --- In the window ------------------------------------------------------------

    void windowBuildsThePreview()
    {
        Window w;
        QVERIFY(w.preview);
        QCOMPARE(w.preview, w.window.mediaPreview());
        QCOMPARE(w.preview->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(w.preview->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QVERIFY(w.preview->context()->isSharing());
        // It sits in the media panel's preview box, under its switch.
        QVERIFY(w.preview->parentWidget());
        QCOMPARE(w.preview->parentWidget()->objectName(), QStringLiteral("mediaPreviewGroupBox"));
        // The panel starts on the default media, and the preview shows it.
        KVVisual *start = w.window.document()->mediaModel()->visualById(w.window.document()->getDefaultVisualId(), false);
        QVERIFY(start);
        QCOMPARE(w.window.currentVisualId(), start->id());
        QCOMPARE(w.preview->displayer()->current(), start);
        QVERIFY(w.preview->isVisible());
    }

    void selectionIsPreviewedByTheTick()
    {
        QTemporaryDir dir;
        Window w;
        const QRgb colour = qRgb(30, 160, 220);
        KVVisual *visual = w.import(pictureFile(dir, QStringLiteral("square.png"), QSize(1000, 1000), colour));
        QVERIFY(visual);
        w.select(visual->id());
        QVERIFY(w.preview->isVisible());
        QCOMPARE(w.preview->displayer()->current(), visual);
        QCOMPARE(visual->audioRequestCount(), 0);

        // The window's frames keep the shape and draw the picture in the
        // middle: a square in a 16:9 box leaves ground on both sides.
        QTRY_COMPARE(w.preview->height(), w.preview->width() * 9 / 16);
        QTRY_VERIFY(near(previewFrame(w.preview).pixel(w.preview->width() / 2, w.preview->height() / 2), colour));
        const QImage frame = previewFrame(w.preview);
        QCOMPARE(frame.pixel(2, frame.height() / 2), qRgb(150, 150, 150));
        QCOMPARE(frame.pixel(frame.width() - 3, frame.height() / 2), qRgb(150, 150, 150));
        saveArtifact(frame, QStringLiteral("mediapreview_window"));

        w.select(-1);
        QVERIFY(!w.preview->isVisible());
        QVERIFY(!w.preview->displayer()->current());
    }

    void cleanupTestCase() { m_shapeWindow.reset(); }

    void switchDecidesWhatIsShown()
    {
        QTemporaryDir dir;
        Window w;
        KVVisual *visual = w.import(pictureFile(dir, QStringLiteral("a.png"), QSize(64, 64), qRgb(10, 200, 10)));
        w.select(visual->id());
        QVERIFY(w.preview->isVisible());

        w.switchPreview(false);
        QVERIFY(!w.preview->isVisible());
        QVERIFY(!w.preview->displayer()->current());
        QCOMPARE(QSettings().value(QStringLiteral("enableMediaPreview")), QVariant(false));
        // Switched off, a selection shows nothing.
        w.select(visual->id());
        QVERIFY(!w.preview->displayer()->current());

        // Switched on, the panel's current media is shown.
        w.switchPreview(true);
        QCOMPARE(QSettings().value(QStringLiteral("enableMediaPreview")), QVariant(true));
        KVVisual *current = w.window.document()->mediaModel()->visualById(w.window.currentVisualId(), true);
        QCOMPARE(w.preview->displayer()->current(), current);
        QCOMPARE(w.preview->isVisible(), current && current->isOnline());
    }

    void removedMediaLeavesTheGround()
    {
        QTemporaryDir dir;
        Window w;
        KVVisual *visual = w.import(pictureFile(dir, QStringLiteral("gone.png"), QSize(64, 64), qRgb(200, 20, 20)));
        w.select(visual->id());
        QTRY_COMPARE(w.preview->height(), w.preview->width() * 9 / 16);
        QTRY_VERIFY(near(previewFrame(w.preview).pixel(w.preview->width() / 2, w.preview->height() / 2), qRgb(200, 20, 20)));

        w.window.document()->mediaModel()->removeVisual(visual);
        QVERIFY(!w.preview->displayer()->current());
        QVERIFY(w.preview->isVisible());
        QTRY_VERIFY(allGround(previewFrame(w.preview)));
    }

    void suspendedWindowUpdatesSuspendThePreview()
    {
        QTemporaryDir dir;
        Window w;
        KVVisual *visual = w.import(pictureFile(dir, QStringLiteral("b.png"), QSize(64, 64), qRgb(200, 20, 20)));
        w.select(visual->id());
        w.window.disableUpdatesTemporarly();
        QVERIFY(w.preview->updatesSuspended());
        // The suspension ends after 100 ms.
        QTRY_VERIFY_WITH_TIMEOUT(!w.preview->updatesSuspended(), 60000);
    }

    // A movie whose pixels are not square is fitted in the shape it is shown
    // in, width times its pixel shape over height: 16:9 HDV fills the 16:9
    // box, 4:3 PAL DV leaves ground on both sides.
    void moviesFitTheirDisplayShape_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("pixelShape");
        QTest::addColumn<double>("display");
        QTest::newRow("HDV 1440x1080 at 4:3") << QSize(1440, 1080) << "4/3" << 16.0 / 9.0;
        QTest::newRow("PAL DV 720x576 at 16:15") << QSize(720, 576) << "16/15" << 4.0 / 3.0;
    }
    void moviesFitTheirDisplayShape()
    {
        QFETCH(QSize, size);
        QFETCH(QString, pixelShape);
        QFETCH(double, display);
        QTemporaryDir dir;
        const QString path = shapedClip(dir, size, pixelShape);
        QVERIFY(!path.isEmpty());
        // One window for the rows: in a later window of the same process
        // the movies' frames are not drawn.
        if (!m_shapeWindow)
            m_shapeWindow = std::make_unique<Window>();
        Window &w = *m_shapeWindow;
        KVVisual *visual = w.import(path);
        QVERIFY(visual);
        QCOMPARE(visual->width(), size.width());
        w.select(visual->id());
        QVERIFY(w.preview->isVisible());
        QTRY_COMPARE(w.preview->height(), w.preview->width() * 9 / 16);
        QCOMPARE(w.preview->displayer()->current(), visual);
        // The clip's red in the middle once the movie's frame is drawn.
        const auto red = [](QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; };
        QTRY_COMPARE_WITH_TIMEOUT(w.preview->displayer()->currentVisual(), visual, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(red(previewFrame(w.preview).pixel(w.preview->width() / 2, w.preview->height() / 2)),
            20000);
        const QImage frame = previewFrame(w.preview);
        saveArtifact(frame, QStringLiteral("mediapreview_shape_%1x%2").arg(size.width()).arg(size.height()));
        const QRect box = pictureBox(frame);
        QCOMPARE(box.height(), frame.height());
        // Whole pixels, and a fit within 10 pixels of the width fills it.
        const double expected = std::abs(frame.height() * display - frame.width()) < 10 ? frame.width()
                                                                                          : frame.height() * display;
        QVERIFY2(std::abs(box.width() - expected) <= 1.0,
            qPrintable(QStringLiteral("%1 x %2 shown, %3 wide expected").arg(box.width()).arg(box.height()).arg(expected)));
        w.window.document()->mediaModel()->removeVisual(visual);
    }
};

KORVALITE_TEST_MAIN(TestMediaPreview)
#include "tst_mediapreview.moc"
