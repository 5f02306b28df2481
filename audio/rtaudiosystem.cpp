/*
 * Two paths run through this code. For inputs, refreshInputs walks the devices and addInput wraps
 * a capturing, not yet registered one around its cached proxy. For playback, createTrackPlayer
 * picks a device, and the new player fetches that device's shared RtAudioOutput and joins its
 * list. Joining starts the stream if it is not running; its callback is render, which sums the
 * queued fades and then the players through mixPlayer. The player list, the fades and the scratch
 * block are shared between threads, so render, addPlayer and removePlayer hold the output's mutex
 * around them.
 */
#include "audio/rtaudiosystem.h"

#include "audio/audiobackend.h"
#include "audio/audiotrack.h"
#include "audio/rtaudiodeviceproxy.h"
#include "audio/rtliveaudiosource.h"
#include "core/log.h"

#include <algorithm>
#include <cstring>

namespace {
const char ApplePrefix[] = "Apple Inc.: ";
// Leaves out the terminating zero that sizeof counts, so it is 12 characters.
constexpr std::size_t ApplePrefixLength = sizeof(ApplePrefix) - 1;
constexpr int FadeFramesPerChannel = 32;
} // namespace

RtAudioSystem::RtAudioSystem(bool defaultInputOnly) : m_defaultInputOnly(defaultInputOnly)
{
    // A failed backend leaves m_backend null, and the methods that use it test for that:
    // refreshInputs then returns false and createTrackPlayer falls back to device 0.
    try {
        m_backend = AudioBackend::create();
    } catch (const AudioBackendError &error) {
        qLogPrintf("RtAudio error: %s", error.what());
    }
}

RtAudioSystem::~RtAudioSystem()
{
    m_outputs.clear();
    m_proxies.clear();
}

bool RtAudioSystem::refreshInputs()
{
    if (!m_backend)
        return false;
    try {
        if (m_defaultInputOnly) {
            addInput(m_backend->defaultInputDevice(), true);
        } else {
            const unsigned count = m_backend->deviceCount();
            // addInput catches backend errors itself, so one device that fails does not end the
            // loop for those after it.
            for (unsigned i = 0; i < count; ++i)
                addInput(i, true);
        }
    } catch (const AudioBackendError &) {
        qLogMsg() << "Exception catched checking for audio input (with RtAudio)";
    }
    // True means that a backend exists, not that an input was found: it is also the result after a
    // caught exception.
    return true;
}

void RtAudioSystem::addInput(unsigned deviceIndex, bool asInput)
{
    try {
        RtAudioDeviceProxy *proxy = deviceProxy(deviceIndex);
        if (!proxy || !m_backend)
            return;
        const AudioDeviceInfo info = m_backend->deviceInfo(deviceIndex);
        // The duplicate test and addInputSource below both use the full device name. Testing the
        // shortened display name instead would miss the registered entry and add the device again
        // at the next refresh.
        if (!asInput || info.inputChannels < 1 || hasInput(info.name))
            return;
        std::string displayName = info.name;
        if (displayName.compare(0, ApplePrefixLength, ApplePrefix) == 0)
            displayName.erase(0, ApplePrefixLength);
        auto *input = new RtLiveAudioSource(displayName, "audioin/" + displayName, proxy);
        addInputSource(info.name, input);
    } catch (const AudioBackendError &) {
        qLogMsg() << "Exception catched checking for audio input (with RtAudio)";
    }
}

RtAudioDeviceProxy *RtAudioSystem::deviceProxy(unsigned deviceIndex)
{
    // One proxy per index, so the inputs and the output of a device share its stream. A failure is
    // not stored in the map, which lets a later call succeed once the device can be described.
    const auto found = m_proxies.find(deviceIndex);
    if (found != m_proxies.end())
        return found->second;
    RtAudioDeviceProxy *proxy = nullptr;
    try {
        proxy = new RtAudioDeviceProxy(deviceIndex);
    } catch (const AudioBackendError &error) {
        // No such device (or no sound hardware at all): the library cannot
        // describe it. Asked again at every look for inputs (once a second),
        // but said once, and again only when the answer changes.
        if (m_lastProxyError != error.what()) {
            m_lastProxyError = error.what();
            qLogPrintf("RtAudio error: %s", error.what());
        }
        return nullptr;
    }
    // Forgetting the old error after a success lets the same failure be logged again if it
    // returns.
    m_lastProxyError.clear();
    m_proxies[deviceIndex] = proxy;
    return proxy;
}

RtAudioOutput *RtAudioSystem::getOutput(unsigned deviceIndex)
{
    const auto found = m_outputs.find(deviceIndex);
    if (found != m_outputs.end())
        return found->second;
    RtAudioDeviceProxy *proxy = deviceProxy(deviceIndex);
    if (!proxy || proxy->deviceInfo().outputChannels < 1) {
        qLogPrintf("Cannot get device proxy or device proxy has no audio output: %d", int(deviceIndex));
        return nullptr;
    }
    auto *output = new RtAudioOutput(proxy);
    m_outputs[deviceIndex] = output;
    return output;
}

AudioTrackPlayer *RtAudioSystem::createTrackPlayer(AudioTrack *track)
{
    // Device 0 stands when there is no backend or the query throws. A player is returned in either
    // case; without an output it is merely silent.
    unsigned device = 0;
    try {
        if (m_backend)
            device = m_backend->defaultOutputDevice();
    } catch (const AudioBackendError &error) {
        qLogPrintf("RtAudio error: %s", error.what());
    }
    return new RtAudioTrackPlayer(track, device, this);
}

