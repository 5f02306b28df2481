// The mixing output's render of eight players (44.1 kHz stereo tracks on a
// 48 kHz stereo stream, 800 frames) against a plain add loop of the same
// samples, and the spectrum against FFTW's transform.
#include "audio/audiobackend.h"
#include "audio/audiotrack.h"
#include "audio/rtaudiodeviceproxy.h"
#include "audio/rtaudiosystem.h"
#include "audio/spectrum.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// 800 frames at 48 kHz last 1/60 s, the same time as 735 frames at 44.1 kHz, so one render
// consumes a whole number of source frames on average.
constexpr unsigned Frames = 800;
constexpr int Players = 8;

// A device that only describes itself: the bench calls render directly.
class QuietBackend : public AudioBackend
{
public:
    unsigned deviceCount() override { return 1; }
    AudioDeviceInfo deviceInfo(unsigned) override
    {
        AudioDeviceInfo info;
        info.name = "Bench";
        info.outputChannels = 2;
        info.sampleRates = {48000};
        return info;
    }
    unsigned defaultInputDevice() override { return 0; }
    unsigned defaultOutputDevice() override { return 0; }
    // The callback is dropped, so no audio thread ever pulls samples and the output is rendered
    // only when the benchmark loop asks for it.
    void openStream(const StreamParameters *, const StreamParameters *, unsigned, unsigned *, StreamCallback) override
    {
        m_open = true;
    }
    // Running copies the open flag, so a start before openStream leaves the stream stopped, and
    // closeStream clears both flags together.
    void startStream() override { m_running = m_open; }
    void stopStream() override { m_running = false; }
    void closeStream() override { m_open = m_running = false; }
    bool isStreamOpen() const override { return m_open; }
    bool isStreamRunning() const override { return m_running; }
    long streamLatency() override { return 0; }

private:
    bool m_open = false;
    bool m_running = false;
};

class ToneTrack : public AudioTrack
{
public:
    ToneTrack() : AudioTrack(Float32Interleaved, 44100, 2) {}
    double position() override { return 0; }
    void setActive(bool active) override { m_active = active; }
    bool isActive() const override { return m_active; }
    void setOutputParameters(int, int, int) override {}
    // byteCount is in bytes and a float takes 4, so 5880 bytes make 1470 samples. The phase
    // advances per sample, not per frame, so left and right get neighbouring points of the sine,
    // and it carries over so that successive reads continue the tone.
    void readSamples(float *buffer, int byteCount) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex());
        for (int i = 0; i < byteCount / 4; ++i)
            buffer[i] = float(std::sin(0.01 * double(m_phase++)));
    }

private:
    bool m_active = false;
    long m_phase = 0;
};

void renderEightPlayers(benchmark::State &state)
{
    // The factory is in place before the system is constructed, so that the system can be given
    // the quiet device instead of real hardware.
    AudioBackend::installFactory([] { return std::unique_ptr<AudioBackend>(new QuietBackend); });
    RtAudioSystem system(true);
    std::vector<std::unique_ptr<ToneTrack>> tracks;
    std::vector<std::unique_ptr<AudioTrackPlayer>> players;
    for (int i = 0; i < Players; ++i) {
        tracks.push_back(std::make_unique<ToneTrack>());
        players.emplace_back(system.createTrackPlayer(tracks.back().get()));
        // The same gain as the 0.5f factor in plainAddLoop, which keeps the two mixes comparable.
        players.back()->volume = 0.5f;
    }
    RtAudioOutput *output = system.getOutput(0);
    std::vector<float> buffer(Frames * 2);
    for (auto _ : state) {
        // The length is passed in bytes: 800 frames * 2 channels * 4 bytes = 6400.
        output->render(buffer.data(), unsigned(buffer.size() * 4), 0.0);
        benchmark::DoNotOptimize(buffer.data());
    }
    // The players were created from raw track pointers, so they go first, while the tracks and the
    // system are still alive. Clearing the factory then keeps the quiet device from reaching code
    // that runs later.
    players.clear();
    AudioBackend::installFactory(nullptr);
}
BENCHMARK(renderEightPlayers);

