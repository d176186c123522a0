// Loads the built VST3 and LV2 through the framework's own plug-in hosting and checks what a DAW sees.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include "ExpectedParameters.h"
#include "FactoryPresets.h"
#include "PluginLocations.h"
#include "XWindows.h"
#include "support/IgnoreXErrors.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <spawn.h>
#include <sys/wait.h>

namespace
{
void runMessageLoop(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

class HostedPlugin : public ::testing::TestWithParam<juce::String>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        std::unique_ptr<juce::AudioPluginFormat> format;
        juce::String fileOrIdentifier;
        if (GetParam() == "VST3")
        {
            format = std::make_unique<juce::VST3PluginFormat>();
            fileOrIdentifier = pluginLocations::vst3Bundle();
        }
        else
        {
            pluginLocations::useBuildLv2Bundle();
            format = std::make_unique<juce::LV2PluginFormat>();
            fileOrIdentifier = DRAVENHOLD_LV2_URI;
        }

        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile(types, fileOrIdentifier);
        if (types.isEmpty())
        {
            ADD_FAILURE() << "no plug-in found at " << fileOrIdentifier;
            return {};
        }
        description = *types[0];

        juce::String error;
        auto instance = format->createInstanceFromDescription(description, 48000.0, 512, error);
        EXPECT_NE(instance, nullptr) << error;
        formats.push_back(std::move(format));
        return instance;
    }

    // Our twelve in our order. Wrappers may add a bypass parameter of their own; the LV2 host lists
    // parameters in an order of its own, so they are matched by name there.
    std::vector<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& instance) const
    {
        std::map<juce::String, juce::AudioProcessorParameter*> byName;
        std::vector<juce::AudioProcessorParameter*> listed;
        for (auto* parameter : instance.getParameters())
            if (parameter != instance.getBypassParameter())
            {
                byName[parameter->getName(100)] = parameter;
                listed.push_back(parameter);
            }

        if (GetParam() == "VST3")
            return listed;

        std::vector<juce::AudioProcessorParameter*> result;
        for (const auto& expected : expectedParameters)
            if (auto found = byName.find(expected.name); found != byName.end())
                result.push_back(found->second);
        return listed.size() == result.size() ? result : listed;
    }

    // Program names as the host lists them. The framework's VST3 host passes a single program on only
    // as a program-change parameter it makes for two or more, so the VST3's list is read as a DAW does.
    juce::StringArray programNames(juce::AudioPluginInstance& instance) const
    {
        juce::StringArray names;
        if (GetParam() != "VST3")
        {
            for (int i = 0; i < instance.getNumPrograms(); ++i)
                names.add(instance.getProgramName(i));
            return names;
        }

        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVST3Client(const VST3Client& client) override
            {
                using namespace Steinberg;
                Vst::IUnitInfo* units = nullptr;
                if (client.getIComponentPtr()->queryInterface(
                        Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)) != kResultOk ||
                    units == nullptr)
                    return;
                Vst::ProgramListInfo list{};
                if (units->getProgramListCount() == 1 && units->getProgramListInfo(0, list) == kResultOk)
                    for (int32 i = 0; i < list.programCount; ++i)
                    {
                        Vst::String128 name{};
                        units->getProgramName(list.id, i, name);
                        (*names).add(juce::String(juce::CharPointer_UTF16(
                            reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(name))));
                    }
                units->release();
            }
            juce::StringArray* names = nullptr;
        } visitor;
        visitor.names = &names;
        instance.getExtensions(visitor);
        return names;
    }

    juce::PluginDescription description;
    std::vector<std::unique_ptr<juce::AudioPluginFormat>> formats;
};
} // namespace

