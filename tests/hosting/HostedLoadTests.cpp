// The built VST3 and LV2 under load, loaded through the framework's own plug-in hosting as a DAW would:
// sixteen instances, eight on each of two audio threads, a minute of audio each under automation on every
// block, with states saved and restored from the message thread while they run. Every output sample must be
// finite and each instance's output that of the same instance run alone, bit for bit; no block after the
// first may allocate, and the process may not grow by a megabyte once warmed up.
//
// Allocations are counted through malloc itself (alloc/InterposedMalloc.cpp), so that the bundle's own
// calls count: on the audio thread, inside each processBlock, and only those made with the bundle's code on
// the stack. What the framework's host does around the bundle's call is the host's: its LV2 host passes
// every event the plug-in sends out (the restored values it reports after a restore, here) to a queue for
// editors that grows on the audio thread when more arrive between two of its 60 Hz drains than ever before.
// Inside the bundle, the framework's VST3 client makes one allocation of 8 bytes per process call before it
// calls the processor (a copy of a channel mapping, freed in the same call): that one is taken off. Its LV2
// client makes none.
#include "alloc/AllocationCounter.h"
#include "hosting/PluginLocations.h"
#include "support/ConcurrentInstances.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <link.h>
#include <malloc.h>
#include <unistd.h>

using namespace concurrentInstances;

namespace
{
constexpr double seconds = 60.0;
// Every instance past its first blocks and every state lane past its first round trips: whatever the
// framework and the plug-in set up once has been set up.
constexpr double warmUpSeconds = 5.0;
constexpr long long megabyte = 1 << 20;

// The framework's VST3 client's own allocation per process call: an 8-byte channel-mapping copy in JUCE 7,
// none in JUCE 8.
constexpr long vst3ClientAllocationsPerCall = JUCE_MAJOR_VERSION >= 8 ? 0 : 1;
constexpr std::size_t vst3ClientBytesPerCall = JUCE_MAJOR_VERSION >= 8 ? 0 : 8;

// The process's resident set and the heap it has in use (every arena, small blocks and mapped ones).
struct Footprint
{
    long long resident = 0;
    long long heap = 0;
};

Footprint footprint()
{
    Footprint result;
    // Read without the heap: the numbers are about the heap.
    char text[128] = {};
    const int file = open("/proc/self/statm", O_RDONLY);
    if (file >= 0)
    {
        if (read(file, text, sizeof text - 1) > 0)
        {
            long long size = 0, pages = 0;
            if (std::sscanf(text, "%lld %lld", &size, &pages) == 2)
                result.resident = pages * sysconf(_SC_PAGESIZE);
        }
        close(file);
    }
    const auto heap = mallinfo2();
    result.heap = static_cast<long long>(heap.uordblks + heap.hblkhd);
    return result;
}

// Where the executable code of a loaded library lies, found by its file name.
allocationCounter::CodeRange codeOf(const char* fileName)
{
    struct Search
    {
        const char* name;
        allocationCounter::CodeRange found;
    } search{fileName, {}};

    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data)
        {
            auto& s = *static_cast<Search*>(data);
            const char* slash = std::strrchr(info->dlpi_name, '/');
            if (std::strcmp(slash != nullptr ? slash + 1 : info->dlpi_name, s.name) != 0)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const auto& header = info->dlpi_phdr[i];
                if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0)
                    continue;
                const auto begin = info->dlpi_addr + header.p_vaddr;
                const auto end = begin + header.p_memsz;
                s.found.begin = s.found.isEmpty() ? begin : std::min<std::uintptr_t>(s.found.begin, begin);
                s.found.end = std::max<std::uintptr_t>(s.found.end, end);
            }
            return 1;
        },
        &search);
    return search.found;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class HostedLoad : public ::testing::TestWithParam<juce::String>, public Host
{
protected:
    void SetUp() override
    {
        juce::String fileOrIdentifier;
        if (isVst3())
        {
            format = std::make_unique<juce::VST3PluginFormat>();
            fileOrIdentifier = pluginLocations::vst3Bundle();
        }
        else
        {
            pluginLocations::useBuildLv2Bundle();
            format = std::make_unique<juce::LV2PluginFormat>();
            fileOrIdentifier = DRAVENHOLD_LV2_URI;
        }
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile(types, fileOrIdentifier);
        ASSERT_FALSE(types.isEmpty()) << "no plug-in found at " << fileOrIdentifier;
        description = *types[0];
    }

    bool isVst3() const { return GetParam() == "VST3"; }

    std::unique_ptr<juce::AudioProcessor> create(int blockSize) override
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription(description, sampleRate, blockSize, error);
        if (instance == nullptr)
        {
            ADD_FAILURE() << error;
            return {};
        }
        instance->setPlayConfigDetails(2, 2, sampleRate, blockSize);
        instance->prepareToPlay(sampleRate, blockSize);
        return instance;
    }

    juce::MemoryBlock ownState(const juce::MemoryBlock& saved) const override
    {
        juce::MemoryBlock state;
        if (isVst3())
        {
            // The host's own state: the component's chunk, ours, in base64.
            if (const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(),
                                                                        static_cast<int>(saved.getSize())))
                if (const auto* component = xml->getChildByName("IComponent"))
                    state.fromBase64Encoding(component->getAllSubText());
        }
        else
        {
            // The LV2 state: our block as the plug-in's state string, in the framework's base64.
            const auto text = saved.toString();
            const auto key = juce::String(DRAVENHOLD_LV2_URI) + ":StateString> \"";
            state.fromBase64Encoding(
                text.fromFirstOccurrenceOf(key, false, false).upToFirstOccurrenceOf("\"", false, false));
        }
        return state;
    }

    // The VST3 client applies the automation inside the process call, so a state saved while the block runs
    // may hold the last block's values; the LV2 host locks the block out during a restore anyway.
    bool restoresDuringOwnBlock() const override { return false; }

    void process(juce::AudioProcessor& instance, juce::AudioBuffer<float>& buffer, const Settings& settings,
                 int block) override
    {
        juce::MidiBuffer midi;
        if (!counting || block == 0)
        {
            instance.processBlock(buffer, midi);
            return;
        }
        const auto i = static_cast<std::size_t>(settings.index);
        {
            const allocationCounter::Scope scope(tallies[i], bundleCode);
            instance.processBlock(buffer, midi);
        }
        ++calls[i];
    }

    void pumpMessages() override { juce::MessageManager::getInstance()->runDispatchLoopUntil(1); }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;

    allocationCounter::CodeRange bundleCode;

    // Each written by its instance's audio thread only; read once the threads have ended.
    bool counting = false;
    std::array<allocationCounter::Counted, numInstances> tallies{};
    std::array<long, numInstances> calls{};
};

