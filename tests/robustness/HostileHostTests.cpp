// Hosts that push the processor to the edges of the contract: extreme rates and block sizes, blocks
// shorter or longer than announced, empty blocks, odd layouts, repeated preparation.
#include "robustness/HostSimulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using robustness::OutputCheck;
using robustness::SimulatedHost;

namespace
{
struct Setting
{
    float gain, hp, tone, drive, out, temp, volt;
    bool volt300, instLine, boost;
    float inputLevel;
};

// Defaults, every corner of the ranges, hot host input, silence, and a tone sweep at full drive.
const Setting schedule[] = {
    {6.0f, 80.0f, 0.5f, 3.0f, 0.0f, 35.0f, 9.0f, true, false, false, 0.5f},
    {24.0f, 20.0f, 1.0f, 20.0f, 24.0f, 15.0f, 18.0f, true, true, true, 4.0f},
    {24.0f, 1200.0f, 0.0f, 20.0f, 24.0f, 75.0f, 3.0f, false, true, true, 1.0f},
    {0.0f, 1200.0f, 0.0f, 0.0f, -24.0f, 75.0f, 3.0f, false, false, false, 0.01f},
    {24.0f, 20.0f, 0.5f, 20.0f, 24.0f, 35.0f, 9.0f, true, false, true, 0.0f},
    {24.0f, 20.0f, 0.2f, 20.0f, 24.0f, 15.0f, 9.0f, false, false, true, 1.0f},
    {24.0f, 20.0f, 0.4f, 20.0f, 24.0f, 15.0f, 9.0f, false, false, true, 1.0f},
    {24.0f, 20.0f, 0.6f, 20.0f, 24.0f, 15.0f, 9.0f, false, false, true, 1.0f},
    {24.0f, 20.0f, 0.8f, 20.0f, 24.0f, 15.0f, 9.0f, false, false, true, 1.0f},
    {24.0f, 20.0f, 0.9f, 20.0f, 24.0f, 15.0f, 9.0f, false, false, true, 1.0f},
    {24.0f, 20.0f, 0.95f, 20.0f, 24.0f, 15.0f, 9.0f, false, false, true, 1.0f},
    {24.0f, 20.0f, 0.97f, 20.0f, 24.0f, 15.0f, 9.0f, false, false, true, 1.0f},
    {24.0f, 20.0f, 0.99f, 20.0f, 24.0f, 15.0f, 9.0f, false, false, true, 1.0f},
    {24.0f, 20.0f, 1.0f, 20.0f, 24.0f, 15.0f, 9.0f, false, false, true, 1.0f},
    {0.0f, 20.0f, 1.0f, 0.0f, 24.0f, 15.0f, 9.0f, true, false, false, 0.0f},
};

void apply(SimulatedHost& host, const Setting& s)
{
    host.setPlain("gain", s.gain);
    host.setPlain("hp", s.hp);
    host.setPlain("tone", s.tone);
    host.setPlain("drive", s.drive);
    host.setPlain("out", s.out);
    host.setPlain("temp", s.temp);
    host.setPlain("volt", s.volt);
    host.setSwitch("volt300", s.volt300);
    host.setSwitch("instLine", s.instLine);
    host.setSwitch("boost", s.boost);
}

struct HostCase
{
    const char* name;
    double rate;
    int announcedBlock;
    std::vector<int> blocks; // cycled; may be 0, shorter or longer than announced
    int numIn, numOut;
    int factor;
};

std::ostream& operator<<(std::ostream& os, const HostCase& c)
{
    return os << c.name;
}

const HostCase hostCases[] = {
    {"Rate8kBlock1MonoX4", 8000.0, 1, {1}, 1, 1, 4},
    {"Rate8kStereoX1", 8000.0, 64, {64, 17}, 2, 2, 1},
    {"Rate11kShortBlocksX2", 11025.0, 2048, {7, 2048, 1, 300}, 2, 2, 2},
    {"Rate16kMonoToStereoX4", 16000.0, 256, {256, 0, 100}, 1, 2, 4},
    {"Rate22kStereoToMonoX1", 22050.0, 128, {128}, 2, 1, 1},
    {"Rate44kEmptyAndOddBlocksX4", 44100.0, 512, {512, 0, 511, 1, 0, 64}, 2, 2, 4},
    {"Rate48kLargestBlockX4", 48000.0, 8192, {8192}, 2, 2, 4},
    {"Rate48kQuadInputX2", 48000.0, 256, {256, 33}, 4, 2, 2},
    {"Rate48kSurroundInputMonoOutputX4", 48000.0, 480, {480}, 6, 1, 4},
    {"Rate88kLongerThanAnnouncedX2", 88200.0, 256, {1024, 300, 256}, 2, 2, 2},
    {"Rate96kStereoX2", 96000.0, 4096, {4096, 13}, 2, 2, 2},
    {"Rate176kStereoX4", 176400.0, 1024, {1000, 24}, 2, 2, 4},
    {"Rate192kTinyBlocksMonoX1", 192000.0, 2, {2, 1}, 1, 1, 1},
    {"Rate384kLargestBlockX4", 384000.0, 8192, {8192, 1, 4095}, 2, 2, 4},
    {"Rate384kSmallBlocksMonoToStereoX2", 384000.0, 32, {32, 5}, 1, 2, 2},
};

class HostileHost : public ::testing::TestWithParam<HostCase>
{
};

TEST_P(HostileHost, OutputStaysFiniteNormalAndBoundedThroughEveryExtreme)
{
    const auto& c = GetParam();
    SimulatedHost host;
    ASSERT_TRUE(host.setLayout(c.numIn, c.numOut));
    host.setOversampling(c.factor);
    host.processor.cancelPendingUpdate();
    host.prepare(c.rate, c.announcedBlock);
    ASSERT_EQ(host.processor.getActiveOversamplingFactor(), c.factor);

    // Each setting is held for at least one block and 30 ms, longer than the 20 ms ramps, so the ramps
    // reach every corner.
    const auto hold = static_cast<long long>(c.rate * 0.03);
    const OutputCheck check;
    long long position = 0;
    size_t blockIndex = 0;

    for (size_t setting = 0; setting < std::size(schedule); ++setting)
    {
        apply(host, schedule[setting]);
        for (const auto end = position + hold; position < end;)
        {
            const auto n = c.blocks[blockIndex++ % c.blocks.size()];
            juce::AudioBuffer<float> buffer(host.blockChannels(), n);
            robustness::fill(buffer, position, c.rate, schedule[setting].inputLevel);
            host.process(buffer);

            const auto failure = check.inspect(buffer, host.processor.getTotalNumOutputChannels(),
                                               host.processor.getTotalNumInputChannels());
            ASSERT_TRUE(failure.empty()) << failure << " in a block of " << n << " at host sample "
                                         << position << ", setting " << setting;
            position += n;
        }
    }
    EXPECT_EQ(host.processor.getActiveOversamplingFactor(), c.factor);
}

INSTANTIATE_TEST_SUITE_P(Robustness, HostileHost, ::testing::ValuesIn(hostCases),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return info.param.name; });

