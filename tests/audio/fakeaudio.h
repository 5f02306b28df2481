#pragma once

#include "audio/audiobackend.h"
#include "audio/audiotrack.h"

#include <mutex>
#include <vector>

class FakeAudioBackend;

// A table of sound devices that the audio code lists and opens through the
// backend seam while the object lives; streams run only when the test pumps
// them.
class FakeAudioDevices
{
public:
    FakeAudioDevices();
    ~FakeAudioDevices();

    static FakeAudioDevices *current();

    std::vector<AudioDeviceInfo> devices;
    unsigned defaultInput = 0;
    unsigned defaultOutput = 0;
    // Describing any device throws, as with no sound hardware.
    bool failDeviceInfo = false;
    // Opening throws / starting leaves the stream open but stopped.
    bool failOpen = false;
    bool failStart = false;

    int opens = 0;
    int closes = 0;
    std::vector<FakeAudioBackend *> backends;

    // The backend holding an open stream on the device, or null.
    FakeAudioBackend *streamOn(unsigned device) const;

    static AudioDeviceInfo device(const std::string &name, unsigned outputs, unsigned inputs,
                                  std::vector<unsigned> rates = {44100, 48000});
};

class FakeAudioBackend : public AudioBackend
{
public:
    explicit FakeAudioBackend(FakeAudioDevices *table);
    ~FakeAudioBackend() override;

    unsigned deviceCount() override;
    AudioDeviceInfo deviceInfo(unsigned device) override;
    unsigned defaultInputDevice() override;
    unsigned defaultOutputDevice() override;
    void openStream(const StreamParameters *output, const StreamParameters *input, unsigned sampleRate,
                    unsigned *bufferFrames, StreamCallback callback) override;
    void startStream() override;
    void stopStream() override;
    void closeStream() override;
    bool isStreamOpen() const override { return m_open; }
    bool isStreamRunning() const override { return m_running; }
    long streamLatency() override { return 512; }

    // One buffer of the stream: output is filled by the output side, input
    // handed to the input side.
    void pump(float *output, const float *input, unsigned frames);

    unsigned device = 0;
    unsigned outputChannels = 0;
    unsigned inputChannels = 0;
    unsigned sampleRate = 0;
    unsigned bufferFrames = 0;

private:
    FakeAudioDevices *m_table = nullptr;
    bool m_open = false;
    bool m_running = false;
    StreamCallback m_callback;
};

// A track whose samples the test writes: a queue read from the front, zeros
// when it runs dry. Counts what was read.
class QueueTrack : public AudioTrack
{
public:
    QueueTrack(int sampleRate, int channels) : AudioTrack(Float32Interleaved, sampleRate, channels) {}

    double position() override { return 0.0; }
    void setActive(bool active) override { m_active = active; }
    bool isActive() const override { return m_active; }
    void setOutputParameters(int, int, int) override {}
    void readSamples(float *buffer, int byteCount) override;

    std::vector<float> samples;
    std::size_t readPosition = 0;
    int bytesRead = 0;

private:
    bool m_active = false;
};
