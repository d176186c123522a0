#include "chain/PowerSupplySag.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__)
#define DRAVENHOLD_FORCE_INLINE inline __attribute__((always_inline))
#else
#define DRAVENHOLD_FORCE_INLINE inline
#endif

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

// Built as position-independent code, a public member may be replaced at load time, so the compiler
// does not inline it even within this file; the shared step is a forced-inline helper instead.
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

void PowerSupplySag::processBlock(int channel, const float* samples, float* scales, int numSamples,
                                  const SupplyProfile& profile)
{
    if (envelope.empty())
    {
        std::fill(scales, scales + std::max(numSamples, 0), 1.0f);
        return;
    }

    const auto last = static_cast<int>(envelope.size()) - 1;
    const auto k = static_cast<std::size_t>(std::clamp(channel, 0, last));

    if (!factors.matches(profile))
        updateFactors(profile);

    double envelopeState = envelope[k];
    double sagState = sagLevel[k];

    for (int i = 0; i < numSamples; ++i)
        scales[i] = step(envelopeState, sagState, std::abs(samples[i]), profile);

    envelope[k] = envelopeState;
    sagLevel[k] = sagState;
}

void PowerSupplySag::processStereo(const float* left, const float* right, float* leftScales,
                                   float* rightScales, int numSamples, const SupplyProfile& profile)
{
    if (envelope.size() < 2)
    {
        processBlock(0, left, leftScales, numSamples, profile);
        processBlock(1, right, rightScales, numSamples, profile);
        return;
    }

    if (!factors.matches(profile))
        updateFactors(profile);

    double leftEnvelope = envelope[0], leftSag = sagLevel[0];
    double rightEnvelope = envelope[1], rightSag = sagLevel[1];

    for (int i = 0; i < numSamples; ++i)
    {
        leftScales[i] = step(leftEnvelope, leftSag, std::abs(left[i]), profile);
        rightScales[i] = step(rightEnvelope, rightSag, std::abs(right[i]), profile);
    }

    envelope[0] = leftEnvelope;
    sagLevel[0] = leftSag;
    envelope[1] = rightEnvelope;
    sagLevel[1] = rightSag;
}
