/*
 * Checks how a visual shares out its media source: when it acquires and releases it, when the
 * source plays, and when a new frame is announced. A test attaches a started test source, drives
 * the visual through its public calls and then reads the result from the source's own counters,
 * from signals or from the captured log. The longer scenarios are tables whose strings hold one
 * letter for each call, run from left to right. Frame times are passed in by hand, so no test
 * waits for a clock.
 */
#include "ui/media/visual.h"

#include "core/log.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "tests/ui/media/framesource.h"

#include <QtTest/QSignalSpy>

namespace {

VisualRecord movieRecord()
{
    VisualRecord record;
    record.type = 0;
    record.name = QStringLiteral("clip");
    return record;
}

// A movie visual with a started test source attached.
struct Fixture {
    // Declared before the visual, so it is built first and destroyed last. This second owner also
    // keeps the source alive while the visual is detached, so a test can still read its counters
    // or attach it again.
    std::shared_ptr<FrameSource> source = std::make_shared<FrameSource>();
    KVVisual visual{movieRecord()};

    Fixture()
    {
        // Starting the source does not count as using it: its user count is still 0 until the
        // visual itself is started.
        source->start();
        visual.setSource(source, false);
    }
};

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. Every run
// builds its own visual and source, so no count carries over from one row to the next.
class TestVisual : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two counts are followed side by side. Over start, start, stop, stop the visual's own count
    // goes 1, 2, 1, 0, while the source sees a single user from the first start to the last stop.
    void startAndStopPairUsers()
    {
        Fixture f;
        QCOMPARE(f.source->userCount(), 0);
        QVERIFY(!f.visual.isRunning());
        f.visual.start();
        QCOMPARE(f.visual.userCount(), 1);
        QCOMPARE(f.source->userCount(), 1);
        QVERIFY(f.visual.isRunning());
        f.visual.start();
        QCOMPARE(f.source->userCount(), 1); // acquired once, by the first user
        f.visual.stop();
        QVERIFY(f.visual.isRunning());
        f.visual.stop();
        QCOMPARE(f.visual.userCount(), 0);
        QCOMPARE(f.source->userCount(), 0);
        QCOMPARE(f.source->activations, 1);
        QCOMPARE(f.source->deactivations, 1);
    }

    void startSeeksToTheBeginning()
    {
        Fixture f;
        // Set before the start, so that a start which left the position alone would still show
        // 4.0.
        f.source->setPositionSeconds(4.0);
        f.visual.start();
        QCOMPARE(f.source->position(), 0.0);
    }

