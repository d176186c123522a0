/*
 * Times a processor block by block as a live host would and turns the per-block times into
 * statistics. Benchmark::run prepares the processor for stereo at the fixed rate, measures what
 * the clock readings themselves cost, plays untimed warm-up blocks and then timed blocks filled
 * from a looped source, subtracting that cost from each reading. BlockTimings receives the
 * results, sums the CPU times and then sorts them, so the mean, percentiles and worst block are
 * direct lookups. On Windows the per-block clock is the monotonic wall clock, not thread CPU time.
 */
#include "Benchmark.h"

#include "RenderError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>

#if !JUCE_WINDOWS
#include <time.h>
#endif

namespace
{
std::int64_t wallNanoseconds() noexcept
{
    // steady_clock is monotonic, so the difference of two readings is never made negative by a
    // clock adjustment.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

#if JUCE_WINDOWS
// Windows counts a thread's CPU time in scheduler ticks of about 16 ms, far longer than a block: the
// per-block times come from the monotonic clock there.
constexpr bool cpuClockIsFine = false;

std::int64_t cpuNanoseconds() noexcept
{
    return wallNanoseconds();
}
#else
constexpr bool cpuClockIsFine = true;

// Only this thread's time counts: other programs on the machine do not inflate it.
std::int64_t cpuNanoseconds() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds are widened to 64 bits before scaling; for example tv_sec 2 and tv_nsec 500 give
    // 2000000500 ns.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
#endif

double toSeconds(std::int64_t nanoseconds)
{
    return static_cast<double>(nanoseconds) * 1.0e-9;
}

double ratio(double audio, double spent)
{
    // A run whose measured time is zero, for instance every block netted to 0 after the clock
    // cost, reports an infinite factor instead of dividing by zero.
    return spent > 0.0 ? audio / spent : std::numeric_limits<double>::infinity();
}

// Copies the next block of the source, wrapping at its end, into both channels of the block.
void fillFromLoop(juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& source, int& position)
{
    const auto length = source.getNumSamples();
    const auto sourceChannels = source.getNumChannels();
    for (auto offset = 0; offset < block.getNumSamples();)
    {
        // Each pass copies up to the end of the block or of the source, whichever comes first.
        // With a 1000-sample source, a 512-sample block and position 800: 200 samples from 800,
        // position wraps to 0, then 312 more, leaving position at 312.
        const auto count = juce::jmin(block.getNumSamples() - offset, length - position);
        for (auto channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom(channel, offset, source, juce::jmin(channel, sourceChannels - 1), position, count);
        offset += count;
        position = (position + count) % length;
    }
}
} // namespace

//==============================================================================
BlockTimings::BlockTimings(int size, double rate, std::vector<std::int64_t> cpuNanoseconds,
                           std::int64_t wallNanoseconds, ClockCost cost)
    : blockSize(size)
    , sampleRate(rate)
    , sortedCpu(std::move(cpuNanoseconds))
    , totalWall(wallNanoseconds)
    , clockCost(cost)
{
    // The total is taken before sorting; afterwards the vector keeps no play order, only what the
    // mean, percentile and worst lookups need.
    totalCpu = std::accumulate(sortedCpu.begin(), sortedCpu.end(), std::int64_t{0});
    std::sort(sortedCpu.begin(), sortedCpu.end());
}

double BlockTimings::blockSeconds() const
{
    // For example 512 samples at 48000 Hz hold about 0.01067 s.
    return blockSize / sampleRate;
}

double BlockTimings::audioSeconds() const
{
    return getNumBlocks() * blockSeconds();
}

double BlockTimings::cpuSeconds() const
{
    return toSeconds(totalCpu);
}

double BlockTimings::wallSeconds() const
{
    return toSeconds(totalWall);
}

double BlockTimings::realtimeFactorByCpu() const
{
    return ratio(audioSeconds(), cpuSeconds());
}

double BlockTimings::realtimeFactorByWall() const
{
    return ratio(audioSeconds(), wallSeconds());
}

double BlockTimings::meanCpuSeconds() const
{
    // Zero blocks, as after a stop before the first timed block, give 0 rather than a division by
    // zero.
    return sortedCpu.empty() ? 0.0 : cpuSeconds() / getNumBlocks();
}

double BlockTimings::percentileCpuSeconds(double percent) const
{
    if (sortedCpu.empty())
        return 0.0;

    // Nearest rank, one-based: 50 percent of 10 blocks gives rank 5, the fifth smallest at index
    // 4. The clamp sends rank 0 (0 percent) to the smallest and ranks above the count to the
    // largest.
    const auto rank = static_cast<size_t>(std::ceil(percent / 100.0 * static_cast<double>(sortedCpu.size())));
    return toSeconds(sortedCpu[juce::jlimit<size_t>(1, sortedCpu.size(), rank) - 1]);
}

double BlockTimings::worstCpuSeconds() const
{
    return sortedCpu.empty() ? 0.0 : toSeconds(sortedCpu.back());
}

double BlockTimings::percentOfBlock(double seconds) const
{
    // For example 0.005 s against a 512-sample block at 48 kHz is 46.875 percent.
    return 100.0 * seconds / blockSeconds();
}

//==============================================================================
Benchmark::Benchmark(juce::AudioProcessor& processorToTime, Settings benchmarkSettings)
    : processor(processorToTime)
    , settings(benchmarkSettings)
{
    jassert(settings.blockSize >= 1);
}

int Benchmark::blocksFor(double seconds, int blockSize)
{
    // The tiny subtraction keeps a product that lands a hair above a whole number from adding a
    // block. 1 s at 48000 Hz in 512-sample blocks is 93.75, giving 94 blocks; zero or negative
    // seconds still give one through the jmax.
    const auto blocks = std::ceil(seconds * sampleRate / blockSize - 1.0e-9);
    return juce::jmax(1, static_cast<int>(blocks));
}

ClockCost Benchmark::measureClockCost()
{
    // Starts at the largest value so the first reading always replaces it.
    ClockCost least{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()};
    for (auto i = 0; i < 1000; ++i)
    {
        // The same readings, in the same order, as around a block.
        const auto cpuStart = cpuNanoseconds();
        const auto wallStart = wallNanoseconds();
        const auto wallEnd = wallNanoseconds();
        const auto cpuEnd = cpuNanoseconds();
        // CPU readings enclose the wall readings, the same nesting as in run, so each cost matches
        // what a timed block pays.
        least.cpu = std::min(least.cpu, cpuEnd - cpuStart);
        least.wall = std::min(least.wall, wallEnd - wallStart);
    }
    return least;
}

// False on Windows, where the per-block clock falls back to wall time.
const bool Benchmark::measuresCpuTime = cpuClockIsFine;

const char* Benchmark::cpuClockName()
{
    return measuresCpuTime ? "thread CPU time" : "wall-clock time";
}

void Benchmark::prepare()
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    // A refused layout throws before anything is prepared.
    if (!processor.setBusesLayout(layout))
        throw RenderError("the plug-in refuses stereo input and output", RenderError::failureStatus);

    // The rate and block size are set before prepareToPlay so the processor already reports them
    // while preparing; non-realtime is switched off to match a live host.
    processor.setRateAndBufferSizeDetails(sampleRate, settings.blockSize);
    processor.setNonRealtime(false);
    processor.prepareToPlay(sampleRate, settings.blockSize);
}

BlockTimings Benchmark::run(const juce::AudioBuffer<float>& source, const std::atomic<bool>& stop)
{
    jassert(source.getNumSamples() > 0 && source.getNumChannels() > 0);
    prepare();
    // Measured after prepare, on the same thread that runs the loop.
    const auto clockCost = measureClockCost();

    const auto warmUpBlocks = blocksFor(settings.warmUpSeconds, settings.blockSize);
    const auto timedBlocks = blocksFor(settings.seconds, settings.blockSize);

    // Everything the loop needs exists before it: it allocates nothing, as an audio callback must not.
    std::vector<std::int64_t> cpu(static_cast<size_t>(timedBlocks));
    // channels is 2, so the block is stereo whatever the source holds.
    juce::AudioBuffer<float> block(channels, settings.blockSize);
    juce::MidiBuffer midi;
    auto position = 0;
    std::int64_t wall = 0;
    auto timed = 0;

    // The warm-up blocks are those before index 0.
    for (auto index = -warmUpBlocks; index < timedBlocks && !stop.load(std::memory_order_relaxed); ++index)
    {
        fillFromLoop(block, source, position);
        // The callback lock is taken as a host's audio thread takes it, outside the timed span, so
        // waiting for it is never counted.
        const juce::ScopedLock lock(processor.getCallbackLock());

        const auto cpuStart = cpuNanoseconds();
        const auto wallStart = wallNanoseconds();
        processor.processBlock(block, midi);
        const auto wallEnd = wallNanoseconds();
        const auto cpuEnd = cpuNanoseconds();

        // Cleared every block so that events the processor puts in the buffer are not fed back to
        // it as input on the next block.
        midi.clear();
        if (index >= 0)
        {
            // Clamped at zero, since a block read faster than the measured clock cost would
            // otherwise give a negative time.
            cpu[static_cast<size_t>(index)] = std::max<std::int64_t>(0, cpuEnd - cpuStart - clockCost.cpu);
            wall += std::max<std::int64_t>(0, wallEnd - wallStart - clockCost.wall);
            // timed counts the timed blocks that finished, so a stop keeps only those.
            timed = index + 1;
        }
    }

    processor.releaseResources();
    // Drops the unfilled entries after an early stop; left in, their zeros would count as blocks
    // that took no time.
    cpu.resize(static_cast<size_t>(timed));
    return BlockTimings(settings.blockSize, sampleRate, std::move(cpu), wall, clockCost);
}
