#pragma once

#include "chain/PowerSupplySag.h"

#include <algorithm>
#include <cmath>

namespace supplyrule
{
// The adjustable supply written out independently (docs/circuit.md describes it), for tests that must not
// take the library's own answer: the 9 V and 18 V supplies at those points;
// between them the depth, times, reservoir and ripple move linearly and the source resistance and
// currents geometrically; below 9 V the source resistance rises linearly to forty times its 9 V value
// at 3 V and the reservoir falls linearly to half, everything else as at 9 V.
struct Supply
{
    double sagDepth, attackMs, releaseMs, idleCurrentMa, peakCurrentMa, sourceResistance,
        reservoirCapacitance, rippleDepth;
};

constexpr Supply nineVolt{1.5, 1.0, 60.0, 30.0, 100.0, 61.2, 20.0e-6, 0.0015};
constexpr Supply eighteenVolt{0.35, 2.0, 100.0, 80.0, 250.0, 25.5, 50.0e-6, 0.0003};

inline Supply at(double volts)
{
    volts = std::clamp(volts, 3.0, 18.0);
    auto supply = nineVolt;
    if (volts < 9.0)
    {
        const double towardThreeVolts = (9.0 - volts) / 6.0;
        supply.sourceResistance = nineVolt.sourceResistance * (1.0 + (40.0 - 1.0) * towardThreeVolts);
        supply.reservoirCapacitance = nineVolt.reservoirCapacitance * (1.0 - 0.5 * towardThreeVolts);
    }
    else if (volts > 9.0)
    {
        const double s = (volts - 9.0) / 9.0;
        const auto along = [s](double from, double to) { return from * (1.0 - s) + to * s; };
        const auto ratio = [s](double from, double to)
        { return std::exp(std::log(from) * (1.0 - s) + std::log(to) * s); };
        // The 9 V supply's depth of 1.5 acts as full depth, 1.
        supply.sagDepth = along(1.0, eighteenVolt.sagDepth);
        supply.attackMs = along(nineVolt.attackMs, eighteenVolt.attackMs);
        supply.releaseMs = along(nineVolt.releaseMs, eighteenVolt.releaseMs);
        supply.idleCurrentMa = ratio(nineVolt.idleCurrentMa, eighteenVolt.idleCurrentMa);
        supply.peakCurrentMa = ratio(nineVolt.peakCurrentMa, eighteenVolt.peakCurrentMa);
        supply.sourceResistance = ratio(nineVolt.sourceResistance, eighteenVolt.sourceResistance);
        supply.reservoirCapacitance = along(nineVolt.reservoirCapacitance, eighteenVolt.reservoirCapacitance);
        supply.rippleDepth = along(nineVolt.rippleDepth, eighteenVolt.rippleDepth);
    }
    return supply;
}

// The same supply in the form the sag stage takes.
inline SupplyProfile profileAt(double volts)
{
    const auto s = at(volts);
    return {static_cast<float>(s.sagDepth),
            s.attackMs,
            s.releaseMs,
            s.idleCurrentMa,
            s.peakCurrentMa,
            s.sourceResistance,
            s.reservoirCapacitance,
            static_cast<float>(s.rippleDepth)};
}
} // namespace supplyrule
