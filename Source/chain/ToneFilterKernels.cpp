// Compiled once per instruction set: the file is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "chain/ToneFilterKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "chain/ToneFilterKernels.h"

HWY_BEFORE_NAMESPACE();
namespace toneFilterKernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

void RunPairs(const float* coefficients, float* state, float* pairs, int numSamples)
{
#if HWY_TARGET == HWY_SCALAR
    // One lane holds no pair; the stage runs its channels one after the other instead.
    (void)coefficients;
    (void)state;
    (void)pairs;
    (void)numSamples;
#else
    const hn::FixedTag<float, 2> d;
    const auto b0 = hn::LoadU(d, coefficients), b1 = hn::LoadU(d, coefficients + 2);
    const auto b2 = hn::LoadU(d, coefficients + 4), a1 = hn::LoadU(d, coefficients + 6);
    const auto a2 = hn::LoadU(d, coefficients + 8);
    auto x1 = hn::LoadU(d, state), x2 = hn::LoadU(d, state + 2);
    auto y1 = hn::LoadU(d, state + 4), y2 = hn::LoadU(d, state + 6);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = hn::LoadU(d, pairs + 2 * i);
        const auto feedForward = hn::Add(hn::Add(hn::Mul(b0, x), hn::Mul(b1, x1)), hn::Mul(b2, x2));
        const auto y = hn::Sub(hn::Sub(feedForward, hn::Mul(a1, y1)), hn::Mul(a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        hn::StoreU(y, d, pairs + 2 * i);
    }

    hn::StoreU(x1, d, state);
    hn::StoreU(x2, d, state + 2);
    hn::StoreU(y1, d, state + 4);
    hn::StoreU(y2, d, state + 6);
#endif
}
} // namespace toneFilterKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace toneFilterKernels
{
HWY_EXPORT(RunPairs);

void runPairs(const float* coefficients, float* state, float* pairs, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH(RunPairs)(coefficients, state, pairs, numSamples);
}
} // namespace toneFilterKernels
#endif
