/*
 * Checks the one-pole high-pass filter. Its coefficient is a = tau / (tau + 1 / rate), with tau =
 * 1 / (2π × corner). The tests also cover the guards on corner and rate, the 10 kOhm and 3.3 nF
 * starting values, and y[n] = a (y[n-1] + x[n] - x[n-1]) keeping its state across corner changes
 * until prepare clears it.
 */
#include "chain/RcFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr double pi = 3.141592653589793;

RcFilter preparedFilter(double cutoff)
{
    RcFilter filter;
    filter.prepare(rate);
    filter.setCutoff(cutoff);
    return filter;
}
} // namespace

TEST(RcFilterTest, CoefficientAtTheStatedCorners)
{
    struct Case
    {
        double hz;
        double stated;
    };

    // At 80 Hz, tau ≈ 1.989 ms and 1 / rate ≈ 22.7 µs, so a ≈ 1.989 / 2.012 ≈ 0.989.
    const Case cases[] = {{20.0, 0.997}, {80.0, 0.989}, {1200.0, 0.854}};

    for (const auto& c : cases)
    {
        const auto filter = preparedFilter(c.hz);
        const double tau = 1.0 / (2.0 * pi * c.hz);

        EXPECT_NEAR(filter.getHighPassCoefficient(), c.stated, 0.0005) << c.hz << " Hz";
        EXPECT_NEAR(filter.getHighPassCoefficient(), tau / (tau + 1.0 / rate), 1e-12) << c.hz << " Hz";
        // The resistance stays at 10 kOhm whatever corner is set.
        EXPECT_EQ(filter.getResistance(), 10000.0);
    }
}

TEST(RcFilterTest, CoefficientGuards)
{
    struct Case
    {
        const char* what;
        double sampleRate;
        double hz;
        double expected;
    };

    const Case cases[] = {
        {"zero corner gives an infinite time constant", rate, 0.0, 0.999999999},
        {"very low corner is held below 1", rate, 1.0e-9, 0.999999999},
        {"negative corner", rate, -100.0, 0.0},
        {"zero rate", 0.0, 100.0, 0.0},
        {"negative rate", -44100.0, 100.0, 0.0},
    };

    for (const auto& c : cases)
    {
        RcFilter filter;
        filter.prepare(c.sampleRate);
        filter.setCutoff(c.hz);
        // Compared exactly: a zero or tiny corner is held at 0.999999999, and a negative corner or
        // a non-positive rate gives 0, which blocks all signal.
        EXPECT_EQ(filter.getHighPassCoefficient(), c.expected) << c.what;
    }
}

TEST(RcFilterTest, ConstructionAndPreparationUseTheStartingComponents)
{
    RcFilter filter;
    // Before prepare the coefficient is 0, so every output is 0.
    EXPECT_EQ(filter.getHighPassCoefficient(), 0.0);
    EXPECT_EQ(filter.processHighPass(1.0), 0.0);

    // 10 kOhm and 3.3 nF until a corner is set.
    filter.prepare(rate);
    // 10 kOhm × 3.3 nF = 33 µs, so a = 33 / (33 + 22.7) ≈ 0.593.
    const double tau = 10000.0 * 3.3e-9;
    EXPECT_NEAR(filter.getHighPassCoefficient(), tau / (tau + 1.0 / rate), 1e-15);
}

TEST(RcFilterTest, StepResponseDecaysGeometrically)
{
    auto filter = preparedFilter(80.0);
    const double a = filter.getHighPassCoefficient();
    double expected = 1.0;

    // y[n] = a (y[n-1] + x[n] - x[n-1]) gives a^(n+1) for a unit step.
    for (int n = 0; n < 2000; ++n)
    {
        expected *= a;
        EXPECT_NEAR(filter.processHighPass(1.0), expected, 1e-12) << "sample " << n;
    }

    // After 2001 steps, 0.989^2001 ≈ exp(-22.7), far below 1e-9.
    EXPECT_LT(filter.processHighPass(1.0), 1.0e-9);
}

TEST(RcFilterTest, StateCarriesAcrossCornerChangesAndPrepareClearsIt)
{
    auto filter = preparedFilter(80.0);
    const double first = filter.getHighPassCoefficient();
    const double y0 = filter.processHighPass(1.0);

    filter.setCutoff(1200.0);
    const double second = filter.getHighPassCoefficient();
    // The input is unchanged, so x[n] - x[n-1] is 0 and the output is just the new coefficient
    // times the old output.
    EXPECT_DOUBLE_EQ(filter.processHighPass(1.0), second * y0);
    EXPECT_DOUBLE_EQ(y0, first);

    filter.prepare(rate);
    // prepare at the same rate keeps the 1200 Hz coefficient but zeros the state, so a step again
    // starts at a.
    EXPECT_DOUBLE_EQ(filter.processHighPass(1.0), second);
}
