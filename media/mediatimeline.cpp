/*
 * Keeps a movie's timeline in container attributes and moves the position through it. Transport
 * calls store the new value first and then call the matching hook, so a hook that reads the
 * timeline back sees the change. Once per frame updatePosition pulls the position into the loop,
 * adds elapsed time multiplied by speed, and then ends or wraps the run according to the looping
 * mode. A loop whose end lies before its start is legal throughout and runs across the end of the
 * movie. addTimelineAttributes has to run before any setter or transport call that writes.
 */
#include "media/mediatimeline.h"

#include "core/attributecontainer.h"
#include "core/attributekeys.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <cmath>

namespace {

bool contains(const std::vector<std::string> &keys, const char *key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Covers the time before addTimelineAttributes, when the pointers are still null. The setters have
// no such fallback.
template <class A>
auto valueOr(const std::shared_ptr<A> &attribute, typename A::ValueType fallback)
{
    return attribute ? attribute->value() : fallback;
}

} // namespace

MediaWithTimeline::MediaWithTimeline() = default;

MediaWithTimeline::~MediaWithTimeline() = default;

void MediaWithTimeline::addTimelineAttributes(AttributeContainer &container)
{
    m_positionAttribute = container.addAttribute(AttributeKeys::POSITION, std::make_shared<AtomicDoubleAttribute>(0.0),
                                                 "Position", 0);
    // A duration of -1 stands for "not known yet"; setLoopRange and updatePosition both have to
    // cope with it.
    m_durationAttribute = container.addAttribute(AttributeKeys::DURATION,
                                                 std::make_shared<AtomicDoubleAttribute>(-1.0), "Duration", 0);
    m_loopStartAttribute = container.addAttribute(AttributeKeys::LOOP_START,
                                                  std::make_shared<AtomicDoubleAttribute>(0.0), "Loop Start", 0);
    m_loopEndAttribute = container.addAttribute(AttributeKeys::LOOP_END, std::make_shared<AtomicDoubleAttribute>(0.0),
                                                "Loop End", 0);
    m_speedAttribute = container.addAttribute(AttributeKeys::SPEED, std::make_shared<AtomicDoubleAttribute>(1.0),
                                              "Speed", 0);
    m_loopingModeAttribute = container.addAttribute(AttributeKeys::LOOPING_MODE,
                                                    EnumAttribute::create({"LOOP", "PLAY_ONCE"}), std::string(), 0);
    m_finishedAttribute = container.addAttribute(AttributeKeys::IS_FINISHED,
                                                 std::make_shared<AtomicBoolAttribute>(false), "Finished", 0);
    m_playingAttribute = container.addAttribute(AttributeKeys::IS_PLAYING, std::make_shared<AtomicBoolAttribute>(false),
                                                "Playing", 0);
    m_loopingModeIndex.store(m_loopingModeAttribute->index());
}

// Getters ---------------------------------------------------------------------

double MediaWithTimeline::position() const { return valueOr(m_positionAttribute, 0.0); }
double MediaWithTimeline::duration() const { return valueOr(m_durationAttribute, -1.0); }
double MediaWithTimeline::loopStart() const { return valueOr(m_loopStartAttribute, 0.0); }
double MediaWithTimeline::loopEnd() const { return valueOr(m_loopEndAttribute, 0.0); }
double MediaWithTimeline::speed() const { return valueOr(m_speedAttribute, 1.0); }
bool MediaWithTimeline::isPlaying() const { return valueOr(m_playingAttribute, false); }
bool MediaWithTimeline::isFinished() const { return valueOr(m_finishedAttribute, false); }
int MediaWithTimeline::loopingMode() const { return m_loopingModeIndex.load(); }

void MediaWithTimeline::setDuration(double duration) { m_durationAttribute->setValue(duration); }
void MediaWithTimeline::setPosition(double position) { m_positionAttribute->setValue(position); }
void MediaWithTimeline::setFinished(bool finished) { m_finishedAttribute->setValue(finished); }

void MediaWithTimeline::setFinishedFromAnyThread(bool finished)
{
    m_finishedAttribute->storeFromAnyThread(finished);
}

// Transport -------------------------------------------------------------------

void MediaWithTimeline::play()
{
    if (isFinished()) {
        // A finished play-once run starts again from the end it plays away from.
        setFinished(false);
        // With a loop of 2..8, forward play restarts at 2 and backward play at 8.
        const double restart = speed() > 0 ? loopStart() : loopEnd();
        setPosition(restart);
        onSeek(restart);
    }
    // Finishing a run in updatePosition leaves the playing flag set, so a restart can end here,
    // with onSeek called but not onPlay.
    if (isPlaying())
        return;
    m_playingAttribute->setValue(true);
    onPlay();
}

void MediaWithTimeline::pause()
{
    if (!isPlaying())
        return;
    m_playingAttribute->setValue(false);
    onPause();
}

void MediaWithTimeline::seek(double position)
{
    setPosition(position);
    onSeek(position);
}

void MediaWithTimeline::setSpeed(double speed)
{
    if (speed == this->speed())
        return;
    m_speedAttribute->setValue(speed);
    onSpeedChanged(speed);
}

void MediaWithTimeline::setLoopRange(double start, double end)
{
    const double d = duration();
    const auto clamp = [d](double t) {
        if (t < 0)
            t = 0;
        if (t > d)
            t = d;
        return t;
    };
    // With a duration of 10, a range of -3..12 becomes 0..10. The ends are not swapped when start
    // is the larger one: 8..3 is kept as a loop across the movie's end.
    start = clamp(start);
    end = clamp(end);
    if (start == loopStart() && end == loopEnd())
        return;
    // While the duration is still unknown (-1) both ends clamp to -1; the start
    // is then stored as 0.
    m_loopStartAttribute->setValue(start > 0 ? start : 0.0);
    m_loopEndAttribute->setValue(end > d ? d : end);
    setFinished(false);
    // Passes the values read back from the attributes, so the hook gets what was really stored.
    onLoopRangeChanged(loopStart(), loopEnd());
}

void MediaWithTimeline::setLoopingMode(int mode)
{
    if (mode == m_loopingModeAttribute->index())
        return;
    if (mode == Loop || mode == PlayOnce) {
        m_loopingModeAttribute->setIndex(mode);
        m_loopingModeIndex.store(mode);
    }
    setFinished(false);
    onLoopingModeChanged(mode);
}

// Loop queries ----------------------------------------------------------------

double MediaWithTimeline::loopLength() const
{
    const double start = loopStart();
    const double end = loopEnd();
    // With a duration of 10, the loop 2..8 is 6 long and the loop 8..3 is 3 + 10 - 8 = 5 long.
    // Equal ends give 0, which the other queries treat as a single point.
    return end >= start ? end - start : end + duration() - start;
}

bool MediaWithTimeline::isInLoop(double t) const
{
    const double start = loopStart();
    const double end = loopEnd();
    if (loopLength() == 0)
        return t == start;
    if (end > start)
        return start <= t && t <= end;
    // The loop 8..3 holds 9 and 1 but not 5. Both ends belong to the loop.
    return t >= start || t <= end;
}

double MediaWithTimeline::constrainToLoop(double t) const
{
    const double start = loopStart();
    const double end = loopEnd();
    if (loopLength() == 0)
        return start;
    if (end > start) {
        if (t < start)
            return start;
        if (t > end)
            return end;
        return t;
    }
    if (isInLoop(t))
        return t;
    // In the gap the nearer end wins: for the loop 8..3, 4 goes to 3 and 7 goes to 8. A tie such
    // as 5.5 goes to the end.
    return std::fabs(t - start) < std::fabs(t - end) ? start : end;
}

double MediaWithTimeline::wrapIntoLoop(double p, double start, double end, double duration, bool forward)
{
    // Infinity or NaN would come out of fmod as NaN and then stick in the position.
    if (!std::isfinite(p))
        return start;
    if (end > start) {
        const double length = end - start;
        // Only the edge being approached is tested. Going forward the end itself already wraps;
        // going backward the start still belongs to the loop.
        if (forward ? p < end : p >= start)
            return p;
        // For the loop 2..8, forward from 21 leaves 19 mod 6 = 1 and lands on 3. Backward from 1
        // leaves -1, raised to 5, and lands on 7.
        double r = std::fmod(p - start, length);
        if (r < 0)
            r += length;
        p = start + r;
        // Rounding in the sum can reach the end itself, which would be outside the forward range.
        return p < end ? p : start;
    }

    const double length = end + duration - start;
    // Written as negations so that NaN is caught too. Without a usable length the position is
    // returned unchanged.
    if (!(duration > 0) || !(length > 0))
        return p;
    // Folds the position into the movie first: with a duration of 10, 10.5 becomes 0.5, which
    // already lies in the loop 8..3.
    if (p < 0 || p > duration) {
        p = std::fmod(p, duration);
        if (p < 0)
            p += duration;
    }
    if (p >= start || p <= end)
        return p;
    // In the gap between the loop end and its start: how far the position
    // ran on past the end (forward) or back before the start (backward).
    double fromStart = p - start;
    // Makes this the distance travelled forward from the start, across the movie's end. For the
    // loop 8..3 in a movie of 10, forward at 4 gives 6, which is 1 past the length of 5, so it
    // lands on 9. Backward at 7 gives 9, which is 1 short of the start, so it lands on 2.
    if (fromStart < 0)
        fromStart += duration;
    if (forward) {
        p = start + std::fmod(fromStart - length, length);
        if (p > duration)
            p -= duration;
    } else {
        p = end - std::fmod(duration - fromStart, length);
        if (p < 0)
            p += duration;
    }
    return p;
}

// Attributes set in the container ---------------------------------------------

void MediaWithTimeline::applyTimelineAttributes(const std::vector<std::string> &keys)
{
    if (contains(keys, AttributeKeys::POSITION)) {
        const double stored = position();
        setPosition(stored);
        onSeek(stored);
    } else if (contains(keys, AttributeKeys::LOOP_START) || contains(keys, AttributeKeys::LOOP_END)) {
        setLoopRange(loopStart(), loopEnd());
    } else if (contains(keys, AttributeKeys::SPEED)) {
        setSpeed(speed());
    } else if (contains(keys, AttributeKeys::LOOPING_MODE)) {
        const int mode = m_loopingModeAttribute->index();
        // The container changed only the enumeration. Without this store loopingMode() would go on
        // returning the old index, also inside the hook below.
        m_loopingModeIndex.store(mode);
        setFinished(false);
        onLoopingModeChanged(mode);
    }
}

// Per-frame step --------------------------------------------------------------

void MediaWithTimeline::updatePosition(boost::posix_time::ptime now, bool &seekPending)
{
    setPosition(constrainToLoop(position()));

    if (seekPending || !isPlaying() || loopLength() == 0) {
        // Forgetting the time makes the next advancing step count 0 seconds, so a pause or a seek
        // is not made up for in one jump.
        m_lastUpdateTime = boost::posix_time::ptime();
        return;
    }

    double elapsed = 0;
    if (!m_lastUpdateTime.is_not_a_date_time()) {
        const boost::posix_time::time_duration delta = now - m_lastUpdateTime;
        // The sign is dropped, so direction comes from the speed alone: 40 ms at speed -2 moves
        // the position back by 0.08.
        elapsed = std::fabs(static_cast<double>(delta.total_microseconds()) / 1e6);
    }
    m_lastUpdateTime = now;

    double p = position() + speed() * elapsed;

    switch (loopingMode()) {
    case PlayOnce:
        // Not clamped here: the next step's first line does that.
        setPosition(p);
        // The comparisons are strict: with a forward loop of 2..8, landing on 8 does not finish
        // the run, but 8.04 does.
        if ((speed() > 0 && p > loopEnd()) || (speed() < 0 && p < loopStart()))
            setFinished(true);
        return;
    case Loop:
        break;
    default:
        setPosition(p);
        return;
    }

    // Wrapped by whole loop lengths at once: a loop far shorter than a tick
    // must not make the tick step through it length by length.
    const double d = duration();
    if (loopEnd() <= loopStart() && (!(d > 0) || !std::isfinite(p))) {
        // The loop runs from its start to the end of the movie and on from 0.
        // Without a known duration (still -1 while the file is being opened)
        // there is no end to wrap around.
        setPosition(constrainToLoop(p));
        return;
    }
    if (speed() != 0) {
        // Crossing the movie's end inside a loop such as 8..3 also changes the value, so it too is
        // reported as a jump.
        const double wrapped = wrapIntoLoop(p, loopStart(), loopEnd(), d, speed() > 0);
        if (wrapped != p)
            seekPending = true;
        p = wrapped;
    }
    setPosition(constrainToLoop(p));
}