// The floor: the same reads and additions without the conversions.
void plainAddLoop(benchmark::State &state)
{
    std::vector<std::unique_ptr<ToneTrack>> tracks;
    for (int i = 0; i < Players; ++i)
        tracks.push_back(std::make_unique<ToneTrack>());
    std::vector<float> buffer(Frames * 2);
    // 800 * 44100 / 48000 = 735 stereo frames, exactly what one output block spans at the track
    // rate.
    std::vector<float> block(735 * 2);
    for (auto _ : state) {
        // The loop below adds into the buffer, so without this the previous iteration's mix would
        // pile up.
        std::fill(buffer.begin(), buffer.end(), 0.f);
        for (auto &track : tracks) {
            track->readSamples(block.data(), int(block.size() * 4));
            for (unsigned j = 0; j < Frames; ++j) {
                // Takes the source frame at or just before the output time, without interpolation.
                // The last one, j = 799, gives 734, the final frame of the block, so the index
                // stays in range.
                const unsigned s = j * 44100u / 48000u;
                buffer[2 * j] += block[2 * s] * 0.5f;
                buffer[2 * j + 1] += block[2 * s + 1] * 0.5f;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(plainAddLoop);

// Starts from a fixed seed, so both spectrum benchmarks transform identical samples. Unsigned
// wraparound keeps the generator going; the top 24 bits fit a float exactly and end up in the
// range from -0.5 up to, but not including, 0.5.
std::vector<float> noise()
{
    std::vector<float> samples(1024);
    unsigned seed = 1;
    for (float &sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample = float(seed >> 8) / float(1 << 24) - 0.5f;
    }
    return samples;
}

void spectrum(benchmark::State &state)
{
    MagnitudeSpectrum transform;
    const std::vector<float> samples = noise();
    std::vector<float> out(512);
    for (auto _ : state) {
        transform.compute(samples.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(spectrum);

void fftwSpectrum(benchmark::State &state)
{
    const std::vector<float> samples = noise();
    // A Hann window, computed before the loop so that its cosines are not timed. Dividing by 1023
    // makes it symmetric, with zero at both ends.
    std::vector<float> window(1024);
    for (int i = 0; i < 1024; ++i)
        window[std::size_t(i)] = float(0.5 * (1.0 - std::cos(2.0 * M_PI * i / 1023.0)));
    float *in = fftwf_alloc_real(1024);
    // A real transform of 1024 points yields 1024 / 2 + 1 = 513 complex bins.
    fftwf_complex *result = fftwf_alloc_complex(513);
    // The plan is tied to these two arrays and made outside the loop, so only its execution is
    // timed. FFTW_ESTIMATE picks it by heuristics instead of trial runs.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(1024, in, result, FFTW_ESTIMATE);
    std::vector<float> out(512);
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i)
            in[i] = samples[std::size_t(i)] * window[std::size_t(i)];
        fftwf_execute(plan);
        for (int k = 0; k < 512; ++k) {
            // Bins 0 and 512 are purely real for real input, so their real parts share the first
            // output, which fits 513 bins into 512 values.
            const float m = k == 0 ? std::hypot(result[0][0], result[512][0]) : std::hypot(result[k][0], result[k][1]);
            // The natural logarithm times 0.2 maps magnitude 1 to 0 and about 148 (e to the fifth)
            // to 1. A magnitude of zero gives minus infinity, which the clamp turns into 0.
            out[std::size_t(k)] = float(std::clamp(0.2 * std::log(double(m)), 0.0, 1.0));
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Arrays from fftwf_alloc must be released with fftwf_free, and the plan that refers to them
    // goes first.
    fftwf_destroy_plan(plan);
    fftwf_free(result);
    fftwf_free(in);
}
BENCHMARK(fftwSpectrum);

} // namespace

BENCHMARK_MAIN();
