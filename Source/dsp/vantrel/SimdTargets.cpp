#include "dsp/vantrel/SimdTargets.h"

#include <hwy/highway.h>
#include <hwy/targets.h>

namespace vantrel::simd
{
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
} // namespace vantrel::simd
