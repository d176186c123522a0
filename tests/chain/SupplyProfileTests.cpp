// The adjustable supply away from 9 V and 18 V: its constants at a few voltages, worked out by hand from
// the stated rule, and the stage running at the time constants those constants give.
#include "chain/PowerSupplySag.h"
#include "support/SupplyRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace
{
// Hand-computed from the rule: below 9 V, w = (9 - V) / 6, resistance 61.2 (1 + 39 w), reservoir
// 20 uF (1 - w / 2); above, s = (V - 9) / 9, linear and geometric steps between the two supplies.
struct Expected
{
    double volts;
    double sagDepth, attackMs, releaseMs, idleCurrentMa, peakCurrentMa, sourceResistance,
        reservoirCapacitance;
    double settlingMs; // resistance times reservoir
};

const Expected handWorked[] = {
    {3.0, 1.5, 1.0, 60.0, 30.0, 100.0, 2448.0, 10.0e-6, 24.48},
    {4.0, 1.5, 1.0, 60.0, 30.0, 100.0, 2050.2, 11.6666667e-6, 23.919},
    {6.0, 1.5, 1.0, 60.0, 30.0, 100.0, 1254.6, 15.0e-6, 18.819},
    {12.0, 0.783333333, 1.33333333, 73.3333333, 41.6016765, 135.720881, 45.7103284, 30.0e-6, 1.37130985},
    {15.0, 0.566666667, 1.66666667, 86.6666667, 57.6899828, 184.201575, 34.1410805, 40.0e-6, 1.36564322},
};

void PrintTo(const Expected& e, std::ostream* os)
{
    *os << e.volts << " V";
}

void expectRelativelyNear(double actual, double expected, const char* what, double volts)
{
    EXPECT_NEAR(actual, expected, 1.0e-7 * std::abs(expected)) << what << " at " << volts << " V";
}
} // namespace

TEST(SupplyProfile, HasTheHandWorkedConstantsBelowAndAboveNineVolts)
{
    for (const auto& e : handWorked)
    {
        const auto p = SupplyProfile::atVoltage(e.volts);
        EXPECT_NEAR(p.sagDepth, e.sagDepth, 1.0e-6) << "depth at " << e.volts << " V";
        expectRelativelyNear(p.attackMs, e.attackMs, "attack", e.volts);
        expectRelativelyNear(p.releaseMs, e.releaseMs, "release", e.volts);
        expectRelativelyNear(p.idleCurrentMa, e.idleCurrentMa, "idle current", e.volts);
        expectRelativelyNear(p.peakCurrentMa, e.peakCurrentMa, "peak current", e.volts);
        expectRelativelyNear(p.sourceResistance, e.sourceResistance, "source resistance", e.volts);
        expectRelativelyNear(p.reservoirCapacitance, e.reservoirCapacitance, "reservoir", e.volts);
        expectRelativelyNear(p.sourceResistance * p.reservoirCapacitance * 1000.0, e.settlingMs,
                             "settling time", e.volts);
    }
}

TEST(SupplyProfile, FollowsTheStatedRuleAcrossTheKnob)
{
    // The test's own reading of the rule must agree with the hand-worked table, and the library with both
    // at every quarter volt.
    for (const auto& e : handWorked)
        expectRelativelyNear(supplyrule::at(e.volts).sourceResistance, e.sourceResistance, "rule", e.volts);

    for (double volts = 3.0; volts <= 18.0; volts += 0.25)
    {
        const auto p = SupplyProfile::atVoltage(volts);
        const auto r = supplyrule::at(volts);
        EXPECT_NEAR(p.sagDepth, r.sagDepth, 1.0e-6) << volts << " V";
        expectRelativelyNear(p.attackMs, r.attackMs, "attack", volts);
        expectRelativelyNear(p.releaseMs, r.releaseMs, "release", volts);
        expectRelativelyNear(p.idleCurrentMa, r.idleCurrentMa, "idle current", volts);
        expectRelativelyNear(p.peakCurrentMa, r.peakCurrentMa, "peak current", volts);
        expectRelativelyNear(p.sourceResistance, r.sourceResistance, "source resistance", volts);
        expectRelativelyNear(p.reservoirCapacitance, r.reservoirCapacitance, "reservoir", volts);
        EXPECT_NEAR(p.rippleDepth, r.rippleDepth, 1.0e-9) << volts << " V";
    }
}

//==============================================================================
class SupplyTimeConstants : public testing::TestWithParam<Expected>
{
};

// The stage's own envelope and supply level after single steps, against the factors the hand-worked
// times give: 1 - exp(-1 / (time * rate)).
TEST_P(SupplyTimeConstants, TheStageRunsAtTheProfilesAttackReleaseAndSettlingTimes)
{
    const auto e = GetParam();
    const double rate = 48000.0;
    const auto factor = [rate](double seconds) { return 1.0 - std::exp(-1.0 / (seconds * rate)); };
    const auto profile = SupplyProfile::atVoltage(e.volts);

    PowerSupplySag sag;
    sag.prepare(rate, 1);

    // Silence: the envelope stays at 0 and the supply moves from 1 toward its idle level.
    sag.process(0, 0.0, profile);
    const double idleLevel = 1.0 - e.sourceResistance * e.idleCurrentMa * 0.001 / 450.0;
    EXPECT_NEAR((1.0 - sag.getSagLevel(0)) / (1.0 - idleLevel), factor(e.settlingMs * 0.001), 1.0e-9);

    sag.process(0, 1.0, profile);
    const double attacked = sag.getEnvelope(0);
    EXPECT_NEAR(attacked, factor(e.attackMs * 0.001), 1.0e-9);

    sag.process(0, 0.0, profile);
    EXPECT_NEAR(1.0 - sag.getEnvelope(0) / attacked, factor(e.releaseMs * 0.001), 1.0e-9);
}

INSTANTIATE_TEST_SUITE_P(BothSidesOfNineVolts, SupplyTimeConstants, testing::ValuesIn(handWorked),
                         [](const auto& info)
                         { return std::to_string(static_cast<int>(info.param.volts)) + "V"; });

//==============================================================================
TEST(SupplyProfile, AStarvedSupplyAtThreeVoltsFallsToAboutPointFourSixUnderFullLoad)
{
    // 40 x 61.2 ohm carrying the full 100 mA: 1 - 2448 * 0.1 / 450 = 0.456.
    const double expected = 1.0 - 40.0 * 61.2 * 0.100 / 450.0;
    PowerSupplySag sag;
    sag.prepare(48000.0, 1);
    const auto profile = SupplyProfile::atVoltage(3.0);
    float scale = 1.0f;
    for (int i = 0; i < 48000; ++i)
        scale = sag.process(0, 1.0, profile);
    EXPECT_NEAR(scale, expected, 1.0e-6);
    EXPECT_NEAR(scale, 0.46, 0.005);
}
