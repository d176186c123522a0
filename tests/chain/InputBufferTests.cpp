#include "chain/GaussianNoise.h"
#include "chain/InputBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

double headroomFor(double volts)
{
    return volts > 9.0 ? 0.85 : 0.5;
}

// Asymmetric soft clip as described: the negative side clips at 0.92 of the positive one.
double softClip(double u, double h)
{
    return u >= 0.0 ? std::tanh(u) * h : std::tanh(u / 0.92) * h * 0.92;
}

// Output of a prepared, silent stage at 18 V for one pair of deviates and the drift before the sample.
float silentOutput(double p, double q, double& drift)
{
    drift = (drift + 1.0e-7 * q) * 0.99999;
    const auto x = static_cast<float>((0.0 + 3.0e-8 * p) + drift);
    return static_cast<float>(softClip((1.0 / 0.85) * static_cast<double>(x), 0.85));
}

InputBuffer preparedBuffer(int numChannels, bool line = false, double volts = 18.0)
{
    InputBuffer buffer;
    buffer.prepare(rate, numChannels);
    buffer.setLineMode(line);
    buffer.setSupplyVoltage(volts);
    return buffer;
}
} // namespace

//==============================================================================
struct HeadroomCase
{
    double volts;
    float input;
    float expectedLimit; // swing limit of this supply and polarity
};

class InputBufferHeadroom : public ::testing::TestWithParam<HeadroomCase>
{
};

TEST_P(InputBufferHeadroom, UnpreparedStageSaturatesAtTheSupplyLimit)
{
    const auto c = GetParam();
    InputBuffer buffer;
    buffer.setSupplyVoltage(c.volts);

    // Before preparation there is no slew limit, low-pass, noise or saturation memory.
    EXPECT_FLOAT_EQ(buffer.processSample(0, c.input), c.expectedLimit);
    EXPECT_FLOAT_EQ(buffer.applyHeadroom(0, c.input), c.expectedLimit);
}

TEST_P(InputBufferHeadroom, SustainedOverloadSettlesThreePercentBelowTheLimit)
{
    const auto c = GetParam();
    auto buffer = preparedBuffer(1, false, c.volts);
    float y = 0.0f;

    for (int i = 0; i < 200; ++i)
        y = buffer.applyHeadroom(0, c.input);

    EXPECT_DOUBLE_EQ(buffer.getSaturationMemory(0), 0.998);
    EXPECT_FLOAT_EQ(y, c.expectedLimit * 0.97f);
}

INSTANTIATE_TEST_SUITE_P(
    Supplies, InputBufferHeadroom,
    ::testing::Values(HeadroomCase{9.0, 100.0f, 0.5f}, HeadroomCase{9.0, -100.0f, -0.5f * 0.92f},
                      HeadroomCase{18.0, 100.0f, 0.85f}, HeadroomCase{18.0, -100.0f, -0.85f * 0.92f},
                      // The swing follows the supply along the line through 9 V and 18 V, extended below
                      // 9 V, and holds its end values beyond 3 and 18 V.
                      HeadroomCase{12.0, 100.0f, 0.6166667f}, HeadroomCase{3.0, 100.0f, 0.2666667f},
                      HeadroomCase{3.0, -100.0f, -0.2666667f * 0.92f}, HeadroomCase{24.0, 100.0f, 0.85f},
                      HeadroomCase{1.0, 100.0f, 0.2666667f}));

TEST(InputBufferTest, SoftClipBelowTheLimitFollowsTanh)
{
    struct Case
    {
        double volts;
        float x;
    };

    // 0.229 and -0.011 are values where (1 / h) * x and x / h round apart at 18 V.
    const Case cases[] = {{9.0, 0.2f},  {9.0, -0.2f},   {18.0, 0.4f},    {18.0, -0.4f},
                          {18.0, 0.0f}, {18.0, 0.229f}, {18.0, -0.011f}, {9.0, -0.4f}};

    for (const auto& c : cases)
    {
        const double h = headroomFor(c.volts);
        const double u = (1.0 / h) * static_cast<double>(c.x);
        const auto expected = static_cast<float>(softClip(u, h));

        InputBuffer unprepared;
        unprepared.setSupplyVoltage(c.volts);
        EXPECT_EQ(unprepared.applyHeadroom(0, c.x), expected) << c.volts << " V, x = " << c.x;

        // Within one slew step and below |u| = 0.9 preparation changes nothing but the slew state.
        auto prepared = preparedBuffer(1, false, c.volts);
        EXPECT_EQ(prepared.applyHeadroom(0, c.x), expected) << c.volts << " V, x = " << c.x;
        EXPECT_EQ(prepared.getOpAmp(0).slewState, u) << c.volts << " V, x = " << c.x;
    }
}

