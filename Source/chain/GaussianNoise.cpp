#include "chain/GaussianNoise.h"

MinimalStandardGenerator::MinimalStandardGenerator(std::uint32_t seed)
    : state(seed % modulus == 0u ? 1u : seed % modulus)
{
}

//==============================================================================
PolarGaussianDistribution::PolarGaussianDistribution(double meanToUse, double standardDeviationToUse)
    : mean(meanToUse)
    , standardDeviation(standardDeviationToUse)
{
}
