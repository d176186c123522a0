#pragma once

// Sixteen instances, each with settings of its own and automation on every block, processed on two audio
// threads (eight each, an instance always on the same thread) as a host with two audio threads runs them,
// while the test's own thread, the message thread, saves and restores the states of some of them; and each
// again alone, a fresh instance on a thread of its own, whose output the loaded one must match bit for bit.
// The processor's tests drive the processor itself through this; the hosted tests the built VST3 and LV2.
//
// Every instance starts its noise floor from the same seed, so the same settings, automation and input give
// the same output in any instance: nothing has to be accounted for when comparing.
#include "hosting/ExpectedParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace concurrentInstances
{
constexpr double sampleRate = 48000.0;
constexpr int numInstances = 16;
constexpr int instancesPerThread = numInstances / 2;
constexpr int numParameters = 12;
// expectedParameters lists the seven knobs, on a grid of knobStep, then the five switches.
constexpr int numKnobs = 7;
constexpr float knobStep = 0.01f;
constexpr int osEnableIndex = 8;
constexpr int osX4Index = 11;

// Our parameter IDs, in the order of expectedParameters.
inline const char* const parameterIds[numParameters] = {
    "gain", "hp", "tone", "drive", "out", "temp", "volt", "volt300", "osEnable", "instLine", "boost", "osX4"};

using Values = std::array<float, numParameters>;

struct Settings
{
    int index = 0;
    int blockSize = 512;
    int oversampling = 1;
    float level = 0.5f;
    long long inputOffset = 0;
};

// Block sizes and oversampling factors in all their combinations, levels from quiet to hot, and each
// instance somewhere else in the take.
inline Settings settingsFor(int index)
{
    static constexpr int blockSizes[] = {128, 256, 512, 1024};
    static constexpr int factors[] = {1, 2, 4};
    Settings s;
    s.index = index;
    s.blockSize = blockSizes[index % 4];
    s.oversampling = factors[index % 3];
    s.level = 0.25f + 0.07f * static_cast<float>(index);
    s.inputOffset = index * 149 * 1024 + index * 101;
    return s;
}

// What the host sets a parameter to at a block: the knobs sweep their whole range at rates and phases of
// their own, on their grid; Power Volt, Inst/Line and Boost switch every few dozen blocks. The oversampling
// switches hold the instance's factor: a change of factor may suspend processing for a moment, which no
// two runs would see at the same block.
inline float normalisedAt(const Settings& s, int parameter, int block)
{
    if (parameter == osEnableIndex)
        return s.oversampling > 1 ? 1.0f : 0.0f;
    if (parameter == osX4Index)
        return s.oversampling == 4 ? 1.0f : 0.0f;
    if (parameter >= numKnobs)
    {
        const int period = 20 + (s.index * 13 + parameter * 7) % 50;
        return (block / period + s.index + parameter) % 2 == 0 ? 1.0f : 0.0f;
    }

    const auto& p = expectedParameters[parameter];
    const double seconds = static_cast<double>(block) * s.blockSize / sampleRate;
    const double rate = 0.5 + 0.25 * ((s.index * 5 + parameter * 3) % 11);
    const double phase = 0.7 * s.index + 1.3 * parameter;
    const double position =
        0.5 + 0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * rate * seconds + phase);
    const juce::NormalisableRange<float> range(p.minimum, p.maximum, knobStep);
    return range.convertTo0to1(
        range.snapToLegalValue(p.minimum + static_cast<float>(position) * (p.maximum - p.minimum)));
}

// The plain value the plug-in holds after the host set that.
inline float plainFor(int parameter, float normalised)
{
    if (parameter >= numKnobs)
        return normalised >= 0.5f ? 1.0f : 0.0f;
    const auto& p = expectedParameters[parameter];
    const juce::NormalisableRange<float> range(p.minimum, p.maximum, knobStep);
    return range.snapToLegalValue(range.convertFrom0to1(normalised));
}

inline Values expectedValuesAt(const Settings& s, int block)
{
    Values values{};
    for (int j = 0; j < numParameters; ++j)
        values[static_cast<std::size_t>(j)] = plainFor(j, normalisedAt(s, j, block));
    return values;
}