//==============================================================================
TEST(InputBufferTest, SlewLimitReachesAJumpToThreeInThreeSamples)
{
    for (double volts : {9.0, 18.0})
    {
        auto buffer = preparedBuffer(1, false, volts);
        const double h = headroomFor(volts);
        const auto x = static_cast<float>(3.0 * h);
        const double target = (1.0 / h) * static_cast<double>(x);
        const double step = 62500.0 / 44100.0; // (1 / 44100) * 500000 * 0.125, about 1.42

        ASSERT_NEAR(buffer.getOpAmp(0).maxSlewStep, step, 1e-12);

        // About 1.42, then about 2.83, then the target itself.
        const struct
        {
            double state;
            double tolerance;
        } expectedStates[] = {{1.42, 0.005}, {2.83, 0.005}, {3.0, 1e-6}};

        for (const auto& expected : expectedStates)
        {
            buffer.applyHeadroom(0, x);
            EXPECT_NEAR(buffer.getOpAmp(0).slewState, expected.state, expected.tolerance) << volts << " V";
        }

        EXPECT_EQ(buffer.getOpAmp(0).slewState, target);

        // Falling edges are limited the same way.
        buffer.applyHeadroom(0, -x);
        EXPECT_NEAR(buffer.getOpAmp(0).slewState, target - step, 1e-9) << volts << " V";
    }
}

TEST(InputBufferTest, SaturationMemoryRisesByFivePercentPerSampleThenDecays)
{
    auto buffer = preparedBuffer(1);
    const double h = 0.85;
    const auto x = static_cast<float>(3.0 * h);
    const double step = 62500.0 / 44100.0;

    // Every sample is above |u| = 0.9 from the first one on, even while the slew limit holds u back.
    double stored = 0.0;
    double u = 0.0;

    for (int i = 0; i < 40; ++i)
    {
        const double target = (1.0 / h) * static_cast<double>(x);
        u = std::min(u + step, target);
        const double level = std::min(stored + 0.05, 1.0);
        stored = level * 0.998;

        const float y = buffer.applyHeadroom(0, x);
        EXPECT_EQ(buffer.getSaturationMemory(0), stored) << "sample " << i;
        EXPECT_EQ(y, static_cast<float>(std::tanh(u) * h * (1.0 - 0.03 * level))) << "sample " << i;
    }

    // Fully saturated: 3 % lower than the plain soft clip.
    EXPECT_DOUBLE_EQ(buffer.getSaturationMemory(0), 0.998);

    // Walk u back to 0.1 (the slew limit takes three samples, the first still above 0.9), then hold it there.
    const auto quiet = static_cast<float>(0.1 * h);

    for (int i = 0; i < 3; ++i)
        buffer.applyHeadroom(0, quiet);

    ASSERT_NEAR(buffer.getOpAmp(0).slewState, (1.0 / h) * static_cast<double>(quiet), 1e-12);

    double previous = buffer.getSaturationMemory(0);
    int samplesActive = 0;

    while (previous > 1.0e-6 && samplesActive < 20000)
    {
        const float y = buffer.applyHeadroom(0, quiet);
        const double u0 = (1.0 / h) * static_cast<double>(quiet);
        EXPECT_EQ(y, static_cast<float>(std::tanh(u0) * h * (1.0 - 0.03 * previous)));
        EXPECT_EQ(buffer.getSaturationMemory(0), previous * 0.998);
        previous = buffer.getSaturationMemory(0);
        ++samplesActive;
    }

    // About ln(1e-6) / ln(0.998) samples to fall from 1 to 1e-6.
    EXPECT_NEAR(samplesActive, std::log(1.0e-6) / std::log(0.998), 10.0);

    // Below 1e-6 the memory neither acts nor decays.
    const float y = buffer.applyHeadroom(0, quiet);
    EXPECT_EQ(y, static_cast<float>(softClip((1.0 / h) * static_cast<double>(quiet), h)));
    EXPECT_EQ(buffer.getSaturationMemory(0), previous);
}

