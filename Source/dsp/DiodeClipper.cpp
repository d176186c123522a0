/*
 * Clips audio through a diode model and keeps every channel's state in five parallel vectors that
 * prepare() sizes. The constants that come from drive, temperature and diode type are cached and
 * rebuilt only when one of those three changes. processWithParams() takes single samples for any
 * channel index. processChannel() copies one in-range channel's state into a local ChannelState,
 * runs processSample() over the samples and writes the state back. processBlock() sends a stereo
 * chunk to the pair kernel when the target holds pairs, and otherwise goes channel by channel;
 * before prepare() the calls pass audio through unchanged.
 */
#include "dsp/DiodeClipper.h"

#include "dsp/DiodeClipperKernels.h"
#include "dsp/ForceInline.h"
#include "simd/Interleave.h"
#include "simd/SimdTargets.h"

#include <algorithm>
#include <cmath>

void DiodeClipper::prepare(int numChannels, double newSampleRate)
{
    sampleRate = newSampleRate;

    const auto size = static_cast<std::size_t>(std::max(numChannels, 0));
    lastOutput.assign(size, 0.0f);
    hpInputState.assign(size, 0.0);
    hpOutputState.assign(size, 0.0);
    junctionState.assign(size, 0.0);
    recoveryState.assign(size, 0.0);

    // One-pole high-pass coefficient RC / (T + RC). At 44100 Hz, T is about 22.68e-6 s, which
    // gives about 0.9857.
    double c = couplingTimeConstant / (1.0 / newSampleRate + couplingTimeConstant);

    // A NaN rate makes c NaN, which becomes 1 here and is then clamped just below 1. A zero rate
    // gives c = 0, which the clamp raises to 1e-9.
    if (!std::isfinite(c))
        c = 1.0;

    hpCoefficient = std::clamp(c, 1.0e-9, 0.999999999);
    // The cached samplePeriod and hpCoefficient depend on the rate, so the next constantsFor()
    // must rebuild them.
    cacheValid = false;
}

void DiodeClipper::reset() noexcept
{
    // Keeps the channel count and the constant cache.
    std::fill(lastOutput.begin(), lastOutput.end(), 0.0f);
    std::fill(hpInputState.begin(), hpInputState.end(), 0.0);
    std::fill(hpOutputState.begin(), hpOutputState.end(), 0.0);
    std::fill(junctionState.begin(), junctionState.end(), 0.0);
    std::fill(recoveryState.begin(), recoveryState.end(), 0.0);
}

using diodeClipperKernels::kneeExponential;

// The per-sample call's cache check is forced inline.
DRAVENHOLD_FORCE_INLINE const DiodeClipper::Constants& DiodeClipper::constantsFor(float drive, DiodeType type,
                                                                                  float temperatureC) noexcept
{
    // Compares floats exactly, so a NaN drive or temperature never matches and rebuilds the cache
    // on every call.
    if (cacheValid && drive == cachedDrive && temperatureC == cachedTemperature &&
        indexOf(type) == cachedType)
        return cached;

    updateConstants(drive, type, temperatureC);
    return cached;
}

void DiodeClipper::updateConstants(float drive, DiodeType type, float temperatureC) noexcept
{
    const auto index = indexOf(type);
    const DiodeParams& p = diodeParams[index];
    const double fs = sampleRate;
    const double d = static_cast<double>(drive);

    cached.hpCoefficient = hpCoefficient;
    cached.samplePeriod = 1.0 / fs;
    cached.junctionTimeConstant = p.seriesResistance * p.junctionCapacitance;
    cached.kneeSharpness = p.kneeSharpness;
    cached.seriesResistance = p.seriesResistance;
    // Silicon at 44100 Hz gives 4e-9 * 44100 * 0.5 = 8.82e-5, far below the 0.1 that recovery
    // needs to act.
    cached.recoveryStart = p.recoveryTime * fs * 0.5;
    cached.driveGain = 1.0 + 3.0 * d;

    // The floor applies before the drive factor.
    cached.threshold =
        std::max(p.forwardVoltage + p.tempCoefficient * (static_cast<double>(temperatureC) - 25.0), 0.05) *
        (1.3 + 0.7 * d);
    cached.negativeThreshold = p.negativeRatio * cached.threshold;
    // Drive 0.5 gives 1 / 1.4, about 0.714.
    cached.compensation = 1.0 / (1.0 + 0.8 * d);

    cachedDrive = drive;
    cachedTemperature = temperatureC;
    cachedType = index;
    cacheValid = true;
}

