/*
 * Switches a view between visuals while keeping the user, play and audio counts on each one
 * balanced. A visual enters as current through startUsing and leaves by moving to previous and
 * passing through releasePrevious, which gives back what the playing and audio flags say is held.
 * The drawing side calls trigger with a frame time to advance the held visuals, then currentVisual
 * to pick one; both can end a hand-over.
 */
#include "media/library/visualdisplayer.h"

#include "core/clock.h"
#include "media/library/visual.h"

#include <QtCore/QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

namespace {

using boost::posix_time::ptime;

// Frame-clock microseconds of a valid ptime.
qint64 frameClockMicroseconds(const ptime &t)
{
    // The epoch is just a fixed zero point: switch times are only subtracted from frame times, so
    // local time serves as well as UTC.
    static const ptime epoch(boost::gregorian::date(1970, 1, 1));
    return (t - epoch).total_microseconds();
}

} // namespace

KVVisualDisplayer::KVVisualDisplayer() = default;

KVVisualDisplayer::~KVVisualDisplayer()
{
    // Previous goes first because the current visual is then moved into its slot. The deferred
    // timers capture only the visual, so they still run after this object is gone.
    releasePrevious(true);
    if (m_current) {
        m_previous = m_current;
        m_current = nullptr;
        m_switchTime = frameClockMicroseconds(frameTimeNow());
        m_hasSwitchTime = true;
        releasePrevious(true);
    }
}

boost::posix_time::ptime KVVisualDisplayer::frameTimeNow()
{
    // The wall clock is read once; after that the installed Clock moves the
    // frame clock, so frame times never step with a wall-clock change and a
    // manual clock in a test drives them exactly.
    static const ptime wallAtStart = boost::posix_time::microsec_clock::local_time();
    // If the first call sees clock 5,000,000, a later reading of 5,040,000 yields the starting
    // wall time plus 40 ms.
    static const qint64 clockAtStart = Clock::current().microseconds();
    return wallAtStart + boost::posix_time::microseconds(Clock::current().microseconds() - clockAtStart);
}

void KVVisualDisplayer::setVisual(KVVisual *visual, bool handOver, bool deferredRelease)
{
    // Done before the equality test, so setting the same visual again without handOver still ends
    // a running hand-over.
    if (!handOver)
        releasePrevious(deferredRelease);
    if (visual == m_current)
        return;
    if (m_current) {
        // The slot must be empty before it is overwritten, or the older visual's start() would
        // never be matched.
        releasePrevious(deferredRelease);
        m_previous = m_current;
        m_switchTime = frameClockMicroseconds(frameTimeNow());
        m_hasSwitchTime = true;
        if (!handOver)
            releasePrevious(deferredRelease);
        // With handOver, clearing the view leaves the old visual in m_previous, drawn until
        // trigger times it out.
        if (!visual) {
            m_current = nullptr;
            return;
        }
        // No hand-over towards a visual that cannot produce frames.
        if (!visual->isOnline())
            releasePrevious(deferredRelease);
        m_current = visual;
    } else {
        m_current = visual;
        if (!m_current)
            return;
    }
    startUsing(m_current);
}

void KVVisualDisplayer::startUsing(KVVisual *visual)
{
    visual->start();
    if (m_playing) {
        visual->playRequest();
        if (m_audioEnabled)
            visual->startAudioRequest();
    }
    connect(visual, &KVVisual::newImageAvailable, this, &KVVisualDisplayer::onNewImageAvailable);
}

void KVVisualDisplayer::releasePrevious(bool deferred)
{
    KVVisual *visual = m_previous;
    if (!visual)
        return;
    // Flags are read now, not when the timers fire, so a later setPlaying cannot unbalance the
    // counts. The visual is the timers' context object, so its deletion cancels them.
    if (deferred) {
        if (m_playing) {
            if (m_audioEnabled)
                visual->stopAudioRequest();
            QTimer::singleShot(0, visual, [visual] { visual->pauseRequest(); });
        }
        QTimer::singleShot(150, visual, [visual] { visual->stop(); });
    } else {
        if (m_playing) {
            if (m_audioEnabled)
                visual->stopAudioRequest();
            visual->pauseRequest();
        }
        visual->stop();
    }
    disconnect(visual, &KVVisual::newImageAvailable, this, &KVVisualDisplayer::onNewImageAvailable);
    m_previous = nullptr;
}

void KVVisualDisplayer::trigger(const boost::posix_time::ptime &frameTime, bool &newImage)
{
    if (!m_playing) {
        newImage = false;
        return;
    }
    // Special times are skipped because they have no usable distance. A gap of exactly 500 ms
    // keeps the previous visual; 501 ms releases it.
    if (m_previous && m_hasSwitchTime && !frameTime.is_special()) {
        // Either way round: a clock that stepped back counts as time passed.
        const double elapsedMs = std::fabs(double(frameClockMicroseconds(frameTime) - m_switchTime)) / 1000.0;
        if (elapsedMs > 500.0)
            releasePrevious(false);
    }
    // Cleared before the visuals advance, since their announcements set it through
    // onNewImageAvailable.
    m_newImage = false;
    if (m_current) {
        m_current->trigger(frameTime);
        // trigger may announce a frame that lets the hand-over end at once.
        if (m_current && m_current->hasFrame() && m_previous)
            releasePrevious(false);
    }
    if (m_previous)
        m_previous->trigger(frameTime);
    newImage = m_newImage;
}

KVVisual *KVVisualDisplayer::currentVisual()
{
    const auto ready = [](const KVVisual *visual) {
        return visual && visual->hasFrame() && visual->width() > 0 && visual->height() > 0;
    };
    if (ready(m_current)) {
        // Asking what to draw therefore changes state: the old visual is let go here.
        releasePrevious(true);
        return m_current;
    }
    if (ready(m_previous))
        return m_previous;
    return nullptr;
}

void KVVisualDisplayer::setPlaying(bool on)
{
    if (on == m_playing)
        return;
    m_playing = on;
    KVVisual *const held[] = {m_previous, m_current};
    for (KVVisual *visual : held) {
        if (visual)
            on ? visual->playRequest() : visual->pauseRequest();
    }
    if (m_audioEnabled) {
        for (KVVisual *visual : held) {
            if (visual)
                on ? visual->startAudioRequest() : visual->stopAudioRequest();
        }
    }
}

void KVVisualDisplayer::setAudioEnabled(bool on)
{
    if (on == m_audioEnabled)
        return;
    m_audioEnabled = on;
    // While paused no audio requests are held, so storing the flag is enough; setPlaying or
    // startUsing makes them later.
    if (!m_playing)
        return;
    KVVisual *const held[] = {m_previous, m_current};
    for (KVVisual *visual : held) {
        if (visual)
            on ? visual->startAudioRequest() : visual->stopAudioRequest();
    }
}

void KVVisualDisplayer::onNewImageAvailable()
{
    m_newImage = true;
    Q_EMIT newImageAvailable(this);
}