TEST_P(HostedPlugin, ShowsItsIdentityAndTwelveParameters)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);

    EXPECT_EQ(description.name, "Dravenhold");
    EXPECT_EQ(description.manufacturerName, "Quenford");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(instance->getTailLengthSeconds(), 0.0);
    // A VST3 host lists the one program by name (an empty one shows as a blank line). An LV2 host lists
    // no program of the plug-in's own, only the factory presets where their bundle is installed beside it.
    juce::StringArray expectedPrograms;
    if (GetParam() != "LV2")
        expectedPrograms.add("Default");
    else if (pluginLocations::lv2IsInstalledCopy())
        for (const auto& preset : FactoryPresets::all())
            expectedPrograms.add(preset.name);
    auto programs = programNames(*instance);
    programs.sort(false);
    expectedPrograms.sort(false);
    EXPECT_EQ(programs, expectedPrograms);

    const auto parameters = ownParameters(*instance);
    ASSERT_EQ(parameters.size(), 12u);
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE(expected.name);
        auto* parameter = parameters[i];
        EXPECT_EQ(parameter->getName(100), expected.name);
        const auto expectedNormalised =
            (expected.defaultPlain - expected.minimum) / (expected.maximum - expected.minimum);
        EXPECT_NEAR(parameter->getDefaultValue(), expectedNormalised, 1e-4f);
        EXPECT_NEAR(parameter->getValue(), expectedNormalised, 1e-4f);
        // Only VST3 asks the plug-in for its value texts; LV2 hosts format numbers themselves.
        if (GetParam() == "VST3")
            EXPECT_EQ(parameter->getText(parameter->getValue(), 100), expected.defaultText);
    }
}

TEST_P(HostedPlugin, ProcessesAudioWithoutLatencyAndRestoresItsState)
{
    auto first = load();
    ASSERT_NE(first, nullptr);

    first->setPlayConfigDetails(2, 2, 48000.0, 512);
    first->prepareToPlay(48000.0, 512);
    EXPECT_EQ(first->getLatencySamples(), 0);

    auto parameters = ownParameters(*first);
    ASSERT_EQ(parameters.size(), 12u);
    parameters[0]->setValueNotifyingHost(0.75f); // gain 18 dB
    parameters[3]->setValueNotifyingHost(0.4f);  // drive 8
    parameters[10]->setValueNotifyingHost(1.0f); // boost on

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (auto block = 0; block < 20; ++block)
    {
        for (auto i = 0; i < 512; ++i)
        {
            const auto x = 0.2f * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f *
                                           static_cast<float>(block * 512 + i) / 48000.0f);
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        first->processBlock(buffer, midi);
        for (auto channel = 0; channel < 2; ++channel)
            for (auto i = 0; i < 512; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(channel, i)));
        peak = std::max(peak, buffer.getMagnitude(0, 0, 512));
    }
    EXPECT_GT(peak, 0.05f);
    EXPECT_LT(peak, 10.0f);

    juce::MemoryBlock state;
    first->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto second = load();
    ASSERT_NE(second, nullptr);
    second->setPlayConfigDetails(2, 2, 48000.0, 512);
    second->prepareToPlay(48000.0, 512);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // An LV2 plug-in reports restored values to the host from its next run.
    buffer.clear();
    second->processBlock(buffer, midi);

    const auto restored = ownParameters(*second);
    ASSERT_EQ(restored.size(), 12u);
    for (size_t i = 0; i < restored.size(); ++i)
        EXPECT_NEAR(restored[i]->getValue(), parameters[i]->getValue(), 1e-4f) << expectedParameters[i].name;
    EXPECT_NEAR(restored[0]->getValue(), 0.75f, 1e-4f);

    // What the host stores again from the restored instance is what it stored: a session saved, reopened and
    // saved once more does not change.
    juce::MemoryBlock savedAgain;
    second->getStateInformation(savedAgain);
    EXPECT_TRUE(savedAgain == state) << state.getSize() << " bytes saved, " << savedAgain.getSize()
                                     << " saved again from the restored instance";

    first->releaseResources();
    second->releaseResources();
}

TEST_P(HostedPlugin, ReportsTheOversamplingLatency)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    instance->setPlayConfigDetails(2, 2, 48000.0, 256);
    instance->prepareToPlay(48000.0, 256);

    auto parameters = ownParameters(*instance);
    ASSERT_EQ(parameters.size(), 12u);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;

    const struct
    {
        float enable, x4;
        int latency;
    } steps[] = {{1.0f, 0.0f, 121}, {1.0f, 1.0f, 121}, {0.0f, 1.0f, 0}};
    for (const auto& step : steps)
    {
        parameters[8]->setValueNotifyingHost(step.enable);
        parameters[11]->setValueNotifyingHost(step.x4);
        // The plug-in applies the switch at its next block and tells the host; hosts pick it up from
        // their message thread.
        for (int i = 0; i < 4; ++i)
        {
            buffer.clear();
            instance->processBlock(buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        }
        EXPECT_EQ(instance->getLatencySamples(), step.latency) << step.enable << " " << step.x4;
    }
    instance->releaseResources();
}

