#include "OfflineRenderer.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Delays its input by a fixed latency and scales it by a "level" parameter; records what a host did to it.
class DelayingProcessor : public juce::AudioProcessor
{
public:
    static constexpr int delay = 37;

    DelayingProcessor()
        : AudioProcessor(BusesProperties()
                             .withInput("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        addParameter(
            level = new juce::AudioParameterFloat(juce::ParameterID{"level", 1}, "Level", 0.0f, 1.0f, 1.0f));
    }

    const juce::String getName() const override { return "Delaying"; }

    void prepareToPlay(double, int samplesPerBlock) override
    {
        preparedBlockSize = samplesPerBlock;
        blockSizeSeenAtPrepare = getBlockSize();
        history.assign(delay, 0.0f);
        processed = 0;
        largestBlock = 0;
        levelChanges.clear();
        lastLevel = level->get();
        setLatencySamples(delay);
    }

    void releaseResources() override {}

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        largestBlock = juce::jmax(largestBlock, buffer.getNumSamples());
        inputChannelsSeen = getTotalNumInputChannels();
        if (!lockChecked)
        {
            // The lock is re-entrant, so only another thread can tell whether the host holds it.
            std::thread(
                [this]
                {
                    const auto entered = getCallbackLock().tryEnter();
                    if (entered)
                        getCallbackLock().exit();
                    lockHeld = !entered;
                })
                .join();
            lockChecked = true;
        }

        if (level->get() != lastLevel)
        {
            levelChanges.push_back(processed);
            lastLevel = level->get();
        }

        auto* left = buffer.getWritePointer(0);
        for (auto i = 0; i < buffer.getNumSamples(); ++i)
        {
            history.push_back(left[i]);
            left[i] = history.front() * lastLevel;
            history.erase(history.begin());
        }
        buffer.clear(1, 0, buffer.getNumSamples());
        processed += buffer.getNumSamples();
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    juce::AudioParameterFloat* level = nullptr;
    int preparedBlockSize = 0;
    int blockSizeSeenAtPrepare = 0;
    int largestBlock = 0;
    int inputChannelsSeen = 0;
    bool lockHeld = false;
    bool lockChecked = false;
    juce::int64 processed = 0;
    std::vector<juce::int64> levelChanges;

private:
    std::vector<float> history;
    float lastLevel = 1.0f;
};

juce::AudioBuffer<float> impulseAt(int channels, int length, int position)
{
    juce::AudioBuffer<float> buffer(channels, length);
    buffer.clear();
    buffer.setSample(0, position, 1.0f);
    return buffer;
}

TEST(OfflineRenderer, CompensatesTheReportedLatencyAndFlushesTheTail)
{
    const auto length = 1000;
    // The last impulse only comes out of the processor in the flushed tail.
    for (const auto position : {0, 400, length - 1})
    {
        for (const auto compensate : {true, false})
        {
            DelayingProcessor processor;
            OfflineRenderer renderer(processor, {64, compensate});
            const auto result = renderer.render(impulseAt(1, length, position), 48000.0, {});

            EXPECT_EQ(result.latency, DelayingProcessor::delay);
            EXPECT_EQ(result.output.getNumChannels(), 2);
            EXPECT_EQ(result.output.getNumSamples(), length);
            EXPECT_EQ(processor.processed, length + (compensate ? DelayingProcessor::delay : 0));

            const auto expected = position + (compensate ? 0 : DelayingProcessor::delay);
            for (auto i = 0; i < length; ++i)
                ASSERT_EQ(result.output.getSample(0, i), i == expected ? 1.0f : 0.0f)
                    << "impulse at " << position << ", sample " << i << (compensate ? ", aligned" : ", raw");
        }
    }
}

TEST(OfflineRenderer, PreparesAndCallsAsAHostWould)
{
    DelayingProcessor processor;
    OfflineRenderer renderer(processor, {100, true});
    renderer.render(impulseAt(1, 1234, 5), 44100.0, {});

    EXPECT_EQ(processor.preparedBlockSize, 100);
    // Reconfiguring inside the processor relies on the block size the host announced.
    EXPECT_EQ(processor.blockSizeSeenAtPrepare, 100);
    EXPECT_EQ(processor.getSampleRate(), 44100.0);
    EXPECT_LE(processor.largestBlock, 100);
    // A mono file feeds both inputs, as a mono clip on a stereo track does.
    EXPECT_EQ(processor.inputChannelsSeen, 2);
    EXPECT_TRUE(processor.lockHeld);
    EXPECT_TRUE(processor.isNonRealtime());
}

TEST(OfflineRenderer, ChangesLandOnTheFirstBlockBoundaryAtOrAfterTheirTime)
{
    const struct
    {
        juce::int64 sample;
        juce::int64 boundary;
    } cases[] = {{0, 0}, {1, 64}, {63, 64}, {64, 64}, {65, 128}, {999, 1024}};

    for (const auto& c : cases)
    {
        DelayingProcessor processor;
        OfflineRenderer renderer(processor, {64, false});
        const auto result =
            renderer.render(impulseAt(2, 1100, 0), 48000.0, {{c.sample, {processor.level, 0.5f}}});

        ASSERT_EQ(processor.levelChanges.size(), 1u) << c.sample;
        EXPECT_EQ(processor.levelChanges[0], c.boundary) << c.sample;
        EXPECT_EQ(result.changesApplied, 1);
    }
}

TEST(OfflineRenderer, BoundaryOfATimeInSeconds)
{
    const struct
    {
        double seconds;
        double rate;
        int block;
        juce::int64 boundary;
    } cases[] = {
        {0.0, 48000.0, 512, 0},      {0.1, 48000.0, 480, 4800},    {0.1001, 48000.0, 480, 5280},
        {0.105, 48000.0, 480, 5280}, {0.11, 48000.0, 480, 5280},   {1.0, 44100.0, 512, 44544},
        {0.3, 44100.0, 1, 13230},    {2.5, 96000.0, 4096, 241664},
    };

    for (const auto& c : cases)
        EXPECT_EQ(OfflineRenderer::boundaryAtOrAfter(c.seconds, c.rate, c.block), c.boundary)
            << c.seconds << " s at " << c.rate;
}
} // namespace
