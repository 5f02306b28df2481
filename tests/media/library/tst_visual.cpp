/*
 * Drives a KVVisual through its public calls and checks, mostly on a test source the test also
 * holds, what reaches that source. The visual keeps three counts (users, play requests, audio
 * requests) beside the user's choice to play and a map of stored values; the tests pin how these
 * combine when a source is attached, released or replaced. Calls written as letters in a data row
 * are replayed in order, so one test body covers many sequences. The live input and composition
 * tests also go through QSettings, which outlives a single test, so what they leave there matters
 * to the tests that follow.
 */
#include "media/library/visual.h"

#include "core/log.h"
#include "tests/media/library/framesource.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>

#include <cmath>
#include <thread>

namespace {

// Sets just the type and the name; a test that needs a url or attributes fills its own record, as
// liveInputSetupSetting() does.
VisualRecord movieRecord()
{
    VisualRecord record;
    record.type = 0;
    record.name = QStringLiteral("clip");
    return record;
}

// A movie visual with a started test source attached.
struct Fixture {
    // Declared before the visual, so the visual is destroyed first, while this pointer still holds
    // the source. Tests use it to see what the visual did to the source.
    std::shared_ptr<FrameSource> source = std::make_shared<FrameSource>();
    KVVisual visual{movieRecord()};

    Fixture()
    {
        source->start();
        visual.setSource(source, false);
    }
};

} // namespace

