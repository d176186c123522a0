// Each stage of the chain alone, called the way the processor calls it: stereo, 48 kHz, blocks of 512
// through the block entry in chunks of at most StereoView::maxSamples at the stage's own rate. The
// realtime counter is in host-rate audio, so the stages' figures combine into the whole chain's. The
// per-sample calls (same samples, more calls) are measured beside the block entry. Every block entry runs
// on each instruction set the processor has (the last argument, labelled with the target's name).

#include "BenchSignal.h"
#include "BenchTargets.h"

#include "chain/InputBuffer.h"
#include "chain/PowerSupplySag.h"
#include "chain/RcFilter.h"
#include "chain/ToneFilter.h"
#include "dsp/DiodeClipper.h"
#include "dsp/vantrel/Oversampler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Every benchmark advances its cursor by this many host samples per iteration and reports its
// realtime figure with it. The clipper is the exception: it reads blockSize × factor samples per
// iteration but still reports blockSize.
constexpr int blockSize = 512;
constexpr int numChannels = 2;

// The processor's defaults: drive 3 of 20, 35 degrees.
constexpr float defaultDrive = 3.0f / 20.0f;
// Passed unchanged to every clipper call, so no benchmark changes the temperature between blocks.
constexpr float defaultTemperature = 35.0f;

// Each benchmark owns one signal. Both channels share one cursor, so the left and right blocks of
// an iteration always start at the same index.
struct StereoSignal
{
    // Channel 0 carries partials built on 110 Hz and channel 1 on 165 Hz (110 × 1.5). Both are one
    // second long at the default level of 0.5.
    std::array<std::vector<float>, numChannels> channels{bench::guitarLikeSignal(0),
                                                         bench::guitarLikeSignal(1)};
    // The cursor wraps instead of straddling the end. With 48000 samples and blocks of 512, 93
    // blocks fit (47616 samples) and the 94th starts again at 0. Blocks of 2048 wrap after 23
    // blocks.
    bench::SignalCursor cursor{channels[0].size()};

    // This does no bounds check. The cursor keeps start plus the block length within the signal.
    const float* at(int channel, std::size_t start) const
    {
        return channels[static_cast<std::size_t>(channel)].data() + start;
    }
};

// Calls process (view) over numSamples samples of both channels, chunk by chunk, as the processor does.
template <typename Process>
void inChunks(float* left, float* right, int numSamples, Process&& process)
{
    // The last chunk is shorter when numSamples is not a multiple of maxSamples, since numSamples
    // - start caps it. A numSamples of 0 runs no chunk at all.
    for (int start = 0; start < numSamples; start += StereoView::maxSamples)
    {
        StereoView view;
        // The view points into the caller's buffers, so a stage that writes through it works in
        // place on left and right.
        view.channels[0] = left + start;
        view.channels[1] = right + start;
        view.numChannels = numChannels;
        view.numSamples = std::min(StereoView::maxSamples, numSamples - start);
        process(view);
    }
}

// This is the per-sample path. sink holds one value per sample index, and channel 1 overwrites
// channel 0's value, which is enough to keep the calls from being optimised away.
void inputBuffer(benchmark::State& state)
{
    StereoSignal signal;
    InputBuffer stage;
    stage.prepare(bench::hostRate, numChannels);
    std::array<float, blockSize> sink{};

    for (auto _ : state)
    {
        const auto start = signal.cursor.next(blockSize);
        // The setters sit inside the timed loop, once per block, in both the per-sample and the
        // block variant, so the two stay comparable.
        stage.setLineMode(false);
        stage.setSupplyVoltage(18.0);

        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < numChannels; ++c)
                sink[static_cast<std::size_t>(i)] = stage.processSample(c, signal.at(c, start)[i]);

        benchmark::DoNotOptimize(sink.data());
    }

    bench::reportRealtimeFactor(state, blockSize);
}
BENCHMARK(inputBuffer);

void inputBufferBlock(benchmark::State& state)
{
    // If the index runs past this processor's targets, this skips before any setup, and no stage
    // is built.
    const bench::OnTarget onTarget(state, 0);
    if (!onTarget.ok())
        return;

    StereoSignal signal;
    InputBuffer stage;
    stage.prepare(bench::hostRate, numChannels);
    // The block entry writes in place, so each iteration copies fresh input into work. That copy
    // is timed too.
    std::array<std::array<float, blockSize>, numChannels> work{};

    for (auto _ : state)
    {
        const auto start = signal.cursor.next(blockSize);
        stage.setLineMode(false);
        stage.setSupplyVoltage(18.0);

        for (int c = 0; c < numChannels; ++c)
            std::copy_n(signal.at(c, start), blockSize, work[static_cast<std::size_t>(c)].data());

        inChunks(work[0].data(), work[1].data(), blockSize,
                 [&](StereoView view) { stage.processBlock(view); });
        benchmark::DoNotOptimize(work.data());
    }

    bench::reportRealtimeFactor(state, blockSize);
}
BENCHMARK(inputBufferBlock)->ArgName("target")->ArgsProduct({bench::everyTarget()});

