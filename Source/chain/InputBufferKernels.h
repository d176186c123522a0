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
} // namespace inputBufferKernels
