#include "FactoryPresets.h"

#include <cctype>

namespace
{
// Output levels are set so that each sound plays the demo phrase at the bypassed DI's RMS level, within a
// few tenths of a decibel; Clean Boost is meant to be louder and Default Settings stays as the parameters
// define it. The test that measures them (FactoryPresetSound) prints the measured loudness.
const std::vector<FactoryPreset> presets = {
    // name, description,
    //   gain, hp, tone, drive, out, temp, volt,  volt300, osEnable, instLine, boost, osX4
    {"Default Settings", "every control at its default: a light overdrive, a few dB louder than the DI", 6.0f,
     80.0f, 0.5f, 3.0f, 0.0f, 35.0f, 9.0f, true, false, false, false, false},
    {"Clean Boost", "no drive, the tone opened up and 8 dB louder to push an amp; clean but for hard picking",
     0.0f, 60.0f, 0.75f, 0.0f, 12.0f, 35.0f, 9.0f, true, false, false, false, false},
    {"Edge of Breakup", "clean when played softly, breaking up when picked hard", 9.0f, 80.0f, 0.62f, 4.0f,
     -7.83f, 35.0f, 9.0f, true, false, false, false, false},
    {"Classic Crunch", "a rhythm crunch that still follows the picking", 14.0f, 90.0f, 0.55f, 9.0f, -14.0f,
     40.0f, 9.0f, true, false, false, false, false},
    {"Singing Lead", "the boost in, gain and drive up for sustain, oversampled for smooth highs", 12.0f,
     100.0f, 0.62f, 12.0f, -20.5f, 45.0f, 9.0f, true, true, false, true, false},
    {"Tight Low-Tuned", "the high-pass raised before the clipper, so low-tuned strings stay tight under gain",
     15.0f, 300.0f, 0.58f, 11.0f, -14.1f, 30.0f, 9.0f, true, false, false, false, false},
    {"Dying Battery", "Power Volt off and a 4 V supply: early, spitting clipping and a sagging, darker sound",
     10.0f, 80.0f, 0.45f, 6.0f, -11.0f, 55.0f, 4.0f, false, false, false, false, false},
    {"Line Level Grit", "line-level input for synths and drum buses: full lows, grit on the loudest peaks",
     14.0f, 20.0f, 0.7f, 6.0f, -10.39f, 35.0f, 9.0f, true, false, true, false, false},
};

std::string normalised(std::string_view name)
{
    std::string text;
    for (const auto c : name)
        text += (c == '-' || c == '_') ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

std::array<FactoryPreset::Setting, 12> FactoryPreset::settings() const
{
    const auto flag = [](bool on) { return on ? 1.0f : 0.0f; };
    return {{{"gain", gain},
             {"hp", hp},
             {"tone", tone},
             {"drive", drive},
             {"out", out},
             {"temp", temp},
             {"volt", volt},
             {"volt300", flag(volt300)},
             {"osEnable", flag(osEnable)},
             {"instLine", flag(instLine)},
             {"boost", flag(boost)},
             {"osX4", flag(osX4)}}};
}

std::string FactoryPreset::slug() const
{
    std::string text;
    for (const auto c : std::string_view(name))
    {
        if (std::isalnum(static_cast<unsigned char>(c)))
            text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!text.empty() && text.back() != '-')
            text += '-';
    }
    while (!text.empty() && text.back() == '-')
        text.pop_back();
    return text;
}

namespace FactoryPresets
{
const std::vector<FactoryPreset>& all()
{
    return presets;
}

const FactoryPreset* find(std::string_view name)
{
    const auto wanted = normalised(name);
    for (const auto& preset : presets)
        if (normalised(preset.name) == wanted)
            return &preset;
    return nullptr;
}

const FactoryPreset& defaults()
{
    return presets.front();
}
} // namespace FactoryPresets
