/*
 * Checks the per-channel supply-sag stage through its public calls. prepare sets the rate and
 * channel count and resets every slot to an envelope of 0 and a supply level of 1. Each process
 * call then moves one channel's load envelope by the profile's attack or release, moves its supply
 * level toward 1 - resistance × current / 450, and returns a gain scale. The parameterised suite
 * checks the nine- and eighteen-volt profiles' single-step factors and settled levels at 44.1 kHz.
 * The other tests cover depth, the scale floor, over-range levels, channel indexing, the
 * unprepared stage and the voltage-dependent profiles.
 */
#include "chain/PowerSupplySag.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int settleSamples = 4410; // 100 ms: dozens of supply time constants and attack times

PowerSupplySag preparedSag(int numChannels = 1)
{
    PowerSupplySag sag;
    sag.prepare(rate, numChannels);
    return sag;
}

// Feeds the same level to one channel for the given count and returns the last scale; with zero
// samples it returns 1, the scale before any call.
float runConstant(PowerSupplySag& sag, double level, const SupplyProfile& profile, int samples,
                  int channel = 0)
{
    float scale = 1.0f;

    for (int i = 0; i < samples; ++i)
        scale = sag.process(channel, level, profile);

    return scale;
}

// The supply level the stage settles to under a steady current, as the tests read it; for example
// 61.2 ohm carrying 100 mA gives 1 - 61.2 × 0.1 / 450 ≈ 0.986.
double targetFor(const SupplyProfile& profile, double currentMa)
{
    return 1.0 - profile.sourceResistance * currentMa * 0.001 / 450.0;
}
} // namespace

//==============================================================================
struct SagCase
{
    const char* name;
    SupplyProfile profile;
    // Each factor is the fraction of the remaining distance covered in one sample at 44.1 kHz, 1 -
    // exp(-1 / (time × rate)); a 1 ms attack gives 1 - exp(-1 / 44.1) ≈ 0.0224. Each factor is
    // paired with its tolerance.
    double attackFactor, attackTolerance;
    double releaseFactor, releaseTolerance;
    double settlingRate, settlingTolerance;
    // The idle and full-load scales are the values process returns after settling at level 0 and
    // level 1; the gain is the full-load scale's loss in decibels.
    double idleScale;
    double fullLoadScale;
    double fullLoadGainDb;
};

class PowerSupplySagProfiles : public ::testing::TestWithParam<SagCase>
{
};

TEST_P(PowerSupplySagProfiles, EnvelopeFactorsAt44100)
{
    const auto c = GetParam();
    auto sag = preparedSag();

    // From a fresh envelope of 0, one step at level 1 leaves the envelope equal to the attack
    // factor.
    sag.process(0, 1.0, c.profile);
    const double afterAttack = sag.getEnvelope(0);
    EXPECT_NEAR(afterAttack, c.attackFactor, c.attackTolerance);

    // One silent step shrinks the envelope by the release factor, so the ratio isolates that
    // factor whatever the attack value was.
    sag.process(0, 0.0, c.profile);
    EXPECT_NEAR(1.0 - sag.getEnvelope(0) / afterAttack, c.releaseFactor, c.releaseTolerance);
}

TEST_P(PowerSupplySagProfiles, SupplySettlesAtTheStatedRate)
{
    const auto c = GetParam();
    auto sag = preparedSag();
    const double idleTarget = targetFor(c.profile, c.profile.idleCurrentMa);

    // Silence keeps the envelope at 0, so the first step goes from 1 toward the idle level.
    sag.process(0, 0.0, c.profile);
    EXPECT_EQ(sag.getEnvelope(0), 0.0);
    // Dividing by the full distance 1 - idleTarget gives the fraction covered in one step; a 1.22
    // ms time constant at 44.1 kHz gives 1 - exp(-1 / 53.8) ≈ 0.0184.
    EXPECT_NEAR((1.0 - sag.getSagLevel(0)) / (1.0 - idleTarget), c.settlingRate, c.settlingTolerance);
}

