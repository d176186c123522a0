#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

// The flat layout in host-index order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
