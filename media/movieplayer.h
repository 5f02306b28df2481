#pragma once

#include "media/filevisualsource.h"
#include "media/mediatimeline.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <memory>
#include <string>
#include <vector>

class AudioTrack;
class KorBitmap;
class Texture;

// The sound of a media: the tracks a player offers to the audio output.
class AudioTrackProvider
{
public:
    virtual ~AudioTrackProvider();

    virtual int audioTrackCount() const;
    // The track stays owned by the provider; null when there is none.
    virtual AudioTrack *audioTrackAt(int index) const;
};

// A movie file: a visual source with a timeline and audio tracks. It uploads
// the current frame whenever the media time of the shown frame changes (not
// when a frame time stamp does), makes snapshots by seeking to the middle, and
// routes attributes set in the container into the timeline. Main thread only.
class MoviePlayer : public FileVisualSource, public AudioTrackProvider, public MediaWithTimeline
{
public:
    MoviePlayer(const std::string &path, const std::string &playerName);
    ~MoviePlayer() override;

    std::shared_ptr<Texture> getTexture() override;
    // A new bitmap (the caller owns it) of the frame in the middle of the movie,
    // black when no frame arrives within about a second; null when the source
    // cannot be activated. Blocks the main thread while it waits.
    KorBitmap *snapshot(int width, int height) override;

    // Media time (seconds) of the frame shown now, negative while no frame has
    // been shown. Serves the timeline too.
    double currentMediaTime() const override = 0;
    virtual double fps() const;
    virtual std::string codecName() const;

    // Re-applies the stored position.
    void applyAttributes() override;
    // Timeline attributes set directly in the container; a position is sought.
    void onAttributesChanged(const std::vector<std::string> &keys) override;

protected:
    // Disables every audio track first.
    void deactivate() override;

    // Set while snapshot makes the first frame update decode synchronously.
    bool isSnapshotMode() const { return m_snapshotMode; }

    std::shared_ptr<AttributeT<double, NA_DOUBLE>> m_fpsAttribute;
    std::shared_ptr<AttributeT<std::string, NA_STRING>> m_codecNameAttribute;

private:
    // currentMediaTime at the last upload into the texture.
    double m_lastUploadedMediaTime = -1.0;
    bool m_snapshotMode = false;
};

// A movie player that drives its own timeline: every render tick advances the
// position from the elapsed time (or takes it from the first enabled audio
// track, the movie's clock while it plays) and asks the concrete player to
// show the frame for it. Main thread only.
class SimpleMoviePlayer : public MoviePlayer
{
public:
    SimpleMoviePlayer(const std::string &path, const std::string &playerName);
    ~SimpleMoviePlayer() override;

    void onPlay() override;
    void onPause() override;
    void onSeek(double position) override;
    void onSpeedChanged(double speed) override;
    void onLoopRangeChanged(double start, double end) override;
    void onLoopingModeChanged(int mode) override;

    // Makes the frame for media time t the current one.
    virtual void showFrameAt(double t) = 0;
    // A hint that playback will soon need the frames from position up to media
    // time ahead (in the direction of play). Does nothing here.
    virtual void requestSeek(double position, double ahead);

    // Set by a seek or a loop wrap until the next frame update showed the frame:
    // the position jumped, so the frame must be looked up anew.
    bool isSeekPending() const { return m_seekPending; }

protected:
    // Notify the observers besides.
    bool activate() override;
    void deactivate() override;
    // Once per render tick: advances the timeline (or follows the audio clock)
    // and shows the frame for the position.
    void updateFrame(const boost::posix_time::ptime &now) override;

    bool m_seekPending = false;
};
