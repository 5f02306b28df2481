/*
 * Checks how a media timeline moves its position, wraps or ends its loop, and reports changes, by
 * driving MediaWithTimeline through a probe that logs its hook calls. Time comes from invented
 * timestamps passed to updatePosition, so elapsed time is exact and no test sleeps. A typical test
 * stores a loop, sets speed and position, calls play, makes one step to fix the reference time,
 * then makes a later step and compares position, the pending-seek flag and Finished. The
 * attributes in the container are the shared state: transport calls, direct stores and a second
 * thread all work on the same values.
 */
#include "tests/support/testmain.h"

#include "core/attributecontainer.h"
#include "core/attributekeys.h"
#include "media/mediatimeline.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QtCore/QElapsedTimer>

#include <atomic>
#include <cmath>
#include <thread>

using boost::posix_time::milliseconds;
using boost::posix_time::ptime;

namespace {

// A timeline on a container of its own that records every hook call.
class TimelineProbe : public AttributeContainer, public MediaWithTimeline
{
public:
    // The container base is fully constructed before this body runs, so the probe can pass itself
    // as the place where the timeline attributes are added.
    TimelineProbe() { addTimelineAttributes(*this); }

    double currentMediaTime() const override { return position(); }
    void onPlay() override { calls << QStringLiteral("play"); }
    void onPause() override { calls << QStringLiteral("pause"); }
    // Numbers go through QString::arg with its default format, so 12.5 is logged as "seek 12.5"
    // and 120 as "loop 0 120". The expected lists in the tests rely on that exact text.
    void onSeek(double position) override { calls << QStringLiteral("seek %1").arg(position); }
    void onSpeedChanged(double speed) override { calls << QStringLiteral("speed %1").arg(speed); }
    void onLoopRangeChanged(double start, double end) override
    {
        calls << QStringLiteral("loop %1 %2").arg(start).arg(end);
    }
    void onLoopingModeChanged(int mode) override { calls << QStringLiteral("mode %1").arg(mode); }

    // Direct container writes, as the media panel or a loaded project makes them.
    void store(const char *key, double value)
    {
        // The cast gives null when the key names an attribute of another type, so pass only keys
        // of double attributes. Writing here bypasses the setters: nothing is clamped, no hook is
        // logged and Finished stays as it was.
        std::dynamic_pointer_cast<AttributeT<double, NA_DOUBLE>>(attributeAt(key))->setValue(value);
    }
    void storeFinished(bool finished)
    {
        std::dynamic_pointer_cast<AttributeT<bool, NA_BOOL>>(attributeAt(AttributeKeys::IS_FINISHED))
            ->setValue(finished);
    }
    // A loop of any shape, whatever the duration clamp would do.
    void setLoop(double duration, double start, double end)
    {
        // Going through setLoopRange instead would limit both ends to the duration and log a loop
        // call, which would disturb tests that compare the call list from the start.
        store(AttributeKeys::DURATION, duration);
        store(AttributeKeys::LOOP_START, start);
        store(AttributeKeys::LOOP_END, end);
    }

    QStringList calls;
};

ptime t0()
{
    // A fixed origin at midnight. Only differences between timestamps matter to the tests, so they
    // write times as t0() plus milliseconds.
    return ptime(boost::gregorian::date(2024, 3, 1), milliseconds(0));
}

bool near(double a, double b)
{
    // The tolerance is absolute, which suits sums such as 7.9 + 0.2 - 6 that are not exact in
    // binary. A NaN on either side makes the comparison false, so it fails the check.
    return std::fabs(a - b) < 1e-9;
}

} // namespace

// Qt Test runs the private slots, and a slot named with the suffix _data fills the rows for the
// slot of the same name without it. Tests build their own TimelineProbe, so no state passes from
// one to another.
class TestTimeline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void attributesAndInitialValues();
    void attributesAreAtomicDoubles();
    void loopQueries_data();
    void loopQueries();
    void step_data();
    void step();
    void seekOutsideLoop_data();
    void seekOutsideLoop();
    void firstStepAfterPlayDoesNotMove();
    void speedChangesWhilePlaying();
    void pauseAndPendingSeekHoldThePosition();
    void zeroLengthLoopNeverAdvances();
    void wrappedLoopWithUnknownDurationDoesNotHang();
    void tinyLoopsWrapAtOnce_data();
    void tinyLoopsWrapAtOnce();
    void playOnceFinishesAndRestarts_data();
    void playOnceFinishesAndRestarts();
    void transportHooks();
    void setLoopRangeClamps();
    void setLoopRangeBeforeDurationIsKnown();
    void setLoopingMode();
    void applyTimelineAttributes_data();
    void applyTimelineAttributes();
    void audioThreadReadsWhileMainThreadWrites();
};

