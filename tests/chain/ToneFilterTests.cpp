/*
 * Checks the tone filter: a mapping from the tone control to a corner frequency, and a set of
 * independent second-order low-pass sections, one per channel index. Each section uses cookbook Q
 * = 1 coefficients stored as floats, with x1, x2, y1 and y2 as its state. prepare builds every
 * section at a 2 kHz corner with cleared state. setTone recomputes the coefficients for the mapped
 * corner and leaves the state alone, and processChannel filters a block in place through the
 * section its index selects. Further cases cover rates of 1 or less, the unprepared filter and
 * corners above Nyquist at low rates.
 */
#include "chain/ToneFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double pi = 3.141592653589793;

ToneFilter preparedFilter(double sampleRate = rate)
{
    ToneFilter filter;
    filter.prepare(sampleRate);
    return filter;
}

// Magnitude of the section's response at frequency f, from its single-precision coefficients.
double magnitudeAt(const ToneFilter::Biquad& s, double f, double sampleRate)
{
    // z1 = e^(-jωT). Casting the float coefficients to double measures the response as it is
    // stored, not as designed.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * f / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    const auto num =
        static_cast<double>(s.b0) + static_cast<double>(s.b1) * z1 + static_cast<double>(s.b2) * z2;
    const auto den = 1.0 + static_cast<double>(s.a1) * z1 + static_cast<double>(s.a2) * z2;
    return std::abs(num / den);
}

std::vector<float> ramp(int n)
{
    std::vector<float> v(static_cast<std::size_t>(n));

    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = std::sin(0.3f * static_cast<float>(i)) + 0.25f;

    return v;
}
} // namespace

TEST(ToneFilterTest, CornerFrequencyAcrossTheToneRange)
{
    struct Case
    {
        float tone;
        double hz;
        double tolerance;
    };

    // Below t of about 0.64 the RC part sits at 200 Hz, above about 0.99 at 12 kHz.
    const Case cases[] = {
        {0.0f, 320.0, 0.01},
        {0.25f, 1070.0, 0.01},
        {0.5f, 1820.0, 0.01},
        {0.6f, 2120.0, 0.01},
        {0.75f, 2620.0, 5.0},
        {0.9f, 3330.0, 5.0},
        {0.995f, (500.0 + 7500.0 * 0.995) * 0.4 + 12000.0 * 0.6, 0.01},
        {1.0f, 10400.0, 0.01},
    };

    // The expected corners fit 0.4 × (500 + 7500 t) + 0.6 × the RC part. Tone 0 gives 200 + 120 =
    // 320 Hz, tone 0.5 gives 1700 + 120 = 1820 Hz and tone 1 gives 3200 + 7200 = 10400 Hz. The
    // 0.75 and 0.9 cases allow 5 Hz because the RC part is moving there.
    for (const auto& c : cases)
        EXPECT_NEAR(ToneFilter::cornerFrequencyFor(c.tone), c.hz, c.tolerance) << "tone " << c.tone;
}

TEST(ToneFilterTest, PreparationHoldsTheTwoKilohertzResponse)
{
    const auto filter = preparedFilter();
    ASSERT_EQ(filter.getNumSections(), 2);

    for (int k = 0; k < 2; ++k)
    {
        const auto& s = filter.getSection(k);
        // At 2 kHz and 44.1 kHz, w ≈ 0.285, cos w ≈ 0.9597 and alpha ≈ 0.1406. So b0 = 0.0403 / 2
        // / 1.1406 ≈ 0.0177, a1 ≈ -1.68 and a2 ≈ 0.8594 / 1.1406 ≈ 0.754.
        EXPECT_NEAR(s.b0, 0.0177, 0.00005);
        EXPECT_EQ(s.b2, s.b0);
        EXPECT_NEAR(s.b1, 0.0354, 0.00005);
        EXPECT_NEAR(s.a1, -1.68, 0.005);
        EXPECT_NEAR(s.a2, 0.754, 0.0005);
        EXPECT_EQ(s.x1, 0.0f);
        EXPECT_EQ(s.x2, 0.0f);
        EXPECT_EQ(s.y1, 0.0f);
        EXPECT_EQ(s.y2, 0.0f);

        // A Q = 1 low-pass: unity at DC and unity again at the corner.
        EXPECT_NEAR(magnitudeAt(s, 0.0, rate), 1.0, 1e-4);
        EXPECT_NEAR(magnitudeAt(s, 2000.0, rate), 1.0, 1e-4);
    }
}

