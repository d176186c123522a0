// Writes the factory presets for every host into one folder:
//   DravenholdPresets.lv2/   an LV2 preset bundle (manifest.ttl and one Turtle file per preset)
//   vst3/NAME.vstpreset      Steinberg's preset files, for ~/.vst3/presets/Quenford/Dravenhold/
//   state/NAME.dravenhold    the plug-in's saved state, for the Standalone and dravenhold-render --state
#include "presets/PresetFiles.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
void write(const juce::File& file, const void* data, size_t size)
{
    if (!file.getParentDirectory().createDirectory() || !file.replaceWithData(data, size))
        throw std::runtime_error(("cannot write " + file.getFullPathName()).toStdString());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: dravenhold-presets FOLDER" << std::endl;
        return 2;
    }

    // The processor's parameter tree expects the framework's message manager, as inside a host.
    juce::ScopedJuceInitialiser_GUI framework;

    try
    {
        const auto folder =
            juce::File::getCurrentWorkingDirectory().getChildFile(juce::CharPointer_UTF8(argv[1]));
        const auto lv2 = folder.getChildFile("DravenholdPresets.lv2");
        const auto vst3 = folder.getChildFile("vst3");
        const auto state = folder.getChildFile("state");

        // Nothing stale: a renamed preset must not linger.
        for (const auto& old : {lv2, vst3, state})
            old.deleteRecursively();

        const auto& presets = FactoryPresets::all();
        for (const auto& file : PresetFiles::lv2Bundle(presets, JucePlugin_LV2URI))
        {
            const auto text = file.text.toStdString();
            write(lv2.getChildFile(file.name), text.data(), text.size());
        }

        const auto classId =
            PresetFiles::vst3ComponentClassId(JucePlugin_ManufacturerCode, JucePlugin_PluginCode);
        for (const auto& preset : presets)
        {
            const auto block = PresetFiles::savedState(preset);
            write(state.getChildFile(PresetFiles::fileNameFor(preset, ".dravenhold")), block.getData(),
                  block.getSize());

            const auto vstPreset = PresetFiles::vstPreset(PresetFiles::vst3ComponentState(block), classId);
            write(vst3.getChildFile(PresetFiles::fileNameFor(preset, ".vstpreset")), vstPreset.getData(),
                  vstPreset.getSize());
        }
    }
    catch (const std::exception& error)
    {
        std::cerr << "dravenhold-presets: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
