#pragma once

#include "CommandLine.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

// A checked parameter value, ready to be applied as a host would.
struct ParameterChange
{
    juce::RangedAudioParameter* parameter = nullptr;
    float plainValue = 0.0f;

    void apply() const;
};

// The plug-in's parameters as the command line sees them: lookup by ID, value checks and text.
class ParameterSettings
{
public:
    explicit ParameterSettings(juce::AudioProcessor& processor);

    // Throws RenderError naming the valid IDs or the allowed range.
    ParameterChange resolve(const ParameterAssignment& assignment) const;

    juce::StringArray getIds() const;

    // The present values, compact, for titles and summaries: "gain 6 dB, hp 80 Hz, ...".
    juce::String describeCurrentValues() const;

    // One line per parameter with range, default and meaning, for --help.
    juce::String describeParameters() const;

    static bool isSwitch(const juce::RangedAudioParameter& parameter);
    static juce::String formatPlainValue(float value);

private:
    juce::RangedAudioParameter* find(const juce::String& id) const;
    static const ParameterDefinition* definitionOf(const juce::String& id);
    static juce::String unitFor(const juce::String& id);
    static juce::String meaningOf(const juce::String& id);

    juce::Array<juce::RangedAudioParameter*> parameters;
};
