#include "chain/GaussianNoise.h"

#include <cmath>

MinimalStandardGenerator::MinimalStandardGenerator(std::uint32_t seed)
    : state(seed % modulus == 0u ? 1u : seed % modulus)
{
}

std::uint32_t MinimalStandardGenerator::next() noexcept
{
    state = static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * multiplier) % modulus);
    return state;
}

//==============================================================================
PolarGaussianDistribution::PolarGaussianDistribution(double meanToUse, double standardDeviationToUse)
    : mean(meanToUse)
    , standardDeviation(standardDeviationToUse)
{
}

double PolarGaussianDistribution::uniformDeviate(MinimalStandardGenerator& generator) noexcept
{
    // The generator spans 2^31 - 2 values, so two outputs are combined as base-(2^31 - 2) digits.
    constexpr double range =
        static_cast<double>(MinimalStandardGenerator::maxValue - MinimalStandardGenerator::minValue) + 1.0;

    double sum = static_cast<double>(generator.next() - MinimalStandardGenerator::minValue);
    sum += static_cast<double>(generator.next() - MinimalStandardGenerator::minValue) * range;

    const double canonical = sum / (range * range);
    return 2.0 * canonical + -1.0;
}

double PolarGaussianDistribution::operator()(MinimalStandardGenerator& generator) noexcept
{
    double deviate;

    if (spareHeld)
    {
        spareHeld = false;
        deviate = spare;
    }
    else
    {
        double u, v, s;

        do
        {
            u = uniformDeviate(generator);
            v = uniformDeviate(generator);
            s = u * u + v * v;
        } while (s > 1.0 || s == 0.0);

        const double factor = std::sqrt(-2.0 * std::log(s) / s);
        spare = v * factor;
        spareHeld = true;
        deviate = u * factor;
    }

    return deviate * standardDeviation + mean;
}
