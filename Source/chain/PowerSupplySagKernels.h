#pragma once

/** The supply sag's vector kernels, one per instruction set, dispatched at run time. */
namespace powerSupplySagKernels
{
/** What the pair kernel reads and writes: the block's constants, and both channels' states as pairs. */
struct PairRun
{
    double attackFactor, releaseFactor, settlingRate, idleCurrent, currentSpan, sourceResistance, depth;
    double envelope[2], level[2];
};

/** Channels 0 and 1 side by side: levels holds numSamples pairs of signal samples (at most the chunk a
    stage takes), scales gets the pairs of supply scales. The envelope and the supply level recurse pair
    by pair in one 128-bit register; the load current, the target level and the scale depend on nothing
    but their sample and run over the whole chunk in vectors as wide as the target has. Every operation
    is the per-sample one applied to each lane, in the same order and with the operands in the same
    places (clamp, min and max as the standard library orders them, so NaN fares the same). Only for
    targets that hold pairs (simd::holdsPairs()).
*/
void runPairs(PairRun& run, const float* levels, float* scales, int numSamples) noexcept;
} // namespace powerSupplySagKernels