// The twelve values in a saved-state block of ours (NaN where one is missing), in our order.
inline Values valuesIn(const juce::MemoryBlock& ownState)
{
    Values values;
    values.fill(std::nanf(""));
    if (auto xml =
            juce::AudioProcessor::getXmlFromBinary(ownState.getData(), static_cast<int>(ownState.getSize())))
        for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
            for (int j = 0; j < numParameters; ++j)
                if (child->getStringAttribute("id") == parameterIds[j])
                    values[static_cast<std::size_t>(j)] =
                        static_cast<float>(child->getDoubleAttribute("value"));
    return values;
}

inline std::string describe(const Values& values)
{
    std::string text;
    for (int j = 0; j < numParameters; ++j)
        text += std::string(j == 0 ? "" : ", ") + parameterIds[j] + " " +
                juce::String(values[static_cast<std::size_t>(j)], 6).toStdString();
    return text;
}

//==============================================================================
// Sixty seconds of plucked strings (Karplus-Strong) from a fixed generator: a new note every few tenths of a
// second over the guitar's range, the right channel a second string a little sharp. Made once per process.
class GuitarTake
{
public:
    static constexpr long long length = 60 * 48000;

    static const GuitarTake& get()
    {
        static const GuitarTake take;
        return take;
    }

    float sample(int channel, long long position) const
    {
        return samples[static_cast<std::size_t>(channel)][static_cast<std::size_t>(position % length)];
    }

private:
    GuitarTake()
    {
        std::uint32_t state = 12345u;
        const auto random = [&state]
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<double>(state >> 8) / 16777216.0;
        };

        for (auto& channel : samples)
            channel.resize(static_cast<std::size_t>(length));

        std::vector<double> strings[2];
        std::size_t at[2] = {0, 0};
        long long nextNote = 0;
        for (long long n = 0; n < length; ++n)
        {
            if (n == nextNote)
            {
                const double frequency = 82.41 * std::pow(2.0, std::floor(random() * 37.0) / 12.0);
                const double strength = 0.4 + 0.6 * random();
                for (int c = 0; c < 2; ++c)
                {
                    const auto period =
                        static_cast<std::size_t>(sampleRate / (frequency * (1.0 + 0.004 * c)));
                    strings[c].resize(period);
                    for (auto& x : strings[c])
                        x = strength * (2.0 * random() - 1.0);
                    at[c] = 0;
                }
                nextNote = n + 9600 + static_cast<long long>(random() * 19200.0);
            }

            for (int c = 0; c < 2; ++c)
            {
                auto& line = strings[c];
                const auto next = (at[c] + 1) % line.size();
                const double y = line[at[c]];
                line[at[c]] = 0.996 * 0.5 * (y + line[next]);
                at[c] = next;
                samples[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)] = static_cast<float>(y);
            }
        }
    }

    std::array<std::vector<float>, 2> samples;
};

//==============================================================================
// How a test reaches an instance.
class Host
{
public:
    virtual ~Host() = default;

    // A new instance, prepared for stereo at 48 kHz and the block size; null after reporting a failure.
    virtual std::unique_ptr<juce::AudioProcessor> create(int blockSize) = 0;

    // Our own saved-state block within what the instance's getStateInformation gives.
    virtual juce::MemoryBlock ownState(const juce::MemoryBlock& saved) const = 0;

    // Whether the message thread may save and restore an instance's state while its own block runs.
    virtual bool restoresDuringOwnBlock() const = 0;

    // One block, under the instance's callback lock. The hosted tests count allocations here.
    virtual void process(juce::AudioProcessor& instance, juce::AudioBuffer<float>& buffer, const Settings&,
                         int /*block*/)
    {
        juce::MidiBuffer midi;
        instance.processBlock(buffer, midi);
    }

    // Delivers what has been posted to the message thread, taking about a millisecond.
    virtual void pumpMessages() = 0;
};

// A transport that is playing. The framework's VST3 client hands values from the edit controller on to
// the processor only while the host is stopped; with a stopped transport the host's message-thread copies
// of the automated values would reach the processor at times no two runs share.
class Transport : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setTimeInSamples(position.load(std::memory_order_relaxed));
        return info;
    }

    std::atomic<juce::int64> position{0};
};

