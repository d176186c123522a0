#pragma once

#include <cmath>

/** The diode clipper's vector kernels, one per instruction set, dispatched at run time. */
namespace diodeClipperKernels
{
/** Far past the knee the exponential is below half the smallest double and rounds to exactly +0; returning
    that zero directly skips the library's slow underflow and error-reporting path. Shared with the
    per-sample code, which the kernels must match.
*/
inline double kneeExponential(double x) noexcept
{
    return x < -746.0 ? 0.0 : std::exp(x);
}

/** What the pair kernel reads and writes: the block's constants, and the state of both channels as
    pairs (channel 0, channel 1).
*/
struct PairRun
{
    double hpCoefficient, samplePeriod, junctionTimeConstant, kneeSharpness, seriesResistance, recoveryStart,
        driveGain, threshold, negativeThreshold, compensation;
    double hpInput[2], hpOutput[2], junction[2], recovery[2], previous[2];
};

/** Channels 0 and 1 side by side: pairs holds numSamples pairs of samples (at most the chunk a stage
    takes) and gets the outputs. Only the two recursions (coupling high-pass, junction smoothing) and an
    acting reverse recovery run pair by pair, in lanes 0 and 1 of one 128-bit register; the smoothing
    factor (two divisions and a square root per sample), the knee and the level compensation depend on
    nothing but their sample and run over the whole chunk in vectors as wide as the target has. Every
    operation is the per-sample one applied to each lane, in the same order, with the same operands in
    the same places (the order of min and max operands keeps the per-sample result for NaN, too); only
    the exponential is taken lane by lane from the library call, and only for lanes past the knee. Only
    for targets that hold pairs (simd::holdsPairs()).
*/
void runPairs(PairRun& run, float* pairs, int numSamples) noexcept;
} // namespace diodeClipperKernels
