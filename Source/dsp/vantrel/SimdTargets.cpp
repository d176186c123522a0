#include "dsp/vantrel/SimdTargets.h"

#include <hwy/highway.h>
#include <hwy/targets.h>

namespace vantrel::simd
{
#if defined(HWY_COMPILE_ONLY_STATIC)
// A profiling build: the one instruction set the compiler flags chose, called directly.
std::vector<Target> availableTargets()
{
    return {{HWY_STATIC_TARGET, hwy::TargetName(HWY_STATIC_TARGET)}};
}

std::string currentTargetName()
{
    return hwy::TargetName(HWY_STATIC_TARGET);
}

ScopedTarget::ScopedTarget(const Target&) {}

ScopedTarget::~ScopedTarget() = default;
#else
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
#endif
} // namespace vantrel::simd