struct StateCounts
{
    int roundTrips = 0;
    int duringOwnBlock = 0;
    int otherValuesRestored = 0;
};

// One instance and its run. The audio thread sets the automation for a block, runs it and hashes the output.
// The message thread saves and restores the state only inside a window that the audio thread opens once it
// has set a block's automation (before running the block where the host lets a restore land inside it,
// after the block otherwise) and closes before the next block's automation. So the values restored are the
// automation's, and the output must stay that of an instance never restored. Where the block is not
// running, an earlier state of the instance, with other values, is restored and checked first.
class Lane
{
public:
    Lane(Host& hostToUse, const Settings& settingsToUse, int blocks, bool exercisesStateToUse)
        : host(hostToUse)
        , settings(settingsToUse)
        , numBlocks(blocks)
        , exercisesState(exercisesStateToUse)
        , blockHashes(static_cast<std::size_t>(blocks))
        , buffer(2, settingsToUse.blockSize)
    {
        // Made here, not on an audio thread.
        GuitarTake::get();

        instance = host.create(settings.blockSize);
        if (instance == nullptr)
            return;

        std::array<juce::AudioProcessorParameter*, numParameters> found{};
        for (auto* parameter : instance->getParameters())
            for (int j = 0; j < numParameters; ++j)
                if (parameter != instance->getBypassParameter() &&
                    parameter->getName(100) == expectedParameters[j].name)
                    found[static_cast<std::size_t>(j)] = parameter;
        for (auto* parameter : found)
            if (parameter == nullptr)
                return;
        parameters = found;
        instance->setPlayHead(&transport);
        valid = true;
    }

    ~Lane()
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    bool isValid() const { return valid; }
    bool exercisesStates() const { return exercisesState; }

    // Message thread: the instance's oversampling, then a block of no samples to take it in, as hosts send
    // to ask for the latency; then a moment for the plug-in's own message thread. The automation sets the
    // rest from the first block on, so that every first block carries parameter changes: the first on a
    // thread is where one-time set-up for the thread happens (the dynamic loader's block for a bundle's
    // thread-local variables, which the framework's VST3 client touches while it applies changes).
    void start()
    {
        for (const auto j : {osEnableIndex, osX4Index})
            parameters[static_cast<std::size_t>(j)]->setValueNotifyingHost(normalisedAt(settings, j, 0));
        juce::AudioBuffer<float> empty(2, 0);
        juce::MidiBuffer midi;
        {
            const juce::ScopedLock lock(instance->getCallbackLock());
            instance->processBlock(empty, midi);
        }
        for (int i = 0; i < 50; ++i)
            host.pumpMessages();
    }

    // Audio thread: the next block, unless the message thread holds the instance. Whether it ran.
    bool tryProcessNext()
    {
        auto expected = open;
        if (!window.compare_exchange_strong(expected, closed, std::memory_order_acq_rel) && expected == busy)
            return false;

        const int block = nextBlock.load(std::memory_order_relaxed);
        for (int j = 0; j < numParameters; ++j)
            if (j != osEnableIndex && j != osX4Index)
                parameters[static_cast<std::size_t>(j)]->setValueNotifyingHost(
                    normalisedAt(settings, j, block));

        const auto start = static_cast<long long>(block) * settings.blockSize;
        const auto& take = GuitarTake::get();
        for (int c = 0; c < 2; ++c)
        {
            auto* samples = buffer.getWritePointer(c);
            for (int i = 0; i < settings.blockSize; ++i)
                samples[i] = settings.level * take.sample(c, settings.inputOffset + start + i);
        }
        transport.position.store(start, std::memory_order_relaxed);

        const bool duringBlock = host.restoresDuringOwnBlock();
        if (duringBlock)
        {
            processing.store(true, std::memory_order_relaxed);
            openWindow(block);
        }
        {
            const juce::ScopedLock lock(instance->getCallbackLock());
            if (instance->isSuspended())
                buffer.clear();
            else
                host.process(*instance, buffer, settings, block);
        }
        if (duringBlock)
            processing.store(false, std::memory_order_release);
        else
            openWindow(block);

        inspect(block);
        nextBlock.store(block + 1, std::memory_order_release);
        return true;
    }

