#include "Parameters.h"

namespace
{
std::unique_ptr<juce::AudioParameterFloat> makeContinuous(const char* id, const char* name, float minimum,
                                                          float maximum, float defaultValue)
{
    auto attributes =
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction(
                [](float value, int maximumLength)
                {
                    auto text = juce::String(value, 2);
                    return maximumLength > 0 ? text.substring(0, maximumLength) : text;
                })
            .withValueFromStringFunction([](const juce::String& text) { return text.getFloatValue(); });

    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, 0}, name, juce::NormalisableRange<float>(minimum, maximum, 0.01f), defaultValue,
        attributes);
}

std::unique_ptr<juce::AudioParameterBool> makeSwitch(const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 0}, name, defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace ParameterIds;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(
        makeContinuous(gain, "Gain", 0.0f, 24.0f, 6.0f),
        makeContinuous(hp, "HighPass", 20.0f, 1200.0f, 80.0f), makeContinuous(tone, "Tone", 0.0f, 1.0f, 0.5f),
        makeContinuous(drive, "Drive", 0.0f, 20.0f, 3.0f), makeContinuous(out, "Output", -24.0f, 24.0f, 0.0f),
        makeContinuous(temp, "Temperature", 15.0f, 75.0f, 35.0f),
        makeContinuous(volt, "Voltage", 3.0f, 18.0f, 9.0f), makeSwitch(volt300, "Power Volt", true),
        makeSwitch(osEnable, "Oversampling", false), makeSwitch(instLine, "Inst/Line", false),
        makeSwitch(boost, "Boost", false), makeSwitch(osX4, "OS x4", false));
    return layout;
}
