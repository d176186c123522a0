#pragma once

/** The tone filter's vector kernels, one per instruction set, dispatched at run time. */
namespace toneFilterKernels
{
/** Two sections side by side over numSamples pairs, lane 0 and lane 1 of one 128-bit register.
    coefficients holds b0, b1, b2, a1, a2 as pairs; state holds x1, x2, y1, y2 as pairs; pairs holds the
    samples and gets the outputs. Each lane keeps the single-precision steps of the per-channel code in
    the same order. Only for targets that hold pairs (simd::holdsPairs()).
*/
void runPairs(const float* coefficients, float* state, float* pairs, int numSamples) noexcept;
} // namespace toneFilterKernels
