#include "Benchmark.h"
#include "RenderTestSupport.h"
#include "alloc/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace
{
constexpr double rate = Benchmark::sampleRate;

std::vector<std::int64_t> milliseconds(std::initializer_list<int> values)
{
    std::vector<std::int64_t> nanoseconds;
    for (const auto value : values)
        nanoseconds.push_back(std::int64_t{value} * 1000000);
    return nanoseconds;
}

TEST(BlockTimings, RatesAndShareOfTheBlockFollowFromTheTimes)
{
    // Blocks of 10 ms; given out of order, as a run produces them.
    const auto blockSize = 480;
    const auto blockSeconds = blockSize / rate;
    const BlockTimings timings(blockSize, rate, milliseconds({4, 1, 3, 2}), 12000000);

    EXPECT_EQ(timings.getNumBlocks(), 4);
    EXPECT_DOUBLE_EQ(timings.blockSeconds(), blockSeconds);
    EXPECT_DOUBLE_EQ(timings.audioSeconds(), 4 * blockSeconds);
    EXPECT_DOUBLE_EQ(timings.cpuSeconds(), 0.010);
    EXPECT_DOUBLE_EQ(timings.wallSeconds(), 0.012);
    EXPECT_DOUBLE_EQ(timings.realtimeFactorByCpu(), 4 * blockSeconds / 0.010);
    EXPECT_DOUBLE_EQ(timings.realtimeFactorByWall(), 4 * blockSeconds / 0.012);
    EXPECT_DOUBLE_EQ(timings.meanCpuSeconds(), 0.0025);
    EXPECT_DOUBLE_EQ(timings.worstCpuSeconds(), 0.004);

    // The share of the block is the time over the block's length, whichever time it is given.
    for (const auto seconds : {timings.meanCpuSeconds(), timings.worstCpuSeconds(), 0.0, blockSeconds})
        EXPECT_DOUBLE_EQ(timings.percentOfBlock(seconds), 100.0 * seconds / blockSeconds) << seconds;

    // The realtime factor is the block's length over the mean time, seen from the other side.
    EXPECT_DOUBLE_EQ(timings.realtimeFactorByCpu(), blockSeconds / timings.meanCpuSeconds());
}

TEST(BlockTimings, PercentilesAreTheNearestRank)
{
    // A hundred blocks taking 1 to 100 ms, shuffled: the p-th percentile is p ms.
    std::vector<std::int64_t> times;
    for (auto i = 0; i < 100; ++i)
        times.push_back(std::int64_t{(i * 37) % 100 + 1} * 1000000);
    const BlockTimings hundred(64, rate, times, 0);

    for (const auto percent : {1, 10, 50, 90, 99, 100})
        EXPECT_DOUBLE_EQ(hundred.percentileCpuSeconds(percent), percent * 0.001) << percent;

    // Between ranks the next one up counts: of four blocks, the 30th percentile is the second.
    const BlockTimings four(64, rate, milliseconds({40, 10, 30, 20}), 0);
    const struct
    {
        double percent;
        double seconds;
    } cases[] = {{0.0, 0.010}, {25.0, 0.010}, {30.0, 0.020}, {75.0, 0.030}, {99.0, 0.040}, {100.0, 0.040}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(four.percentileCpuSeconds(c.percent), c.seconds) << c.percent;
}

TEST(BlockTimings, NoBlocksGiveNoTimesRatherThanNonsense)
{
    const BlockTimings none(128, rate, {}, 0);
    EXPECT_EQ(none.getNumBlocks(), 0);
    EXPECT_EQ(none.audioSeconds(), 0.0);
    EXPECT_EQ(none.meanCpuSeconds(), 0.0);
    EXPECT_EQ(none.percentileCpuSeconds(99.0), 0.0);
    EXPECT_EQ(none.worstCpuSeconds(), 0.0);
}

TEST(Benchmark, BlocksCoverTheTimeInWholeBlocks)
{
    const struct
    {
        double seconds;
        int blockSize;
        int blocks;
    } cases[] = {{1.0, 480, 100}, {0.5, 256, 94},    {30.0, 512, 2813},
                 {0.01, 1, 480},  {0.001, 65536, 1}, {600.0, 65536, 440}};

    for (const auto& c : cases)
        EXPECT_EQ(Benchmark::blocksFor(c.seconds, c.blockSize), c.blocks)
            << c.seconds << " s, " << c.blockSize;
}

//==============================================================================
// Records what a host did to it; optionally sleeps in each block, raises a flag after some blocks, and
// counts the allocations made between its first block and releaseResources.
class ProbeProcessor : public rendertest::StereoTestProcessor
{
public:
    explicit ProbeProcessor(size_t samplesToRecord)
        : StereoTestProcessor()
    {
        left.reserve(samplesToRecord);
        right.reserve(samplesToRecord);
    }

    const juce::String getName() const override { return "Probe"; }

    void prepareToPlay(double rateGiven, int samplesPerBlock) override
    {
        preparedRate = rateGiven;
        preparedBlockSize = samplesPerBlock;
        nonRealtimeAtPrepare = isNonRealtime();
    }

    void releaseResources() override
    {
        counting.reset();
        released = true;
    }

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (!counting)
            counting.emplace(allocations);

        ++calls;
        channelsSeen = buffer.getNumChannels();
        sizesDiffer = sizesDiffer || buffer.getNumSamples() != preparedBlockSize;
        for (auto i = 0; i < buffer.getNumSamples() && left.size() < left.capacity(); ++i)
        {
            left.push_back(buffer.getSample(0, i));
            right.push_back(buffer.getSample(1, i));
        }

        if (sleepPerBlock.count() > 0)
            std::this_thread::sleep_for(sleepPerBlock);
        if (stop != nullptr && calls == stopAfterCalls)
            stop->store(true);
    }

    std::chrono::microseconds sleepPerBlock{0};
    std::atomic<bool>* stop = nullptr;
    int stopAfterCalls = 0;

    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    bool nonRealtimeAtPrepare = true;
    bool released = false;
    int calls = 0;
    int channelsSeen = 0;
    bool sizesDiffer = false;
    std::vector<float> left, right;
    allocationCounter::Counted allocations;

private:
    std::optional<allocationCounter::Scope> counting;
};

int warmUpBlocks(int blockSize)
{
    return Benchmark::blocksFor(Benchmark::defaultWarmUpSeconds, blockSize);
}

TEST(Benchmark, PlaysTheSourceLoopedInStereoBlocksAsALiveHostWould)
{
    // A mono ramp shorter than the run, and blocks that do not divide it: some straddle its end.
    const auto blockSize = 300, sourceLength = 1000;
    const auto seconds = 0.05;
    juce::AudioBuffer<float> ramp(1, sourceLength);
    for (auto i = 0; i < sourceLength; ++i)
        ramp.setSample(0, i, static_cast<float>(i));

    const auto blocks = Benchmark::blocksFor(seconds, blockSize);
    const auto played = static_cast<size_t>((warmUpBlocks(blockSize) + blocks) * blockSize);
    ProbeProcessor processor(played);
    const std::atomic<bool> stop{false};
    const auto timings = Benchmark(processor, {blockSize, seconds}).run(ramp, stop);

    EXPECT_EQ(processor.preparedRate, rate);
    EXPECT_EQ(processor.preparedBlockSize, blockSize);
    EXPECT_FALSE(processor.nonRealtimeAtPrepare);
    EXPECT_TRUE(processor.released);
    EXPECT_EQ(processor.channelsSeen, 2);
    EXPECT_FALSE(processor.sizesDiffer);

    // The warm-up blocks are played but not timed.
    EXPECT_EQ(processor.calls, warmUpBlocks(blockSize) + blocks);
    EXPECT_EQ(timings.getNumBlocks(), blocks);
    EXPECT_EQ(timings.getBlockSize(), blockSize);
    EXPECT_EQ(timings.getSampleRate(), rate);

    // Every sample in order, wrapping at the source's end, on both inputs.
    ASSERT_EQ(processor.left.size(), played);
    for (size_t i = 0; i < played; ++i)
    {
        ASSERT_EQ(processor.left[i], static_cast<float>(i % sourceLength)) << i;
        ASSERT_EQ(processor.right[i], processor.left[i]) << i;
    }
}

TEST(Benchmark, TimesEachBlockWithTheThreadsCpuClockAndTheWallClockApart)
{
    // A block that sleeps takes its whole sleep of wall-clock time and hardly any of the thread's CPU.
    const auto blockSize = 480, blocks = 5;
    const auto sleep = std::chrono::milliseconds(4);
    ProbeProcessor processor(0);
    processor.sleepPerBlock = sleep;

    const std::atomic<bool> stop{false};
    juce::AudioBuffer<float> silence(2, 4800);
    silence.clear();
    const auto timings =
        Benchmark(processor, {blockSize, blocks * blockSize / rate, 0.001}).run(silence, stop);

    ASSERT_EQ(timings.getNumBlocks(), blocks);
    const auto slept = blocks * std::chrono::duration<double>(sleep).count();
    EXPECT_GE(timings.wallSeconds(), slept);
    EXPECT_LT(timings.cpuSeconds(), timings.wallSeconds() / 2);

    // Reading the CPU clock costs the thread some CPU time: the cost taken off the blocks was measured.
    EXPECT_GT(timings.getClockCost().cpu, 0);
}

TEST(Benchmark, StopsAtTheFlagWithTheBlocksTimedSoFar)
{
    const auto blockSize = 128;
    ProbeProcessor processor(0);
    std::atomic<bool> stop{false};
    processor.stop = &stop;
    processor.stopAfterCalls = warmUpBlocks(blockSize) + 3;

    juce::AudioBuffer<float> silence(1, 1000);
    silence.clear();
    const auto timings = Benchmark(processor, {blockSize, 10.0}).run(silence, stop);

    EXPECT_EQ(processor.calls, processor.stopAfterCalls);
    EXPECT_EQ(timings.getNumBlocks(), 3);
    EXPECT_TRUE(processor.released);
}

TEST(Benchmark, TheLoopAroundTheBlocksAllocatesNothing)
{
    // Enough blocks for a growing container to have shown itself.
    ProbeProcessor processor(0);
    const std::atomic<bool> stop{false};
    juce::AudioBuffer<float> source(1, 4800);
    source.clear();
    Benchmark(processor, {64, 0.5}).run(source, stop);

    ASSERT_TRUE(processor.released);
    EXPECT_GT(processor.calls, 100);
    EXPECT_EQ(processor.allocations.allocations, 0);
    EXPECT_EQ(processor.allocations.releases, 0);
}
} // namespace