TEST_P(HostedPlugin, TheEditorIsAFixedSizeWindowThatTheHostCannotResize)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    ignoreXErrorsAsAHostDoes();

    std::unique_ptr<juce::AudioProcessorEditor> window(instance->createEditor());
    ASSERT_NE(window, nullptr);
    window->setTopLeftPosition(0, 0);
    window->addToDesktop(0);
    window->setVisible(true);
    runMessageLoop(300);
    ASSERT_NE(window->getPeer(), nullptr);
    const auto hostWindow = (unsigned long)(juce::pointer_sized_uint)window->getPeer()->getNativeHandle();

    // The plug-in's own window, embedded below the host's.
    const auto pluginWindowSize = [hostWindow]
    {
        juce::Rectangle<int> largest;

        for (const auto leaf : xwindows::leavesBelow(hostWindow))
            if (const auto size = xwindows::sizeOf(leaf);
                size.getWidth() * size.getHeight() > largest.getWidth() * largest.getHeight())
                largest = size;

        return largest;
    };

    EXPECT_EQ(window->getBounds().withZeroOrigin(), juce::Rectangle<int>(720, 400));
    EXPECT_EQ(pluginWindowSize(), juce::Rectangle<int>(720, 400));

    // The LV2 host reads ui:noUserResize from the bundle; the VST3 host keeps the view's answer to itself.
    if (GetParam() == "LV2")
    {
        EXPECT_FALSE(window->isResizable());
    }

    const auto differing =
        [](const juce::Image& shown, const juce::Image& expected, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += shown.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;

        return count;
    };
    // The plug-in paints from the host's message loop: looks again until the condition holds or time is up.
    const auto within = [](int milliseconds, const std::function<bool()>& condition)
    {
        for (int waited = 0; waited < milliseconds; waited += 100)
        {
            if (condition())
                return true;

            runMessageLoop(100);
        }

        return condition();
    };

    // A picture, not an empty window, and the same twice in a row: painted.
    juce::Image face;
    const bool painted = within(5000,
                                [&]
                                {
                                    const auto previous = face;
                                    face = xwindows::capture(hostWindow, {720, 400});
                                    const juce::Image black(juce::Image::RGB, 720, 400, true);
                                    return previous.isValid() && face.isValid() &&
                                           differing(face, black, face.getBounds()) > 100000 &&
                                           differing(face, previous, face.getBounds()) == 0;
                                });
    ASSERT_TRUE(painted);

    // Whatever size the host gives its window, the plug-in shows the same face at the same place, cut where
    // the host's window ends, and nothing of it beyond (beside and below the face, clear of the host's own
    // corner badge).
    for (const auto& size : {juce::Rectangle<int>(900, 500), juce::Rectangle<int>(560, 320)})
    {
        window->setSize(size.getWidth(), size.getHeight());
        const juce::Image black(juce::Image::RGB, size.getWidth(), size.getHeight(), true);
        int faceDiffers = -1, besideDiffers = -1, belowDiffers = -1;
        const auto look = [&]
        {
            const auto shown = xwindows::capture(hostWindow, size);

            if (!shown.isValid())
                return false;

            faceDiffers = differing(shown, face, size.getIntersection(face.getBounds()));
            besideDiffers = differing(shown, black, size.withTrimmedLeft(720).withHeight(400));
            belowDiffers = differing(shown, black, size.withTrimmedTop(400).withWidth(720));
            return faceDiffers == 0 && besideDiffers == 0 && belowDiffers == 0;
        };
        // Judged once the window has settled, not on a passing state.
        within(5000, look);
        runMessageLoop(500);
        look();
        EXPECT_EQ(faceDiffers, 0) << "host window " << size.toString();
        EXPECT_EQ(besideDiffers, 0) << "host window " << size.toString();
        EXPECT_EQ(belowDiffers, 0) << "host window " << size.toString();
    }

    // A host's display scale reaches the plug-in, which then draws 1440 x 800 pixels.
    window->setScaleFactor(2.0f);
    within(5000, [&] { return pluginWindowSize() == juce::Rectangle<int>(1440, 800); });
    EXPECT_EQ(pluginWindowSize(), juce::Rectangle<int>(1440, 800));
}

