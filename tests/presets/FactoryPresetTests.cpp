// The factory preset table and the files the build writes from it: each file kind, read back as its host
// reads it, gives the plug-in exactly the table's twelve values. The hosting tests load the same files
// through the framework's VST3 and LV2 hosts.
#include "Parameters.h"
#include "PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetFiles.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
const juce::File presetsDir{testPaths::presetsDir()};

float rawValue(QuenfordAudioProcessor& processor, const char* id)
{
    return processor.getParameterTree().getRawParameterValue(id)->load();
}

// Every parameter of the processor holds exactly the preset's value.
void expectHolds(QuenfordAudioProcessor& processor, const FactoryPreset& preset)
{
    for (const auto& setting : preset.settings())
        EXPECT_EQ(rawValue(processor, setting.id), setting.value) << preset.name << ": " << setting.id;
}

// Another preset, set before loading a file, so that a file that restores nothing shows.
const FactoryPreset& anotherThan(const FactoryPreset& preset)
{
    const auto& all = FactoryPresets::all();
    const auto index = static_cast<size_t>(&preset - all.data());
    return all[(index + 1) % all.size()];
}

juce::MemoryBlock load(const juce::File& file)
{
    juce::MemoryBlock data;
    EXPECT_TRUE(file.loadFileAsData(data)) << file.getFullPathName();
    return data;
}

juce::int64 readInt64(const juce::MemoryBlock& data, size_t offset)
{
    return static_cast<juce::int64>(
        juce::ByteOrder::littleEndianInt64(static_cast<const char*>(data.getData()) + offset));
}
} // namespace

TEST(FactoryPresetTable, EveryValueIsOneThePluginHoldsExactly)
{
    std::set<std::string> names, slugs;
    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE(preset.name);
        EXPECT_TRUE(names.insert(preset.name).second);
        EXPECT_TRUE(slugs.insert(preset.slug()).second);
        EXPECT_GT(std::strlen(preset.description), 0u);

        // Applied as a host sets parameters: every value survives the range's snapping unchanged, so a
        // file saved from it loads back to the same numbers.
        QuenfordAudioProcessor processor;
        PresetFiles::apply(preset, processor);
        expectHolds(processor, preset);

        const auto settings = preset.settings();
        for (size_t i = 0; i < settings.size(); ++i)
        {
            const auto& definition = parameterDefinitions()[i];
            const auto& setting = settings[i];
            EXPECT_STREQ(setting.id, definition.id);
            EXPECT_GE(setting.value, definition.minimum) << setting.id;
            EXPECT_LE(setting.value, definition.maximum) << setting.id;
        }
    }
}

TEST(FactoryPresetTable, DefaultSettingsAreTheParametersDefaults)
{
    const auto settings = FactoryPresets::defaults().settings();
    for (size_t i = 0; i < settings.size(); ++i)
        EXPECT_EQ(settings[i].value, parameterDefinitions()[i].defaultValue) << settings[i].id;
}

TEST(FactoryPresetTable, FindsANameInAnyCaseWithHyphensForSpaces)
{
    const auto* edge = FactoryPresets::find("Edge of Breakup");
    ASSERT_NE(edge, nullptr);
    EXPECT_STREQ(edge->name, "Edge of Breakup");
    EXPECT_EQ(edge->slug(), "edge-of-breakup");
    EXPECT_EQ(FactoryPresets::find("EDGE OF BREAKUP"), edge);
    EXPECT_EQ(FactoryPresets::find("edge-of-breakup"), edge);
    EXPECT_EQ(FactoryPresets::find("edge_of_breakup"), edge);
    EXPECT_EQ(FactoryPresets::find("tight low-tuned"), FactoryPresets::find("Tight Low Tuned"));
    EXPECT_NE(FactoryPresets::find("tight low-tuned"), nullptr);
    EXPECT_EQ(FactoryPresets::find("edge"), nullptr);
    EXPECT_EQ(FactoryPresets::find(""), nullptr);
}