//==============================================================================
TEST(InputBufferTest, LowpassCoefficientFollowsModeRateAndClamps)
{
    struct Case
    {
        const char* what;
        double sampleRate;
        bool line;
        double expected;
        double tolerance;
    };

    const Case cases[] = {
        {"instrument at 44.1 kHz (corner near 796 Hz)", 44100.0, false, 0.107, 0.0005},
        {"line at 44.1 kHz (corner near 2.34 kHz)", 44100.0, true, 0.284, 0.0005},
        {"instrument, exact", 48000.0, false, 1.0 - std::exp(-(1.0 / 48000.0) / (1.0e6 * 2.0e-10)), 1e-15},
        {"line, exact", 96000.0, true, 1.0 - std::exp(-(1.0 / 96000.0) / (1.0e6 * 6.8e-11)), 1e-15},
        {"very low rate clamps high", 2.0, false, 0.999999, 0.0},
        {"very high rate clamps low", 1.0e15, false, 1.0e-9, 0.0},
    };

    for (const auto& c : cases)
    {
        auto buffer = preparedBuffer(1, c.line);
        buffer.prepare(c.sampleRate, 1);
        buffer.setLineMode(c.line);
        EXPECT_NEAR(buffer.getLowpassAlpha(), c.expected, c.tolerance) << c.what;
    }

    InputBuffer unprepared;
    EXPECT_EQ(unprepared.getLowpassAlpha(), 1.0);

    // Preparation alone uses the capacitance held at construction until the first mode switch.
    InputBuffer fresh;
    fresh.prepare(rate, 1);
    EXPECT_NEAR(fresh.getLowpassAlpha(), 1.0 - std::exp(-(1.0 / rate) / (1.0e6 * 1.0e-10)), 1e-15);
}

TEST(InputBufferTest, RateOfOneOrLessRunsAs44100)
{
    const auto reference = preparedBuffer(2);

    for (double badRate : {1.0, 0.5, 0.0, -48000.0})
    {
        InputBuffer buffer;
        buffer.prepare(badRate, 2);
        buffer.setLineMode(false);

        EXPECT_EQ(buffer.getSampleRate(), 44100.0) << badRate;
        EXPECT_EQ(buffer.getLowpassAlpha(), reference.getLowpassAlpha()) << badRate;
        EXPECT_EQ(buffer.getOpAmp(1).maxSlewStep, reference.getOpAmp(1).maxSlewStep) << badRate;
        EXPECT_EQ(buffer.getOpAmp(1).sampleRate, 44100.0) << badRate;
    }
}

TEST(InputBufferTest, PrepareResetsEveryOpAmpRecordAndPerChannelState)
{
    InputBuffer buffer;
    buffer.prepare(rate, 1);
    buffer.setLineMode(false);

    for (int i = 0; i < 10; ++i)
        buffer.processSample(0, 50.0f);

    ASSERT_NE(buffer.getOpAmp(0).slewState, 0.0);
    ASSERT_NE(buffer.getLowpassState(0), 0.0);

    // 44056 Hz is a rate where (1 / rate) * 500000 * 0.125 and 62500 / rate round apart.
    buffer.prepare(44056.0, 3);

    ASSERT_EQ(buffer.getNumOpAmps(), 3);
    ASSERT_EQ(buffer.getNumChannels(), 3);

    for (int c = 0; c < 3; ++c)
    {
        const auto& op = buffer.getOpAmp(c);
        EXPECT_STREQ(op.name, "TL072CP");
        EXPECT_EQ(op.slewRate, 500000.0);
        EXPECT_EQ(op.openLoopGain, 200000.0);
        EXPECT_EQ(op.gainBandwidth, 3000000.0);
        EXPECT_EQ(op.modelConstants[8], 0.03);
        EXPECT_EQ(op.modelConstants[9], 0.92);
        EXPECT_EQ(op.sampleRate, 44056.0);
        EXPECT_EQ(op.samplePeriod, 1.0 / 44056.0);
        EXPECT_EQ(op.unityConstant, 1.0);
        EXPECT_EQ(op.slewState, 0.0);
        EXPECT_EQ(op.auxState, 0.0);
        EXPECT_EQ(op.maxSlewStep, (1.0 / 44056.0) * 500000.0 * 0.125);

        EXPECT_EQ(buffer.getLowpassState(c), 0.0);
        EXPECT_EQ(buffer.getSaturationMemory(c), 0.0);
        EXPECT_EQ(buffer.getDriftState(c), 0.0);
    }
}

