// The oversampler's inner products for float. Compiled once per instruction set: the file is included
// again for each.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/vantrel/OversamplerKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/vantrel/OversamplerKernels.h"
#include "simd/VectorLimits.h"

HWY_BEFORE_NAMESPACE();
namespace vantrel::oversamplerKernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// At most maxLanes floats, so that a row of taps always fills a vector.
using FloatTag = hn::CappedTag<float, maxLanes>;
static_assert(maxLanes <= simd::maxFloatLanes);

/** Lanes hold consecutive outputs: factor branches of lanes / factor inputs, four vectors at a time.
    Each lane adds its products in the scalar order, one multiplication and one addition per tap.
*/
template <int factor>
int interpolateFactor(const float* window, const float* taps, int rowLength, int phaseLength, int numInputs,
                      float* output)
{
    const FloatTag d;
    const int lanes = static_cast<int>(hn::Lanes(d));

    if (lanes < factor || lanes % factor != 0 || lanes > rowLength)
        return 0;

    const int inputsPerVector = lanes / factor;
    const int newest = phaseLength - 1;
    int j = 0;

    for (; j + 4 * inputsPerVector <= numInputs; j += 4 * inputsPerVector)
    {
        const float* oldest = window + j * factor;
        auto t = hn::LoadU(d, taps);
        auto a0 = hn::Add(hn::Zero(d), hn::Mul(t, hn::LoadU(d, oldest)));
        auto a1 = hn::Add(hn::Zero(d), hn::Mul(t, hn::LoadU(d, oldest + lanes)));
        auto a2 = hn::Add(hn::Zero(d), hn::Mul(t, hn::LoadU(d, oldest + 2 * lanes)));
        auto a3 = hn::Add(hn::Zero(d), hn::Mul(t, hn::LoadU(d, oldest + 3 * lanes)));

        for (int l = 1; l < phaseLength; ++l)
        {
            t = hn::LoadU(d, taps + l * rowLength);
            const float* x = window + (newest + j - l + 1) * factor;
            a0 = hn::Add(a0, hn::Mul(t, hn::LoadU(d, x)));
            a1 = hn::Add(a1, hn::Mul(t, hn::LoadU(d, x + lanes)));
            a2 = hn::Add(a2, hn::Mul(t, hn::LoadU(d, x + 2 * lanes)));
            a3 = hn::Add(a3, hn::Mul(t, hn::LoadU(d, x + 3 * lanes)));
        }

        float* out = output + j * factor;
        hn::StoreU(a0, d, out);
        hn::StoreU(a1, d, out + lanes);
        hn::StoreU(a2, d, out + 2 * lanes);
        hn::StoreU(a3, d, out + 3 * lanes);
    }

    for (; j + inputsPerVector <= numInputs; j += inputsPerVector)
    {
        auto a = hn::Add(hn::Zero(d), hn::Mul(hn::LoadU(d, taps), hn::LoadU(d, window + j * factor)));

        for (int l = 1; l < phaseLength; ++l)
            a = hn::Add(a, hn::Mul(hn::LoadU(d, taps + l * rowLength),
                                   hn::LoadU(d, window + (newest + j - l + 1) * factor)));

        hn::StoreU(a, d, output + j * factor);
    }

    return j;
}

int InterpolateVectors(const float* window, const float* taps, int rowLength, int factor, int phaseLength,
                       int numInputs, float* output)
{
    if (factor == 2)
        return interpolateFactor<2>(window, taps, rowLength, phaseLength, numInputs, output);
    if (factor == 4)
        return interpolateFactor<4>(window, taps, rowLength, phaseLength, numInputs, output);
    return 0;
}

/** Lanes hold consecutive outputs, four vectors at a time. Outputs one apart read each phase stream one
    sample apart, so every tap is one contiguous load per vector.
*/
template <int factor>
int decimateFactor(const float* streams, int stride, int reach, const float* coefficients, int numTaps,
                   int numOutputs, float* output)
{
    const FloatTag d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    int m = 0;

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

int interpolateVectors(const float* window, const float* taps, int rowLength, int factor, int phaseLength,
                       int numInputs, float* output) noexcept
{
    return HWY_DYNAMIC_DISPATCH(InterpolateVectors)(window, taps, rowLength, factor, phaseLength, numInputs,
                                                    output);
}

int decimateVectors(const float* streams, int stride, int reach, const float* coefficients, int numTaps,
                    int factor, int numOutputs, float* output) noexcept
{
    return HWY_DYNAMIC_DISPATCH(DecimateVectors)(streams, stride, reach, coefficients, numTaps, factor,
                                                 numOutputs, output);
}
} // namespace vantrel::oversamplerKernels
#endif
