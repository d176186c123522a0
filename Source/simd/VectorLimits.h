#pragma once

namespace simd
{
/** The widest vector any kernel target may have: SVE's architectural limit of 2048 bits. Stages size
    their fixed lane arrays by it, and every kernel file checks its targets against it at compile time.
*/
constexpr int maxVectorBytes = 256;
constexpr int maxDoubleLanes = maxVectorBytes / 8;
constexpr int maxFloatLanes = maxVectorBytes / 4;
} // namespace simd
