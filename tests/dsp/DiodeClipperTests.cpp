#include "dsp/DiodeClipper.h"
#include "simd/SimdTargets.h"
#include "support/StereoViewOf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using DiodeType = DiodeClipper::DiodeType;

constexpr double rate = 44100.0;
constexpr int unusedArgument = 0;

// The three diode records, typed in independently of the class, in record order.
struct Record
{
    double forwardVoltage, tempCoefficient, seriesResistance, kneeSharpness, negativeRatio,
        junctionCapacitance, recoveryTime;
};

constexpr Record records[] = {
    {0.65, -0.002, 1.0, 40.0, 0.97, 4e-12, 4e-9},
    {0.3, -0.001, 10.0, 30.0, 0.99, 2e-11, 5e-10},
    {0.25, -0.002, 50.0, 25.0, 0.93, 2e-12, 1e-8},
};

const Record& recordFor(DiodeType type)
{
    return records[static_cast<int>(type)];
}

// First output of a freshly prepared channel, worked through the stages one by one. Without the high-pass
// (a channel outside the prepared range) the input passes straight on.
float firstOutput(float input, float drive, float temperature, DiodeType type, double fs,
                  bool highPass = true)
{
    const Record& p = recordFor(type);
    const double d = drive;
    const double coefficient = 0.00156 / (1.0 / fs + 0.00156);
    const double x = highPass ? coefficient * static_cast<double>(input) : static_cast<double>(input);

    const double v = (1.0 + 3.0 * d) * x;
    const double vt =
        std::max(p.forwardVoltage + p.tempCoefficient * (static_cast<double>(temperature) - 25.0), 0.05) *
        (1.3 + 0.7 * d);

    const double tau =
        p.seriesResistance * p.junctionCapacitance / std::sqrt(1.0 + std::min(std::abs(v), 10.0) / 0.7);
    const double g = std::clamp((1.0 / fs) / (tau + 1.0 / fs), 0.001, 1.0);
    const double s = g * v;

    const double k = p.kneeSharpness;
    double out = s;

    if (s > vt)
    {
        const double o = s - vt;
        out = vt + (1.0 - std::exp(-k * o)) / k + p.seriesResistance * o * 0.001;
    }
    else if (-s > p.negativeRatio * vt)
    {
        const double vn = p.negativeRatio * vt;
        const double o = -s - vn;
        out = -(vn + (1.0 - std::exp(-k * o)) / k + p.seriesResistance * o * 0.001);
    }

    return static_cast<float>(out * (1.0 / (1.0 + 0.8 * d)));
}

DiodeClipper preparedClipper(double fs = rate)
{
    DiodeClipper clipper;
    clipper.prepare(2, fs);
    return clipper;
}

float process(DiodeClipper& clipper, int channel, float x, float drive = 0.0f, float temperature = 25.0f,
              DiodeType type = DiodeType::silicon)
{
    return clipper.processWithParams(channel, x, drive, unusedArgument, type, temperature);
}
} // namespace

//==============================================================================
struct FirstSampleCase
{
    const char* what;
    float input;
    float drive;
    float temperature;
    DiodeType type;
    double stated; // published figure, NaN where there is none
};

void PrintTo(const FirstSampleCase& c, std::ostream* os)
{
    *os << c.what << ": input " << c.input << ", drive " << c.drive << ", " << c.temperature << " degrees";
}

namespace
{
// "full scale, third record" -> "FullScaleThirdRecord"
std::string camelCase(const char* words)
{
    std::string name;
    bool startOfWord = true;

    for (const char* p = words; *p != '\0'; ++p)
    {
        const auto ch = static_cast<unsigned char>(*p);

        if (std::isalnum(ch) == 0)
        {
            startOfWord = true;
            continue;
        }

        name += startOfWord ? static_cast<char>(std::toupper(ch)) : static_cast<char>(ch);
        startOfWord = false;
    }

    return name;
}

const char* typeName(DiodeType type)
{
    switch (type)
    {
    case DiodeType::silicon:
        return "Silicon";
    case DiodeType::germanium:
        return "Germanium";
    case DiodeType::schottky:
        return "Schottky";
    }

    return "Unknown";
}
} // namespace

class DiodeClipperFirstSample : public ::testing::TestWithParam<FirstSampleCase>
{
};

