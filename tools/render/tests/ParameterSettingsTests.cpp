/*
 * Checks how ParameterSettings turns id and text pairs into parameter changes on a real
 * QuenfordAudioProcessor. Accepted values are applied and then read back from the processor's
 * parameter tree. Refused ones must throw a RenderError from resolve whose message carries a given
 * fragment. The help for unknown ids and the description of a fresh processor are searched for
 * expected pieces. Each test gets a new fixture, so each one starts from the processor's defaults.
 */
#include "ParameterSettings.h"
#include "PluginProcessor.h"
#include "RenderError.h"

#include <gtest/gtest.h>

namespace
{
class ParameterSettingsTest : public ::testing::Test
{
protected:
    QuenfordAudioProcessor processor;
    // processor is declared above settings, so it is built first and already exists when settings
    // is constructed from it.
    ParameterSettings settings{processor};

    float plainValueOf(const char* id)
    {
        // Reads the plain, unnormalised value, so "610" for hp comes back as 610 and not as a 0 to
        // 1 fraction.
        return processor.getParameterTree().getRawParameterValue(id)->load();
    }
};

struct GoodValue
{
    const char* id;
    const char* text;
    float expected;
};

TEST_F(ParameterSettingsTest, AppliesPlainValuesAndSwitchWords)
{
    const GoodValue cases[] = {
        {"gain", "12", 12.0f},    {"gain", "0", 0.0f},    {"gain", "24", 24.0f},   {"drive", "20", 20.0f},
        {"out", "-24", -24.0f},   {"hp", "610", 610.0f},  {"tone", "0.25", 0.25f}, {"temp", "75", 75.0f},
        {"boost", "on", 1.0f},    {"boost", "off", 0.0f}, {"boost", "1", 1.0f},    {"volt300", "0", 0.0f},
        {"osEnable", "ON", 1.0f}, {"osX4", "Off", 0.0f},
    };

    for (const auto& c : cases)
    {
        // All cases run in turn on one processor, and each expectation reads back only the
        // parameter just applied; switch words match without regard to case, as "ON" and "Off"
        // show.
        settings.resolve({c.id, c.text}).apply();
        EXPECT_FLOAT_EQ(plainValueOf(c.id), c.expected) << c.id << "=" << c.text;
    }
}

struct BadValue
{
    const char* id;
    const char* text;
    const char* fragment;
};

TEST_F(ParameterSettingsTest, RefusesWhatThePedalDoesNotHave)
{
    const BadValue cases[] = {
        {"drive", "25", "outside the range of drive: 0 to 20"},
        {"drive", "-0.5", "0 to 20"},
        {"out", "24.5", "-24 to 24 dB"},
        {"hp", "10", "20 to 1200 Hz"},
        {"gain", "loud", "not a number"},
        {"gain", "6dB", "not a number"},
        {"boost", "yes", "use on, off, 1 or 0"},
        {"boost", "2", "use on, off, 1 or 0"},
        {"osenable", "on", "did you mean 'osEnable'"},
    };

    for (const auto& c : cases)
    {
        try
        {
            // apply is never called here: a bad value must already be refused by resolve.
            settings.resolve({c.id, c.text});
            ADD_FAILURE() << c.id << "=" << c.text << " accepted";
        }
        catch (const RenderError& error)
        {
            EXPECT_TRUE(juce::String(error.what()).contains(c.fragment)) << error.what();
        }
    }
}

TEST_F(ParameterSettingsTest, UnknownIdListsEveryValidId)
{
    try
    {
        settings.resolve({"gian", "3"});
        FAIL() << "accepted";
    }
    catch (const RenderError& error)
    {
        const juce::String message(error.what());
        EXPECT_TRUE(message.contains("unknown parameter 'gian'"));
        // The message must name every one of these twelve ids, not only the one closest to the
        // misspelling.
        for (const auto* id : {"gain", "hp", "tone", "drive", "out", "temp", "volt", "volt300", "osEnable",
                               "instLine", "boost", "osX4"})
            EXPECT_TRUE(message.contains(id)) << id;
    }
}

TEST_F(ParameterSettingsTest, DescribesTheDefaultsOfAFreshPedal)
{
    const auto text = settings.describeCurrentValues();
    for (const auto* item : {"gain 6 dB", "hp 80 Hz", "tone 0.5", "drive 3", "out 0 dB", "volt300 on",
                             "boost off", "osEnable off", "osX4 off"})
        EXPECT_TRUE(text.contains(item)) << item << " in " << text;
}
} // namespace
