// The soft clip over a block is compiled once per instruction set: the file is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "chain/InputBuffer.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "chain/InputBuffer.h"

#include <algorithm>
#include <cmath>

#ifndef DRAVENHOLD_INPUT_BUFFER_SHARED
#define DRAVENHOLD_INPUT_BUFFER_SHARED
namespace
{
constexpr double instrumentCapacitance = 2.0e-10;
constexpr double lineCapacitance = 6.8e-11;

// Last two of the op-amp's model constants: saturation-memory depth and negative-side ratio.
constexpr double saturationDepth = 0.03;
constexpr double negativeRatio = 0.92;
} // namespace
#endif

HWY_BEFORE_NAMESPACE();
namespace headroom::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** The soft clip, saturation and line make-up of numSamples samples (rounded up to whole vectors: the
    arrays have room): u holds the slew-limited inputs, saturation the level each sample applies or -1.
    The steps of the scalar code, with the vector tanh (within 4 ulp of the library's).
*/
void ShapeKernel(const double* u, const double* saturation, int numSamples, double h, bool lineMode,
                 float* out)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0);
    const auto ratio = hn::Set(d, negativeRatio);
    const auto depth = hn::Set(d, saturationDepth);
    const auto headroomV = hn::Set(d, h);
    const auto makeUp = hn::Set(df, lineMode ? InputBuffer::lineOutputScale : 1.0f);

    for (int i = 0; i < numSamples; i += lanes)
    {
        const auto x = hn::LoadU(d, u + i);
        const auto positive = hn::Ge(x, zero);
        const auto t = hn::Tanh(d, hn::IfThenElse(positive, x, hn::Div(x, ratio)));
        const auto scaled = hn::Mul(t, headroomV);
        auto y = hn::IfThenElse(positive, scaled, hn::Mul(scaled, ratio));

        const auto r = hn::LoadU(d, saturation + i);
        y = hn::IfThenElse(hn::Ge(r, zero), hn::Mul(y, hn::Sub(one, hn::Mul(depth, r))), y);

        // Multiplying by 1 outside line mode leaves every float as it is.
        hn::StoreU(hn::Mul(hn::DemoteTo(df, y), makeUp), df, out + i);
    }
}
} // namespace headroom::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace headroom
{
HWY_EXPORT(ShapeKernel);
} // namespace headroom

#if defined(__GNUC__)
#define DRAVENHOLD_FORCE_INLINE inline __attribute__((always_inline))
#else
#define DRAVENHOLD_FORCE_INLINE inline
#endif

void InputBuffer::prepare(double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 1.0 ? newSampleRate : 44100.0;

    const auto size = static_cast<std::size_t>(std::max(numChannels, 0));
    lowpassState.assign(size, 0.0);
    saturationMemory.assign(size, 0.0);
    driftState.assign(size, 0.0);

    updateLowpassAlpha();

    opAmps.resize(size);

    noiseScratch.assign(2 * static_cast<std::size_t>(blockChunk) * size, 0.0);
    slewScratch.assign(static_cast<std::size_t>(blockChunk), 0.0);
    saturationScratch.assign(static_cast<std::size_t>(blockChunk), -1.0);
    shapedScratch.assign(static_cast<std::size_t>(blockChunk), 0.0f);

    for (auto& opAmp : opAmps)
    {
        opAmp = OpAmpModel();
        opAmp.slewRate = slewRate;
        opAmp.sampleRate = sampleRate;
        opAmp.samplePeriod = 1.0 / sampleRate;
        opAmp.maxSlewStep = (1.0 / sampleRate) * slewRate * 0.125;
    }
}

void InputBuffer::setLineMode(bool on)
{
    lineMode = on;
    inputCapacitance = on ? lineCapacitance : instrumentCapacitance;
    updateLowpassAlpha();
}

void InputBuffer::setSupplyVoltage(double volts)
{
    supplyVoltage = volts;
    updateHeadroom();
}

void InputBuffer::updateHeadroom() noexcept
{
    // The op-amp's swing follows its supply along the line through the 9 V and 18 V points, extended
    // below 9 V (a starved op-amp clips earlier); exactly 0.5 at 9 V and 0.85 at 18 V.
    const double volts = std::clamp(supplyVoltage, lowestSupply, highestSupply);
    headroom = headroom9V + (headroom18V - headroom9V) * ((volts - 9.0) / 9.0);
    inverseHeadroom = 1.0 / headroom;
}

void InputBuffer::updateLowpassAlpha()
{
    if (sampleRate <= 1.0 || inputCapacitance <= 0.0)
    {
        lowpassAlpha = 1.0;
    }
    else
    {
        double a = 1.0 - std::exp(-(1.0 / sampleRate) / (inputResistance * inputCapacitance));

        if (!std::isfinite(a))
            a = 1.0;

        lowpassAlpha = std::clamp(a, 1.0e-9, 0.999999);
    }

    lowpassRetain = 1.0 - lowpassAlpha;
}

