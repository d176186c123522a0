// The factory preset files loaded as hosts load them, through the framework's own plug-in hosting: the LV2
// preset bundle beside the plug-in's, applied by the LV2 host, and the .vstpreset files read by the VST3
// SDK's preset loader into the built VST3. Each gives the plug-in exactly the table's twelve values.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "FactoryPresets.h"
#include "PluginLocations.h"
#include "support/TestPaths.h"

#include <cstdlib>
#include <map>

namespace
{
const juce::File presetsDir{testPaths::presetsDir()};

// A private home whose .lv2/ holds this build's plug-in and preset bundles and nothing else: the LV2 host
// looks in the user's folders first.
void useBuildLv2BundlesWithPresets()
{
    if (pluginLocations::useInstalledLv2())
        return;

    static const auto home = []
    {
        auto dir = juce::File::createTempFile("dravenhold-presets-home");
        auto lv2 = dir.getChildFile(".lv2");
        lv2.createDirectory();
        juce::File(testPaths::lv2Bundle()).createSymbolicLink(lv2.getChildFile("Dravenhold.lv2"), true);
        presetsDir.getChildFile("DravenholdPresets.lv2")
            .createSymbolicLink(lv2.getChildFile("DravenholdPresets.lv2"), true);
        return dir;
    }();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
}

// The twelve values held in a saved-state block of ours (the plug-in's own block, before any trailer a
// client appends), by parameter ID.
std::map<juce::String, float> valuesIn(const juce::MemoryBlock& state)
{
    std::map<juce::String, float> values;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize())))
        for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
            values[child->getStringAttribute("id")] = static_cast<float>(child->getDoubleAttribute("value"));
    return values;
}

void expectTableValues(const std::map<juce::String, float>& values, const FactoryPreset& preset)
{
    EXPECT_EQ(values.size(), 12u) << preset.name;
    for (const auto& setting : preset.settings())
    {
        const auto found = values.find(setting.id);
        ASSERT_NE(found, values.end()) << preset.name << ": " << setting.id;
        EXPECT_EQ(found->second, setting.value) << preset.name << ": " << setting.id;
    }
}

class HostedPresets : public ::testing::Test
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormat& format, const juce::String& what)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, what);
        if (types.isEmpty())
        {
            ADD_FAILURE() << "no plug-in found at " << what;
            return {};
        }

        juce::String error;
        auto instance = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
        EXPECT_NE(instance, nullptr) << error;
        if (instance != nullptr)
        {
            instance->setPlayConfigDetails(2, 2, 48000.0, 512);
            instance->prepareToPlay(48000.0, 512);
        }
        return instance;
    }

    void runOneBlock(juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock(buffer, midi);
    }
};
} // namespace

TEST_F(HostedPresets, Vst3PresetFilesLoadTheTablesValuesAsTheClientWouldSaveThem)
{
    juce::VST3PluginFormat format;
    auto instance = load(format, pluginLocations::vst3Bundle());
    ASSERT_NE(instance, nullptr);

    for (const auto& preset : FactoryPresets::all())
    {
        const auto file =
            pluginLocations::vst3PresetFolder().getChildFile(juce::String(preset.name) + ".vstpreset");
        juce::MemoryBlock data;
        ASSERT_TRUE(file.loadFileAsData(data)) << file.getFullPathName();

        // As a host's preset browser does: the SDK's loader checks the class ID against the component's
        // and hands it the 'Comp' chunk.
        struct Loader : juce::ExtensionsVisitor
        {
            void visitVST3Client(const VST3Client& client) override { loaded = client.setPreset(*file); }
            const juce::MemoryBlock* file = nullptr;
            bool loaded = false;
        } loader;
        loader.file = &data;
        instance->getExtensions(loader);
        ASSERT_TRUE(loader.loaded) << preset.name;
        runOneBlock(*instance);

        // What the component now saves, as the host's own state holds it.
        juce::MemoryBlock hostState;
        instance->getStateInformation(hostState);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(),
                                                                static_cast<int>(hostState.getSize()));
        ASSERT_NE(xml, nullptr);
        const auto* component = xml->getChildByName("IComponent");
        ASSERT_NE(component, nullptr);
        juce::MemoryBlock componentState;
        ASSERT_TRUE(componentState.fromBase64Encoding(component->getAllSubText()));

        expectTableValues(valuesIn(componentState), preset);

        // The file's chunk is byte for byte what the plug-in's VST3 client writes for these values.
        const auto* bytes = static_cast<const char*>(data.getData());
        const auto listOffset = static_cast<size_t>(juce::ByteOrder::littleEndianInt64(bytes + 40));
        const auto chunkOffset =
            static_cast<size_t>(juce::ByteOrder::littleEndianInt64(bytes + listOffset + 12));
        const auto chunkSize =
            static_cast<size_t>(juce::ByteOrder::littleEndianInt64(bytes + listOffset + 20));
        EXPECT_EQ(juce::MemoryBlock(bytes + chunkOffset, chunkSize), componentState) << preset.name;
    }
    instance->releaseResources();
}

