/*
 * Adapts RtAudio to the AudioBackend interface and decides which backend create() hands out. An
 * installed factory takes precedence; otherwise an RtAudioBackend is built on the API picked by
 * chosenApi(). Calls that may fail pass through guard(), so callers only have to handle
 * AudioBackendError. Samples travel on RtAudio's stream thread through streamCallback() to the
 * callback stored by openStream().
 */
#include "audio/audiobackend.h"

#include "core/log.h"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <mutex>

namespace {

std::mutex s_factoryMutex;
AudioBackend::Factory s_factory;

void logStreamError(RtAudioError::Type, const std::string &text)
{
    // The error type is ignored, so warnings and errors are logged alike.
    qLogPrintf("RtAudio error: %s", text.c_str());
}

int streamCallback(void *output, void *input, unsigned int frames, double streamTime, RtAudioStreamStatus,
                   void *userData)
{
    // userData is the address of the backend's m_callback, handed over in openStream(). The casts
    // to float hold because the stream is opened as RTAUDIO_FLOAT32. In a stream with one
    // direction the other buffer is null, so the callback has to expect that.
    auto *callback = static_cast<AudioBackend::StreamCallback *>(userData);
    if (*callback)
        (*callback)(static_cast<float *>(output), static_cast<const float *>(input), frames, streamTime);
    // 0 tells RtAudio to keep the stream running; other values would end it.
    return 0;
}

// Which API to use, decided once: PulseAudio when a server answers (it then
// lists at least one device), else ALSA.
RtAudio::Api chosenApi()
{
    // The initializer of a local static runs once even when several threads arrive together, so
    // every backend uses the same API and the server is probed a single time.
    static const RtAudio::Api api = [] {
        std::vector<RtAudio::Api> apis;
        RtAudio::getCompiledApi(apis);
        const auto has = [&apis](RtAudio::Api wanted) {
            return std::find(apis.begin(), apis.end(), wanted) != apis.end();
        };
        if (has(RtAudio::LINUX_PULSE)) {
            try {
                // This instance serves only the probe and is destroyed before the lambda returns.
                // An error while probing counts like an empty device list and leads to ALSA.
                RtAudio pulse(RtAudio::LINUX_PULSE);
                pulse.showWarnings(false);
                if (pulse.getDeviceCount() > 0)
                    return RtAudio::LINUX_PULSE;
            } catch (const RtAudioError &) {
            }
        }
        return RtAudio::LINUX_ALSA;
    }();
    return api;
}

class RtAudioBackend : public AudioBackend
{
public:
    // Silences the warnings RtAudio prints to stderr by itself.
    RtAudioBackend() : m_audio(chosenApi()) { m_audio.showWarnings(false); }

    unsigned deviceCount() override { return guard([this] { return m_audio.getDeviceCount(); }); }

    AudioDeviceInfo deviceInfo(unsigned device) override
    {
        return guard([this, device] {
            const RtAudio::DeviceInfo info = m_audio.getDeviceInfo(device);
            AudioDeviceInfo result;
            // False when RtAudio could not query the device; the remaining fields then describe
            // nothing usable.
            result.probed = info.probed;
            result.name = info.name;
            result.outputChannels = info.outputChannels;
            result.inputChannels = info.inputChannels;
            result.duplexChannels = info.duplexChannels;
            result.isDefaultOutput = info.isDefaultOutput;
            result.isDefaultInput = info.isDefaultInput;
            result.sampleRates = info.sampleRates;
            // Passed on as RtAudio's bit mask, without conversion.
            result.nativeFormats = info.nativeFormats;
            return result;
        });
    }

    unsigned defaultInputDevice() override { return guard([this] { return m_audio.getDefaultInputDevice(); }); }
    unsigned defaultOutputDevice() override { return guard([this] { return m_audio.getDefaultOutputDevice(); }); }

    void openStream(const StreamParameters *output, const StreamParameters *input, unsigned sampleRate,
                    unsigned *bufferFrames, StreamCallback callback) override
    {
        // A null output or input leaves that direction out of the stream. bufferFrames works both
        // ways: it carries the wanted size in, and RtAudio writes the size it really uses back.
        guard([&] {
            RtAudio::StreamParameters out;
            RtAudio::StreamParameters in;
            if (output) {
                out.deviceId = output->deviceId;
                out.nChannels = output->channels;
                out.firstChannel = output->firstChannel;
            }
            if (input) {
                in.deviceId = input->deviceId;
                in.nChannels = input->channels;
                in.firstChannel = input->firstChannel;
            }
            // Exchanged only while no stream is open, so the stream thread
            // never sees it change.
            m_callback = std::move(callback);
            // RtAudio keeps the address of m_callback for as long as the stream is open, which is
            // why the callback is a member and not a local.
            m_audio.openStream(output ? &out : nullptr, input ? &in : nullptr, RTAUDIO_FLOAT32, sampleRate,
                               bufferFrames, &streamCallback, &m_callback, nullptr, &logStreamError);
            return 0;
        });
    }

    void startStream() override
    {
        // A failed start may be reported to logStreamError() instead of being thrown, so returning
        // normally is no proof that the stream runs; ask isStreamRunning() afterwards.
        guard([this] {
            m_audio.startStream();
            return 0;
        });
    }
    void stopStream() override
    {
        guard([this] {
            m_audio.stopStream();
            return 0;
        });
    }
    void closeStream() override
    {
        guard([this] {
            m_audio.closeStream();
            return 0;
        });
    }
    // These two queries need no guard(), as RtAudio declares them as not throwing.
    bool isStreamOpen() const override { return m_audio.isStreamOpen(); }
    bool isStreamRunning() const override { return m_audio.isStreamRunning(); }
    // Counted in sample frames, not seconds; for a stream with both directions RtAudio returns the
    // sum of the two latencies.
    long streamLatency() override { return guard([this] { return m_audio.getStreamLatency(); }); }

private:
    // RtAudio's errors become the seam's.
    template <class F>
    static auto guard(F f) -> decltype(f())
    {
        try {
            return f();
        } catch (const RtAudioError &error) {
            throw AudioBackendError(error.getMessage());
        }
    }

    // Declared first so that it outlives the stream RtAudio's destructor closes.
    StreamCallback m_callback;
    RtAudio m_audio;
};

} // namespace

AudioBackend::~AudioBackend() = default;

std::unique_ptr<AudioBackend> AudioBackend::create()
{
    // The factory is copied under the lock and called after it is released, so a factory may
    // itself call create() or installFactory() without a deadlock.
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(s_factoryMutex);
        factory = s_factory;
    }
    if (factory)
        return factory();
    return createRtAudioBackend();
}

void AudioBackend::installFactory(Factory factory)
{
    std::lock_guard<std::mutex> lock(s_factoryMutex);
    // An empty factory brings back the RtAudio backend.
    s_factory = std::move(factory);
}

std::unique_ptr<AudioBackend> createRtAudioBackend()
{
    // guard() covers calls on a finished object only; errors from RtAudio's constructor have to be
    // translated here.
    try {
        return std::make_unique<RtAudioBackend>();
    } catch (const RtAudioError &error) {
        throw AudioBackendError(error.getMessage());
    }
}
