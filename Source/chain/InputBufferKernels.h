#pragma once

/** The input buffer's vector kernels, one per instruction set, dispatched at run time. */
namespace inputBufferKernels
{
/** The soft clip, saturation and line make-up of numSamples samples, in whole vectors (the arrays have
    room for numSamples rounded up to the widest vector): u holds the slew-limited inputs, saturation
    the level each sample applies or -1. The steps of the per-sample code, with the vector tanh (within
    4 ulp of the library's).
*/
void shape(const double* u, const double* saturation, int numSamples, double headroom, bool lineMode,
           float* out) noexcept;

/** What the pair kernel reads and writes: the block's constants, and both channels' states as pairs. */
struct PairRun
{
    bool lineMode;
    double retain, alpha, inverseHeadroom;
    double maxSlewStep[2];
    double lowpass[2], drift[2], saturation[2], slew[2];
};

/** Channels 0 and 1 side by side, pair by pair in one 128-bit register: inputs holds numSamples pairs
    of samples, noise the deviates in drawing order (p and q of the left channel, then of the right).
    Writes the pairs of slew-limited inputs and of saturation levels (or -1) for shape(). The low-pass
    and drift recursions run first; the slew limit and the saturation memory are checked over whole
    vectors and stepped sample by sample only where they act. Every value is the per-sample code's,
    bit for bit. Only for targets that hold pairs (simd::holdsPairs()).
*/
void runPairs(PairRun& run, const float* inputs, const double* noise, int numSamples, double* slew,
              double* saturationLevels) noexcept;
} // namespace inputBufferKernels
