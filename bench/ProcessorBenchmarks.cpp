// The whole processor as a host drives it (stereo, 48 kHz), and the cost of an instance: the memory a
// prepared processor holds and the time to construct and prepare one.

#include "BenchProcessor.h"
#include "BenchSignal.h"
#include "BenchTargets.h"
#include "HeapUsage.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace
{
constexpr int numChannels = 2;

using bench::Setting;

void processBlock(benchmark::State& state)
{
    const auto factor = static_cast<int>(state.range(0));
    const auto blockSize = static_cast<int>(state.range(1));
    const auto setting = static_cast<Setting>(state.range(2));
    const bench::OnTarget onTarget(state, 3);
    if (!onTarget.ok())
        return;

    QuenfordAudioProcessor processor;
    bench::configure(processor, factor, setting);
    processor.prepareToPlay(bench::hostRate, blockSize);

    if (processor.getActiveOversamplingFactor() != factor)
    {
        state.SkipWithError("the oversampling factor did not take");
        return;
    }

    const auto level = bench::signalLevel(setting);
    const std::vector<float> signal[numChannels] = {bench::guitarLikeSignal(0, level),
                                                    bench::guitarLikeSignal(1, level)};
    bench::SignalCursor cursor(signal[0].size());
    juce::AudioBuffer<float> buffer(numChannels, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        const auto start = cursor.next(blockSize);

        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom(c, 0, signal[c].data() + start, blockSize);

        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

    bench::reportRealtimeFactor(state, blockSize);
}
BENCHMARK(processBlock)
    ->ArgNames({"factor", "block", "driven", "target"})
    ->ArgsProduct({{1, 2, 4}, {64, 512}, {bench::defaults, bench::driven}, {0}});

// Defaults at block 512 on the other instruction sets the processor has (target 0 is the best, above).
BENCHMARK(processBlock)
    ->ArgNames({"factor", "block", "driven", "target"})
    ->ArgsProduct({{1, 2, 4}, {512}, {bench::defaults}, bench::everyTarget(1)});

//==============================================================================
std::unique_ptr<QuenfordAudioProcessor> makePreparedProcessor(int factor)
{
    auto processor = std::make_unique<QuenfordAudioProcessor>();
    bench::configure(*processor, factor, bench::defaults);
    processor->prepareToPlay(bench::hostRate, 512);
    return processor;
}

// Memory is measured once, outside the timed loop: the object itself plus what it holds on the heap.
void constructAndPrepare(benchmark::State& state)
{
    const auto factor = static_cast<int>(state.range(0));

    // The framework builds some shared tables on first use; they are not the instance's.
    makePreparedProcessor(factor).reset();

    const auto before = bench::heapBytesInUse();
    auto held = makePreparedProcessor(factor);
    const auto after = bench::heapBytesInUse();
    held.reset();

    for (auto _ : state)
    {
        auto processor = makePreparedProcessor(factor);
        benchmark::DoNotOptimize(processor.get());

        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }

    state.counters["heapBytes"] = static_cast<double>(after) - static_cast<double>(before);
    state.counters["objectBytes"] = static_cast<double>(sizeof(QuenfordAudioProcessor));
}
BENCHMARK(constructAndPrepare)->ArgName("factor")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
} // namespace

// Processors need the framework's message manager, as inside a host.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize(&argc, argv);

    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
