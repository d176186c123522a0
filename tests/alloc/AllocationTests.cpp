// Counts every heap allocation and release made on the calling thread while processBlock runs.
// This binary replaces the global operator new/delete family and wraps malloc and friends at link time.
#include "PluginProcessor.h"
#include "alloc/AllocationCounter.h"

#include <gtest/gtest.h>

using allocationCounter::countDuring;

namespace
{
// Unlike a host, this also cancels the update that the change queued, so any reconfiguration is
// left for processBlock to carry out.
void setPlain(QuenfordAudioProcessor& processor, const char* id, float plain)
{
    auto& parameter = *processor.getParameterTree().getParameter(id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(plain));
    processor.cancelPendingUpdate();
}
} // namespace

TEST(Allocation, TheCounterSeesAllocations)
{
    // A check of the counter itself: constructing the vector and growing it allocate at least
    // twice, and growing it frees the old storage at least once.
    const auto counted = countDuring(
        []
        {
            std::vector<float> v(100);
            v.resize(1000);
        });
    EXPECT_GE(counted.allocations, 2);
    EXPECT_GE(counted.releases, 1);
    // The framework's own memory blocks call malloc from compiled library code.
    const auto viaMalloc = countDuring([] { juce::MemoryBlock block(1000, true); });
    // Exactly one allocation here shows that the malloc side is linked and that a malloc call is
    // not also counted through operator new.
    EXPECT_EQ(viaMalloc.allocations, 1);
}

TEST(Allocation, ProcessBlockNeitherAllocatesNorFrees)
{
    // Factors 1, 2 and 4 at 512 samples, and 4 again at a short 64-sample block.
    const struct
    {
        int factor;
        int blockSize;
    } cases[] = {{1, 512}, {2, 512}, {4, 512}, {4, 64}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.factor);
        QuenfordAudioProcessor processor;
        // osEnable turns oversampling on for factors above 1, and osX4 then chooses 4 over 2.
        setPlain(processor, "osEnable", c.factor > 1 ? 1.0f : 0.0f);
        setPlain(processor, "osX4", c.factor == 4 ? 1.0f : 0.0f);
        // Preparing happens outside any counting scope, where allocation is allowed.
        processor.setPlayConfigDetails(2, 2, 48000.0, c.blockSize);
        processor.prepareToPlay(48000.0, c.blockSize);

        juce::AudioBuffer<float> buffer(2, c.blockSize);
        juce::MidiBuffer midi;
        // Seeding with the factor makes each case repeat the same values on every run.
        juce::Random random(c.factor);

        for (int block = 0; block < 64; ++block)
        {
            // Every continuous parameter and the switches that the chain reads move between blocks.
            setPlain(processor, "gain", random.nextFloat() * 24.0f);
            setPlain(processor, "hp", 20.0f + random.nextFloat() * 1180.0f);
            setPlain(processor, "tone", random.nextFloat());
            setPlain(processor, "drive", random.nextFloat() * 20.0f);
            setPlain(processor, "out", -24.0f + random.nextFloat() * 48.0f);
            setPlain(processor, "temp", 15.0f + random.nextFloat() * 60.0f);
            setPlain(processor, "volt", 3.0f + random.nextFloat() * 15.0f);
            // The periods 3, 5 and 7 change the mix of switches from block to block; at block 0,
            // for example, boost and instLine are on and volt300 is off.
            setPlain(processor, "boost", static_cast<float>(block % 3 == 0));
            setPlain(processor, "instLine", static_cast<float>(block % 5 == 0));
            setPlain(processor, "volt300", static_cast<float>(block % 7 != 0));

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    buffer.setSample(ch, i, random.nextFloat() - 0.5f);

            // Only processBlock is counted; the parameter changes and the buffer fill above it are
            // not.
            const auto counted = countDuring([&] { processor.processBlock(buffer, midi); });
            // ASSERT ends the case at the first block that allocates or frees, naming that block.
            ASSERT_EQ(counted.allocations, 0) << "block " << block;
            ASSERT_EQ(counted.releases, 0) << "block " << block;
        }
    }
}

TEST(Allocation, SwitchingFactorOnTheAudioThreadNeitherAllocatesNorFrees)
{
    QuenfordAudioProcessor processor;
    processor.setPlayConfigDetails(2, 2, 44100.0, 256);
    processor.prepareToPlay(44100.0, 256);

    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    // From 1 to 2 to 4 in every direction, with each change at least once, plus the repeats 2 to 2
    // and 4 to 4, all with one preparation.
    const int factors[] = {2, 4, 1, 4, 2, 1, 2, 2, 4, 4, 1};
    for (const auto factor : factors)
    {
        setPlain(processor, "osEnable", factor > 1 ? 1.0f : 0.0f);
        setPlain(processor, "osX4", factor == 4 ? 1.0f : 0.0f);
        for (int i = 0; i < 256; ++i)
            buffer.setSample(0, i, std::sin(0.1f * static_cast<float>(i)));
        buffer.copyFrom(1, 0, buffer, 0, 0, 256);

        const auto counted = countDuring([&] { processor.processBlock(buffer, midi); });
        // The new factor must already be in use after this same processBlock, reached without
        // allocating or freeing.
        EXPECT_EQ(processor.getActiveOversamplingFactor(), factor);
        EXPECT_EQ(counted.allocations, 0) << "switch to " << factor;
        EXPECT_EQ(counted.releases, 0) << "switch to " << factor;
    }
}