TEST_P(PowerSupplySagProfiles, IdleAndFullLoadScales)
{
    const auto c = GetParam();

    auto idle = preparedSag();
    // The returned scale is a float and is checked loosely, while the double supply level must
    // match the formula within 1e-12 after 100 ms.
    EXPECT_NEAR(runConstant(idle, 0.0, c.profile, settleSamples), c.idleScale, 0.0005);
    EXPECT_NEAR(idle.getSagLevel(0), targetFor(c.profile, c.profile.idleCurrentMa), 1e-12);

    auto loaded = preparedSag();
    const float scale = runConstant(loaded, 1.0, c.profile, settleSamples);
    EXPECT_NEAR(scale, c.fullLoadScale, 0.0005);
    // Both profiles settle to about 0.986 at full load and differ only through sagDepth: the
    // eighteen-volt scale is 1 - 0.35 × 0.014 ≈ 0.995, against 0.986 for the nine-volt one.
    EXPECT_NEAR(loaded.getSagLevel(0), 0.986, 0.0005);
    EXPECT_NEAR(loaded.getSagLevel(0), targetFor(c.profile, c.profile.peakCurrentMa), 1e-12);
    // -20 log10(0.986) ≈ 0.12 dB and -20 log10(0.995) ≈ 0.04 dB.
    EXPECT_NEAR(-20.0 * std::log10(static_cast<double>(scale)), c.fullLoadGainDb, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Supplies, PowerSupplySagProfiles,
                         ::testing::Values(SagCase{"nineVolt", SupplyProfile::nineVolt(), 0.0224, 0.00005,
                                                   0.000378, 0.0000005, 0.0184, 0.00005, 0.996, 0.986, 0.12},
                                           SagCase{"eighteenVolt", SupplyProfile::eighteenVolt(), 0.0113,
                                                   0.00005, 0.000227, 0.0000005, 0.0176, 0.00005, 0.998,
                                                   0.995, 0.04}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PowerSupplySagTest, SupplyTimeConstantsMatchTheProfiles)
{
    const auto nine = SupplyProfile::nineVolt();
    const auto eighteen = SupplyProfile::eighteenVolt();

    // R × C is each supply's settling time constant, behind the 0.0184 and 0.0176 settling factors
    // above.
    EXPECT_NEAR(nine.sourceResistance * nine.reservoirCapacitance, 1.22e-3, 0.01e-3);
    EXPECT_NEAR(eighteen.sourceResistance * eighteen.reservoirCapacitance, 1.28e-3, 0.01e-3);
    EXPECT_EQ(nine.sagDepth, 1.5f);
    EXPECT_EQ(eighteen.sagDepth, 0.35f);
}

//==============================================================================
TEST(PowerSupplySagTest, NineVoltDepthIsUsedAsOne)
{
    auto depthOneProfile = SupplyProfile::nineVolt();
    // This is the same profile with its depth set to 1. The loop expects identical scales from
    // both, so the stated depth of 1.5 acts as 1.
    depthOneProfile.sagDepth = 1.0f;

    auto stated = preparedSag();
    auto depthOne = preparedSag();

    for (int i = 0; i < 300; ++i)
    {
        // 150 samples of full load and then 150 of silence run both the attack path and the
        // release path.
        const double level = i < 150 ? 1.0 : 0.0;
        const float scale = stated.process(0, level, SupplyProfile::nineVolt());
        EXPECT_EQ(scale, depthOne.process(0, level, depthOneProfile)) << "sample " << i;

        // With depth 1 the scale is the supply level itself.
        EXPECT_FLOAT_EQ(scale, static_cast<float>(stated.getSagLevel(0)));
    }
}

TEST(PowerSupplySagTest, ScaleNeverFallsBelowTheFloor)
{
    // A supply that collapses at once: huge source resistance, no reservoir (settling rate 1).
    struct Case
    {
        float depth;
        float expected;
    };

    // The expected scales fit max(0.2, 1 - depth × (1 - supply level)) with the supply at 0. Depth
    // 0.9 would give 0.1 and is held at 0.2, depth 0.5 gives 0.5, and depth 0 leaves 1.
    const Case cases[] = {{1.0f, 0.2f}, {0.9f, 0.2f}, {0.5f, 0.5f}, {0.0f, 1.0f}};

    for (const auto& c : cases)
    {
        // With a 1e6 ohm source the target is far below zero for any current in milliamps, so with
        // a settling rate of 1 the supply reaches its clamp of 0 in a single step.
        SupplyProfile collapsing{c.depth, 1.0, 60.0, 30.0, 100.0, 1.0e6, 0.0, 0.0f};
        auto sag = preparedSag();

        EXPECT_FLOAT_EQ(sag.process(0, 0.0, collapsing), c.expected) << "depth " << c.depth;
        EXPECT_EQ(sag.getSagLevel(0), 0.0) << "depth " << c.depth;
    }
}

TEST(PowerSupplySagTest, LevelAboveOneIsClampedForTheLoadButKeptInTheEnvelope)
{
    const auto profile = SupplyProfile::eighteenVolt();
    auto boosted = preparedSag();
    auto unity = preparedSag();

    // A level of 10 drives the envelope to 10, but the load seen by the supply is clamped at 1, so
    // both stages settle to the same scale.
    const float boostedScale = runConstant(boosted, 10.0, profile, settleSamples);
    const float unityScale = runConstant(unity, 1.0, profile, settleSamples);

    EXPECT_NEAR(boosted.getEnvelope(0), 10.0, 1e-6);
    EXPECT_FLOAT_EQ(boostedScale, unityScale);

    // The larger envelope takes longer to fall back under 1 on release.
    boosted.process(0, 0.0, profile);
    unity.process(0, 0.0, profile);
    EXPECT_GT(boosted.getEnvelope(0), 1.0);
    EXPECT_LT(unity.getEnvelope(0), 1.0);
}

//==============================================================================
TEST(PowerSupplySagTest, PrepareStartsAtFullSupply)
{
    auto sag = preparedSag(2);
    // 100 samples of load pull channel 0 below full supply, so the prepare that follows has state
    // to clear.
    runConstant(sag, 1.0, SupplyProfile::nineVolt(), 100);
    ASSERT_LT(sag.getSagLevel(0), 1.0);

    // Re-preparing with a new rate and more channels must reset every slot, including the third
    // one that did not exist before.
    sag.prepare(48000.0, 3);
    ASSERT_EQ(sag.getNumChannels(), 3);
    EXPECT_EQ(sag.getSampleRate(), 48000.0);

    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(sag.getEnvelope(c), 0.0);
        EXPECT_EQ(sag.getSagLevel(c), 1.0);
    }
}

TEST(PowerSupplySagTest, ChannelIndexFallsBackToTheNearestSlot)
{
    struct Case
    {
        int channel;
        int slot;
    };

    // Beyond the count: the last slot. A negative index uses slot 0.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {9, 1}, {-3, 0}};

    for (const auto& c : cases)
    {
        // Each case gets a fresh two-channel stage, so only the single process call can have moved
        // a slot.
        auto sag = preparedSag(2);
        sag.process(c.channel, 1.0, SupplyProfile::eighteenVolt());

        for (int slot = 0; slot < 2; ++slot)
        {
            // Exactly one slot may show both a nonzero envelope and a supply level away from 1.
            EXPECT_EQ(sag.getEnvelope(slot) != 0.0, slot == c.slot) << c.channel << " slot " << slot;
            EXPECT_EQ(sag.getSagLevel(slot) != 1.0, slot == c.slot) << c.channel << " slot " << slot;
        }
    }
}

TEST(PowerSupplySagTest, UnpreparedSupplyDoesNotSag)
{
    PowerSupplySag sag;
    // Without prepare no slot is updated and process returns the unity scale.
    EXPECT_EQ(sag.process(0, 1.0, SupplyProfile::nineVolt()), 1.0f);
}

//==============================================================================
// The adjustable supply of the Voltage knob.
namespace
{
// Compares every field exactly, so the voltage-based profile must reproduce the fixed ones bit for
// bit at the ends of the knob.
void expectSameProfile(const SupplyProfile& a, const SupplyProfile& b)
{
    EXPECT_EQ(a.sagDepth, b.sagDepth);
    EXPECT_EQ(a.attackMs, b.attackMs);
    EXPECT_EQ(a.releaseMs, b.releaseMs);
    EXPECT_EQ(a.idleCurrentMa, b.idleCurrentMa);
    EXPECT_EQ(a.peakCurrentMa, b.peakCurrentMa);
    EXPECT_EQ(a.sourceResistance, b.sourceResistance);
    EXPECT_EQ(a.reservoirCapacitance, b.reservoirCapacitance);
    EXPECT_EQ(a.rippleDepth, b.rippleDepth);
}

// The supply scale after a second of a constant load, where the supply has settled.
float settledScale(double volts, double level, double rate = 48000.0)
{
    PowerSupplySag sag;
    sag.prepare(rate, 1);
    const auto profile = SupplyProfile::atVoltage(volts);
    float scale = 1.0f;
    // rate samples make one second, which is long enough for the supply to settle.
    for (int i = 0; i < static_cast<int>(rate); ++i)
        scale = sag.process(0, level, profile);
    return scale;
}
} // namespace

TEST(AdjustableSupply, IsExactlyTheFixedSuppliesAtNineAndEighteenVolts)
{
    expectSameProfile(SupplyProfile::atVoltage(9.0), SupplyProfile::nineVolt());
    expectSameProfile(SupplyProfile::atVoltage(18.0), SupplyProfile::eighteenVolt());
    // Beyond the knob's range the ends hold.
    expectSameProfile(SupplyProfile::atVoltage(30.0), SupplyProfile::eighteenVolt());
    // Below 3 V the low end holds.
    expectSameProfile(SupplyProfile::atVoltage(0.0), SupplyProfile::atVoltage(3.0));
}

TEST(AdjustableSupply, SagsDeeperUnderTheSameLoadAsTheVoltageFalls)
{
    for (const double level : {0.0, 0.3, 1.0})
    {
        // previous starts at 0 so the first voltage always passes, and each quarter-volt step must
        // then raise the settled scale.
        float previous = 0.0f;
        for (double volts = 3.0; volts <= 18.0; volts += 0.25)
        {
            const auto scale = settledScale(volts, level);
            EXPECT_GT(scale, previous) << volts << " V, level " << level;
            previous = scale;
        }
    }
    // A starved supply sags audibly under a full load; the 18 V supply barely moves.
    EXPECT_LT(settledScale(3.0, 1.0), 0.9f);
    EXPECT_GT(settledScale(18.0, 1.0), 0.99f);
}

TEST(AdjustableSupply, StaysStableAtEveryVoltageAndRate)
{
    for (const double rate : {8000.0, 44100.0, 384000.0})
        for (const double volts : {3.0, 4.5, 9.0, 13.0, 18.0})
        {
            PowerSupplySag sag;
            sag.prepare(rate, 1);
            const auto profile = SupplyProfile::atVoltage(volts);
            for (int i = 0; i < static_cast<int>(rate / 10); ++i)
            {
                // A gated square of 5 ms, from silence to beyond full scale.
                const double level = (i / static_cast<int>(rate * 0.005)) % 2 == 0 ? 4.0 : 0.0;
                const auto scale = sag.process(0, level, profile);
                // ASSERT stops at the first out-of-range sample, because the rest of the run would
                // only repeat the failure.
                ASSERT_TRUE(scale >= PowerSupplySag::minimumScale && scale <= 1.0f)
                    << scale << " at " << volts << " V, " << rate << " Hz, sample " << i;
            }
        }
}
