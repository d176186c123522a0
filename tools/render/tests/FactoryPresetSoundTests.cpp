// What the factory presets sound like, measured as the renderer plays them: their loudness on the demo phrase
// against the bypassed DI, and how much each one clips a soft and a hard-picked note.
#include "DemoPhrase.h"
#include "OfflineRenderer.h"
#include "PluginProcessor.h"
#include "RenderTestSupport.h"
#include "SignalAnalysis.h"
#include "presets/PresetFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

//==============================================================================
// What the rest of each description promises, measured: every promise names the words it holds the
// sound to, so that a description and its sound cannot drift apart unseen.
namespace
{
constexpr double pi = 3.14159265358979323846;

FactoryPreset changed(const char* name, void (*change)(FactoryPreset&))
{
    auto copy = preset(name);
    change(copy);
    return copy;
}

// Amplitude of one frequency over a stretch of whole periods of it.
double amplitudeAt(const float* samples, int length, double frequency)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto cycles = frequency * i / rate;
        const auto phase = 2.0 * pi * (cycles - std::floor(cycles));
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / length;
}

// A quarter of a second for the filters, the sag and the clipper's coupling to settle.
constexpr int settled = 12000;

// The first channel from a sample on.
juce::AudioBuffer<float> settledPart(const juce::AudioBuffer<float>& output, int from)
{
    juce::AudioBuffer<float> part(1, output.getNumSamples() - from);
    part.copyFrom(0, 0, output, 0, from, part.getNumSamples());
    return part;
}

double levelAgainstTheDI(const FactoryPreset& p)
{
    static const auto phrase = DemoPhrase::synthesise(rate);
    static const auto dry = SignalLevels::measure(phrase, 1).rms;
    return decibels(SignalLevels::measure(renderWith(p, phrase), 1).rms / dry);
}

// The gain for a quiet sine, where every stage is linear, in dB.
double quietGainDb(const FactoryPreset& p, double frequency)
{
    const auto level = 0.003f;
    const auto length = 9600; // whole periods of every frequency used here
    const auto output = renderWith(p, rendertest::sine(1, settled + length, frequency, rate, level));
    return decibels(amplitudeAt(output.getReadPointer(0, settled), length, frequency) / level);
}

// How much brighter than its mids a preset plays: 4 kHz against 500 Hz.
double brightnessDb(const FactoryPreset& p)
{
    return quietGainDb(p, 4000.0) - quietGainDb(p, 500.0);
}

// The output level of a hard-picked note (-6 dBFS) against the same note played 8 dB softer.
double pickingRangeDb(const FactoryPreset& p)
{
    const auto rmsOf = [&](float level)
    {
        const auto output = renderWith(p, rendertest::sine(1, 24000, 220.0, rate, level));
        return SignalLevels::measure(settledPart(output, 12000), 1).rms;
    };
    return decibels(rmsOf(0.5f) / rmsOf(0.2f));
}

// Energy that is neither DC nor a harmonic of a hard-played sine, in dB of the whole output: chiefly
// harmonics above half the rate folded back. Over one second, so that every harmonic of a whole number
// of hertz is orthogonal to the rest.
double aliasingDb(const FactoryPreset& p, int frequency)
{
    const auto length = static_cast<int>(rate);
    const auto output = renderWith(p, rendertest::sine(1, settled + length, frequency, rate, 0.5f));
    const auto* samples = output.getReadPointer(0, settled);

    double meanSquare = 0.0, mean = 0.0;
    for (int i = 0; i < length; ++i)
    {
        meanSquare += static_cast<double>(samples[i]) * samples[i];
        mean += samples[i];
    }
    meanSquare /= length;
    mean /= length;

    auto rest = meanSquare - mean * mean;
    for (int k = 1; k * frequency < rate / 2; ++k)
        rest -= 0.5 * std::pow(amplitudeAt(samples, length, k * frequency), 2.0);
    return 10.0 * std::log10(juce::jmax(rest, 1.0e-30) / meanSquare);
}

