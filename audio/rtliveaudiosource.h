#pragma once

#include "audio/audiosystem.h"

#include <atomic>
#include <memory>

class MagnitudeSpectrum;
class RtAudioDeviceProxy;

// The live input of one sound device. While it has users it takes the mono
// samples of the device's stream, scaled by the input level, into a ring of
// the newest 2048; the waveform and the spectrum are made from the ring on the
// main thread, at most every 10 and 50 ms.
//
// The ring has one writer, the stream thread, which never waits: it writes
// the samples, then publishes the new write position (release); the main
// thread reads the position (acquire) and copies the ring behind it.
class RtLiveAudioSource : public LiveAudioSource
{
public:
    static constexpr int RingLength = 2048;

    RtLiveAudioSource(const std::string &name, const std::string &url, RtAudioDeviceProxy *proxy);
    ~RtLiveAudioSource() override;

    std::int64_t memorySize() const override;
    const std::vector<float> &waveform(qint64 now) override;
    const std::vector<float> &spectrum(qint64 now) override;
    std::string driverName() const override;

    // The stream's input callback: byteCount / 4 mono samples.
    void onAudioInput(void *buffer, unsigned int byteCount, double streamTime);

    int writePosition() const { return int(m_writePosition.load(std::memory_order_acquire)); }

protected:
    bool activate() override;
    void deactivate() override;
    void updateFrame(const boost::posix_time::ptime &t) override;

private:
    // The ring in time order, oldest first, into out (RingLength values).
    void copyRing(float *out) const;

    RtAudioDeviceProxy *m_proxy = nullptr;
    // Relaxed atomics: the reader may copy while the writer runs, without a
    // data race.
    std::unique_ptr<std::atomic<float>[]> m_ring;
    std::atomic<unsigned> m_writePosition{0};
    std::unique_ptr<MagnitudeSpectrum> m_transform;
};