TEST(FactoryPresetFiles, StateFilesRestoreTheTablesValues)
{
    for (const auto& preset : FactoryPresets::all())
    {
        const auto file =
            presetsDir.getChildFile("state").getChildFile(juce::String(preset.name) + ".dravenhold");
        ASSERT_TRUE(file.existsAsFile()) << file.getFullPathName();
        const auto data = load(file);

        // As the Standalone's "Load a saved state..." does: the file's bytes into setStateInformation.
        QuenfordAudioProcessor processor;
        PresetFiles::apply(anotherThan(preset), processor);
        processor.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
        expectHolds(processor, preset);

        // A fresh instance set to the preset saves the very same bytes.
        EXPECT_EQ(data, PresetFiles::savedState(preset)) << preset.name;
    }
}

TEST(FactoryPresetFiles, Vst3PresetsHoldTheComponentStateUnderTheProcessorsClassId)
{
    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE(preset.name);
        const auto data =
            load(presetsDir.getChildFile("vst3").getChildFile(juce::String(preset.name) + ".vstpreset"));
        ASSERT_GT(data.getSize(), 48u);
        const auto* bytes = static_cast<const char*>(data.getData());

        // Header: 'VST3', version 1, the framework client's component class ID for 'Qnfd' 'Drvh', list
        // offset.
        EXPECT_EQ(juce::String(bytes, 4), "VST3");
        EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), 1u);
        EXPECT_EQ(juce::String(bytes + 8, 32), "ABCDEF019182FAEB516E666444727668");
        const auto listOffset = readInt64(data, 40);
        ASSERT_GT(listOffset, 48);
        ASSERT_EQ(static_cast<size_t>(listOffset) + 8 + 20, data.getSize());

        // One chunk, 'Comp', right after the header up to the list.
        EXPECT_EQ(juce::String(bytes + listOffset, 4), "List");
        EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + listOffset + 4), 1u);
        EXPECT_EQ(juce::String(bytes + listOffset + 8, 4), "Comp");
        const auto chunkOffset = readInt64(data, static_cast<size_t>(listOffset) + 12);
        const auto chunkSize = readInt64(data, static_cast<size_t>(listOffset) + 20);
        EXPECT_EQ(chunkOffset, 48);
        EXPECT_EQ(chunkOffset + chunkSize, listOffset);

        // The chunk is the saved state with the VST3 client's trailer; the state part restores the table.
        const auto state = PresetFiles::savedState(preset);
        ASSERT_GT(static_cast<size_t>(chunkSize), state.getSize());
        EXPECT_EQ(std::memcmp(bytes + chunkOffset, state.getData(), state.getSize()), 0);
        EXPECT_EQ(juce::String(bytes + chunkOffset + chunkSize - 15, 15), "JUCEPrivateData");

        QuenfordAudioProcessor processor;
        PresetFiles::apply(anotherThan(preset), processor);
        processor.setStateInformation(bytes + chunkOffset, static_cast<int>(chunkSize));
        expectHolds(processor, preset);
    }
}

TEST(FactoryPresetFiles, Lv2BundleNamesEveryPresetAndCarriesItsState)
{
    const auto bundle = presetsDir.getChildFile("DravenholdPresets.lv2");
    const auto manifest = bundle.getChildFile("manifest.ttl").loadFileAsString();
    const juce::String pluginUri = JucePlugin_LV2URI;

    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE(preset.name);
        const auto uri = "<" + PresetFiles::lv2PresetUri(preset, pluginUri) + ">";
        const auto fileName = juce::String(preset.slug()) + ".ttl";
        EXPECT_TRUE(manifest.contains(uri + "\n    a pset:Preset ;\n    lv2:appliesTo <" + pluginUri +
                                      "> ;\n    rdfs:label \"" + preset.name + "\" ;\n    rdfs:seeAlso <" +
                                      fileName + "> ."));

        const auto text = bundle.getChildFile(fileName).loadFileAsString();
        EXPECT_TRUE(text.contains(uri + "\n    a pset:Preset ;"));

        // The framework's LV2 client restores from its state string: its base64 of our state block.
        const auto key = "<" + pluginUri + ":StateString> \"";
        ASSERT_TRUE(text.contains(key));
        juce::MemoryBlock state;
        ASSERT_TRUE(state.fromBase64Encoding(
            text.fromFirstOccurrenceOf(key, false, false).upToFirstOccurrenceOf("\"", false, false)));

        QuenfordAudioProcessor processor;
        PresetFiles::apply(anotherThan(preset), processor);
        processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        expectHolds(processor, preset);
    }
}
