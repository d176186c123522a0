#include "PluginProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
void setSwitch(QuenfordAudioProcessor& processor, const char* id, bool on)
{
    processor.getParameterTree().getParameter(id)->setValueNotifyingHost(on ? 1.0f : 0.0f);
}

// Counts what the host is told about latency.
struct LatencyWatcher : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
    int latencyChanges = 0;
};

struct Running
{
    Running()
    {
        processor.addListener(&watcher);
        processor.prepareToPlay(48000.0, 256);
        watcher.latencyChanges = 0;
    }
    ~Running() { processor.removeListener(&watcher); }

    juce::AudioBuffer<float> block(float amplitude = 0.2f)
    {
        juce::AudioBuffer<float> buffer(2, 256);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample(c, i, amplitude * std::sin(0.03f * static_cast<float>(position + i)));
        position += 256;
        juce::MidiBuffer midi;
        const juce::ScopedLock lock(processor.getCallbackLock());
        processor.processBlock(buffer, midi);
        return buffer;
    }

    QuenfordAudioProcessor processor;
    LatencyWatcher watcher;
    int position = 0;
};
} // namespace

TEST(Oversampling, SwitchesTakeEffectAtTheNextBlockWithTheirLatency)
{
    Running running;
    EXPECT_EQ(running.processor.getActiveOversamplingFactor(), 1);
    EXPECT_EQ(running.processor.getLatencySamples(), 0);
    running.block();

    const struct
    {
        bool enable, x4;
        int factor, latency, latencyChanges;
    } steps[] = {
        {true, false, 2, 121, 1}, // on: the host learns the new latency
        {true, true, 4, 121, 0},  // x4 while on: same latency, the host is not told
        {false, true, 1, 0, 1},   // off
        {false, false, 1, 0, 0},  // x4 alone while off changes nothing
        {true, true, 4, 121, 1},
    };

    for (const auto& step : steps)
    {
        running.watcher.latencyChanges = 0;
        setSwitch(running.processor, "osEnable", step.enable);
        setSwitch(running.processor, "osX4", step.x4);
        running.processor.cancelPendingUpdate();
        running.block();
        EXPECT_EQ(running.processor.getActiveOversamplingFactor(), step.factor);
        EXPECT_EQ(running.processor.getLatencySamples(), step.latency);
        EXPECT_EQ(running.watcher.latencyChanges, step.latencyChanges);
    }
}

TEST(Oversampling, TheMessageThreadReconfiguresOnceToTheFinalFactor)
{
    Running running;
    setSwitch(running.processor, "osEnable", true);
    setSwitch(running.processor, "osX4", true);
    setSwitch(running.processor, "osEnable", false);
    setSwitch(running.processor, "osEnable", true);
    EXPECT_TRUE(running.processor.isUpdatePending());
    EXPECT_EQ(running.processor.getActiveOversamplingFactor(), 1);

    // No block runs: the transport is stopped, the message thread does the work.
    pumpMessages();
    EXPECT_FALSE(running.processor.isUpdatePending());
    EXPECT_EQ(running.processor.getActiveOversamplingFactor(), 4);
    EXPECT_EQ(running.processor.getLatencySamples(), 121);
    EXPECT_EQ(running.watcher.latencyChanges, 1);
    EXPECT_FALSE(running.processor.isSuspended());

    // Toggling back to where it is leaves nothing to do.
    setSwitch(running.processor, "osX4", false);
    setSwitch(running.processor, "osX4", true);
    pumpMessages();
    EXPECT_EQ(running.processor.getActiveOversamplingFactor(), 4);
    EXPECT_EQ(running.watcher.latencyChanges, 1);
}

