#pragma once

#include "core/attribute.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class AttributeContainer;

// An attribute whose value may be read (and, for the finished flag, written)
// from the audio output thread while the main thread writes it: the value lives
// in one atomic, so every reader sees a whole old or a whole new value. It is
// still an AttributeT of its type, so editors, projects and control mappings
// handle it like any other attribute of that type.
template <class T, int N>
class AtomicAttributeT : public AttributeT<T, N>
{
    static_assert(std::atomic<T>::is_always_lock_free, "the audio thread must never block on an attribute");

public:
    explicit AtomicAttributeT(T value) : AttributeT<T, N>(value), m_atomicValue(value) {}

    T value() const override { return m_atomicValue.load(std::memory_order_acquire); }

    // Main thread: keeps the default comparison of the base up to date too.
    void setValue(const T &value) override
    {
        AttributeT<T, N>::setValue(value);
        m_atomicValue.store(value, std::memory_order_release);
    }

    // Any thread: stores the value only; the base's "differs from default" flag,
    // which belongs to the main thread, is left as it was.
    void storeFromAnyThread(const T &value) { m_atomicValue.store(value, std::memory_order_release); }

private:
    std::atomic<T> m_atomicValue;
};

using AtomicDoubleAttribute = AtomicAttributeT<double, NA_DOUBLE>;
using AtomicBoolAttribute = AtomicAttributeT<bool, NA_BOOL>;

// The timeline of a movie player: position, duration, loop range, speed,
// looping mode and the playing and finished states, all published as
// attributes of the player's container, with the transport operations and the
// per-frame position step. The player learns of every change through the
// on... hooks.
//
// Threads: every operation that writes runs on the main thread, except that
// the audio output may mark a play-once run finished (setFinishedFromAnyThread).
// loopLength, isInLoop, constrainToLoop and the plain getters are safe from the
// audio output thread: each timeline value is a single atomic, so a reader sees
// each value either before or after a concurrent write.
class MediaWithTimeline
{
public:
    // Indexes of the entries of "LOOPING_MODE".
    enum LoopingMode {
        Loop = 0,
        PlayOnce = 1
    };

    MediaWithTimeline();
    virtual ~MediaWithTimeline();
    MediaWithTimeline(const MediaWithTimeline &) = delete;
    MediaWithTimeline &operator=(const MediaWithTimeline &) = delete;

    // Media time (seconds) of the frame the player shows.
    virtual double currentMediaTime() const = 0;

    // Hooks, called after the timeline stored the change.
    virtual void onPlay() = 0;
    virtual void onPause() = 0;
    virtual void onSeek(double position) = 0;
    virtual void onSpeedChanged(double speed) = 0;
    virtual void onLoopRangeChanged(double start, double end) = 0;
    virtual void onLoopingModeChanged(int mode) = 0;

    // Once per frame of the player (main thread): brings the position into the
    // loop and advances it by the wall-clock time since the previous advancing
    // step. seekPending is read (a pending seek holds the position) and set when
    // the position jumped (a loop wrap), so that the player looks the frame up
    // anew.
    void updatePosition(boost::posix_time::ptime now, bool &seekPending);

    // Transport (main thread).
    void play();
    void pause();
    // Not clamped: the next updatePosition brings the position into the loop.
    void seek(double position);
    void setSpeed(double speed);
    // Both ends clamped to 0..Duration.
    void setLoopRange(double start, double end);
    // Loop or PlayOnce; other indexes keep the entry but still notify.
    void setLoopingMode(int mode);

    // Loop queries, safe from the audio output thread.
    double loopLength() const;
    bool isInLoop(double t) const;
    double constrainToLoop(double t) const;
    // Where a position that ran past the loop (forward: past its end,
    // backward: before its start) lands when the loop repeats: wrapped by
    // whole loop lengths at once, so that a loop far shorter than one step
    // costs no more than a long one. A loop with end < start runs from start
    // to the end of the movie and on from 0 to end. Any thread.
    static double wrapIntoLoop(double position, double start, double end, double duration, bool forward);

    // Applies timeline values that were set directly in the container (by the
    // media panel or a loaded project); acts on the first of the groups
    // "POSITION", the loop ends, "SPEED", "LOOPING_MODE" found among the keys.
    void applyTimelineAttributes(const std::vector<std::string> &keys);

    // The stored values; safe from the audio output thread. Before
    // addTimelineAttributes they read as the initial values.
    double position() const;
    double duration() const;
    double loopStart() const;
    double loopEnd() const;
    double speed() const;
    bool isPlaying() const;
    bool isFinished() const;
    // The index of the current "LOOPING_MODE" entry.
    int loopingMode() const;

    // Any thread (the audio output ends a play-once run with it).
    void setFinishedFromAnyThread(bool finished);

protected:
    // Adds the eight timeline attributes to the container; called once by the
    // player's constructor, after the player's own attributes.
    void addTimelineAttributes(AttributeContainer &container);

    // Main thread: the player stores the duration once it knows it, and the
    // position it takes from its audio clock.
    void setDuration(double duration);
    void setPosition(double position);
    void setFinished(bool finished);

    std::shared_ptr<AtomicDoubleAttribute> m_positionAttribute;
    std::shared_ptr<AtomicDoubleAttribute> m_durationAttribute;
    std::shared_ptr<AtomicDoubleAttribute> m_loopStartAttribute;
    std::shared_ptr<AtomicDoubleAttribute> m_loopEndAttribute;
    std::shared_ptr<AtomicDoubleAttribute> m_speedAttribute;
    std::shared_ptr<EnumAttribute> m_loopingModeAttribute;
    std::shared_ptr<AtomicBoolAttribute> m_finishedAttribute;
    std::shared_ptr<AtomicBoolAttribute> m_playingAttribute;

private:
    // The looping mode's index as the audio thread reads it: the enumeration
    // itself is a plain int owned by the main thread. Kept in step by
    // setLoopingMode and applyTimelineAttributes.
    std::atomic<int> m_loopingModeIndex{Loop};
    // Frame time of the previous advancing step; not-a-date-time while the
    // position is not advancing.
    boost::posix_time::ptime m_lastUpdateTime;
};