void powerSupplySag(benchmark::State& state)
{
    StereoSignal signal;
    PowerSupplySag stage;
    stage.prepare(bench::hostRate, numChannels);
    // The argument 18 selects the 18 V profile. Any other value, here 9, selects the 9 V profile.
    const auto profile = state.range(0) == 18 ? SupplyProfile::eighteenVolt() : SupplyProfile::nineVolt();
    // The values returned in every iteration add up here, so their computation stays live.
    float sum = 0.0f;

    for (auto _ : state)
    {
        const auto start = signal.cursor.next(blockSize);

        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < numChannels; ++c)
                sum += stage.process(c, std::abs(signal.at(c, start)[i]), profile);

        benchmark::DoNotOptimize(sum);
    }

    bench::reportRealtimeFactor(state, blockSize);
}
BENCHMARK(powerSupplySag)->ArgName("volts")->Arg(18)->Arg(9);

// Both channels through the block entry, as the processor runs them.
void powerSupplySagBlock(benchmark::State& state)
{
    const bench::OnTarget onTarget(state, 0);
    if (!onTarget.ok())
        return;

    StereoSignal signal;
    PowerSupplySag stage;
    stage.prepare(bench::hostRate, numChannels);
    const auto profile = SupplyProfile::eighteenVolt();
    std::array<std::array<float, blockSize>, numChannels> work{}, scales{};

    for (auto _ : state)
    {
        const auto start = signal.cursor.next(blockSize);

        for (int c = 0; c < numChannels; ++c)
            std::copy_n(signal.at(c, start), blockSize, work[static_cast<std::size_t>(c)].data());

        inChunks(work[0].data(), work[1].data(), blockSize,
                 [&](StereoView view)
                 {
                     // view[0] points into work[0], so subtracting work[0]'s start gives the
                     // chunk's first sample. The scales are then written at the same positions;
                     // for the second chunk the offset equals StereoView::maxSamples.
                     const auto offset = view[0] - work[0].data();
                     float* const out[numChannels] = {scales[0].data() + offset, scales[1].data() + offset};
                     stage.processBlock(view, out, profile);
                 });
        benchmark::DoNotOptimize(scales.data());
    }

    bench::reportRealtimeFactor(state, blockSize);
}
BENCHMARK(powerSupplySagBlock)->ArgName("target")->ArgsProduct({bench::everyTarget()});

void highPass(benchmark::State& state)
{
    StereoSignal signal;
    // Each RcFilter is mono, so each channel gets its own section and its own state.
    std::array<RcFilter, numChannels> stage;
    std::array<float, blockSize> sink{};

    for (auto& section : stage)
        section.prepare(bench::hostRate);

    for (auto _ : state)
    {
        const auto start = signal.cursor.next(blockSize);

        // The cutoff is set every block inside the timed loop, just as the other stages' setters
        // are.
        for (auto& section : stage)
            section.setCutoff(80.0);

        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < numChannels; ++c)
                sink[static_cast<std::size_t>(i)] = static_cast<float>(
                    stage[static_cast<std::size_t>(c)].processHighPass(signal.at(c, start)[i]));

        benchmark::DoNotOptimize(sink.data());
    }

    bench::reportRealtimeFactor(state, blockSize);
}
BENCHMARK(highPass);