// Two on each thread, with different block sizes and factors.
bool exercisesState(int instance)
{
    return instance % 5 == 0;
}
} // namespace

TEST_P(HostedLoad, SixteenInstancesOnTwoAudioThreadsStayFiniteMatchAloneAndNeitherAllocateNorGrow)
{
    std::vector<std::unique_ptr<Lane>> lanes;
    for (int i = 0; i < numInstances; ++i)
    {
        const auto settings = settingsFor(i);
        lanes.push_back(
            std::make_unique<Lane>(*this, settings, blocksFor(settings, seconds), exercisesState(i)));
        ASSERT_TRUE(lanes.back()->isValid()) << "instance " << i;
    }
    for (auto& lane : lanes)
        lane->start();
    bundleCode = codeOf(isVst3() ? "Dravenhold.so" : "libDravenhold.so");
    ASSERT_FALSE(bundleCode.isEmpty()) << "the bundle's code is not loaded";
    {
        // The counter sees what the bundle allocates: saving a state does.
        auto probe = create(512);
        ASSERT_NE(probe, nullptr);
        juce::MemoryBlock state;
        allocationCounter::Counted saving;
        {
            const allocationCounter::Scope scope(saving, bundleCode);
            probe->getStateInformation(state);
        }
        ASSERT_GT(saving.allocations, 0);
    }

    Footprint warm, end;
    bool warmedUp = false;
    counting = true;
    const auto startTogether = std::chrono::steady_clock::now();
    const auto counts = runTogether(*this, lanes, warmUpSeconds,
                                    [&]
                                    {
                                        warm = footprint();
                                        warmedUp = true;
                                    });
    const auto together = secondsSince(startTogether);
    end = footprint();
    counting = false;

    for (int i = 0; i < numInstances; ++i)
        for (const auto& fault : lanes[static_cast<std::size_t>(i)]->faults())
            ADD_FAILURE() << "instance " << i << ": " << fault;

    EXPECT_GE(counts.roundTrips, 100);
    EXPECT_GT(counts.otherValuesRestored, 0);

    const auto frameworkAllocations = isVst3() ? vst3ClientAllocationsPerCall : 0;
    const auto frameworkBytes = isVst3() ? vst3ClientBytesPerCall : 0;
    long hostAllocations = 0;
    for (std::size_t i = 0; i < numInstances; ++i)
    {
        const auto& tally = tallies[i];
        hostAllocations += tally.elsewhere;
        EXPECT_GT(calls[i], 0) << "instance " << i;
        EXPECT_EQ(tally.allocations - frameworkAllocations * calls[i], 0)
            << "instance " << i << ": " << tally.allocations << " allocations (" << tally.bytes
            << " bytes) in " << calls[i] << " blocks";
        EXPECT_EQ(tally.bytes - frameworkBytes * static_cast<std::size_t>(calls[i]), 0u) << "instance " << i;
        EXPECT_EQ(tally.releases - frameworkAllocations * calls[i], 0) << "instance " << i;
    }

    ASSERT_TRUE(warmedUp);
    EXPECT_LT(end.resident - warm.resident, megabyte)
        << "resident set " << warm.resident << " bytes after the warm-up, " << end.resident << " at the end";
    EXPECT_LT(end.heap - warm.heap, megabyte)
        << "heap in use " << warm.heap << " bytes after the warm-up, " << end.heap << " at the end";

    const auto startAlone = std::chrono::steady_clock::now();
    for (int i = 0; i < numInstances; ++i)
    {
        const auto settings = settingsFor(i);
        std::vector<std::string> faults;
        const auto alone = renderAlone(*this, settings, blocksFor(settings, seconds), faults);
        for (const auto& fault : faults)
            ADD_FAILURE() << "instance " << i << " alone: " << fault;
        EXPECT_EQ(firstDifference(lanes[static_cast<std::size_t>(i)]->hashes(), alone), -1)
            << "instance " << i << " (block size " << settings.blockSize << ", factor "
            << settings.oversampling << "): first block that differs from the instance alone";
    }
    const auto alone = secondsSince(startAlone);

    std::cout << GetParam() << ": " << numInstances << " instances x " << seconds << " s together in "
              << together << " s, alone one after another in " << alone << " s; " << counts.roundTrips
              << " state round trips (" << counts.otherValuesRestored
              << " with an earlier state restored first); " << hostAllocations
              << " allocations of the host's own in the blocks; "
              << "resident set " << (end.resident - warm.resident) << " bytes and heap "
              << (end.heap - warm.heap) << " bytes more at the end than after the warm-up\n";
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedLoad, ::testing::Values(juce::String("VST3"), juce::String("LV2")),
                         [](const auto& info) { return info.param.toStdString(); });
