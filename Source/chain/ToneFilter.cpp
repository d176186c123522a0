#include "chain/ToneFilter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define DRAVENHOLD_TONE_SSE2 1
#else
#define DRAVENHOLD_TONE_SSE2 0
#endif

namespace
{
constexpr double twoPi = 2.0 * 3.141592653589793;
constexpr double maxCornerRatio = 0.49;

// 2 pi x 2000 Hz: the response a section holds from preparation until the first tone setting.
constexpr double preparedOmegaTimesRate = 12566.370614359172;
} // namespace

void ToneFilter::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    sections.assign(static_cast<std::size_t>(numSections), Biquad());

    if (newSampleRate > 1.0)
        setLowPassCoefficients(preparedOmegaTimesRate / newSampleRate);
}

float ToneFilter::cornerFrequencyFor(float tone) noexcept
{
    const double t = static_cast<double>(tone);
    const double r = std::max((1.0 - t) * 100000.0, 100.0);
    const double rcCorner = std::clamp(1.0 / (twoPi * r * 2.2e-8), 200.0, 12000.0);
    return static_cast<float>((500.0 + 7500.0 * t) * 0.4 + rcCorner * 0.6);
}

void ToneFilter::setTone(float tone)
{
    if (!(sampleRate > 1.0))
        return;

    // At low host rates the corner can pass Nyquist, where the section turns unstable and runs off to
    // infinity: keep it just below.
    const double f = std::min(static_cast<double>(cornerFrequencyFor(tone)), maxCornerRatio * sampleRate);
    setLowPassCoefficients(twoPi * f / sampleRate);
}

void ToneFilter::setLowPassCoefficients(double w) noexcept
{
    // Audio EQ Cookbook low-pass with Q = 1, so alpha = sin(w) / 2.
    const double sn = std::sin(w);
    const double cs = std::cos(w);
    const double a0 = 1.0 + sn / 2.0;

    const auto b0 = static_cast<float>((1.0 - cs) / (2.0 * a0));
    const auto b1 = static_cast<float>((1.0 - cs) / a0);
    const auto a1 = static_cast<float>(-2.0 * cs / a0);
    const auto a2 = static_cast<float>((1.0 - sn / 2.0) / a0);

    for (auto& s : sections)
    {
        s.b0 = b0;
        s.b1 = b1;
        s.b2 = b0;
        s.a1 = a1;
        s.a2 = a2;
    }
}

void ToneFilter::processChannel(int section, float* samples, int numSamples) noexcept
{
    if (sections.empty() || samples == nullptr)
        return;

    const auto last = static_cast<int>(sections.size()) - 1;
    auto& s = sections[static_cast<std::size_t>(std::clamp(section, 0, last))];

    // Held locally: writing samples could otherwise change the section as far as the compiler knows,
    // and every state would make a round trip through memory per sample.
    const float b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
    float x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[i] = y;
    }

    s.x1 = x1;
    s.x2 = x2;
    s.y1 = y1;
    s.y2 = y2;
}

void ToneFilter::processStereo(float* channel0, float* channel1, int numSamples) noexcept
{
#if DRAVENHOLD_TONE_SSE2
    if (sections.size() < 2 || channel0 == nullptr || channel1 == nullptr)
#endif
    {
        processChannel(0, channel0, numSamples);
        processChannel(1, channel1, numSamples);
        return;
    }

#if DRAVENHOLD_TONE_SSE2
    // Lane 0 runs section 0, lane 1 section 1; the upper lanes idle.
    auto& s0 = sections[0];
    auto& s1 = sections[1];
    const auto pair = [](float first, float second) { return _mm_setr_ps(first, second, 0.0f, 0.0f); };

    const __m128 b0 = pair(s0.b0, s1.b0), b1 = pair(s0.b1, s1.b1), b2 = pair(s0.b2, s1.b2);
    const __m128 a1 = pair(s0.a1, s1.a1), a2 = pair(s0.a2, s1.a2);
    __m128 x1 = pair(s0.x1, s1.x1), x2 = pair(s0.x2, s1.x2);
    __m128 y1 = pair(s0.y1, s1.y1), y2 = pair(s0.y2, s1.y2);

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128 x = pair(channel0[i], channel1[i]);
        const __m128 feedForward =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, x), _mm_mul_ps(b1, x1)), _mm_mul_ps(b2, x2));
        const __m128 y = _mm_sub_ps(_mm_sub_ps(feedForward, _mm_mul_ps(a1, y1)), _mm_mul_ps(a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;

        alignas(16) float lanes[4];
        _mm_store_ps(lanes, y);
        channel0[i] = lanes[0];
        channel1[i] = lanes[1];
    }

    alignas(16) float lanes[4];
    const auto keep = [&lanes](__m128 value, float& first, float& second)
    {
        _mm_store_ps(lanes, value);
        first = lanes[0];
        second = lanes[1];
    };

    keep(x1, s0.x1, s1.x1);
    keep(x2, s0.x2, s1.x2);
    keep(y1, s0.y1, s1.y1);
    keep(y2, s0.y2, s1.y2);
#endif
}
