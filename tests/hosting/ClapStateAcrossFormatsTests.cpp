// One saved state for every format: a state the .clap saves restores in the VST3 and the LV2, and theirs
// in the .clap, each format's parameters then equal. The VST3 and LV2 are loaded through the framework's
// hosting, the .clap through our CLAP host; each host's own state container is opened to reach the
// plug-in's bytes, as a user moving a sound between formats by hand would not, but the bytes are what
// all three plug-ins read and write.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginLocations.h"
#include "clap/ClapHost.h"

#include <algorithm>
#include <map>
#include <regex>

namespace
{
using Values = std::map<juce::String, double>;

std::unique_ptr<juce::AudioPluginInstance> loadFormat(juce::AudioPluginFormat& format,
                                                      const juce::String& where)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, where);
    if (types.isEmpty())
        return {};
    juce::String error;
    return format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
}

Values valuesOf(juce::AudioPluginInstance& instance)
{
    Values values;
    for (auto* parameter : instance.getParameters())
        if (parameter != instance.getBypassParameter())
            values[parameter->getName(100)] = parameter->getValue();
    return values;
}

Values valuesOf(const clapHost::Host& clap)
{
    Values values;
    for (const auto& info : clap.parameters())
        values[info.name] = clap.value(info.id);
    return values;
}

void expectSame(const Values& expected, const Values& actual, const char* where)
{
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (const auto& [name, value] : expected)
    {
        ASSERT_EQ(actual.count(name), 1u) << where << ": no parameter " << name;
        EXPECT_NEAR(actual.at(name), value, 1e-6) << where << ": " << name;
    }
}

// The plug-in's bytes inside the framework's VST3 host state (its component state, in base64) and inside
// the LV2 host's (the client's state string, in the framework's base64, in Turtle).
const std::regex lv2StateString(R"re(StateString>\s+"([^"]*)")re");

juce::MemoryBlock pluginBytes(juce::AudioPluginInstance& instance, bool vst3)
{
    juce::MemoryBlock hostState, bytes;
    instance.getStateInformation(hostState);
    if (vst3)
    {
        const auto xml =
            juce::AudioPluginInstance::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
        if (xml != nullptr && xml->getChildByName("IComponent") != nullptr)
            bytes.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText());
        return bytes;
    }
    std::smatch match;
    const auto turtle = hostState.toString().toStdString();
    if (std::regex_search(turtle, match, lv2StateString))
        bytes.fromBase64Encoding(juce::String(match[1].str()));
    return bytes;
}

void setPluginBytes(juce::AudioPluginInstance& instance, bool vst3, const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation(hostState);
    if (vst3)
    {
        auto xml = juce::AudioPluginInstance::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
        ASSERT_NE(xml, nullptr);
        auto* component = xml->getChildByName("IComponent");
        ASSERT_NE(component, nullptr);
        component->deleteAllTextElements();
        component->addTextElement(bytes.toBase64Encoding());
        juce::MemoryBlock replaced;
        juce::AudioPluginInstance::copyXmlToBinary(*xml, replaced);
        instance.setStateInformation(replaced.getData(), (int)replaced.getSize());
        return;
    }
    const auto turtle = hostState.toString().toStdString();
    ASSERT_TRUE(std::regex_search(turtle, lv2StateString)) << turtle;
    const auto replaced = std::regex_replace(
        turtle, lv2StateString, "StateString> \"" + bytes.toBase64Encoding().toStdString() + "\"");
    instance.setStateInformation(replaced.data(), (int)replaced.size());
}

TEST(OneSavedState, TheClapsStateRestoresInTheVst3AndLv2AndTheirsInTheClap)
{
    clapHost::Library library(clapHost::pluginPath());
    ASSERT_TRUE(library.isLoaded()) << library.error();
    clapHost::Host clap;
    ASSERT_TRUE(clap.create(library, "com.quenford.dravenhold"));

    // Every parameter away from its default, through the plug-in's own texts.
    std::vector<clapHost::ParamChange> settings;
    const std::map<std::string, std::string> texts = {
        {"Gain", "18"},        {"HighPass", "300"},   {"Tone", "0.8"},  {"Drive", "12"},
        {"Output", "-3"},      {"Temperature", "60"}, {"Voltage", "6"}, {"Power Volt", "0"},
        {"Oversampling", "1"}, {"Inst/Line", "1"},    {"Boost", "1"},   {"OS x4", "1"}};
    for (const auto& info : clap.parameters())
    {
        double value = 0;
        const auto& text = texts.at(info.name);
        if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0)
            value = std::stod(text);
        else
            ASSERT_TRUE(clap.valueOfText(info.id, text, value)) << info.name;
        settings.push_back({info.id, value});
    }
    clap.flush(settings);
    const auto clapValues = valuesOf(clap);
    std::vector<uint8_t> clapState;
    ASSERT_TRUE(clap.saveState(clapState));

    for (const bool vst3 : {true, false})
    {
        SCOPED_TRACE(vst3 ? "VST3" : "LV2");
        std::unique_ptr<juce::AudioPluginFormat> format;
        juce::String where;
        if (vst3)
        {
            format = std::make_unique<juce::VST3PluginFormat>();
            where = pluginLocations::vst3Bundle();
        }
        else
        {
            pluginLocations::useBuildLv2Bundle();
            format = std::make_unique<juce::LV2PluginFormat>();
            where = DRAVENHOLD_LV2_URI;
        }
        auto instance = loadFormat(*format, where);
        ASSERT_NE(instance, nullptr);

        setPluginBytes(*instance, vst3, juce::MemoryBlock(clapState.data(), clapState.size()));

        // What the format saves now: the CLAP's bytes, as they were (the framework's VST3 client adds a
        // trailer of its own after them).
        const auto saved = pluginBytes(*instance, vst3);
        const auto* begin = static_cast<const uint8_t*>(saved.getData());
        ASSERT_GE(saved.getSize(), clapState.size());
        EXPECT_TRUE(std::equal(clapState.begin(), clapState.end(), begin));
        if (!vst3)
        {
            EXPECT_EQ(saved.getSize(), clapState.size());
        }
        // The framework's LV2 host does not read parameter values back from a restored state: the VST3's
        // are compared, the LV2's bytes above.
        if (vst3)
            expectSame(clapValues, valuesOf(*instance), "the CLAP's state in the VST3");

        // The other way: this format's state into a fresh CLAP.
        clapHost::Host fresh;
        ASSERT_TRUE(fresh.create(library, "com.quenford.dravenhold"));
        ASSERT_TRUE(fresh.loadState(std::vector<uint8_t>(begin, begin + saved.getSize())));
        expectSame(clapValues, valuesOf(fresh), "this format's state in the CLAP");
        instance.reset();
    }
}
} // namespace
