#include "core/attribute.h"
#include "core/installable.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"
#include "media/ffmpeg/ffmpegplayer.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

// The FFmpeg player's pictures as their makers made them: the colour matrix
// and range of the stream, the turn of its display matrix and every colour
// sample of a 4:4:4 source, through the real upload (the program's OpenGL
// handler) and drawn, read back from the framebuffer and compared with the
// ffmpeg tool's own decode of the same clip.

namespace {

// Bound of the tool's runs: far beyond what they take on a busy machine.
constexpr int kToolBound = 600000;
// The frame compared: frame 2 of 25 FPS clips, shown at a time inside it.
constexpr int kFrame = 2;
constexpr double kFrameTime = 0.1;

bool runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kToolBound) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// How far two pictures of the same size are apart in red, green and blue.
struct Difference
{
    double mean = 0;
    // Nine pixels of ten are this close or closer (in their worst channel).
    int ninetiethPercentile = 0;
    int max = 0;
    int maxX = -1;
    int maxY = -1;
};

Difference differenceOf(const QImage &actual, const QImage &expected)
{
    const QImage a = actual.convertToFormat(QImage::Format_RGBA8888);
    const QImage b = expected.convertToFormat(QImage::Format_RGBA8888);
    Difference d;
    double sum = 0;
    std::vector<int> worst;
    worst.reserve(std::size_t(a.width()) * std::size_t(a.height()));
    for (int y = 0; y < a.height(); ++y) {
        const uchar *rowA = a.constScanLine(y);
        const uchar *rowB = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            worst.push_back(0);
            for (int c = 0; c < 3; ++c) {
                const int delta = std::abs(int(rowA[4 * x + c]) - int(rowB[4 * x + c]));
                sum += delta;
                worst.back() = std::max(worst.back(), delta);
                if (delta > d.max) {
                    d.max = delta;
                    d.maxX = x;
                    d.maxY = y;
                }
            }
        }
    }
    d.mean = sum / (3.0 * a.width() * a.height());
    if (!worst.empty()) {
        const auto at = worst.begin() + std::ptrdiff_t(worst.size() * 9 / 10);
        std::nth_element(worst.begin(), at, worst.end());
        d.ninetiethPercentile = *at;
    }
    return d;
}

} // namespace

