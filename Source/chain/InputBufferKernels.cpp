// Compiled once per instruction set: the file is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "chain/InputBufferKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "chain/InputBuffer.h"
#include "chain/InputBufferKernels.h"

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
    const hn::FixedTag<double, 2> d;
    const hn::FixedTag<float, 2> df;
    const auto inputScale = hn::Set(df, run.lineMode ? InputBuffer::lineInputScale : 1.0f);
    const auto retain = hn::Set(d, run.retain);
    const auto alpha = hn::Set(d, run.alpha);
    const auto inverse = hn::Set(d, run.inverseHeadroom);
    const auto maxStep = hn::LoadU(d, run.maxSlewStep);
    const auto noiseScale = hn::Set(d, 3.0e-8);
    const auto driftScale = hn::Set(d, 1.0e-7);
    const auto driftDecay = hn::Set(d, 0.99999);
    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0);
    const auto knee = hn::Set(d, 0.9);
    const auto rise = hn::Set(d, 0.05);
    const auto floor = hn::Set(d, 1.0e-6);
    const auto decay = hn::Set(d, 0.998);
    const auto none = hn::Set(d, -1.0);

    // std::min (x, 1.0); the level is never NaN (it starts at 0 and only rises by 0.05 and decays), so
    // the vector minimum gives the same.
    const auto minOfRiseAndOne = [&](decltype(zero) x) { return hn::Min(x, one); };

    auto lowpass = hn::LoadU(d, run.lowpass);
    auto drift = hn::LoadU(d, run.drift);
    auto saturation = hn::LoadU(d, run.saturation);
    auto slew = hn::LoadU(d, run.slew);

    for (int i = 0; i < numSamples; ++i)
    {
        // Outside line mode the scale is 1, which leaves every float as it is.
        const auto x = hn::PromoteTo(d, hn::Mul(hn::LoadU(df, inputs + 2 * i), inputScale));
        lowpass = hn::Add(hn::Mul(lowpass, retain), hn::Mul(x, alpha));

        const auto left = hn::LoadU(d, noise + 4 * i);
        const auto right = hn::LoadU(d, noise + 4 * i + 2);
        const auto p = hn::InterleaveLower(d, left, right);
        const auto q = hn::InterleaveUpper(d, left, right);

        drift = hn::Mul(hn::Add(drift, hn::Mul(driftScale, q)), driftDecay);
        const auto noisy = hn::Add(hn::Add(lowpass, hn::Mul(noiseScale, p)), drift);

        auto u = hn::Mul(inverse, hn::PromoteTo(d, hn::DemoteTo(df, noisy)));
        const auto step = hn::Sub(u, slew);
        const auto limited =
            hn::IfThenElse(hn::Gt(step, zero), hn::Add(slew, maxStep), hn::Sub(slew, maxStep));
        u = hn::IfThenElse(hn::Gt(hn::Abs(step), maxStep), limited, u);
        slew = u;
        hn::StoreU(u, d, slewOut + 2 * i);

        // Both outcomes of the knee worked out from the last level, so that the choice (which waits on
        // this sample's input, not on the level) comes last. Over the knee the level is at least 0.05,
        // so it always applies and decays; otherwise it does while above the floor.
        const auto raised = minOfRiseAndOne(hn::Add(saturation, rise));
        const auto over = hn::Gt(hn::Abs(u), knee);
        const auto active = hn::Gt(saturation, floor);
        hn::StoreU(hn::IfThenElse(over, raised, hn::IfThenElse(active, saturation, none)), d,
                   saturationOut + 2 * i);
        saturation = hn::IfThenElse(over, hn::Mul(raised, decay),
                                    hn::IfThenElse(active, hn::Mul(saturation, decay), saturation));
    }

    hn::StoreU(lowpass, d, run.lowpass);
    hn::StoreU(drift, d, run.drift);
    hn::StoreU(saturation, d, run.saturation);
    hn::StoreU(slew, d, run.slew);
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