inline float DiodeClipper::processSample(const Constants& c, ChannelState& state, double x,
                                         bool highPass) noexcept
{
    if (highPass)
    {
        // y[n] = a * (y[n-1] + x[n] - x[n-1]). Both state values are stored only on this path.
        const double y = c.hpCoefficient * (state.hpOutput + x - state.hpInput);
        state.hpInput = x;
        state.hpOutput = y;
        x = y;
    }

    const double v = c.driveGain * x;

    // Junction capacitance charges faster at higher levels.
    const double tau = c.junctionTimeConstant / std::sqrt(1.0 + std::min(std::abs(v), 10.0) / 0.7);
    // One-pole smoothing factor T / (tau + T). The 0.001 floor keeps the junction from freezing
    // when tau is large.
    const double g = std::clamp(c.samplePeriod / (tau + c.samplePeriod), 0.001, 1.0);
    const double s = state.junction + g * (v - state.junction);
    state.junction = s;

    const double k = c.kneeSharpness;
    const double r = c.seriesResistance;
    double out = s;

    // s == 0 takes the negative branch, where -0 > vn is false, so the output stays 0.
    if (s > 0.0)
    {
        if (s > c.threshold)
        {
            const double o = s - c.threshold;
            // At o = 0 this equals the threshold, so the curve is continuous. It then approaches
            // threshold + 1/k (plus 0.025 for silicon) with a slight linear tail.
            out = c.threshold + (1.0 - kneeExponential(-k * o)) / k + r * o * 0.001;
        }
    }
    else
    {
        const double vn = c.negativeThreshold;

        if (-s > vn)
        {
            const double o = -s - vn;
            out = -(vn + (1.0 - kneeExponential(-k * o)) / k + r * o * 0.001);
        }
    }

    // Reverse recovery: a positive-to-negative swing leaves a decaying overshoot.
    const float previous = state.previousOutput;
    double level;

    // A swing compares the previous compensated output with this sample's shaped value, before
    // compensation.
    if (previous > 0.0f && out < 0.0)
    {
        level = c.recoveryStart;
        state.recovery = level;
    }
    else
    {
        level = state.recovery;
    }

    // Each acting sample adds 1.5% of the previous output, scaled by min(level, 1), and keeps 0.7
    // of the level. Once the level falls to 0.1 or below, the stored value stays put until the
    // next swing.
    if (level > 0.1)
    {
        out = out + static_cast<double>(previous) * 0.015 * std::min(level, 1.0);
        state.recovery = 0.7 * level;
    }

    const auto result = static_cast<float>(out * c.compensation);
    state.previousOutput = result;
    return result;
}

float DiodeClipper::processWithParams(int channel, float input, float drive, int, DiodeType type,
                                      float temperatureC) noexcept
{
    // The junction vector's size stands for the prepared channel count.
    const int numChannels = static_cast<int>(junctionState.size());

    // Not prepared: there is no state to run on.
    if (numChannels == 0)
        return input;

    const Constants& c = constantsFor(drive, type, temperatureC);
    const bool inRange = channel >= 0 && channel < numChannels;

    // A channel outside the range skips the high-pass and is not remembered, but smooths and recovers in the
    // nearest slot.
    const auto i = static_cast<std::size_t>(channel < 0 ? 0 : std::min(channel, numChannels - 1));
    const auto ch = inRange ? static_cast<std::size_t>(channel) : i;

    ChannelState state{hpInputState[ch], hpOutputState[ch], junctionState[i], recoveryState[i],
                       lastOutput[ch]};
    const float result = processSample(c, state, static_cast<double>(input), inRange);

    junctionState[i] = state.junction;
    recoveryState[i] = state.recovery;

    if (inRange)
    {
        hpInputState[ch] = state.hpInput;
        hpOutputState[ch] = state.hpOutput;
        lastOutput[ch] = result;
    }

    return result;
}