//==============================================================================
// Steady settings away from the defaults, so that every stage is doing audible work.
void applySteadySettings(SimulatedHost& host, int factor)
{
    apply(host, {18.0f, 150.0f, 0.7f, 12.0f, -3.0f, 50.0f, 12.0f, false, true, true, 0.0f});
    host.setOversampling(factor);
    host.processor.cancelPendingUpdate();
}

// Runs the same input through the host in the given block pattern and returns the first channel.
std::vector<float> render(SimulatedHost& host, const std::vector<int>& blocks, int total, double rate)
{
    std::vector<float> output;
    size_t blockIndex = 0;
    while (static_cast<int>(output.size()) < total)
    {
        const auto n =
            juce::jmin(blocks[blockIndex++ % blocks.size()], total - static_cast<int>(output.size()));
        juce::AudioBuffer<float> buffer(2, n);
        robustness::fill(buffer, static_cast<long long>(output.size()), rate, 0.8f);
        host.process(buffer);
        output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
    }
    return output;
}

TEST(Robustness, HowAHostSlicesTheAudioDoesNotChangeTheOutput)
{
    // With steady parameters every stage streams sample by sample: the block boundaries must not show.
    const struct
    {
        int factor;
        int announcedBlock;
        std::vector<int> blocks;
    } cases[] = {
        {1, 512, {1, 7, 512, 0, 100, 3}}, {2, 512, {1, 7, 512, 0, 100, 3}},
        {4, 512, {1, 7, 512, 0, 100, 3}}, {4, 64, {1000, 64, 0, 513}}, // longer than announced
        {2, 8192, {8192, 8191, 1}},
    };
    const double rate = 48000.0;
    const int total = 3 * 8192;

    for (const auto& c : cases)
    {
        SimulatedHost reference;
        applySteadySettings(reference, c.factor);
        reference.prepare(rate, 2048);
        const auto expected = render(reference, {2048}, total, rate);

        SimulatedHost sliced;
        applySteadySettings(sliced, c.factor);
        sliced.prepare(rate, c.announcedBlock);
        const auto actual = render(sliced, c.blocks, total, rate);

        for (int i = 0; i < total; ++i)
            ASSERT_EQ(actual[static_cast<size_t>(i)], expected[static_cast<size_t>(i)])
                << "factor " << c.factor << ", announced " << c.announcedBlock << ", sample " << i;
    }
}

