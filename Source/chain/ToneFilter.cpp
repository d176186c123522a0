#include "chain/ToneFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 2.0 * 3.141592653589793;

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

    const float f = cornerFrequencyFor(tone);
    setLowPassCoefficients(twoPi * static_cast<double>(f) / sampleRate);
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

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const float y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        samples[i] = y;
    }
}
