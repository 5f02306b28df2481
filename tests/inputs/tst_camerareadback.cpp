/*
 * Checks that colours survive the way from a camera buffer to drawn pixels. initTestCase() lets
 * ffmpeg write one frame in each camera format, together with its RGB conversion, into a temporary
 * directory and sets up the GL fixture; both are shared by the data rows. Each row feeds its frame
 * to a test camera, waits until the source announces it, draws the source's texture and compares
 * the pixels read back with ffmpeg's RGB. The frame has to be announced and the frame time set
 * before the texture is asked for.
 */
#include "inputs/avfoundationcamerasource.h"

#include "core/attribute.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"
#include "platform/v4l2/avfoundationvideoinput.h"
#include "platform/v4l2/testcamera.h"
#include "tests/support/glfixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <GL/gl.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

namespace {

// Both are even, so the halved chroma comes out in whole samples. A frame takes 160 * 120 * 3 / 2
// = 28800 bytes in NV12 and 160 * 120 * 2 = 38400 in the two packed formats.
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// A file that cannot be opened gives the same empty array as an empty file; callers check the
// size.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the 5 x 5 pixels around (x, y) are one colour, within 3.
bool flatAround(const QImage &image, int x, int y)
{
    // The caller keeps (x, y) at least two pixels from each edge, since pixel() needs coordinates
    // inside the image. Each channel is judged alone against the centre: 100 against 103 is flat,
    // 100 against 104 is not.
    const QRgb centre = image.pixel(x, y);
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QRgb p = image.pixel(x + dx, y + dy);
            if (std::abs(qRed(p) - qRed(centre)) > 3 || std::abs(qGreen(p) - qGreen(centre)) > 3 ||
                std::abs(qBlue(p) - qBlue(centre)) > 3)
                return false;
        }
    }
    return true;
}

class FrameCounter : public CFObjectObserver<CameraSource::FrameNotifier>
{
public:
    explicit FrameCounter(CameraSource &source)
    {
        source.frameNotifier().addObserver(this, [this](CameraSource::FrameNotifier &) { ++frames; });
    }
    // Atomic because the test thread polls it while the notification may come from another one.
    std::atomic<int> frames{0};
};

} // namespace