TEST_F(HostedPresets, Lv2HostListsTheFactoryPresetsAndApplyingOneSetsTheTablesValues)
{
    useBuildLv2BundlesWithPresets();
    juce::LV2PluginFormat format;
    auto instance = load(format, DRAVENHOLD_LV2_URI);
    ASSERT_NE(instance, nullptr);

    // The host lists every factory preset by label, and nothing else: no do-nothing "Default" for the
    // plug-in's own program beside "Default Settings".
    std::map<juce::String, int> programs;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        programs[instance->getProgramName(i)] = i;
    EXPECT_EQ(programs.size(), FactoryPresets::all().size());
    EXPECT_EQ(programs.count("Default"), 0u);

    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    for (auto* parameter : instance->getParameters())
        byName[parameter->getName(100)] = parameter;

    for (const auto& preset : FactoryPresets::all())
    {
        const auto found = programs.find(preset.name);
        ASSERT_NE(found, programs.end()) << preset.name;
        instance->setCurrentProgram(found->second);
        // The plug-in reports restored values to the host from its next run.
        runOneBlock(*instance);

        // The state the host saves now: the plug-in's state string, in the framework's base64.
        juce::MemoryBlock hostState;
        instance->getStateInformation(hostState);
        const auto text = hostState.toString();
        const auto key = juce::String(DRAVENHOLD_LV2_URI) + ":StateString> \"";
        ASSERT_TRUE(text.contains(key)) << text;
        juce::MemoryBlock state;
        ASSERT_TRUE(state.fromBase64Encoding(
            text.fromFirstOccurrenceOf(key, false, false).upToFirstOccurrenceOf("\"", false, false)));
        expectTableValues(valuesIn(state), preset);

        // And the host's own view of the parameters follows (plain values are what LV2 hosts show).
        const struct
        {
            const char* name;
            float value, minimum, maximum;
        } shown[] = {{"Gain", preset.gain, 0.0f, 24.0f},
                     {"HighPass", preset.hp, 20.0f, 1200.0f},
                     {"Output", preset.out, -24.0f, 24.0f},
                     {"Voltage", preset.volt, 3.0f, 18.0f},
                     {"Power Volt", preset.volt300 ? 1.0f : 0.0f, 0.0f, 1.0f},
                     {"Inst/Line", preset.instLine ? 1.0f : 0.0f, 0.0f, 1.0f}};
        for (const auto& s : shown)
        {
            ASSERT_EQ(byName.count(s.name), 1u) << s.name;
            EXPECT_NEAR(byName[s.name]->getValue(), (s.value - s.minimum) / (s.maximum - s.minimum), 1e-5f)
                << preset.name << ": " << s.name;
        }
    }
    instance->releaseResources();
}
