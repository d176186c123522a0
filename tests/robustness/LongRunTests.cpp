// A long session at four times oversampling under random automation of all twelve parameters.
#include "robustness/HostSimulation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

using robustness::OutputCheck;
using robustness::SimulatedHost;

namespace
{
// Ten minutes of audio; about a minute under the sanitizers. DRAVENHOLD_LONG_RUN_SECONDS shortens it
// for quick local runs.
double sessionSeconds()
{
    if (const auto* text = std::getenv("DRAVENHOLD_LONG_RUN_SECONDS"))
        if (const auto seconds = std::atof(text); seconds > 0.0)
            return seconds;
    return 600.0;
}

const char* const continuousIds[] = {"gain", "hp", "tone", "drive", "out", "temp", "volt"};
const char* const plainSwitchIds[] = {"volt300", "instLine", "boost"};

// Moves one parameter: to its minimum, its maximum or anywhere between, a third of the time each.
void automate(SimulatedHost& host, juce::Random& random, const char* id)
{
    auto& parameter = *host.processor.getParameterTree().getParameter(id);
    const auto choice = random.nextInt(3);
    parameter.setValueNotifyingHost(choice == 0 ? 0.0f : choice == 1 ? 1.0f : random.nextFloat());
}
} // namespace

TEST(Robustness, LongSessionAtFourTimesUnderRandomAutomationStaysClean)
{
    const double rate = 48000.0;
    const int maxBlock = 1024;
    const auto total = static_cast<long long>(sessionSeconds() * rate);

    SimulatedHost host;
    host.setOversampling(4);
    host.processor.cancelPendingUpdate();
    host.prepare(rate, maxBlock);

    juce::Random random(20240601);
    const OutputCheck check;
    long long position = 0;
    int blocksUntilToggle = 3;
    int blocksAtFactorFour = 0;
    int blocks = 0;
    float level = 0.5f;

    while (position < total)
    {
        // Hosts automate a few parameters per block, not all at once.
        for (int k = random.nextInt(4); k > 0; --k)
            automate(host, random, continuousIds[random.nextInt(static_cast<int>(std::size(continuousIds)))]);

        if (--blocksUntilToggle == 0)
        {
            blocksUntilToggle = 2 + random.nextInt(5);
            const auto* id = plainSwitchIds[random.nextInt(static_cast<int>(std::size(plainSwitchIds)))];
            host.setSwitch(id, !host.processor.getParameterTree().getParameter(id)->getValue());

            // Oversampling leaves 4x now and then, and comes back at the next toggle.
            const auto atFour = host.processor.getActiveOversamplingFactor() == 4;
            if (atFour && random.nextInt(4) == 0)
                host.setSwitch(random.nextBool() ? "osEnable" : "osX4", false);
            else
                host.setOversampling(4);

            // Silence, a normal level, or a host sending far over full scale.
            const float levels[] = {0.0f, 0.5f, 1.0f, 8.0f};
            level = levels[random.nextInt(4)];
        }

        // Now and then the message thread gets to the pending reconfiguration first.
        if (random.nextInt(8) == 0)
            pumpMessages();

        const auto n = 1 + random.nextInt(maxBlock);
        juce::AudioBuffer<float> buffer(2, n);
        robustness::fill(buffer, position, rate, level);
        host.process(buffer);

        const auto failure = check.inspect(buffer, 2, 2);
        ASSERT_TRUE(failure.empty()) << failure << " in a block of " << n << " at host sample " << position;

        position += n;
        ++blocks;
        if (host.processor.getActiveOversamplingFactor() == 4)
            ++blocksAtFactorFour;
    }

    // The session is mostly spent at four times the host rate.
    EXPECT_GT(blocksAtFactorFour, blocks * 3 / 4);
}
