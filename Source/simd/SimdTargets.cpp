// holdsPairs() is answered by each target itself: the file is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "simd/SimdTargets.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>
#include <hwy/targets.h>

#include "simd/SimdTargets.h"
#include "simd/VectorLimits.h"

HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE
{
static_assert(HWY_MAX_BYTES <= maxVectorBytes, "a target's vectors outgrow the stages' fixed lane arrays");

bool HoldsPairs()
{
    return HWY_TARGET != HWY_SCALAR;
}
} // namespace simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd
{
HWY_EXPORT(HoldsPairs);

bool holdsPairs() noexcept
{
    return HWY_DYNAMIC_DISPATCH(HoldsPairs)();
}

std::vector<Target> availableTargets()
{
    std::vector<Target> targets;

    for (const auto bits : hwy::SupportedAndGeneratedTargets())
        targets.push_back({bits, hwy::TargetName(bits)});

    return targets;
}

std::string currentTargetName()
{
    // The best supported target that every kernel was built for.
    const auto targets = hwy::SupportedAndGeneratedTargets();
    return targets.empty() ? std::string("none") : std::string(hwy::TargetName(targets.front()));
}

void warmDispatch()
{
    // A kernel's first call would otherwise detect the processor on the audio thread.
    if (!hwy::GetChosenTarget().IsInitialized())
        hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

ScopedTarget::ScopedTarget(const Target& target)
{
    hwy::SetSupportedTargetsForTest(target.bits);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

ScopedTarget::~ScopedTarget()
{
    hwy::SetSupportedTargetsForTest(0);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}
} // namespace simd
#endif
