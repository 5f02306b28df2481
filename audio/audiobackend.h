#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// What a sound device offers, as the audio library describes it.
struct AudioDeviceInfo
{
    bool probed = false;
    std::string name;
    unsigned outputChannels = 0;
    unsigned inputChannels = 0;
    unsigned duplexChannels = 0;
    bool isDefaultOutput = false;
    bool isDefaultInput = false;
    std::vector<unsigned> sampleRates;
    unsigned long nativeFormats = 0;
};

// Raised by a backend for any failure of the audio library.
class AudioBackendError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The calls the sound code makes of the audio library, one stream per
// instance: the devices are listed and one stream is opened, started, stopped
// and closed. Streams carry interleaved 32-bit floats. Every call may throw
// AudioBackendError. Tests install a factory that makes fake devices.
class AudioBackend
{
public:
    // (output buffer, input buffer, frames, stream time); runs on the stream
    // thread and returns at once.
    using StreamCallback = std::function<void(float *output, const float *input, unsigned frames, double streamTime)>;

    struct StreamParameters
    {
        unsigned deviceId = 0;
        unsigned channels = 0;
        unsigned firstChannel = 0;
    };

    virtual ~AudioBackend();

    virtual unsigned deviceCount() = 0;
    virtual AudioDeviceInfo deviceInfo(unsigned device) = 0;
    virtual unsigned defaultInputDevice() = 0;
    virtual unsigned defaultOutputDevice() = 0;

    // Either side may be null (not both). bufferFrames is what is asked and
    // becomes what the library took. Errors of the running stream are logged
    // as "RtAudio error: %s".
    virtual void openStream(const StreamParameters *output, const StreamParameters *input, unsigned sampleRate,
                            unsigned *bufferFrames, StreamCallback callback) = 0;
    virtual void startStream() = 0;
    virtual void stopStream() = 0;
    virtual void closeStream() = 0;
    virtual bool isStreamOpen() const = 0;
    virtual bool isStreamRunning() const = 0;
    // In frames.
    virtual long streamLatency() = 0;

    using Factory = std::function<std::unique_ptr<AudioBackend>()>;
    // A new backend: from the installed factory, else over RtAudio.
    static std::unique_ptr<AudioBackend> create();
    // Null puts RtAudio back.
    static void installFactory(Factory factory);
};

// The RtAudio backend: PulseAudio when a server answers, else ALSA; never
// JACK, which crashes without a server. Warnings are not printed; errors
// reach the log through the exceptions the callers catch.
std::unique_ptr<AudioBackend> createRtAudioBackend();