//==============================================================================
TEST(InputBufferTest, LineModeScalesInputByATenthAndOutputBy14dB)
{
    EXPECT_EQ(InputBuffer::lineOutputScale, static_cast<float>(std::pow(10.0, 14.0 / 20.0)));

    // Both scalings are single-precision products; several of these inputs round differently in double.
    for (float x : {1.0f, 0.9f, -0.6f, 0.123f, 3.3f, -1.1f})
    {
        for (bool line : {false, true})
        {
            InputBuffer buffer;
            buffer.setLineMode(line);
            EXPECT_EQ(buffer.getInputCapacitance(), line ? 6.8e-11 : 2.0e-10);

            const float in = line ? x * 0.1f : x;
            auto expected = static_cast<float>(softClip((1.0 / 0.85) * static_cast<double>(in), 0.85));

            if (line)
                expected = expected * 5.0118723f;

            EXPECT_EQ(buffer.processSample(0, x), expected) << (line ? "line " : "instrument ") << x;
        }
    }

    // Prepared: the full-scale sample reaches the low-pass at 0.1.
    auto buffer = preparedBuffer(1, true);
    buffer.processSample(0, 1.0f);
    EXPECT_EQ(buffer.getLowpassState(0), static_cast<double>(0.1f) * buffer.getLowpassAlpha());
}

TEST(InputBufferTest, SignalPassesLowpassNoiseAndSoftClipInTurn)
{
    auto buffer = preparedBuffer(1);
    const double a = buffer.getLowpassAlpha();
    MinimalStandardGenerator engine;
    PolarGaussianDistribution deviates;
    const float inputs[] = {0.3f, 0.3f, -0.2f, 0.0f, 0.5f, 0.5f};
    double lowpass = 0.0, drift = 0.0;

    for (float x : inputs)
    {
        lowpass = lowpass * (1.0 - a) + static_cast<double>(x) * a;
        const double p = deviates(engine);
        const double q = deviates(engine);
        drift = (drift + 1.0e-7 * q) * 0.99999;
        const auto buffered = static_cast<float>((lowpass + 3.0e-8 * p) + drift);
        const auto expected =
            static_cast<float>(softClip((1.0 / 0.85) * static_cast<double>(buffered), 0.85));

        EXPECT_EQ(buffer.processSample(0, x), expected) << x;
        EXPECT_EQ(buffer.getLowpassState(0), lowpass);
    }
}

//==============================================================================
TEST(InputBufferTest, SilenceGivesTheNoiseSequenceOfTheGenerator)
{
    auto buffer = preparedBuffer(1);
    MinimalStandardGenerator engine;
    PolarGaussianDistribution deviates;
    double drift = 0.0;

    for (int i = 0; i < 8; ++i)
    {
        const double p = deviates(engine);
        const double q = deviates(engine);
        EXPECT_EQ(buffer.processSample(0, 0.0f), silentOutput(p, q, drift)) << "sample " << i;
        EXPECT_EQ(buffer.getDriftState(0), drift);
    }
}

