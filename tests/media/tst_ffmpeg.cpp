#include "media/ffmpeg/ffmpegplayer.h"

#include "core/attributekeys.h"
#include "core/installable.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"
#include "media/ffmpeg/framelist.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Bounds of the waits for a condition (the worker's decode, the file check)
// and for the ffmpeg tool's runs: far beyond what they take on an idle
// machine, so that only a condition that never comes fails, however busy
// the machine is.
constexpr int kConditionBound = 120000;
constexpr int kToolBound = 600000;

// The frame shown is read back from its colour: frame n of the numbered clips
// is red n, green 255 - n, blue 100.
struct Pixel
{
    int red = -1;
    int green = -1;
    int blue = -1;
};

Pixel firstPixel(KorBitmap *bitmap)
{
    Pixel pixel;
    if (!bitmap || bitmap->format != KorBitmap::BGRA8888 || bitmap->planes.empty())
        return pixel;
    // A pixel in the middle: every pixel of a frame has the same colour.
    const std::uint8_t *row = bitmap->planes[0].data + std::size_t(bitmap->planes[0].bytesPerRow) * 20;
    pixel.blue = row[4 * 30];
    pixel.green = row[4 * 30 + 1];
    pixel.red = row[4 * 30 + 2];
    return pixel;
}

int frameNumberShown(FFMPEGPlayer &player)
{
    const Pixel pixel = firstPixel(player.currentBitmap());
    if (pixel.blue != 100 || pixel.red + pixel.green != 255)
        return -1;
    return pixel.red;
}

// A handler that only answers the planar question; nothing here uploads.
class TestHandler : public BitmapToTextureHandler
{
public:
    explicit TestHandler(bool planar) : m_planar(planar) {}
    bool supportsPlanarYuv() override { return m_planar; }
    using BitmapToTextureHandler::createConvertor;
    BitmapToTextureConvertor *createConvertor(int) override { return nullptr; }
    std::vector<int> acceptedPixelFormats() override { return {}; }

private:
    bool m_planar;
};

class HandlerScope
{
public:
    explicit HandlerScope(bool planar) : m_handler(planar), m_previous(CFInstallable<BitmapToTextureHandler>::installed())
    {
        CFInstallable<BitmapToTextureHandler>::install(&m_handler);
    }
    ~HandlerScope() { CFInstallable<BitmapToTextureHandler>::install(m_previous); }

private:
    TestHandler m_handler;
    BitmapToTextureHandler *m_previous;
};

class NotifyCounter : public CFObjectObserver<MediaSource>
{
public:
    int count = 0;
};

std::unique_ptr<FFMPEGPlayer> startedPlayer(const QString &path)
{
    std::unique_ptr<FFMPEGPlayer> player(new FFMPEGPlayer(path.toStdString()));
    if (!player->start() || !player->acquire())
        return nullptr;
    return player;
}

boost::posix_time::ptime at(const boost::posix_time::ptime &base, int milliseconds)
{
    return base + boost::posix_time::milliseconds(milliseconds);
}


// The ffmpeg tool's own decode of a clip: every frame in presentation order
// with its time from the first frame, as raw pixels (yuv420p or yuv444p
// planes, or bgra rows for formats the player converts).
struct ToolDecode
{
    std::vector<double> times;
    std::vector<QByteArray> frames;
    int width = 0;
    int height = 0;
};

// The pixels of a bitmap packed as the tool writes them.
QByteArray packedPixels(KorBitmap *bitmap)
{
    QByteArray bytes;
    if (!bitmap || bitmap->planes.empty())
        return bytes;
    const int width = bitmap->width;
    const int height = bitmap->height;
    const auto appendRows = [&](const KorBitmap::Plane &plane, int rowBytes, int rows) {
        for (int y = 0; y < rows; ++y)
            bytes.append(reinterpret_cast<const char *>(plane.data) + std::size_t(plane.bytesPerRow) * std::size_t(y),
                         rowBytes);
    };
    if ((bitmap->format == KorBitmap::YUV420P || bitmap->format == KorBitmap::YUVJ420P) && bitmap->planes.size() == 3) {
        appendRows(bitmap->planes[0], width, height);
        appendRows(bitmap->planes[1], width / 2, height / 2);
        appendRows(bitmap->planes[2], width / 2, height / 2);
    } else if (bitmap->format == KorBitmap::YUV444P && bitmap->planes.size() == 3) {
        for (const KorBitmap::Plane &plane : bitmap->planes)
            appendRows(plane, width, height);
    } else if (bitmap->format == KorBitmap::BGRA8888) {
        appendRows(bitmap->planes[0], width * 4, height);
    }
    return bytes;
}

// Which of the tool's frames the bitmap is, -1 for none.
int toolFrameIndex(const ToolDecode &decode, KorBitmap *bitmap)
{
    const QByteArray pixels = packedPixels(bitmap);
    for (int i = 0; i < int(decode.frames.size()); ++i) {
        if (decode.frames[std::size_t(i)] == pixels)
            return i;
    }
    return -1;
}

// The inode of a file, 0 when it cannot be read.
quint64 inodeOf(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

// The flags ("VmFlags" of /proc/self/smaps) of the mapping of this process
// that holds address; false when none holds it.
bool findMapping(const void *address, QByteArray &flags)
{
    QFile smaps("/proc/self/smaps");
    if (!smaps.open(QIODevice::ReadOnly))
        return false;
    const quintptr wanted = reinterpret_cast<quintptr>(address);
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> range = line.split(' ').first().split('-');
        bool startOk = false;
        bool endOk = false;
        const quintptr from = range.size() == 2 ? range[0].toULongLong(&startOk, 16) : 0;
        const quintptr to = range.size() == 2 ? range[1].toULongLong(&endOk, 16) : 0;
        if (startOk && endOk) {
            inside = from <= wanted && wanted < to;
        } else if (inside && line.startsWith("VmFlags:")) {
            flags = line.mid(8).trimmed();
            return true;
        }
    }
    return false;
}

// The bytes of this process's mappings advised for huge pages (VmFlags "hg"
// in /proc/self/smaps): the decoder's picture blocks.
qint64 hugePageMappingBytes()
{
    QFile smaps("/proc/self/smaps");
    if (!smaps.open(QIODevice::ReadOnly))
        return 0;
    qint64 total = 0;
    qint64 size = 0;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (line.startsWith("Size:"))
            size = line.mid(5).trimmed().split(' ').first().toLongLong() * 1024;
        else if (line.startsWith("VmFlags:") && line.mid(8).trimmed().split(' ').contains("hg"))
            total += size;
    }
    return total;
}

} // namespace

