/*
 * Keeps the three format values as given; derived classes supply the playback.
 */
#include "audio/audiotrack.h"

AudioTrack::AudioTrack(int sampleFormat, int sampleRate, int channelCount)
    : m_sampleFormat(sampleFormat), m_sampleRate(sampleRate), m_channelCount(channelCount)
{
}

AudioTrack::~AudioTrack() = default;