TEST_P(DiodeClipperFirstSample, MatchesTheStagesWorkedByHand)
{
    const auto c = GetParam();
    auto clipper = preparedClipper();
    const float y = process(clipper, 0, c.input, c.drive, c.temperature, c.type);

    EXPECT_EQ(y, firstOutput(c.input, c.drive, c.temperature, c.type, rate));

    if (!std::isnan(c.stated))
    {
        EXPECT_NEAR(y, c.stated, 0.0005);
    }
}

constexpr double none = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, DiodeClipperFirstSample,
    ::testing::Values(
        FirstSampleCase{"full scale", 1.0f, 0.0f, 25.0f, DiodeType::silicon, 0.870},
        FirstSampleCase{"below threshold", 0.5f, 0.0f, 25.0f, DiodeType::silicon, 0.493},
        FirstSampleCase{"negative side", -1.0f, 0.0f, 25.0f, DiodeType::silicon, -0.845},
        FirstSampleCase{"full drive", 1.0f, 1.0f, 25.0f, DiodeType::silicon, 0.738},
        FirstSampleCase{"hot diode", 1.0f, 0.0f, 75.0f, DiodeType::silicon, none},
        FirstSampleCase{"cold diode", -1.0f, 0.4f, -10.0f, DiodeType::silicon, none},
        FirstSampleCase{"floor before drive factor", 0.5f, 1.0f, 600.0f, DiodeType::silicon, none},
        FirstSampleCase{"small signal", 0.2f, 0.0f, 25.0f, DiodeType::silicon, none},
        // |v| above 10: the junction time constant stops shrinking.
        FirstSampleCase{"far above, third record", 20.0f, 0.0f, 25.0f, DiodeType::schottky, none},
        // Past about 18.6 V beyond the knee the first record's exponential is exactly 0.
        FirstSampleCase{"exponential vanishing", 30.0f, 0.0f, 25.0f, DiodeType::silicon, none},
        FirstSampleCase{"exponential vanishing, negative side", -1000.0f, 1.0f, 25.0f, DiodeType::silicon,
                        none},
        FirstSampleCase{"second record", 0.5f, 0.5f, 25.0f, DiodeType::germanium, none},
        FirstSampleCase{"third record", -1.0f, 0.3f, 0.0f, DiodeType::schottky, none}),
    [](const ::testing::TestParamInfo<FirstSampleCase>& info) { return camelCase(info.param.what); });

TEST(DiodeClipperTest, HighPassCoefficientAndItsLimits)
{
    struct Case
    {
        const char* what;
        double fs;
        double expected;
        double tolerance;
    };

    const Case cases[] = {
        {"44.1 kHz", rate, 0.986, 0.0005},
        {"88.2 kHz, exact", 88200.0, 0.00156 / (1.0 / 88200.0 + 0.00156), 1e-15},
        {"zero rate", 0.0, 1.0e-9, 0.0},
        {"very high rate", 1.0e12, 0.999999999, 0.0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0.999999999, 0.0},
    };

    DiodeClipper fresh;
    EXPECT_EQ(fresh.getHpCoefficient(), 1.0);
    EXPECT_EQ(fresh.getSampleRate(), 44100.0);

    for (const auto& c : cases)
    {
        auto clipper = preparedClipper(c.fs);
        EXPECT_NEAR(clipper.getHpCoefficient(), c.expected, c.tolerance) << c.what;
    }
}

//==============================================================================
TEST(DiodeClipperTest, ConstantInputDecaysToZero)
{
    for (float level : {0.5f, 1.0f, -1.0f})
    {
        auto clipper = preparedClipper();
        float y = 0.0f;

        // 100 ms is some 60 time constants of the coupling high-pass.
        for (int i = 0; i < 4410; ++i)
            y = process(clipper, 0, level);

        EXPECT_NEAR(y, 0.0f, 1.0e-6f) << level;
    }
}

