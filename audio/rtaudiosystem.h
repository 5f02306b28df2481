#pragma once

#include "audio/audiosystem.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class AudioBackend;
class RtAudioDeviceProxy;
class RtAudioOutput;

// The audio system over RtAudio: the devices it lists become live inputs,
// each device has one stream proxy and, when it has outputs, one mixing
// output; movie tracks play on the default output device.
class RtAudioSystem : public AudioSystem
{
public:
    // defaultInputOnly: only the default input device becomes an input.
    explicit RtAudioSystem(bool defaultInputOnly);
    // Proxies and outputs stay allocated: players and inputs made from them
    // may outlive the system.
    ~RtAudioSystem() override;

    AudioTrackPlayer *createTrackPlayer(AudioTrack *track) override;
    bool refreshInputs() override;
    virtual void addInput(unsigned deviceIndex, bool asInput);

    // The proxy of a device, made on first request; null when the device
    // cannot be described.
    RtAudioDeviceProxy *deviceProxy(unsigned deviceIndex);
    // The mixing output of a device, made on first request; null when the
    // device has no output channel or cannot be described.
    RtAudioOutput *getOutput(unsigned deviceIndex);

private:
    std::unique_ptr<AudioBackend> m_backend;
    bool m_defaultInputOnly = true;
    std::map<unsigned, RtAudioOutput *> m_outputs;
    std::map<unsigned, RtAudioDeviceProxy *> m_proxies;
    // The last failure to describe a device, logged once.
    std::string m_lastProxyError;
};

class RtAudioTrackPlayer;

// Mixes the players of one output device into its stream, converting the
// channel layout and (by nearest lower frame) the rate, and fades out the
// next moment of a removed player so that stopping does not click. The sum is
// not clipped. render runs on the stream thread; the rest on the main thread,
// all under the output's mutex.
class RtAudioOutput
{
public:
    explicit RtAudioOutput(RtAudioDeviceProxy *proxy);
    virtual ~RtAudioOutput();

    RtAudioOutput(const RtAudioOutput &) = delete;
    RtAudioOutput &operator=(const RtAudioOutput &) = delete;

    void addPlayer(RtAudioTrackPlayer *player);
    void removePlayer(RtAudioTrackPlayer *player);
    void start();
    void stop();

    // The stream's output callback.
    void render(void *buffer, unsigned int byteCount, double streamTime);
    // Adds one buffer's worth of the player's track, at its volume, to out.
    void mixPlayer(RtAudioTrackPlayer *player, float *out, unsigned int byteCount);

    bool isStarted() const { return m_started; }
    int fadeLength() const { return m_fadeLength; }
    RtAudioDeviceProxy *proxy() const { return m_proxy; }

private:
    RtAudioDeviceProxy *m_proxy = nullptr;
    bool m_started = false;
    std::recursive_mutex m_mutex;
    std::vector<RtAudioTrackPlayer *> m_players;
    int m_fadeLength = 0;
    std::vector<std::vector<float>> m_fadeOuts;
    // The track block of mixPlayer, kept between buffers.
    std::vector<float> m_block;
};

// A track playing on the mixing output of a device; silent when the device
// has no output.
class RtAudioTrackPlayer : public AudioTrackPlayer
{
public:
    // Plays on system's output of the device; silent without one.
    RtAudioTrackPlayer(AudioTrack *track, unsigned deviceIndex, RtAudioSystem *system);
    ~RtAudioTrackPlayer() override;

    RtAudioOutput *output() const { return m_output; }

private:
    RtAudioOutput *m_output = nullptr;
};
