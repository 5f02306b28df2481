// The media files of an export: stills decoded by the picture reader and
// written again as PNG, and movies described by the real ffprobe on clips
// that ffmpeg makes here; a source that is not a local file never reaches
// the probe.
#include "export/mediafile.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

namespace {

bool makeClip(const QString &path, const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-nostdin"), QStringLiteral("-y")}
            + arguments + QStringList{path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// A probe that writes its arguments, one a line, and prints nothing.
void writeRecordingProbe(const QString &folder)
{
    QFile script(folder + QStringLiteral("/ffprobe"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \"$(dirname \"$0\")/ffprobe.calls\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
}

QStringList recordedCalls(const QString &folder)
{
    QFile calls(folder + QStringLiteral("/ffprobe.calls"));
    if (!calls.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(calls.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void waitReady(MovieFile &movie)
{
    QTRY_VERIFY_WITH_TIMEOUT(movie.infoReady, 20000);
}

} // namespace

class TestMiniKorMediaFiles : public QObject
{
    Q_OBJECT

private:
    QByteArray m_path;

private Q_SLOTS:
    void initTestCase() { m_path = qgetenv("PATH"); }
    void init()
    {
        qputenv("PATH", m_path);
        locateMiniKorPrograms();
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }

    void realProbe_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<float>("fps");
        QTest::addColumn<int>("frames");
        QTest::newRow("2 s at 25 fps")
            << QStringList{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "2", "-c:v", "mpeg4"} << "mpeg4"
            << QSize(64, 48) << 25.0f << 50;
        QTest::newRow("29.97 fps")
            << QStringList{"-f", "lavfi", "-i", "testsrc=size=32x24:rate=30000/1001", "-frames:v", "12", "-c:v",
                   "mpeg4"}
            << "mpeg4" << QSize(32, 24) << 29.97f << 12;
        // Codec, size and rate from the last stream described, the count of
        // the first video stream.
        QTest::newRow("two video streams")
            << QStringList{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
                   "testsrc=size=32x24:rate=10", "-map", "0:v", "-map", "1:v", "-t", "1", "-c:v:0", "mpeg4",
                   "-c:v:1", "mjpeg"}
            << "mjpeg" << QSize(32, 24) << 10.0f << 25;
    }
    void realProbe()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, codec);
        QFETCH(QSize, size);
        QFETCH(float, fps);
        QFETCH(int, frames);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("my.clip.final.mov"));
        QVERIFY(makeClip(path, arguments));
        MovieFile movie(path);
        QCOMPARE(movie.name, QStringLiteral("my.clip.final.mov"));
        QVERIFY(!movie.infoReady);
        movie.queryInfo();
        waitReady(movie);
        QVERIFY(movie.supported);
        QCOMPARE(movie.info.codec, codec);
        QCOMPARE(QSize(movie.info.width, movie.info.height), size);
        QCOMPARE(movie.info.fps, fps);
        QCOMPARE(movie.info.frameCount, frames);
    }

    // Addresses and names of things that are no regular file: ready at once,
    // not supported, and the probe never runs.
    void noLocalFile_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("concat") << "concat:a.mov|b.mov";
        QTest::newRow("http") << "http://127.0.0.1:9/clip.mov";
        QTest::newRow("missing file") << "/nonexistent/clip.mov";
        QTest::newRow("folder") << "<dir>";
        QTest::newRow("empty") << "";
    }
    void noLocalFile()
    {
        QFETCH(QString, source);
        QTemporaryDir fake;
        writeRecordingProbe(fake.path());
        qputenv("PATH", fake.path().toLocal8Bit() + ':' + m_path);
        locateMiniKorPrograms();
        QCOMPARE(probeProgramPath(), fake.filePath(QStringLiteral("ffprobe")));
        if (source == QLatin1String("<dir>"))
            source = fake.path();
        MovieFile movie(source);
        movie.queryInfo();
        QVERIFY(movie.infoReady);
        QVERIFY(!movie.supported);
        QTest::qWait(50);
        QCOMPARE(recordedCalls(fake.path()), QStringList());
    }

    // A local file goes as an absolute "file:" address that may open files only.
    void probeArguments()
    {
        QTemporaryDir fake;
        writeRecordingProbe(fake.path());
        const QString clip = fake.filePath(QStringLiteral("clip.mov"));
        QFile(clip).open(QIODevice::WriteOnly);
        qputenv("PATH", fake.path().toLocal8Bit() + ':' + m_path);
        locateMiniKorPrograms();
        const QString relative = QDir::current().relativeFilePath(clip);
        MovieFile movie(relative);
        movie.queryInfo();
        waitReady(movie);
        // Nothing printed: ready, not supported.
        QVERIFY(!movie.supported);
        QCOMPARE(recordedCalls(fake.path()),
            (QStringList{"-protocol_whitelist", "file", "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=nb_read_frames", "-of", "default=nokey=1:noprint_wrappers=1", "file:" + clip}));
    }

    // A probe that cannot start leaves no movie waiting.
    void probeMissing()
    {
        QTemporaryDir empty;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mov"));
        QVERIFY(makeClip(path, {"-f", "lavfi", "-i", "testsrc=size=32x24:rate=5", "-frames:v", "2"}));
        qputenv("PATH", empty.path().toLocal8Bit());
        locateMiniKorPrograms();
        MovieFile movie(path);
        movie.queryInfo();
        waitReady(movie);
        QVERIFY(!movie.supported);
    }

    // A still read by the picture reader and written again as PNG; a file
    // that is no picture, or a target that cannot be written, writes nothing.
    void stills()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("logo.bmp"));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(QColor(10, 200, 30));
        QVERIFY(picture.save(source, "BMP"));
        ImageFile image(source);
        QCOMPARE(image.name, QStringLiteral("logo.bmp"));

        const QString target = dir.filePath(QStringLiteral("logo.png"));
        QString error;
        QVERIFY2(writePictureAsPng(source, target, &error), qPrintable(error));
        const QImage written(target, "PNG");
        QCOMPARE(written.size(), QSize(40, 30));
        QCOMPARE(written.pixelColor(5, 5), QColor(10, 200, 30));

        // No folder to write into: false, and why.
        error.clear();
        QVERIFY(!writePictureAsPng(source, dir.filePath(QStringLiteral("missing/logo.png")), &error));
        QVERIFY(!error.isEmpty());

        const QString text = dir.filePath(QStringLiteral("notes.png"));
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a picture at all");
        notes.close();
        error.clear();
        QVERIFY(!writePictureAsPng(text, dir.filePath(QStringLiteral("x.png")), &error));
        QCOMPARE(error, QStringLiteral("the picture could not be read"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.png"))));
    }
};

KORVALITE_TEST_MAIN(TestMiniKorMediaFiles)
#include "tst_mediafiles.moc"