TEST(DiodeClipperTest, FarAboveTheThresholdTheOutputKeepsRising)
{
    const Record& p = recordFor(DiodeType::silicon);
    const double vt = p.forwardVoltage * 1.3;
    const double coefficient = 0.00156 / (1.0 / rate + 0.00156);
    float previous = 0.0f;

    for (float x : {5.0f, 10.0f, 20.0f})
    {
        auto clipper = preparedClipper();
        const float y = process(clipper, 0, x);
        const double excess = coefficient * static_cast<double>(x) - vt;

        // vt + 1/k plus 0.001 * seriesResistance per volt of excess.
        EXPECT_NEAR(y, vt + 1.0 / p.kneeSharpness + 0.001 * p.seriesResistance * excess, 1.0e-6) << x;
        EXPECT_GT(y, previous);
        previous = y;
    }
}

TEST(DiodeClipperTest, JunctionSmoothingFactorIsHeldAtOneThousandth)
{
    // At 1e15 Hz the sample period is far below the junction time constant, so the factor would fall under
    // 0.001; the coupling coefficient also sits at its upper limit there.
    auto clipper = preparedClipper(1.0e15);
    ASSERT_EQ(clipper.getHpCoefficient(), 0.999999999);

    process(clipper, 0, 1.0f);
    EXPECT_EQ(clipper.getJunctionState(0), 0.001 * 0.999999999);
}

TEST(DiodeClipperTest, ThresholdFloorIsReachedOnlyAbove325Degrees)
{
    auto at = [](float temperature)
    {
        auto clipper = preparedClipper();
        return process(clipper, 0, 0.5f, 0.0f, temperature);
    };

    EXPECT_EQ(at(400.0f), at(1000.0f));
    EXPECT_GT(at(300.0f), at(400.0f));
    EXPECT_EQ(at(400.0f), firstOutput(0.5f, 0.0f, 400.0f, DiodeType::silicon, rate));
}

//==============================================================================
struct RecoveryCase
{
    DiodeType type;
    double fs;
    bool acts;
};

void PrintTo(const RecoveryCase& c, std::ostream* os)
{
    *os << typeName(c.type) << " at " << c.fs << " Hz, " << (c.acts ? "acts" : "never acts");
}

class DiodeClipperRecovery : public ::testing::TestWithParam<RecoveryCase>
{
};

TEST_P(DiodeClipperRecovery, StartsOnAPositiveToNegativeSwingAndActsOnlyAboveATenth)
{
    const auto c = GetParam();
    auto clipper = preparedClipper(c.fs);
    const double level = recordFor(c.type).recoveryTime * c.fs * 0.5;
    ASSERT_EQ(level > 0.1, c.acts);

    // A negative output after silence is no swing: nothing starts.
    auto fromSilence = preparedClipper(c.fs);
    ASSERT_LT(process(fromSilence, 0, -1.0f, 0.0f, 25.0f, c.type), 0.0f);
    EXPECT_EQ(fromSilence.getRecoveryState(0), 0.0);

    ASSERT_GT(process(clipper, 0, 1.0f, 0.0f, 25.0f, c.type), 0.0f);
    EXPECT_EQ(clipper.getRecoveryState(0), 0.0);

    ASSERT_LT(process(clipper, 0, -1.0f, 0.0f, 25.0f, c.type), 0.0f);
    const double expected = c.acts ? 0.7 * level : level;
    EXPECT_DOUBLE_EQ(clipper.getRecoveryState(0), expected);

    // 0.7 times a level just above 0.1 no longer acts, so the level stays put from here on.
    process(clipper, 0, -1.0f, 0.0f, 25.0f, c.type);
    EXPECT_DOUBLE_EQ(clipper.getRecoveryState(0), expected);
    EXPECT_EQ(clipper.getRecoveryState(1), 0.0);
}

// With the first record the level reaches 0.1 only at 50 MHz.
INSTANTIATE_TEST_SUITE_P(Rates, DiodeClipperRecovery,
                         ::testing::Values(RecoveryCase{DiodeType::silicon, rate, false},
                                           RecoveryCase{DiodeType::silicon, 4.0 * rate, false},
                                           RecoveryCase{DiodeType::silicon, 4.9e7, false},
                                           RecoveryCase{DiodeType::silicon, 5.1e7, true},
                                           RecoveryCase{DiodeType::schottky, rate, false},
                                           RecoveryCase{DiodeType::schottky, 2.1e7, true}),
                         [](const ::testing::TestParamInfo<RecoveryCase>& info)
                         {
                             return std::string(typeName(info.param.type)) + "_" +
                                    std::to_string(static_cast<long long>(info.param.fs)) + "Hz";
                         });

