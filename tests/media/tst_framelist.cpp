#include "media/ffmpeg/framelist.h"

#include "media/ffmpeg/ffmpegplayer.h"
#include "tests/support/testmain.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr std::int64_t kMiB = 1048576;

// One MiB of BGRA pixels whose first byte is marker.
KorFFBitmap *megabyteBitmap(std::uint8_t marker = 0)
{
    KorFFBitmap *bitmap = KorFFBitmap::create(512, 512, KorBitmap::BGRA8888, 2048, std::size_t(kMiB));
    if (bitmap)
        bitmap->planes[0].data[0] = marker;
    return bitmap;
}

// A player that is never opened, whose eviction rule runs on fixed inputs.
class RulePlayer : public FFMPEGPlayer
{
public:
    RulePlayer() : FFMPEGPlayer("/nonexistent/rule-player.mov") {}

    bool canEvict(std::int64_t start, std::int64_t end) const override
    {
        return FFMPEGPlayer::canEvict(start, end, shown, decodeTarget, lastPacket, speedValue);
    }

    std::int64_t shown = 0;
    std::int64_t decodeTarget = -1;
    std::int64_t lastPacket = -1;
    double speedValue = 0;
};

QList<qint64> startsOf(const FFMPEGVideoTrack &track)
{
    QList<qint64> starts;
    for (const FFMPEGFrameSpan &span : track.spans())
        starts << span.start;
    return starts;
}

} // namespace

class TestFrameList : public QObject
{
    Q_OBJECT

private slots:
    void evictionRule_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<qint64>("shown");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("lastPacket");
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("evictable");