// The share of a low string's output below 100 Hz, in dB against the whole band: B1 of a low-tuned
// guitar, picked firmly, with the harmonics of a string.
double lowEndDb(const FactoryPreset& p)
{
    juce::AudioBuffer<float> note(1, 48000);
    for (int i = 0; i < note.getNumSamples(); ++i)
    {
        double x = 0.0;
        for (int k = 1; k <= 6; ++k)
            x += std::sin(2.0 * pi * k * 61.74 * i / rate + 0.3 * k) / k;
        note.setSample(0, i, static_cast<float>(0.2 * x));
    }
    const auto spectrum = MagnitudeSpectrum::analyse(settledPart(renderWith(p, note), 16000), 1, rate, 14);
    return spectrum.decibelsBetween(20.0, 100.0) - spectrum.decibelsBetween(20.0, 20000.0);
}

// How far the preset's supply falls under a loud chord, in per cent of its level at rest. The gain
// into the clipper is the inverse of the supply's level, so a quiet 3 kHz probe shows it: 15 to 40 ms
// after the chord stops, against the same probe with no chord. Each probe is the difference of two runs,
// with and without it, so that the chord's tail cancels. The preset keeps its supply; the rest is set
// so that the probe's path is linear (line input, no gain or drive, a high HighPass) and the supply is
// fully loaded (the boost).
double supplyFallPercent(FactoryPreset p)
{
    p.instLine = true;
    p.boost = true;
    p.gain = 0.0f;
    p.drive = 0.0f;
    p.hp = 300.0f;
    p.tone = 1.0f;
    p.out = 0.0f;

    const auto chordLength = 12000, total = 16800, fade = 240;
    juce::AudioBuffer<float> chord(1, total), probe(1, total), both(1, total), silence(1, total);
    chord.clear();
    silence.clear();
    for (int i = 0; i < chordLength; ++i)
    {
        // An open E chord's lowest three strings at full scale, faded out over 5 ms.
        const auto t = i / rate;
        const auto fadeOut = juce::jmin(1.0, static_cast<double>(chordLength - i) / fade);
        chord.setSample(0, i,
                        static_cast<float>(fadeOut * 0.33 *
                                           (std::sin(2.0 * pi * 82.41 * t) + std::sin(2.0 * pi * 123.47 * t) +
                                            std::sin(2.0 * pi * 164.81 * t))));
    }
    for (int i = 0; i < total; ++i)
    {
        probe.setSample(0, i, static_cast<float>(0.001 * std::sin(2.0 * pi * 3000.0 * i / rate)));
        both.setSample(0, i, chord.getSample(0, i) + probe.getSample(0, i));
    }

    const auto first = chordLength + 720, length = 1200;
    const auto probeAmplitude =
        [&](const juce::AudioBuffer<float>& with, const juce::AudioBuffer<float>& without)
    {
        const auto a = renderWith(p, with), b = renderWith(p, without);
        std::vector<float> difference(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i)
            difference[static_cast<size_t>(i)] = a.getSample(0, first + i) - b.getSample(0, first + i);
        return amplitudeAt(difference.data(), length, 3000.0);
    };
    return 100.0 * (1.0 - probeAmplitude(probe, silence) / probeAmplitude(both, chord));
}

double distortionAt(const FactoryPreset& p, float level)
{
    return harmonicDistortion(renderWith(p, rendertest::sine(1, 24000, 220.0, rate, level)), 220.0);
}

struct Promise
{
    const char* id;
    const char* preset;
    const char* words; // as the description says them
    void (*check)(const FactoryPreset&);
};

