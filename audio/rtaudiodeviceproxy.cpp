/*
 * Keeps one backend stream in line with what an input user and an output user request. Each change
 * closes the stream, stores the new channel count and callback, and calls reopen(), which opens
 * whatever is then requested. Samples come back through onStream() on the stream thread, which
 * reads the callbacks and channel counts without a lock; this works because they change only while
 * the stream is closed.
 */
#include "audio/rtaudiodeviceproxy.h"

#include "core/log.h"

#include <algorithm>

namespace {
constexpr unsigned PreferredSampleRate = 44100;
} // namespace

RtAudioDeviceProxy::RtAudioDeviceProxy(unsigned deviceIndex)
    : m_deviceIndex(deviceIndex), m_backend(AudioBackend::create())
{
    // When this throws, no proxy comes into being and the backend is released with the member.
    m_info = m_backend->deviceInfo(deviceIndex);
}

RtAudioDeviceProxy::~RtAudioDeviceProxy()
{
    // Needed before the members go: the callbacks are destroyed ahead of the backend, and a
    // running stream would still call them through the captured this.
    closeStream();
}

bool RtAudioDeviceProxy::isStreamOpen() const
{
    return m_backend->isStreamOpen();
}

bool RtAudioDeviceProxy::isStreamRunning() const
{
    return m_backend->isStreamRunning();
}

int RtAudioDeviceProxy::chooseSampleRate(const std::vector<unsigned> &rates)
{
    if (std::find(rates.begin(), rates.end(), PreferredSampleRate) != rates.end())
        return int(PreferredSampleRate);
    // 0 stands for none found. {22050, 48000, 96000} gives 48000, {8000, 32000} gives 32000.
    unsigned above = 0;
    unsigned below = 0;
    for (unsigned rate : rates) {
        if (rate > PreferredSampleRate && (above == 0 || rate < above))
            above = rate;
        if (rate < PreferredSampleRate && rate > below)
            below = rate;
    }
    return int(above ? above : below);
}

void RtAudioDeviceProxy::closeStream()
{
    // The stream thread must be gone before a callback is exchanged.
    try {
        // Stopping and closing have separate try blocks, so a stop that fails does not keep the
        // stream from being closed.
        if (m_backend->isStreamRunning())
            m_backend->stopStream();
    } catch (const AudioBackendError &) {
    }
    try {
        // An open stream that never ran (its start failed) is closed too, or
        // the library would refuse the next open.
        if (m_backend->isStreamOpen())
            m_backend->closeStream();
    } catch (const AudioBackendError &) {
    }
    m_streamInputChannels = 0;
    m_streamOutputChannels = 0;
}

bool RtAudioDeviceProxy::setInputCallback(int channelCount, Callback callback)
{
    // With the same channel count the callback already installed stays and the one passed in is
    // dropped; to exchange it, remove the old one first. The test for a callback matters because
    // the requested count starts at 1: without it a first request for one channel would install
    // nothing.
    if (m_requestedInputChannels == channelCount && m_inputCallback)
        return true;
    closeStream();
    m_requestedInputChannels = channelCount;
    m_inputCallback = std::move(callback);
    return reopen();
}

bool RtAudioDeviceProxy::removeInputCallback()
{
    closeStream();
    m_requestedInputChannels = 0;
    m_inputCallback = nullptr;
    return reopen();
}

bool RtAudioDeviceProxy::setOutputCallback(int channelCount, Callback callback)
{
    // Same rule as for the input; here the requested count starts at 2.
    if (m_requestedOutputChannels == channelCount && m_outputCallback)
        return true;
    closeStream();
    m_requestedOutputChannels = channelCount;
    m_outputCallback = std::move(callback);
    return reopen();
}

bool RtAudioDeviceProxy::removeOutputCallback()
{
    closeStream();
    m_requestedOutputChannels = 0;
    m_outputCallback = nullptr;
    return reopen();
}

