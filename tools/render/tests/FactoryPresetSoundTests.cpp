// What the factory presets sound like, measured as the renderer plays them: their loudness on the demo phrase
// against the bypassed DI, and how much each one clips a soft and a hard-picked note.
#include "DemoPhrase.h"
#include "OfflineRenderer.h"
#include "PluginProcessor.h"
#include "RenderTestSupport.h"
#include "SignalAnalysis.h"
#include "presets/PresetFiles.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> renderWith(const FactoryPreset& preset, const juce::AudioBuffer<float>& input)
{
    QuenfordAudioProcessor processor;
    PresetFiles::apply(preset, processor);
    OfflineRenderer renderer(processor, {});
    return renderer.render(input, rate, {}).output;
}

double decibels(double gain)
{
    return 20.0 * std::log10(gain);
}

// Harmonics 2 to 10 against the fundamental, in per cent, over the settled second half of a sine's render.
double harmonicDistortion(const juce::AudioBuffer<float>& output, double frequency)
{
    const auto start = output.getNumSamples() / 2;
    const auto* samples = output.getReadPointer(0, start);
    const auto length = output.getNumSamples() - start;

    const auto magnitudeAt = [&](double f)
    {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const auto phase = 2.0 * juce::MathConstants<double>::pi * f * i / rate;
            re += samples[i] * std::cos(phase);
            im += samples[i] * std::sin(phase);
        }
        return std::hypot(re, im);
    };

    double harmonics = 0.0;
    for (int k = 2; k <= 10; ++k)
        harmonics += std::pow(magnitudeAt(k * frequency), 2.0);
    return 100.0 * std::sqrt(harmonics) / magnitudeAt(frequency);
}

const FactoryPreset& preset(const char* name)
{
    const auto* found = FactoryPresets::find(name);
    EXPECT_NE(found, nullptr) << name;
    return found != nullptr ? *found : FactoryPresets::defaults();
}
} // namespace

TEST(FactoryPresetSound, EveryPresetButTheBoostAndTheDefaultsPlaysAtTheDIsLevel)
{
    const auto phrase = DemoPhrase::synthesise(rate);
    const auto dry = SignalLevels::measure(phrase, 1).rms;

    for (const auto& p : FactoryPresets::all())
    {
        // The phrase is mono and feeds both inputs; the renderer's summary measures the first channel.
        const auto relative = decibels(SignalLevels::measure(renderWith(p, phrase), 1).rms / dry);
        std::cout << "  " << juce::String(p.name).paddedRight(' ', 18) << juce::String(relative, 2)
                  << " dB against the bypassed DI\n";

        const juce::String name = p.name;
        if (name == "Clean Boost")
        {
            EXPECT_GT(relative, 6.0) << p.name; // what a boost is for
        }
        else if (name != "Default Settings")
        {
            EXPECT_NEAR(relative, 0.0, 3.0) << p.name;
        }
    }
}

TEST(FactoryPresetSound, EachPresetClipsAsItsNameSays)
{
    // A 220 Hz note at the phrase's peak (picked hard) and 8 dB below it (played softly).
    const auto hard = rendertest::sine(1, 24000, 220.0, rate, 0.5f);
    const auto soft = rendertest::sine(1, 24000, 220.0, rate, 0.2f);
    const auto distortion = [&](const char* name, const juce::AudioBuffer<float>& note)
    { return harmonicDistortion(renderWith(preset(name), note), 220.0); };

    // Clean Boost stays clean; Edge of Breakup is clean when soft and breaks up when hard.
    EXPECT_LT(distortion("Clean Boost", hard), 5.0);
    EXPECT_LT(distortion("Edge of Breakup", soft), 2.0);
    EXPECT_GT(distortion("Edge of Breakup", hard), 10.0);

    // More gain, more clipping: breakup, crunch, lead, at both picking strengths.
    for (const auto* note : {&hard, &soft})
    {
        EXPECT_LT(distortion("Edge of Breakup", *note), distortion("Classic Crunch", *note));
        EXPECT_LT(distortion("Classic Crunch", *note), distortion("Singing Lead", *note));
    }

    // The starved supply clips the soft note where the same settings on the 18 V supply do not.
    auto fullSupply = preset("Dying Battery");
    fullSupply.volt300 = true;
    EXPECT_GT(distortion("Dying Battery", soft),
              2.0 * harmonicDistortion(renderWith(fullSupply, soft), 220.0));
}