    bool isDone() const { return nextBlock.load(std::memory_order_acquire) >= numBlocks; }
    int blocksDone() const { return nextBlock.load(std::memory_order_acquire); }
    long long position() const { return static_cast<long long>(blocksDone()) * settings.blockSize; }

    // Message thread: a save and restore if the window is open and the last one was long enough ago.
    void tryStateRoundTrip(StateCounts& counts)
    {
        if (!exercisesState)
            return;
        auto expected = open;
        if (!window.compare_exchange_strong(expected, busy, std::memory_order_acq_rel))
            return;
        const int block = windowBlock.load(std::memory_order_relaxed);
        const bool ownBlockRunning = processing.load(std::memory_order_acquire);
        const auto at = static_cast<long long>(block) * settings.blockSize;
        if (lastRoundTrip < 0 || at - lastRoundTrip >= samplesBetweenRoundTrips)
        {
            roundTrip(block, ownBlockRunning, counts);
            lastRoundTrip = at;
        }
        window.store(open, std::memory_order_release);
    }

    int roundTripsDone() const { return roundTrips; }

    // After the run: what went wrong, empty if nothing.
    std::vector<std::string> faults() const
    {
        auto all = stateFaults;
        if (const auto block = firstNonFiniteBlock.load(); block >= 0)
            all.push_back("a non-finite output sample in block " + std::to_string(block) + ", channel " +
                          std::to_string(firstNonFiniteChannel.load()) + ", sample " +
                          std::to_string(firstNonFiniteSample.load()));
        if (isDone() && !(peak > 1.0e-3f))
            all.push_back("no output above -60 dBFS in the whole run");
        return all;
    }

    const std::vector<std::uint64_t>& hashes() const { return blockHashes; }

private:
    static constexpr int closed = 0, open = 1, busy = 2;

    // Far more often than any host restores a state, to give the races many chances; not as often as the
    // message thread could, so that the count stays the same from run to run and machine to machine (the
    // framework's LV2 host keeps a little of every state it parses).
    static constexpr long long samplesBetweenRoundTrips = 4096;

    void openWindow(int block)
    {
        windowBlock.store(block, std::memory_order_relaxed);
        window.store(open, std::memory_order_release);
    }

    void inspect(int block)
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (int c = 0; c < 2; ++c)
        {
            const auto* samples = buffer.getReadPointer(c);
            for (int i = 0; i < settings.blockSize; ++i)
            {
                const float y = samples[i];
                if (!std::isfinite(y) && firstNonFiniteBlock.load(std::memory_order_relaxed) < 0)
                {
                    firstNonFiniteChannel = c;
                    firstNonFiniteSample = i;
                    firstNonFiniteBlock = block;
                }
                else if (std::abs(y) > peak)
                {
                    peak = std::abs(y);
                }
                std::uint32_t bits;
                std::memcpy(&bits, &y, sizeof bits);
                hash = (hash ^ bits) * 1099511628211ull;
            }
        }
        blockHashes[static_cast<std::size_t>(block)] = hash;
    }

    Values savedValues()
    {
        juce::MemoryBlock saved;
        instance->getStateInformation(saved);
        return valuesIn(host.ownState(saved));
    }

    void restore(const juce::MemoryBlock& state)
    {
        instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }

    void stateFault(int block, const std::string& what)
    {
        if (stateFaults.size() < 10)
            stateFaults.push_back("block " + std::to_string(block) + ": " + what);
    }

    void roundTrip(int block, bool ownBlockRunning, StateCounts& counts)
    {
        juce::MemoryBlock saved;
        instance->getStateInformation(saved);
        const auto values = valuesIn(host.ownState(saved));
        const auto expected = expectedValuesAt(settings, block);
        if (values != expected)
            stateFault(block, "saved " + describe(values) + "; the automation had set " + describe(expected));

        if (!ownBlockRunning && earlierState.getSize() > 0)
        {
            const auto earlierValues = valuesIn(host.ownState(earlierState));
            if (earlierValues != values)
            {
                restore(earlierState);
                if (const auto restored = savedValues(); restored != earlierValues)
                    stateFault(block, "an earlier state restored holds " + describe(restored) +
                                          "; it was saved with " + describe(earlierValues));
                ++counts.otherValuesRestored;
            }
        }

        restore(saved);
        if (const auto restored = savedValues(); restored != values)
            stateFault(block, "restored " + describe(restored) + "; saved " + describe(values));

        earlierState = saved;
        ++roundTrips;
        ++counts.roundTrips;
        if (ownBlockRunning)
            ++counts.duringOwnBlock;
    }

    Host& host;
    const Settings settings;
    const int numBlocks;
    const bool exercisesState;
    std::unique_ptr<juce::AudioProcessor> instance;
    std::array<juce::AudioProcessorParameter*, numParameters> parameters{};
    bool valid = false;
    Transport transport;

    // Audio thread.
    std::vector<std::uint64_t> blockHashes;
    juce::AudioBuffer<float> buffer;
    float peak = 0.0f;
    std::atomic<int> firstNonFiniteBlock{-1}, firstNonFiniteChannel{-1}, firstNonFiniteSample{-1};
    std::atomic<int> nextBlock{0};

    // Between the threads.
    std::atomic<int> window{closed};
    std::atomic<int> windowBlock{-1};
    std::atomic<bool> processing{false};

    // Message thread.
    juce::MemoryBlock earlierState;
    long long lastRoundTrip = -1;
    int roundTrips = 0;
    std::vector<std::string> stateFaults;
};

