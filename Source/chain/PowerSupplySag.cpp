#include "chain/PowerSupplySag.h"

#include "chain/PowerSupplySagKernels.h"
#include "dsp/ForceInline.h"
#include "simd/Interleave.h"
#include "simd/SimdTargets.h"

#include <algorithm>
#include <cmath>

SupplyProfile SupplyProfile::atVoltage(double volts) noexcept
{
    const auto low = nineVolt();
    const auto high = eighteenVolt();
    volts = std::clamp(volts, lowestVolts, highestVolts);
    if (volts == 9.0)
        return low;
    if (volts == highestVolts)
        return high;

    if (volts > 9.0)
    {
        // Between the two supplies the depth falls from the 9 V supply's full effect (its 1.5 acts as 1)
        // to 0.35, while the voltage drop under load (source resistance times current) moves by only a
        // few per cent. Resistance and currents move geometrically, so that the drop changes far more
        // slowly than the depth and the sag shrinks steadily as the voltage rises; times and reservoir
        // move linearly.
        const double s = (volts - 9.0) / 9.0;
        const auto linear = [s](double a, double b) { return a + (b - a) * s; };
        const auto geometric = [s](double a, double b) { return a * std::pow(b / a, s); };
        return {static_cast<float>(linear(1.0, high.sagDepth)),
                linear(low.attackMs, high.attackMs),
                linear(low.releaseMs, high.releaseMs),
                geometric(low.idleCurrentMa, high.idleCurrentMa),
                geometric(low.peakCurrentMa, high.peakCurrentMa),
                geometric(low.sourceResistance, high.sourceResistance),
                linear(low.reservoirCapacitance, high.reservoirCapacitance),
                static_cast<float>(linear(low.rippleDepth, high.rippleDepth))};
    }

    // Below 9 V a starved supply: the source resistance rises to forty times the 9 V value at 3 V (a
    // battery near its end) and the reservoir halves, so the same load pulls the supply far further down,
    // more slowly to recover: the pedal blooms and pumps with the playing. At 3 V and full load the supply
    // scale falls to about 0.46, well above the stage's floor.
    const double w = (9.0 - volts) / (9.0 - lowestVolts);
    auto starved = low;
    starved.sourceResistance = low.sourceResistance * (1.0 + 39.0 * w);
    starved.reservoirCapacitance = low.reservoirCapacitance * (1.0 - 0.5 * w);
    return starved;
}

void PowerSupplySag::prepare(double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;

    const auto size = static_cast<std::size_t>(std::max(numChannels, 0));
    envelope.assign(size, 0.0);
    sagLevel.assign(size, 1.0);
    ripplePhase = 0.0;
    rippleSine = std::sin(ripplePhase);
    factors.valid = false;
}

void PowerSupplySag::updateFactors(const SupplyProfile& profile) noexcept
{
    factors.attackMs = profile.attackMs;
    factors.releaseMs = profile.releaseMs;
    factors.sourceResistance = profile.sourceResistance;
    factors.reservoirCapacitance = profile.reservoirCapacitance;

    factors.attackFactor = 1.0 - std::exp(-1.0 / (profile.attackMs * sampleRate * 0.001));
    factors.releaseFactor = 1.0 - std::exp(-1.0 / (profile.releaseMs * sampleRate * 0.001));

    const double tau = profile.sourceResistance * profile.reservoirCapacitance;
    factors.settlingRate = tau > 1.0e-9 ? 1.0 - std::exp(-1.0 / (tau * sampleRate)) : 1.0;

    factors.valid = true;
}

DRAVENHOLD_FORCE_INLINE float PowerSupplySag::step(double& envelopeState, double& sagState, double level,
                                                   const SupplyProfile& profile) const noexcept
{
    const double e = envelopeState;
    const double factor = level > e ? factors.attackFactor : factors.releaseFactor;
    envelopeState = e + (level - e) * factor;

    const double loadAmount = std::clamp(envelopeState, 0.0, 1.0);
    const double rate = factors.settlingRate;

    const double current =
        profile.idleCurrentMa + (profile.peakCurrentMa - profile.idleCurrentMa) * loadAmount;
    const double target = std::max(1.0 - profile.sourceResistance * current * 0.001 / 450.0, 0.0);

    sagState = sagState + (target - sagState) * rate;

    const double depth = static_cast<double>(std::min(profile.sagDepth, 1.0f));
    double v = 1.0 - depth * (1.0 - sagState);

    // The ripple term is +0 or -0 while its phase stands at 0, which the clamp below makes no difference of.
    if (rippleSine != 0.0)
        v += (0.3 + 0.7 * loadAmount) * static_cast<double>(profile.rippleDepth) * rippleSine;

    v = std::clamp(v, 0.0, 1.0);

    return std::max(static_cast<float>(v), minimumScale);
}

float PowerSupplySag::process(int channel, double level, const SupplyProfile& profile)
{
    // Not prepared: an unloaded supply.
    if (envelope.empty())
        return 1.0f;

    const auto last = static_cast<int>(envelope.size()) - 1;
    const auto k = static_cast<std::size_t>(std::clamp(channel, 0, last));

    if (!factors.matches(profile))
        updateFactors(profile);

    return step(envelope[k], sagLevel[k], level, profile);
}

void PowerSupplySag::processChannel(int channel, const float* samples, float* scales, int numSamples,
                                    const SupplyProfile& profile) noexcept
{
    const auto last = static_cast<int>(envelope.size()) - 1;
    const auto k = static_cast<std::size_t>(std::clamp(channel, 0, last));

    double envelopeState = envelope[k];
    double sagState = sagLevel[k];

    for (int i = 0; i < numSamples; ++i)
        scales[i] = step(envelopeState, sagState, std::abs(samples[i]), profile);

    envelope[k] = envelopeState;
    sagLevel[k] = sagState;
}

void PowerSupplySag::processBlock(StereoView audio, float* const* scales,
                                  const SupplyProfile& profile) noexcept
{
    const int numSamples = audio.numSamples;

    // Not prepared: an unloaded supply.
    if (envelope.empty())
    {
        for (int channel = 0; channel < audio.numChannels; ++channel)
            std::fill(scales[channel], scales[channel] + numSamples, 1.0f);
        return;
    }

    if (!factors.matches(profile))
        updateFactors(profile);

    // With the ripple phase off 0 every sample has a term of its own: the per-sample code serves.
    if (!audio.isStereo() || envelope.size() < 2 || rippleSine != 0.0 || !simd::holdsPairs())
    {
        for (int channel = 0; channel < audio.numChannels; ++channel)
            processChannel(channel, audio[channel], scales[channel], numSamples, profile);
        return;
    }

    powerSupplySagKernels::PairRun run{factors.attackFactor,
                                       factors.releaseFactor,
                                       factors.settlingRate,
                                       profile.idleCurrentMa,
                                       profile.peakCurrentMa - profile.idleCurrentMa,
                                       profile.sourceResistance,
                                       static_cast<double>(std::min(profile.sagDepth, 1.0f)),
                                       {envelope[0], envelope[1]},
                                       {sagLevel[0], sagLevel[1]}};

    float levels[2 * StereoView::maxSamples];
    float pairScales[2 * StereoView::maxSamples];

    simd::interleave(audio[0], audio[1], levels, numSamples);
    powerSupplySagKernels::runPairs(run, levels, pairScales, numSamples);
    simd::deinterleave(pairScales, scales[0], scales[1], numSamples);

    envelope[0] = run.envelope[0];
    sagLevel[0] = run.level[0];
    envelope[1] = run.envelope[1];
    sagLevel[1] = run.level[1];
}
