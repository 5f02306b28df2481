#pragma once

#include "audio/audiotrack.h"

#include <atomic>
#include <memory>

class AVPlayer;
class AudioTrackPlayer;

// The sound route of the second movie player: its platform player's sound as
// an audio track, played by a track player of the installed audio system on
// the default output. The track player's volume follows the platform
// player's muted and volume settings (muted plays at volume 0).
//
// Made when the movie starts and deleted before it stops; the platform
// player outlives it.
class AVFoundationSound : public AudioTrack
{
public:
    // Null when the platform player has no sound or no track player can be
    // had (no audio system, no output device): the movie then plays silent.
    static std::unique_ptr<AVFoundationSound> create(AVPlayer *player);
    // Removes the track player from the output first.
    ~AVFoundationSound() override;

    // Reads the platform player's muted and volume settings again.
    void updateVolume();
    AudioTrackPlayer *trackPlayer() const { return m_trackPlayer.get(); }

    double position() override;
    void setActive(bool active) override;
    bool isActive() const override;
    void setOutputParameters(int, int, int) override {}
    // Audio output thread (and the main thread for a fade-out), under the
    // track mutex.
    void readSamples(float *buffer, int byteCount) override;

private:
    AVFoundationSound(AVPlayer *player, int sampleRate, int channels);

    AVPlayer *m_player = nullptr;
    std::atomic<bool> m_active{false};
    std::unique_ptr<AudioTrackPlayer> m_trackPlayer;
};