        // Forward: decoded up to 400 ms ahead of the 100 ms target.
        QTest::newRow("forward: stretch decoded ahead stays") << qint64(200000) << qint64(240000) << qint64(0)
                                                              << qint64(100000) << qint64(400000) << 1.0 << false;
        QTest::newRow("forward: frame behind the target goes") << qint64(0) << qint64(40000) << qint64(0)
                                                               << qint64(100000) << qint64(400000) << 1.0 << true;
        QTest::newRow("forward: frame ending past the last packet goes")
            << qint64(380000) << qint64(420000) << qint64(0) << qint64(100000) << qint64(400000) << 1.0 << true;
        QTest::newRow("forward: more than 5 s from the shown frame goes even ahead")
            << qint64(5000001) << qint64(5040000) << qint64(0) << qint64(100000) << qint64(6000000) << 1.0 << true;
        QTest::newRow("forward: exactly 5 s away is judged by the stretch")
            << qint64(5000000) << qint64(5040000) << qint64(0) << qint64(100000) << qint64(6000000) << 1.0 << false;
        // Backward: decoded from 500 ms up to the 1 s target.
        QTest::newRow("backward: stretch decoded backwards stays")
            << qint64(600000) << qint64(640000) << qint64(1000000) << qint64(1000000) << qint64(500000) << -1.0
            << false;
        QTest::newRow("backward: frame past the target goes")
            << qint64(990000) << qint64(1030000) << qint64(1000000) << qint64(1000000) << qint64(500000) << -1.0
            << true;
        QTest::newRow("paused: the stretch does not count") << qint64(200000) << qint64(240000) << qint64(0)
                                                            << qint64(100000) << qint64(400000) << 0.0 << true;
    }

    void evictionRule()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(qint64, shown);
        QFETCH(qint64, target);
        QFETCH(qint64, lastPacket);
        QFETCH(double, speed);
        QFETCH(bool, evictable);
        QCOMPARE(FFMPEGPlayer::canEvict(start, end, shown, target, lastPacket, speed), evictable);
    }

    // The budget is checked before a frame joins: the list may hold one frame
    // more than the budget, never two.
    void budgetExceededByOneFrameAtMost()
    {
        FFMPEGVideoTrack track(0, nullptr);
        track.setMaxBufferSizeMB(2);
        for (int i = 0; i < 5; ++i)
            track.addFrame(i * 40000, (i + 1) * 40000, megabyteBitmap());
        QCOMPARE(track.totalBytes(), 3 * kMiB);
        // The oldest went first.
        QCOMPARE(startsOf(track), (QList<qint64>{80000, 120000, 160000}));
    }

    void zeroBudget_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QList<qint64>>("remaining");

        // Frames at 0..200 ms, the one at 40 ms shown; the last decode target
        // was 80 ms and packets were read up to 160 ms.
        QTest::newRow("paused: only the current frame and the new one stay")
            << 0.0 << QList<qint64>{40000, 240000};
        QTest::newRow("forward: the stretch being played into stays too")
            << 1.0 << QList<qint64>{40000, 80000, 120000, 240000};
    }

    void zeroBudget()
    {
        QFETCH(double, speed);
        QFETCH(QList<qint64>, remaining);

        RulePlayer player;
        player.shown = 40000;
        player.decodeTarget = 80000;
        player.lastPacket = 160000;
        player.speedValue = speed;

        FFMPEGVideoTrack track(0, &player);
        track.setMaxBufferSizeMB(100);
        for (int i = 0; i < 6; ++i)
            track.addFrame(i * 40000, (i + 1) * 40000, megabyteBitmap());
        KorFFBitmap *current = track.makeNearestCurrent(40000, nullptr);
        QVERIFY(current);

        track.setMaxBufferSizeMB(0);
        track.addFrame(240000, 280000, megabyteBitmap());
        QCOMPARE(startsOf(track), remaining);
        QCOMPARE(track.bitmapNearest(40000), current);
    }

    // Over budget while playing forward, of two evictable frames the older one
    // goes first, wherever they lie.
    void olderEvictableFrameGoesFirst()
    {
        RulePlayer player;
        player.shown = 10000000;
        player.decodeTarget = 10040000;
        player.lastPacket = 10200000;
        player.speedValue = 1;

        FFMPEGVideoTrack track(0, &player);
        track.setMaxBufferSizeMB(2);
        track.addFrame(9000000, 9040000, megabyteBitmap());   // A: 1 s behind the shown frame
        track.addFrame(16000000, 16040000, megabyteBitmap()); // B: 6 s away
        track.addFrame(10000000, 10040000, megabyteBitmap()); // shown
        track.makeNearestCurrent(10000000, nullptr);

        track.addFrame(10080000, 10120000, megabyteBitmap());
        QCOMPARE(startsOf(track), (QList<qint64>{16000000, 10000000, 10080000}));
        track.addFrame(10120000, 10160000, megabyteBitmap());
        QCOMPARE(startsOf(track), (QList<qint64>{10000000, 10080000, 10120000}));
    }

    // Nothing the rule can let go: the list grows past the budget rather than
    // drop the current frame or the stretch being played into.
    void keptFramesOutliveTheBudget()
    {
        RulePlayer player;
        player.shown = 0;
        player.decodeTarget = 40000;
        player.lastPacket = 1000000;
        player.speedValue = 1;

        FFMPEGVideoTrack track(0, &player);
        track.setMaxBufferSizeMB(0);
        track.addFrame(0, 40000, megabyteBitmap());
        track.makeNearestCurrent(0, nullptr);
        for (int i = 1; i < 5; ++i)
            track.addFrame(i * 40000, (i + 1) * 40000, megabyteBitmap());
        QCOMPARE(track.frameCount(), 5);
    }

    void lookups()
    {
        FFMPEGVideoTrack track(0, nullptr);
        QVERIFY(!track.nearestFrame(0));
        QVERIFY(!track.bitmapNearest(0));
        QVERIFY(!track.nearestSpan(0).isValid());

        // Inserted out of time order, as after a seek.
        track.addFrame(200000, 240000, megabyteBitmap(1));
        track.addFrame(100000, 140000, megabyteBitmap(2));
        track.addFrame(0, 40000, megabyteBitmap(3));

        // [start, end): the end belongs to nobody.
        QCOMPARE(track.frameAt(100000)->start, qint64(100000));
        QCOMPARE(track.frameAt(139999)->start, qint64(100000));
        QVERIFY(!track.frameAt(140000));
        QVERIFY(!track.spanAt(140000).isValid());

        // 170 ms lies 30 ms from both 140 ms (an end) and 200 ms (a start):
        // the frame inserted first wins the tie.
        QCOMPARE(track.nearestFrame(170000)->start, qint64(200000));
        QCOMPARE(track.nearestFrame(160000)->start, qint64(100000));
        QCOMPARE(track.bitmapNearest(1000000)->planes[0].data[0], std::uint8_t(1));
        QCOMPARE(track.nearestSpan(50000).start, qint64(0));

        QVERIFY(track.hasFrameNear(108000, 8000));
        QVERIFY(!track.hasFrameNear(108001, 8000));
        QVERIFY(track.hasFrameNear(92000, 8000));

        QVERIFY(track.setEndOfFrameStartingAt(100000, 199999));
        QCOMPARE(track.spanAt(150000).end, qint64(199999));
        QVERIFY(!track.setEndOfFrameStartingAt(100001, 0));

        track.clear();
        QCOMPARE(track.frameCount(), 0);
        QCOMPARE(track.totalBytes(), qint64(0));
    }

    // Ends guessed from the average frame length count while every end learnt
    // so far came where its guess put it; once one came elsewhere, a frame
    // whose end is still a guess is shown only at its start, and found by the
    // nearest look-up as the uncertain frame that may hold the time.
    void guessedEndsCountUntilFrameTimesVary()
    {
        FFMPEGVideoTrack track(0, nullptr);
        // 40 ms guessed, learnt 40 ms (the next frame's start, less a
        // microsecond): a constant rate.
        track.addFrame(0, 40000, megabyteBitmap(1), false);
        track.addFrame(40000, 80000, megabyteBitmap(2), false);
        QVERIFY(track.setEndOfFrameStartingAt(0, 39999));
        QVERIFY(!track.frameTimesVary());
        KorFFBitmap *current = nullptr;
        QCOMPARE(track.makeCurrentAt(60000, false, current).start, qint64(40000));
        QCOMPARE(track.nearestSpan(60000).uncertain, false);

        // The third frame comes at 113 ms, not at 80: the guess was 33 ms off.
        track.addFrame(113000, 153000, megabyteBitmap(3), false);
        QVERIFY(track.setEndOfFrameStartingAt(40000, 112999));
        QVERIFY(track.frameTimesVary());
        QCOMPARE(track.makeCurrentAt(100000, false, current).start, qint64(40000));
        // Inside the third frame's guessed span, but its end is not known:
        // the next frame may start before 120 ms.
        QVERIFY(!track.makeCurrentAt(120000, false, current).isValid());
        QCOMPARE(track.makeCurrentAt(113000, false, current).start, qint64(113000));
        const FFMPEGFrameSpan guess = track.nearestSpan(120000);
        QCOMPARE(guess.start, qint64(113000));
        QVERIFY(guess.uncertain);
        // Past its guessed end it is still the frame that may hold the time:
        // no buffered frame starts between.
        QCOMPARE(track.nearestSpan(200000).start, qint64(113000));
        QVERIFY(track.nearestSpan(200000).uncertain);
        // The frame guessed as the last of the stream keeps its guess, known.
        QVERIFY(track.keepEndOfFrameStartingAt(113000));
        QCOMPARE(track.makeCurrentAt(120000, false, current).start, qint64(113000));
        QVERIFY(!track.nearestSpan(200000).uncertain);
        QVERIFY(!track.keepEndOfFrameStartingAt(113001));
        // The file's frame times vary whatever the list holds.
        track.clear();
        QVERIFY(track.frameTimesVary());
    }

    // Planar frames count every plane, the chroma planes of 4:2:0 at half
    // height.
    void planarBytes()
    {
        static std::uint8_t luma[64 * 48];
        static std::uint8_t chroma[2][32 * 24];
        std::vector<KorBitmap::Plane> planes(3);
        planes[0].bytesPerRow = 64;
        planes[0].data = luma;
        planes[1].bytesPerRow = 32;
        planes[1].data = chroma[0];
        planes[2].bytesPerRow = 32;
        planes[2].data = chroma[1];

        FFMPEGVideoTrack track(0, nullptr);
        track.addFrame(0, 40000, new KorFFBitmap(KorBitmapFormat{KorBitmap::YUV420P, 64, 48}, planes, nullptr));
        QCOMPARE(track.totalBytes(), qint64(64 * 48 + 2 * 32 * 24));
    }

    void currentBitmapSwitch()
    {
        FFMPEGVideoTrack track(0, nullptr);
        track.addFrame(0, 40000, megabyteBitmap());
        track.addFrame(40000, 80000, megabyteBitmap());

        KorFFBitmap *first = track.makeNearestCurrent(0, nullptr);
        QVERIFY(first && !first->isReusable());
        KorFFBitmap *second = track.makeNearestCurrent(50000, first);
        QVERIFY(second && second != first);
        QVERIFY(first->isReusable());
        QVERIFY(!second->isReusable());

        // The first frame may go now, the second may not.
        track.setMaxBufferSizeMB(0);
        track.addFrame(80000, 120000, megabyteBitmap());
        QCOMPARE(startsOf(track), (QList<qint64>{40000, 80000}));
    }

    // A worker keeps adding past the budget while the main thread switches its
    // current bitmap and reads it: the bitmap it holds is never freed under it.
    void currentBitmapSurvivesConcurrentEviction()
    {
        FFMPEGVideoTrack track(0, nullptr);
        track.setMaxBufferSizeMB(3);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            for (int i = 0; i < 400; ++i)
                track.addFrame(i * 40000, (i + 1) * 40000, megabyteBitmap(std::uint8_t(i % 200 + 1)));
            done.store(true);
        });
        KorFFBitmap *current = nullptr;
        int checks = 0;
        int badMarkers = 0;
        while (!done.load() || checks == 0) {
            current = track.makeNearestCurrent(std::int64_t(checks % 400) * 40000, current);
            if (current) {
                // Reading and writing the pixels of the current bitmap outside
                // the mutex is what the main thread's upload does.
                const std::uint8_t marker = current->planes[0].data[0];
                if (marker < 1 || marker > 200)
                    ++badMarkers;
                current->planes[0].data[kMiB - 1] = marker;
            }
            ++checks;
        }
        worker.join();
        QCOMPARE(badMarkers, 0);
        QVERIFY(track.frameCount() <= 5);
    }
};

KORVALITE_TEST_MAIN(TestFrameList)
#include "tst_framelist.moc"
