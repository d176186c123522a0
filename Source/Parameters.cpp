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

const std::array<ParameterDefinition, 12>& parameterDefinitions()
{
    using namespace ParameterIds;

    static const std::array<ParameterDefinition, 12> definitions{{
        {gain, "Gain", false, 0.0f, 24.0f, 6.0f, "dB", "gain before the clipper"},
        {hp, "HighPass", false, 20.0f, 1200.0f, 80.0f, "Hz", "corner of the high-pass before the clipper"},
        {tone, "Tone", false, 0.0f, 1.0f, 0.5f, "", "tone low-pass after the clipper, dark to bright"},
        {drive, "Drive", false, 0.0f, 20.0f, 3.0f, "",
         "clipper drive: more gain into the diodes and a higher threshold"},
        {out, "Output", false, -24.0f, 24.0f, 0.0f, "dB", "output level"},
        {temp, "Temperature", false, 15.0f, 75.0f, 35.0f,
         "\xc2\xb0"
         "C",
         "diode temperature: warmer diodes clip earlier"},
        {volt, "Voltage", false, 3.0f, 18.0f, 9.0f, "V",
         "with Power Volt off, the supply voltage: lower is earlier, harder clipping and more sag; with "
         "Power Volt on, nothing (the supply stays at 18 V)"},
        {volt300, "Power Volt", true, 0.0f, 1.0f, 1.0f, "",
         "on: the 18 V supply (most headroom, least sag), whatever Voltage says; off: the Voltage knob's "
         "supply"},
        {osEnable, "Oversampling", true, 0.0f, 1.0f, 0.0f, "", "run the clipper oversampled"},
        {instLine, "Inst/Line", true, 0.0f, 1.0f, 0.0f, "",
         "on: line-level input (\xe2\x88\x92"
         "20 dB in, +14 dB out)"},
        {boost, "Boost", true, 0.0f, 1.0f, 0.0f, "",
         "\xc3\x97"
         "10 boost after the input buffer"},
        {osX4, "OS x4", true, 0.0f, 1.0f, 0.0f, "", "with oversampling on: 4\xc3\x97 instead of 2\xc3\x97"},
    }};
    return definitions;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& definition : parameterDefinitions())
    {
        if (definition.isSwitch)
            layout.add(makeSwitch(definition.id, definition.name, definition.defaultValue > 0.5f));
        else
            layout.add(makeContinuous(definition.id, definition.name, definition.minimum, definition.maximum,
                                      definition.defaultValue));
    }
    return layout;
}
