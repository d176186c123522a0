// The oversampler's inner products for float. Compiled once per instruction set: the file is included
// again for each.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/vantrel/OversamplerKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include <type_traits>

#include "dsp/vantrel/OversamplerKernels.h"
#include "simd/VectorLimits.h"

HWY_BEFORE_NAMESPACE();
namespace vantrel::oversamplerKernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// At most maxLanes floats, so that a row of taps always fills a vector.
using FloatTag = hn::CappedTag<float, maxLanes>;
static_assert(maxLanes <= simd::maxFloatLanes);

// Lanes hold consecutive inputs of one branch: each load of inputs serves every branch, each tap is one
// broadcast, and eight sums are in flight (an addition's latency times the adders a core has). Each lane
// adds its products in the scalar order, one multiplication and one addition per tap; the branches'
// outputs are interleaved on the way out. Where lanes held the branches side by side instead, every tap
// took a load of inputs per vector, and on AVX2 a quarter to three eighths of those loads crossed a
// cache line: eight lanes were bound by loads, not arithmetic.

/** Factor 4: two vectors of inputs, four branches each. */
int interpolate4(const float* window, const float* taps, int phaseLength, int numInputs, float* output)
{
    const FloatTag d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const int newest = phaseLength - 1;
    const float* t0 = taps;
    const float* t1 = taps + phaseLength;
    const float* t2 = taps + 2 * phaseLength;
    const float* t3 = taps + 3 * phaseLength;
    const auto zero = hn::Zero(d);
    int j = 0;

    for (; j + 2 * lanes <= numInputs; j += 2 * lanes)
    {
        auto x0 = hn::LoadU(d, window + j);
        auto x1 = hn::LoadU(d, window + j + lanes);
        auto c = hn::Set(d, t0[0]);
        auto a00 = hn::Add(zero, hn::Mul(c, x0)), a01 = hn::Add(zero, hn::Mul(c, x1));
        c = hn::Set(d, t1[0]);
        auto a10 = hn::Add(zero, hn::Mul(c, x0)), a11 = hn::Add(zero, hn::Mul(c, x1));
        c = hn::Set(d, t2[0]);
        auto a20 = hn::Add(zero, hn::Mul(c, x0)), a21 = hn::Add(zero, hn::Mul(c, x1));
        c = hn::Set(d, t3[0]);
        auto a30 = hn::Add(zero, hn::Mul(c, x0)), a31 = hn::Add(zero, hn::Mul(c, x1));

        for (int l = 1; l < phaseLength; ++l)
        {
            const float* x = window + j + newest + 1 - l;
            x0 = hn::LoadU(d, x);
            x1 = hn::LoadU(d, x + lanes);
            c = hn::Set(d, t0[l]);
            a00 = hn::Add(a00, hn::Mul(c, x0));
            a01 = hn::Add(a01, hn::Mul(c, x1));
            c = hn::Set(d, t1[l]);
            a10 = hn::Add(a10, hn::Mul(c, x0));
            a11 = hn::Add(a11, hn::Mul(c, x1));
            c = hn::Set(d, t2[l]);
            a20 = hn::Add(a20, hn::Mul(c, x0));
            a21 = hn::Add(a21, hn::Mul(c, x1));
            c = hn::Set(d, t3[l]);
            a30 = hn::Add(a30, hn::Mul(c, x0));
            a31 = hn::Add(a31, hn::Mul(c, x1));
        }

        hn::StoreInterleaved4(a00, a10, a20, a30, d, output + j * 4);
        hn::StoreInterleaved4(a01, a11, a21, a31, d, output + (j + lanes) * 4);
    }

    return j;
}

