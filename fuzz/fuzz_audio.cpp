// Sample blocks of any value (NaN, infinities, 1e38) through the spectrum and
// the beat tracker: nothing may crash, and every spectrum value stays in
// [0, 1].
#include "audio/beattracker.h"
#include "audio/spectrum.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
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
    for (float value : spectrum)
        if (!(value >= 0.f && value <= 1.f))
            std::abort();

    BeatTracker tracker;
    float t = 0.f;
    for (std::size_t step = 0; step < 8; ++step) {
        // Step times from the data too: backwards, equal, NaN.
        float dt = 0.05f;
        if (size > step * 4 + 4)
            std::memcpy(&dt, data + step * 4, sizeof(float));
        t += dt;
        tracker.step(spectrum, t);
        tracker.step(samples, t);
    }
    if (std::isnan(tracker.beatPeriod()))
        std::abort();
    return 0;
}
