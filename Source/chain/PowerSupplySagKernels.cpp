// Compiled once per instruction set: the file is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "chain/PowerSupplySagKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "chain/PowerSupplySag.h"
#include "chain/PowerSupplySagKernels.h"
#include "dsp/StereoView.h"
#include "simd/OverlappedRecursions-inl.h"
#include "simd/VectorLimits.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace powerSupplySagKernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

void RunPairs(PairRun& r, const float* levels, float* scales, int numSamples)
{
#if HWY_TARGET == HWY_SCALAR
    // One lane holds no pair; the stage runs its per-sample code instead.
    (void)r;
    (void)levels;
    (void)scales;
    (void)numSamples;
#else
    if (numSamples <= 0)
        return;

    const hn::FixedTag<double, 2> d2;
    const hn::FixedTag<float, 2> df2;
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const int count = 2 * numSamples;
    const int padded = (count + lanes - 1) / lanes * lanes;

    // Room for a chunk of pairs, rounded up to whole vectors of the widest target.
    static_assert(HWY_LANES(double) <= simd::maxDoubleLanes);
    constexpr int room = 2 * StereoView::maxSamples + simd::maxDoubleLanes;
    HWY_ALIGN double followed[room];
    HWY_ALIGN double targetLevels[room];

    // The supply levels overwrite the envelopes they follow from once those are used up: a small working
    // set stays in the nearest cache.
    double* const envelopes = followed;
    double* const supplyLevels = followed;

    for (int i = count; i < padded; ++i)
        followed[i] = 0.0;

    const auto attack = hn::Set(d2, r.attackFactor);
    const auto release = hn::Set(d2, r.releaseFactor);
    const auto rate = hn::Set(d2, r.settlingRate);
    auto envelope = hn::LoadU(d2, r.envelope);
    auto level = hn::LoadU(d2, r.level);

    const auto follow = [&](int n)
    {
        const auto x = hn::Abs(hn::PromoteTo(d2, hn::LoadU(df2, levels + 2 * n)));
        const auto e = envelope;
        const auto factor = hn::IfThenElse(hn::Gt(x, e), attack, release);
        envelope = hn::Add(e, hn::Mul(hn::Sub(x, e), factor));
        hn::Store(envelope, d2, envelopes + 2 * n);
    };

    const auto settle = [&](int n)
    {
        const auto target = hn::Load(d2, targetLevels + 2 * n);
        level = hn::Add(level, hn::Mul(hn::Sub(target, level), rate));
        hn::Store(level, d2, supplyLevels + 2 * n);
    };

    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0);

    // std::clamp (v, 0, 1).
    const auto unitClamp = [&](decltype(zero) v)
    { return hn::IfThenElse(hn::Lt(v, zero), zero, hn::IfThenElse(hn::Lt(one, v), one, v)); };

    const auto idle = hn::Set(d, r.idleCurrent);
    const auto span = hn::Set(d, r.currentSpan);
    const auto resistance = hn::Set(d, r.sourceResistance);
    const auto milli = hn::Set(d, 0.001);
    const auto divisor = hn::Set(d, 450.0);

    // The target levels of pairs [from, to), in whole vectors.
    const auto targets = [&](int from, int to)
    {
        for (int i = 2 * from; i < 2 * to; i += lanes)
        {
            const auto loadAmount = unitClamp(hn::Load(d, envelopes + i));
            const auto current = hn::Add(idle, hn::Mul(span, loadAmount));
            const auto t = hn::Sub(one, hn::Div(hn::Mul(hn::Mul(resistance, current), milli), divisor));
            hn::Store(hn::IfThenElse(hn::Lt(t, zero), zero, t), d, targetLevels + i); // std::max (t, 0)
        }
    };

    simd::HWY_NAMESPACE::RunOverlapped(numSamples, follow, targets, settle);

    hn::StoreU(envelope, d2, r.envelope);
    hn::StoreU(level, d2, r.level);

    const auto depth = hn::Set(d, r.depth);
    const auto floor = hn::Set(df, PowerSupplySag::minimumScale);

    for (int i = 0; i < padded; i += lanes)
    {
        const auto v = unitClamp(hn::Sub(one, hn::Mul(depth, hn::Sub(one, hn::Load(d, supplyLevels + i)))));
        const auto narrow = hn::DemoteTo(df, v);
        const auto scale = hn::IfThenElse(hn::Lt(narrow, floor), floor, narrow); // std::max (v, floor)

        if (i + lanes <= count)
        {
            hn::StoreU(scale, df, scales + i);
        }
        else
        {
            HWY_ALIGN float tail[simd::maxDoubleLanes];
            hn::Store(scale, df, tail);
            std::copy(tail, tail + (count - i), scales + i);
        }
    }
#endif
}
} // namespace powerSupplySagKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace powerSupplySagKernels
{
HWY_EXPORT(RunPairs);

void runPairs(PairRun& run, const float* levels, float* scales, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH(RunPairs)(run, levels, scales, numSamples);
}
} // namespace powerSupplySagKernels
#endif