TEST(ToneFilterTest, ToneSetsTheResponseAtItsCorner)
{
    for (double sampleRate : {44100.0, 96000.0})
    {
        for (float tone : {0.0f, 0.5f, 0.9f, 1.0f})
        {
            auto filter = preparedFilter(sampleRate);
            filter.setTone(tone);
            const double corner = ToneFilter::cornerFrequencyFor(tone);

            for (int k = 0; k < 2; ++k)
            {
                const auto& s = filter.getSection(k);
                EXPECT_NEAR(magnitudeAt(s, 0.0, sampleRate), 1.0, 1e-3) << sampleRate << " tone " << tone;
                EXPECT_NEAR(magnitudeAt(s, corner, sampleRate), 1.0, 1e-3) << sampleRate << " tone " << tone;

                // Two octaves up a second-order low-pass is down by more than 20 dB.
                if (4.0 * corner < 0.45 * sampleRate)
                {
                    // This check is skipped where four times the corner reaches 0.45 × rate. For
                    // example, tone 1 at 44.1 kHz would put it at 41.6 kHz, beyond Nyquist.
                    EXPECT_LT(magnitudeAt(s, 4.0 * corner, sampleRate), 0.1)
                        << sampleRate << " tone " << tone;
                }
            }
        }
    }
}

TEST(ToneFilterTest, CoefficientsAreTheCookbookLowPassRoundedToSinglePrecision)
{
    for (float tone : {0.1f, 0.75f, 0.9f})
    {
        auto filter = preparedFilter();
        filter.setTone(tone);

        // The corner comes from the same mapping, so only the coefficient formula is under test,
        // rounded from double to float.
        const double w = 2.0 * pi * static_cast<double>(ToneFilter::cornerFrequencyFor(tone)) / rate;
        const double alpha = std::sin(w) / 2.0; // Q = 1
        const double a0 = 1.0 + alpha;
        const double cs = std::cos(w);

        for (int k = 0; k < 2; ++k)
        {
            const auto& s = filter.getSection(k);
            EXPECT_FLOAT_EQ(s.b0, static_cast<float>((1.0 - cs) / 2.0 / a0)) << "tone " << tone;
            EXPECT_FLOAT_EQ(s.b1, static_cast<float>((1.0 - cs) / a0)) << "tone " << tone;
            EXPECT_EQ(s.b2, s.b0) << "tone " << tone;
            EXPECT_FLOAT_EQ(s.a1, static_cast<float>(-2.0 * cs / a0)) << "tone " << tone;
            EXPECT_FLOAT_EQ(s.a2, static_cast<float>((1.0 - alpha) / a0)) << "tone " << tone;
        }
    }
}

TEST(ToneFilterTest, RateOfOneOrLessOutputsZeros)
{
    for (double badRate : {1.0, 0.0, -44100.0})
    {
        auto filter = preparedFilter(badRate);
        filter.setTone(0.5f);

        auto samples = ramp(32);
        filter.processChannel(0, samples.data(), static_cast<int>(samples.size()));

        // Unlike the unprepared case, a filter prepared at a rate of 1 or less has zeroed
        // coefficients and outputs silence.
        for (float y : samples)
            EXPECT_EQ(y, 0.0f) << badRate;

        EXPECT_EQ(filter.getSection(1).b0, 0.0f);
        EXPECT_EQ(filter.getSection(1).a1, 0.0f);
    }
}