TEST(StandaloneApp, ItsWindowIsFixedSizeAndTakesNoSizeFromTheUserSettings)
{
    const auto home = juce::File::createTempFile("dravenhold-standalone-home");
    ASSERT_TRUE(home.createDirectory());
    // An editor size of 150 % left behind by an earlier version.
    const auto leftOver = home.getChildFile(".config/Quenford/Dravenhold/Dravenhold.settings");
    const juce::String settings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE "
                                  "name=\"editorScale\" val=\"1.5\"/>\n</PROPERTIES>\n";
    ASSERT_TRUE(leftOver.create());
    ASSERT_TRUE(leftOver.replaceWithText(settings, false, false, "\n"));
    const auto written = leftOver.getLastModificationTime();

    const std::string binary = pluginLocations::standaloneBinary();
    // The test's own environment (display and its authority), with that home and no JACK server started.
    const std::string homeVariable = "HOME=" + home.getFullPathName().toStdString();
    std::vector<char*> arguments{const_cast<char*>(binary.c_str()), nullptr};
    std::vector<char*> environment{const_cast<char*>(homeVariable.c_str()),
                                   const_cast<char*>("JACK_NO_START_SERVER=1")};

    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp(*variable, "HOME=", 5) != 0 &&
            std::strncmp(*variable, "JACK_NO_START_SERVER=", 21) != 0)
            environment.push_back(*variable);

    environment.push_back(nullptr);
    xwindows::nameWindowManagerProtocols();
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), nullptr, nullptr, arguments.data(), environment.data()), 0);

    const auto waitFor = [](int milliseconds, const std::function<bool()>& condition)
    {
        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
             juce::Time::getMillisecondCounter() < end; juce::Thread::sleep(50))
            if (condition())
                return true;

        return condition();
    };

    // The framework makes the window again as it sets its style: the one on show once the app has settled,
    // that is once the same window has kept the same size for a second. A loaded machine only makes the
    // wait longer.
    const auto appWindowOnShow = [pid]
    {
        const auto windows = xwindows::windowsOfProcess(pid);
        return windows.size() == 1 ? windows.front() : 0ul;
    };
    const auto settled = [&]
    {
        const auto window = appWindowOnShow();
        if (window == 0)
            return false;

        const auto size = xwindows::sizeOf(window);
        for (const auto start = juce::Time::getMillisecondCounter();
             juce::Time::getMillisecondCounter() - start < 1000; juce::Thread::sleep(100))
            if (appWindowOnShow() != window || xwindows::sizeOf(window) != size)
                return false;

        return true;
    };
    bool shown = waitFor(60000, settled);
    const auto appWindow = appWindowOnShow();
    shown = shown && appWindow != 0;
    const auto opened = shown ? xwindows::sizeOf(appWindow) : juce::Rectangle<int>();

    if (shown)
    {
        // The editor's 720 x 400 with the window's thin frame, title bar and notice bar: not 1080 wide.
        EXPECT_GE(opened.getWidth(), 720);
        EXPECT_LE(opened.getWidth(), 730);
        EXPECT_GE(opened.getHeight(), 400);

        for (const auto& size : {juce::Rectangle<int>(1000, 1000), juce::Rectangle<int>(400, 300)})
        {
            // The window takes the new size, then goes back to its own.
            EXPECT_EQ(xwindows::resize(appWindow, size.getWidth(), size.getHeight()), size);
            EXPECT_TRUE(waitFor(20000, [&] { return xwindows::sizeOf(appWindow) == opened; }))
                << size.toString() << " became " << xwindows::sizeOf(appWindow).toString();
        }

        xwindows::askToClose(appWindow);
    }

    int status = 0;
    const bool exited = waitFor(15000, [&] { return waitpid(pid, &status, WNOHANG) == pid; });

    if (!exited)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }

    EXPECT_TRUE(shown) << "no window of the Standalone app appeared";
    EXPECT_TRUE(exited) << "the Standalone app did not close";
    EXPECT_EQ(leftOver.loadFileAsString(), settings);
    EXPECT_EQ(leftOver.getLastModificationTime(), written);
    EXPECT_EQ(leftOver.getParentDirectory()
                  .getParentDirectory()
                  .findChildFiles(juce::File::findFilesAndDirectories, true)
                  .size(),
              2);
    home.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, ::testing::Values(juce::String("VST3"), juce::String("LV2")),
                         [](const auto& info) { return info.param.toStdString(); });
