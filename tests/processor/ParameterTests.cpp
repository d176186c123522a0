#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ParameterCase
{
    int index;
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    const char* defaultText;
};

const ParameterCase parameterTable[] = {
    {0, "gain", "Gain", 0.0f, 24.0f, 6.0f, "6.00"},
    {1, "hp", "HighPass", 20.0f, 1200.0f, 80.0f, "80.00"},
    {2, "tone", "Tone", 0.0f, 1.0f, 0.5f, "0.50"},
    {3, "drive", "Drive", 0.0f, 20.0f, 3.0f, "3.00"},
    {4, "out", "Output", -24.0f, 24.0f, 0.0f, "0.00"},
    {5, "temp", "Temperature", 15.0f, 75.0f, 35.0f, "35.00"},
    {6, "volt", "Voltage", 3.0f, 18.0f, 9.0f, "9.00"},
    {7, "volt300", "Power Volt", 0.0f, 1.0f, 1.0f, "On"},
    {8, "osEnable", "Oversampling", 0.0f, 1.0f, 0.0f, "Off"},
    {9, "instLine", "Inst/Line", 0.0f, 1.0f, 0.0f, "Off"},
    {10, "boost", "Boost", 0.0f, 1.0f, 0.0f, "Off"},
    {11, "osX4", "OS x4", 0.0f, 1.0f, 0.0f, "Off"},
};

juce::RangedAudioParameter& parameterAt(QuenfordAudioProcessor& processor, int index)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
    EXPECT_NE(parameter, nullptr);
    return *parameter;
}

float rawValue(QuenfordAudioProcessor& processor, const char* id)
{
    return processor.getParameterTree().getRawParameterValue(id)->load();
}

void setNormalised(QuenfordAudioProcessor& processor, const char* id, float normalised)
{
    processor.getParameterTree().getParameter(id)->setValueNotifyingHost(normalised);
}
} // namespace

TEST(Parameters, TwelveInHostOrderWithNamesRangesDefaultsAndTexts)
{
    QuenfordAudioProcessor processor;
    ASSERT_EQ(processor.getParameters().size(), 12);

    for (const auto& expected : parameterTable)
    {
        SCOPED_TRACE(expected.id);
        auto& parameter = parameterAt(processor, expected.index);
        EXPECT_EQ(parameter.getParameterID(), expected.id);
        EXPECT_EQ(parameter.getName(100), expected.name);
        EXPECT_EQ(parameter.getLabel(), "");
        EXPECT_TRUE(parameter.isAutomatable());

        const auto& range = parameter.getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, expected.minimum);
        EXPECT_FLOAT_EQ(range.end, expected.maximum);
        EXPECT_FLOAT_EQ(parameter.convertFrom0to1(parameter.getDefaultValue()), expected.defaultValue);
        EXPECT_EQ(parameter.getCurrentValueAsText(), expected.defaultText);
        EXPECT_FLOAT_EQ(rawValue(processor, expected.id), expected.defaultValue);

        const auto isSwitch = dynamic_cast<juce::AudioParameterBool*>(&parameter) != nullptr;
        EXPECT_EQ(isSwitch, expected.index >= 7);
        if (!isSwitch)
        {
            EXPECT_FLOAT_EQ(range.interval, 0.01f);
            EXPECT_FLOAT_EQ(range.skew, 1.0f);
        }
    }
}

TEST(Parameters, NormalisedValuesMapLinearlyAndSnapToHundredthsFromTheMinimum)
{
    QuenfordAudioProcessor processor;

    setNormalised(processor, "hp", 0.5f);
    EXPECT_NEAR(rawValue(processor, "hp"), 610.0f, 1e-3f);

    setNormalised(processor, "out", 0.5f);
    EXPECT_NEAR(rawValue(processor, "out"), 0.0f, 1e-5f);

    auto& gain = *processor.getParameterTree().getParameter("gain");
    gain.setValueNotifyingHost(gain.convertTo0to1(6.004f));
    EXPECT_NEAR(rawValue(processor, "gain"), 6.0f, 1e-5f);
    EXPECT_EQ(gain.getCurrentValueAsText(), "6.00");

    // Snapping counts from the minimum: hp steps are 20.00, 20.01, ...
    auto& hp = *processor.getParameterTree().getParameter("hp");
    hp.setValueNotifyingHost(hp.convertTo0to1(100.016f));
    EXPECT_NEAR(rawValue(processor, "hp"), 100.02f, 1e-3f);

    // Out-of-range normalised values clamp to the ends.
    setNormalised(processor, "temp", 1.5f);
    EXPECT_FLOAT_EQ(rawValue(processor, "temp"), 75.0f);
}

TEST(Parameters, TextConversionBothWays)
{
    QuenfordAudioProcessor processor;
    auto& gain = *processor.getParameterTree().getParameter("gain");
    EXPECT_EQ(gain.getText(gain.convertTo0to1(12.5f), 1024), "12.50");
    EXPECT_EQ(gain.getText(gain.convertTo0to1(12.5f), 3), "12.");
    EXPECT_FLOAT_EQ(gain.convertFrom0to1(gain.getValueForText("7.25 dB")), 7.25f);

    auto& boost = *processor.getParameterTree().getParameter("boost");
    EXPECT_EQ(boost.getText(1.0f, 1024), "On");
    EXPECT_EQ(boost.getText(0.0f, 1024), "Off");
}

TEST(Parameters, SwitchesTurnOnFromHalfway)
{
    const struct
    {
        float normalised;
        float expected;
    } cases[] = {{0.3f, 0.0f}, {0.49f, 0.0f}, {0.5f, 1.0f}, {0.7f, 1.0f}};

    for (const auto& c : cases)
    {
        QuenfordAudioProcessor processor;
        setNormalised(processor, "boost", c.normalised);
        EXPECT_EQ(rawValue(processor, "boost"), c.expected) << c.normalised;
    }
}

TEST(Parameters, OnlyTheOversamplingSwitchesReachTheProcessor)
{
    QuenfordAudioProcessor processor;

    for (const auto* id :
         {"gain", "hp", "tone", "drive", "out", "temp", "volt", "volt300", "instLine", "boost"})
    {
        auto& parameter = *processor.getParameterTree().getParameter(id);
        parameter.setValueNotifyingHost(parameter.getValue() > 0.5f ? 0.0f : 1.0f);
        EXPECT_FALSE(processor.isUpdatePending()) << id;
    }

    for (const auto* id : {"osEnable", "osX4"})
    {
        processor.cancelPendingUpdate();
        setNormalised(processor, id, 1.0f);
        EXPECT_TRUE(processor.isUpdatePending()) << id;
    }
    processor.cancelPendingUpdate();
}