void TestTimeline::attributesAndInitialValues()
{
    TimelineProbe t;
    struct Expected {
        const char *key;
        const char *label;
        NA_Type type;
    };
    const Expected expected[] = {
        {AttributeKeys::POSITION, "Position", NA_DOUBLE},   {AttributeKeys::DURATION, "Duration", NA_DOUBLE},
        {AttributeKeys::LOOP_START, "Loop Start", NA_DOUBLE}, {AttributeKeys::LOOP_END, "Loop End", NA_DOUBLE},
        {AttributeKeys::SPEED, "Speed", NA_DOUBLE},         {AttributeKeys::LOOPING_MODE, "LOOPING_MODE", NA_ENUM},
        {AttributeKeys::IS_FINISHED, "Finished", NA_BOOL},  {AttributeKeys::IS_PLAYING, "Playing", NA_BOOL},
    };
    // Comparing the count as well as the listed keys makes an added attribute fail here until it
    // is entered in the table.
    QCOMPARE(t.attributes().size(), std::size(expected));
    for (const Expected &e : expected) {
        const std::shared_ptr<Attribute> a = t.attributeAt(e.key);
        QCOMPARE(QString::fromStdString(a->label), QString::fromLatin1(e.label));
        QCOMPARE(a->type(), e.type);
        QCOMPARE(a->flags, std::uint64_t(0));
    }
    QCOMPARE(t.position(), 0.0);
    // A duration of -1 stands for a length that is not known yet. Clamping against it has its own
    // tests further down.
    QCOMPARE(t.duration(), -1.0);
    QCOMPARE(t.loopStart(), 0.0);
    QCOMPARE(t.loopEnd(), 0.0);
    QCOMPARE(t.speed(), 1.0);
    QVERIFY(!t.isPlaying());
    QVERIFY(!t.isFinished());
    const auto mode = std::dynamic_pointer_cast<EnumAttribute>(t.attributeAt(AttributeKeys::LOOPING_MODE));
    QVERIFY(mode);
    // The order of the entries is part of the contract: loopingMode() returns the index, so LOOP
    // must stay 0 and PLAY_ONCE 1.
    QCOMPARE(mode->entries(), (std::vector<std::string>{"LOOP", "PLAY_ONCE"}));
    QCOMPARE(mode->entry(), std::string("LOOP"));
    QCOMPARE(t.loopingMode(), 0);
}

// The audio output reads these values while the main thread writes them; they
// must be whole-value atomics that still behave as plain double attributes for
// editors and projects.
void TestTimeline::attributesAreAtomicDoubles()
{
    TimelineProbe t;
    for (const char *key : {AttributeKeys::POSITION, AttributeKeys::DURATION, AttributeKeys::LOOP_START,
                            AttributeKeys::LOOP_END, AttributeKeys::SPEED}) {
        const std::shared_ptr<Attribute> a = t.attributeAt(key);
        QVERIFY2(std::dynamic_pointer_cast<AtomicDoubleAttribute>(a), key);
        // Writing and reading through the generic variant functions shows that the atomic type
        // still passes for a double attribute. The later t.speed() check shows that the timeline
        // reads the same storage.
        setAttributeFromVariant(a, QVariant(2.5));
        QCOMPARE(attributeToVariant(a).toDouble(), 2.5);
    }
    QCOMPARE(t.speed(), 2.5);
    // Speed starts at 1.0, so 2.5 counts as differing, and storing 1.0 again must clear that
    // state.
    QVERIFY(std::dynamic_pointer_cast<AtomicDoubleAttribute>(t.attributeAt(AttributeKeys::SPEED))->differs());
    setAttributeFromVariant(t.attributeAt(AttributeKeys::SPEED), QVariant(1.0));
    QVERIFY(!std::dynamic_pointer_cast<AtomicDoubleAttribute>(t.attributeAt(AttributeKeys::SPEED))->differs());
    QVERIFY(std::dynamic_pointer_cast<AtomicBoolAttribute>(t.attributeAt(AttributeKeys::IS_FINISHED)));
    QVERIFY(std::dynamic_pointer_cast<AtomicBoolAttribute>(t.attributeAt(AttributeKeys::IS_PLAYING)));
}

