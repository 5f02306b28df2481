/*
 * Checks AVFoundationMoviePlayer against movies generated on the spot, with pictures decoded by
 * HapTool as the reference. initTestCase writes the clips into a temporary folder and creates the
 * GL fixture that the player tests share. A playback test makes the context current, opens a clip
 * through started(), calls acquire, drives the player with setFrameTime, and ends with release and
 * stop. Position, texture and end state are read between ticks, and pictures may differ from the
 * reference by at most 8 per byte. The loop, rounding and kernel release rules are checked as
 * plain tables, without a player.
 */
#include "media/avfoundationmovieplayer.h"

#include "core/attribute.h"
#include "core/attributekeys.h"
#include "media/bitmap/korbitmap.h"
#include "platform/avfoundation/avplayer.h"
#include "tests/media/haptool.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

// Has to come before the GL headers: glext.h declares its function prototypes only when this is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include <memory>
#include <stdexcept>

namespace {

using Player = std::shared_ptr<AVFoundationMoviePlayer>;

// How long a wait for the player may take on a busy machine; each ends as
// soon as its condition holds.
constexpr int WaitMs = 60000;

// Runs the render tick until the condition holds or the bound passed.
template <class Condition>
bool tickUntil(AVFoundationMoviePlayer &player, Condition condition, int ms = WaitMs)
{
    // The condition is tested after the tick, so it sees the state which that tick produced. The
    // wait between ticks runs the Qt event loop, so timers and queued calls proceed. False means
    // the time ran out, so callers wrap the call in QVERIFY.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        player.setFrameTime(VisualSource::localTimeNow());
        if (condition())
            return true;
        QTest::qWait(5);
    }
    return false;
}

// Every picture of a movie as the tool decodes it, BGRA, concatenated.
QByteArray toolPictures(const QString &path)
{
    // passthrough keeps the decoded frames one to one, with none repeated or dropped to even out
    // the rate. Picture n therefore starts at byte n * width * height * 4. A failed run gives an
    // empty array, which callers catch by checking the size.
    QByteArray raw;
    if (!HapTool::run({"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-sws_flags", "bilinear", "-pix_fmt",
                       "bgra", "-f", "rawvideo", "-"},
                      &raw))
        return QByteArray();
    return raw;
}

// The player's rectangle texture read back as BGRA rows.
QByteArray rectangleTexture(const Texture &texture)
{
    // Needs the context that owns the texture to be current. The buffer is tightly packed: 64x48
    // takes 64 * 48 * 4 = 12288 bytes, and since a row of four-byte pixels is a multiple of 4, the
    // pack alignment adds no padding. On a little-endian machine GL_BGRA with the 8_8_8_8_REV type
    // puts the bytes in the order B, G, R, A, the same as the tool's bgra output.
    QByteArray pixels(int(texture.width * texture.height * 4), '\0');
    glBindTexture(GL_TEXTURE_RECTANGLE, texture.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return pixels;
}

// The largest difference of one byte between two pictures of one size; 256
// when the sizes differ.
int worstDifference(const QByteArray &a, const QByteArray &b)
{
    // Two empty arrays also count as different, so a failed decode cannot pass as a match. 256 is
    // above any real byte difference (at most 255) and fails every limit.
    if (a.size() != b.size() || a.isEmpty())
        return 256;
    // The casts through quint8 matter where char is signed: 0xFF against 0x00 would otherwise read
    // as -1 and 0, a difference of 1 instead of 255. Alpha bytes are compared like the colours.
    int worst = 0;
    for (int i = 0; i < a.size(); ++i)
        worst = std::max(worst, qAbs(int(quint8(a[i])) - int(quint8(b[i]))));
    return worst;
}

// Saves a BGRA picture into $KORVALITE_TEST_ARTIFACTS for a person to look at.
void saveArtifact(const QByteArray &bgra, int width, int height, const QString &name)
{
    // Without the variable, or with a picture of the wrong size, nothing is written. The result of
    // saving is ignored, so a test never fails over its artifact.
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty() || bgra.size() != width * height * 4)
        return;
    QDir().mkpath(folder);
    // The QImage only borrows the bytes, which is enough since it is saved before the statement
    // ends. Format_ARGB32 lies in memory as B, G, R, A on a little-endian machine.
    QImage(reinterpret_cast<const uchar *>(bgra.constData()), width, height, width * 4, QImage::Format_ARGB32)
        .save(QDir(folder).filePath(name + ".png"));
}

} // namespace