// A test camera fed the ffmpeg tool's test pattern in the camera formats; the
// frame the source hands over is drawn on a quad and read back.
class TestCameraReadback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Leaves the machine's own cameras alone.
        AVFoundationSystem::instance()->setScanDeviceNodes(false);
        QVERIFY(m_dir.isValid());
        // One run of the tool: the pattern in each camera format, and the
        // tool's own conversion of exactly those bytes to RGB.
        QString graph = QStringLiteral("testsrc2=size=%1x%2:rate=25,split=3[nv12][uyvy422][yuyv422]").arg(kWidth).arg(kHeight);
        QStringList outputs;
        // These names have to match the split labels in the graph above, as each pass consumes one
        // of them. For nv12 it adds ";[nv12]format=nv12,split[nv12raw][nv12rgb]" and two outputs,
        // one for each half of the split.
        for (const QString format : {"nv12", "uyvy422", "yuyv422"}) {
            graph += QStringLiteral(";[%1]format=%1,split[%1raw][%1rgb]").arg(format);
            outputs << "-map" << "[" + format + "raw]" << "-frames:v" << "1" << "-f" << "rawvideo"
                    << m_dir.filePath(format + ".raw") << "-map" << "[" + format + "rgb]" << "-frames:v" << "1"
                    << "-pix_fmt" << "rgb24" << "-f" << "rawvideo" << m_dir.filePath(format + ".rgb");
        }
        QProcess tool;
        tool.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y", "-filter_complex", graph} + outputs);
        // Also false when the tool could not be started; a tool that ran and failed is caught by
        // its exit code below.
        QVERIFY(tool.waitForFinished(30000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());

        // The fixture is as large as the frame, so one texel falls on one pixel and nothing is
        // scaled.
        m_gl.reset(new GlFixture(QSize(kWidth, kHeight)));
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
        installMediaServices();
    }

    void cleanupTestCase() { m_gl.reset(); }

    void drawsWhatTheCameraSaw_data()
    {
        QTest::addColumn<quint32>("v4l2Format");
        QTest::addColumn<QString>("pixelFormat");

        QTest::newRow("NV12") << quint32(V4L2_PIX_FMT_NV12) << "nv12";
        QTest::newRow("UYVY") << quint32(V4L2_PIX_FMT_UYVY) << "uyvy422";
        QTest::newRow("YUYV") << quint32(V4L2_PIX_FMT_YUYV) << "yuyv422";
    }

    void drawsWhatTheCameraSaw()
    {
        QFETCH(quint32, v4l2Format);
        QFETCH(QString, pixelFormat);

        const QByteArray frame = contents(m_dir.filePath(pixelFormat + ".raw"));
        const QByteArray rgb = contents(m_dir.filePath(pixelFormat + ".rgb"));
        QVERIFY(!frame.isEmpty());
        // QImage reads straight from this memory without knowing its length, so the size is
        // checked first: 160 * 120 * 3 = 57600.
        QCOMPARE(rgb.size(), kWidth * kHeight * 3);
        // The row length is given because the tool packs its rows without padding. Converting to
        // another format makes a copy, so the picture no longer depends on the array.
        const QImage expected = QImage(reinterpret_cast<const uchar *>(rgb.constData()), kWidth, kHeight, kWidth * 3,
                                       QImage::Format_RGB888)
                                    .convertToFormat(QImage::Format_ARGB32);

        GlFixture &gl = *m_gl;

        V4L2TestCamera camera("Test Camera", "test-1");
        camera.addFormat(v4l2Format, "format", {{kWidth, kHeight}});
        // The source is given the address of this object, which is declared first and so outlives
        // it.
        AVFoundationVideoInput input(camera.info());
        std::unique_ptr<AVFoundationCameraSource> source(new AVFoundationCameraSource(&input));
        FrameCounter counter(*source);
        QVERIFY(source->start());
        QVERIFY(source->acquire());
        // Camera and tool have to agree on the layout; padded rows on one side would show up here
        // as a different size.
        QCOMPARE(int(camera.frameSize()), frame.size());
        QVERIFY(camera.feed(frame.constData(), std::size_t(frame.size())));
        // The capture runs on its own time, so the count is polled, for up to a minute.
        QTRY_COMPARE_WITH_TIMEOUT(counter.frames.load(), 1, 60000);
        source->setFrameTime(VisualSource::localTimeNow());
        const std::shared_ptr<Texture> texture = source->getTexture();
        QVERIFY(texture);
        QCOMPARE(int(texture->width), kWidth);

        // Bitmap row 0 at the top of the picture.
        gl.makeCurrent();
        gl.bindFramebuffer();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture->name);
        // Nearest sampling takes each texel unblended and needs no mipmaps, and GL_REPLACE below
        // keeps the current GL colour out of the result.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glBegin(GL_TRIANGLE_STRIP);
        // Texture row 1 goes to the bottom edge, y = -1, and row 0 to the top.
        glTexCoord2f(0, 1); glVertex2f(-1, -1);
        glTexCoord2f(1, 1); glVertex2f(1, -1);
        glTexCoord2f(0, 0); glVertex2f(-1, 1);
        glTexCoord2f(1, 0); glVertex2f(1, 1);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        const QImage drawn = gl.readPixels().convertToFormat(QImage::Format_ARGB32);
        // Saved before the comparison, so that both pictures are there to look at when it fails.
        drawn.save(TestArtifacts::picturePath("camera-readback-" + pixelFormat));
        expected.save(TestArtifacts::picturePath("camera-readback-" + pixelFormat + "-ffmpeg"));

        QString why;
        // The packed formats are compared over the whole picture, within 3 a channel.
        if (v4l2Format != V4L2_PIX_FMT_NV12) {
            QVERIFY2(GlFixture::compare(drawn, expected, 3, "camera-readback-" + pixelFormat, &why), qPrintable(why));
        } else {
            // The GPU interpolates the half-size chroma plane between sample
            // centres where the tool takes its own chroma siting: the two
            // differ only where chroma changes. Compared wherever the tool's
            // picture is flat around the pixel, which is most of it.
            int compared = 0;
            // The margin of two is the reach of flatAround(). It leaves 156 * 116 = 18096 pixels
            // to try.
            for (int y = 2; y < kHeight - 2; ++y) {
                for (int x = 2; x < kWidth - 2; ++x) {
                    if (!flatAround(expected, x, y))
                        continue;
                    ++compared;
                    const QRgb a = drawn.pixel(x, y);
                    const QRgb b = expected.pixel(x, y);
                    const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                            std::abs(qBlue(a) - qBlue(b))});
                    QVERIFY2(d <= 3, qPrintable(QStringLiteral("(%1, %2): %3 against %4").arg(x).arg(y)
                                                    .arg(a, 8, 16).arg(b, 8, 16)));
                }
            }
            // Without a lower limit, a picture with no flat area would pass with nothing compared.
            // More than 9600 of the 18096 pixels tried have to count.
            QVERIFY2(compared > kWidth * kHeight / 2, qPrintable(QString::number(compared)));
        }
        // Pairs with acquire() above, while camera and input still exist.
        source->release();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<GlFixture> m_gl;
};

KORVALITE_TEST_MAIN(TestCameraReadback)
#include "tst_camerareadback.moc"
