// The processor in the shape of a host with two audio threads: sixteen instances, eight per thread, under
// automation, with states saved and restored from the message thread while they run (during an instance's
// own block too); each instance's output against the same instance run alone. scripts/test-tsan runs this
// under ThreadSanitizer; the hosted tests put the built bundles under the same load for a minute.
#include "PluginProcessor.h"
#include "support/ConcurrentInstances.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

using namespace concurrentInstances;

namespace
{
// Each instance's audio: long enough for hundreds of state round trips, short enough for ThreadSanitizer.
constexpr double seconds = 10.0;

class DirectHost : public Host
{
public:
    std::unique_ptr<juce::AudioProcessor> create(int blockSize) override
    {
        auto processor = std::make_unique<QuenfordAudioProcessor>();
        processor->setPlayConfigDetails(2, 2, sampleRate, blockSize);
        processor->prepareToPlay(sampleRate, blockSize);
        return processor;
    }

    juce::MemoryBlock ownState(const juce::MemoryBlock& saved) const override { return saved; }

    // Nothing stands between the message thread and the processor: a restore may land anywhere in a block.
    bool restoresDuringOwnBlock() const override { return true; }

    void pumpMessages() override
    {
        ::pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Two on each thread, with different block sizes and factors.
bool exercisesState(int instance)
{
    return instance % 5 == 0;
}
} // namespace

TEST(ConcurrentInstances, SixteenOnTwoAudioThreadsMatchEachAloneWhileStatesAreRestored)
{
    DirectHost host;
    std::vector<std::unique_ptr<Lane>> lanes;
    for (int i = 0; i < numInstances; ++i)
    {
        const auto settings = settingsFor(i);
        lanes.push_back(
            std::make_unique<Lane>(host, settings, blocksFor(settings, seconds), exercisesState(i)));
        ASSERT_TRUE(lanes.back()->isValid());
    }
    for (auto& lane : lanes)
        lane->start();

    const auto counts = runTogether(host, lanes, 0.0, [] {});
    for (int i = 0; i < numInstances; ++i)
        for (const auto& fault : lanes[static_cast<std::size_t>(i)]->faults())
            ADD_FAILURE() << "instance " << i << ": " << fault;

    // Restores landed both inside an instance's own block and between blocks, with other values.
    EXPECT_GE(counts.roundTrips, 40);
    EXPECT_GT(counts.duringOwnBlock, 0);
    EXPECT_GT(counts.otherValuesRestored, 0);
    std::cout << "state round trips: " << counts.roundTrips << " (" << counts.duringOwnBlock
              << " during the instance's own block, " << counts.otherValuesRestored
              << " with an earlier state restored first)\n";

    for (int i = 0; i < numInstances; ++i)
    {
        const auto settings = settingsFor(i);
        std::vector<std::string> faults;
        const auto alone = renderAlone(host, settings, blocksFor(settings, seconds), faults);
        for (const auto& fault : faults)
            ADD_FAILURE() << "instance " << i << " alone: " << fault;
        EXPECT_EQ(firstDifference(lanes[static_cast<std::size_t>(i)]->hashes(), alone), -1)
            << "instance " << i << " (block size " << settings.blockSize << ", factor "
            << settings.oversampling << "): first block that differs from the instance alone";
    }
}
