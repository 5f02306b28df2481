/*
 * Moves samples from a device's stream into a ring and serves snapshots of it. activate installs
 * the proxy callback, which hands buffers to onAudioInput on the stream thread; waveform and
 * spectrum pull from the other side through copyRing and reuse their last result while it is
 * recent. The write position is the link between the two sides.
 */
#include "audio/rtliveaudiosource.h"

#include "audio/rtaudiodeviceproxy.h"
#include "audio/spectrum.h"
#include "core/log.h"

#include <cmath>

namespace {
constexpr double WaveformIntervalMs = 10.0;
constexpr double SpectrumIntervalMs = 50.0;
} // namespace

RtLiveAudioSource::RtLiveAudioSource(const std::string &name, const std::string &url, RtAudioDeviceProxy *proxy)
    : LiveAudioSource(name, url, "RtAudio Input"),
      m_proxy(proxy),
      m_ring(new std::atomic<float>[RingLength]),
      m_transform(std::make_unique<MagnitudeSpectrum>())
{
    // Gives the atomics a defined value, so a copy taken before any input arrives reads silence.
    for (int i = 0; i < RingLength; ++i)
        m_ring[std::size_t(i)].store(0.f, std::memory_order_relaxed);
}

RtLiveAudioSource::~RtLiveAudioSource()
{
    // The callback captures this and must not outlive it; with no users left there is none to
    // remove.
    if (userCount() > 0 && m_proxy)
        m_proxy->removeInputCallback();
}

std::int64_t RtLiveAudioSource::memorySize() const
{
    return 0;
}

std::string RtLiveAudioSource::driverName() const
{
    return "Rt Audio";
}

// Nothing to do per frame: samples arrive through the callback and are read on demand.
void RtLiveAudioSource::updateFrame(const boost::posix_time::ptime &) {}

bool RtLiveAudioSource::activate()
{
    const bool started = m_proxy && m_proxy->setInputCallback(1, [this](void *buffer, unsigned int bytes, double time) {
        onAudioInput(buffer, bytes, time);
    });
    if (!started) {
        qLogPrintf("Error: RtAudioInput device %s failed to start (maybe disconnected ?)", displayName().c_str());
        return false;
    }
    // Read after the callback is set, because the rate is that of the running stream.
    sampleRateAttribute()->setValue(m_proxy->streamSampleRate());
    return true;
}

void RtLiveAudioSource::deactivate()
{
    if (m_proxy)
        m_proxy->removeInputCallback();
}

void RtLiveAudioSource::onAudioInput(void *buffer, unsigned int byteCount, double)
{
    if (!buffer)
        return;
    const auto *samples = static_cast<const float *>(buffer);
    unsigned n = byteCount / 4u;
    unsigned position = m_writePosition.load(std::memory_order_relaxed);
    // Only the newest RingLength samples can stay.
    if (n > unsigned(RingLength)) {
        samples += n - unsigned(RingLength);
        position = (position + (n - unsigned(RingLength))) % unsigned(RingLength);
        n = unsigned(RingLength);
    }
    const double gain = level();
    for (unsigned i = 0; i < n; ++i) {
        float sample = samples[i];
        // A NaN or infinity would otherwise spread through every value later computed from it, so
        // it is stored as silence.
        if (!std::isfinite(sample))
            sample = 0.f;
        else if (gain != 1.0)
            sample = float(double(sample) * gain);
        m_ring[position].store(sample, std::memory_order_relaxed);
        position = (position + 1u) % unsigned(RingLength);
    }
    m_writePosition.store(position, std::memory_order_release);
}

void RtLiveAudioSource::copyRing(float *out) const
{
    // The writer may move on while this copies: what arrives meanwhile is at
    // most one buffer, and the copy stays within the ring.
    const unsigned position = m_writePosition.load(std::memory_order_acquire);
    // The write position is the slot to be overwritten next, hence the oldest sample; starting
    // there yields time order.
    for (unsigned i = 0; i < unsigned(RingLength); ++i)
        out[i] = m_ring[(position + i) % unsigned(RingLength)].load(std::memory_order_relaxed);
}

const std::vector<float> &RtLiveAudioSource::waveform(qint64 now)
{
    if (m_waveformStamp != AudioTime::Unset && AudioTime::elapsedMs(now, m_waveformStamp) < WaveformIntervalMs)
        return m_waveform;
    m_waveformStamp = now;
    // Writes RingLength values, so m_waveform must already have that size.
    copyRing(m_waveform.data());
    return m_waveform;
}

const std::vector<float> &RtLiveAudioSource::spectrum(qint64 now)
{
    // Without users no samples come in, so the last spectrum is returned as it was and its stamp
    // is left alone.
    if (userCount() < 1)
        return m_spectrum;
    if (m_spectrumStamp != AudioTime::Unset && AudioTime::elapsedMs(now, m_spectrumStamp) < SpectrumIntervalMs)
        return m_spectrum;
    m_spectrumStamp = now;
    float ordered[RingLength];
    copyRing(ordered);
    // The older half of the ring.
    m_transform->compute(ordered, m_spectrum.data());
    return m_spectrum;
}
