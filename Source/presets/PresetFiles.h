#pragma once

#include "FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The factory presets as the files each kind of host reads. Built from the plug-in's own processor, so a
// file holds exactly what the plug-in itself would save with the preset's values.
namespace PresetFiles
{
// Sets the twelve parameters as a host does (throws std::invalid_argument naming an unknown ID).
void apply(const FactoryPreset& preset, juce::AudioProcessor& processor);

// The saved-state block of a fresh instance set to the preset: a host's saved state, the Standalone's
// "Load a saved state..." file and the renderer's --state file.
juce::MemoryBlock savedState(const FactoryPreset& preset);

// The component state as the framework's VST3 client writes it from getState: the saved-state block, then
// the client's own trailer with the bypass flag (off).
juce::MemoryBlock vst3ComponentState(const juce::MemoryBlock& stateBlock);

// The VST3 class ID of the plug-in's processor component, as the framework's VST3 client derives it from
// the manufacturer and plug-in codes: 32 hexadecimal digits, the form a .vstpreset header holds.
juce::String vst3ComponentClassId(juce::uint32 manufacturerCode, juce::uint32 pluginCode);

// Steinberg's preset file: header ('VST3', version 1, class ID, offset of the chunk list), the component
// state as the 'Comp' chunk, then the chunk list.
juce::MemoryBlock vstPreset(const juce::MemoryBlock& componentState, const juce::String& classId);

// The LV2 preset bundle: manifest.ttl naming every preset, and one Turtle file per preset whose state the
// framework's LV2 client restores (its state string: the saved-state block in the framework's base64).
struct Lv2File
{
    juce::String name;
    juce::String text;
};
std::vector<Lv2File> lv2Bundle(const std::vector<FactoryPreset>& presets, const juce::String& pluginUri);

// The URI of a preset in the bundle; stable, so that hosts that remember the last preset find it again.
juce::String lv2PresetUri(const FactoryPreset& preset, const juce::String& pluginUri);

// "Edge of Breakup.vstpreset", "Edge of Breakup.dravenhold": the names preset browsers show.
juce::String fileNameFor(const FactoryPreset& preset, const char* extension);
} // namespace PresetFiles