bool RtAudioDeviceProxy::reopen()
{
    try {
        closeStream();
        // Nothing requested counts as success, with the stream left closed.
        if (m_requestedInputChannels <= 0 && m_requestedOutputChannels <= 0)
            return true;
        const AudioDeviceInfo info = m_backend->deviceInfo(m_deviceIndex);
        // A device with fewer channels gets what it has: 2 requested on a mono output opens 1. A
        // direction that ends at 0 is left out of the stream below.
        const int outputs = std::min(m_requestedOutputChannels, int(info.outputChannels));
        const int inputs = std::min(m_requestedInputChannels, int(info.inputChannels));
        // The rates were read when the proxy was made.
        const int rate = chooseSampleRate(m_info.sampleRates);
        if (rate <= 0) {
            qLogPrintf("Exception catched opening audio device %s", m_info.name.c_str());
            qLogPrintf("Audio device %s lists no sample rate", m_info.name.c_str());
            return false;
        }
        if (outputs <= 0 && inputs <= 0) {
            qLogPrintf("Exception catched opening audio device %s", m_info.name.c_str());
            return false;
        }
        m_streamSampleRate = rate;
        // Asks for a sixtieth of a second per buffer: 735 frames at 44100 Hz, 800 at 48000 Hz.
        m_streamBufferFrames = unsigned(rate / 60);
        AudioBackend::StreamParameters out{m_deviceIndex, unsigned(std::max(outputs, 0)), 0};
        AudioBackend::StreamParameters in{m_deviceIndex, unsigned(std::max(inputs, 0)), 0};
        // Set before the stream starts, since onStream() computes its byte counts from them.
        m_streamOutputChannels = std::max(outputs, 0);
        m_streamInputChannels = std::max(inputs, 0);
        unsigned frames = m_streamBufferFrames;
        m_backend->openStream(outputs > 0 ? &out : nullptr, inputs > 0 ? &in : nullptr, unsigned(rate), &frames,
                              [this](float *output, const float *input, unsigned count, double time) {
                                  onStream(output, input, count, time);
                              });
        ++m_openCount;
        // The backend may have settled on another buffer size than the one asked for.
        m_streamBufferFrames = frames;
        m_backend->startStream();
        // With an error callback installed the library reports a failed start
        // there instead of throwing.
        if (!m_backend->isStreamRunning()) {
            qLogPrintf("Exception catched opening audio device %s", m_info.name.c_str());
            // Clears the channel counts too. The requests and callbacks stay, so a later reopen()
            // can try again.
            closeStream();
            return false;
        }
        return true;
    } catch (const AudioBackendError &) {
        qLogPrintf("Exception catched opening audio device %s", m_info.name.c_str());
        closeStream();
        return false;
    }
}

void RtAudioDeviceProxy::stop()
{
    closeStream();
}

double RtAudioDeviceProxy::latency()
{
    if (!m_backend->isStreamRunning() || m_streamSampleRate <= 0)
        return 0.0;
    try {
        // The backend counts in frames: 1470 frames at 44100 Hz are about 0.033 s.
        return double(m_backend->streamLatency()) / double(m_streamSampleRate);
    } catch (const AudioBackendError &) {
        return 0.0;
    }
}

void RtAudioDeviceProxy::onStream(float *output, const float *input, unsigned frames, double streamTime)
{
    // A direction can be open without a callback, because the requested counts start at 1 and 2
    // before anyone installs one. Sizes are in bytes, 4 per float: 735 stereo frames make 5880.
    if (m_outputCallback)
        m_outputCallback(output, frames * unsigned(m_streamOutputChannels) * 4u, streamTime);
    // The cast is there only because both directions share one Callback type; an input callback
    // should treat the samples as read-only.
    if (m_inputCallback)
        m_inputCallback(const_cast<float *>(input), frames * unsigned(m_streamInputChannels) * 4u, streamTime);
}
