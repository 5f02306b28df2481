/*
 * Computes a spectrum with tables built once in the constructor. compute windows the samples into
 * bit-reversed order, transforms them in place, then derives a level per bin. The work arrays are
 * members, so one object must not run two computes at once.
 */
#include "audio/spectrum.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double Pi = 3.14159265358979323846;
// Has to match Size, as 2^10 = 1024; the bit reversal depends on it.
constexpr int Log2Size = 10;
} // namespace

MagnitudeSpectrum::MagnitudeSpectrum()
    : m_window(Size), m_cos(Size / 2), m_sin(Size / 2), m_bitReverse(Size), m_re(Size), m_im(Size), m_magnitudes(Bins)
{
    for (int i = 0; i < Size; ++i) {
        m_window[std::size_t(i)] = float(0.5 * (1.0 - std::cos(2.0 * Pi * i / (Size - 1))));
        int reversed = 0;
        // Mirrors the 10 index bits: 1 becomes 512 and 3 becomes 768.
        for (int bit = 0; bit < Log2Size; ++bit)
            if (i & (1 << bit))
                reversed |= 1 << (Log2Size - 1 - bit);
        m_bitReverse[std::size_t(i)] = reversed;
    }
    // Half a turn is enough, since k * step in compute stays below Size / 2.
    for (int i = 0; i < Size / 2; ++i) {
        m_cos[std::size_t(i)] = float(std::cos(2.0 * Pi * i / Size));
        m_sin[std::size_t(i)] = float(std::sin(2.0 * Pi * i / Size));
    }
}

void MagnitudeSpectrum::compute(const float *samples, float *out)
{
    for (int i = 0; i < Size; ++i) {
        const float sample = samples[i];
        const int to = m_bitReverse[std::size_t(i)];
        m_re[std::size_t(to)] = std::isfinite(sample) ? sample * m_window[std::size_t(i)] : 0.f;
        m_im[std::size_t(to)] = 0.f;
    }
    // Iterative radix-2 transform, e^(-2πjkn/N), unscaled.
    for (int length = 2; length <= Size; length <<= 1) {
        const int half = length / 2;
        const int step = Size / length;
        for (int start = 0; start < Size; start += length) {
            for (int k = 0; k < half; ++k) {
                const float c = m_cos[std::size_t(k * step)];
                const float s = -m_sin[std::size_t(k * step)];
                const std::size_t a = std::size_t(start + k);
                const std::size_t b = a + std::size_t(half);
                const float tr = m_re[b] * c - m_im[b] * s;
                const float ti = m_re[b] * s + m_im[b] * c;
                // The b values are written first because they need the a values from before the
                // additions below.
                m_re[b] = m_re[a] - tr;
                m_im[b] = m_im[a] - ti;
                m_re[a] += tr;
                m_im[a] += ti;
            }
        }
    }
    for (int k = 0; k < Bins; ++k) {
        float magnitude;
        // For real input these two terms have no imaginary part, so their real parts suffice;
        // m_re[Bins] is the Nyquist term.
        if (k == 0)
            magnitude = std::sqrt(m_re[0] * m_re[0] + m_re[Bins] * m_re[Bins]);
        else
            magnitude = std::sqrt(m_re[std::size_t(k)] * m_re[std::size_t(k)] +
                                  m_im[std::size_t(k)] * m_im[std::size_t(k)]);
        // Samples near the float limit can overflow the sums: an infinite bin
        // reads full scale, one that came out as no number reads 0.
        if (std::isnan(magnitude))
            magnitude = 0.f;
        m_magnitudes[std::size_t(k)] = magnitude;
        // Magnitudes up to 1 give 0, 10 gives about 0.46, and full scale is reached at e^5, about
        // 148.
        const double value = magnitude > 0.f ? double(0.2f) * std::log(double(magnitude)) : 0.0;
        out[k] = float(std::clamp(value, 0.0, 1.0));
    }
}