const Promise promises[] = {
    {"DefaultSettingsLightOverdrive", "Default Settings", "a light overdrive",
     [](const FactoryPreset& p)
     {
         // Audibly driven when picked hard, yet well short of breaking up.
         const auto distortion = distortionAt(p, 0.5f);
         EXPECT_GT(distortion, 2.0);
         EXPECT_LT(distortion, distortionAt(preset("Edge of Breakup"), 0.5f));
     }},
    {"DefaultSettingsAFewDecibelsLouder", "Default Settings", "a few dB louder than the DI",
     [](const FactoryPreset& p)
     {
         const auto level = levelAgainstTheDI(p);
         EXPECT_GT(level, 2.0);
         EXPECT_LT(level, 6.0);
     }},
    {"CleanBoostToneOpenedUp", "Clean Boost", "the tone opened up",
     [](const FactoryPreset& p)
     { EXPECT_GT(brightnessDb(p), brightnessDb(FactoryPresets::defaults()) + 3.0); }},
    {"CleanBoostEightDecibelsLouder", "Clean Boost", "8 dB louder",
     [](const FactoryPreset& p) { EXPECT_NEAR(levelAgainstTheDI(p), 8.0, 1.0); }},
    {"ClassicCrunchFollowsThePicking", "Classic Crunch", "still follows the picking",
     [](const FactoryPreset& p) { EXPECT_GT(distortionAt(p, 0.5f), 1.3 * distortionAt(p, 0.2f)); }},
    {"SingingLeadSustains", "Singing Lead", "the boost in, gain and drive up for sustain",
     [](const FactoryPreset& p)
     {
         // Soft or hard, the note comes out at nearly one level: more evenly than any other preset.
         const auto range = pickingRangeDb(p);
         for (const auto& other : FactoryPresets::all())
         {
             if (juce::String(other.name) != p.name)
             {
                 EXPECT_LT(std::abs(range), std::abs(pickingRangeDb(other))) << other.name;
             }
         }
     }},
    {"SingingLeadOversampledForSmoothHighs", "Singing Lead", "oversampled for smooth highs",
     [](const FactoryPreset& p)
     {
         // A high E at the 24th fret aliases far less than with the same settings not oversampled.
         const auto plain = changed(p.name, [](FactoryPreset& q) { q.osEnable = false; });
         EXPECT_LT(aliasingDb(p, 1319), aliasingDb(plain, 1319) - 10.0);
     }},
    {"TightLowTunedHighPassRaised", "Tight Low-Tuned", "the high-pass raised before the clipper",
     [](const FactoryPreset& p)
     {
         const auto atDefaultHighPass = changed(p.name, [](FactoryPreset& q) { q.hp = 80.0f; });
         EXPECT_LT(lowEndDb(p), lowEndDb(atDefaultHighPass) - 3.0);
     }},
    {"DyingBatterySags", "Dying Battery", "a sagging",
     [](const FactoryPreset& p)
     { EXPECT_GT(supplyFallPercent(p), 10.0 * supplyFallPercent(FactoryPresets::defaults())); }},
    {"DyingBatteryDarker", "Dying Battery", "darker sound",
     [](const FactoryPreset& p)
     { EXPECT_LT(brightnessDb(p), brightnessDb(FactoryPresets::defaults()) - 1.0); }},
    {"LineLevelGritLineInput", "Line Level Grit", "line-level input",
     [](const FactoryPreset& p)
     {
         // A line-level signal at -12 dBFS, which the instrument input would crush.
         const auto instrument = changed(p.name, [](FactoryPreset& q) { q.instLine = false; });
         EXPECT_LT(3.0 * distortionAt(p, 0.25f), distortionAt(instrument, 0.25f));
     }},
    {"LineLevelGritOnTheLoudestPeaks", "Line Level Grit", "grit on the loudest peaks",
     [](const FactoryPreset& p)
     {
         EXPECT_LT(distortionAt(p, 0.1f), 1.0);
         EXPECT_GT(distortionAt(p, 1.0f), 10.0);
     }},
    {"LineLevelGritFullLows", "Line Level Grit", "full lows",
     [](const FactoryPreset& p)
     {
         const auto lows = [](const FactoryPreset& q)
         { return quietGainDb(q, 40.0) - quietGainDb(q, 1000.0); };
         EXPECT_GT(lows(p), lows(changed(p.name, [](FactoryPreset& q) { q.hp = 80.0f; })) + 3.0);
     }},
};

void PrintTo(const Promise& promise, std::ostream* os)
{
    *os << promise.preset << ": " << promise.words;
}

class FactoryPresetPromise : public ::testing::TestWithParam<Promise>
{
};
} // namespace

TEST_P(FactoryPresetPromise, TheSoundKeepsWhatTheDescriptionSays)
{
    const auto& promise = GetParam();
    const auto& p = preset(promise.preset);
    ASSERT_NE(std::string(p.description).find(promise.words), std::string::npos)
        << "the description of " << promise.preset << " no longer says \"" << promise.words << "\"";
    promise.check(p);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, FactoryPresetPromise, ::testing::ValuesIn(promises),
                         [](const ::testing::TestParamInfo<Promise>& info) { return info.param.id; });