/** Factor 2: four vectors of inputs, two branches each. */
int interpolate2(const float* window, const float* taps, int phaseLength, int numInputs, float* output)
{
    const FloatTag d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const int newest = phaseLength - 1;
    const float* t0 = taps;
    const float* t1 = taps + phaseLength;
    const auto zero = hn::Zero(d);
    int j = 0;

    for (; j + 4 * lanes <= numInputs; j += 4 * lanes)
    {
        auto x0 = hn::LoadU(d, window + j);
        auto x1 = hn::LoadU(d, window + j + lanes);
        auto x2 = hn::LoadU(d, window + j + 2 * lanes);
        auto x3 = hn::LoadU(d, window + j + 3 * lanes);
        auto c = hn::Set(d, t0[0]);
        auto a00 = hn::Add(zero, hn::Mul(c, x0)), a01 = hn::Add(zero, hn::Mul(c, x1));
        auto a02 = hn::Add(zero, hn::Mul(c, x2)), a03 = hn::Add(zero, hn::Mul(c, x3));
        c = hn::Set(d, t1[0]);
        auto a10 = hn::Add(zero, hn::Mul(c, x0)), a11 = hn::Add(zero, hn::Mul(c, x1));
        auto a12 = hn::Add(zero, hn::Mul(c, x2)), a13 = hn::Add(zero, hn::Mul(c, x3));

        for (int l = 1; l < phaseLength; ++l)
        {
            const float* x = window + j + newest + 1 - l;
            x0 = hn::LoadU(d, x);
            x1 = hn::LoadU(d, x + lanes);
            x2 = hn::LoadU(d, x + 2 * lanes);
            x3 = hn::LoadU(d, x + 3 * lanes);
            c = hn::Set(d, t0[l]);
            a00 = hn::Add(a00, hn::Mul(c, x0));
            a01 = hn::Add(a01, hn::Mul(c, x1));
            a02 = hn::Add(a02, hn::Mul(c, x2));
            a03 = hn::Add(a03, hn::Mul(c, x3));
            c = hn::Set(d, t1[l]);
            a10 = hn::Add(a10, hn::Mul(c, x0));
            a11 = hn::Add(a11, hn::Mul(c, x1));
            a12 = hn::Add(a12, hn::Mul(c, x2));
            a13 = hn::Add(a13, hn::Mul(c, x3));
        }

        hn::StoreInterleaved2(a00, a10, d, output + j * 2);
        hn::StoreInterleaved2(a01, a11, d, output + (j + lanes) * 2);
        hn::StoreInterleaved2(a02, a12, d, output + (j + 2 * lanes) * 2);
        hn::StoreInterleaved2(a03, a13, d, output + (j + 3 * lanes) * 2);
    }

    return j;
}

int InterpolateVectors(const float* window, const float* taps, int factor, int phaseLength, int numInputs,
                       float* output)
{
    if (factor == 2)
        return interpolate2(window, taps, phaseLength, numInputs, output);
    if (factor == 4)
        return interpolate4(window, taps, phaseLength, numInputs, output);
    return 0;
}

/** One step of the staggered decimation below: vectors first to last each take their tap of every stream
    from one shared load. x points at stream 0's samples for the step and c at vector 7's taps; each vector
    is span taps behind the next.
*/
template <int first, int last, int factor, class D, class V>
HWY_INLINE void staggeredStep(D d, const float* x, int stride, const float* c, int span, V& a0, V& a1, V& a2,
                              V& a3, V& a4, V& a5, V& a6, V& a7)
{
    for (int r = 0; r < factor; ++r)
    {
        const auto v = hn::LoadU(d, x + (factor - 1 - r) * stride);
        const auto add = [&](auto i, V& a)
        {
            if constexpr (first <= decltype(i)::value && decltype(i)::value <= last)
                a = hn::Add(a, hn::Mul(hn::Set(d, c[r - (7 - decltype(i)::value) * span]), v));
        };
        add(std::integral_constant<int, 0>(), a0);
        add(std::integral_constant<int, 1>(), a1);
        add(std::integral_constant<int, 2>(), a2);
        add(std::integral_constant<int, 3>(), a3);
        add(std::integral_constant<int, 4>(), a4);
        add(std::integral_constant<int, 5>(), a5);
        add(std::integral_constant<int, 6>(), a6);
        add(std::integral_constant<int, 7>(), a7);
    }
}

/** The first 7 * lanes steps: vector 7 starts alone, and each lanes steps the next one down joins. */
template <int first, int factor, class D, class V>
HWY_INLINE void staggeredEntry(D d, const float* x0, int stride, const float* coefficients, int lanes, V& a0,
                               V& a1, V& a2, V& a3, V& a4, V& a5, V& a6, V& a7)
{
    if constexpr (first > 0)
    {
        const int begin = (7 - first) * lanes;

        for (int k = begin; k < begin + lanes; ++k)
            staggeredStep<first, 7, factor>(d, x0 - k, stride, coefficients + k * factor, lanes * factor, a0,
                                            a1, a2, a3, a4, a5, a6, a7);

        staggeredEntry<first - 1, factor>(d, x0, stride, coefficients, lanes, a0, a1, a2, a3, a4, a5, a6, a7);
    }
}