TEST(Oversampling, ReportedLatencyAlignsTheOversampledOutputWithTheDirectOne)
{
    // At a low level the clipper is nearly linear, so the oversampled chain is the direct chain delayed.
    for (const bool x4 : {false, true})
    {
        Running direct;
        Running oversampled;
        setSwitch(oversampled.processor, "osEnable", true);
        setSwitch(oversampled.processor, "osX4", x4);
        oversampled.processor.cancelPendingUpdate();

        std::vector<float> a, b;
        for (int blockIndex = 0; blockIndex < 16; ++blockIndex)
        {
            const auto x = direct.block(0.01f);
            const auto y = oversampled.block(0.01f);
            a.insert(a.end(), x.getReadPointer(0), x.getReadPointer(0) + 256);
            b.insert(b.end(), y.getReadPointer(0), y.getReadPointer(0) + 256);
        }

        const int latency = oversampled.processor.getLatencySamples();
        ASSERT_EQ(latency, 121);
        auto correlation = [&](int lag)
        {
            double sum = 0.0;
            for (size_t i = 1024; i + static_cast<size_t>(lag) < b.size(); ++i)
                sum += static_cast<double>(a[i]) * b[i + static_cast<size_t>(lag)];
            return sum;
        };
        int bestLag = 0;
        for (int lag = 0; lag < 300; ++lag)
            if (correlation(lag) > correlation(bestLag))
                bestLag = lag;
        // Factor 2 delays by 121.5 samples, factor 4 by 120.75.
        EXPECT_GE(bestLag, latency) << (x4 ? "x4" : "x2");
        EXPECT_LE(bestLag, latency + (x4 ? 0 : 1)) << (x4 ? "x4" : "x2");
    }
}

TEST(Oversampling, PreparingWithTheSwitchOnReportsLatencyAtOnce)
{
    QuenfordAudioProcessor processor;
    setSwitch(processor, "osEnable", true);
    processor.cancelPendingUpdate();
    processor.prepareToPlay(44100.0, 512);
    EXPECT_EQ(processor.getActiveOversamplingFactor(), 2);
    EXPECT_EQ(processor.getLatencySamples(), 121);
}

TEST(Oversampling, SwitchingAndRestoringWhileBlocksRunStaysConsistent)
{
    QuenfordAudioProcessor processor;
    processor.setPlayConfigDetails(2, 2, 48000.0, 128);
    processor.prepareToPlay(48000.0, 128);

    juce::MemoryBlock oversampledState;
    setSwitch(processor, "osEnable", true);
    setSwitch(processor, "osX4", true);
    processor.getStateInformation(oversampledState);
    setSwitch(processor, "osEnable", false);
    juce::MemoryBlock plainState;
    processor.getStateInformation(plainState);

    std::atomic<bool> running{true};
    std::atomic<bool> allFinite{true};
    std::atomic<int> blocks{0};

    // The host's audio thread: the callback lock around every block, silence while suspended.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 128);
            juce::MidiBuffer midi;
            int position = 0;
            while (running.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 128; ++i)
                        buffer.setSample(c, i, 0.5f * std::sin(0.01f * static_cast<float>(position + i)));
                position += 128;

                const juce::ScopedLock lock(processor.getCallbackLock());
                if (processor.isSuspended())
                    continue;
                processor.processBlock(buffer, midi);
                const auto factor = processor.getActiveOversamplingFactor();
                const auto latency = processor.getLatencySamples();
                if (!((factor == 1 && latency == 0) || (factor > 1 && latency == 121)))
                    allFinite = false;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 128; ++i)
                        if (!std::isfinite(buffer.getSample(c, i)))
                            allFinite = false;
                ++blocks;
            }
        });

    juce::Random random(7);
    const auto until = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < until)
    {
        switch (random.nextInt(4))
        {
        case 0:
            setSwitch(processor, "osEnable", random.nextBool());
            break;
        case 1:
            setSwitch(processor, "osX4", random.nextBool());
            break;
        case 2:
            processor.setStateInformation(oversampledState.getData(),
                                          static_cast<int>(oversampledState.getSize()));
            break;
        default:
            processor.setStateInformation(plainState.getData(), static_cast<int>(plainState.getSize()));
            break;
        }
        pumpMessages();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    running = false;
    audio.join();
    pumpMessages();

    EXPECT_TRUE(allFinite.load());
    EXPECT_GT(blocks.load(), 10);
    const auto enabled = processor.getParameterTree().getRawParameterValue("osEnable")->load() > 0.5f;
    const auto x4 = processor.getParameterTree().getRawParameterValue("osX4")->load() > 0.5f;
    EXPECT_EQ(processor.getActiveOversamplingFactor(), enabled ? (x4 ? 4 : 2) : 1);
}
