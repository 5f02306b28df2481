#pragma once

#include <vector>

// The magnitude spectrum of the live inputs: 1024 samples, a Hann window, an
// exact real transform, then per bin 0.2 × ln |X[k]| clamped to [0, 1]; bin 0
// carries the DC and the Nyquist terms together. A sample that is no finite
// number counts as 0.
class MagnitudeSpectrum
{
public:
    static constexpr int Size = 1024;
    static constexpr int Bins = Size / 2;

    MagnitudeSpectrum();

    // samples: Size values; out: Bins values.
    void compute(const float *samples, float *out);
    // The bare magnitudes of the last compute, Bins values, before the
    // logarithm: for measuring against another transform.
    const std::vector<float> &magnitudes() const { return m_magnitudes; }

private:
    std::vector<float> m_window;
    std::vector<float> m_cos;
    std::vector<float> m_sin;
    std::vector<int> m_bitReverse;
    std::vector<float> m_re;
    std::vector<float> m_im;
    std::vector<float> m_magnitudes;
};