void TestTimeline::loopQueries_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("length");
    QTest::addColumn<bool>("inLoop");
    QTest::addColumn<double>("constrained");

    // Duration 10 throughout.
    QTest::newRow("normal: inside") << 2.0 << 8.0 << 5.0 << 6.0 << true << 5.0;
    // Both ends belong to the loop: 2 and 8 are inside 2..8 and are left unchanged by
    // constrainToLoop.
    QTest::newRow("normal: on the start") << 2.0 << 8.0 << 2.0 << 6.0 << true << 2.0;
    QTest::newRow("normal: on the end") << 2.0 << 8.0 << 8.0 << 6.0 << true << 8.0;
    QTest::newRow("normal: before") << 2.0 << 8.0 << 1.0 << 6.0 << false << 2.0;
    QTest::newRow("normal: after") << 2.0 << 8.0 << 9.0 << 6.0 << false << 8.0;
    // A start above the end means the loop runs over the movie end and goes on from zero. Its
    // length is duration - start + end, here 10 - 8 + 2 = 4.
    QTest::newRow("wrapped: tail part") << 8.0 << 2.0 << 9.0 << 4.0 << true << 9.0;
    QTest::newRow("wrapped: head part") << 8.0 << 2.0 << 1.0 << 4.0 << true << 1.0;
    // The gap lies between 2 and 8. Position 5 is 3 away from both, and the end wins. Position 6
    // is 2 from the start and 4 from the end, so it goes to 8.
    QTest::newRow("wrapped: gap, tie goes to the end") << 8.0 << 2.0 << 5.0 << 4.0 << false << 2.0;
    QTest::newRow("wrapped: gap, nearer the start") << 8.0 << 2.0 << 6.0 << 4.0 << false << 8.0;
    QTest::newRow("wrapped: gap, nearer the end") << 8.0 << 2.0 << 3.0 << 4.0 << false << 2.0;
    QTest::newRow("zero length: on the start") << 4.0 << 4.0 << 4.0 << 0.0 << true << 4.0;
    QTest::newRow("zero length: elsewhere") << 4.0 << 4.0 << 7.0 << 0.0 << false << 4.0;
    // Start at the movie end and end at zero gives 10 - 10 + 0 = 0. Here 0 does not count as
    // inside although it equals the loop end, and it is moved to the start, unlike the 4..4 loop,
    // which contains its own point.
    QTest::newRow("wrapped zero length") << 10.0 << 0.0 << 0.0 << 0.0 << false << 10.0;
}

void TestTimeline::loopQueries()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(double, t);
    QFETCH(double, length);
    QFETCH(bool, inLoop);
    QFETCH(double, constrained);

    TimelineProbe timeline;
    timeline.setLoop(10, start, end);
    QCOMPARE(timeline.loopLength(), length);
    QCOMPARE(timeline.isInLoop(t), inLoop);
    QCOMPARE(timeline.constrainToLoop(t), constrained);
}