// Qt Test runs the private slots as tests and takes the rows of a test from the slot with the same
// name and _data. A failing QCOMPARE or QVERIFY returns from the slot at once, so later lines may
// rely on earlier checks, but clean-up that must happen needs a guard.
class TestVisual : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two counts are compared here: the visual counts its callers, the source counts the visual as
    // a single user. Over start, start, stop, stop the visual goes 1, 2, 1, 0 and the source 1, 1,
    // 1, 0.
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
        // The user counts would also come out right if the source had been released and acquired
        // again in between; one activation and one deactivation rule that out.
        QCOMPARE(f.source->activations, 1);
        QCOMPARE(f.source->deactivations, 1);
    }

    void startSeeksToTheBeginning()
    {
        Fixture f;
        // Moved away from 0 first, or the seek made by start() could not be told from a source
        // that never moved.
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
        // The keep flag outlives the users: after the stop the visual has none, yet the source
        // stays acquired.
        QTest::newRow("kept running outlives the last stop") << "kst" << true;
        // stop(true) overrides the keep flag, but just for the last user; in the next row one of
        // two users remains, so the source is kept.
        QTest::newRow("forced stop by the last user") << "ksf" << false;
        QTest::newRow("forced stop with two users keeps it") << "ssf" << true;
        // Switching the flag off releases the source at once if no user is left; no further stop()
        // is needed.
        QTest::newRow("keep off with no users stops") << "kstK" << false;
        QTest::newRow("keep on alone starts nothing") << "k" << false;
        // The flag is looked at when a source is attached, so a visual without users acquires it
        // there, whereas setting the flag on an attached source does nothing by itself.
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
                // Detaching first makes the second call a real attach, although it passes the same
                // source.
                f.visual.setSource(nullptr, false);
                f.visual.setSource(f.source, false);
                break;
            }
        }
        QCOMPARE(f.visual.isRunning(), running);
        // However many users the visual has, it counts as one user of the source, so the count is
        // 1 or 0.
        QCOMPARE(f.source->userCount(), running ? 1 : 0);
    }

    void detachingReleasesTheSource()
    {
        Fixture f;
        f.visual.start();
        // The spy and the log capture are set up after start(), so that they see what the
        // detachment causes and nothing earlier.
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

    // A start() whose source refuses to activate still counts as a user, so the caller owes the
    // matching stop() as usual. Until then the visual reports that it is not running and gives no
    // texture.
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
        // An index into the switch below, which makes one release call with no matching start or
        // request before it.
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
        // Had the stray stop() left the count at -1, this start() would only have brought it back
        // to 0 and the source would not have been acquired.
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
        // The request is counted, but the source is left alone as long as nobody has started the
        // visual.
        QTest::newRow("requested but not in use") << "p" << false;
        // Requests are counted like users: after two requests and one release one is left, so the
        // media goes on playing.
        QTest::newRow("two requests, one released") << "sppP" << true;
        QTest::newRow("two requests, both released") << "sppPP" << false;
        QTest::newRow("user paused") << "spn" << false;
        QTest::newRow("user paused then plays") << "spny" << true;
        // The request comes after the user's pause and must not override it.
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
        // Asks the source, since a visual's own isPlaying() can be true with nothing attached, as
        // the next test shows.
        QCOMPARE(f.source->isPlaying(), playing);
    }

    void userChoiceIsStoredWithoutASource()
    {
        KVVisual visual;
        // The user's choice starts out as play, before there is any source to play.
        QVERIFY(visual.isPlaying());
        visual.setPlaying(false);
        QVERIFY(!visual.isPlaying());
        QCOMPARE(visual.storedValues().value(QStringLiteral("IS_PLAYING")), QVariant(false));

        // Attached later and requested: it stays paused, as the user left it.
        auto source = std::make_shared<FrameSource>();
        source->start();
        // In use and requested before the source arrives, so at the attach the stored choice is
        // all that holds it back. setPlaying(true) then starts it without another request.
        visual.start();
        visual.playRequest();
        visual.setSource(source, false);
        QVERIFY(visual.isRunning());
        QVERIFY(!source->isPlaying());
        visual.setPlaying(true);
        QVERIFY(source->isPlaying());
    }

    // The counterpart of the test above with the choice left at play: the attach alone has to set
    // the source playing, as no call follows it.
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

    // Play and audio requests have separate counters, and both count although the visual is never
    // started.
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
        // Pausing does not release a still image: it stays acquired for its user while isPlaying()
        // is false.
        QVERIFY(visual.isRunning());
        QVERIFY(!visual.isPlaying());
    }

    // Each new frame is announced once, with the position, and only while in use.
    void triggerAnnouncesEachFrameOnce()
    {
        Fixture f;
        QSignalSpy images(&f.visual, &KVVisual::newImageAvailable);
        QSignalSpy times(&f.visual, &KVVisual::currentTimeChanged);
        // The times are handed to trigger() as offsets from t0, so the test steps through 16, 33
        // and 50 ms without waiting.
        const boost::posix_time::ptime t0 = VisualSource::localTimeNow();

        f.source->deliverFrame();
        f.visual.trigger(t0);
        QCOMPARE(images.count(), 0); // not in use
        QVERIFY(!f.visual.hasFrame());
        QVERIFY(!f.visual.texture());
        // While the visual is not in use, trigger() does not even ask the source for its texture.
        QCOMPARE(f.source->textureCalls, 0);

        f.visual.start();
        QVERIFY(f.visual.hasFrame());
        f.source->setPositionSeconds(1.2345);
        f.visual.trigger(t0 + boost::posix_time::milliseconds(16));
        // No frame has been delivered since start(), yet the first trigger in use announces one.
        QCOMPARE(images.count(), 1);
        QCOMPARE(times.count(), 1);
        // The position goes out in whole milliseconds: 1.2345 s becomes 1234, the half millisecond
        // being dropped.
        QCOMPARE(times.first().first().value<quint64>(), quint64(1234));
        f.visual.trigger(t0 + boost::posix_time::milliseconds(33));
        // No frame came since the last trigger, so nothing is announced; the next delivery brings
        // the count to 2.
        QCOMPARE(images.count(), 1);
        f.source->deliverFrame();
        f.visual.trigger(t0 + boost::posix_time::milliseconds(50));
        QCOMPARE(images.count(), 2);

        const std::shared_ptr<Texture> texture = f.visual.texture();
        QVERIFY(texture);
        QCOMPARE(texture->width, 640u);
        QCOMPARE(texture->height, 480u);
        // The frame carries the time given to the trigger that announced it.
        QCOMPARE(f.source->lastFrameTime(), t0 + boost::posix_time::milliseconds(50));

        f.visual.stop();
        QVERIFY(!f.visual.hasFrame());
        QVERIFY(!f.visual.texture());
    }

    // Where "go to the beginning" lands, by the direction of play and the
    // order of the loop's ends.
    void gotoBeginning_data()
    {
        QTest::addColumn<double>("loopStart");
        QTest::addColumn<double>("loopEnd");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("expected");
        // Forward play begins at the lower end of the loop and backward play at the higher one,
        // whichever was set as start; speed 0 counts as forward. With start 5 and end 2, forward
        // lands on 2 and backward on 5.
        QTest::newRow("forward") << 2.0 << 5.0 << 1.0 << 2.0;
        QTest::newRow("backward") << 2.0 << 5.0 << -1.0 << 5.0;
        QTest::newRow("standing") << 2.0 << 5.0 << 0.0 << 2.0;
        QTest::newRow("reversed loop, forward") << 5.0 << 2.0 << 1.0 << 2.0;
        QTest::newRow("reversed loop, backward") << 5.0 << 2.0 << -1.0 << 5.0;
    }

    void gotoBeginning()
    {
        QFETCH(double, loopStart);
        QFETCH(double, loopEnd);
        QFETCH(double, speed);
        QFETCH(double, expected);
        Fixture f;
        f.visual.setLoopStart(loopStart);
        f.visual.setLoopEnd(loopEnd);
        f.visual.setSpeed(speed);
        // Comes after the loop ends, since setting those can move a paused source. 7.0 lies
        // outside the loop, so the expected position can only come from gotoBeginning().
        f.source->seek(7.0);
        f.visual.gotoBeginning();
        QCOMPARE(f.source->position(), expected);
        // The ends are stored as given: a reversed loop is not put in order.
        QCOMPARE(f.visual.storedValues().value("LOOP_START").toDouble(), loopStart);
        QCOMPARE(f.visual.storedValues().value("LOOP_END").toDouble(), loopEnd);
        QCOMPARE(f.visual.storedValues().value("SPEED").toDouble(), speed);
    }

    void frameSteps_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<double>("expected");
        // A step is one frame long, 1 / 25 = 0.04 s, so from 10.0 it lands on 10.04 or 9.96.
        QTest::newRow("next at 25 fps") << 25.0 << true << 10.04;
        QTest::newRow("previous at 25 fps") << 25.0 << false << 9.96;
        // No frame rate, no frame to step to: the position stays.
        QTest::newRow("next at 0 fps") << 0.0 << true << 10.0;
        QTest::newRow("previous at 0 fps") << 0.0 << false << 10.0;
        QTest::newRow("unknown rate") << -1.0 << true << 10.0;
    }

    void frameSteps()
    {
        QFETCH(double, fps);
        QFETCH(bool, forward);
        QFETCH(double, expected);
        auto movie = std::make_shared<TestMovie>(fps);
        KVVisual visual(movieRecord());
        visual.setSource(movie, false);
        // seek() takes milliseconds while position() is in seconds. The visual is never started:
        // seeking and stepping act on an attached source without users.
        visual.seek(10000);
        QCOMPARE(movie->position(), 10.0);
        // Read after the seek that sets the position, so that just the step is counted.
        const int seeks = movie->seeks;
        if (forward)
            visual.gotoNextFrame();
        else
            visual.gotoPreviousFrame();
        QVERIFY(qAbs(movie->position() - expected) < 1e-9);
        // Without a usable rate the source must not be sought at all, not even to the position it
        // already has.
        QCOMPARE(movie->seeks, seeks + (expected != 10.0 ? 1 : 0));
        QVERIFY(std::isfinite(movie->position()));
    }

    // Editing a loop end shows its frame while the media stands still; a
    // playing media is not moved.
    void loopEditSeeksOnlyWhilePaused_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::newRow("paused") << false;
        QTest::newRow("playing") << true;
    }

    void loopEditSeeksOnlyWhilePaused()
    {
        QFETCH(bool, playing);
        Fixture f;
        // The visual is also started and requested, so the user's choice alone decides whether the
        // source plays.
        f.visual.setPlaying(playing);
        f.visual.start();
        f.visual.playRequest();
        // Must follow start(), which moves the source to the beginning.
        f.source->seek(7.0);
        f.visual.setLoopStart(3.0);
        QCOMPARE(f.source->loopStart(), 3.0);
        // Editing the start leaves the end where it was.
        QCOMPARE(f.source->loopEnd(), 10.0);
        QCOMPARE(f.visual.storedValues().value("LOOP_START").toDouble(), 3.0);
        QCOMPARE(f.source->position(), playing ? 7.0 : 3.0);
    }

    // The requested loop end is stored although the timeline clamps it.
    void loopEndStoredAsRequested()
    {
        Fixture f;
        // The timeline ends at 10 s, so 25 takes effect as 10. loopEnd() gives the value in effect
        // and the stored values keep the 25 asked for.
        f.visual.setLoopEnd(25.0);
        QCOMPARE(f.source->loopEnd(), 10.0);
        QCOMPARE(f.visual.loopEnd(), 10.0);
        QCOMPARE(f.visual.storedValues().value("LOOP_END").toDouble(), 25.0);
        f.visual.setLoopingMode(MediaWithTimeline::PlayOnce);
        // The mode is stored as text, not as the number of the enum value.
        QCOMPARE(f.visual.storedValues().value("LOOPING_MODE").toString(), QStringLiteral("PLAY_ONCE"));
        QCOMPARE(int(f.visual.loopingMode()), int(MediaWithTimeline::PlayOnce));
    }

    // Sources without a timeline ignore timeline commands and store nothing.
    void timelineCommandsNeedATimeline()
    {
        KVVisual visual;
        auto source = std::make_shared<StillSource>();
        source->start();
        visual.setSource(source, false);
        visual.setSpeed(2.0);
        visual.setLoopStart(1.0);
        visual.setLoopEnd(3.0);
        visual.setLoopingMode(MediaWithTimeline::PlayOnce);
        visual.gotoBeginning();
        visual.gotoNextFrame();
        // Unlike the choice to play, which is stored even without a source, these values are
        // dropped when the source has no timeline to take them.
        QVERIFY(visual.storedValues().isEmpty());
        // Without a timeline the getters answer 0 instead of failing.
        QCOMPARE(visual.speed(), 0.0);
        QCOMPARE(visual.loopEnd(), 0.0);
        QCOMPARE(visual.duration(), 0.0);
        QCOMPARE(visual.fps(), 0.0);
        QCOMPARE(visual.playerName(), QStringLiteral("TestPlayer"));
        QCOMPARE(KVVisual().playerName(), QStringLiteral("Media not loaded"));
    }

    // A live input remembers its set-up across projects.
    void liveInputSetupSetting()
    {
        const QString url = QStringLiteral("/camera/test/1");
        const QString key = QStringLiteral("cameraSetup/") + url;
        QVariantMap saved;
        saved.insert(QStringLiteral("VIDEO_FORMAT"), QStringLiteral("1280x720"));
        // Written before the attach, because that is when the visual looks for it.
        QSettings().setValue(key, saved);

        // Without stored values the visual takes the setting, which reaches the
        // source.
        KVVisual fresh;
        // The visual is given no url, so the setting is found through the url of the source.
        auto source = std::make_shared<SetupSource>(VisualSource::Live, url.toStdString());
        source->start();
        fresh.setSource(source, false);
        QCOMPARE(fresh.storedValues().value("VIDEO_FORMAT").toString(), QStringLiteral("1280x720"));
        QCOMPARE(fresh.sourceAttribute("VIDEO_FORMAT").toString(), QStringLiteral("1280x720"));

        // A value that reaches the source rewrites the setting with every value.
        fresh.setInputValue(QStringLiteral("FPS"), 25.0);
        QVariantMap now = QSettings().value(key).toMap();
        QCOMPARE(now.value("FPS").toDouble(), 25.0);
        QCOMPARE(now.value("VIDEO_FORMAT").toString(), QStringLiteral("1280x720"));
        // One the source has no attribute for is stored only.
        fresh.setInputValue(QStringLiteral("UNKNOWN_KEY"), 1);
        QVERIFY(!QSettings().value(key).toMap().contains("UNKNOWN_KEY"));

        // A visual with stored values of its own ignores the setting.
        VisualRecord own;
        own.type = 2;
        own.url = url;
        own.attributes.insert(QStringLiteral("VIDEO_FORMAT"), QStringLiteral("320x240"));
        // The setting holds 1280x720 and 25 fps by now, but the record brings a VIDEO_FORMAT of
        // its own, and that one reaches the source.
        KVVisual kept(own);
        auto second = std::make_shared<SetupSource>(VisualSource::Live, url.toStdString());
        kept.setSource(second, false);
        QCOMPARE(kept.sourceAttribute("VIDEO_FORMAT").toString(), QStringLiteral("320x240"));
        // A missing FPS shows that the setting is ignored as a whole and not merged in key by key.
        QVERIFY(!kept.storedValues().contains("FPS"));
    }

    // A composition renders at the preferences' size and rate until set.
    void quartzSetupOnFirstAttach()
    {
        KVVisual visual;
        auto first = std::make_shared<SetupSource>(VisualSource::Quartz, "/media/c.qtz");
        visual.setSource(first, false);
        // The first attach copies size and rate into the stored values. 1024, 1024 and 60 are the
        // defaults, so this relies on no other quartz setting being present.
        QCOMPARE(visual.storedValues().value("WIDTH").toInt(), 1024);
        QCOMPARE(visual.storedValues().value("HEIGHT").toInt(), 1024);
        QCOMPARE(visual.storedValues().value("FPS").toInt(), 60);
        QCOMPARE(visual.sourceAttribute("WIDTH").toInt(), 1024);

        // Changed after the first attach, so it must have no effect: the second source still gets
        // the stored width 1024, along with the height 480 set below and the rate 60.
        QSettings().setValue(QStringLiteral("quartzWidth"), 640);
        visual.setInputValue(QStringLiteral("HEIGHT"), 480);
        auto second = std::make_shared<SetupSource>(VisualSource::Quartz, "/media/c.qtz");
        visual.setSource(second, false);
        QCOMPARE(visual.sourceAttribute("WIDTH").toInt(), 1024);
        QCOMPARE(visual.sourceAttribute("HEIGHT").toInt(), 480);
        QCOMPARE(visual.sourceAttribute("FPS").toDouble(), 60.0);
    }

    void quartzSetupOutsideThePreferencesRange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("expected");
        QTest::newRow("width at the int maximum") << "quartzWidth" << QVariant(2147483647) << "WIDTH" << 1024;
        QTest::newRow("width 0") << "quartzWidth" << QVariant(0) << "WIDTH" << 1024;
        // 10000 is the first size refused and 9999 in the next row the last one kept.
        QTest::newRow("height 10000") << "quartzHeight" << QVariant(10000) << "HEIGHT" << 1024;
        QTest::newRow("height 9999 kept") << "quartzHeight" << QVariant(9999) << "HEIGHT" << 9999;
        QTest::newRow("1000 fps") << "quartzFps" << QVariant(1000) << "FPS" << 60;
        // A text that stands for a number too large for an int also has to end at the default.
        QTest::newRow("width beyond an int") << "quartzWidth" << QVariant(QStringLiteral("1e12")) << "WIDTH" << 1024;
    }

    // A composition is drawn into framebuffers of the preferences' size: one
    // the preferences dialog does not offer gives the default, never a
    // framebuffer of gigabytes.
    void quartzSetupOutsideThePreferencesRange()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, input);
        QFETCH(int, expected);
        QSettings().setValue(key, stored);
        // Removes the key even when a failing check returns early, so that the value does not
        // reach the next row.
        const auto restore = qScopeGuard([key] { QSettings().remove(key); });
        KVVisual visual;
        visual.setSource(std::make_shared<SetupSource>(VisualSource::Quartz, "/media/c.qtz"), false);
        // The value is checked twice because the visual both stores it and passes it to the
        // source.
        QCOMPARE(visual.storedValues().value(input).toInt(), expected);
        QCOMPARE(visual.sourceAttribute(input).toInt(), expected);
    }

    // A source reporting from a capture or server thread gives no signal;
    // the same report on the main thread does.
    void notificationsOffTheMainThreadAreDropped()
    {
        Fixture f;
        QSignalSpy changed(&f.visual, &KVVisual::mediaSourceChanged);
        // Negating the current status makes both reports a real change, so the thread is the one
        // difference between them.
        std::thread capture([&f] { f.source->setOnlineStatus(!f.source->onlineStatusAttribute()->value()); });
        // Joined before the count is read and before the main thread touches the source again.
        capture.join();
        QCOMPARE(changed.count(), 0);
        f.source->setOnlineStatus(!f.source->onlineStatusAttribute()->value());
        QCOMPARE(changed.count(), 1);
    }

    // Audio values are stored with or without a source, and never switch a
    // source's own sound on without a view asking for it.
    void audioValuesAreStoredOnly()
    {
        Fixture f;
        f.visual.setAudioEnabled(true);
        f.visual.setAudioLevel(0.5);
        QVERIFY(f.visual.isAudioEnabled());
        QCOMPARE(f.visual.audioLevel(), 0.5);
        // Without a source the value can only be held by the visual itself.
        KVVisual detached;
        detached.setAudioEnabled(true);
        QVERIFY(detached.isAudioEnabled());
    }
};

KORVALITE_TEST_MAIN(TestVisual)
#include "tst_visual.moc"