// Built as position-independent code, a public member may be replaced at load time, so the compiler
// does not inline it even within this file; the shared work therefore lives in forced-inline helpers.
DRAVENHOLD_FORCE_INLINE float InputBuffer::headroomOf(int channel, float x) noexcept
{
    const double h = headroom;
    double u = inverseHeadroom * static_cast<double>(x);

    const bool inRange = channel >= 0 && channel < static_cast<int>(opAmps.size());
    const auto j = inRange ? static_cast<std::size_t>(channel) : std::size_t{0};

    if (j < opAmps.size())
    {
        auto& opAmp = opAmps[j];
        const double d = u - opAmp.slewState;

        if (std::abs(d) > opAmp.maxSlewStep)
            u = d > 0.0 ? opAmp.slewState + opAmp.maxSlewStep : opAmp.slewState - opAmp.maxSlewStep;

        opAmp.slewState = u;
    }

    double y = u >= 0.0 ? std::tanh(u) * h : std::tanh(u / negativeRatio) * h * negativeRatio;

    if (j < saturationMemory.size())
    {
        double r = saturationMemory[j];

        if (std::abs(u) > 0.9)
        {
            r = std::min(r + 0.05, 1.0);
            saturationMemory[j] = r;
        }

        if (r > 1.0e-6)
        {
            y = y * (1.0 - saturationDepth * r);
            saturationMemory[j] = r * 0.998;
        }
    }

    return static_cast<float>(y);
}

DRAVENHOLD_FORCE_INLINE float InputBuffer::processOne(int channel, float x) noexcept
{
    if (lineMode)
        x = x * lineInputScale;

    if (!lowpassState.empty())
    {
        const auto last = static_cast<int>(lowpassState.size()) - 1;
        const auto k = static_cast<std::size_t>(std::clamp(channel, 0, last));

        lowpassState[k] = lowpassState[k] * lowpassRetain + static_cast<double>(x) * lowpassAlpha;

        const double p = noiseDistribution(noiseEngine);
        const double q = noiseDistribution(noiseEngine);

        driftState[k] = (driftState[k] + 1.0e-7 * q) * 0.99999;
        x = static_cast<float>((lowpassState[k] + 3.0e-8 * p) + driftState[k]);
    }

    float y = headroomOf(channel, x);

    if (lineMode)
        y = y * lineOutputScale;

    return y;
}

float InputBuffer::processSample(int channel, float x)
{
    return processOne(channel, x);
}

float InputBuffer::applyHeadroom(int channel, float x)
{
    return headroomOf(channel, x);
}

void InputBuffer::processBlock(float* const* channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0)
        return;

    // Channels without slots of their own share the fallbacks of the per-sample call.
    if (numChannels > getNumChannels() || numChannels > getNumOpAmps())
    {
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = processOne(c, channels[c][i]);

        return;
    }

    const double h = headroom;

    for (int start = 0; start < numSamples; start += blockChunk)
    {
        const int n = std::min(blockChunk, numSamples - start);

        // The deviates in the order the per-sample calls draw them: p then q, channel by channel,
        // sample by sample.
        const int numDeviates = 2 * n * numChannels;

        noiseDistribution.generate(noiseEngine, noiseScratch.data(), numDeviates);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto k = static_cast<std::size_t>(c);
            float* samples = channels[c] + start;
            auto& opAmp = opAmps[k];
            double lowpass = lowpassState[k];
            double drift = driftState[k];
            double saturation = saturationMemory[k];

            // Everything up to the soft clip, and the saturation level each sample will apply.
            for (int i = 0; i < n; ++i)
            {
                float x = samples[i];

                if (lineMode)
                    x = x * lineInputScale;

                lowpass = lowpass * lowpassRetain + static_cast<double>(x) * lowpassAlpha;

                const auto noise = static_cast<std::size_t>(2 * (i * numChannels + c));
                const double p = noiseScratch[noise];
                const double q = noiseScratch[noise + 1];

                drift = (drift + 1.0e-7 * q) * 0.99999;
                x = static_cast<float>((lowpass + 3.0e-8 * p) + drift);

                double u = inverseHeadroom * static_cast<double>(x);
                const double d = u - opAmp.slewState;

                if (std::abs(d) > opAmp.maxSlewStep)
                    u = d > 0.0 ? opAmp.slewState + opAmp.maxSlewStep : opAmp.slewState - opAmp.maxSlewStep;

                opAmp.slewState = u;
                slewScratch[static_cast<std::size_t>(i)] = u;

                if (std::abs(u) > 0.9)
                    saturation = std::min(saturation + 0.05, 1.0);

                if (saturation > 1.0e-6)
                {
                    saturationScratch[static_cast<std::size_t>(i)] = saturation;
                    saturation = saturation * 0.998;
                }
                else
                {
                    saturationScratch[static_cast<std::size_t>(i)] = -1.0;
                }
            }

            HWY_DYNAMIC_DISPATCH(headroom::ShapeKernel)
            (slewScratch.data(), saturationScratch.data(), n, h, lineMode, shapedScratch.data());
            std::copy_n(shapedScratch.data(), n, samples);

            lowpassState[k] = lowpass;
            driftState[k] = drift;
            saturationMemory[k] = saturation;
        }
    }
}
#endif
