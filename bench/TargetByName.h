#pragma once

#include "simd/SimdTargets.h"

#include <cstdio>
#include <memory>

namespace bench
{
/** Holds every vector kernel on the instruction set of that name for as long as the result lives; null,
    with a message, when this processor does not run it.
*/
inline std::unique_ptr<simd::ScopedTarget> holdTargetNamed(const char* name)
{
    for (const auto& target : simd::availableTargets())
        if (target.name == name)
            return std::make_unique<simd::ScopedTarget>(target);

    std::fprintf(stderr, "this processor does not run target %s\n", name);
    return nullptr;
}
} // namespace bench