/** The last 7 * lanes steps, from end on: each lanes steps the highest vector still running is done. */
template <int last, int factor, class D, class V>
HWY_INLINE void staggeredExit(D d, const float* x0, int stride, const float* coefficients, int lanes, int end,
                              V& a0, V& a1, V& a2, V& a3, V& a4, V& a5, V& a6, V& a7)
{
    if constexpr (last >= 0)
    {
        const int begin = end + (6 - last) * lanes;

        for (int k = begin; k < begin + lanes; ++k)
            staggeredStep<0, last, factor>(d, x0 - k, stride, coefficients + k * factor, lanes * factor, a0,
                                           a1, a2, a3, a4, a5, a6, a7);

        staggeredExit<last - 1, factor>(d, x0, stride, coefficients, lanes, end, a0, a1, a2, a3, a4, a5, a6,
                                        a7);
    }
}

/** Lanes hold consecutive outputs, eight vectors at a time, each vector lanes tap groups ahead of the one
    before: vector i at group q reads each stream where vector i + 1 reads it at group q + lanes, so one
    load of each stream serves all eight. With a load per vector the loop was bound by loads (on AVX2
    nearly half of them crossed a cache line). Each vector still takes its taps in the reference order.
    Leaves m as it is when the filter is shorter than the stagger.
*/
template <int factor, class D>
int decimateStaggered(D d, const float* streams, int stride, int reach, const float* coefficients,
                      int numTaps, int numOutputs, int m, float* output)
{
    const int lanes = static_cast<int>(hn::Lanes(d));
    const int groups = numTaps / factor;

    if (groups < 7 * lanes)
        return m;

    for (; m + 8 * lanes <= numOutputs; m += 8 * lanes)
    {
        const float* base = streams + reach + m;
        auto a0 = hn::Zero(d), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;

        // Step k: vector i at tap group k - (7 - i) * lanes, all reading base + 7 * lanes - k.
        const float* x0 = base + 7 * lanes;
        staggeredEntry<7, factor>(d, x0, stride, coefficients, lanes, a0, a1, a2, a3, a4, a5, a6, a7);

        for (int k = 7 * lanes; k < groups; ++k)
            staggeredStep<0, 7, factor>(d, x0 - k, stride, coefficients + k * factor, lanes * factor, a0, a1,
                                        a2, a3, a4, a5, a6, a7);

        staggeredExit<6, factor>(d, x0, stride, coefficients, lanes, groups, a0, a1, a2, a3, a4, a5, a6, a7);

        // The taps past the last whole group come last for every vector, as in the reference.
        for (int t = groups * factor; t < numTaps; ++t)
        {
            const auto c = hn::Set(d, coefficients[t]);
            const float* x = base + (factor - 1 - t % factor) * stride - t / factor;
            a0 = hn::Add(a0, hn::Mul(c, hn::LoadU(d, x)));
            a1 = hn::Add(a1, hn::Mul(c, hn::LoadU(d, x + lanes)));
            a2 = hn::Add(a2, hn::Mul(c, hn::LoadU(d, x + 2 * lanes)));
            a3 = hn::Add(a3, hn::Mul(c, hn::LoadU(d, x + 3 * lanes)));
            a4 = hn::Add(a4, hn::Mul(c, hn::LoadU(d, x + 4 * lanes)));
            a5 = hn::Add(a5, hn::Mul(c, hn::LoadU(d, x + 5 * lanes)));
            a6 = hn::Add(a6, hn::Mul(c, hn::LoadU(d, x + 6 * lanes)));
            a7 = hn::Add(a7, hn::Mul(c, hn::LoadU(d, x + 7 * lanes)));
        }

        hn::StoreU(a0, d, output + m);
        hn::StoreU(a1, d, output + m + lanes);
        hn::StoreU(a2, d, output + m + 2 * lanes);
        hn::StoreU(a3, d, output + m + 3 * lanes);
        hn::StoreU(a4, d, output + m + 4 * lanes);
        hn::StoreU(a5, d, output + m + 5 * lanes);
        hn::StoreU(a6, d, output + m + 6 * lanes);
        hn::StoreU(a7, d, output + m + 7 * lanes);
    }

    return m;
}

