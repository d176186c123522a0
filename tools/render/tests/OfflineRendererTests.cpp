#include "OfflineRenderer.h"
#include "PluginProcessor.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
// Delays its input by a fixed latency and scales it by a "level" parameter; records what a host did to it.
class DelayingProcessor : public rendertest::StereoTestProcessor
{
public:
    // Both the reported latency and the real lag, so the renderer's result.latency must equal it.
    static constexpr int delay = 37;

    DelayingProcessor()
        : StereoTestProcessor()
    {
        addParameter(
            level = new juce::AudioParameterFloat(juce::ParameterID{"level", 1}, "Level", 0.0f, 1.0f, 1.0f));
    }

    const juce::String getName() const override { return "Delaying"; }

    void prepareToPlay(double, int samplesPerBlock) override
    {
        preparedBlockSize = samplesPerBlock;
        // Records whether the block size was set through setRateAndBufferSizeDetails before
        // prepareToPlay ran.
        blockSizeSeenAtPrepare = getBlockSize();
        // A queue of 37 zeros: each input sample is pushed and the front is popped, so a sample
        // entering at index 0 leaves at index 37.
        history.assign(delay, 0.0f);
        processed = 0;
        largestBlock = 0;
        levelChanges.clear();
        // Takes the current value as the baseline, so only changes made during the render are
        // recorded.
        lastLevel = level->get();
        // Set during prepare, so a host that reads the latency afterwards sees 37.
        setLatencySamples(delay);
    }

    void releaseResources() override {}

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        largestBlock = juce::jmax(largestBlock, buffer.getNumSamples());
        inputChannelsSeen = getTotalNumInputChannels();
        // The flag is not reset in prepareToPlay, so the thread is started on the first block this
        // object ever processes.
        if (!lockChecked)
        {
            // The lock is re-entrant, so only another thread can tell whether the host holds it.
            std::thread(
                [this]
                {
                    // tryEnter fails only if another thread, here the one calling processBlock,
                    // holds the callback lock.
                    const auto entered = getCallbackLock().tryEnter();
                    if (entered)
                        getCallbackLock().exit();
                    lockHeld = !entered;
                })
                .join();
            lockChecked = true;
        }

        // A change is stamped with the samples processed before this block, which is the block's
        // first sample. The boundary test compares that stamp against multiples of the block size.
        if (level->get() != lastLevel)
        {
            levelChanges.push_back(processed);
            lastLevel = level->get();
        }

