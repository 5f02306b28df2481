// Sample blocks of any value (NaN, infinities, 1e38) through the spectrum and
// the beat tracker, then through a live input (its stream callback, ring,
// waveform and spectrum) into an analysis device with band, tempo and phase
// channels: nothing may crash, every spectrum value stays in [0, 1] and every
// channel value stays finite.
#include "audio/audioanalysisdevice.h"
#include "audio/beattracker.h"
#include "audio/rtaudiodeviceproxy.h"
#include "audio/rtliveaudiosource.h"
#include "audio/spectrum.h"
#include "control/devices/channel.h"
#include "tests/audio/fakeaudio.h"
#include "tests/support/manualclock.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

float floatAt(const std::uint8_t *data, std::size_t size, std::size_t index, float otherwise)
{
    if (size < (index + 1) * sizeof(float))
        return otherwise;
    float value;
    std::memcpy(&value, data + index * sizeof(float), sizeof(float));
    return value;
}

void checkSpectrum(const std::vector<float> &spectrum)
{
    for (float value : spectrum)
        if (!(value >= 0.f && value <= 1.f))
            std::abort();
}

void checkChannel(const Channel *channel)
{
    if (channel && !std::isfinite(channel->value().doubleValue))
        std::abort();
}

void transformAndTracker(const std::uint8_t *data, std::size_t size)
{
    static MagnitudeSpectrum transform;
    std::vector<float> samples(MagnitudeSpectrum::Size, 0.f);
    const std::size_t count = std::min(size / sizeof(float), samples.size());
    if (count)
        std::memcpy(samples.data(), data, count * sizeof(float));
    // The rest of the block repeats the start, so that short inputs still
    // fill the transform.
    for (std::size_t i = count; count && i < samples.size(); ++i)
        samples[i] = samples[i % count];
    std::vector<float> spectrum(MagnitudeSpectrum::Bins);
    transform.compute(samples.data(), spectrum.data());
    checkSpectrum(spectrum);

    BeatTracker tracker;
    float t = 0.f;
    for (std::size_t step = 0; step < 8; ++step) {
        // Step times from the data too: backwards, equal, NaN.
        t += floatAt(data, size, step, 0.05f);
        tracker.step(spectrum, t);
        tracker.step(samples, t);
    }
    if (std::isnan(tracker.beatPeriod()))
        std::abort();
}

// The input's road: the bytes are the samples the stream delivers, in blocks
// of up to 512 frames, with an analysis step after each block. The bands are
// the program's to choose, not the sound's: one low, one reaching past the
// highest frequency. The input lives across runs (making its transform is
// most of a run's cost); each run first fills its ring with silence and moves
// the clock a second on, so that nothing of the previous run is left.
void liveInputAndChannels(const std::uint8_t *data, std::size_t size)
{
    static ManualClock clock;
    static FakeAudioDevices table;
    static struct Live
    {
        Live()
        {
            table.devices = {FakeAudioDevices::device("Mic", 0, 1, {44100})};
            proxy = std::make_unique<RtAudioDeviceProxy>(0);
            source = std::make_unique<RtLiveAudioSource>("Mic", "audioin/Mic", proxy.get());
            if (!source->acquire() || !table.streamOn(0))
                std::abort();
        }
        std::unique_ptr<RtAudioDeviceProxy> proxy;
        std::unique_ptr<RtLiveAudioSource> source;
    } live;
    FakeAudioBackend *stream = table.streamOn(0);
    std::vector<float> silence(RtLiveAudioSource::RingLength, 0.f);
    stream->pump(nullptr, silence.data(), unsigned(silence.size()));
    clock.advanceMs(1000);

    AudioAnalysisDevice device(live.source.get());
    AudioBandChannel *low = device.addBandChannel("low", 20.0, 200.0, 1.0);
    AudioBandChannel *high = device.addBandChannel("high", 2000.0, 30000.0, 4.0);
    Channel *bpm = device.addBpmChannel();
    Channel *beats = device.addBeatCountChannel();
    Channel *phase = device.addBeatPhaseChannel();

    std::vector<float> samples(size / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), data, samples.size() * sizeof(float));
    std::size_t at = 0;
    do {
        const std::size_t frames = std::min<std::size_t>(512, samples.size() - at);
        if (frames)
            stream->pump(nullptr, samples.data() + at, unsigned(frames));
        at += frames;
        clock.advanceMs(60);
        device.processPendingInput();
        checkSpectrum(live.source->spectrum(clock.microseconds()));
        const std::vector<const Channel *> channels{device.bass(), device.medium(), device.treble(),
                                                    device.amplitude(), low, high, bpm, beats, phase};
        for (const Channel *channel : channels)
            checkChannel(channel);
    } while (at < samples.size());
}

// Seeds: a tone, a tone with non-finite and huge samples, and clicks.
void writeSeeds(const std::string &folder)
{
    auto write = [&folder](const char *name, const std::vector<float> &samples) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    };
    std::vector<float> tone(1024);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(std::sin(2.0 * M_PI * 10.0 * double(i) / double(tone.size())));
    write("tone", tone);
    std::vector<float> wild = tone;
    wild[3] = std::numeric_limits<float>::quiet_NaN();
    wild[7] = std::numeric_limits<float>::infinity();
    wild[8] = -std::numeric_limits<float>::infinity();
    wild[100] = 1e38f;
    wild[101] = -1e38f;
    write("wild", wild);
    std::vector<float> clicks(1000, 0.f);
    for (std::size_t i = 0; i < clicks.size(); i += 100)
        clicks[i] = 1.f;
    write("clicks", clicks);
}

} // namespace

// Seeds are written before the fuzzer starts: an exit from inside a run is
// reported by libFuzzer as a failure.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    transformAndTracker(data, size);
    liveInputAndChannels(data, size);
    return 0;
}
