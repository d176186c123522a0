#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

/** Which instruction set the vector kernels of every stage run on. Each stage keeps its kernels in its
    own …Kernels.cpp, compiled once per instruction set; the processor's choice among them is global.
*/
namespace simd
{
/** One instruction set the vector kernels were compiled for: SSSE3, SSE4, AVX2, AVX3 (AVX-512), NEON,
    SVE, EMU128 (plain C++ in place of vectors) and so on.
*/
struct Target
{
    std::int64_t bits;
    std::string name;
};

/** Prints the target by name, for test reports. */
inline void PrintTo(const Target& target, std::ostream* stream)
{
    *stream << target.name;
}

/** The compiled targets this processor runs, best first. */
std::vector<Target> availableTargets();

/** The target the kernels dispatch to now. */
std::string currentTargetName();

/** Detects the processor and fixes the dispatch choice now, so that the audio thread never does it on a
    kernel's first call. Idempotent; call from preparation.
*/
void warmDispatch();

/** Whether the chosen target holds a left/right pair in one register. Every stage with a pair kernel
    asks this, and runs its per-sample code channel by channel where it says no (the one-lane target).
*/
bool holdsPairs() noexcept;

/** While alive, every kernel runs on the given target instead of the best one: for tests that hold each
    target against the plain code, and for benchmarks. Not thread-safe; the dispatch choice is global.
*/
class ScopedTarget
{
public:
    explicit ScopedTarget(const Target& target);
    ~ScopedTarget();

    ScopedTarget(const ScopedTarget&) = delete;
    ScopedTarget& operator=(const ScopedTarget&) = delete;
};
} // namespace simd