void DiodeClipper::processChannel(int channel, float* samples, int numSamples, float drive, DiodeType type,
                                  float temperatureC) noexcept
{
    const int numChannels = static_cast<int>(junctionState.size());

    if (samples == nullptr || numSamples <= 0 || numChannels == 0)
        return;

    // The fallbacks of a channel outside the range are the per-sample call's business.
    if (channel < 0 || channel >= numChannels)
    {
        for (int n = 0; n < numSamples; ++n)
            samples[n] = processWithParams(channel, samples[n], drive, 0, type, temperatureC);

        return;
    }

    const Constants c = constantsFor(drive, type, temperatureC);
    const auto ch = static_cast<std::size_t>(channel);
    // The state stays in locals for the whole loop and is written back once at the end.
    ChannelState state{hpInputState[ch], hpOutputState[ch], junctionState[ch], recoveryState[ch],
                       lastOutput[ch]};

    for (int n = 0; n < numSamples; ++n)
        samples[n] = processSample(c, state, static_cast<double>(samples[n]), true);

    hpInputState[ch] = state.hpInput;
    hpOutputState[ch] = state.hpOutput;
    junctionState[ch] = state.junction;
    recoveryState[ch] = state.recovery;
    lastOutput[ch] = state.previousOutput;
}

void DiodeClipper::processBlock(StereoView audio, float drive, DiodeType type, float temperatureC) noexcept
{
    const int numSamples = audio.numSamples;

    // Mono views, an empty chunk, fewer than two prepared channels or targets without pairs all
    // take the per-channel path.
    if (!audio.isStereo() || numSamples <= 0 || junctionState.size() < 2 || !simd::holdsPairs())
    {
        for (int channel = 0; channel < audio.numChannels; ++channel)
            processChannel(channel, audio[channel], numSamples, drive, type, temperatureC);
        return;
    }

    const Constants& c = constantsFor(drive, type, temperatureC);
    diodeClipperKernels::PairRun run{
        c.hpCoefficient,
        c.samplePeriod,
        c.junctionTimeConstant,
        c.kneeSharpness,
        c.seriesResistance,
        c.recoveryStart,
        c.driveGain,
        c.threshold,
        c.negativeThreshold,
        c.compensation,
        {hpInputState[0], hpInputState[1]},
        {hpOutputState[0], hpOutputState[1]},
        {junctionState[0], junctionState[1]},
        {recoveryState[0], recoveryState[1]},
        {static_cast<double>(lastOutput[0]), static_cast<double>(lastOutput[1])}};

    // The buffer has room for StereoView::maxSamples pairs, so numSamples must not exceed that.
    float pairs[2 * StereoView::maxSamples];
    simd::interleave(audio[0], audio[1], pairs, numSamples);
    diodeClipperKernels::runPairs(run, pairs, numSamples);
    simd::deinterleave(pairs, audio[0], audio[1], numSamples);

    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        hpInputState[ch] = run.hpInput[ch];
        hpOutputState[ch] = run.hpOutput[ch];
        junctionState[ch] = run.junction[ch];
        recoveryState[ch] = run.recovery[ch];
        // The kernel carries the previous outputs as doubles. They were floats from the start, so
        // narrowing them back loses nothing.
        lastOutput[ch] = static_cast<float>(run.previous[ch]);
    }
}