/** Lanes hold consecutive outputs, four vectors at a time, for what the staggered loop leaves. Outputs one
    apart read each phase stream one sample apart, so every tap is one contiguous load per vector.
*/
template <int factor>
int decimateFactor(const float* streams, int stride, int reach, const float* coefficients, int numTaps,
                   int numOutputs, float* output)
{
    const FloatTag d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    int m = 0;

    // Staggered only where a broadcast is a load of its own (AVX2 and up). SSE4 builds each broadcast with a
    // shuffle on the port that also adds, and the eight per load made it slower than a load per vector.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    m = decimateStaggered<factor>(d, streams, stride, reach, coefficients, numTaps, numOutputs, m, output);
#endif

    for (; m + 4 * lanes <= numOutputs; m += 4 * lanes)
    {
        const float* base = streams + reach + m;
        auto a0 = hn::Zero(d), a1 = hn::Zero(d), a2 = hn::Zero(d), a3 = hn::Zero(d);

        // Tap t = q * factor + r weights stream factor - 1 - r, q samples back.
        const auto accumulate = [&](int t, const float* x)
        {
            const auto c = hn::Set(d, coefficients[t]);
            a0 = hn::Add(a0, hn::Mul(c, hn::LoadU(d, x)));
            a1 = hn::Add(a1, hn::Mul(c, hn::LoadU(d, x + lanes)));
            a2 = hn::Add(a2, hn::Mul(c, hn::LoadU(d, x + 2 * lanes)));
            a3 = hn::Add(a3, hn::Mul(c, hn::LoadU(d, x + 3 * lanes)));
        };

        int t = 0;

        for (int q = 0; t + factor <= numTaps; ++q)
            for (int r = 0; r < factor; ++r, ++t)
                accumulate(t, base + (factor - 1 - r) * stride - q);

        for (; t < numTaps; ++t)
            accumulate(t, base + (factor - 1 - t % factor) * stride - t / factor);

        hn::StoreU(a0, d, output + m);
        hn::StoreU(a1, d, output + m + lanes);
        hn::StoreU(a2, d, output + m + 2 * lanes);
        hn::StoreU(a3, d, output + m + 3 * lanes);
    }

    for (; m + lanes <= numOutputs; m += lanes)
    {
        const float* base = streams + reach + m;
        auto a = hn::Zero(d);

        for (int t = 0; t < numTaps; ++t)
            a = hn::Add(a, hn::Mul(hn::Set(d, coefficients[t]),
                                   hn::LoadU(d, base + (factor - 1 - t % factor) * stride - t / factor)));

        hn::StoreU(a, d, output + m);
    }

    return m;
}

int DecimateVectors(const float* streams, int stride, int reach, const float* coefficients, int numTaps,
                    int factor, int numOutputs, float* output)
{
    if (factor == 2)
        return decimateFactor<2>(streams, stride, reach, coefficients, numTaps, numOutputs, output);
    if (factor == 4)
        return decimateFactor<4>(streams, stride, reach, coefficients, numTaps, numOutputs, output);
    return 0;
}
} // namespace vantrel::oversamplerKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vantrel::oversamplerKernels
{
HWY_EXPORT(InterpolateVectors);
HWY_EXPORT(DecimateVectors);

int interpolateVectors(const float* window, const float* taps, int factor, int phaseLength, int numInputs,
                       float* output) noexcept
{
    return HWY_DYNAMIC_DISPATCH(InterpolateVectors)(window, taps, factor, phaseLength, numInputs, output);
}

int decimateVectors(const float* streams, int stride, int reach, const float* coefficients, int numTaps,
                    int factor, int numOutputs, float* output) noexcept
{
    return HWY_DYNAMIC_DISPATCH(DecimateVectors)(streams, stride, reach, coefficients, numTaps, factor,
                                                 numOutputs, output);
}
} // namespace vantrel::oversamplerKernels
#endif