TEST(ToneFilterTest, ImpulseResponseFollowsTheDifferenceEquation)
{
    auto filter = preparedFilter();
    filter.setTone(0.5f);
    // This is a copy taken before processing, so the expected values use its coefficients and its
    // zero state.
    const auto s = filter.getSection(0);

    std::vector<float> samples(4, 0.0f);
    samples[0] = 1.0f;
    filter.processChannel(0, samples.data(), 4);

    // Each term is computed in float in the difference equation's order. The exact comparisons
    // below require the filter's own arithmetic to round the same way.
    const float h0 = s.b0;
    const float h1 = s.b1 - s.a1 * h0;
    const float h2 = s.b2 - s.a1 * h1 - s.a2 * h0;
    // From the fourth sample on the input is zero, so only the feedback terms remain.
    const float h3 = 0.0f - s.a1 * h2 - s.a2 * h1;

    EXPECT_EQ(samples[0], h0);
    EXPECT_EQ(samples[1], h1);
    EXPECT_EQ(samples[2], h2);
    EXPECT_EQ(samples[3], h3);
}

TEST(ToneFilterTest, StateCarriesAcrossBlocksAndToneChanges)
{
    const auto input = ramp(64);

    auto whole = preparedFilter();
    auto split = preparedFilter();
    auto a = input, b = input;

    whole.processChannel(0, a.data(), 64);
    split.processChannel(0, b.data(), 20);
    // Splitting the 64 samples into 20 and 44 must match a single block exactly, so the state
    // carries between calls.
    split.processChannel(0, b.data() + 20, 44);
    EXPECT_EQ(a, b);

    // before is a copy and after refers to the live section, so the checks compare old and new
    // values.
    const auto before = whole.getSection(0);
    whole.setTone(0.9f);
    const auto& after = whole.getSection(0);

    EXPECT_NE(after.b0, before.b0);
    EXPECT_EQ(after.x1, before.x1);
    EXPECT_EQ(after.x2, before.x2);
    EXPECT_EQ(after.y1, before.y1);
    EXPECT_EQ(after.y2, before.y2);
}

TEST(ToneFilterTest, SectionsAreIndependentAndFallBackToTheLast)
{
    struct Case
    {
        int section;
        int used;
    };

    // A mono block touches only section 0; an index past the end uses the last section.
    const Case cases[] = {{0, 0}, {1, 1}, {5, 1}, {-1, 0}};

    for (const auto& c : cases)
    {
        auto filter = preparedFilter();
        auto samples = ramp(16);
        filter.processChannel(c.section, samples.data(), 16);

        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(filter.getSection(k).x1 != 0.0f, k == c.used) << c.section << " section " << k;
    }
}

TEST(ToneFilterTest, UnpreparedFilterLeavesSamplesAlone)
{
    ToneFilter filter;
    filter.setTone(0.5f);
    auto samples = ramp(8);
    const auto original = samples;
    filter.processChannel(0, samples.data(), 8);
    // Without prepare, processChannel leaves the block untouched.
    EXPECT_EQ(samples, original);
}

TEST(ToneFilterLowRates, ABrightSettingStaysStableWhereTheCornerWouldPassNyquist)
{
    // 10.4 kHz is above half of 16 kHz and 8 kHz: the corner is held just below Nyquist instead.
    for (const double rate : {8000.0, 11025.0, 16000.0})
    {
        ToneFilter filter;
        filter.prepare(rate);
        filter.setTone(1.0f);

        std::vector<float> samples(20000, 0.0f);
        samples[0] = 1.0f;
        filter.processChannel(0, samples.data(), static_cast<int>(samples.size()));

        float tailPeak = 0.0f;
        for (size_t i = samples.size() - 1000; i < samples.size(); ++i)
            tailPeak = std::max(tailPeak, std::abs(samples[i]));
        EXPECT_TRUE(std::isfinite(tailPeak)) << rate;
        // The last 1000 samples of the impulse response must be finite and below 1e-6, which an
        // unstable section would fail.
        EXPECT_LT(tailPeak, 1e-6f) << rate;
    }
}