TEST(Robustness, EveryPreparationStartsFromTheSameCleanState)
{
    // Two hosts play the same dirty history; one then releases and re-prepares at other rates, block
    // sizes and factors before both settle on the same final preparation. From there they must agree.
    const double finalRate = 48000.0;
    SimulatedHost restless, direct;
    for (auto* host : {&restless, &direct})
    {
        apply(*host, schedule[1]);
        host->setOversampling(4);
        host->processor.cancelPendingUpdate();
        host->prepare(8000.0, 1);
        for (int i = 0; i < 64; ++i)
        {
            juce::AudioBuffer<float> buffer(2, 1);
            robustness::fill(buffer, i, 8000.0, 4.0f);
            host->process(buffer);
        }
    }

    restless.processor.releaseResources();
    restless.prepare(384000.0, 8192);
    restless.processor.releaseResources();
    restless.setOversampling(1);
    restless.processor.cancelPendingUpdate();
    restless.prepare(22050.0, 16);
    restless.prepare(22050.0, 16);

    for (auto* host : {&restless, &direct})
    {
        applySteadySettings(*host, 2);
        host->prepare(finalRate, 300);
    }

    const auto a = render(restless, {300}, 4096, finalRate);
    const auto b = render(direct, {300}, 4096, finalRate);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << "sample " << i;
    EXPECT_EQ(restless.processor.getLatencySamples(), direct.processor.getLatencySamples());
}

TEST(Robustness, EmptyBlocksAloneCarryOutAPendingOversamplingSwitch)
{
    // Some hosts send empty blocks to learn the latency before playback starts.
    SimulatedHost host;
    host.prepare(44100.0, 512);
    host.setOversampling(4);
    host.processor.cancelPendingUpdate();

    juce::AudioBuffer<float> empty(2, 0);
    host.process(empty);
    EXPECT_EQ(host.processor.getActiveOversamplingFactor(), 4);
    EXPECT_EQ(host.processor.getLatencySamples(), 121);
}