inline int blocksFor(const Settings& s, double seconds)
{
    return static_cast<int>(std::ceil(seconds * sampleRate / s.blockSize));
}

// The sixteen lanes on two audio threads, instances 0 to 7 on one and 8 to 15 on the other, kept within
// about a thousand samples of each other; meanwhile this thread restores the states of the lanes that
// exercise them and delivers messages. afterWarmUp is called on this thread once every lane has run
// warmUpSeconds and each state lane has had a few round trips.
inline StateCounts runTogether(Host& host, std::vector<std::unique_ptr<Lane>>& lanes, double warmUpSeconds,
                               const std::function<void()>& afterWarmUp)
{
    const auto runThread = [&lanes](int first)
    {
        long long target = 0;
        for (;;)
        {
            target += 1024;
            bool allDone = true, progressed = false;
            for (int i = first; i < first + instancesPerThread; ++i)
            {
                auto& lane = *lanes[static_cast<std::size_t>(i)];
                while (!lane.isDone() && lane.position() < target && lane.tryProcessNext())
                    progressed = true;
                allDone = allDone && lane.isDone();
            }
            if (allDone)
                return;
            if (!progressed)
                std::this_thread::yield();
        }
    };

    StateCounts counts;
    std::thread first(runThread, 0), second(runThread, instancesPerThread);
    bool warmedUp = false;
    for (;;)
    {
        bool allDone = true, warm = true;
        for (auto& lane : lanes)
        {
            lane->tryStateRoundTrip(counts);
            allDone = allDone && lane->isDone();
            warm = warm && lane->position() >= static_cast<long long>(warmUpSeconds * sampleRate) &&
                   (!lane->exercisesStates() || lane->roundTripsDone() >= 3);
        }
        if (allDone)
            break;
        host.pumpMessages();
        if (!warmedUp && warm)
        {
            warmedUp = true;
            afterWarmUp();
        }
    }
    first.join();
    second.join();
    return counts;
}

// A fresh instance with the same settings, automation and input, run alone on a thread of its own while
// this thread delivers messages. The block hashes, or empty after a failure.
inline std::vector<std::uint64_t> renderAlone(Host& host, const Settings& settings, int numBlocks,
                                              std::vector<std::string>& faults)
{
    Lane lane(host, settings, numBlocks, false);
    if (!lane.isValid())
    {
        faults = {"no instance for the render alone"};
        return {};
    }
    lane.start();
    std::thread audio(
        [&lane]
        {
            while (!lane.isDone())
                lane.tryProcessNext();
        });
    while (!lane.isDone())
        host.pumpMessages();
    audio.join();
    faults = lane.faults();
    return lane.hashes();
}

// The first block whose output differs, or -1.
inline int firstDifference(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b)
{
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return static_cast<int>(i);
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}
} // namespace concurrentInstances