//==============================================================================
TEST(DiodeClipperTest, ChannelsAreIndependent)
{
    auto alone = preparedClipper();
    auto interleaved = preparedClipper();

    for (int i = 0; i < 256; ++i)
    {
        const float x = 1.5f * std::sin(0.05f * static_cast<float>(i));
        const float other = (i % 7 == 0) ? 2.0f : -0.3f;

        process(interleaved, 1, other, 0.7f, 40.0f);
        EXPECT_EQ(process(interleaved, 0, x, 0.7f, 40.0f), process(alone, 0, x, 0.7f, 40.0f))
            << "sample " << i;
    }
}

TEST(DiodeClipperTest, ChannelOutsideThePreparedRangeSkipsHighPassAndStoring)
{
    struct Case
    {
        int channel;
        int slot; // junction and recovery slot
    };

    const Case cases[] = {{2, 1}, {5, 1}, {-1, 0}};

    for (const auto& c : cases)
    {
        auto clipper = preparedClipper();
        const float y = process(clipper, c.channel, 1.0f);

        EXPECT_EQ(y, firstOutput(1.0f, 0.0f, 25.0f, DiodeType::silicon, rate, false)) << c.channel;

        for (int slot = 0; slot < 2; ++slot)
        {
            EXPECT_EQ(clipper.getJunctionState(slot) != 0.0, slot == c.slot) << c.channel << " slot " << slot;
            EXPECT_EQ(clipper.getLastOutput(slot), 0.0f) << c.channel << " slot " << slot;
        }
    }
}

TEST(DiodeClipperTest, ResetAndPrepareRestartFromSilence)
{
    auto clipper = preparedClipper();

    for (int i = 0; i < 50; ++i)
    {
        process(clipper, 0, 0.9f, 0.5f);
        process(clipper, 1, -0.9f, 0.5f);
    }

    clipper.reset();
    ASSERT_EQ(clipper.getNumChannels(), 2);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(clipper.getJunctionState(ch), 0.0);
        EXPECT_EQ(clipper.getLastOutput(ch), 0.0f);
        EXPECT_EQ(clipper.getRecoveryState(ch), 0.0);
    }

    EXPECT_EQ(process(clipper, 0, 1.0f), firstOutput(1.0f, 0.0f, 25.0f, DiodeType::silicon, rate));

    // A new rate, as after a change of the oversampling factor.
    clipper.prepare(2, 2.0 * rate);
    EXPECT_EQ(clipper.getSampleRate(), 2.0 * rate);
    EXPECT_EQ(process(clipper, 1, -1.0f), firstOutput(-1.0f, 0.0f, 25.0f, DiodeType::silicon, 2.0 * rate));
}

TEST(DiodeClipperTest, UnpreparedClipperPassesTheSampleOn)
{
    DiodeClipper clipper;
    EXPECT_EQ(process(clipper, 0, 0.75f), 0.75f);
}

//==============================================================================
// The block calls promise the samples of the per-sample call, bit for bit. The signal crosses both knees,
// swings from positive to negative (the recovery level starts) and holds still (the high-pass settles).
namespace
{
std::vector<float> awkwardSignal(int numSamples, unsigned seed)
{
    std::vector<float> x(static_cast<std::size_t>(numSamples));
    unsigned state = seed;

    for (int i = 0; i < numSamples; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        const float tone =
            2.5f * std::sin(0.013f * static_cast<float>(i) * (1.0f + static_cast<float>(seed % 3)));
        x[static_cast<std::size_t>(i)] = (i / 700) % 4 == 3 ? 0.25f : tone + noise;
    }

    return x;
}

struct BlockCase
{
    const char* what;
    double fs;
    DiodeType type;
};

// 60 MHz lets the first record's recovery act; the third record's acts from 20 MHz, and starts above 1
// (where it is limited) from 200 MHz.
const BlockCase blockCases[] = {
    {"host rate", rate, DiodeType::silicon},
    {"four times", 4.0 * rate, DiodeType::silicon},
    {"recovery acting", 6.0e7, DiodeType::silicon},
    {"second record", 2.0 * rate, DiodeType::germanium},
    {"third record, recovery acting", 3.0e7, DiodeType::schottky},
    {"third record, recovery level above one", 3.0e8, DiodeType::schottky},
};

// Blocks of changing length, drive and temperature, including the threshold floor.
struct BlockSetting
{
    int length;
    float drive, temperature;
};

const BlockSetting blockSettings[] = {{StereoView::maxSamples, 0.15f, 35.0f},
                                      {1, 0.15f, 35.0f},
                                      {133, 1.0f, 75.0f},
                                      {0, 0.5f, 20.0f},
                                      {64, 0.0f, 400.0f},
                                      {StereoView::maxSamples - 1, 0.6f, 15.0f}};
} // namespace

