/*
 * Stands in for the sound hardware: while the device table lives, the backend factory makes fake
 * backends that take their devices, defaults and failure switches from it. Each backend enters
 * itself in the table's list, so a test can look up the open stream on a device and push buffers
 * through its callback by hand. The queue track supplies known samples for the output side.
 */
#include "tests/audio/fakeaudio.h"

#include <algorithm>

namespace {
FakeAudioDevices *s_current = nullptr;
} // namespace

FakeAudioDevices::FakeAudioDevices()
{
    s_current = this;
    AudioBackend::installFactory([this] { return std::unique_ptr<AudioBackend>(new FakeAudioBackend(this)); });
}

FakeAudioDevices::~FakeAudioDevices()
{
    AudioBackend::installFactory(nullptr);
    s_current = nullptr;
}

FakeAudioDevices *FakeAudioDevices::current()
{
    return s_current;
}

FakeAudioBackend *FakeAudioDevices::streamOn(unsigned device) const
{
    for (FakeAudioBackend *backend : backends)
        if (backend->isStreamOpen() && backend->device == device)
            return backend;
    return nullptr;
}

AudioDeviceInfo FakeAudioDevices::device(const std::string &name, unsigned outputs, unsigned inputs,
                                         std::vector<unsigned> rates)
{
    AudioDeviceInfo info;
    info.probed = true;
    info.name = name;
    info.outputChannels = outputs;
    info.inputChannels = inputs;
    info.duplexChannels = std::min(outputs, inputs);
    info.sampleRates = std::move(rates);
    return info;
}

FakeAudioBackend::FakeAudioBackend(FakeAudioDevices *table) : m_table(table)
{
    m_table->backends.push_back(this);
}

FakeAudioBackend::~FakeAudioBackend()
{
    // A backend can outlive the table, whose destructor clears the current pointer. The comparison
    // then fails before m_table is followed.
    if (FakeAudioDevices::current() == m_table)
        m_table->backends.erase(std::remove(m_table->backends.begin(), m_table->backends.end(), this),
                                m_table->backends.end());
}

unsigned FakeAudioBackend::deviceCount()
{
    return unsigned(m_table->devices.size());
}

AudioDeviceInfo FakeAudioBackend::deviceInfo(unsigned index)
{
    if (m_table->failDeviceInfo || index >= m_table->devices.size())
        throw AudioBackendError("RtApi: device ID is invalid!");
    return m_table->devices[index];
}

unsigned FakeAudioBackend::defaultInputDevice()
{
    return m_table->defaultInput;
}

unsigned FakeAudioBackend::defaultOutputDevice()
{
    return m_table->defaultOutput;
}

void FakeAudioBackend::openStream(const StreamParameters *output, const StreamParameters *input, unsigned rate,
                                  unsigned *frames, StreamCallback callback)
{
    // The checks all come before the first assignment, so a refused open leaves the fields and the
    // open count as they were.
    if (m_open)
        throw AudioBackendError("a stream is already open");
    if (m_table->failOpen || rate == 0)
        throw AudioBackendError("cannot open the stream");
    if (!output && !input)
        throw AudioBackendError("no side");
    // A stream with both sides is filed under its output device, so streamOn() does not find it
    // under the input's number.
    device = output ? output->deviceId : input->deviceId;
    outputChannels = output ? output->channels : 0;
    inputChannels = input ? input->channels : 0;
    sampleRate = rate;
    bufferFrames = *frames;
    m_callback = std::move(callback);
    m_open = true;
    ++m_table->opens;
}

void FakeAudioBackend::startStream()
{
    if (!m_open)
        throw AudioBackendError("no stream");
    // A failed start throws nothing: the caller learns of it from isStreamRunning(), and pump()
    // then does nothing.
    m_running = !m_table->failStart;
}

void FakeAudioBackend::stopStream()
{
    m_running = false;
}

void FakeAudioBackend::closeStream()
{
    // Closing twice is allowed and counted once, so opens and closes can be compared for balance.
    if (m_open)
        ++m_table->closes;
    m_open = false;
    m_running = false;
    m_callback = nullptr;
}

void FakeAudioBackend::pump(float *output, const float *input, unsigned frames)
{
    if (m_running && m_callback)
        m_callback(output, input, frames, 0.0);
}

void QueueTrack::readSamples(float *buffer, int byteCount)
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    const int count = byteCount / 4;
    for (int i = 0; i < count; ++i)
        buffer[i] = readPosition < samples.size() ? samples[readPosition++] : 0.f;
    // Counts the whole request, including the zeros given once the queue is empty: 1024 bytes are
    // 256 floats, however few were queued.
    bytesRead += byteCount;
}
