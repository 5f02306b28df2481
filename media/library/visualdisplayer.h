#pragma once

#include <QtCore/QObject>
#include <QtCore/QtGlobal>

class KVVisual;

namespace boost {
namespace posix_time {
class ptime;
}
} // namespace boost

// What a view draws: the view's hold on one visual, counted as one of its
// users, passed the frame time of every drawn frame, and the hand-over from
// the visual shown before. The old visual keeps being drawn until the new one
// has a frame of non-zero size or until more than 500 ms of frame time have
// passed since the switch, so a switch never shows a black frame.
//
// While playing (its view on screen) it holds one play request on each held
// visual, and one audio request each when audio is enabled too.
//
// The visuals are not owned: callers release them from every displayer
// (setVisual) before the media model deletes them. GUI thread only.
class KVVisualDisplayer : public QObject
{
    Q_OBJECT

public:
    KVVisualDisplayer();
    ~KVVisualDisplayer() override;

    // Makes visual (may be null) the current one. With handOver the previous
    // one is kept drawn until the new one is ready (not towards an offline
    // visual). deferredRelease lets a released visual pause in the next event
    // loop turn and stop 150 ms later, so switching straight back keeps its
    // source running.
    void setVisual(KVVisual *visual, bool handOver, bool deferredRelease);

    // Advances the held visuals to frameTime (see frameTimeNow), ends a
    // hand-over that is over, and sets newImage when a held visual announced
    // a new frame during this call. While paused: newImage false, nothing else.
    void trigger(const boost::posix_time::ptime &frameTime, bool &newImage);

    // The visual to draw now: the current one once it has a frame of non-zero
    // size (which ends a hand-over), else the previous one under the same
    // test, else null.
    KVVisual *currentVisual();

    void setPlaying(bool on);
    void setAudioEnabled(bool on);
    bool isPlaying() const { return m_playing; }
    bool isAudioEnabled() const { return m_audioEnabled; }

    // The held visuals as they are, without readiness tests.
    KVVisual *current() const { return m_current; }
    KVVisual *previous() const { return m_previous; }

    // The frame clock: local wall-clock time at microsecond resolution that
    // advances with the installed Clock, so a test's manual clock moves it.
    // The render tick takes one per frame and passes it to every displayer;
    // switch times are read from it too.
    static boost::posix_time::ptime frameTimeNow();

Q_SIGNALS:
    void newImageAvailable(KVVisualDisplayer *displayer);

public Q_SLOTS:
    void onNewImageAvailable();

private:
    void releasePrevious(bool deferred);
    void startUsing(KVVisual *visual);

    KVVisual *m_current = nullptr;
    KVVisual *m_previous = nullptr;
    bool m_playing = false;
    bool m_audioEnabled = true;
    bool m_newImage = false;
    // Frame-clock microseconds of the last move of current to previous;
    // m_hasSwitchTime false stands for not-a-date-time.
    qint64 m_switchTime = 0;
    bool m_hasSwitchTime = false;
};
