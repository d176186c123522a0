// The built VST3 and LV2 loaded and unloaded many times in one process, some of the times with the editor
// open, as a host does when a user adds and removes the plug-in, opens projects or rescans. Any thread
// of the plug-in's still running when the host unloads its library crashes the host.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginLocations.h"
#include "support/IgnoreXErrors.h"
#include "support/TestPaths.h"

#include <cmath>
#include <string>

namespace
{
constexpr int cycles = 24;

// A real copy, not a link: the loader would take a link's target for the same library.
void copyBundleOnce(const juce::File& to)
{
    if (!to.isDirectory())
        juce::File(testPaths::lv2Bundle()).copyDirectoryTo(to);
}

class LoadUnload : public ::testing::TestWithParam<juce::String>
{
protected:
    // A format object of its own each time: the host's whole hold on the library goes with it.
    std::unique_ptr<juce::AudioPluginFormat> makeFormat(juce::String& fileOrIdentifier) const
    {
        if (GetParam() == "VST3")
        {
            fileOrIdentifier = pluginLocations::vst3Bundle();
            return std::make_unique<juce::VST3PluginFormat>();
        }
        pluginLocations::useBuildLv2Bundle();
        // A second copy of the bundle in another LV2 folder, as when the package's copy and one the user
        // installed are both there: the host may take the editor from the other copy.
        copyBundleOnce(juce::File(pluginLocations::fromEnvironment("HOME"))
                           .getChildFile(".lv2")
                           .getChildFile("DravenholdSecondCopy.lv2"));
        fileOrIdentifier = DRAVENHOLD_LV2_URI;
        return std::make_unique<juce::LV2PluginFormat>();
    }
};

TEST_P(LoadUnload, ManyTimesWithAndWithoutTheEditorOpen)
{
    ignoreXErrorsAsAHostDoes();

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        juce::String fileOrIdentifier;
        auto format = makeFormat(fileOrIdentifier);

        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile(types, fileOrIdentifier);
        ASSERT_FALSE(types.isEmpty()) << fileOrIdentifier;

        juce::String error;
        auto instance = format->createInstanceFromDescription(*types[0], 48000.0, 256, error);
        ASSERT_NE(instance, nullptr) << error;

        instance->prepareToPlay(48000.0, 256);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 256; ++i)
                buffer.setSample(channel, i, 0.5f * std::sin(0.05f * (float)i));
        instance->processBlock(buffer, midi);
        EXPECT_TRUE(std::isfinite(buffer.getSample(0, 255)));

        if (cycle % 2 == 1)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditor());
            ASSERT_NE(editor, nullptr);
            editor->addToDesktop(0);
            editor->setVisible(true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(60);
            EXPECT_EQ(editor->getBounds().withZeroOrigin(), juce::Rectangle<int>(720, 400));
        }

        instance->releaseResources();
        instance.reset();
        format.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LoadUnload, ::testing::Values("VST3", "LV2"),
                         [](const auto& info) { return info.param.toStdString(); });
} // namespace