// The clipper at factor F runs F times as many samples per host block. call: 0 per sample, 1 the block
// entry; both give the same samples. The per-sample call runs on the best target only.
void diodeClipper(benchmark::State& state)
{
    const auto factor = static_cast<int>(state.range(0));
    const auto call = state.range(1);
    const bench::OnTarget onTarget(state, 2);
    if (!onTarget.ok())
        return;

    // At factor 4 this is 2048 samples per channel per iteration, and the stage is prepared at
    // 192000 Hz (48000 × 4).
    const auto raisedSamples = blockSize * factor;
    StereoSignal signal;
    DiodeClipper stage;
    stage.prepare(numChannels, bench::hostRate * factor);
    std::vector<float> work[numChannels] = {std::vector<float>(static_cast<std::size_t>(raisedSamples)),
                                            std::vector<float>(static_cast<std::size_t>(raisedSamples))};

    for (auto _ : state)
    {
        // The cursor steps by raisedSamples, so its wrap point depends on the factor.
        const auto start = signal.cursor.next(raisedSamples);

        for (int c = 0; c < numChannels; ++c)
            std::copy_n(signal.at(c, start), raisedSamples, work[c].data());

        if (call == 0)
        {
            // This loop goes channel-major, running one channel's whole raised block before the
            // next, unlike the sample-major loops of the other per-sample benchmarks.
            for (int c = 0; c < numChannels; ++c)
                for (auto& y : work[c])
                    y = stage.processWithParams(c, y, defaultDrive, 0, DiodeClipper::DiodeType{},
                                                defaultTemperature);
        }
        else
        {
            inChunks(
                work[0].data(), work[1].data(), raisedSamples,
                [&](StereoView view)
                { stage.processBlock(view, defaultDrive, DiodeClipper::DiodeType{}, defaultTemperature); });
        }

        benchmark::DoNotOptimize(work[0].data());
        benchmark::DoNotOptimize(work[1].data());
    }

    // The figure is reported in host samples (512 per iteration), so the clipper's figures at
    // factors 1, 2 and 4 stay comparable with the other stages'.
    bench::reportRealtimeFactor(state, blockSize);
}
// The per-sample call is registered only for target 0, the best one; the block entry below covers
// every target.
BENCHMARK(diodeClipper)->ArgNames({"factor", "call", "target"})->ArgsProduct({{1, 2, 4}, {0}, {0}});
BENCHMARK(diodeClipper)
    ->ArgNames({"factor", "call", "target"})
    ->ArgsProduct({{1, 2, 4}, {1}, bench::everyTarget()});

void oversamplerUpAndDown(benchmark::State& state)
{
    const auto factor = static_cast<int>(state.range(0));
    const bench::OnTarget onTarget(state, 1);
    if (!onTarget.ok())
        return;

    StereoSignal signal;
    vantrel::Oversampler<float> stage;
    // The stage is prepared for blocks of 512 at the given factor, then reset before the first
    // block.
    stage.prepare(blockSize, factor);
    stage.reset();

    vantrel::compat::AudioBuffer<float> work;
    work.setSize(blockSize, numChannels);

    for (auto _ : state)
    {
        const auto start = signal.cursor.next(blockSize);

        for (int c = 0; c < numChannels; ++c)
            std::copy_n(signal.at(c, start), blockSize, work.getWritePointer(c));

        // Both calls work on work in place. The round trip leaves a host-rate block, so the next
        // iteration refills the same 512 samples.
        stage.upsample(work, blockSize);
        stage.downsample(work, blockSize);
        benchmark::DoNotOptimize(work.getWritePointer(0));
    }

    bench::reportRealtimeFactor(state, blockSize);
}
// Only factors 2 and 4 are measured; factor 1 is not registered here.
BENCHMARK(oversamplerUpAndDown)->ArgNames({"factor", "target"})->ArgsProduct({{2, 4}, bench::everyTarget()});

// stereo: 0 one channel call per section, 1 the block entry; the same samples.
void toneFilter(benchmark::State& state)
{
    const bool stereo = state.range(0) != 0;
    const bench::OnTarget onTarget(state, 1);
    if (!onTarget.ok())
        return;

    StereoSignal signal;
    ToneFilter stage;
    stage.prepare(bench::hostRate);
    std::array<std::array<float, blockSize>, numChannels> work{};

    for (auto _ : state)
    {
        const auto start = signal.cursor.next(blockSize);
        // The tone is set every block inside the timed loop, in both variants.
        stage.setTone(0.5f);

        for (int c = 0; c < numChannels; ++c)
            std::copy_n(signal.at(c, start), blockSize, work[static_cast<std::size_t>(c)].data());

        if (stereo)
        {
            inChunks(work[0].data(), work[1].data(), blockSize,
                     [&](StereoView view) { stage.processBlock(view); });
        }
        else
        {
            // processChannel takes the whole 512-sample block of one channel without chunking. The
            // block entry goes through inChunks.
            for (int c = 0; c < numChannels; ++c)
                stage.processChannel(c, work[static_cast<std::size_t>(c)].data(), blockSize);
        }

        benchmark::DoNotOptimize(work.data());
    }

    bench::reportRealtimeFactor(state, blockSize);
}
// The per-channel call runs on the best target only.
BENCHMARK(toneFilter)->ArgNames({"stereo", "target"})->ArgsProduct({{0}, {0}});
// The block entry runs on every target the processor has.
BENCHMARK(toneFilter)->ArgNames({"stereo", "target"})->ArgsProduct({{1}, bench::everyTarget()});
} // namespace
