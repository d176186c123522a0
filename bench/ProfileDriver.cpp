// A fixed amount of work for valgrind --tool=callgrind, whose instruction counts are exact where timings
// on a shared machine are not: dravenhold_profile <factor> <driven 0|1> <blocks of 512> [target]. The target
// names the instruction set the vector kernels run on (valgrind runs no AVX-512: AVX2 there).

#include "BenchProcessor.h"
#include "BenchSignal.h"
#include "TargetByName.h"
#include "simd/SimdTargets.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s <factor 1|2|4> <driven 0|1> <blocks> [target]\n", argv[0]);
        return 1;
    }

    std::unique_ptr<simd::ScopedTarget> onTarget;

    if (argc > 4)
    {
        onTarget = bench::holdTargetNamed(argv[4]);
        if (onTarget == nullptr)
            return 1;
    }

    const int factor = std::atoi(argv[1]);
    const auto setting = std::atoi(argv[2]) != 0 ? bench::driven : bench::defaults;
    const int numBlocks = std::atoi(argv[3]);
    constexpr int blockSize = 512;

    juce::ScopedJuceInitialiser_GUI framework;
    QuenfordAudioProcessor processor;
    bench::configure(processor, factor, setting);
    processor.prepareToPlay(bench::hostRate, blockSize);

    const std::vector<float> signal[2] = {bench::guitarLikeSignal(0, bench::signalLevel(setting)),
                                          bench::guitarLikeSignal(1, bench::signalLevel(setting))};
    bench::SignalCursor cursor(signal[0].size());
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    double checksum = 0.0;

    for (int block = 0; block < numBlocks; ++block)
    {
        const auto start = cursor.next(blockSize);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, signal[c].data() + start, blockSize);

        processor.processBlock(buffer, midi);
        checksum += static_cast<double>(buffer.getSample(0, blockSize - 1));
    }

    // Printed so that the work cannot be optimised away, and as a quick sanity check between variants.
    std::printf("factor %d, %s, %d blocks of %d: checksum %.9g\n", processor.getActiveOversamplingFactor(),
                setting == bench::driven ? "driven" : "defaults", numBlocks, blockSize, checksum);
    return 0;
}
