#include "chain/ToneFilter.h"

#include "chain/ToneFilterKernels.h"
#include "simd/Interleave.h"
#include "simd/SimdTargets.h"

#include <algorithm>
#include <cmath>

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

void ToneFilter::processBlock(StereoView audio) noexcept
{
    if (!audio.isStereo() || sections.size() < 2 || !simd::holdsPairs())
    {
        for (int channel = 0; channel < audio.numChannels; ++channel)
            processChannel(channel, audio[channel], audio.numSamples);
        return;
    }

    auto& s0 = sections[0];
    auto& s1 = sections[1];
    const float coefficients[10] = {s0.b0, s1.b0, s0.b1, s1.b1, s0.b2, s1.b2, s0.a1, s1.a1, s0.a2, s1.a2};
    float state[8] = {s0.x1, s1.x1, s0.x2, s1.x2, s0.y1, s1.y1, s0.y2, s1.y2};
    float pairs[2 * StereoView::maxSamples];

    simd::interleave(audio[0], audio[1], pairs, audio.numSamples);
    toneFilterKernels::runPairs(coefficients, state, pairs, audio.numSamples);
    simd::deinterleave(pairs, audio[0], audio[1], audio.numSamples);

    s0.x1 = state[0];
    s1.x1 = state[1];
    s0.x2 = state[2];
    s1.x2 = state[3];
    s0.y1 = state[4];
    s1.y1 = state[5];
    s0.y2 = state[6];
    s1.y2 = state[7];
}
