#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The twelve automatable parameters. IDs are the persistent identity in saved sessions: never rename.
namespace ParameterIds
{
inline constexpr const char* gain = "gain";
inline constexpr const char* hp = "hp";
inline constexpr const char* tone = "tone";
inline constexpr const char* drive = "drive";
inline constexpr const char* out = "out";
inline constexpr const char* temp = "temp";
inline constexpr const char* volt = "volt";
inline constexpr const char* volt300 = "volt300";
inline constexpr const char* osEnable = "osEnable";
inline constexpr const char* instLine = "instLine";
inline constexpr const char* boost = "boost";
inline constexpr const char* osX4 = "osX4";
} // namespace ParameterIds

// What defines a parameter, and what it does in words: the layout is built from these, and the renderer's
// help and the README's parameter table say the same.
struct ParameterDefinition
{
    const char* id;
    const char* name;
    bool isSwitch;
    float minimum, maximum, defaultValue; // a switch: 0, 1 and 0 or 1
    const char* unit;                     // "dB", "Hz", "°C", "V" or empty
    const char* meaning;
};

// In host-index order.
const std::array<ParameterDefinition, 12>& parameterDefinitions();

// The flat layout in host-index order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