// Holds what the tests share: the folder of clips and the GL context. Both are set up once, while
// each test opens its own player, so no playback state carries over from one test to the next.
class TestAVFoundationPlayer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Empty until initTestCase. Tests that open a player call makeCurrent on it first.
    std::unique_ptr<GlFixture> m_gl;

    QString clip(const QString &name) const { return m_dir.filePath(name); }

    // Opens a clip and starts the player, or returns null when start fails, so callers check the
    // result before using it. The context must already be current, and the caller stops the
    // player.
    Player started(const QString &name)
    {
        auto player = std::make_shared<AVFoundationMoviePlayer>(clip(name).toStdString());
        if (!player->start())
            return nullptr;
        return player;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failed check here makes Qt Test skip all test functions, so they can rely on the
        // context and on every clip being there.
        QVERIFY(m_dir.isValid());
        m_gl = std::make_unique<GlFixture>();
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
        // 30 s at 5 frames a second, and a second of it; a Hap one.
        QVERIFY(HapTool::run({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=5", "-t", "30", "-c:v", "mpeg4", "-q:v",
                              "2", "-g", "5", clip("long.mov")}));
        // Ten pictures of a tenth of a second each. playOnce counts decoded frames against that
        // number, and playOnceLateLastFrame takes the last of the ten as its reference.
        QVERIFY(HapTool::run({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-t", "1", "-c:v", "mpeg4", "-q:v",
                              "2", clip("short.mov")}));
        QVERIFY(HapTool::makeClip(clip("hap.mov"), "hap", "snappy", 1, 64, 48, 3, 5));
        // Transport streams: their time stamps start near 1.4 s, and their
        // pictures seek by time stamp, between key frames (every 12 frames).
        QVERIFY(HapTool::run({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-t", "3", "-c:v", "mpeg2video",
                              "-q:v", "2", "-g", "12", "-f", "mpegts", clip("mpeg2.ts")}));
        QVERIFY(HapTool::run({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-t", "3", "-c:v", "libx264",
                              "-pix_fmt", "yuv420p", "-g", "12", "-f", "mpegts", clip("h264.m2ts")}));
        QFile empty(clip("empty.mov"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // The text reaches the disk when the QFile closes at the end of this function, before a
        // test opens it. missing.mov is deliberately never created.
        QFile text(clip("text.mov"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a movie at all");
    }

    // Destroys the fixture while the test run is still going, instead of leaving it to the
    // destructor of the test object.
    void cleanupTestCase() { m_gl.reset(); }

    // Hap output is expected from major release 14 up, and only for a release of three numbers:
    // "14.0" gives false although its major number is 14, and so does an empty string.
    void kernelGate_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<bool>("hap");
        QTest::newRow("14.0.0") << "14.0.0" << true;
        QTest::newRow("13.4.0") << "13.4.0" << false;
        QTest::newRow("two numbers") << "14.0" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("23.1.0") << "23.1.0" << true;
    }

    void kernelGate()
    {
        QFETCH(QString, release);
        QFETCH(bool, hap);
        QCOMPARE(AVFoundationMoviePlayer::hapOutputForKernelRelease(release.toStdString()), hap);
    }

    // A position that has run out of the range is sent to the other side at once: forward at 20 of
    // 10 to 20 goes to 10, backward at 9.9 goes to 20. On the side where playback enters, about a
    // second of slack applies: 20.5 stays when playing backward, 21 does not. The slack matters
    // because a seek lands on whole seconds: a start of 12.2 lands on 12, before the range, and
    // without slack would be sought again.
    void loopTargets_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("target"); // -1: stays
        QTest::newRow("forward inside") << 15.0 << 10.0 << 20.0 << 1.0 << -1.0;
        QTest::newRow("forward before start") << 5.0 << 10.0 << 20.0 << 1.0 << 10.0;
        QTest::newRow("forward within a second of start") << 11.7 << 12.7 << 20.0 << 1.0 << -1.0;
        QTest::newRow("forward at end") << 20.0 << 10.0 << 20.0 << 1.0 << 10.0;
        QTest::newRow("backward before start") << 9.9 << 10.0 << 20.0 << -1.0 << 20.0;
        QTest::newRow("backward within a second past end") << 20.5 << 10.0 << 20.0 << -1.0 << -1.0;
        QTest::newRow("backward past end") << 21.0 << 10.0 << 20.0 << -1.0 << 20.0;
        // With start after end, the range runs from 20 to the movie's end and on from 0 to 5,
        // which leaves the gap between 5 and 20. At 10, forward play goes to 20 and backward play
        // to 5. The slack applies inside the gap too, so 19.5 forward and 5.5 backward stay.
        QTest::newRow("across the end, forward, in the gap") << 10.0 << 20.0 << 5.0 << 1.0 << 20.0;
        QTest::newRow("across the end, forward, near start") << 19.5 << 20.0 << 5.0 << 1.0 << -1.0;
        QTest::newRow("across the end, forward, after start") << 25.0 << 20.0 << 5.0 << 1.0 << -1.0;
        QTest::newRow("across the end, backward, in the gap") << 10.0 << 20.0 << 5.0 << -1.0 << 5.0;
        QTest::newRow("across the end, backward, near end") << 5.5 << 20.0 << 5.0 << -1.0 << -1.0;
    }

    void loopTargets()
    {
        QFETCH(double, position);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, speed);
        QFETCH(double, target);
        const std::optional<double> got = AVFoundationMoviePlayer::loopSeekTarget(position, start, end, speed);
        // The table writes "no seek" as -1, which works because real targets are never negative.
        QCOMPARE(got.has_value(), target >= 0);
        if (got)
            QCOMPARE(*got, target);
    }

    void wholeSeconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("lands");
        QTest::newRow("12.7") << 12.7 << 13.0;
        QTest::newRow("12.2") << 12.2 << 12.0;
        QTest::newRow("0.4") << 0.4 << 0.0;
    }

    void wholeSeconds()
    {
        QFETCH(double, seconds);
        QFETCH(double, lands);
        // A timescale of 1 can hold whole seconds only, and the value is rounded to the nearest:
        // 12.7 becomes 13 and 0.4 becomes 0. seekAndLoop expects the same rounding from a seek in
        // the player.
        QCOMPARE(CMTimeGetSeconds(CMTimeMakeWithSeconds(seconds, 1)), lands);
    }

    void openFails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty file") << "empty.mov";
        QTest::newRow("missing file") << "missing.mov";
        QTest::newRow("not a movie") << "text.mov";
    }

    void openFails()
    {
        QFETCH(QString, name);
        m_gl->makeCurrent();
        // Built directly instead of through started(), which would drop the player on failure and
        // leave no isStarted() to check.
        auto player = std::make_shared<AVFoundationMoviePlayer>(clip(name).toStdString());
        QVERIFY(!player->start());
        QVERIFY(!player->isStarted());
    }

    void opensWithTrackDescription()
    {
        m_gl->makeCurrent();
        Player player = started("long.mov");
        QVERIFY(player);
        QCOMPARE(player->widthAttribute()->value(), 64);
        QCOMPARE(player->heightAttribute()->value(), 48);
        QCOMPARE(player->fps(), 5.0);
        QVERIFY(qAbs(player->duration() - 30.0) < 0.3);
        // Until a loop range is set, it covers the whole movie.
        QCOMPARE(player->loopStart(), 0.0);
        QCOMPARE(player->loopEnd(), player->duration());
        QCOMPARE(player->playerNameAttribute()->value(), std::string("AVFoundation Player"));
        QCOMPARE(player->outputKind(), int(VisualSource::GlTextureOutput));
        QCOMPARE(player->memorySize(), std::int64_t(0));
        // The picture goes out as a GL texture, so asking for the media time as a bitmap player
        // would is expected to throw, with exactly this message.
        try {
            player->currentMediaTime();
            QFAIL("no exception");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString(error.what()), QString("Cannot ask bitmap on a GPU player"));
        }
        player->stop();
    }

    // Paused, a seek of 12.7 s shows the frame of 13 s; the loop across
    // the movie's end sends 10 s to its start.
    void seekAndLoop()
    {
        m_gl->makeCurrent();
        Player player = started("long.mov");
        QVERIFY(player);
        // No texture exists between start and acquire. Once acquired, even a paused player has to
        // deliver a picture, which the wait below checks.
        QVERIFY(!player->getTexture());
        QVERIFY(player->acquire());
        player->pause();
        QVERIFY(tickUntil(*player, [&] { return player->getTexture() != nullptr; }));
        QVERIFY(tickUntil(*player, [&] { return !player->platformPlayer()->isPlaying(); }));
        const std::shared_ptr<Texture> texture = player->getTexture();
        QCOMPARE(texture->target, 2);
        QCOMPARE(texture->width, 64u);
        QVERIFY(glIsTexture(texture->name));

        player->seek(12.7);
        // An exact comparison is fine here, since the seek lands on a whole second, which a double
        // holds exactly.
        QVERIFY2(tickUntil(*player, [&] { return player->position() == 13.0; }),
                 qPrintable(QString::number(player->position())));
        QCOMPARE(player->platformPlayer()->currentTime(), 13.0);

        // The range wraps around the movie's end, and 10 lies in its gap between 5 and 20, so the
        // position has to move on to 20 instead of staying at 10.
        player->setLoopRange(20.0, 5.0);
        QCOMPARE(player->loopStart(), 20.0);
        player->seek(10.0);
        QVERIFY2(tickUntil(*player, [&] { return player->position() == 20.0; }),
                 qPrintable(QString::number(player->position())));
        // Compares the pointers: seeks keep using the same Texture object.
        QCOMPARE(player->getTexture(), texture);
        player->release();
        QVERIFY(!player->platformPlayer()->isPlaying());
        player->stop();
    }

    // Play once ends finished and stays so; play starts it again.
    void playOnce()
    {
        m_gl->makeCurrent();
        Player player = started("short.mov");
        QVERIFY(player);
        player->setLoopingMode(MediaWithTimeline::PlayOnce);
        QVERIFY(player->acquire());
        player->play();
        QVERIFY(tickUntil(*player, [&] { return player->isFinished(); }));
        QVERIFY(player->isEndOfItem());
        // Further ticks must not restart the movie or clear the finished state.
        for (int i = 0; i < 20; ++i) {
            player->setFrameTime(VisualSource::localTimeNow());
            QTest::qWait(5);
        }
        QVERIFY(player->isFinished());

        // Seeking clears the end state and play clears the finished state, both at once, before
        // another tick.
        player->seek(0.0);
        QVERIFY(!player->isEndOfItem());
        player->play();
        QVERIFY(!player->isFinished());
        QVERIFY(player->platformPlayer()->isPlaying());
        QVERIFY(tickUntil(*player, [&] { return player->isFinished(); }));
        // The clip has only ten pictures, so a count above 10 shows that the second run decoded
        // frames as well.
        QVERIFY(player->platformPlayer()->decodedFrames() > 10);
        player->release();
        player->stop();
    }

    // The render tick comes late: the platform player has reached its end
    // and the display link has taken the last frame before the tick sees it,
    // so the position read back is already the end. A play-once run still
    // ends finished there, holding that frame, and never starts again.
    void playOnceLateLastFrame()
    {
        m_gl->makeCurrent();
        Player player = started("short.mov");
        QVERIFY(player);
        const QByteArray all = toolPictures(clip("short.mov"));
        const int size = 64 * 48 * 4;
        QVERIFY(all.size() >= 10 * size);
        const QByteArray last = all.right(size);

        player->setLoopingMode(MediaWithTimeline::PlayOnce);
        QVERIFY(player->acquire());
        player->play();
        // Ticks until playback is under way and a texture exists, because the ticks stop after
        // this.
        QVERIFY(tickUntil(*player, [&] { return player->getTexture() && player->position() > 0.0; }));

        // No tick while the movie runs to its end.
        AVPlayer *platform = player->platformPlayer();
        // These waits run the event loop but never call setFrameTime. First the platform player
        // reaches its end, then the display link takes the last frame, which sets up the late
        // tick.
        QTRY_VERIFY_WITH_TIMEOUT(player->isEndOfItem(), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!platform->hasNewPixelBuffer(), WaitMs);
        const std::uint64_t decoded = platform->decodedFrames();

        // This single tick has to notice the end, although no new frame is waiting for it.
        player->setFrameTime(VisualSource::localTimeNow());
        QVERIFY(player->isFinished());
        QCOMPARE(player->position(), player->duration());
        for (int i = 0; i < 20; ++i) {
            player->setFrameTime(VisualSource::localTimeNow());
            QVERIFY2(player->position() == player->duration(), qPrintable(QString::number(player->position())));
            QVERIFY(player->isFinished());
            QTest::qWait(5);
        }
        // An unchanged time and decode count show that the platform player did not start over
        // behind the held position.
        QCOMPARE(platform->currentTime(), player->duration());
        QCOMPARE(platform->decodedFrames(), decoded);

        const std::shared_ptr<Texture> texture = player->getTexture();
        QVERIFY(texture && texture->name != Texture::NoTexture);
        const QByteArray shown = rectangleTexture(*texture);
        saveArtifact(shown, 64, 48, "media_avfoundation_playonce_held");
        QVERIFY2(worstDifference(shown, last) <= 8, qPrintable(QString::number(worstDifference(shown, last))));

        // Play runs it again from the start, to a second end.
        player->play();
        // The position has to drop below 0.5 before the next end counts, which shows that the run
        // began at the start and did not just finish again where it was.
        QVERIFY(!player->isFinished());
        QVERIFY(tickUntil(*player, [&] { return player->position() < 0.5; }));
        QVERIFY(tickUntil(*player, [&] { return player->isFinished(); }));
        player->release();
        player->stop();
    }

    void transportStream_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("MPEG-2 in .ts") << "mpeg2.ts";
        QTest::newRow("H.264 in .m2ts") << "h264.m2ts";
    }

    // A stream whose stamps start above 0 plays from media time 0 to its end,
    // and a seek between key frames shows the whole picture of that time.
    void transportStream()
    {
        QFETCH(QString, name);
        const QString path = clip(name);
        const QByteArray all = toolPictures(path);
        const int size = 64 * 48 * 4;
        QCOMPARE(all.size(), 30 * size);
        // The tool's picture of 2 s from its decode of every frame, ten a
        // second from the first: its own seek in a transport stream lands on
        // the next key frame instead.
        const QByteArray atTwo = all.mid(20 * size, size);

        m_gl->makeCurrent();
        Player player = started(name);
        QVERIFY(player);
        // The stamps' offset must not count: with the 1.4 s included, the duration would come out
        // near 4.4.
        QVERIFY2(qAbs(player->duration() - 3.0) < 0.15, qPrintable(QString::number(player->duration())));
        QCOMPARE(player->loopEnd(), player->duration());

        // Paused, a seek to 2 s shows the tool's picture of 2 s, decoded
        // from the key frame before it.
        QVERIFY(player->acquire());
        player->pause();
        QVERIFY(tickUntil(*player, [&] { return player->getTexture() && !player->platformPlayer()->isPlaying(); }));
        AVPlayer *platform = player->platformPlayer();
        // Lets the pictures from before the seek drain first, so that a rise of the count read
        // next points to the seek.
        QTRY_VERIFY_WITH_TIMEOUT(!platform->hasNewPixelBuffer(), WaitMs);
        const std::uint64_t decoded = platform->decodedFrames();
        player->seek(2.0);
        // Waits without ticks until the sought picture is decoded and taken. The one tick after
        // that has to show it, at exactly 2.0.
        QTRY_VERIFY_WITH_TIMEOUT(platform->decodedFrames() > decoded, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!platform->hasNewPixelBuffer(), WaitMs);
        player->setFrameTime(VisualSource::localTimeNow());
        QCOMPARE(player->position(), 2.0);
        const QByteArray sought = rectangleTexture(*player->getTexture());
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '_');
        saveArtifact(sought, 64, 48, "media_avfoundation_seek_" + tag);
        QVERIFY2(worstDifference(sought, atTwo) <= 8, qPrintable(QString::number(worstDifference(sought, atTwo))));

        // Played once from 0, the position only grows, and the run ends
        // finished at the end, on the stream's last picture.
        player->setLoopingMode(MediaWithTimeline::PlayOnce);
        player->seek(0.0);
        player->play();
        // latest starts at 0, so a stale 2.0 read after the seek would make the next position
        // count as a step back. Once false, steady stays false.
        double latest = 0.0;
        bool steady = true;
        QVERIFY2(tickUntil(*player,
                     [&] {
                         steady = steady && player->position() >= latest;
                         latest = player->position();
                         return player->isFinished();
                     }),
            qPrintable(QString::number(player->position())));
        QVERIFY(steady);
        // The end may fall up to two frames (0.2 s) short of the duration, since the last picture
        // begins before the stream ends.
        QVERIFY2(player->position() > player->duration() - 0.2, qPrintable(QString::number(player->position())));
        const QByteArray end = rectangleTexture(*player->getTexture());
        saveArtifact(end, 64, 48, "media_avfoundation_end_" + tag);
        QVERIFY2(worstDifference(end, all.right(size)) <= 8,
                 qPrintable(QString::number(worstDifference(end, all.right(size)))));
        player->release();

        // The snapshot (at 2 s) goes through the same seek.
        std::unique_ptr<KorBitmap> snapshot(player->snapshot(64, 48));
        QVERIFY(snapshot);
        // Copied row by row, because bytesPerRow may be larger than the 64 * 4 = 256 bytes of
        // pixels, and the reference has no padding.
        QByteArray still;
        for (int y = 0; y < 48; ++y)
            still.append(reinterpret_cast<const char *>(snapshot->planes[0].data + y * snapshot->planes[0].bytesPerRow), 64 * 4);
        QVERIFY2(worstDifference(still, atTwo) <= 8, qPrintable(QString::number(worstDifference(still, atTwo))));
        player->stop();
    }

    // Sets no looping mode, so this covers the default. A position below 0.3 counts only after one
    // above 0.6 was seen; otherwise the first tick of the first run would already satisfy the
    // wait.
    void loopModeRestarts()
    {
        m_gl->makeCurrent();
        Player player = started("short.mov");
        QVERIFY(player);
        QVERIFY(player->acquire());
        player->play();
        // Past the end and back to the start at least once.
        bool late = false;
        QVERIFY(tickUntil(*player, [&] {
            if (player->position() > 0.6)
                late = true;
            return late && player->position() < 0.3 && !player->isEndOfItem();
        }));
        QVERIFY(!player->isFinished());
        player->release();
        player->stop();
    }

    void audioSettings()
    {
        m_gl->makeCurrent();
        Player player = started("long.mov");
        QVERIFY(player);
        // The casts give null when the attribute is missing or has another type, which the check
        // below catches.
        auto enabled = std::dynamic_pointer_cast<AttributeT<bool, NA_BOOL>>(player->findAttribute(AttributeKeys::AUDIO_ENABLED));
        auto level = std::dynamic_pointer_cast<AttributeT<double, NA_DOUBLE>>(player->findAttribute(AttributeKeys::AUDIO_LEVEL));
        QVERIFY(enabled && level);
        QCOMPARE(enabled->value(), true);
        QCOMPARE(level->value(), 1.0);
        // Values set before acquire have to be in force right after it. Enabled and muted are
        // opposites, and 0.25 is exact in both double and float, so the volume compares without
        // rounding.
        enabled->setValue(false);
        level->setValue(0.25);
        QVERIFY(player->acquire());
        QVERIFY(player->platformPlayer()->isMuted());
        QCOMPARE(player->platformPlayer()->volume(), 0.25f);
        enabled->setValue(true);
        // Passes the key of the changed attribute to the acquired player, which has to unmute
        // without a new acquire.
        player->onAttributesChanged({AttributeKeys::AUDIO_ENABLED});
        QVERIFY(!player->platformPlayer()->isMuted());
        player->release();
        player->stop();
    }

    // Hap through the player: a two-dimensional texture of the DXT blocks.
    void hapMovie()
    {
        m_gl->makeCurrent();
        Player player = started("hap.mov");
        QVERIFY(player);
        QCOMPARE(player->codecName(), std::string("Hap1"));
        QVERIFY(player->acquire());
        // A texture object may exist before it has a GL name, so the wait asks for both.
        QVERIFY(tickUntil(*player, [&] { return player->getTexture() && player->getTexture()->name != Texture::NoTexture; }));
        const std::shared_ptr<Texture> texture = player->getTexture();
        // Hap reports target 0 and is bound as GL_TEXTURE_2D, while the rectangle textures of the
        // other movies report 2.
        QCOMPARE(texture->target, 0);
        glBindTexture(GL_TEXTURE_2D, texture->name);
        GLint compressed = 0;
        // Non-zero means that level 0 is stored compressed, so the blocks were not expanded to
        // plain pixels on the way.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
        QVERIFY(compressed);
        player->release();
        player->stop();
    }

    // The snapshot is the tool's frame at 2 s.
    void snapshot()
    {
        m_gl->makeCurrent();
        Player player = started("long.mov");
        QVERIFY(player);
        QByteArray tool;
        // Seeking with the tool is exact enough here: long.mov has a key frame every 5 pictures at
        // 5 a second, so 2 s falls on one.
        QVERIFY(HapTool::run({"-ss", "2", "-i", clip("long.mov"), "-frames:v", "1", "-sws_flags", "bilinear",
                              "-pix_fmt", "bgra", "-f", "rawvideo", "-"}, &tool));
        QCOMPARE(tool.size(), 64 * 48 * 4);
        std::unique_ptr<KorBitmap> bitmap(player->snapshot(64, 48));
        QVERIFY(bitmap);
        QCOMPARE(bitmap->format, int(KorBitmap::BGRA8888));
        int worst = 0;
        // The bitmap's rows are stepped by bytesPerRow and the tool's by 64 * 4, as only the
        // latter are known to be packed.
        for (int y = 0; y < 48; ++y) {
            const std::uint8_t *row = bitmap->planes[0].data + y * bitmap->planes[0].bytesPerRow;
            for (int x = 0; x < 64 * 4; ++x)
                worst = std::max(worst, qAbs(int(row[x]) - int(quint8(tool[y * 64 * 4 + x]))));
        }
        QVERIFY2(worst <= 8, qPrintable(QString::number(worst)));

        // A Hap movie has no picture for it: zeroed.
        Player hap = started("hap.mov");
        std::unique_ptr<KorBitmap> none(hap->snapshot(8, 8));
        // The result is still a bitmap and not null. Its 8 rows are checked over 8 * 4 = 32 bytes
        // each, leaving out padding.
        QVERIFY(none);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x)
                QCOMPARE(int(none->planes[0].data[y * none->planes[0].bytesPerRow + x]), 0);
        player->stop();
        hap->stop();
    }
};

// The moc output is included below because a class with Q_OBJECT is defined in a .cpp file, where
// its slots would otherwise have no meta-object code.
KORVALITE_TEST_MAIN(TestAVFoundationPlayer)
#include "tst_avfoundation.moc"