// One step of the given length from a position inside the loop.
void TestTimeline::step_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("seekPending");
    QTest::addColumn<bool>("finished");

    // Duration 10 throughout.
    QTest::newRow("loop: plain advance") << 2.0 << 8.0 << 0 << 1.0 << 3.0 << 200 << 3.2 << false << false;
    QTest::newRow("loop: double speed") << 2.0 << 8.0 << 0 << 2.0 << 3.0 << 200 << 3.4 << false << false;
    QTest::newRow("loop: backwards") << 2.0 << 8.0 << 0 << -1.0 << 3.0 << 200 << 2.8 << false << false;
    // 7.9 + 0.2 = 8.1 is 0.1 past the end, and the overshoot is carried over to 2 + 0.1 = 2.1. The
    // jump sets the pending flag, because the media itself must follow to the new place.
    QTest::newRow("loop: wraps at the end") << 2.0 << 8.0 << 0 << 1.0 << 7.9 << 200 << 2.1 << true << false;
    QTest::newRow("loop: wraps at the start backwards") << 2.0 << 8.0 << 0 << -1.0 << 2.1 << 200 << 7.9 << true
                                                        << false;
    // 7 + 13 = 20 is 12 past the end, exactly two loop lengths of 6, so the position comes out on
    // the start.
    QTest::newRow("loop: several lengths at once") << 2.0 << 8.0 << 0 << 1.0 << 7.0 << 13000 << 2.0 << true
                                                   << false;
    // 1.9 + 0.2 = 2.1 leaves the head part by 0.1 and continues in the tail part at 8 + 0.1.
    QTest::newRow("wrapped: jumps the gap") << 8.0 << 2.0 << 0 << 1.0 << 1.9 << 200 << 8.1 << true << false;
    // 9.9 + 0.2 = 10.1 becomes 0.1 by taking off the duration. The position never leaves the loop,
    // yet a seek is still needed because the movie itself has to start over.
    QTest::newRow("wrapped: passes the movie end") << 8.0 << 2.0 << 0 << 1.0 << 9.9 << 200 << 0.1 << true << false;
    QTest::newRow("wrapped: jumps the gap backwards") << 8.0 << 2.0 << 0 << -1.0 << 8.1 << 200 << 1.9 << true
                                                      << false;
    QTest::newRow("wrapped: passes zero backwards") << 8.0 << 2.0 << 0 << -1.0 << 0.1 << 200 << 9.9 << true
                                                    << false;
    QTest::newRow("wrapped: inside the tail") << 8.0 << 2.0 << 0 << 1.0 << 8.5 << 200 << 8.7 << false << false;
    // In play-once mode the position keeps its overshoot of 0.05 for this step and no seek is
    // requested; only Finished is set.
    QTest::newRow("play once: passes the end") << 0.0 << 8.0 << 1 << 1.0 << 7.95 << 100 << 8.05 << false << true;
    QTest::newRow("play once: passes the start backwards") << 2.0 << 8.0 << 1 << -1.0 << 2.05 << 100 << 1.95
                                                           << false << true;
    QTest::newRow("play once: inside") << 2.0 << 8.0 << 1 << 1.0 << 5.0 << 100 << 5.1 << false << false;
    // Finished needs the position to be past the end, not on it. 7.5 and 0.5 are exact in binary,
    // so the sum is exactly 8 and rounding cannot tip the result.
    QTest::newRow("play once: reaching the end exactly") << 2.0 << 8.0 << 1 << 1.0 << 7.5 << 500 << 8.0 << false
                                                         << false;
}

void TestTimeline::step()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(int, mode);
    QFETCH(double, speed);
    QFETCH(double, position);
    QFETCH(int, stepMs);
    QFETCH(double, expected);
    QFETCH(bool, seekPending);
    QFETCH(bool, finished);

    TimelineProbe t;
    t.setLoop(10, start, end);
    t.setLoopingMode(mode);
    t.setSpeed(speed);
    t.seek(position);
    t.play();

    bool pending = false;
    // The first step after play has no earlier timestamp to measure from, so it must leave the
    // position alone. Without it the second step would have no interval to apply.
    t.updatePosition(t0(), pending);
    QVERIFY(!pending);
    QCOMPARE(t.position(), position);

    t.updatePosition(t0() + milliseconds(stepMs), pending);
    QVERIFY2(near(t.position(), expected), qPrintable(QString::number(t.position(), 'g', 17)));
    QCOMPARE(pending, seekPending);
    QCOMPARE(t.isFinished(), finished);
    // Finished and Playing are independent: a run that has just ended still reports that it is
    // playing.
    QVERIFY(t.isPlaying());
}

// A seek is stored as given; the next step brings it into the loop.
void TestTimeline::seekOutsideLoop_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("seekPending");

    QTest::newRow("before a normal loop") << 2.0 << 8.0 << 1.0 << 0.5 << 2.0 << false;
    // The direction decides what happens beyond the end. Going forwards, 50 counts as having run
    // out of the loop, so it wraps to 2 and asks for a seek; going backwards it is merely clamped
    // to 8, with no seek.
    QTest::newRow("after a normal loop, playing on: wraps") << 2.0 << 8.0 << 1.0 << 50.0 << 2.0 << true;
    QTest::newRow("after a normal loop, backwards") << 2.0 << 8.0 << -1.0 << 50.0 << 8.0 << false;
    QTest::newRow("before a normal loop, backwards") << 2.0 << 8.0 << -1.0 << -4.0 << 2.0 << false;
    QTest::newRow("in the gap of a wrapped loop, nearer the start") << 8.0 << 2.0 << 1.0 << 6.0 << 8.0 << false;
    QTest::newRow("in the gap of a wrapped loop, tie") << 8.0 << 2.0 << 1.0 << 5.0 << 2.0 << false;
    // 12 is 2 past the movie end at 10, which gives 2.0, still inside because the loop end is
    // inclusive.
    QTest::newRow("past the movie end of a wrapped loop") << 8.0 << 2.0 << 1.0 << 12.0 << 2.0 << true;
}

