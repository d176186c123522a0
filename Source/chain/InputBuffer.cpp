#include "chain/InputBuffer.h"

#include "chain/InputBufferKernels.h"
#include "dsp/ForceInline.h"
#include "simd/Interleave.h"
#include "simd/SimdTargets.h"
#include "simd/VectorLimits.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double instrumentCapacitance = 2.0e-10;
constexpr double lineCapacitance = 6.8e-11;

// A chunk of two channels, rounded up to whole vectors of the widest target.
constexpr std::size_t shapeRoom = 2 * StereoView::maxSamples + simd::maxDoubleLanes;
} // namespace

void InputBuffer::prepare(double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 1.0 ? newSampleRate : 44100.0;

    const auto size = static_cast<std::size_t>(std::max(numChannels, 0));
    lowpassState.assign(size, 0.0);
    saturationMemory.assign(size, 0.0);
    driftState.assign(size, 0.0);

    updateLowpassAlpha();

    opAmps.resize(size);

    noiseScratch.assign(2 * static_cast<std::size_t>(StereoView::maxSamples) * size, 0.0);
    slewScratch.assign(shapeRoom, 0.0);
    saturationScratch.assign(shapeRoom, -1.0);
    shapedScratch.assign(shapeRoom, 0.0f);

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

template <int width>
DRAVENHOLD_FORCE_INLINE void InputBuffer::runRecursions(ChannelRun* runs, int n) noexcept
{
    // The states and constants in locals: the stores into the scratch arrays could otherwise alias them
    // and hold every recursion up on a store and a reload.
    double lowpass[width], drift[width], saturation[width], slewState[width], maxSlewStep[width];

    for (int w = 0; w < width; ++w)
    {
        lowpass[w] = runs[w].lowpass;
        drift[w] = runs[w].drift;
        saturation[w] = runs[w].saturation;
        slewState[w] = runs[w].opAmp->slewState;
        maxSlewStep[w] = runs[w].opAmp->maxSlewStep;
    }

    const bool line = lineMode;
    const double retain = lowpassRetain;
    const double alpha = lowpassAlpha;
    const double inverse = inverseHeadroom;
    const double* noiseDeviates = noiseScratch.data();

    // Everything up to the soft clip, and the saturation level each sample will apply.
    for (int i = 0; i < n; ++i)
    {
        for (int w = 0; w < width; ++w)
        {
            float x = runs[w].samples[i];

            if (line)
                x = x * lineInputScale;

            lowpass[w] = lowpass[w] * retain + static_cast<double>(x) * alpha;

            const auto noise = static_cast<std::size_t>(2 * (i * width + w));
            const double p = noiseDeviates[noise];
            const double q = noiseDeviates[noise + 1];

            drift[w] = (drift[w] + 1.0e-7 * q) * 0.99999;
            x = static_cast<float>((lowpass[w] + 3.0e-8 * p) + drift[w]);

            double u = inverse * static_cast<double>(x);
            const double d = u - slewState[w];

            if (std::abs(d) > maxSlewStep[w])
                u = d > 0.0 ? slewState[w] + maxSlewStep[w] : slewState[w] - maxSlewStep[w];

            slewState[w] = u;
            runs[w].slew[i] = u;

            if (std::abs(u) > 0.9)
                saturation[w] = std::min(saturation[w] + 0.05, 1.0);

            if (saturation[w] > 1.0e-6)
            {
                runs[w].saturationLevels[i] = saturation[w];
                saturation[w] = saturation[w] * 0.998;
            }
            else
            {
                runs[w].saturationLevels[i] = -1.0;
            }
        }
    }

    for (int w = 0; w < width; ++w)
    {
        runs[w].lowpass = lowpass[w];
        runs[w].drift = drift[w];
        runs[w].saturation = saturation[w];
        runs[w].opAmp->slewState = slewState[w];
    }
}

void InputBuffer::runPairs(StereoView audio) noexcept
{
    const int n = audio.numSamples;
    inputBufferKernels::PairRun run{lineMode, lowpassRetain, lowpassAlpha, inverseHeadroom, {}, {}, {}, {},
                                    {}};

    for (std::size_t k = 0; k < pairWidth; ++k)
    {
        run.maxSlewStep[k] = opAmps[k].maxSlewStep;
        run.lowpass[k] = lowpassState[k];
        run.drift[k] = driftState[k];
        run.saturation[k] = saturationMemory[k];
        run.slew[k] = opAmps[k].slewState;
    }

    // Both channels as pairs: the recursions in one register, the soft clip over the pairs as one run.
    simd::interleave(audio[0], audio[1], shapedScratch.data(), n);
    inputBufferKernels::runPairs(run, shapedScratch.data(), noiseScratch.data(), n, slewScratch.data(),
                                 saturationScratch.data());
    inputBufferKernels::shape(slewScratch.data(), saturationScratch.data(), pairWidth * n, headroom, lineMode,
                              shapedScratch.data());
    simd::deinterleave(shapedScratch.data(), audio[0], audio[1], n);

    for (std::size_t k = 0; k < pairWidth; ++k)
    {
        lowpassState[k] = run.lowpass[k];
        driftState[k] = run.drift[k];
        saturationMemory[k] = run.saturation[k];
        opAmps[k].slewState = run.slew[k];
    }
}

void InputBuffer::processBlock(StereoView audio) noexcept
{
    const int numChannels = audio.numChannels;
    const int n = audio.numSamples;

    if (numChannels <= 0)
        return;

    // Channels without slots of their own share the fallbacks of the per-sample call.
    if (numChannels > getNumChannels() || numChannels > getNumOpAmps())
    {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numChannels; ++c)
                audio[c][i] = processOne(c, audio[c][i]);

        return;
    }

    // The deviates in the order the per-sample calls draw them: p then q, channel by channel, sample by
    // sample.
    noiseDistribution.generate(noiseEngine, noiseScratch.data(), 2 * n * numChannels);

    if (numChannels == pairWidth && simd::holdsPairs())
    {
        runPairs(audio);
        return;
    }

    // Channel by channel the recursions wait on their own last result every sample; both channels run
    // side by side in one loop, so that their chains overlap.
    ChannelRun runs[pairWidth];

    for (int w = 0; w < numChannels; ++w)
    {
        const auto k = static_cast<std::size_t>(w);
        runs[w] = {audio[w],
                   &opAmps[k],
                   lowpassState[k],
                   driftState[k],
                   saturationMemory[k],
                   slewScratch.data() + w * n,
                   saturationScratch.data() + w * n};
    }

    if (numChannels == pairWidth)
        runRecursions<pairWidth>(runs, n);
    else
        runRecursions<1>(runs, n);

    // The soft clip of both channels in one call.
    inputBufferKernels::shape(slewScratch.data(), saturationScratch.data(), numChannels * n, headroom,
                              lineMode, shapedScratch.data());

    for (int w = 0; w < numChannels; ++w)
    {
        const auto k = static_cast<std::size_t>(w);
        std::copy_n(shapedScratch.data() + w * n, n, runs[w].samples);
        lowpassState[k] = runs[w].lowpass;
        driftState[k] = runs[w].drift;
        saturationMemory[k] = runs[w].saturation;
    }
}
