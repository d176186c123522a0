// The supply: Power Volt on is the 18 V supply, off is the Voltage knob's supply. Sessions at the
// defaults must keep their sound bit for bit, so the outputs at 9 V and 18 V are held against recordings
// made before the knob drove anything (regenerate with DRAVENHOLD_WRITE_GOLDEN=1, only on purpose).
#include "PluginProcessor.h"
#include "dsp/vantrel/SimdTargets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace
{
constexpr double goldenRate = 48000.0;
constexpr int goldenBlock = 256;
constexpr int goldenBlocks = 16;

// A plucked two-note phrase with the drive up, loud enough to reach the input buffer's headroom.
juce::AudioBuffer<float> phrase()
{
    juce::AudioBuffer<float> input(2, goldenBlock * goldenBlocks);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const double t = i / goldenRate;
        const double note = i < input.getNumSamples() / 2 ? 110.0 : 164.8;
        const double age = i < input.getNumSamples() / 2 ? t : t - input.getNumSamples() / 2 / goldenRate;
        const double x = 0.9 * std::exp(-age * 6.0) *
                         (std::sin(2.0 * M_PI * note * t) + 0.4 * std::sin(2.0 * M_PI * 2.0 * note * t));
        input.setSample(0, i, static_cast<float>(x));
        input.setSample(1, i, static_cast<float>(0.8 * x));
    }
    return input;
}

void set(QuenfordAudioProcessor& processor, const char* id, float plain)
{
    auto& parameter = *processor.getParameterTree().getParameter(id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(plain));
}

juce::AudioBuffer<float> render(bool powerVolt, float volts)
{
    QuenfordAudioProcessor processor;
    set(processor, "drive", 12.0f);
    set(processor, "gain", 18.0f);
    set(processor, "volt300", powerVolt ? 1.0f : 0.0f);
    set(processor, "volt", volts);
    processor.prepareToPlay(goldenRate, goldenBlock);

    auto audio = phrase();
    juce::MidiBuffer midi;
    for (int b = 0; b < goldenBlocks; ++b)
    {
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, b * goldenBlock, goldenBlock);
        processor.processBlock(block, midi);
    }
    return audio;
}

std::string goldenPath(const char* name)
{
    return std::string(DRAVENHOLD_TEST_DATA_DIR) + "/processor/golden/" + name;
}

// The recordings were made on the kernels' portable target, which every processor runs the same way.
struct PortableTarget
{
    PortableTarget()
    {
        for (const auto& target : vantrel::simd::availableTargets())
            if (target.name == "SCALAR")
                scoped = std::make_unique<vantrel::simd::ScopedTarget>(target);
    }
    std::unique_ptr<vantrel::simd::ScopedTarget> scoped;
};

void expectGolden(const juce::AudioBuffer<float>& output, const char* name)
{
    const auto path = goldenPath(name);
    const auto count = static_cast<std::size_t>(output.getNumSamples());
    if (std::getenv("DRAVENHOLD_WRITE_GOLDEN") != nullptr)
    {
        std::ofstream file(path, std::ios::binary);
        for (int c = 0; c < 2; ++c)
            file.write(reinterpret_cast<const char*>(output.getReadPointer(c)),
                       static_cast<std::streamsize>(count * sizeof(float)));
        return;
    }

    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << path;
    std::vector<float> golden(2 * count);
    file.read(reinterpret_cast<char*>(golden.data()),
              static_cast<std::streamsize>(golden.size() * sizeof(float)));
    ASSERT_EQ(file.gcount(), static_cast<std::streamsize>(golden.size() * sizeof(float))) << path;
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(output.getSample(c, static_cast<int>(i)),
                      golden[static_cast<std::size_t>(c) * count + i])
                << name << ", channel " << c << ", sample " << i;
}
} // namespace

TEST(SupplyVoltage, SessionsAtNineAndEighteenVoltsKeepTheirSound)
{
    const PortableTarget portable;
    ASSERT_NE(portable.scoped, nullptr) << "no portable kernel target";
    expectGolden(render(false, 9.0f), "supply-9V.f32");
    expectGolden(render(true, 9.0f), "supply-18V.f32");
}