void TestTimeline::seekOutsideLoop()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(double, speed);
    QFETCH(double, target);
    QFETCH(double, expected);
    QFETCH(bool, seekPending);

    TimelineProbe t;
    t.setLoop(10, start, end);
    t.setSpeed(speed);
    t.play();
    t.seek(target);
    QCOMPARE(t.position(), target);
    QCOMPARE(t.calls.last(), QStringLiteral("seek %1").arg(target));

    bool pending = false;
    // No time has elapsed on this first step, so any change of position comes from bringing the
    // target into the loop and not from playback.
    t.updatePosition(t0(), pending);
    QVERIFY2(near(t.position(), expected), qPrintable(QString::number(t.position(), 'g', 17)));
    QCOMPARE(pending, seekPending);
}

void TestTimeline::firstStepAfterPlayDoesNotMove()
{
    TimelineProbe t;
    t.setLoop(10, 0, 10);
    t.seek(1);
    bool pending = false;
    // Stepping while stopped must not leave a reference time behind, or the step at 5000 ms after
    // play would jump by five seconds.
    t.updatePosition(t0(), pending);
    QCOMPARE(t.position(), 1.0); // stopped

    t.play();
    t.updatePosition(t0() + milliseconds(5000), pending);
    QCOMPARE(t.position(), 1.0);
    // 250 ms have passed since the previous step at speed 1, hence 1 + 0.25.
    t.updatePosition(t0() + milliseconds(5250), pending);
    QVERIFY(near(t.position(), 1.25));
    QVERIFY(!pending);
}

void TestTimeline::speedChangesWhilePlaying()
{
    TimelineProbe t;
    t.setLoop(100, 0, 100);
    t.seek(50);
    t.play();
    bool pending = false;
    ptime now = t0();
    t.updatePosition(now, pending);

    now += milliseconds(100);
    t.updatePosition(now, pending);
    QVERIFY(near(t.position(), 50.1));

    t.setSpeed(2);
    now += milliseconds(100);
    t.updatePosition(now, pending);
    QVERIFY(near(t.position(), 50.3));

    // 200 ms at -1.5 takes off 0.3, which brings 50.3 back to 50.0.
    t.setSpeed(-1.5);
    now += milliseconds(200);
    t.updatePosition(now, pending);
    QVERIFY(near(t.position(), 50.0));

    // Speed 0 holds the position.
    t.setSpeed(0);
    now += milliseconds(500);
    t.updatePosition(now, pending);
    QVERIFY(near(t.position(), 50.0));
    QVERIFY(!pending);
    // The steps themselves add nothing to the list: moving the position by playback is not
    // reported as a seek.
    QCOMPARE(t.calls, (QStringList{"seek 50", "play", "speed 2", "speed -1.5", "speed 0"}));
}

void TestTimeline::pauseAndPendingSeekHoldThePosition()
{
    TimelineProbe t;
    t.setLoop(100, 0, 100);
    t.seek(10);
    t.play();
    bool pending = false;
    t.updatePosition(t0(), pending);
    t.updatePosition(t0() + milliseconds(100), pending);
    QVERIFY(near(t.position(), 10.1));

    t.pause();
    // The paused step comes 900 ms after the last one and must add nothing.
    t.updatePosition(t0() + milliseconds(1000), pending);
    QVERIFY(near(t.position(), 10.1));

    // After play the time spent paused does not count.
    t.play();
    t.updatePosition(t0() + milliseconds(2000), pending);
    QVERIFY(near(t.position(), 10.1));
    t.updatePosition(t0() + milliseconds(2100), pending);
    QVERIFY(near(t.position(), 10.2));

    // A pending seek holds the position and restarts the elapsed time.
    pending = true;
    // The flag works in both directions: the caller passes in whether a seek is still outstanding,
    // and a step that finds it set leaves it set. Clearing it is up to the caller.
    t.updatePosition(t0() + milliseconds(3000), pending);
    QVERIFY(near(t.position(), 10.2));
    QVERIFY(pending);
    pending = false;
    // A full second separates this step from the one held at 3000 ms, but it counts as a first
    // step again, so playback resumes from 10.2 and not from 11.2.
    t.updatePosition(t0() + milliseconds(4000), pending);
    QVERIFY(near(t.position(), 10.2));
    t.updatePosition(t0() + milliseconds(4100), pending);
    QVERIFY(near(t.position(), 10.3));
}