TEST(InputBufferTest, NoiseRunsOnAcrossPreparation)
{
    auto buffer = preparedBuffer(2);

    for (int i = 0; i < 3; ++i)
        buffer.processSample(i % 2, 0.0f);

    buffer.prepare(rate, 1);
    const float afterPrepare = buffer.processSample(0, 0.0f);

    // Three samples used six deviates; the seventh and eighth follow, with the drift restarted.
    MinimalStandardGenerator engine;
    PolarGaussianDistribution deviates;

    for (int i = 0; i < 6; ++i)
        deviates(engine);

    const double p = deviates(engine);
    const double q = deviates(engine);
    double drift = 0.0;
    EXPECT_EQ(afterPrepare, silentOutput(p, q, drift));
}

TEST(InputBufferTest, SilenceNoiseHasTheStatedSpread)
{
    auto buffer = preparedBuffer(1);
    constexpr int count = 20000;
    double previous = 0.0, sumOfSquares = 0.0;
    bool anyNonZero = false;

    for (int i = 0; i < count; ++i)
    {
        const auto y = static_cast<double>(buffer.processSample(0, 0.0f));
        anyNonZero = anyNonZero || y != 0.0;

        if (i > 0)
            sumOfSquares += (y - previous) * (y - previous);

        previous = y;
    }

    EXPECT_TRUE(anyNonZero);

    // Successive differences: white part 3e-8 twice over plus the drift's 1e-7 step per sample.
    const double expectedSpread = std::sqrt(2.0 * 3.0e-8 * 3.0e-8 + 1.0e-7 * 1.0e-7);
    EXPECT_NEAR(std::sqrt(sumOfSquares / (count - 1)), expectedSpread, 0.05 * expectedSpread);

    // The drift's stationary deviation is 1e-7 / sqrt(1 - 0.99999^2), about 2.2e-5; this short run stays
    // well within a few of those.
    EXPECT_LT(std::abs(previous), 1.0e-4);
}

//==============================================================================
TEST(InputBufferTest, ChannelIndexOutsideThePreparedRangeFallsBack)
{
    struct Case
    {
        int channel;
        int lowpassSlot; // low-pass and drift
    };

    // At or beyond the count: last low-pass and drift slot, op-amp and saturation slot 0.
    // A negative index uses slot 0 throughout.
    const Case cases[] = {{2, 1}, {7, 1}, {-1, 0}};

    for (const auto& c : cases)
    {
        auto buffer = preparedBuffer(2);
        buffer.processSample(c.channel, 100.0f);

        for (int slot = 0; slot < 2; ++slot)
        {
            const bool hit = slot == c.lowpassSlot;
            EXPECT_EQ(buffer.getLowpassState(slot) != 0.0, hit) << c.channel << " slot " << slot;
            EXPECT_EQ(buffer.getDriftState(slot) != 0.0, hit) << c.channel << " slot " << slot;
            EXPECT_EQ(buffer.getOpAmp(slot).slewState != 0.0, slot == 0) << c.channel << " slot " << slot;
            EXPECT_EQ(buffer.getSaturationMemory(slot) != 0.0, slot == 0) << c.channel << " slot " << slot;
        }
    }
}

TEST(InputBufferTest, ChannelsKeepSeparateState)
{
    auto buffer = preparedBuffer(2);
    buffer.processSample(1, 100.0f);

    EXPECT_EQ(buffer.getLowpassState(0), 0.0);
    EXPECT_EQ(buffer.getOpAmp(0).slewState, 0.0);
    EXPECT_EQ(buffer.getSaturationMemory(0), 0.0);
    EXPECT_NE(buffer.getLowpassState(1), 0.0);
    EXPECT_NE(buffer.getOpAmp(1).slewState, 0.0);
    EXPECT_NE(buffer.getSaturationMemory(1), 0.0);
}

TEST(InputBufferTest, ClipLevelRisesWithTheSupply)
{
    float previous = 0.0f;
    for (double volts = 3.0; volts <= 18.0; volts += 0.25)
    {
        InputBuffer buffer;
        buffer.setSupplyVoltage(volts);
        const auto limit = buffer.applyHeadroom(0, 100.0f);
        EXPECT_GT(limit, previous) << volts << " V";
        previous = limit;
    }
}