    void keepRunning_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("running");
        // s start, t stop, f stop(true), k keep on, K keep off, a re-attach
        QTest::newRow("last stop stops") << "st" << false;
        // The visual's count goes 1, then 0, yet the source keeps its one user because of the keep
        // flag.
        QTest::newRow("kept running outlives the last stop") << "kst" << true;
        QTest::newRow("forced stop by the last user") << "ksf" << false;
        // Forcing overrides the keep flag, not the other users: the count goes from 2 to 1 and the
        // source stays acquired.
        QTest::newRow("forced stop with two users keeps it") << "ssf" << true;
        QTest::newRow("keep off with no users stops") << "kstK" << false;
        QTest::newRow("keep on alone starts nothing") << "k" << false;
        // The flag alone acquires nothing, but attaching a source while it is set does, even with
        // no user counted.
        QTest::newRow("keep on starts at the next attach") << "ka" << true;
    }

    void keepRunning()
    {
        QFETCH(QString, steps);
        QFETCH(bool, running);
        Fixture f;
        for (const QChar step : steps) {
            switch (step.toLatin1()) {
            case 's': f.visual.start(); break;
            case 't': f.visual.stop(); break;
            case 'f': f.visual.stop(true); break;
            case 'k': f.visual.setKeepRunning(true); break;
            case 'K': f.visual.setKeepRunning(false); break;
            case 'a':
                // Detached first, so that the next call attaches a source anew instead of handing
                // over the one already held.
                f.visual.setSource(nullptr, false);
                f.visual.setSource(f.source, false);
                break;
            }
        }
        QCOMPARE(f.visual.isRunning(), running);
        // The source has one user at most, whether users, the keep flag or both hold it.
        QCOMPARE(f.source->userCount(), running ? 1 : 0);
    }

    void detachingReleasesTheSource()
    {
        Fixture f;
        f.visual.start();
        // Created after the start, so that only signals from the detachment are counted.
        QSignalSpy changed(&f.visual, &KVVisual::mediaSourceChanged);
        LogCapture log;
        f.visual.setSource(nullptr, true);
        QCOMPARE(f.source->userCount(), 0);
        // The source reports its release, then the visual its detachment.
        QCOMPARE(changed.count(), 2);
        QVERIFY(log.contains(QStringLiteral("stopping visual")));
        // The user is still counted: a new source is acquired for it.
        auto other = std::make_shared<FrameSource>();
        other->start();
        f.visual.setSource(other, true);
        QCOMPARE(other->userCount(), 1);
    }

    // The visual's count follows its callers, not the source's success: a failed start still has
    // to be paired with a stop, and isRunning() tells whether the source was really acquired.
    void failedAcquisitionKeepsCounting()
    {
        Fixture f;
        f.source->failActivation = true;
        f.visual.start();
        QCOMPARE(f.visual.userCount(), 1);
        QVERIFY(!f.visual.isRunning());
        QVERIFY(!f.visual.texture());
        f.visual.stop();
        QCOMPARE(f.visual.userCount(), 0);
    }

    // An unmatched release is a caller's mistake: logged, the count stays at 0,
    // and the next real start still acquires the source.
    void unmatchedReleases_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("logged");
        QTest::newRow("stop") << 0 << "unmatched stop";
        QTest::newRow("forced stop") << 1 << "unmatched stop";
        QTest::newRow("pause request") << 2 << "unmatched pause request";
        QTest::newRow("audio request release") << 3 << "unmatched audio request release";
    }

    void unmatchedReleases()
    {
        QFETCH(int, which);
        QFETCH(QString, logged);
        Fixture f;
        LogCapture log;
        switch (which) {
        case 0: f.visual.stop(); break;
        case 1: f.visual.stop(true); break;
        case 2: f.visual.pauseRequest(); break;
        case 3: f.visual.stopAudioRequest(); break;
        }
        QVERIFY2(log.contains(logged), qPrintable(log.texts().join(QLatin1Char('\n'))));
        QCOMPARE(f.visual.userCount(), 0);
        QCOMPARE(f.visual.playRequestCount(), 0);
        QCOMPARE(f.visual.audioRequestCount(), 0);

        // Nothing went below zero: one start and one request act at once.
        f.visual.start();
        // A count left at -1 would only have come back to 0 with this start.
        QCOMPARE(f.source->userCount(), 1);
        f.visual.playRequest();
        QVERIFY(f.source->isPlaying());
        f.visual.startAudioRequest();
        QCOMPARE(f.visual.audioRequestCount(), 1);
    }

    // The media plays only while it is in use, a view asks for it and the
    // user's choice is play.
    void playState_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("playing");
        // s start, t stop, p playRequest, P pauseRequest, y setPlaying(true), n setPlaying(false)
        QTest::newRow("in use, no request") << "s" << false;
        QTest::newRow("in use and requested") << "sp" << true;
        QTest::newRow("requested but not in use") << "p" << false;
        QTest::newRow("two requests, one released") << "sppP" << true;
        QTest::newRow("two requests, both released") << "sppPP" << false;
        QTest::newRow("user paused") << "spn" << false;
        QTest::newRow("user paused then plays") << "spny" << true;
        // The pause is remembered and still holds when the request arrives later.
        QTest::newRow("user paused before the request") << "snp" << false;
        QTest::newRow("play chosen again changes nothing") << "spy" << true;
    }

    void playState()
    {
        QFETCH(QString, steps);
        QFETCH(bool, playing);
        Fixture f;
        for (const QChar step : steps) {
            switch (step.toLatin1()) {
            case 's': f.visual.start(); break;
            case 't': f.visual.stop(); break;
            case 'p': f.visual.playRequest(); break;
            case 'P': f.visual.pauseRequest(); break;
            case 'y': f.visual.setPlaying(true); break;
            case 'n': f.visual.setPlaying(false); break;
            }
        }
        QCOMPARE(f.source->isPlaying(), playing);
    }

    void userChoiceIsStoredWithoutASource()
    {
        KVVisual visual;
        QVERIFY(visual.isPlaying());
        visual.setPlaying(false);
        QVERIFY(!visual.isPlaying());
        QCOMPARE(visual.storedValues().value(QStringLiteral("IS_PLAYING")), QVariant(false));

        // Attached later and requested: it stays paused, as the user left it.
        auto source = std::make_shared<FrameSource>();
        source->start();
        // With no source yet, the use and the request are only counted; setSource() then acts on
        // both.
        visual.start();
        visual.playRequest();
        visual.setSource(source, false);
        QVERIFY(visual.isRunning());
        QVERIFY(!source->isPlaying());
        // Use and request are already in place, so the choice alone sets the source playing.
        visual.setPlaying(true);
        QVERIFY(source->isPlaying());
    }

    // The same order of calls as with a stored pause, but with the user's choice left at its
    // default, which is play.
    void attachingAppliesThePlayState()
    {
        KVVisual visual;
        visual.start();
        visual.playRequest();
        auto source = std::make_shared<FrameSource>();
        source->start();
        visual.setSource(source, false);
        QVERIFY(source->isPlaying());
    }

    // Requests are counted even though the visual is never started, and play and audio requests
    // are counted apart.
    void requestCounts()
    {
        Fixture f;
        f.visual.playRequest();
        f.visual.playRequest();
        f.visual.startAudioRequest();
        QCOMPARE(f.visual.playRequestCount(), 2);
        QCOMPARE(f.visual.audioRequestCount(), 1);
        f.visual.pauseRequest();
        f.visual.stopAudioRequest();
        QCOMPARE(f.visual.playRequestCount(), 1);
        QCOMPARE(f.visual.audioRequestCount(), 0);
    }

    void stillImageHasNoPlayState()
    {
        KVVisual visual;
        auto source = std::make_shared<StillSource>();
        source->start();
        visual.setSource(source, false);
        visual.start();
        visual.playRequest();
        visual.setPlaying(false);
        // Being in use does not depend on playing: the source stays acquired after the pause.
        QVERIFY(visual.isRunning());
        QVERIFY(!visual.isPlaying());
    }

    // Each new frame is announced once, with the position, and only while in use.
    void triggerAnnouncesEachFrameOnce()
    {
        Fixture f;
        QSignalSpy images(&f.visual, &KVVisual::newImageAvailable);
        QSignalSpy times(&f.visual, &KVVisual::currentTimeChanged);
        const boost::posix_time::ptime t0 = VisualSource::localTimeNow();

        // Delivered before anyone uses the visual. The frame is not lost: the first trigger after
        // the start announces it.
        f.source->deliverFrame();
        f.visual.trigger(t0);
        QCOMPARE(images.count(), 0); // not in use
        QVERIFY(!f.visual.hasFrame());
        QVERIFY(!f.visual.texture());
        QCOMPARE(f.source->textureCalls, 0);

        f.visual.start();
        QVERIFY(f.visual.hasFrame());
        // Set after the start, since starting seeks back to 0.
        f.source->setPositionSeconds(1.2345);
        f.visual.trigger(t0 + boost::posix_time::milliseconds(16));
        QCOMPARE(images.count(), 1);
        QCOMPARE(times.count(), 1);
        // The position is announced in whole milliseconds: 1.2345 s is 1234.5 ms and arrives as
        // 1234.
        QCOMPARE(times.first().first().value<quint64>(), quint64(1234));
        f.visual.trigger(t0 + boost::posix_time::milliseconds(33));
        // No frame was delivered since the last trigger, so a later time alone announces nothing.
        QCOMPARE(images.count(), 1);
        f.source->deliverFrame();
        f.visual.trigger(t0 + boost::posix_time::milliseconds(50));
        QCOMPARE(images.count(), 2);

        const std::shared_ptr<Texture> texture = f.visual.texture();
        QVERIFY(texture);
        QCOMPARE(texture->width, 640u);
        QCOMPARE(texture->height, 480u);
        // The frame bears the time of the trigger that took it, 50 ms after t0, not that of its
        // delivery.
        QCOMPARE(f.source->lastFrameTime(), t0 + boost::posix_time::milliseconds(50));

        f.visual.stop();
        QVERIFY(!f.visual.hasFrame());
        QVERIFY(!f.visual.texture());
    }
};

KORVALITE_TEST_MAIN(TestVisual)
#include "tst_visual.moc"
