#pragma once

/** The oversampler's vector kernels for float, one per instruction set, dispatched at run time. */
namespace vantrel::oversamplerKernels
{
/** Largest number of float lanes a vector kernel uses. */
constexpr int maxLanes = 16;

/** Each computes outputs from the first one on, as many as fill whole vectors, and returns how many it
    computed; the reference code in Oversampler.h does the rest. Every lane adds its products in the
    reference order, so the results are the same bit for bit.
*/
int interpolateVectors(const float* window, const float* taps, int factor, int phaseLength, int numInputs,
                       float* output) noexcept;
int decimateVectors(const float* streams, int stride, int reach, const float* coefficients, int numTaps,
                    int factor, int numOutputs, float* output) noexcept;
} // namespace vantrel::oversamplerKernels