void TestTimeline::zeroLengthLoopNeverAdvances()
{
    TimelineProbe t;
    t.setLoop(10, 4, 4);
    t.seek(6);
    t.play();
    bool pending = false;
    for (int i = 0; i < 3; ++i) {
        // The first step moves 6 to the only point of the loop; the following ones would add 0.1
        // each but stay at 4. Unlike a very short loop, a loop of length zero does not ask for a
        // seek.
        t.updatePosition(t0() + milliseconds(100 * i), pending);
        QCOMPARE(t.position(), 4.0);
    }
    QVERIFY(!pending);
}

// A loop range set before the duration is known leaves Loop End at -1 below
// Loop Start: a wrapped loop around a movie of length -1. Stepping by the
// duration would never get anywhere; the step must still return.
void TestTimeline::wrappedLoopWithUnknownDurationDoesNotHang()
{
    TimelineProbe t;
    t.setLoopRange(2, 8);
    QCOMPARE(t.loopStart(), 0.0);
    QCOMPARE(t.loopEnd(), -1.0);
    t.play();
    bool pending = false;
    t.updatePosition(t0(), pending);
    t.updatePosition(t0() + milliseconds(100), pending);
    // No particular position is promised without a duration, only that the result is a finite
    // number.
    QVERIFY(std::isfinite(t.position()));
}

void TestTimeline::tinyLoopsWrapAtOnce_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("speed");

    // Duration 10 throughout; ticks of 40 ms.
    QTest::newRow("1 ns") << 5.0 << 5.0 + 1e-9 << 1.0;
    // A 40 ms tick covers 4e10 lengths of a 1 ps loop, so the remainder has to be computed
    // directly. The loop is still wide enough for doubles near 5, whose spacing is below 1e-15.
    QTest::newRow("1 ps") << 5.0 << 5.0 + 1e-12 << 1.0;
    QTest::newRow("1 ps backwards") << 5.0 << 5.0 + 1e-12 << -1.0;
    QTest::newRow("1 ps at double speed") << 5.0 << 5.0 + 1e-12 << 2.0;
    QTest::newRow("wrapped, 2 ps over the movie end") << 10.0 - 1e-12 << 1e-12 << 1.0;
    QTest::newRow("wrapped, 2 ps backwards") << 10.0 - 1e-12 << 1e-12 << -1.0;
    // At speed 1e9 a 40 ms tick covers 4e7 seconds, which is four million movie lengths of 10 s.
    QTest::newRow("wrapped, fast through many movie lengths") << 8.0 << 2.0 << 1e9;
}

// A loop far shorter than a tick: every tick wraps at once and lands inside
// the loop. Stepping length by length took a third of a second per tick for
// 1 ns and never ended for 1 ps.
void TestTimeline::tinyLoopsWrapAtOnce()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(double, speed);

    TimelineProbe t;
    t.setLoop(10, start, end);
    t.setSpeed(speed);
    t.seek(start);
    t.play();
    bool pending = false;
    t.updatePosition(t0(), pending);
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= 25; ++i) {
        // The flag has to be cleared before each tick. Left set by the previous wrap, it would
        // hold the position and the remaining ticks would test nothing.
        pending = false;
        t.updatePosition(t0() + milliseconds(40 * i), pending);
        QVERIFY2(t.isInLoop(t.position()), qPrintable(QString::number(t.position(), 'g', 17)));
    }
    // The limit covers all 25 ticks together, so a cost that grows with the number of lengths
    // passed shows up as a failure.
    QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(pending);
}

void TestTimeline::playOnceFinishesAndRestarts_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("restart");

    QTest::newRow("forwards restarts at the loop start") << 1.0 << 7.95 << 2.0;
    QTest::newRow("backwards restarts at the loop end") << -1.0 << 2.05 << 8.0;
}

void TestTimeline::playOnceFinishesAndRestarts()
{
    QFETCH(double, speed);
    QFETCH(double, position);
    QFETCH(double, restart);

    TimelineProbe t;
    t.setLoop(10, 2, 8);
    t.setLoopingMode(MediaWithTimeline::PlayOnce);
    t.setSpeed(speed);
    t.seek(position);
    t.play();
    bool pending = false;
    t.updatePosition(t0(), pending);
    t.updatePosition(t0() + milliseconds(100), pending);
    QVERIFY(t.isFinished());
    QVERIFY(t.isPlaying()); // the timeline never stops playing by itself

    // The overshoot is clamped into the loop by the next step (the player
    // stops stepping a finished timeline; a held step shows the clamp alone).
    pending = true;
    t.updatePosition(t0() + milliseconds(200), pending);
    QCOMPARE(t.position(), speed > 0 ? 8.0 : 2.0);

    t.calls.clear();
    // Play on a finished timeline clears Finished and rewinds to the end from which the run has
    // the whole loop ahead: the start going forwards, the end going backwards. Rewinding to the
    // other end would let the very next steps finish it again.
    t.play();
    QVERIFY(!t.isFinished());
    QCOMPARE(t.position(), restart);
    // Already playing: only the rewind is reported.
    QCOMPARE(t.calls, QStringList{QStringLiteral("seek %1").arg(restart)});
}

