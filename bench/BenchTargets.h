#pragma once

#include "BenchSignal.h"
#include "simd/SimdTargets.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace bench
{
/** Instruction sets this processor runs, best first: AVX-512, AVX2, SSE4 ... down to the portable
    fallback, so that a slow path on one of them shows on any machine.
*/
inline int numTargets()
{
    return static_cast<int>(simd::availableTargets().size());
}

/** Holds every kernel on the target whose index is the benchmark's argument, and names it in the
    label. ok() is false (and the run skipped) when this processor runs fewer targets.
*/
class OnTarget
{
public:
    OnTarget(benchmark::State& state, int argument)
    {
        const auto targets = simd::availableTargets();
        const auto index = static_cast<std::size_t>(state.range(argument));

        if (index >= targets.size())
        {
            state.SkipWithError("this processor runs fewer instruction sets");
            return;
        }

        scoped = std::make_unique<simd::ScopedTarget>(targets[index]);
        state.SetLabel(targets[index].name);
    }

    bool ok() const noexcept { return scoped != nullptr; }

private:
    std::unique_ptr<simd::ScopedTarget> scoped;
};

/** Every target index, as a benchmark's argument values; or every one but the best. */
inline std::vector<std::int64_t> everyTarget(int from = 0)
{
    std::vector<std::int64_t> indices;

    for (int index = from; index < numTargets(); ++index)
        indices.push_back(index);

    return indices;
}

/** Seconds of host-rate audio processed per CPU second. */
inline void reportRealtimeFactor(benchmark::State& state, int hostSamplesPerIteration)
{
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * hostSamplesPerIteration / hostRate,
                           benchmark::Counter::kIsRate);
}
} // namespace bench
