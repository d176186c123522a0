// Compiled once per instruction set: the file is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "chain/InputBufferKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "chain/InputBuffer.h"
#include "chain/InputBufferKernels.h"
#include "simd/VectorLimits.h"

#include <algorithm>
#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace inputBufferKernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

void Shape(const double* u, const double* saturation, int numSamples, double h, bool lineMode, float* out)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0);
    const auto ratio = hn::Set(d, InputBuffer::negativeRatio);
    // Within an ulp of the division, which the vector tanh's few ulp already allow for.
    const auto inverseRatio = hn::Set(d, 1.0 / InputBuffer::negativeRatio);
    const auto depth = hn::Set(d, InputBuffer::saturationDepth);
    const auto headroomV = hn::Set(d, h);
    const auto makeUp = hn::Set(df, lineMode ? InputBuffer::lineOutputScale : 1.0f);

    for (int i = 0; i < numSamples; i += lanes)
    {
        const auto x = hn::LoadU(d, u + i);
        const auto positive = hn::Ge(x, zero);
        const auto t = hn::Tanh(d, hn::IfThenElse(positive, x, hn::Mul(x, inverseRatio)));
        const auto scaled = hn::Mul(t, headroomV);
        auto y = hn::IfThenElse(positive, scaled, hn::Mul(scaled, ratio));

        const auto r = hn::LoadU(d, saturation + i);
        y = hn::IfThenElse(hn::Ge(r, zero), hn::Mul(y, hn::Sub(one, hn::Mul(depth, r))), y);

        // Multiplying by 1 outside line mode leaves every float as it is.
        hn::StoreU(hn::Mul(hn::DemoteTo(df, y), makeUp), df, out + i);
    }
}
void RunPairs(PairRun& run, const float* inputs, const double* noise, int numSamples, double* slewOut,
              double* saturationOut)
{
#if HWY_TARGET != HWY_SCALAR
    const hn::FixedTag<double, 2> d2;
    const hn::FixedTag<float, 2> df2;
    const auto inputScale = hn::Set(df2, run.lineMode ? InputBuffer::lineInputScale : 1.0f);
    const auto retain = hn::Set(d2, run.retain);
    const auto alpha = hn::Set(d2, run.alpha);
    const auto inverse = hn::Set(d2, run.inverseHeadroom);
    const auto noiseScale = hn::Set(d2, 3.0e-8);
    const auto driftScale = hn::Set(d2, 1.0e-7);
    const auto driftDecay = hn::Set(d2, 0.99999);
    const int count = 2 * numSamples;

    // The low-pass and the drift: two recursions of a multiplication and an addition each, side by
    // side, and the input to the slew limit, u unlimited, of every sample.
    {
        auto lowpass = hn::LoadU(d2, run.lowpass);
        auto drift = hn::LoadU(d2, run.drift);

        for (int i = 0; i < numSamples; ++i)
        {
            // Outside line mode the scale is 1, which leaves every float as it is.
            const auto x = hn::PromoteTo(d2, hn::Mul(hn::LoadU(df2, inputs + 2 * i), inputScale));
            lowpass = hn::Add(hn::Mul(lowpass, retain), hn::Mul(x, alpha));

            const auto left = hn::LoadU(d2, noise + 4 * i);
            const auto right = hn::LoadU(d2, noise + 4 * i + 2);
            const auto p = hn::InterleaveLower(d2, left, right);
            const auto q = hn::InterleaveUpper(d2, left, right);

            drift = hn::Mul(hn::Add(drift, hn::Mul(driftScale, q)), driftDecay);
            const auto noisy = hn::Add(hn::Add(lowpass, hn::Mul(noiseScale, p)), drift);
            hn::StoreU(hn::Mul(inverse, hn::PromoteTo(d2, hn::DemoteTo(df2, noisy))), d2, slewOut + 2 * i);
        }

        hn::StoreU(lowpass, d2, run.lowpass);
        hn::StoreU(drift, d2, run.drift);
    }

    if (numSamples <= 0)
        return;

    // The slew limit acts only on a step larger than the largest one: while no sample steps that far
    // from the last, every u is its input, and the limit's test, made on the same differences, changes
    // nothing. Otherwise the per-sample steps, in order.
    const hn::ScalableTag<double> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    static_assert(HWY_LANES(double) <= simd::maxDoubleLanes);
    HWY_ALIGN double stepPattern[simd::maxDoubleLanes];

    for (int lane = 0; lane < lanes; ++lane)
        stepPattern[lane] = run.maxSlewStep[lane % 2];

    const auto largestStep = hn::Load(d, stepPattern);
    bool steep = std::abs(slewOut[0] - run.slew[0]) > run.maxSlewStep[0] ||
                 std::abs(slewOut[1] - run.slew[1]) > run.maxSlewStep[1];
    int k = 2;

    for (; !steep && k + lanes <= count; k += lanes)
        steep = !hn::AllFalse(
            d,
            hn::Gt(hn::Abs(hn::Sub(hn::LoadU(d, slewOut + k), hn::LoadU(d, slewOut + k - 2))), largestStep));

    for (; !steep && k < count; ++k)
        steep = std::abs(slewOut[k] - slewOut[k - 2]) > run.maxSlewStep[k % 2];

    if (steep)
    {
        for (int w = 0; w < 2; ++w)
        {
            const double largest = run.maxSlewStep[w];
            double slew = run.slew[w];

            for (int i = w; i < count; i += 2)
            {
                double u = slewOut[i];
                const double step = u - slew;

                if (std::abs(step) > largest)
                    u = step > 0.0 ? slew + largest : slew - largest;

                slew = u;
                slewOut[i] = u;
            }
        }
    }

    run.slew[0] = slewOut[count - 2];
    run.slew[1] = slewOut[count - 1];

    // The saturation memory: at rest (at most 1e-6) it stays so until a sample passes the knee, and
    // applies to no sample before. Otherwise the per-sample steps, in order.
    const auto knee = hn::Set(d, 0.9);
    bool over = false;
    k = 0;

    for (; !over && k + lanes <= count; k += lanes)
        over = !hn::AllFalse(d, hn::Gt(hn::Abs(hn::LoadU(d, slewOut + k)), knee));

    for (; !over && k < count; ++k)
        over = std::abs(slewOut[k]) > 0.9;

    if (!over && run.saturation[0] <= 1.0e-6 && run.saturation[1] <= 1.0e-6)
    {
        const auto none = hn::Set(d, -1.0);
        k = 0;

        for (; k + lanes <= count; k += lanes)
            hn::StoreU(none, d, saturationOut + k);

        for (; k < count; ++k)
            saturationOut[k] = -1.0;

        return;
    }

    for (int w = 0; w < 2; ++w)
    {
        double saturation = run.saturation[w];

        for (int i = w; i < count; i += 2)
        {
            if (std::abs(slewOut[i]) > 0.9)
                saturation = std::min(saturation + 0.05, 1.0);

            if (saturation > 1.0e-6)
            {
                saturationOut[i] = saturation;
                saturation = saturation * 0.998;
            }
            else
            {
                saturationOut[i] = -1.0;
            }
        }

        run.saturation[w] = saturation;
    }
#else
    (void)run, (void)inputs, (void)noise, (void)numSamples, (void)slewOut, (void)saturationOut;
#endif
}
} // namespace inputBufferKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace inputBufferKernels
{
HWY_EXPORT(Shape);
HWY_EXPORT(RunPairs);

void runPairs(PairRun& run, const float* inputs, const double* noise, int numSamples, double* slew,
              double* saturationLevels) noexcept
{
    HWY_DYNAMIC_DISPATCH(RunPairs)(run, inputs, noise, numSamples, slew, saturationLevels);
}

void shape(const double* u, const double* saturation, int numSamples, double headroom, bool lineMode,
           float* out) noexcept
{
    HWY_DYNAMIC_DISPATCH(Shape)(u, saturation, numSamples, headroom, lineMode, out);
}
} // namespace inputBufferKernels
#endif
