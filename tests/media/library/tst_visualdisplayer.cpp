/*
 * Drives a KVVisualDisplayer with real KVVisual objects whose test sources deliver frames only
 * when told to. The tests switch visuals with setVisual(), deliver frames, trigger the displayer
 * and then read the counts of users, play requests and audio requests to see what it still holds.
 * Its second argument permits a hand-over from the old visual, the third lets that call's release
 * be deferred. Hand-over times come from a ManualClock, while deferred releases need the real
 * event loop to run. Visuals are declared before the displayer and so outlive it, except where a
 * test destroys one early on purpose.
 */
#include "media/library/visualdisplayer.h"

#include "media/library/visual.h"
#include "tests/media/library/framesource.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

// A visual with a started (online) test source of its own.
struct Media {
    // Shared with the visual, so a test can deliver frames or go offline behind the visual's back.
    std::shared_ptr<FrameSource> source;
    // Declared after the source, so it is destroyed first.
    std::unique_ptr<KVVisual> visual;

    // A size of 0 x 0 gives a source whose frames arrive but cannot be drawn.
    explicit Media(const char *name, int width = 640, int height = 480)
        : source(std::make_shared<FrameSource>(width, height, name))
    {
        VisualRecord record;
        record.type = 0;
        record.name = QString::fromLatin1(name);
        visual.reset(new KVVisual(record));
        source->start();
        visual->setSource(source, false);
    }

    // With this, a->userCount() asks the visual, while a.source->userCount() asks the source
    // beneath it. The two counts are separate.
    KVVisual *operator->() const { return visual.get(); }
    KVVisual *get() const { return visual.get(); }
};

bool triggerNow(KVVisualDisplayer &displayer)
{
    // Starts as true, so a false result proves that trigger() cleared the flag itself.
    bool newImage = true;
    displayer.trigger(KVVisualDisplayer::frameTimeNow(), newImage);
    return newImage;
}

} // namespace

