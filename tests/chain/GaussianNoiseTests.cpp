#include "chain/GaussianNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
constexpr double generatorRange = 2147483646.0;

// Uniform deviate from two generator outputs, written straight from its definition.
double uniformFrom(std::uint32_t a, std::uint32_t b)
{
    const double sum = static_cast<double>(a - 1u) + static_cast<double>(b - 1u) * generatorRange;
    return 2.0 * (sum / (generatorRange * generatorRange)) - 1.0;
}

std::vector<std::uint32_t> outputsFrom(std::uint32_t seed, int count)
{
    std::vector<std::uint32_t> out;
    std::uint64_t state = seed;

    for (int i = 0; i < count; ++i)
    {
        state = (state * 48271u) % 2147483647u;
        out.push_back(static_cast<std::uint32_t>(state));
    }

    return out;
}
} // namespace

TEST(MinimalStandardGeneratorTest, FirstOutputsFromSeed42MatchHandWorkedValues)
{
    // 42 * 48271 = 2027382; each later value is the previous one times 48271, mod 2^31 - 1.
    const std::uint32_t expected[] = {2027382u,    1226992407u, 551494037u,  961371815u,
                                      1404753842u, 2076553157u, 1350734175u, 1538354858u};

    MinimalStandardGenerator generator;

    for (auto value : expected)
        EXPECT_EQ(generator.next(), value);
}

TEST(MinimalStandardGeneratorTest, TenThousandthOutputFromSeedOneIsTheStandardCheckValue)
{
    // The C++ standard requires this of minstd_rand's 10000th output from its default seed of 1.
    MinimalStandardGenerator generator(1u);
    std::uint32_t value = 0;

    for (int i = 0; i < 10000; ++i)
        value = generator.next();

    EXPECT_EQ(value, 399268537u);
}

TEST(MinimalStandardGeneratorTest, ZeroSeedIsReplacedByOne)
{
    MinimalStandardGenerator zero(0u), one(1u);
    EXPECT_EQ(zero.next(), one.next());
}

TEST(PolarGaussianDistributionTest, UniformDeviateCombinesTwoOutputsLowDigitFirst)
{
    MinimalStandardGenerator generator;
    const auto outputs = outputsFrom(42u, 4);

    EXPECT_EQ(PolarGaussianDistribution::uniformDeviate(generator), uniformFrom(outputs[0], outputs[1]));
    EXPECT_EQ(PolarGaussianDistribution::uniformDeviate(generator), uniformFrom(outputs[2], outputs[3]));
}

// Deviates as the polar method defines them: pairs outside (0, 1] are skipped, each accepted pair gives
// u * f first and v * f second.
std::vector<double> referenceDeviates(std::uint32_t seed, int count, int& rejectedPairs)
{
    const auto outputs = outputsFrom(seed, 16 * count);
    std::vector<double> deviates;
    rejectedPairs = 0;

    for (std::size_t i = 0; deviates.size() < static_cast<std::size_t>(count); i += 4)
    {
        const double u = uniformFrom(outputs[i], outputs[i + 1]);
        const double v = uniformFrom(outputs[i + 2], outputs[i + 3]);
        const double s = u * u + v * v;

        if (s > 1.0 || s == 0.0)
        {
            ++rejectedPairs;
            continue;
        }

        const double factor = std::sqrt(-2.0 * std::log(s) / s);
        deviates.push_back(u * factor);
        deviates.push_back(v * factor);
    }

    return deviates;
}

class PolarGaussianFirstDeviates : public ::testing::TestWithParam<std::uint32_t>
{
};

TEST_P(PolarGaussianFirstDeviates, FollowTheDefinitionIncludingRejectedPairs)
{
    const auto seed = GetParam();
    constexpr int count = 8;
    int rejectedPairs = 0;
    const auto expected = referenceDeviates(seed, count, rejectedPairs);

    // Both seeds reach a pair outside the unit circle within the first eight deviates.
    ASSERT_GT(rejectedPairs, 0);

    MinimalStandardGenerator generator(seed);
    PolarGaussianDistribution distribution;

    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ(distribution(generator), expected[static_cast<std::size_t>(i)]) << "deviate " << i;
        EXPECT_EQ(distribution.isSpareHeld(), i % 2 == 0) << "deviate " << i;
    }
}

// 42 is the noise floor's own seed (second pair rejected); from 1 the very first pair is rejected.
INSTANTIATE_TEST_SUITE_P(Seeds, PolarGaussianFirstDeviates, ::testing::Values(42u, 1u));

TEST(PolarGaussianDistributionTest, FirstDeviatesFromSeed42)
{
    // Worked out separately from the first four outputs: u = 0.142725727654686, v = -0.104652725949737,
    // s = 0.0313228263832705.
    MinimalStandardGenerator generator;
    PolarGaussianDistribution distribution;

    EXPECT_NEAR(distribution(generator), 2.12245568128458, 1e-13);
    EXPECT_NEAR(distribution(generator), -1.55627703851224, 1e-13);
}

TEST(PolarGaussianDistributionTest, MeanAndDeviationScaleTheUnitDeviate)
{
    MinimalStandardGenerator unitEngine, scaledEngine;
    PolarGaussianDistribution unit, scaled(5.0, 2.0);

    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(scaled(scaledEngine), unit(unitEngine) * 2.0 + 5.0);
}

TEST(PolarGaussianDistributionTest, LongRunHasUnitVarianceAndZeroMean)
{
    MinimalStandardGenerator generator;
    PolarGaussianDistribution distribution;
    constexpr int count = 20000;
    double sum = 0.0, sumOfSquares = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const double x = distribution(generator);
        sum += x;
        sumOfSquares += x * x;
    }

    const double mean = sum / count;
    const double variance = sumOfSquares / count - mean * mean;

    // Five standard errors either way.
    EXPECT_NEAR(mean, 0.0, 5.0 / std::sqrt(static_cast<double>(count)));
    EXPECT_NEAR(variance, 1.0, 5.0 * std::sqrt(2.0 / count));
}
