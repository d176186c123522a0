// A fixed amount of work for one stage, for exact instruction counts where nothing can be timed (arm64
// under qemu, scripts/bench --profile-arm64): dravenhold_stage_driver <input|oversampler2|oversampler4>
// <blocks of 512> [target]. Stereo, 48 kHz, the stage called as the processor calls it. The DSP library
// alone: it builds for any target in seconds.

#include "BenchSignal.h"

#include "TargetByName.h"
#include "chain/InputBuffer.h"
#include "dsp/vantrel/Oversampler.h"
#include "simd/SimdTargets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr int numChannels = 2;

using Signal = std::array<std::vector<float>, numChannels>;

double runInputBuffer(const Signal& signal, int numBlocks)
{
    InputBuffer stage;
    stage.prepare(bench::hostRate, numChannels);
    bench::SignalCursor cursor(signal[0].size());
    std::array<std::vector<float>, numChannels> work{std::vector<float>(blockSize),
                                                     std::vector<float>(blockSize)};
    double checksum = 0.0;

    for (int block = 0; block < numBlocks; ++block)
    {
        const auto start = cursor.next(blockSize);

        for (int c = 0; c < numChannels; ++c)
            std::copy_n(signal[static_cast<std::size_t>(c)].data() + start, blockSize,
                        work[static_cast<std::size_t>(c)].data());

        stage.setLineMode(false);
        stage.setSupplyVoltage(18.0);

        // In chunks, as the processor cuts a host block.
        for (int from = 0; from < blockSize; from += StereoView::maxSamples)
        {
            StereoView view;
            view.channels[0] = work[0].data() + from;
            view.channels[1] = work[1].data() + from;
            view.numChannels = numChannels;
            view.numSamples = std::min(StereoView::maxSamples, blockSize - from);
            stage.processBlock(view);
        }

        checksum += static_cast<double>(work[0][blockSize - 1]);
    }

    return checksum;
}

double runOversampler(const Signal& signal, int numBlocks, int factor)
{
    vantrel::Oversampler<float> stage;
    stage.prepare(blockSize, factor);
    stage.reset();
    bench::SignalCursor cursor(signal[0].size());
    vantrel::compat::AudioBuffer<float> work;
    work.setSize(blockSize, numChannels);
    double checksum = 0.0;

    for (int block = 0; block < numBlocks; ++block)
    {
        const auto start = cursor.next(blockSize);

        for (int c = 0; c < numChannels; ++c)
            std::copy_n(signal[static_cast<std::size_t>(c)].data() + start, blockSize,
                        work.getWritePointer(c));

        stage.upsample(work, blockSize);
        stage.downsample(work, blockSize);
        checksum += static_cast<double>(work.getWritePointer(0)[blockSize - 1]);
    }

    return checksum;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <input|oversampler2|oversampler4> <blocks> [target]\n", argv[0]);
        return 1;
    }

    std::unique_ptr<simd::ScopedTarget> onTarget;

    if (argc > 3)
    {
        onTarget = bench::holdTargetNamed(argv[3]);
        if (onTarget == nullptr)
            return 1;
    }

    const Signal signal{bench::guitarLikeSignal(0), bench::guitarLikeSignal(1)};
    const int numBlocks = std::atoi(argv[2]);
    double checksum = 0.0;

    if (std::strcmp(argv[1], "input") == 0)
        checksum = runInputBuffer(signal, numBlocks);
    else if (std::strcmp(argv[1], "oversampler2") == 0)
        checksum = runOversampler(signal, numBlocks, 2);
    else if (std::strcmp(argv[1], "oversampler4") == 0)
        checksum = runOversampler(signal, numBlocks, 4);
    else
    {
        std::fprintf(stderr, "no stage %s\n", argv[1]);
        return 1;
    }

    // Printed so that the work cannot be optimised away, and as a quick check between variants.
    std::printf("%s, %d blocks of %d: checksum %.9g\n", argv[1], numBlocks, blockSize, checksum);
    return 0;
}