        auto* left = buffer.getWritePointer(0);
        for (auto i = 0; i < buffer.getNumSamples(); ++i)
        {
            history.push_back(left[i]);
            // Uses the level just updated, so a change applies to the whole of the block in which
            // it is first seen.
            left[i] = history.front() * lastLevel;
            history.erase(history.begin());
        }
        // Only channel 0 carries the delayed signal; the test reads only that channel.
        buffer.clear(1, 0, buffer.getNumSamples());
        processed += buffer.getNumSamples();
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

// The impulse goes on channel 0 only, whatever the channel count.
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
        // Uncompensated, the impulse is shifted by 37. At position 999 it would land at 1036, past
        // the output's end, so every sample must be zero.
        for (const auto compensate : {true, false})
        {
            DelayingProcessor processor;
            OfflineRenderer renderer(processor, {64, compensate});
            const auto result = renderer.render(impulseAt(1, length, position), 48000.0, {});

            EXPECT_EQ(result.latency, DelayingProcessor::delay);
            EXPECT_EQ(result.output.getNumChannels(), 2);
            EXPECT_EQ(result.output.getNumSamples(), length);
            // Compensation feeds 37 extra samples of silence to flush the tail, then drops the
            // first 37 output samples.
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
    // Set from the helper thread in processBlock: true means the renderer held the callback lock
    // while calling it.
    EXPECT_TRUE(processor.lockHeld);
    EXPECT_TRUE(processor.isNonRealtime());
}

TEST(OfflineRenderer, ChangesLandOnTheFirstBlockBoundaryAtOrAfterTheirTime)
{
    // With 64-sample blocks, a change at sample s lands at the first multiple of 64 not below s,
    // for example 65 to 128 and 64 to 64.
    const struct
    {
        juce::int64 sample;
        juce::int64 boundary;
    } cases[] = {{0, 0}, {1, 64}, {63, 64}, {64, 64}, {65, 128}, {999, 1024}};

    for (const auto& c : cases)
    {
        DelayingProcessor processor;
        OfflineRenderer renderer(processor, {64, false});
        // A single change that sets level to 0.5 at c.sample.
        const auto result =
            renderer.render(impulseAt(2, 1100, 0), 48000.0, {{c.sample, {processor.level, 0.5f}}});

        ASSERT_EQ(processor.levelChanges.size(), 1u) << c.sample;
        EXPECT_EQ(processor.levelChanges[0], c.boundary) << c.sample;
        EXPECT_EQ(result.changesApplied, 1);
    }
}

TEST(OfflineRenderer, BoundaryOfATimeInSeconds)
{
    // For example, 0.1001 s at 48 kHz is 4804.8 samples, and the next multiple of 480 is 5280. 1.0
    // s at 44.1 kHz is 44100 samples, which rounds up to 87 blocks of 512, or 44544.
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

//==============================================================================
// The pedal driven with oversampling on, so that it reports a latency and the renderer flushes a tail.
void setUpPedal(QuenfordAudioProcessor& pedal, int factor)
{
    const struct
    {
        const char* id;
        float value;
    } settings[] = {{"gain", 14.0f}, {"drive", 12.0f},   {"boost", 1.0f},
                    {"tone", 0.8f},  {"osEnable", 1.0f}, {"osX4", factor == 4 ? 1.0f : 0.0f}};
    for (const auto& setting : settings)
    {
        // Values are given in the parameters' own units and converted to the normalised range.
        // osX4 is on only when factor is 4.
        auto& parameter = *pedal.getParameterTree().getParameter(setting.id);
        parameter.setValueNotifyingHost(parameter.convertTo0to1(setting.value));
    }
    // Discards any asynchronous update still queued, so nothing runs after setup.
    pedal.cancelPendingUpdate();
}

// A swell that is at its loudest on the very last sample, each channel its own note.
juce::AudioBuffer<float> swellEndingLoud(int channels, int length, double rate)
{
    // The amplitude rises linearly to 0.9 on the last sample, so the loudest output lies in the
    // tail that only flushing brings out. Channel c plays 196 + 100c Hz.
    juce::AudioBuffer<float> input(channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            input.setSample(c, i,
                            static_cast<float>(0.9 * (i + 1) / length *
                                               std::sin(2.0 * juce::MathConstants<double>::pi *
                                                        (196.0 + 100.0 * c) * i / rate)));
    return input;
}

TEST(OfflineRenderer, AnOversampledRenderIsThePedalFedTheInputThenSilenceWithItsLatencyDropped)
{
    const struct
    {
        int factor, blockSize, length, channels;
    } cases[] = {
        {2, 512, 4096, 1}, // the tail is a block of its own
        {4, 512, 4096, 2},
        {4, 300, 3001, 2}, // the input ends inside a block and the tail runs into the next
        {2, 64, 1000, 1},  // the tail spans blocks
    };
    const auto rate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.factor) + "x, blocks of " + juce::String(c.blockSize) + ", " +
                     juce::String(c.length) + " samples, " + juce::String(c.channels) + " channels");
        const auto input = swellEndingLoud(c.channels, c.length, rate);

        QuenfordAudioProcessor rendered;
        setUpPedal(rendered, c.factor);
        const auto result = OfflineRenderer(rendered, {c.blockSize, true}).render(input, rate, {});

        // The same pedal as a host plays it: the input on both channels (a mono file on each), then
        // silence for as long as the latency, in the renderer's blocks; the first latency samples dropped.
        QuenfordAudioProcessor direct;
        setUpPedal(direct, c.factor);
        juce::AudioProcessor::BusesLayout stereo;
        stereo.inputBuses.add(juce::AudioChannelSet::stereo());
        stereo.outputBuses.add(juce::AudioChannelSet::stereo());
        // Stereo in and out, matching the two inputs the renderer feeds.
        ASSERT_TRUE(direct.setBusesLayout(stereo));
        // Block size is announced before prepareToPlay, the order the renderer is checked for
        // above.
        direct.setRateAndBufferSizeDetails(rate, c.blockSize);
        direct.prepareToPlay(rate, c.blockSize);
        const auto latency = direct.getLatencySamples();
        ASSERT_GT(latency, 0);
        ASSERT_EQ(result.latency, latency);

        // Input followed by latency samples of silence. A mono input is copied to both channels
        // through jmin.
        juce::AudioBuffer<float> stream(2, c.length + latency);
        stream.clear();
        for (int channel = 0; channel < 2; ++channel)
            stream.copyFrom(channel, 0, input, juce::jmin(channel, c.channels - 1), 0, c.length);
        juce::MidiBuffer midi;
        for (int start = 0; start < stream.getNumSamples(); start += c.blockSize)
        {
            const auto length = juce::jmin(c.blockSize, stream.getNumSamples() - start);
            // The block aliases the stream, so processBlock writes the pedal's output in place.
            juce::AudioBuffer<float> block(stream.getArrayOfWritePointers(), 2, start, length);
            direct.processBlock(block, midi);
        }

        ASSERT_EQ(result.output.getNumSamples(), c.length);
        // Exact equality holds because both runs process identical samples in identical block
        // sizes. The direct stream is read from latency onward to drop the delay.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < c.length; ++i)
                ASSERT_EQ(result.output.getSample(channel, i), stream.getSample(channel, latency + i))
                    << "channel " << channel << ", sample " << i << " of " << c.length;
    }
}
} // namespace