void TestTimeline::transportHooks()
{
    TimelineProbe t;
    t.play();
    // Repeating play, pause or an unchanged speed must be silent, as the call list at the end
    // shows one entry for each real change.
    t.play();
    t.pause();
    t.pause();
    t.setSpeed(1); // unchanged
    t.setSpeed(-2);
    t.setSpeed(-2);
    t.seek(-7.5); // not clamped
    QCOMPARE(t.position(), -7.5);
    QCOMPARE(t.speed(), -2.0);
    QVERIFY(!t.isPlaying());
    QCOMPARE(t.calls, (QStringList{"play", "pause", "speed -2", "seek -7.5"}));
}

void TestTimeline::setLoopRangeClamps()
{
    TimelineProbe t;
    t.store(AttributeKeys::DURATION, 120);
    // Finished is set by hand so that clearing it becomes visible: a range that really changes
    // must reset it.
    t.storeFinished(true);
    t.setLoopRange(-3, 400);
    QCOMPARE(t.loopStart(), 0.0);
    QCOMPARE(t.loopEnd(), 120.0);
    QVERIFY(!t.isFinished());
    QCOMPARE(t.calls, QStringList{"loop 0 120"});

    // Clamping to the stored values: no effect at all.
    t.storeFinished(true);
    // -1 and 121 clamp to 0 and 120, which are already stored. The comparison therefore has to be
    // made after clamping; comparing the raw arguments would reset Finished and log a second call.
    t.setLoopRange(-1, 121);
    QVERIFY(t.isFinished());
    QCOMPARE(t.calls.size(), 1);

    // Start and end are clamped separately and never swapped, so 100..20 remains a wrapped loop of
    // 120 - 100 + 20 = 40.
    t.setLoopRange(100, 20);
    QCOMPARE(t.loopStart(), 100.0);
    QCOMPARE(t.loopEnd(), 20.0);
    QCOMPARE(t.loopLength(), 40.0);
    QCOMPARE(t.calls.last(), QStringLiteral("loop 100 20"));
}

void TestTimeline::setLoopRangeBeforeDurationIsKnown()
{
    TimelineProbe t;
    t.setLoopRange(5, 10);
    QCOMPARE(t.loopStart(), 0.0);
    // The end is limited to the duration of -1 while the start stops at 0, so the requested 5..10
    // is lost and has to be set again once the length is known.
    QCOMPARE(t.loopEnd(), -1.0);
    QCOMPARE(t.calls, QStringList{"loop 0 -1"});
}

void TestTimeline::setLoopingMode()
{
    TimelineProbe t;
    const auto mode = std::dynamic_pointer_cast<EnumAttribute>(t.attributeAt(AttributeKeys::LOOPING_MODE));

    t.storeFinished(true);
    t.setLoopingMode(MediaWithTimeline::Loop); // unchanged: Finished stays
    QVERIFY(t.isFinished());
    QVERIFY(t.calls.isEmpty());

    t.setLoopingMode(MediaWithTimeline::PlayOnce);
    QCOMPARE(mode->entry(), std::string("PLAY_ONCE"));
    QCOMPARE(t.loopingMode(), 1);
    QVERIFY(!t.isFinished());

    t.storeFinished(true);
    // 5 has no entry to select, so the stored mode remains PLAY_ONCE, but the call still clears
    // Finished and passes the 5 on to the hook unchanged.
    t.setLoopingMode(5); // unknown: the entry stays, the player still hears of it
    QCOMPARE(mode->entry(), std::string("PLAY_ONCE"));
    QCOMPARE(t.loopingMode(), 1);
    QVERIFY(!t.isFinished());

    t.setLoopingMode(MediaWithTimeline::Loop);
    QCOMPARE(mode->entry(), std::string("LOOP"));
    QCOMPARE(t.calls, (QStringList{"mode 1", "mode 5", "mode 0"}));
}

