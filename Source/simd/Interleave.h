#pragma once

namespace simd
{
/** Left and right samples as pairs (l0, r0, l1, r1, ...), the layout of the pair kernels. */
inline void interleave(const float* left, const float* right, float* pairs, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        pairs[2 * i] = left[i];
        pairs[2 * i + 1] = right[i];
    }
}

inline void deinterleave(const float* pairs, float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = pairs[2 * i];
        right[i] = pairs[2 * i + 1];
    }
}
} // namespace simd