class TestFFmpegPlayer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::map<QString, ToolDecode> m_toolDecodes;
    std::map<QString, std::vector<double>> m_probedTimes;

    // Decodes the clip with the tool, frame times read from its showinfo
    // lines; the player converts 10-bit pictures to bgra with fast bilinear
    // scaling, and so is the tool told to.
    bool decodeWithTool(const QString &name, bool bgra, ToolDecode &decode)
    {
        return decodeWithTool(name, bgra ? "bgra" : "yuv420p", 64, 48, decode);
    }

    bool decodeWithTool(const QString &name, const QString &pixelFormat, int width, int height, ToolDecode &decode)
    {
        QProcess process;
        QStringList arguments{"-hide_banner", "-nostdin", "-v", "info", "-i", clip(name), "-map", "0:v:0", "-vf",
                              "showinfo", "-fps_mode", "passthrough", "-sws_flags", "fast_bilinear", "-pix_fmt",
                              pixelFormat, "-f", "rawvideo", "-"};
        process.start("ffmpeg", arguments);
        if (!process.waitForFinished(kToolBound) || process.exitCode() != 0)
            return false;
        const QByteArray raw = process.readAllStandardOutput();
        const QList<QByteArray> lines = process.readAllStandardError().split('\n');
        for (const QByteArray &line : lines) {
            const int at = line.indexOf("pts_time:");
            if (at < 0 || !line.contains("Parsed_showinfo"))
                continue;
            const QByteArray value = line.mid(at + 9).split(' ').first();
            decode.times.push_back(value.toDouble());
        }
        decode.width = width;
        decode.height = height;
        const int frameBytes = pixelFormat == "bgra" ? width * height * 4
            : pixelFormat == "yuv444p"               ? width * height * 3
                                                     : width * height * 3 / 2;
        if (decode.times.empty() || raw.size() != int(decode.times.size()) * frameBytes)
            return false;
        const double first = decode.times.front();
        for (std::size_t i = 0; i < decode.times.size(); ++i) {
            decode.times[i] -= first;
            decode.frames.push_back(raw.mid(int(i) * frameBytes, frameBytes));
        }
        return true;
    }

    // The presentation time of every frame of the clip's video, as ffprobe
    // gives it (its best-effort time stamp), from the first frame on.
    bool probeFrameTimes(const QString &name, std::vector<double> &times)
    {
        QProcess process;
        process.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "frame=best_effort_timestamp_time", "-of", "csv=p=0", clip(name)});
        if (!process.waitForFinished(kToolBound) || process.exitCode() != 0)
            return false;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            bool ok = false;
            const double t = line.trimmed().split(',').first().toDouble(&ok);
            if (ok)
                times.push_back(t);
        }
        if (times.empty())
            return false;
        const double first = times.front();
        for (double &t : times)
            t -= first;
        return true;
    }

    QString clip(const QString &name) const { return m_dir.filePath(name); }

    static bool runFfmpeg(const QStringList &arguments)
    {
        QProcess process;
        process.start("ffmpeg", QStringList{"-v", "error", "-y"} + arguments);
        if (!process.waitForFinished(kToolBound) || process.exitCode() != 0) {
            qWarning("ffmpeg failed: %s", process.readAllStandardError().constData());
            return false;
        }
        return true;
    }

    bool cutFile(const QString &from, const QString &to, double fraction)
    {
        QFile in(clip(from));
        QFile out(clip(to));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        const QByteArray data = in.readAll();
        return out.write(data.left(int(data.size() * fraction))) > 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString numbered = "color=c=black:s=64x48:r=25:d=10,format=rgb24,geq=r='N':g='255-N':b='100'";
        // Lossless frames numbered by colour, 10 s at 25 FPS.
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", numbered, "-c:v", "png", clip("numbered.mkv")}));
        // 4:2:0 frames, black for the first second, white after.
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i",
                           "color=c=black:s=64x48:r=25:d=2,format=yuv420p,geq=lum='if(lt(N,25),16,235)':cb=128:cr=128",
                           "-c:v", "ffv1", clip("planar.mkv")}));
        // Three frames, 3000 s each: a time base of 3000/1.
        QVERIFY(runFfmpeg(
            {"-f", "lavfi", "-i", "color=c=red:s=64x48:r=1/3000:d=9000", "-c:v", "png", clip("timelapse.avi")}));
        // Video with a tone.
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "color=c=blue:s=64x48:r=25:d=2", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=2", "-c:v", "png", "-c:a", "pcm_f32le", "-shortest",
                           clip("tone.mkv")}));
        // Sound only.
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", clip("sound.wav")}));
        // Two video streams.
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", numbered, "-f", "lavfi", "-i", "color=c=green:s=32x24:r=25:d=10",
                           "-map", "0", "-map", "1", "-c:v", "png", "-t", "1", clip("twovideo.mkv")}));
        // A movie whose index comes last, cut in half: unreadable.
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", numbered, "-c:v", "png", "-t", "2", clip("whole.mov")}));
        QVERIFY(cutFile("whole.mov", "truncated.mov", 0.5));
        // The numbered movie cut after about 4 s: its header still says 10 s.
        QVERIFY(cutFile("numbered.mkv", "endsearly.mkv", 0.4));
        // 4 s of numbered frames with 8 s of sound.
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", QString(numbered).replace("d=10", "d=4"), "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=8", "-c:v", "png", "-c:a", "pcm_s16le",
                           clip("shortvideo.mkv")}));

        QFile garbage(clip("garbage.mov"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        QByteArray bytes(8192, '\0');
        quint32 seed = 12345;
        for (char &byte : bytes) {
            seed = seed * 1103515245u + 12345u;
            byte = char(seed >> 24);
        }
        garbage.write(bytes);

        // Clips whose frames all differ (moving pattern and noise), compared
        // with the tool's decode of the same clip. Long-GOP H.264 with
        // B-frames (a key frame every 2 s), the same in MPEG-TS and as a raw
        // stream without time stamps, a variable frame rate and 10-bit 4:2:0.
        const QString moving = "testsrc2=s=64x48:r=25:d=%1,noise=alls=30:allf=t";
        const QStringList h264{"-c:v", "libx264", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-bf", "3"};
        QVERIFY(runFfmpeg(QStringList{"-f", "lavfi", "-i", moving.arg(6)} + h264
                          + QStringList{"-pix_fmt", "yuv420p", clip("gop.mp4")}));
        QVERIFY(runFfmpeg({"-i", clip("gop.mp4"), "-c", "copy", clip("gop.ts")}));
        QVERIFY(runFfmpeg({"-i", clip("gop.mp4"), "-c", "copy", "-bsf:v", "h264_mp4toannexb", clip("raw.h264")}));
        QVERIFY(runFfmpeg(QStringList{"-f", "lavfi", "-i",
                                      moving.arg(4)
                                          + ",setpts='(N*0.04+0.013*mod(N,3)+if(gte(N,50),(N-50)*0.05,0))/TB'",
                                      "-fps_mode", "vfr"}
                          + h264 + QStringList{"-pix_fmt", "yuv420p", clip("vfr.mkv")}));
        QVERIFY(runFfmpeg(QStringList{"-f", "lavfi", "-i", moving.arg(4)} + h264
                          + QStringList{"-pix_fmt", "yuv420p10le", clip("ten.mkv")}));
        // One second at 640 x 480, large enough for the decoder's picture
        // blocks, in 4:2:0 and 4:4:4.
        const QString large = "testsrc2=s=640x480:r=25:d=1,noise=alls=30:allf=t";
        for (const char *format : {"yuv420p", "yuv444p"}) {
            const QString name = QString("large_%1.mp4").arg(format);
            QVERIFY(runFfmpeg(QStringList{"-f", "lavfi", "-i", large} + h264
                              + QStringList{"-pix_fmt", format, clip(name)}));
            QVERIFY2(decodeWithTool(name, format, 640, 480, m_toolDecodes[name]), qPrintable(name));
        }
        // A camera's Motion-JPEG: every picture a key frame, no sound; in AVI
        // (whose demuxer seeks to the picture after the one asked) and in
        // QuickTime.
        for (const char *name : {"camera.avi", "camera.mov"}) {
            QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-c:v", "mjpeg",
                               clip(name)}));
            QVERIFY2(decodeWithTool(name, "yuvj420p", 320, 180, m_toolDecodes[name]), name);
        }
        // Frame times that step 1/30 s, 1.5/30 s and 1.5/30 s (22.5 FPS on
        // average), as phones and screen recorders write them: H.264 with
        // B-frames, and Motion-JPEG, whose every picture is a key frame; and
        // the same pictures at a constant 30 FPS.
        const QString steps = "testsrc2=s=64x48:r=30:d=3,noise=alls=30:allf=t";
        const QStringList variable{"-vf", "settb=1/60,setpts='floor(N/3)*8+gte(mod(N\\,3)\\,1)*2+gte(mod(N\\,3)\\,2)*3'",
                                   "-fps_mode", "passthrough", "-enc_time_base", "1/60"};
        QVERIFY(runFfmpeg(QStringList{"-f", "lavfi", "-i", steps} + variable
                          + QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", clip("steps_vfr.mp4")}));
        QVERIFY(runFfmpeg(QStringList{"-f", "lavfi", "-i", steps} + variable
                          + QStringList{"-c:v", "mjpeg", clip("steps_vfr_mjpeg.mov")}));
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", steps, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                           clip("steps_cfr.mp4")}));
        for (const char *name : {"steps_vfr.mp4", "steps_vfr_mjpeg.mov", "steps_cfr.mp4"}) {
            const bool jpeg = QString(name).endsWith(".mov");
            QVERIFY2(decodeWithTool(name, jpeg ? "yuvj420p" : "yuv420p", 64, 48, m_toolDecodes[name]), name);
            QVERIFY2(probeFrameTimes(name, m_probedTimes[name]), name);
            QCOMPARE(m_probedTimes[name].size(), m_toolDecodes[name].frames.size());
        }
        for (const char *name : {"gop.mp4", "gop.ts", "raw.h264", "vfr.mkv", "ten.mkv"}) {
            ToolDecode &decode = m_toolDecodes[name];
            QVERIFY2(decodeWithTool(name, QString(name) == "ten.mkv", decode), name);
            // Every frame differs from the others, so a frame is known by its
            // pixels.
            for (std::size_t i = 1; i < decode.frames.size(); ++i)
                QVERIFY(decode.frames[i] != decode.frames[i - 1]);
        }
    }

    // Opening ----------------------------------------------------------------

    void openDescribesTheMovie_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("planarHandler");
        QTest::addColumn<QString>("formatLine");
        QTest::addColumn<int>("bitmapFormat");

        QTest::newRow("rgb24 converted to BGRA")
            << "numbered.mkv" << true
            << "LOG: Movie format: Codec: png / Decoder: png / Movie PF: rgb24      / Converted PF: bgra       / "
               "Engine pixel format: BGRA8888"
            << int(KorBitmap::BGRA8888);
        QTest::newRow("yuv420p with a planar handler: no conversion")
            << "planar.mkv" << true
            << "LOG: Movie format: Codec: ffv1 / Decoder: ffv1 / Movie PF: yuv420p    / No conversion / Engine pixel "
               "format: YUV420P"
            << int(KorBitmap::YUV420P);
        QTest::newRow("yuv420p without a planar handler: UYVY")
            << "planar.mkv" << false
            << "LOG: Movie format: Codec: ffv1 / Decoder: ffv1 / Movie PF: yuv420p    / Converted PF: uyvy422    / "
               "Engine pixel format: UYVY"
            << int(KorBitmap::UYVY);
    }

    void openDescribesTheMovie()
    {
        QFETCH(QString, file);
        QFETCH(bool, planarHandler);
        QFETCH(QString, formatLine);
        QFETCH(int, bitmapFormat);

        HandlerScope handler(planarHandler);
        LogCapture log;
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip(file));
        QVERIFY(player);
        QVERIFY2(log.texts().contains(formatLine), qPrintable(log.texts().join('\n')));
        QCOMPARE(QString::fromStdString(player->playerNameAttribute()->value()), QString("FFMPEG Player"));
        QCOMPARE(player->widthAttribute()->value(), 64);
        QCOMPARE(player->heightAttribute()->value(), 48);
        QCOMPARE(player->fps(), 25.0);
        QCOMPARE(player->frameDuration(), qint64(40000));
        QCOMPARE(player->loopStart(), 0.0);
        QCOMPARE(player->loopEnd(), player->duration());

        player->showFrameAt(0.5);
        KorBitmap *bitmap = player->currentBitmap();
        QVERIFY(bitmap);
        QCOMPARE(int(bitmap->format), bitmapFormat);
        QCOMPARE(bitmap->width, 64);
        if (bitmapFormat == KorBitmap::YUV420P) {
            // The decoder's own planes, black luma in the first second.
            QCOMPARE(int(bitmap->planes.size()), 3);
            QCOMPARE(int(bitmap->planes[0].data[0]), 16);
            player->showFrameAt(1.5);
            QCOMPARE(int(player->currentBitmap()->planes[0].data[0]), 235);
        }
    }

    void durations_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("duration");

        QTest::newRow("numbered clip") << "numbered.mkv" << 10.0;
        // Its time base numerator times a million does not fit 32 bits.
        QTest::newRow("time-lapse clip with a 3000/1 time base") << "timelapse.avi" << 9000.0;
    }

    void durations()
    {
        QFETCH(QString, file);
        QFETCH(double, duration);
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip(file));
        QVERIFY(player);
        QCOMPARE(player->duration(), duration);
        QCOMPARE(player->loopEnd(), duration);
    }

    // Time stamps of a 3000/1 time base in microseconds pass 2^32 from the
    // second frame on.
    void timeLapseFramesKeepTheirTimes()
    {
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("timelapse.avi"));
        QVERIFY(player);
        QCOMPARE(player->frameDuration(), qint64(3000000000));
        player->showFrameAt(4500.0);
        QCOMPARE(player->currentMediaTime(), 3000.0);
        player->showFrameAt(8999.0);
        QCOMPARE(player->currentMediaTime(), 6000.0);
        player->showFrameAt(10.0);
        QCOMPARE(player->currentMediaTime(), 0.0);
    }

    void streamMicroseconds_data()
    {
        QTest::addColumn<qint64>("timestamp");
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("den");
        QTest::addColumn<qint64>("microseconds");

        QTest::newRow("milliseconds") << qint64(1234) << 1 << 1000 << qint64(1234000);
        QTest::newRow("90 kHz") << qint64(90000) << 1 << 90000 << qint64(1000000);
        QTest::newRow("numerator 3000 overflows 32 bits") << qint64(2) << 3000 << 1 << qint64(6000000000);
        QTest::newRow("NTSC frame") << qint64(1) << 1001 << 30000 << qint64(33367);
    }

    void streamMicroseconds()
    {
        QFETCH(qint64, timestamp);
        QFETCH(int, num);
        QFETCH(int, den);
        QFETCH(qint64, microseconds);
        QCOMPARE(FFMPEGPlayer::toMicroseconds(timestamp, num, den), microseconds);
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("garbage bytes") << "garbage.mov" << "LOG: FFMPEG: Failed opening file " + clip("garbage.mov");
        QTest::newRow("truncated before its index")
            << "truncated.mov" << "LOG: FFMPEG: Failed opening file " + clip("truncated.mov");
        QTest::newRow("sound without video")
            << "sound.wav" << "LOG: FFMPEG: Could not find a video stream in file " + clip("sound.wav");
    }

    void openFailures()
    {
        QFETCH(QString, file);
        QFETCH(QString, logLine);

        LogCapture log;
        std::unique_ptr<FFMPEGPlayer> player(new FFMPEGPlayer(clip(file).toStdString()));
        QVERIFY(!player->start());
        QVERIFY(!player->isStarted());
        QVERIFY2(log.contains(logLine), qPrintable(log.texts().join('\n')));
        // Nothing is left to show, and nothing breaks on the way out.
        QVERIFY(!player->currentBitmap());
        QVERIFY(!player->acquire() || player->currentBitmap() == nullptr);
    }

    // Garbage in the middle of a movie: it opens, frames before the damage
    // show as they are, and showing times in and after it never crashes.
    void corruptMiddleStillPlays()
    {
        QFile in(clip("numbered.mkv"));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray data = in.readAll();
        for (int i = data.size() / 2; i < data.size() / 2 + 4000; ++i)
            data[i] = char((i * 7919) >> 3);
        QFile out(clip("corrupt.mkv"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(data);
        out.close();

        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("corrupt.mkv"));
        QVERIFY(player);
        player->showFrameAt(1.01);
        QCOMPARE(frameNumberShown(*player), 25);
        for (double t = 3.01; t < 10.0; t += 0.4) {
            player->showFrameAt(t);
            QVERIFY(player->currentBitmap());
        }
        // Reading stops at the damage, as at an end of file: the last frame
        // decoded stays on screen, a whole frame of the movie.
        player->showFrameAt(9.97);
        const int last = frameNumberShown(*player);
        QVERIFY2(last >= 25 && last <= 249, qPrintable(QString::number(last)));
    }

    void secondVideoStreamIsLoggedAndIgnored()
    {
        LogCapture log;
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("twovideo.mkv"));
        QVERIFY(player);
        QCOMPARE(log.texts().count("LOG: FFMPEG Error: file has multiple video stream, using first one"), 1);
        QCOMPARE(player->videoStreamIndex(), 0);
        player->showFrameAt(0.5);
        QCOMPARE(frameNumberShown(*player), 12);
    }

    void audioStreamBecomesATrack()
    {
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("tone.mkv"));
        QVERIFY(player);
        QCOMPARE(player->audioTrackCount(), 1);
        QVERIFY(player->audioTrackAt(0));
        QVERIFY(!player->audioTrackAt(1));
        QCOMPARE(player->audioTrackAt(0)->sampleRate(), 44100);
    }

    // The audio output pulls from the track on a thread of its own; the
    // player decodes the sound for it and follows its clock.
    void audioTrackPlaysThroughThePlayer()
    {
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("tone.mkv"));
        QVERIFY(player);
        AudioTrack *track = player->audioTrackAt(0);
        QVERIFY(track);
        track->setActive(true);
        player->play();

        const int channels = track->channelCount();
        std::vector<float> samples(std::size_t(4410 * channels));
        std::thread output([&] { track->readSamples(samples.data(), int(samples.size() * sizeof(float))); });
        output.join();
        float loudest = 0;
        for (float sample : samples)
            loudest = std::max(loudest, std::fabs(sample));
        QVERIFY2(loudest > 0.05f, qPrintable(QString::number(loudest)));
        QVERIFY(std::fabs(track->position() - 0.1) < 0.01);

        // The pull asked the worker for the frames ten ahead of its clock.
        QTRY_VERIFY_WITH_TIMEOUT(player->videoTrack()->spanAt(100000).isValid(), kConditionBound);
        player->setFrameTime(boost::posix_time::microsec_clock::local_time());
        QCOMPARE(player->position(), track->position());
        QCOMPARE(player->currentMediaTime(), 0.08);
        track->setActive(false);
    }

    // Decoding ---------------------------------------------------------------

    void frameShownAtTime_data()
    {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<QList<int>>("frames");

        QTest::newRow("forward") << QList<double>{0.0, 0.02, 0.5, 1.01, 3.3} << QList<int>{0, 0, 12, 25, 82};
        QTest::newRow("backward jumps") << QList<double>{6.01, 2.0, 0.05, 9.99} << QList<int>{150, 50, 1, 249};
        QTest::newRow("last frame") << QList<double>{9.97} << QList<int>{249};
    }

    void frameShownAtTime()
    {
        QFETCH(QList<double>, times);
        QFETCH(QList<int>, frames);
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("numbered.mkv"));
        QVERIFY(player);
        for (int i = 0; i < times.size(); ++i) {
            player->showFrameAt(times[i]);
            QCOMPARE(frameNumberShown(*player), frames[i]);
            QCOMPARE(player->currentMediaTime(), frames[i] * 0.04);
        }
    }

    // A jump ahead is measured from the last packet read, which stands as
    // many frames past the one shown as the decoder has frame threads (one
    // per core): the rows ahead give their target past it.
    void forwardOrSeek_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("pastRead");
        QTest::addColumn<int>("seeks");

        QTest::newRow("1.5 s past what was read decodes forward") << 1.03 << 1.5 << true << 0;
        QTest::newRow("2.5 s past what was read seeks") << 1.03 << 2.5 << true << 1;
        QTest::newRow("0.5 s back (not buffered) seeks") << 3.53 << 3.03 << false << 1;
    }

    void forwardOrSeek()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(bool, pastRead);
        QFETCH(int, seeks);
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("numbered.mkv"));
        QVERIFY(player);
        player->showFrameAt(from);
        QCOMPARE(frameNumberShown(*player), int(std::floor(from * 25)));

        const FFMPEGPlayer::Statistics before = player->statistics();
        if (pastRead) {
            QVERIFY(before.readUpTo >= from);
            // Half a frame on, so that the frame is not told by a rounding.
            to += before.readUpTo + 0.02;
            QVERIFY(to < 9.0);
        }
        player->showFrameAt(to);
        const FFMPEGPlayer::Statistics after = player->statistics();
        QCOMPARE(int(after.seeks - before.seeks), seeks);
        QCOMPARE(frameNumberShown(*player), int(std::floor(to * 25)));
        if (seeks == 0) {
            // Only the packets in between were read, one per frame, and no
            // further than the decoder's threads take ahead of the target.
            const int read = int(after.packetsRead - before.packetsRead);
            const int between = int(std::lround((after.readUpTo - before.readUpTo) * 25));
            QVERIFY2(std::abs(read - between) <= 1, qPrintable(QStringLiteral("%1 %2").arg(read).arg(between)));
            const int threads = player->decoderThreadCount();
            QVERIFY2(after.readUpTo > to - 0.04 && after.readUpTo < to + (threads + 1) * 0.04,
                qPrintable(QStringLiteral("%1 %2 %3").arg(after.readUpTo).arg(to).arg(threads)));
        }
    }

    void reuseWithinFrame_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("time");
        QTest::addColumn<bool>("decodes");

        // One frame buffered, covering [0, 40 ms).
        QTest::newRow("speed 1, 10 ms past its end: within 36 ms") << 1.0 << 0.05 << false;
        QTest::newRow("speed 1, 40 ms past its end: beyond 36 ms") << 1.0 << 0.08 << true;
        QTest::newRow("speed 2, 40 ms past its end: within 72 ms") << 2.0 << 0.08 << false;
        QTest::newRow("paused: any distance decodes") << 0.0 << 0.05 << true;
        QTest::newRow("backwards: any distance decodes") << -1.0 << 0.05 << true;
    }

    void reuseWithinFrame()
    {
        QFETCH(double, speed);
        QFETCH(double, time);
        QFETCH(bool, decodes);
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("numbered.mkv"));
        QVERIFY(player);
        player->setSpeed(speed);
        player->showFrameAt(0);
        QCOMPARE(player->videoTrack()->frameCount(), 1);

        const FFMPEGPlayer::Statistics before = player->statistics();
        player->showFrameAt(time);
        const bool decoded = player->statistics().packetsRead != before.packetsRead;
        QCOMPARE(decoded, decodes);
        QCOMPARE(frameNumberShown(*player), decodes ? int(std::floor(time * 25)) : 0);
    }

    void seekPendingAlwaysDecodes()
    {
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("numbered.mkv"));
        QVERIFY(player);
        player->showFrameAt(0);
        player->seek(0.05);
        QVERIFY(player->isSeekPending());
        player->showFrameAt(0.05);
        QCOMPARE(frameNumberShown(*player), 1);
    }

    // A loop from 2 to 8 s at speed 1: the tick that passes 8 s shows the frame
    // just after 2 s.
    void loopWrapsInOneTick()
    {
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("numbered.mkv"));
        QVERIFY(player);
        player->setLoopRange(2, 8);
        player->seek(7.9);
        player->play();
        const boost::posix_time::ptime base = boost::posix_time::microsec_clock::local_time();
        player->setFrameTime(at(base, 0));   // shows 7.9 s, the pending seek holds the position
        QCOMPARE(frameNumberShown(*player), 197);
        player->setFrameTime(at(base, 40));  // starts the clock
        player->setFrameTime(at(base, 190)); // 7.9 + 0.15 = 8.05 -> 2.05
        QVERIFY(std::fabs(player->position() - 2.05) < 1e-6);
        QCOMPARE(frameNumberShown(*player), 51);
        player->pause();
    }

    // The worker decodes what the tick posts, two frames ahead.
    void workerDecodesAhead()
    {
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("numbered.mkv"));
        QVERIFY(player);
        player->showFrameAt(5.01);
        QCOMPARE(frameNumberShown(*player), 125);
        FFMPEGVideoTrack *track = player->videoTrack();
        QVERIFY(!track->spanAt(5200000).isValid());
        // Posted again while waiting, as ticks do: the worker may drop a post
        // that comes while it clears the one it served.
        QTRY_VERIFY_WITH_TIMEOUT((player->requestSeek(5.01, 5.21), track->spanAt(5200000).isValid()), kConditionBound);
        // Beyond the end the worker is given the duration.
        QTRY_VERIFY_WITH_TIMEOUT((player->requestSeek(9.9, 12.0), track->spanAt(9960000).isValid()), kConditionBound);
    }

    // Memory budget ----------------------------------------------------------

    void budgetBoundsPlayback_data()
    {
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("maxFrames");

        // 64 x 48 BGRA frames are 12 KiB each: 100 MiB keeps them all.
        QTest::newRow("100 MiB keeps every frame") << 100 << 1000;
        QTest::newRow("0 MiB keeps the current frame and the stretch ahead") << 0 << 6;
    }

    void budgetBoundsPlayback()
    {
        QFETCH(int, budget);
        QFETCH(int, maxFrames);
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("numbered.mkv"));
        QVERIFY(player);
        std::static_pointer_cast<AttributeT<int, NA_INT>>(
            player->attributeAt(AttributeKeys::VIDEO_TRACK_MAX_BUFFER_SIZE_MB))
            ->setValue(budget);
        player->onAttributesChanged({AttributeKeys::VIDEO_TRACK_MAX_BUFFER_SIZE_MB});
        QCOMPARE(player->videoTrack()->maxBufferSizeMB(), qint64(budget));

        FFMPEGVideoTrack *track = player->videoTrack();
        int maxSeen = 0;
        for (int frame = 0; frame < 100; ++frame) {
            const double t = frame * 0.04 + 0.01;
            player->showFrameAt(t);
            const int shown = frameNumberShown(*player);
            maxSeen = std::max(maxSeen, track->frameCount());
            player->requestSeek(t, t + 0.08);
            if (budget > 0) {
                QCOMPARE(shown, frame);
                // The worker stores the frame two ahead before the next tick.
                // It may drop a post that comes while it clears the previous
                // one, so the time is posted again while waiting, as ticks do.
                QTRY_VERIFY_WITH_TIMEOUT(
                    (player->requestSeek(t, t + 0.08), track->spanAt(std::int64_t((t + 0.08) * 1e6)).isValid()),
                    kConditionBound);
            } else {
                // Without a budget the frame just ahead of the shown one is
                // not kept, so a tick may show a neighbour within 0.9 frames.
                QVERIFY2(std::abs(shown - frame) <= 1, qPrintable(QString("%1 at %2").arg(shown).arg(frame)));
            }
        }
        QVERIFY2(maxSeen <= maxFrames, qPrintable(QString::number(maxSeen)));
        if (budget > 0)
            QVERIFY(maxSeen >= 100);
        QCOMPARE(player->memorySize(), player->videoTrack()->totalBytes());
    }

    // End of the movie -------------------------------------------------------

    // The picture ends 4 s before the sound: the scan takes the sound's end
    // as the duration. Showing times past the last picture returns promptly
    // with the last frame, without seeking and reading to the end each time
    // (neither the ticks nor the worker read a packet more), and the duration
    // and loop end shrink to the end of that frame at the next frame update.
    void movieEndingEarlyDoesNotBlock()
    {
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("shortvideo.mkv"));
        QVERIFY(player);
        QVERIFY2(player->duration() > 7.9, qPrintable(QString::number(player->duration())));
        NotifyCounter observer;
        player->addObserver(&observer, [&observer](MediaSource &) { ++observer.count; });

        player->showFrameAt(7.0);
        QCOMPARE(frameNumberShown(*player), 99);

        // Again and again past the end, as ticks would, with the worker asked
        // too.
        const FFMPEGPlayer::Statistics before = player->statistics();
        for (int i = 0; i < 50; ++i) {
            player->showFrameAt(5.0 + i * 0.04);
            player->requestSeek(5.0, 5.08 + i * 0.04);
            QCOMPARE(frameNumberShown(*player), 99);
        }
        {
            // No decode is under way while the test holds the player.
            std::lock_guard<std::recursive_mutex> lock(player->playerMutex());
            QCOMPARE(player->statistics().seeks, before.seeks);
            QCOMPARE(player->statistics().packetsRead, before.packetsRead);
        }

        player->setFrameTime(boost::posix_time::microsec_clock::local_time());
        QVERIFY(observer.count > 0);
        QCOMPARE(player->duration(), 4.0);
        QCOMPARE(player->loopEnd(), 4.0);
        player->removeObserver(&observer);
    }

    // Played once from 3 s, a movie whose pictures end before its header
    // says stops at the last picture, without going back to read the end
    // again: one seek (to 3 s), and fewer packets read than its 4 s hold.
    void playingToTheEndStops()
    {
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("endsearly.mkv"));
        QVERIFY(player);
        player->setLoopingMode(MediaWithTimeline::PlayOnce);
        player->seek(3.0);
        player->play();
        const boost::posix_time::ptime base = boost::posix_time::microsec_clock::local_time();
        const FFMPEGPlayer::Statistics before = player->statistics();
        int tick = 0;
        while (!player->isFinished() && tick < 400) {
            player->setFrameTime(at(base, tick * 40));
            ++tick;
        }
        QVERIFY2(player->isFinished(), qPrintable(QString::number(player->position())));
        QVERIFY(frameNumberShown(*player) > 50);
        // No decode is under way while the test holds the player.
        std::lock_guard<std::recursive_mutex> lock(player->playerMutex());
        // The seek to 3 s, and in this movie of key frames only at most one
        // more: the worker's read-ahead may have skipped a frame that a tick
        // then asks for, and goes back one frame for it. Reading the end
        // again would take the packets of a second, which the count shows.
        const int seeks = int(player->statistics().seeks - before.seeks);
        QVERIFY2(seeks == 1 || seeks == 2, qPrintable(QString::number(seeks)));
        QVERIFY2(player->statistics().packetsRead - before.packetsRead < 100,
                 qPrintable(QString::number(player->statistics().packetsRead - before.packetsRead)));
    }


    // Every frame of a long-GOP movie shown in turn, as ticks that come
    // faster than decoding show them (the tick posts two frames ahead for the
    // worker and shows the last frame until the next one is there), under a
    // video budget of a few pictures or less than the decoder refers to. At
    // the end of the file the decoder hands out all it still holds at once,
    // more pictures than the budget keeps: the last second must still come,
    // also for the second movie played in the process.
    void smallBudgetPlaysToTheLastFrame_data()
    {
        QTest::addColumn<int>("budget");

        // 640 x 480 pictures in 4:2:0 are 450 KiB each.
        QTest::newRow("3 MiB, seven pictures") << 3;
        QTest::newRow("1 MiB, two pictures") << 1;
        QTest::newRow("0 MiB") << 0;
    }

    void smallBudgetPlaysToTheLastFrame()
    {
        QFETCH(int, budget);
        const int frames = 75;
        const double fps = 25.0;
        if (!QFile::exists(clip("budget_end.mp4")))
            QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x480:r=25:d=3,noise=alls=30:allf=t", "-c:v",
                               "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", clip("budget_end.mp4")}));
        HandlerScope handler(true);
        for (int run = 0; run < 2; ++run) {
            int maxKept = 0;
            std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("budget_end.mp4"));
            QVERIFY(player);
            std::static_pointer_cast<AttributeT<int, NA_INT>>(
                player->attributeAt(AttributeKeys::VIDEO_TRACK_MAX_BUFFER_SIZE_MB))
                ->setValue(budget);
            player->onAttributesChanged({AttributeKeys::VIDEO_TRACK_MAX_BUFFER_SIZE_MB});
            for (int frame = 0; frame < frames; ++frame) {
                const double t = (frame + 0.5) / fps;
                const double frameStart = frame / fps;
                QTRY_VERIFY2_WITH_TIMEOUT((player->showFrameAt(t), player->requestSeek(t, t + 2.0 / fps),
                                           std::fabs(player->currentMediaTime() - frameStart) < 0.25 / fps),
                                          qPrintable(QString("run %1 waits for frame %2 of %3, shows %4")
                                                         .arg(run)
                                                         .arg(frame)
                                                         .arg(frames)
                                                         .arg(player->currentMediaTime() * fps)),
                                          kConditionBound);
                QVERIFY(player->currentBitmap());
                maxKept = std::max(maxKept, player->videoTrack()->frameCount());
            }
            // Still bounded: what the budget keeps (and half of it again
            // read ahead), the pictures the decoder's threads and its
            // reordering hand out at once, and the frames between the shown
            // one and the time posted two frames ahead.
            const int budgetPictures = budget * 1048576 / (640 * 480 * 3 / 2);
            const int bound = budgetPictures + budgetPictures / 2 + 2 + player->decoderThreadCount() + 4 + 4;
            QVERIFY2(maxKept <= bound, qPrintable(QString("%1 frames kept, at most %2").arg(maxKept).arg(bound)));
            player->release();
        }
    }

    // Frame-exact ---------------------------------------------------------------

    void framesMatchTheTool_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("order");
        for (const char *name : {"gop.mp4", "gop.ts", "raw.h264", "vfr.mkv", "ten.mkv"}) {
            for (const char *order : {"forward", "backward", "random", "release"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(name, order))) << QString(name) << QString(order);
        }
    }

    // Paused, as when scrubbing, every time shows exactly the frame the tool
    // decodes for it: the last frame that starts at or before the time.
    void framesMatchTheTool()
    {
        QFETCH(QString, name);
        QFETCH(QString, order);
        const ToolDecode &tool = m_toolDecodes[name];
        const int count = int(tool.times.size());
        // A time inside frame i, away from its edges.
        const auto timeOf = [&tool, count](int i) {
            return i + 1 < count ? (tool.times[std::size_t(i)] + tool.times[std::size_t(i) + 1]) / 2
                                 : tool.times[std::size_t(i)] + 0.01;
        };

        std::vector<int> frames;
        if (order == "forward") {
            for (int i = 0; i < count; ++i)
                frames.push_back(i);
        } else if (order == "backward") {
            for (int i = count - 1; i >= 0; i -= 3)
                frames.push_back(i);
        } else {
            // 0.5 s then 1.61 s: the second lies before the next key frame.
            frames = {12, 40};
            quint32 seed = 13;
            for (int i = 0; i < 40; ++i) {
                seed = seed * 1103515245u + 12345u;
                frames.push_back(int((seed >> 8) % quint32(count)));
            }
        }

        HandlerScope handler(true);
        std::unique_ptr<FFMPEGPlayer> player(new FFMPEGPlayer(clip(name).toStdString()));
        QVERIFY(player->start());
        QVERIFY2(std::fabs(player->duration() - (tool.times.back() + 0.04)) < 0.05,
                 qPrintable(QString::number(player->duration())));
        if (order == "release") {
            // A thumbnail first, as the media list takes one before the
            // movie is used.
            std::unique_ptr<KorBitmap> thumbnail(player->snapshot(32, 24));
            QVERIFY(thumbnail);
        }
        QVERIFY(player->acquire());
        player->setSpeed(0);
        for (int frame : frames) {
            const double t = timeOf(frame);
            player->showFrameAt(t);
            const int shown = toolFrameIndex(tool, player->currentBitmap());
            QVERIFY2(shown == frame, qPrintable(QString("at %1 s: frame %2 shown, %3 expected").arg(t).arg(shown).arg(frame)));
            if (order == "release") {
                player->release();
                QVERIFY(player->acquire());
                player->setSpeed(0);
            }
        }
        player->release();
    }

    void framesShowFromTheirOwnTimeToTheNext_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("order");
        for (const char *name : {"steps_vfr.mp4", "steps_vfr_mjpeg.mov", "steps_cfr.mp4"}) {
            for (const char *order : {"cued forward", "cued backward", "played forward"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(name, order))) << QString(name) << QString(order);
        }
        // Ticks that come before the worker decoded ahead: a frame whose end
        // is not known yet is decoded on, never shown on a guess. (Where the
        // frame for a time is not decoded at all, a neighbour within 0.9
        // frames is shown instead, whatever the frame rate: not this row.)
        QTest::newRow("steps_vfr.mp4 played forward, ahead of the worker")
            << QString("steps_vfr.mp4") << QString("played ahead");
    }

    // Each frame is shown from its own time stamp until the next frame's, as
    // ffprobe gives them, whatever the average frame length: cued paused in
    // either direction, and played forward as render ticks show it (each
    // posting two frames ahead for the worker). Times early in a frame that
    // follows a shorter step than the average were shown the frame before,
    // and Motion-JPEG pictures that last longer than their guessed length
    // gave the time's later part to the next one.
    void framesShowFromTheirOwnTimeToTheNext()
    {
        QFETCH(QString, name);
        QFETCH(QString, order);
        const ToolDecode &tool = m_toolDecodes[name];
        const std::vector<double> &probed = m_probedTimes[name];
        const int count = int(probed.size());
        QVERIFY(count > 60);
        // Times at fractions of each frame's span, the frame expected there.
        std::vector<std::pair<double, int>> table;
        for (int i = 0; i + 1 < count; ++i) {
            for (double fraction : {0.02, 0.1, 0.25, 0.5, 0.9})
                table.emplace_back(probed[std::size_t(i)] + fraction * (probed[std::size_t(i) + 1] - probed[std::size_t(i)]), i);
        }
        table.emplace_back(probed.back() + 0.01, count - 1);
        if (order == "cued backward")
            std::reverse(table.begin(), table.end());

        HandlerScope handler(true);
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip(name));
        QVERIFY(player);
        const bool played = order == "played forward";
        player->setSpeed(played || order == "played ahead" ? 1.0 : 0.0);
        QStringList wrong;
        FFMPEGVideoTrack *track = player->videoTrack();
        for (const auto &entry : table) {
            player->showFrameAt(entry.first);
            const int shown = toolFrameIndex(tool, player->currentBitmap());
            if (played) {
                // The worker serves the time posted before the next tick, as
                // it does when it keeps up: the frames up to it are decoded.
                // A frame that is not there yet is shown by its neighbour
                // (the reuse rule), whatever the frame rate. The time is
                // posted again while waiting, as ticks do.
                const double ahead = std::min(entry.first + 2.0 / player->fps(), probed.back());
                QTRY_VERIFY_WITH_TIMEOUT((player->requestSeek(entry.first, ahead),
                                          track->spanAt(track->toStreamTime(ahead)).isValid()),
                                         kConditionBound);
            }
            if (shown != entry.second)
                wrong << QString("at %1 s frame %2 shown, %3 expected").arg(entry.first, 0, 'f', 4).arg(shown).arg(entry.second);
        }
        player->release();
        QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 of %2 times wrong: %3")
                                                 .arg(wrong.size())
                                                 .arg(table.size())
                                                 .arg(wrong.join("; "))));
    }

    void intraOnlyJumpsShowTheFrameOfTheTime_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("order");
        for (const char *name : {"camera.avi", "camera.mov"}) {
            for (const char *order : {"late in the frame", "first frames", "fresh start"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(name, order))) << QString(name) << QString(order);
        }
    }

    // Paused and cued anywhere in a frame, an intra-only stream shows the
    // frame whose time span holds the time, wherever the container's seek
    // lands: the last frame of the tool's decode that starts at or before it.
    void intraOnlyJumpsShowTheFrameOfTheTime()
    {
        QFETCH(QString, name);
        QFETCH(QString, order);
        const ToolDecode &tool = m_toolDecodes[name];
        const int count = int(tool.times.size());
        QVERIFY(count > 10);
        // A time at the given fraction of frame i.
        const auto timeIn = [&tool, count](int i, double fraction) {
            const double start = tool.times[std::size_t(i)];
            const double end = i + 1 < count ? tool.times[std::size_t(i) + 1] : start + 0.04;
            return start + fraction * (end - start);
        };
        std::vector<double> times;
        quint32 seed = 29;
        const auto random = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 8) % quint32(n));
        };
        if (order == "first frames") {
            for (int frame : {2, 1, 0, 1, 2, 3, 1, 3, 2})
                for (double fraction : {0.3, 0.9})
                    times.push_back(timeIn(frame, fraction));
        } else {
            const int jumps = order == "fresh start" ? 12 : 51;
            for (int i = 0; i < jumps; ++i)
                times.push_back(timeIn(random(count), 0.9));
        }

        HandlerScope handler(true);
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip(name));
        QVERIFY(player);
        player->setSpeed(0);
        QStringList wrong;
        for (double t : times) {
            if (order == "fresh start") {
                player->release();
                QVERIFY(player->acquire());
                player->setSpeed(0);
            }
            int expected = 0;
            while (expected + 1 < count && tool.times[std::size_t(expected) + 1] <= t)
                ++expected;
            player->showFrameAt(t);
            const int shown = toolFrameIndex(tool, player->currentBitmap());
            if (shown != expected)
                wrong << QString("at %1 s frame %2 shown, %3 expected").arg(t, 0, 'f', 3).arg(shown).arg(expected);
        }
        player->release();
        QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 of %2 jumps wrong: %3")
                                                 .arg(wrong.size())
                                                 .arg(times.size())
                                                 .arg(wrong.join("; "))));
    }

    // Frame threads call the player's own frame allocation, which is safe for
    // them: the decoder runs them without a complaint in the log, where the
    // player's decoders say what they have to say.
    void frameThreadsTakeOurBuffersWithoutAComplaint()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("one processor: the decoder runs no frame threads");
        LogCapture log;
        {
            HandlerScope handler(true);
            std::unique_ptr<FFMPEGPlayer> player(new FFMPEGPlayer(clip("gop.mp4").toStdString()));
            QVERIFY(player->start());
            QVERIFY(player->acquire());
            player->setSpeed(0);
            for (double t : {0.1, 0.5, 1.0, 2.5, 3.3})
                player->showFrameAt(t);
            QVERIFY(player->currentBitmap());
            QVERIFY2(player->decoderThreadCount() > 1, qPrintable(QString::number(player->decoderThreadCount())));
            player->release();
        }
        QVERIFY2(log.texts().filter(QStringLiteral("thread safe")).isEmpty(), qPrintable(log.texts().join('\n')));
    }

    // Full-size pictures are decoded into memory advised for huge pages: a
    // movie that starts fills its frame list with fresh memory, which in
    // 4 KiB pages cost more than decoding. Played forward, every frame is
    // still exactly the tool's, all planes in place.
    void picturesComeFromHugePageBlocks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("4:2:0") << "large_yuv420p.mp4";
        QTest::newRow("4:4:4") << "large_yuv444p.mp4";
    }

    void picturesComeFromHugePageBlocks()
    {
        QFETCH(QString, name);
        const bool hugePages = QFile::exists("/sys/kernel/mm/transparent_hugepage/enabled");
        const ToolDecode &tool = m_toolDecodes[name];
        HandlerScope handler(true);
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip(name));
        QVERIFY(player);
        for (int frame = 0; frame < int(tool.times.size()); ++frame) {
            const double t = tool.times[std::size_t(frame)] + 0.01;
            player->showFrameAt(t);
            player->requestSeek(t, t + 0.08);
            KorBitmap *bitmap = player->currentBitmap();
            QCOMPARE(toolFrameIndex(tool, bitmap), frame);
            // Every plane of the picture, as the upload reads them, aligned
            // as the decoder's vector code writes them.
            for (const KorBitmap::Plane &plane : bitmap->planes) {
                QCOMPARE(reinterpret_cast<quintptr>(plane.data) % 64, quintptr(0));
                QByteArray flags;
                QVERIFY(findMapping(plane.data, flags));
                if (hugePages)
                    QVERIFY2(flags.split(' ').contains("hg"), flags.constData());
            }
        }
    }

    // A cue stops a movie and starts another of the same size: the new one
    // decodes into the picture blocks the stopped one left, without mapping
    // (and the kernel clearing) fresh memory, and shows exactly its own
    // frames in them, none of the stopped movie's pixels. What stopped movies
    // leave goes back to the system once unused for a while.
    void nextMovieDecodesIntoTheStoppedMoviesBlocks()
    {
        // Another picture for every frame than the clip played next, at its
        // size and in its format.
        QVERIFY(runFfmpeg(QStringList{"-f", "lavfi", "-i", "mandelbrot=s=640x480:r=25", "-t", "2", "-c:v",
                                      "libx264", "-pix_fmt", "yuv420p", clip("cue_before.mp4")}));
        const ToolDecode &tool = m_toolDecodes["large_yuv420p.mp4"];
        HandlerScope handler(true);
        {
            std::unique_ptr<FFMPEGPlayer> before = startedPlayer(clip("cue_before.mp4"));
            QVERIFY(before);
            for (int frame = 0; frame < 50; ++frame)
                before->showFrameAt(frame / 25.0 + 0.01);
            QVERIFY(before->currentBitmap());
            QVERIFY(before->statistics().mappedBlockBytes > 0);
            before->release();
        }
        QVERIFY(FFMPEGPlayer::keptPictureBytes() > 0);

        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("large_yuv420p.mp4"));
        QVERIFY(player);
        for (int frame = 0; frame < int(tool.times.size()); ++frame) {
            const double t = tool.times[std::size_t(frame)] + 0.01;
            // The worker may still be decoding it: the tick shows the last
            // frame meanwhile.
            QTRY_COMPARE_WITH_TIMEOUT((player->showFrameAt(t), player->requestSeek(t, t + 0.08),
                                       toolFrameIndex(tool, player->currentBitmap())),
                                      frame, kConditionBound);
        }
        QCOMPARE(player->statistics().mappedBlockBytes, std::uint64_t(0));
        player->release();
        player.reset();
        QTRY_COMPARE_WITH_TIMEOUT(FFMPEGPlayer::keptPictureBytes(), std::uint64_t(0), kConditionBound);
    }

    // A show plays a short movie for hours: the frame list keeps all of it,
    // and each jump back (a restart, a recall) has the decoder's threads
    // decode pictures it already has once more. The pool keeps no more than
    // the movie's pictures and a spare, so that the memory of its picture
    // blocks stays what the first play through took; a stopped movie holds
    // none.
    void restartsKeepThePicturePoolFlat()
    {
        // 64 frames of 640 x 360, the size of the show's clips.
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=32", "-t", "2", "-c:v", "mpeg4",
                           "-pix_fmt", "yuv420p", clip("restart.mov")}));
        // The blocks earlier movies left go first: the movie's own blocks
        // are then the only ones mapped anew and kept after it.
        QTRY_COMPARE_WITH_TIMEOUT(FFMPEGPlayer::keptPictureBytes(), std::uint64_t(0), kConditionBound);
        const qint64 blocksBefore = hugePageMappingBytes();
        HandlerScope handler(true);
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("restart.mov"));
        QVERIFY(player);
        FFMPEGVideoTrack *track = player->videoTrack();
        for (int frame = 0; frame < 64; ++frame)
            player->showFrameAt(frame / 32.0 + 0.005);
        QCOMPARE(track->frameCount(), 64);
        const qint64 blocksPlayed = hugePageMappingBytes();

        for (int restart = 0; restart < 20; ++restart) {
            QVERIFY(player->decodeAt(1.95, false));
            QVERIFY(player->decodeAt(0.01 + (restart % 4) * 0.4, false));
            player->showFrameAt(0.005);
        }
        QCOMPARE(track->frameCount(), 64);
        const FFMPEGPlayer::Statistics statistics = player->statistics();
        QVERIFY(statistics.seeks >= 20);
        QVERIFY2(hugePageMappingBytes() <= blocksPlayed,
                 qPrintable(QString("%1 after the restarts, %2 before").arg(hugePageMappingBytes()).arg(blocksPlayed)));
        QVERIFY2(statistics.pooledPictures <= 64 + 2, qPrintable(QString::number(statistics.pooledPictures)));
        QVERIFY2(statistics.pooledPictures <= statistics.pictureLimit,
                 qPrintable(QString("%1 of %2").arg(statistics.pooledPictures).arg(statistics.pictureLimit)));
        QVERIFY(statistics.pooledBytes >= statistics.pooledPictures * 640 * 360 * 3 / 2);
        QVERIFY(player->currentBitmap());

        player->release();
        QCOMPARE(player->statistics().pooledPictures, std::uint64_t(0));
        // Its blocks are kept for the next movie, then go back.
        if (QFile::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
            QCOMPARE(hugePageMappingBytes() - blocksBefore, qint64(FFMPEGPlayer::keptPictureBytes()));
        QTRY_COMPARE_WITH_TIMEOUT(hugePageMappingBytes(), blocksBefore, kConditionBound);
    }

    // A budget lowered while the movie plays: the pictures past what the
    // frame list may now keep are freed as they come back, not kept.
    void lowerBudgetShrinksThePicturePool()
    {
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=32", "-t", "6", "-c:v", "mpeg4",
                           "-pix_fmt", "yuv420p", clip("budget.mov")}));
        HandlerScope handler(true);
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("budget.mov"));
        QVERIFY(player);
        FFMPEGVideoTrack *track = player->videoTrack();
        for (int frame = 0; frame < 64; ++frame)
            player->showFrameAt(frame / 32.0 + 0.005);
        QVERIFY(track->frameCount() >= 64);
        QVERIFY(player->statistics().pooledPictures >= 64);

        std::static_pointer_cast<AttributeT<int, NA_INT>>(
            player->attributeAt(AttributeKeys::VIDEO_TRACK_MAX_BUFFER_SIZE_MB))
            ->setValue(1);
        player->onAttributesChanged({AttributeKeys::VIDEO_TRACK_MAX_BUFFER_SIZE_MB});
        for (int frame = 64; frame < 190; ++frame) {
            player->showFrameAt(frame / 32.0 + 0.005);
            QVERIFY(player->currentBitmap());
        }
        // 1 MiB keeps three pictures of 640 x 360 in 4:2:0; the list may
        // exceed it by the frame being added and the current one, and the
        // decoder holds one picture per thread and its references.
        const FFMPEGPlayer::Statistics statistics = player->statistics();
        const std::uint64_t bound = 3 + 2 + std::uint64_t(player->decoderThreadCount()) + 4;
        QVERIFY2(statistics.pooledPictures <= bound, qPrintable(QString::number(statistics.pooledPictures)));
        QVERIFY2(statistics.pooledPictures <= statistics.pictureLimit,
                 qPrintable(QString("%1 of %2").arg(statistics.pooledPictures).arg(statistics.pictureLimit)));
        QVERIFY2(statistics.pictureLimit <= bound, qPrintable(QString::number(statistics.pictureLimit)));
    }

    // Life cycle ---------------------------------------------------------------

    // Long-GOP H.264 with B-frames (key frames at 0, 2 and 4 s): after the
    // release the next decoder starts afresh and must seek to a key frame,
    // also for a time just after the one shown before.
    void reactivateShowsFramesAgain()
    {
        HandlerScope handler(true);
        const ToolDecode &tool = m_toolDecodes["gop.mp4"];
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("gop.mp4"));
        QVERIFY(player);
        player->showFrameAt(0.51);
        QCOMPARE(toolFrameIndex(tool, player->currentBitmap()), 12);
        player->release();
        QVERIFY(!player->currentBitmap());
        QVERIFY(player->currentMediaTime() < 0);
        QVERIFY(player->acquire());
        player->showFrameAt(1.61);
        QCOMPARE(toolFrameIndex(tool, player->currentBitmap()), 40);
        player->showFrameAt(1.01);
        QCOMPARE(toolFrameIndex(tool, player->currentBitmap()), 25);
    }

    // A movie copied over while it plays (its file truncated and written anew,
    // the inode kept): the demuxer's index no longer describes the bytes. The
    // player stops reading them, keeps its last frame on show and goes
    // offline; whatever the decoder said of the new bytes is in the log once.
    void movieOverwrittenWhilePlaying()
    {
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "20", "-c:v", "mpeg4", "-g",
                           "50", clip("first.mov")}));
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "smptebars=size=352x288:rate=30", "-t", "5", "-c:v", "mpeg4",
                           clip("second.mov")}));
        QFile::remove(clip("playing.mov"));
        QVERIFY(QFile::copy(clip("first.mov"), clip("playing.mov")));
        QFile second(clip("second.mov"));
        QVERIFY(second.open(QIODevice::ReadOnly));
        const QByteArray newBytes = second.readAll();

        HandlerScope handler(true);
        LogCapture log;
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("playing.mov"));
        QVERIFY(player);
        player->play();
        const boost::posix_time::ptime base = boost::posix_time::microsec_clock::local_time();
        int tick = 0;
        for (; tick < 50; ++tick)
            player->setFrameTime(at(base, tick * 40));
        QVERIFY(player->currentBitmap());
        QVERIFY(player->onlineStatusAttribute()->value());

        const quint64 inode = inodeOf(clip("playing.mov"));
        {
            QFile file(clip("playing.mov"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(newBytes), qint64(newBytes.size()));
        }
        QCOMPARE(inodeOf(clip("playing.mov")), inode);

        // Played on until the file check sees the change, with a generous
        // bound for a busy machine.
        QElapsedTimer timer;
        timer.start();
        while (player->onlineStatusAttribute()->value() && timer.elapsed() < kConditionBound)
            player->setFrameTime(at(base, tick++ * 40));
        QVERIFY2(!player->onlineStatusAttribute()->value(), "the player went on as if the file were the same");

        // Nothing is read any more, however long it plays; the last frame of
        // the first movie stays.
        std::uint64_t packets = 0;
        {
            // No decode is under way while the test holds the player.
            std::lock_guard<std::recursive_mutex> lock(player->playerMutex());
            packets = player->statistics().packetsRead;
        }
        for (int i = 0; i < 200; ++i)
            player->setFrameTime(at(base, tick++ * 40));
        QCOMPARE(player->statistics().packetsRead, packets);
        KorBitmap *shown = player->currentBitmap();
        QVERIFY(shown);
        QCOMPARE(shown->width, 320);

        const QStringList lines = log.texts();
        QCOMPARE(lines.filter(QStringLiteral("changed on disk")).size(), 1);
        for (const QString &line : lines.filter(QStringLiteral("FFMPEG: decoding")))
            QVERIFY2(lines.count(line) == 1, qPrintable(line));
        player->release();
    }

    // A movie damaged from the start (its file never changes): the decoder
    // complains of every damaged packet on every loop; the log holds each
    // complaint once, the player stays online and shows the frames after the
    // damage.
    void damagedMovieLogsEachComplaintOnce()
    {
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "4", "-c:v", "mpeg4", "-g",
                           "25", clip("damaged.mov")}));
        {
            QFile file(clip("damaged.mov"));
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 from = file.size() * 3 / 10;
            QVERIFY(file.seek(from));
            QCOMPARE(file.write(QByteArray(int(file.size() / 20), char(0xa5))), file.size() / 20);
        }

        HandlerScope handler(true);
        LogCapture log;
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("damaged.mov"));
        QVERIFY(player);
        player->play();
        const boost::posix_time::ptime base = boost::posix_time::microsec_clock::local_time();
        // Three times round the loop.
        for (int tick = 0; tick < 300; ++tick) {
            player->setFrameTime(at(base, tick * 40));
            QVERIFY(player->onlineStatusAttribute()->value());
        }
        QVERIFY(player->currentBitmap());
        QVERIFY(player->statistics().framesStored > 75);

        const QStringList complaints = log.texts().filter(QStringLiteral("FFMPEG: decoding"));
        QVERIFY2(!complaints.isEmpty(), "the decoder's complaints are not in the log");
        QVERIFY(complaints.size() <= 17);
        for (const QString &line : complaints)
            QVERIFY2(complaints.count(line) == 1, qPrintable(line));
    }

    // Stopping while the worker is busy joins it; the player closes cleanly.
    void stopWhilePlaying()
    {
        std::unique_ptr<FFMPEGPlayer> player = startedPlayer(clip("numbered.mkv"));
        QVERIFY(player);
        player->play();
        for (int i = 0; i < 20; ++i)
            player->requestSeek(0, 9.9 - i * 0.4);
        player->stop();
        QVERIFY(!player->isStarted());
        QVERIFY(!player->currentBitmap());
    }
};

KORVALITE_TEST_MAIN(TestFFmpegPlayer)
#include "tst_ffmpeg.moc"