TEST(Robustness, EveryOfferedLayoutProcessesOrIsRefusedWithoutHarm)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set input, output;
        bool accepted;
    } cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::mono(), true},
        {Set::disabled(), Set::stereo(), true},
        {Set::discreteChannels(3), Set::stereo(), true},
        {Set::create7point1(), Set::stereo(), true},
        {Set::stereo(), Set::quadraphonic(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::stereo(), Set::disabled(), false},
    };

    const OutputCheck check;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input.getDescription() + " -> " + c.output.getDescription());
        SimulatedHost host;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        ASSERT_EQ(host.processor.setBusesLayout(layout), c.accepted);
        if (!c.accepted)
        {
            EXPECT_EQ(host.processor.getTotalNumInputChannels(), 2);
            EXPECT_EQ(host.processor.getTotalNumOutputChannels(), 2);
        }

        host.setOversampling(2);
        host.processor.cancelPendingUpdate();
        host.prepare(48000.0, 256);

        // The second half comes after the host narrowed the layout to mono without preparing again.
        for (int block = 0; block < 16; ++block)
        {
            if (block == 8)
            {
                ASSERT_TRUE(host.setLayout(1, 1));
            }
            juce::AudioBuffer<float> buffer(host.blockChannels(), 256);
            robustness::fill(buffer, block * 256, 48000.0, 1.0f);
            host.process(buffer);
            const auto failure = check.inspect(buffer, host.processor.getTotalNumOutputChannels(),
                                               host.processor.getTotalNumInputChannels());
            ASSERT_TRUE(failure.empty()) << failure << " in block " << block;
        }
    }
}

//==============================================================================
// Runs a call on a thread of its own, as a host's audio thread would. A call still running after the
// deadline has hung that thread; it can be neither joined nor left running over a processor about to be
// destroyed, so the failure is reported and the test program ends at once. This holds whether the tests
// run one per process under ctest or all in one program, where a ctest timeout alone would leave the
// whole run stalled.
template <typename Call>
void returnsPromptly(const std::string& what, Call call)
{
    std::promise<void> returned;
    auto done = returned.get_future();
    std::thread audioThread(
        [&]
        {
            call();
            returned.set_value();
        });

    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    {
        ADD_FAILURE() << what << " has not returned after 10 s: the host's audio thread hangs";
        std::cout << std::flush;
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
    audioThread.join();
}

TEST(Robustness, AnUnpreparedOrReleasedProcessorReturnsAtOnceForAnyBlock)
{
    // Whatever the host sends: before the first prepareToPlay the processor has nothing to play with and
    // gives silence; after releaseResources it keeps what it prepared and plays on as before.
    const int blockSizes[] = {0, 1, 2, 7, 31, 255, 511, 1000, 4097, 8192, 65537};

    for (const auto released : {false, true})
    {
        SimulatedHost host;
        host.setOversampling(4);
        host.processor.cancelPendingUpdate();
        if (released)
        {
            host.prepare(48000.0, 512);
            juce::AudioBuffer<float> played(2, 512);
            robustness::fill(played, 0, 48000.0, 1.0f);
            host.process(played);
            ASSERT_GT(played.getMagnitude(0, 512), 0.0f) << "the prepared processor plays";
            host.processor.releaseResources();
        }

        for (const auto n : blockSizes)
        {
            const auto when = std::string(released ? "after releaseResources" : "before prepareToPlay") +
                              ", a block of " + std::to_string(n);
            juce::AudioBuffer<float> buffer(2, n);
            robustness::fill(buffer, 0, 48000.0, 1.0f);
            returnsPromptly("processBlock " + when, [&] { host.process(buffer); });

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const auto sample = buffer.getSample(c, i);
                    if (released)
                    {
                        ASSERT_TRUE(std::isfinite(sample)) << when << ": channel " << c << ", sample " << i;
                    }
                    else
                    {
                        ASSERT_EQ(sample, 0.0f) << when << ": channel " << c << ", sample " << i;
                    }
                }
            if (released && n >= 512)
            {
                EXPECT_GT(buffer.getMagnitude(0, n), 0.0f) << when << ": the released processor plays on";
            }
        }
    }
}
} // namespace
