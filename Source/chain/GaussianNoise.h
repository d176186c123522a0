#pragma once

#include <cstdint>

/** Park and Miller's minimal standard generator: state' = 48271 * state mod (2^31 - 1). */
class MinimalStandardGenerator
{
public:
    static constexpr std::uint32_t multiplier = 48271u;
    static constexpr std::uint32_t modulus = 2147483647u;
    static constexpr std::uint32_t minValue = 1u;
    static constexpr std::uint32_t maxValue = modulus - 1u;

    explicit MinimalStandardGenerator(std::uint32_t seed = 42u);

    /** Advances the state and returns it; outputs lie in [1, 2^31 - 2]. */
    std::uint32_t next() noexcept;

    std::uint32_t getState() const noexcept { return state; }

private:
    std::uint32_t state;
};

/** Normal deviates by Marsaglia's polar method; each accepted pair yields two deviates, the second held
    as a spare for the next call.
*/
class PolarGaussianDistribution
{
public:
    explicit PolarGaussianDistribution(double mean = 0.0, double standardDeviation = 1.0);

    double operator()(MinimalStandardGenerator& generator) noexcept;

    /** Uniform deviate in [-1, 1) built from two successive generator outputs, for 53 bits of resolution. */
    static double uniformDeviate(MinimalStandardGenerator& generator) noexcept;

    bool isSpareHeld() const noexcept { return spareHeld; }
    double getMean() const noexcept { return mean; }
    double getStandardDeviation() const noexcept { return standardDeviation; }

private:
    double mean;
    double standardDeviation;
    double spare = 0.0;
    bool spareHeld = false;
};