TEST(DiodeClipperBlockTest, MonoAndStereoViewsGiveThePerSampleOutputExactlyOnEveryTarget)
{
    for (const auto& target : simd::availableTargets())
        for (const auto& c : blockCases)
        {
            SCOPED_TRACE(target.name);
            SCOPED_TRACE(c.what);
            const simd::ScopedTarget onTarget(target);
            auto perSample = preparedClipper(c.fs);
            auto mono = preparedClipper(c.fs);
            auto stereo = preparedClipper(c.fs);

            const auto left = awkwardSignal(6000, 1u);
            const auto right = awkwardSignal(6000, 2u);
            int start = 0;

            for (int round = 0; start < 5000; ++round)
            {
                const auto& s = blockSettings[round % std::size(blockSettings)];
                std::vector<float> expected[2], side[2];

                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto& x = ch == 0 ? left : right;
                    expected[ch].assign(x.begin() + start, x.begin() + start + s.length);
                    side[ch] = expected[ch];

                    for (auto& y : expected[ch])
                        y = process(perSample, ch, y, s.drive, s.temperature, c.type);
                }

                auto alone = std::vector<float>(left.begin() + start, left.begin() + start + s.length);
                mono.processBlock(viewOf({alone.data()}, s.length), s.drive, c.type, s.temperature);
                stereo.processBlock(viewOf({side[0].data(), side[1].data()}, s.length), s.drive, c.type,
                                    s.temperature);

                for (int i = 0; i < s.length; ++i)
                    ASSERT_EQ(alone[i], expected[0][i]) << "mono view at " << start + i;

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < s.length; ++i)
                        ASSERT_EQ(side[ch][i], expected[ch][i])
                            << "stereo view, channel " << ch << " at " << start + i;

                start += s.length;
            }

            // The state left behind is the same too.
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_EQ(stereo.getJunctionState(ch), perSample.getJunctionState(ch));
                EXPECT_EQ(stereo.getRecoveryState(ch), perSample.getRecoveryState(ch));
                EXPECT_EQ(stereo.getLastOutput(ch), perSample.getLastOutput(ch));
            }
        }
}

TEST(DiodeClipperBlockTest, StereoViewOnAOneChannelClipperKeepsThePerSampleFallbacks)
{
    // The second channel has no slot: it skips the high-pass and smooths in the first channel's slot,
    // after the first channel's whole chunk, as per-sample calls in that order do.
    DiodeClipper mono, reference;
    mono.prepare(1, rate);
    reference.prepare(1, rate);

    auto a = awkwardSignal(200, 4u), b = awkwardSignal(200, 5u);
    auto expectedA = a, expectedB = b;
    for (auto& y : expectedA)
        y = process(reference, 0, y, 0.4f, 25.0f);
    for (auto& y : expectedB)
        y = process(reference, 1, y, 0.4f, 25.0f);

    mono.processBlock(viewOf({a.data(), b.data()}, 200), 0.4f, DiodeType::silicon, 25.0f);

    EXPECT_EQ(a, expectedA);
    EXPECT_EQ(b, expectedB);
}

TEST(DiodeClipperBlockTest, UnpreparedClipperLeavesBlocksAlone)
{
    DiodeClipper clipper;
    std::vector<float> a{0.5f, -2.0f}, b{1.5f, 0.25f};
    const auto originalA = a, originalB = b;

    clipper.processBlock(viewOf({a.data()}, 2), 0.5f, DiodeType::silicon, 25.0f);
    clipper.processBlock(viewOf({a.data(), b.data()}, 2), 0.5f, DiodeType::silicon, 25.0f);

    EXPECT_EQ(a, originalA);
    EXPECT_EQ(b, originalB);
}
