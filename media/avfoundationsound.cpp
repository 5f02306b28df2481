/*
 * Offers a movie's sound as an audio track, from which a track player of the installed audio
 * system draws samples. create ties the two together, readSamples passes requests on to the
 * platform player, and updateVolume copies its volume. The platform player is borrowed and must
 * outlive this object.
 */
#include "media/avfoundationsound.h"

#include "audio/audiosystem.h"
#include "platform/avfoundation/avplayer.h"

#include <algorithm>
#include <cstring>

AVFoundationSound::AVFoundationSound(AVPlayer *player, int sampleRate, int channels)
    : AudioTrack(Float32Interleaved, sampleRate, channels), m_player(player)
{
}

std::unique_ptr<AVFoundationSound> AVFoundationSound::create(AVPlayer *player)
{
    AudioSystem *system = AudioSystem::installed();
    // No sound route without an audio system or audio channels; callers must expect null.
    if (!player || !system || player->audioChannelCount() <= 0)
        return nullptr;
    std::unique_ptr<AVFoundationSound> sound(
        new AVFoundationSound(player, player->audioSampleRate(), player->audioChannelCount()));
    // The track player attaches while this is fully made.
    sound->m_trackPlayer.reset(system->createTrackPlayer(sound.get()));
    if (!sound->m_trackPlayer)
        return nullptr;
    sound->updateVolume();
    return sound;
}

AVFoundationSound::~AVFoundationSound()
{
    // No read of this track once the player has left its output.
    m_trackPlayer.reset();
}

void AVFoundationSound::updateVolume()
{
    // Muting is expressed as volume 0, so unmuting brings back the player's own level.
    if (m_trackPlayer)
        m_trackPlayer->volume = m_player->isMuted() ? 0.f : m_player->volume();
}

double AVFoundationSound::position()
{
    return m_player->currentTime();
}

void AVFoundationSound::setActive(bool active)
{
    m_active = active;
}

bool AVFoundationSound::isActive() const
{
    return m_active;
}

void AVFoundationSound::readSamples(float *buffer, int byteCount)
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    if (!buffer || byteCount <= 0)
        return;
    // Four bytes per float sample: in stereo a frame is 8 bytes, so a request for 20 reads 2
    // frames and zeroes the last 4 bytes.
    const int frameBytes = 4 * channelCount();
    const int frames = byteCount / frameBytes;
    m_player->readAudio(buffer, frames);
    // A partial frame at the end stays silent.
    std::memset(reinterpret_cast<char *>(buffer) + frames * frameBytes, 0, std::size_t(byteCount - frames * frameBytes));
}
