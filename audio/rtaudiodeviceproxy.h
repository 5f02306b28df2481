#pragma once

#include "audio/audiobackend.h"

#include <functional>
#include <memory>

// The one stream of a sound device, shared between its live input (input
// side) and its mixing output (output side). Each user installs a callback and
// a channel count; every change reopens the stream with what the users ask
// for. Main thread only, apart from the stream callback, which only calls the
// installed callbacks: those are exchanged only while no stream is open.
class RtAudioDeviceProxy
{
public:
    // (samples, byte count, stream time)
    using Callback = std::function<void(void *buffer, unsigned int byteCount, double streamTime)>;

    // Reads the description of the device; a device the library cannot
    // describe throws AudioBackendError.
    explicit RtAudioDeviceProxy(unsigned deviceIndex);
    virtual ~RtAudioDeviceProxy();

    RtAudioDeviceProxy(const RtAudioDeviceProxy &) = delete;
    RtAudioDeviceProxy &operator=(const RtAudioDeviceProxy &) = delete;

    bool setInputCallback(int channelCount, Callback callback);
    bool removeInputCallback();
    bool setOutputCallback(int channelCount, Callback callback);
    bool removeOutputCallback();
    // Closes the stream when one is open and opens one for what is
    // requested; true when nothing is requested or the new stream runs.
    bool reopen();
    // Stops and closes an open stream.
    void stop();
    // Seconds, while the stream runs; 0 otherwise.
    double latency();

    unsigned deviceIndex() const { return m_deviceIndex; }
    const AudioDeviceInfo &deviceInfo() const { return m_info; }
    int streamInputChannels() const { return m_streamInputChannels; }
    int streamOutputChannels() const { return m_streamOutputChannels; }
    unsigned streamBufferFrames() const { return m_streamBufferFrames; }
    int streamSampleRate() const { return m_streamSampleRate; }
    bool isStreamOpen() const;
    bool isStreamRunning() const;
    // How many streams were opened, for tests and measurements.
    int openCount() const { return m_openCount; }

    // The rate a device is opened at: 44100 Hz when listed, else the smallest
    // listed above, else the largest listed below; 0 when none is listed.
    static int chooseSampleRate(const std::vector<unsigned> &rates);

private:
    void onStream(float *output, const float *input, unsigned frames, double streamTime);
    void closeStream();

    unsigned m_deviceIndex = 0;
    std::unique_ptr<AudioBackend> m_backend;
    AudioDeviceInfo m_info;
    int m_requestedInputChannels = 1;
    int m_requestedOutputChannels = 2;
    int m_streamInputChannels = 0;
    int m_streamOutputChannels = 0;
    unsigned m_streamBufferFrames = 0;
    int m_streamSampleRate = 0;
    int m_openCount = 0;
    Callback m_inputCallback;
    Callback m_outputCallback;
};
