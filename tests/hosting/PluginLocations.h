#pragma once

// Where the hosted tests find the plug-in: this build's bundles, or an installed copy when the package
// tests name one:
//   DRAVENHOLD_INSTALLED_VST3          the .vst3 bundle;
//   DRAVENHOLD_INSTALLED_VST3_PRESETS  the folder of its .vstpreset files;
//   DRAVENHOLD_INSTALLED_HOME          the home whose ~/.lv2, or else the system's LV2 folders, hold the
//                                      plug-in and its preset bundle (the framework's LV2 host looks there);
//   DRAVENHOLD_INSTALLED_STANDALONE    the Standalone program.
#include "support/TestPaths.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace pluginLocations
{
inline juce::String fromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? juce::String(value) : juce::String();
}

// Hosts open the bundle, not the binary in its <bundle>/Contents/<arch>/.
inline juce::String vst3Bundle()
{
    const auto installed = fromEnvironment("DRAVENHOLD_INSTALLED_VST3");
    if (installed.isNotEmpty())
        return installed;
    return juce::File(testPaths::vst3Binary())
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory()
        .getFullPathName();
}

inline juce::File vst3PresetFolder()
{
    const auto installed = fromEnvironment("DRAVENHOLD_INSTALLED_VST3_PRESETS");
    return installed.isNotEmpty() ? juce::File(installed)
                                  : juce::File(testPaths::presetsDir()).getChildFile("vst3");
}

inline std::string standaloneBinary()
{
    const auto installed = fromEnvironment("DRAVENHOLD_INSTALLED_STANDALONE");
    return (installed.isNotEmpty() ? installed : juce::String(testPaths::standaloneBinary())).toStdString();
}

// With an installed copy named, the LV2 host searches the user's ~/.lv2 and the system's folders from the
// home given (an empty one for the system's copy, the user's for one installed there): what it finds is
// what was installed. Returns false when the build's bundles are to be used.
inline bool lv2IsInstalledCopy()
{
    return fromEnvironment("DRAVENHOLD_INSTALLED_HOME").isNotEmpty();
}

inline bool useInstalledLv2()
{
    if (!lv2IsInstalledCopy())
        return false;

    setenv("HOME", fromEnvironment("DRAVENHOLD_INSTALLED_HOME").toRawUTF8(), 1);
    return true;
}

// The LV2 host looks in the user's folders first: points it at a private home that holds only this build
// (unless an installed copy is named).
inline void useBuildLv2Bundle()
{
    if (useInstalledLv2())
        return;

    static const auto home = []
    {
        auto dir = juce::File::createTempFile("dravenhold-home");
        dir.createDirectory();
        auto lv2 = dir.getChildFile(".lv2");
        lv2.createDirectory();
        juce::File(testPaths::lv2Bundle()).createSymbolicLink(lv2.getChildFile("Dravenhold.lv2"), true);
        setenv("LV2_PATH", lv2.getFullPathName().toRawUTF8(), 1);
        return dir;
    }();
    // Set on every call: the preset tests use a home of their own that also holds the preset bundle.
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
}
} // namespace pluginLocations
