#include "chain/PowerSupplySag.h"

#include <algorithm>
#include <cmath>

void PowerSupplySag::prepare(double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;

    const auto size = static_cast<std::size_t>(std::max(numChannels, 0));
    envelope.assign(size, 0.0);
    sagLevel.assign(size, 1.0);
    ripplePhase = 0.0;
}

float PowerSupplySag::process(int channel, double level, const SupplyProfile& profile)
{
    // Not prepared: an unloaded supply.
    if (envelope.empty())
        return 1.0f;

    const auto last = static_cast<int>(envelope.size()) - 1;
    const auto k = static_cast<std::size_t>(std::clamp(channel, 0, last));

    const double e = envelope[k];
    const double timeMs = level > e ? profile.attackMs : profile.releaseMs;
    const double factor = 1.0 - std::exp(-1.0 / (timeMs * sampleRate * 0.001));
    envelope[k] = e + (level - e) * factor;

    const double loadAmount = std::clamp(envelope[k], 0.0, 1.0);

    const double tau = profile.sourceResistance * profile.reservoirCapacitance;
    const double rate = tau > 1.0e-9 ? 1.0 - std::exp(-1.0 / (tau * sampleRate)) : 1.0;

    const double current =
        profile.idleCurrentMa + (profile.peakCurrentMa - profile.idleCurrentMa) * loadAmount;
    const double target = std::max(1.0 - profile.sourceResistance * current * 0.001 / 450.0, 0.0);

    sagLevel[k] = sagLevel[k] + (target - sagLevel[k]) * rate;

    const double depth = static_cast<double>(std::min(profile.sagDepth, 1.0f));
    double v = 1.0 - depth * (1.0 - sagLevel[k]);
    v += (0.3 + 0.7 * loadAmount) * static_cast<double>(profile.rippleDepth) * std::sin(ripplePhase);
    v = std::clamp(v, 0.0, 1.0);

    return std::max(static_cast<float>(v), minimumScale);
}
