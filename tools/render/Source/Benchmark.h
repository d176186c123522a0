#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <vector>

// What reading the clocks around a block costs by itself, in nanoseconds.
struct ClockCost
{
    std::int64_t cpu = 0;
    std::int64_t wall = 0;
};

// The time each processBlock call of a benchmark took, and what follows from it.
class BlockTimings
{
public:
    // cpuNanoseconds: one entry per block, in the order played; wallNanoseconds: all blocks together.
    // Both are net of the clock cost, which is kept only to be reported.
    BlockTimings(int blockSize, double sampleRate, std::vector<std::int64_t> cpuNanoseconds,
                 std::int64_t wallNanoseconds, ClockCost clockCost = {});

    int getNumBlocks() const { return static_cast<int>(sortedCpu.size()); }
    int getBlockSize() const { return blockSize; }
    double getSampleRate() const { return sampleRate; }
    ClockCost getClockCost() const { return clockCost; }

    double blockSeconds() const; // the audio one block holds
    double audioSeconds() const; // the audio all blocks hold
    double cpuSeconds() const;
    double wallSeconds() const;

    // Seconds of audio processed per second spent in processBlock.
    double realtimeFactorByCpu() const;
    double realtimeFactorByWall() const;

    double meanCpuSeconds() const;
    // The nearest-rank percentile: the time that many percent of the blocks took at most.
    double percentileCpuSeconds(double percent) const;
    double worstCpuSeconds() const;

    // A time as a percentage of one block's length of audio.
    double percentOfBlock(double seconds) const;

private:
    int blockSize;
    double sampleRate;
    std::vector<std::int64_t> sortedCpu;
    std::int64_t totalCpu = 0;
    std::int64_t totalWall;
    ClockCost clockCost;
};

// Plays a processor as a live host does, stereo at 48 kHz one block after another, over a source looped to
// the wanted length, and times each processBlock call alone. Preparing and warming up are not timed, and
// the clocks' own cost is taken off every block.
class Benchmark
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int channels = 2;
    // Played before the timed blocks, so that caches and branch predictors are as in a running host.
    static constexpr double defaultWarmUpSeconds = 1.0;

    struct Settings
    {
        int blockSize = 512;
        double seconds = 30.0;
        double warmUpSeconds = defaultWarmUpSeconds;
    };

    Benchmark(juce::AudioProcessor& processor, Settings settings);

    // Whole blocks only, enough to cover the time, at least one.
    static int blocksFor(double seconds, int blockSize);

    // The least of many readings of the clocks around nothing, so that taking it off a block's time
    // never takes off any of the block's own.
    static ClockCost measureClockCost();

    // A mono source feeds both inputs. Raising stop ends the run early with the blocks timed so far.
    BlockTimings run(const juce::AudioBuffer<float>& source, const std::atomic<bool>& stop);

    // Whether the per-block times are the thread's CPU time, and the name of their clock.
    static const bool measuresCpuTime;
    static const char* cpuClockName();

private:
    void prepare();

    juce::AudioProcessor& processor;
    Settings settings;
};