RtAudioTrackPlayer::RtAudioTrackPlayer(AudioTrack *track, unsigned deviceIndex, RtAudioSystem *system)
    : AudioTrackPlayer(track)
{
    m_output = system ? system->getOutput(deviceIndex) : nullptr;
    // Joining the list makes the stream thread use this player, and the destructor takes it out
    // again, so the list does not keep a dangling pointer.
    if (m_output)
        m_output->addPlayer(this);
    else
        qLogPrintf("Error: could not get audio output device %d", int(deviceIndex));
}

RtAudioTrackPlayer::~RtAudioTrackPlayer()
{
    if (m_output)
        m_output->removePlayer(this);
}

// The fade length counts interleaved samples, not frames: with 2 output channels it is 32 × 2 =
// 64.
RtAudioOutput::RtAudioOutput(RtAudioDeviceProxy *proxy)
    : m_proxy(proxy), m_fadeLength(FadeFramesPerChannel * int(proxy->deviceInfo().outputChannels))
{
}

RtAudioOutput::~RtAudioOutput()
{
    // The callback captures this, so it has to be gone before the object is.
    if (m_started)
        m_proxy->removeOutputCallback();
}

void RtAudioOutput::addPlayer(RtAudioTrackPlayer *player)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    start();
    m_players.push_back(player);
}

void RtAudioOutput::removePlayer(RtAudioTrackPlayer *player)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A player that is not in the list gets no fade, and the erase below then changes nothing.
    if (std::find(m_players.begin(), m_players.end(), player) != m_players.end() && m_fadeLength > 0) {
        try {
            std::vector<float> block(std::size_t(m_fadeLength), 0.f);
            // Renders the player's next samples into a private block while it is still valid;
            // render adds them later without needing the player. The length is passed in bytes, 4
            // per float.
            mixPlayer(player, block.data(), unsigned(m_fadeLength) * 4u);
            // Linear ramp over the samples: with a length of 64 the first keeps its full value,
            // the middle one is halved and the last is scaled by 1/64.
            for (int k = 0; k < m_fadeLength; ++k)
                block[std::size_t(k)] *= float(m_fadeLength - k) / float(m_fadeLength);
            m_fadeOuts.push_back(std::move(block));
        } catch (const std::bad_alloc &) {
            // No fade then; the player goes all the same.
        }
    }
    m_players.erase(std::remove(m_players.begin(), m_players.end(), player), m_players.end());
}

void RtAudioOutput::start()
{
    if (m_started)
        return;
    // Set before the callback is installed; addPlayer calls start each time and relies on this
    // flag to install it once.
    m_started = true;
    m_proxy->setOutputCallback(
        2, [this](void *buffer, unsigned int byteCount, double time) { render(buffer, byteCount, time); });
}

void RtAudioOutput::stop()
{
    if (!m_started)
        return;
    m_proxy->removeOutputCallback();
    m_started = false;
}

void RtAudioOutput::render(void *buffer, unsigned int byteCount, double)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!buffer)
        return;
    auto *out = static_cast<float *>(buffer);
    // Players and fades add to the buffer, so it has to start from silence; with nothing to play
    // it stays silent.
    std::memset(out, 0, byteCount);
    const std::size_t samples = byteCount / 4u;
    for (const std::vector<float> &block : m_fadeOuts) {
        const std::size_t count = std::min(block.size(), samples);
        for (std::size_t k = 0; k < count; ++k)
            out[k] += block[k];
    }
    // A fade is played in one buffer: whatever part of a block exceeds the buffer is dropped here.
    m_fadeOuts.clear();
    for (RtAudioTrackPlayer *player : m_players)
        mixPlayer(player, out, byteCount);
}

void RtAudioOutput::mixPlayer(RtAudioTrackPlayer *player, float *out, unsigned int byteCount)
{
    AudioTrack *track = player->track();
    const int a = m_proxy->streamOutputChannels();
    const int b = m_proxy->streamSampleRate();
    if (!track || a <= 0 || b <= 0)
        return;
    const int c = track->channelCount();
    const int d = track->sampleRate();
    if (c <= 0 || d <= 0)
        return;
    const float v = player->volume.load(std::memory_order_relaxed);
    const int n = int(byteCount / 4u);
    const int frames = n / a;
    // Track frames that span the same time as the output frames, rounded down: 512 frames at 48000
    // from a track at 44100 need 470. The 64-bit product keeps large buffers from overflowing int.
    const int trackFrames = int(qint64(frames) * d / b);
    if (trackFrames <= 0)
        return;
    // Zeroed first, so samples that readSamples leaves unwritten are heard as silence instead of
    // the previous player's data.
    m_block.assign(std::size_t(c) * std::size_t(trackFrames), 0.f);
    track->readSamples(m_block.data(), c * trackFrames * 4);
    for (int j = 0; j < frames; ++j) {
        // Steps through the track by time without interpolating: in the 44100 to 48000 case,
        // output frame 100 takes track frame 91 (91.875 rounded down).
        const int source = d == b ? j : int(qint64(j) * d / b);
        // Keeps the read below inside m_block, which holds trackFrames frames.
        if (source >= trackFrames)
            break;
        const float *p = m_block.data() + std::size_t(source) * std::size_t(c);
        float *frame = out + std::size_t(j) * std::size_t(a);
        if (c == a) {
            for (int k = 0; k < a; ++k)
                frame[k] += p[k] * v;
        } else if (c == 1 && a == 2) {
            frame[0] += p[0] * v;
            frame[1] += p[0] * v;
        } else if (c == 2 && a == 1) {
            // Halving the sum keeps two equal channels at their original loudness.
            frame[0] += (p[0] + p[1]) * v * 0.5f;
        } else if (c >= 3 && a == 2) {
            frame[0] += p[0] * v;
            frame[1] += p[1] * v;
        } else {
            // Remaining layouts put the first track channel on the first output channel and add
            // nothing to the others.
            frame[0] += p[0] * v;
        }
    }
}