void TestTimeline::applyTimelineAttributes_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("finishedAfter");

    // Stored directly beforehand: position 12.5, loop 50..500 on a 120 s movie,
    // speed 3, mode PLAY_ONCE, finished.
    QTest::newRow("position seeks to the stored value") << QStringList{"POSITION"} << QStringList{"seek 12.5"}
                                                        << true;
    // With POSITION in the list the other keys cause no hook of their own, and Finished is kept,
    // even though LOOP_END alone would clear it.
    QTest::newRow("position wins over the rest") << QStringList{"SPEED", "LOOP_END", "POSITION"}
                                                 << QStringList{"seek 12.5"} << true;
    // The stored end of 500 lies beyond the 120 s movie, so applying it goes through the clamp,
    // reports 50..120 and clears Finished.
    QTest::newRow("loop end re-clamps the range") << QStringList{"LOOP_END"} << QStringList{"loop 50 120"} << false;
    QTest::newRow("loop start likewise") << QStringList{"LOOP_START", "SPEED"} << QStringList{"loop 50 120"}
                                         << false;
    QTest::newRow("speed takes effect without a hook") << QStringList{"SPEED"} << QStringList{} << true;
    // The mode is already stored when the keys are applied, so there is no old value to compare
    // with. The hook must fire anyway, unlike in setLoopingMode, where an unchanged mode is
    // ignored.
    QTest::newRow("looping mode always notifies") << QStringList{"LOOPING_MODE"} << QStringList{"mode 1"} << false;
    QTest::newRow("other keys are ignored") << QStringList{"NAME"} << QStringList{} << true;
}

void TestTimeline::applyTimelineAttributes()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, calls);
    QFETCH(bool, finishedAfter);

    TimelineProbe t;
    t.setLoop(120, 50, 500);
    t.store(AttributeKeys::POSITION, 12.5);
    t.store(AttributeKeys::SPEED, 3);
    // Like the stores before it, this sets the entry without going through the timeline, so the
    // call list is still empty when the keys are applied.
    std::dynamic_pointer_cast<EnumAttribute>(t.attributeAt(AttributeKeys::LOOPING_MODE))->setEntry("PLAY_ONCE");
    t.storeFinished(true);

    std::vector<std::string> list;
    for (const QString &k : keys)
        list.push_back(k.toStdString());
    t.applyTimelineAttributes(list);

    QCOMPARE(t.calls, calls);
    QCOMPARE(t.isFinished(), finishedAfter);
    // 12.5 lies before the loop start at 50 and must stay there: applying attributes does not pull
    // the position into the loop.
    QCOMPARE(t.position(), 12.5);
    QCOMPARE(t.speed(), 3.0);
    if (keys == QStringList{"LOOPING_MODE"})
        QCOMPARE(t.loopingMode(), 1);
}

// The audio output reads the loop while the main thread changes it, and marks
// a play-once run finished from its own thread. The values it reads are always
// values that were stored (never torn), and its write reaches the main thread.
void TestTimeline::audioThreadReadsWhileMainThreadWrites()
{
    TimelineProbe t;
    t.store(AttributeKeys::DURATION, 10);
    std::atomic<bool> stop{false};
    std::atomic<int> strange{0};
    std::thread audio([&] {
        while (!stop.load()) {
            const double length = t.loopLength();
            // 8..2 has length 4 and 2..8 has length 6. Start and end are separate atomics, so a
            // read may combine an old one with a new one; 8..8 or 2..2 then gives 0, as does the
            // initial 0..0.
            if (length != 6 && length != 4 && length != 0 && length != 10)
                ++strange;
            const double c = t.constrainToLoop(5);
            // 5 is inside 2..8 and stays; in 8..2 it is the tie that goes to 2. 8 and 0 come from
            // the loops 8..8 and 0..0.
            if (c != 5 && c != 2 && c != 8 && c != 0)
                ++strange;
        }
        // This has to come after the reading loop. setLoopRange clears Finished on a change, so
        // marking it while the main thread is still writing could be undone.
        t.setFinishedFromAnyThread(true);
    });
    for (int i = 0; i < 20000; ++i)
        t.setLoopRange(i % 2 ? 2 : 8, i % 2 ? 8 : 2);
    stop = true;
    // Joining before the checks guarantees that the thread's last write is visible here and that
    // the probe outlives the thread using it.
    audio.join();
    QCOMPARE(strange.load(), 0);
    QVERIFY(t.isFinished());
}

KORVALITE_TEST_MAIN(TestTimeline)
#include "tst_timeline.moc"
