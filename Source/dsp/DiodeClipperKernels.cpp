// Compiled once per instruction set: the file is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/DiodeClipperKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/DiodeClipperKernels.h"
#include "dsp/StereoView.h"
#include "simd/OverlappedRecursions-inl.h"
#include "simd/VectorLimits.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace diodeClipperKernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

void RunPairs(PairRun& b, float* pairs, int numSamples)
{
#if HWY_TARGET == HWY_SCALAR
    // One lane holds no pair; the stage runs its channels one after the other instead.
    (void)b;
    (void)pairs;
    (void)numSamples;
#else
    const hn::FixedTag<double, 2> d2;
    const hn::FixedTag<float, 2> df2;
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int lanes = static_cast<int>(hn::Lanes(d));
    if (numSamples <= 0)
        return;

    const int count = 2 * numSamples;
    const int padded = (count + lanes - 1) / lanes * lanes;

    // Room for a chunk of pairs, rounded up to whole vectors of the widest target; the padding zeros.
    static_assert(HWY_LANES(double) <= simd::maxDoubleLanes);
    constexpr int room = 2 * StereoView::maxSamples + simd::maxDoubleLanes;
    HWY_ALIGN double levels[room];
    HWY_ALIGN double factors[room];

    // Two arrays serve four stages, each value overwriting one its stage has used up: a small working
    // set stays in the nearest cache.
    double* const driven = levels;     // the drive-scaled high-pass outputs,
    double* const junctions = levels;  // then the junction voltages smoothed from them;
    double* const smoothing = factors; // the smoothing factors,
    double* const shaped = factors;    // then the shaped outputs

    for (int i = count; i < padded; ++i)
        levels[i] = 0.0;

    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0);
    const auto hpCoefficient = hn::Set(d2, b.hpCoefficient);
    const auto driveGain = hn::Set(d2, b.driveGain);
    auto hpInput = hn::LoadU(d2, b.hpInput);
    auto hpOutput = hn::LoadU(d2, b.hpOutput);
    auto junction = hn::LoadU(d2, b.junction);

    const auto highPass = [&](int n)
    {
        const auto x = hn::PromoteTo(d2, hn::LoadU(df2, pairs + 2 * n));
        const auto y = hn::Mul(hpCoefficient, hn::Sub(hn::Add(hpOutput, x), hpInput));
        hpInput = x;
        hpOutput = y;
        hn::Store(hn::Mul(driveGain, y), d2, driven + 2 * n);
    };

    const auto smooth = [&](int n)
    {
        const auto v = hn::Load(d2, driven + 2 * n);
        const auto g = hn::Load(d2, smoothing + 2 * n);
        junction = hn::Add(junction, hn::Mul(g, hn::Sub(v, junction)));
        hn::Store(junction, d2, junctions + 2 * n);
    };

    const auto samplePeriod = hn::Set(d, b.samplePeriod);
    const auto junctionTimeConstant = hn::Set(d, b.junctionTimeConstant);
    const auto ten = hn::Set(d, 10.0);
    const auto sevenTenths = hn::Set(d, 0.7);
    const auto smallest = hn::Set(d, 0.001);

    // The smoothing factors of pairs [from, to), in whole vectors.
    const auto smoothingFactors = [&](int from, int to)
    {
        for (int i = 2 * from; i < 2 * to; i += lanes)
        {
            const auto v = hn::Load(d, driven + i);
            const auto limited = hn::Min(ten, hn::Abs(v)); // std::min (|v|, 10)
            const auto tau =
                hn::Div(junctionTimeConstant, hn::Sqrt(hn::Add(one, hn::Div(limited, sevenTenths))));
            const auto rawG = hn::Div(samplePeriod, hn::Add(tau, samplePeriod));
            hn::Store(hn::Min(one, hn::Max(smallest, rawG)), d, smoothing + i); // std::clamp (g, 0.001, 1)
        }
    };

    // Both recursions wait on their own previous result every sample.
    simd::HWY_NAMESPACE::RunOverlapped(numSamples, highPass, smoothingFactors, smooth);

    hn::StoreU(hpInput, d2, b.hpInput);
    hn::StoreU(hpOutput, d2, b.hpOutput);
    hn::StoreU(junction, d2, b.junction);

    {
        const auto knee = hn::Set(d, b.kneeSharpness);
        const auto negativeKnee = hn::Neg(knee);
        const auto resistance = hn::Set(d, b.seriesResistance);
        const auto threshold = hn::Set(d, b.threshold);
        const auto negativeThreshold = hn::Set(d, b.negativeThreshold);
        const auto milli = hn::Set(d, 0.001);
        HWY_ALIGN double exponents[simd::maxDoubleLanes];
        HWY_ALIGN double pastLanes[simd::maxDoubleLanes];

        for (int i = 0; i < padded; i += lanes)
        {
            const auto s = hn::Load(d, junctions + i);
            const auto positive = hn::Gt(s, zero);
            const auto abovePositive = hn::And(positive, hn::Gt(s, threshold));
            const auto negated = hn::Neg(s);
            const auto belowNegative = hn::AndNot(positive, hn::Gt(negated, negativeThreshold));
            const auto past = hn::Or(abovePositive, belowNegative);
            auto out = s;

            if (!hn::AllFalse(d, past))
            {
                // o = s - vt on the positive side, -s - vn on the negative side.
                const auto o =
                    hn::IfThenElse(abovePositive, hn::Sub(s, threshold), hn::Sub(negated, negativeThreshold));

                hn::Store(hn::Mul(negativeKnee, o), d, exponents);
                hn::Store(hn::VecFromMask(d, past), d, pastLanes);

                for (int lane = 0; lane < lanes; ++lane)
                    exponents[lane] = pastLanes[lane] != 0.0 ? kneeExponential(exponents[lane]) : 0.0;

                const auto bend = hn::Div(hn::Sub(one, hn::Load(d, exponents)), knee);
                const auto tail = hn::Mul(hn::Mul(resistance, o), milli);
                const auto base = hn::IfThenElse(abovePositive, threshold, negativeThreshold);
                const auto magnitude = hn::Add(hn::Add(base, bend), tail);
                const auto shaped = hn::IfThenElse(abovePositive, magnitude, hn::Neg(magnitude));
                out = hn::IfThenElse(past, shaped, out);
            }

            hn::Store(out, d, shaped + i);
        }
    }

    // Reverse recovery acts only above a tenth. When neither the stored levels nor a fresh start reach
    // that, it changes no sample: the outputs are the compensated shapes, and the stored level is the
    // starting one after any positive-to-negative swing, else it stays.
    const bool mayAct = b.recoveryStart > 0.1 || b.recovery[0] > 0.1 || b.recovery[1] > 0.1;

    if (!mayAct)
    {
        const auto compensation = hn::Set(d, b.compensation);

        for (int i = 0; i + lanes <= count; i += lanes)
            hn::StoreU(hn::DemoteTo(df, hn::Mul(hn::Load(d, shaped + i), compensation)), df, pairs + i);

        for (int i = count / lanes * lanes; i < count; ++i)
            pairs[i] = static_cast<float>(shaped[i] * b.compensation);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Branch-free: the swings are unpredictable.
            bool swing = b.previous[ch] > 0.0 && shaped[ch] < 0.0;

            for (int n = 1; n < numSamples; ++n)
                swing |= (pairs[2 * n - 2 + ch] > 0.0f) & (shaped[2 * n + ch] < 0.0);

            if (swing)
                b.recovery[ch] = b.recoveryStart;

            b.previous[ch] = static_cast<double>(pairs[2 * numSamples - 2 + ch]);
        }

        return;
    }

    const auto recoveryStart = hn::Set(d2, b.recoveryStart);
    const auto compensation = hn::Set(d2, b.compensation);
    const auto zero2 = hn::Zero(d2);
    const auto one2 = hn::Set(d2, 1.0);
    auto recovery = hn::LoadU(d2, b.recovery);
    auto previous = hn::LoadU(d2, b.previous);

    for (int n = 0; n < numSamples; ++n)
    {
        auto out = hn::Load(d2, shaped + 2 * n);
        const auto swing = hn::And(hn::Gt(previous, zero2), hn::Lt(out, zero2));
        const auto level = hn::IfThenElse(swing, recoveryStart, recovery);
        const auto acting = hn::Gt(level, hn::Set(d2, 0.1));

        if (!hn::AllFalse(d2, acting))
        {
            const auto overshoot = hn::Mul(hn::Mul(previous, hn::Set(d2, 0.015)), hn::Min(one2, level));
            out = hn::IfThenElse(acting, hn::Add(out, overshoot), out);
        }

        recovery = hn::IfThenElse(acting, hn::Mul(hn::Set(d2, 0.7), level), level);

        const auto result = hn::DemoteTo(df2, hn::Mul(out, compensation));
        previous = hn::PromoteTo(d2, result);
        hn::StoreU(result, df2, pairs + 2 * n);
    }

    hn::StoreU(recovery, d2, b.recovery);
    hn::StoreU(previous, d2, b.previous);
#endif
}
} // namespace diodeClipperKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace diodeClipperKernels
{
HWY_EXPORT(RunPairs);

void runPairs(PairRun& run, float* pairs, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH(RunPairs)(run, pairs, numSamples);
}
} // namespace diodeClipperKernels
#endif