// Each slot builds its own visuals and displayer, so the tests share no state and can run in any
// order.
class TestVisualDisplayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frameClockFollowsTheInstalledClock()
    {
        // Must exist before the first reading, so that both readings come from the same clock.
        ManualClock clock;
        const boost::posix_time::ptime before = KVVisualDisplayer::frameTimeNow();
        clock.advanceUs(1500);
        QCOMPARE((KVVisualDisplayer::frameTimeNow() - before).total_microseconds(), qint64(1500));
    }

    void firstVisualIsStartedAndRequested()
    {
        Media a("a");
        KVVisualDisplayer displayer;
        displayer.setVisual(a.get(), true, true);
        QCOMPARE(a->userCount(), 1);
        // Setting a visual makes the displayer its user at once, but play and audio requests wait
        // for setPlaying(true).
        QCOMPARE(a->playRequestCount(), 0);
        displayer.setPlaying(true);
        QCOMPARE(a->playRequestCount(), 1);
        QCOMPARE(a->audioRequestCount(), 1);
        QVERIFY(a.source->isPlaying());
        // The same visual again is no second user.
        displayer.setVisual(a.get(), true, true);
        QCOMPARE(a->userCount(), 1);
        QCOMPARE(a->playRequestCount(), 1);
        displayer.setAudioEnabled(false);
        QCOMPARE(a->audioRequestCount(), 0);
        displayer.setPlaying(false);
        QCOMPARE(a->playRequestCount(), 0);
        QVERIFY(!a.source->isPlaying());
        // With the last flag false the release is complete when the call returns, so the counts
        // can be compared without running the event loop.
        displayer.setVisual(nullptr, false, false);
        QCOMPARE(a->userCount(), 0);
        QCOMPARE(a.source->userCount(), 0);
    }

    void drawsOnlyAFrameOfSize()
    {
        Media a("a");
        Media empty("empty", 0, 0);
        KVVisualDisplayer displayer;
        displayer.setPlaying(true);
        displayer.setVisual(a.get(), false, false);
        QCOMPARE(displayer.currentVisual(), nullptr); // no frame yet
        a.source->deliverFrame();
        QCOMPARE(displayer.currentVisual(), a.get());
        displayer.setVisual(empty.get(), false, false);
        empty.source->deliverFrame();
        // Shows that the null below comes from the frame's size and not from a missing frame.
        QVERIFY(empty->hasFrame());
        QCOMPARE(displayer.currentVisual(), nullptr);
    }

    // A switch keeps the old visual on screen until the new one has a frame,
    // or until a frame time more than 500 ms after the switch.
    void handOverEndsAfter500ms_data()
    {
        QTest::addColumn<qint64>("elapsedUs");
        QTest::addColumn<bool>("oldDrawn");
        QTest::newRow("at once") << qint64(0) << true;
        QTest::newRow("499 ms") << qint64(499000) << true;
        // The limit itself still belongs to the hand-over: 500000 µs draws the old visual, 500001
        // µs does not.
        QTest::newRow("500 ms") << qint64(500000) << true;
        QTest::newRow("500.001 ms") << qint64(500001) << false;
        QTest::newRow("501 ms") << qint64(501000) << false;
        QTest::newRow("2 s") << qint64(2000000) << false;
    }

    void handOverEndsAfter500ms()
    {
        QFETCH(qint64, elapsedUs);
        QFETCH(bool, oldDrawn);
        ManualClock clock;
        Media a("a");
        Media b("b");
        KVVisualDisplayer displayer;
        displayer.setPlaying(true);
        displayer.setVisual(a.get(), true, true);
        a.source->deliverFrame();
        triggerNow(displayer);
        QCOMPARE(displayer.currentVisual(), a.get());

        // Separates the first trigger from the switch. In the 500 ms row, 540 ms have passed since
        // that trigger and the old visual must still be drawn, so the time counts from the switch.
        clock.advanceMs(40);
        displayer.setVisual(b.get(), true, true);
        QCOMPARE(displayer.previous(), a.get());
        QCOMPARE(b->userCount(), 1);
        QCOMPARE(b->playRequestCount(), 1);

        clock.advanceUs(elapsedUs);
        triggerNow(displayer);
        // b never gets a frame here, so once the hand-over has run out there is nothing to draw.
        QCOMPARE(displayer.currentVisual(), oldDrawn ? a.get() : nullptr);
        // A hand-over that ran out releases the old visual at once.
        QCOMPARE(a->userCount(), oldDrawn ? 1 : 0);
        QCOMPARE(a->playRequestCount(), oldDrawn ? 1 : 0);
        QCOMPARE(a->audioRequestCount(), oldDrawn ? 1 : 0);
    }

    void newFrameEndsTheHandOver()
    {
        ManualClock clock;
        Media a("a");
        Media b("b");
        KVVisualDisplayer displayer;
        displayer.setPlaying(true);
        displayer.setVisual(a.get(), true, true);
        a.source->deliverFrame();
        displayer.setVisual(b.get(), true, true);
        clock.advanceMs(16);
        QVERIFY(triggerNow(displayer)); // the old visual's frame is new to it
        QCOMPARE(displayer.currentVisual(), a.get());

        b.source->deliverFrame();
        clock.advanceMs(16);
        // Attached after the first trigger, so it counts only what the end of the hand-over
        // announces.
        QSignalSpy announced(&displayer, &KVVisualDisplayer::newImageAvailable);
        QVERIFY(triggerNow(displayer));
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced.first().first().value<KVVisualDisplayer *>(), &displayer);
        QCOMPARE(displayer.previous(), nullptr);
        QCOMPARE(a->userCount(), 0);
        QCOMPARE(displayer.currentVisual(), b.get());

        // A released visual's frames no longer reach the displayer.
        a->start();
        // The displayer has let go of a, so the test itself acts as its user between start() and
        // stop(). The frame is real and the unchanged count shows that the displayer no longer
        // listens.
        a.source->deliverFrame();
        a->trigger(KVVisualDisplayer::frameTimeNow());
        QCOMPARE(announced.count(), 1);
        clock.advanceMs(16);
        QVERIFY(!triggerNow(displayer)); // nothing new from b
        a->stop();
    }

    void noHandOverTowardsAnOfflineVisual()
    {
        Media a("a");
        Media offline("offline");
        // Media starts its source, so it has to be taken offline before the switch.
        offline.source->setOnlineStatus(false);
        KVVisualDisplayer displayer;
        displayer.setPlaying(true);
        displayer.setVisual(a.get(), true, false);
        a.source->deliverFrame();
        displayer.setVisual(offline.get(), true, false);
        QCOMPARE(displayer.previous(), nullptr);
        QCOMPARE(a->userCount(), 0);
        QCOMPARE(offline->userCount(), 1); // started all the same
        QCOMPARE(displayer.currentVisual(), nullptr);
    }

    void pausedDisplayerTriggersNothing()
    {
        ManualClock clock;
        Media a("a");
        Media b("b");
        KVVisualDisplayer displayer;
        displayer.setVisual(a.get(), true, true);
        a.source->deliverFrame();
        displayer.setVisual(b.get(), true, true);
        // Taken after the setup, so that only calls made by the paused trigger could change the
        // sum.
        const int calls = a.source->textureCalls + b.source->textureCalls;
        // Twice the 500 ms limit, so a playing displayer would have ended the hand-over.
        clock.advanceMs(1000);
        QVERIFY(!triggerNow(displayer));
        QCOMPARE(a.source->textureCalls + b.source->textureCalls, calls);
        QCOMPARE(displayer.previous(), a.get()); // no hand-over ends while paused
        QCOMPARE(a->playRequestCount(), 0);
    }

    void audioFlagWhilePausedOnlyStores()
    {
        Media a("a");
        KVVisualDisplayer displayer;
        displayer.setVisual(a.get(), false, false);
        displayer.setAudioEnabled(false);
        QCOMPARE(a->audioRequestCount(), 0);
        displayer.setPlaying(true);
        QCOMPARE(a->playRequestCount(), 1);
        // Playing would normally request audio too. The count stays 0 because the flag stored
        // while paused is applied here.
        QCOMPARE(a->audioRequestCount(), 0);
        displayer.setAudioEnabled(true);
        QCOMPARE(a->audioRequestCount(), 1);
    }

    void releasingBothAtOnce()
    {
        Media a("a");
        Media b("b");
        KVVisualDisplayer displayer;
        displayer.setPlaying(true);
        displayer.setVisual(a.get(), true, true);
        displayer.setVisual(b.get(), true, true);
        QCOMPARE(displayer.previous(), a.get());
        // No frame of b has arrived, so the hand-over is still open and this one call must release
        // both visuals.
        displayer.setVisual(nullptr, false, false);
        QCOMPARE(displayer.current(), nullptr);
        QCOMPARE(displayer.previous(), nullptr);
        for (const Media *m : {&a, &b}) {
            QCOMPARE((*m)->userCount(), 0);
            QCOMPARE((*m)->playRequestCount(), 0);
            QCOMPARE((*m)->audioRequestCount(), 0);
            QCOMPARE(m->source->userCount(), 0);
        }
    }

    // A deferred release lets the old visual pause in a later event-loop turn
    // and stop 150 ms later.
    void deferredRelease()
    {
        Media a("a");
        Media b("b");
        KVVisualDisplayer displayer;
        displayer.setPlaying(true);
        displayer.setVisual(a.get(), true, true);
        displayer.setVisual(b.get(), true, true);
        b.source->deliverFrame();
        QCOMPARE(displayer.currentVisual(), b.get()); // ready: a is released, deferred
        QCOMPARE(displayer.previous(), nullptr);
        // Audio goes at once so that the two visuals are not heard together, while the play
        // request and the user stay until the event loop runs.
        QCOMPARE(a->audioRequestCount(), 0);
        QCOMPARE(a->playRequestCount(), 1);
        QCOMPARE(a->userCount(), 1);
        QTRY_COMPARE(a->playRequestCount(), 0);
        // Attached after the pause, so it waits for the later stop. The 2000 ms are only an upper
        // bound.
        QSignalSpy stopped(a.get(), &KVVisual::mediaSourceChanged);
        QVERIFY(stopped.wait(2000));
        QCOMPARE(a->userCount(), 0);
        QCOMPARE(a.source->userCount(), 0);
    }

    // Switching back during a deferred release keeps the source running.
    void switchingBackKeepsTheSourceRunning()
    {
        Media a("a");
        Media b("b");
        KVVisualDisplayer displayer;
        displayer.setPlaying(true);
        displayer.setVisual(a.get(), false, true);
        displayer.setVisual(b.get(), false, true); // a released, deferred
        displayer.setVisual(a.get(), false, true); // b released, deferred
        // One user is left from the first setVisual(), whose release is still pending, and one
        // comes from the switch back. The pending stop then takes the count from 2 to 1, never to
        // 0.
        QCOMPARE(a->userCount(), 2);
        QTRY_COMPARE(b->userCount(), 0);
        QTRY_COMPARE(a->userCount(), 1);
        // A single activation and no deactivation prove that the source did not restart in
        // between.
        QCOMPARE(a.source->activations, 1);
        QCOMPARE(a.source->deactivations, 0);
        QVERIFY(a.source->isPlaying());
    }

    void destructorReleasesEverything()
    {
        Media a("a");
        Media b("b");
        {
            KVVisualDisplayer displayer;
            displayer.setPlaying(true);
            displayer.setVisual(a.get(), true, true);
            displayer.setVisual(b.get(), true, true);
        }
        // Polled, since the releases may finish only after the displayer is gone. No frame was
        // delivered, so it held both visuals when destroyed.
        QTRY_COMPARE(a->userCount() + b->userCount(), 0);
        QCOMPARE(a->playRequestCount() + b->playRequestCount(), 0);
        QCOMPARE(a->audioRequestCount() + b->audioRequestCount(), 0);
    }

    // The deferred calls are bound to the visual: one destroyed first drops them.
    void deferredCallsDieWithTheVisual()
    {
        // On the heap, so that the visual can die before the displayer does.
        auto a = std::make_unique<Media>("a");
        KVVisualDisplayer displayer;
        displayer.setPlaying(true);
        displayer.setVisual(a->get(), true, true);
        // Leaves the pause and the stop pending. No event loop runs before the visual is
        // destroyed, so neither has happened by then.
        displayer.setVisual(nullptr, false, true);
        a.reset();
        // Past the 150 ms stop: a timer still bound to the dead visual would
        // crash here.
        QTimer later;
        later.setSingleShot(true);
        QSignalSpy due(&later, &QTimer::timeout);
        // 200 ms lie beyond the 150 ms stop, and waiting for this timer runs the event loop in
        // which a leftover call would fire.
        later.start(200);
        QVERIFY(due.wait(5000));
        QCOMPARE(displayer.current(), nullptr);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
KORVALITE_TEST_MAIN(TestVisualDisplayer)
#include "tst_visualdisplayer.moc"