class TestMoviePictures : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The pixel code and colour matrix of the last frame drawnFrame drew.
    int m_drawnFormat = KorBitmap::Unknown;
    KorColourMatrix m_drawnMatrix = KorColourMatrix::BT601;

    QString clip(const QString &name) const { return m_dir.filePath(name); }

    static bool ffmpeg(const QStringList &arguments) { return runTool("ffmpeg", QStringList{"-v", "error", "-y"} + arguments); }

    // A clip of five frames of the moving test picture, encoded as told.
    bool makeClip(const QString &name, const QString &size, const QStringList &encoding)
    {
        return ffmpeg(QStringList{"-f", "lavfi", "-i", QString("testsrc2=s=%1:r=25:d=0.2").arg(size)} + encoding
                      + QStringList{clip(name)});
    }

    // The tool's decode of frame kFrame as RGBA, through its own choices
    // (the stream's tags, its display matrix, its default conversion), with
    // filters before the conversion when given.
    QImage toolFrame(const QString &name, const QString &filters)
    {
        const QString png = clip(name + ".tool.png");
        QString chain = QString("select=eq(n\\,%1)").arg(kFrame);
        if (!filters.isEmpty())
            chain += "," + filters;
        if (!ffmpeg({"-i", clip(name), "-vf", chain, "-frames:v", "1", "-pix_fmt", "rgba", png}))
            return QImage();
        return QImage(png);
    }

    // The player's frame at kFrameTime, paused, uploaded by the program's
    // handler and drawn over a framebuffer of its size, read back.
    QImage drawnFrame(const QString &name, QSize &reported, QSize &bitmapSize)
    {
        BitmapToTextureHandler *handler = CFInstallable<BitmapToTextureHandler>::installed();
        if (!handler)
            return QImage();
        std::unique_ptr<FFMPEGPlayer> player(new FFMPEGPlayer(clip(name).toStdString()));
        // As the media model does before a start.
        player->setAcceptedPixelFormats(handler->acceptedPixelFormats());
        if (!player->start() || !player->acquire())
            return QImage();
        reported = QSize(player->widthAttribute()->value(), player->heightAttribute()->value());
        player->setSpeed(0);
        player->showFrameAt(kFrameTime);
        KorBitmap *bitmap = player->currentBitmap();
        if (!bitmap)
            return QImage();
        bitmapSize = QSize(bitmap->width, bitmap->height);
        m_drawnFormat = bitmap->format;
        m_drawnMatrix = bitmap->colourMatrix;

        GlFixture gl(bitmapSize);
        if (!gl.isValid())
            return QImage();
        gl.makeCurrent();
        const std::shared_ptr<Texture> texture = player->getTexture();
        QImage drawn;
        if (texture && texture->name != Texture::NoTexture) {
            gl.bindFramebuffer();
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glClearColor(0.f, 0.f, 0.f, 1.f);
            glClear(GL_COLOR_BUFFER_BIT);
            glActiveTexture(GL_TEXTURE0);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture->name);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            // The bitmap's first row at the top of the output; one texel per
            // pixel, so filtering leaves every texel as it is.
            glBegin(GL_TRIANGLE_STRIP);
            glTexCoord2f(0, 1); glVertex2f(-1, -1);
            glTexCoord2f(1, 1); glVertex2f(1, -1);
            glTexCoord2f(0, 0); glVertex2f(-1, 1);
            glTexCoord2f(1, 0); glVertex2f(1, 1);
            glEnd();
            glDisable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, 0);
            drawn = gl.readPixels();
            gl.releaseFramebuffer();
        }
        player->release();
        // The player's textures go with its GL objects, in this context.
        player.reset();
        return drawn;
    }

    // Plays the clip and compares the drawn frame with the tool's.
    struct Tolerance
    {
        double mean = 0;
        int ninetiethPercentile = 0;
        int max = 0;
    };

    void compareWithTool(const QString &name, const QString &toolFilters, const Tolerance &tolerance)
    {
        const QImage expected = toolFrame(name, toolFilters);
        QVERIFY2(!expected.isNull(), qPrintable(name));
        QSize reported;
        QSize bitmapSize;
        const QImage drawn = drawnFrame(name, reported, bitmapSize);
        QVERIFY2(!drawn.isNull(), qPrintable(name));
        // The size told to the surfaces and the frames handed out are the
        // picture as shown.
        QCOMPARE(reported, expected.size());
        QCOMPARE(bitmapSize, expected.size());
        QCOMPARE(drawn.size(), expected.size());
        const Difference d = differenceOf(drawn, expected);
        const QString why = QString("%1: mean difference %2, nine pixels of ten within %3, largest %4 at (%5, %6)")
                                .arg(name)
                                .arg(d.mean, 0, 'f', 2)
                                .arg(d.ninetiethPercentile)
                                .arg(d.max)
                                .arg(d.maxX)
                                .arg(d.maxY);
        if (d.mean > tolerance.mean || d.ninetiethPercentile > tolerance.ninetiethPercentile
            || d.max > tolerance.max) {
            GlFixture::compare(drawn, expected, tolerance.max, QString("moviepictures_%1").arg(name));
            QFAIL(qPrintable(why));
        }
        qInfo("%s", qPrintable(why));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The GL handler is built in a context; installed as at start-up.
        GlFixture gl;
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        installMediaServices();
        QVERIFY(CFInstallable<BitmapToTextureHandler>::installed());
    }

    // Each stream is converted with its own colour matrix and range; an
    // untagged stream is BT.601 at standard definition and BT.709 in HD.
    void colourMatrixAndRange_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QStringList>("encoding");
        QTest::addColumn<QString>("toolFilters");
        // How the player hands the pictures over: planar 4:2:0 in video or
        // full range with the matrix for the GPU to draw, or converted.
        QTest::addColumn<int>("handedOver");
        QTest::addColumn<int>("matrix");

        const QStringList h264{"-c:v", "libx264", "-preset", "veryfast"};
        const QStringList bt709{"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"};
        const QStringList bt601{"-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc",
                                "smpte170m"};
        const QStringList bt2020{"-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc", "bt2020-10"};
        const QStringList yuv420{"-pix_fmt", "yuv420p"};
        const int video = KorBitmap::YUV420P;
        const int full = KorBitmap::YUVJ420P;
        const int bt601Matrix = int(KorColourMatrix::BT601);
        const int bt709Matrix = int(KorColourMatrix::BT709);
        const int bt2020Matrix = int(KorColourMatrix::BT2020);
        QTest::newRow("BT.709 HD, limited range")
            << "1280x720" << h264 + yuv420 + bt709 + QStringList{"-color_range", "tv"} << QString() << video
            << bt709Matrix;
        QTest::newRow("BT.709 HD, full range")
            << "1280x720" << h264 + yuv420 + bt709 + QStringList{"-color_range", "pc"} << QString() << full
            << bt709Matrix;
        QTest::newRow("BT.709 SD, limited range")
            << "640x360" << h264 + yuv420 + bt709 + QStringList{"-color_range", "tv"} << QString() << video
            << bt709Matrix;
        QTest::newRow("BT.601 HD, limited range")
            << "1280x720" << h264 + yuv420 + bt601 + QStringList{"-color_range", "tv"} << QString() << video
            << bt601Matrix;
        QTest::newRow("BT.601 SD, full range")
            << "640x360" << h264 + yuv420 + bt601 + QStringList{"-color_range", "pc"} << QString() << full
            << bt601Matrix;
        QTest::newRow("BT.2020 HD, limited range")
            << "1280x720" << h264 + yuv420 + bt2020 + QStringList{"-color_range", "tv"} << QString() << video
            << bt2020Matrix;
        // 10-bit samples have no planar code: converted to BGRA.
        QTest::newRow("BT.2020 HD 10-bit, limited range")
            << "1280x720" << h264 + QStringList{"-pix_fmt", "yuv420p10le"} + bt2020 + QStringList{"-color_range", "tv"}
            << QString() << int(KorBitmap::BGRA8888) << bt601Matrix;
        QTest::newRow("untagged SD") << "640x360" << h264 + yuv420 << QString() << video << bt601Matrix;
        // The tool takes every untagged stream as BT.601; players take HD
        // as BT.709, and so is the tool told to here.
        QTest::newRow("untagged HD") << "1280x720" << h264 + yuv420 << QString("scale=in_color_matrix=bt709")
                                     << video << bt709Matrix;
    }

    void colourMatrixAndRange()
    {
        QFETCH(QString, size);
        QFETCH(QStringList, encoding);
        QFETCH(QString, toolFilters);
        QFETCH(int, handedOver);
        QFETCH(int, matrix);
        const QString name = QString(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9]+"), "_") + ".mp4";
        QVERIFY(makeClip(name, size, encoding));
        // 4:2:0 pictures drawn by the GPU's planar programs have their
        // colour samples filtered otherwise than by the tool: they differ at
        // sharp colour edges, by up to about 160 levels on the test picture,
        // a pixel or two wide. A wrong matrix or range moves every coloured
        // pixel, by 10 to 50 levels.
        compareWithTool(name, toolFilters, Tolerance{3.0, 6, 255});
        // Drawn from the decoder's planes by the GPU where they can be: a
        // conversion on the decoding thread costs a CPU share per frame.
        QCOMPARE(m_drawnFormat, handedOver);
        if (m_drawnFormat != int(KorBitmap::BGRA8888))
            QCOMPARE(int(m_drawnMatrix), matrix);
    }

    // A clip whose display matrix turns it plays turned, at the turned size.
    void displayMatrixTurnsThePicture_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::newRow("rotate 90") << 90;
        QTest::newRow("rotate 180") << 180;
        QTest::newRow("rotate 270") << 270;
    }

    void displayMatrixTurnsThePicture()
    {
        QFETCH(int, rotate);
        const QString stored = QString("stored_%1.mp4").arg(rotate);
        const QString name = QString("rotate_%1.mp4").arg(rotate);
        QVERIFY(makeClip(stored, "320x180", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"}));
        // The tag as phones write it, on the stored pictures.
        QVERIFY(ffmpeg({"-i", clip(stored), "-c", "copy", "-metadata:s:v:0", QString("rotate=%1").arg(rotate),
                        clip(name)}));
        QByteArray probe;
        QVERIFY(runTool("ffprobe", {"-v", "error", "-show_streams", clip(name)}, &probe));
        QVERIFY2(probe.contains("Display Matrix"), probe.constData());
        // Converted as the tool converts, then turned: the same pixels.
        compareWithTool(name, QString(), Tolerance{0.5, 1, 3});
    }

    // Sources with a colour sample for every pixel keep each of them.
    void fullChromaSourcesKeepTheirColourEdges_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("encoding");
        QTest::newRow("H.264 10-bit 4:4:4")
            << "h264_444_10.mp4" << QStringList{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv444p10le"};
        QTest::newRow("ProRes 4444")
            << "prores4444.mov" << QStringList{"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"};
        QTest::newRow("16-bit RGB")
            << "rgb48.mkv" << QStringList{"-c:v", "png", "-pix_fmt", "rgb48be"};
    }

    void fullChromaSourcesKeepTheirColourEdges()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, encoding);
        QVERIFY(makeClip(file, "320x180", encoding));
        // Rounding apart, the tool's default decode.
        compareWithTool(file, QString(), Tolerance{0.5, 1, 3});
    }
};

KORVALITE_TEST_MAIN(TestMoviePictures)
#include "tst_moviepictures.moc"
