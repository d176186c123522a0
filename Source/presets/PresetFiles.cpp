/*
 * Turns factory presets into the files hosts load. apply sets each parameter on a processor by ID,
 * and savedState runs a fresh processor through apply to capture its state block. The VST3 preset
 * file and the LV2 Turtle bundle are both built from that block. The VST3 path needs three calls
 * in order: savedState, then vst3ComponentState to add the client's trailer, then vstPreset with
 * the ID from vst3ComponentClassId.
 */
#include "PresetFiles.h"

#include "PluginProcessor.h"

#include <stdexcept>

namespace PresetFiles
{
namespace
{
juce::String turtleString(const juce::String& text)
{
    // Backslashes are doubled first so that the backslashes added before quotes are not doubled
    // again: a"b becomes "a\"b".
    return "\"" + text.replace("\\", "\\\\").replace("\"", "\\\"") + "\"";
}

const char* const turtlePrefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                   "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                   "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
} // namespace

void apply(const FactoryPreset& preset, juce::AudioProcessor& processor)
{
    for (const auto& setting : preset.settings())
    {
        juce::RangedAudioParameter* target = nullptr;
        // A linear search by ID for each of the twelve settings; a missing ID throws
        // std::invalid_argument naming it.
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
                ranged != nullptr && ranged->getParameterID() == setting.id)
                target = ranged;

        if (target == nullptr)
            throw std::invalid_argument(std::string("the plug-in has no parameter ") + setting.id);

        // The plain value goes through the parameter's own range to the 0 to 1 form that
        // setValueNotifyingHost takes.
        target->setValueNotifyingHost(target->convertTo0to1(setting.value));
    }
}

juce::MemoryBlock savedState(const FactoryPreset& preset)
{
    QuenfordAudioProcessor processor;
    apply(preset, processor);

    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

juce::MemoryBlock vst3ComponentState(const juce::MemoryBlock& stateBlock)
{
    // The client appends its private data after the plug-in's own block: a zero, the tree that holds the
    // bypass flag, the tree's size and an identifier, so that older readers stop at the plug-in's data.
    static const char* const identifier = "JUCEPrivateData";

    juce::MemoryOutputStream trailer;
    // The size written later counts only the tree, so the 8 bytes of this leading zero are
    // subtracted from the stream size.
    trailer.writeInt64(0);
    juce::ValueTree privateData(identifier);
    privateData.setProperty("Bypass", juce::var(false), nullptr);
    privateData.writeToStream(trailer);
    trailer.writeInt64(static_cast<juce::int64>(trailer.getDataSize() - sizeof(juce::int64)));
    trailer << identifier;

    auto result = stateBlock;
    result.append(trailer.getData(), trailer.getDataSize());
    return result;
}

juce::String vst3ComponentClassId(juce::uint32 manufacturerCode, juce::uint32 pluginCode)
{
    // The client declares its component as (0xABCDEF01, 0x9182FAEB, manufacturer, plug-in); the SDK writes
    // the four words as big-endian hexadecimal, upper case.
    const juce::uint32 words[] = {0xABCDEF01u, 0x9182FAEBu, manufacturerCode, pluginCode};
    juce::String text;
    for (const auto word : words)
        text << juce::String::toHexString(static_cast<juce::int64>(word)).paddedLeft('0', 8).toUpperCase();
    return text;
}

juce::MemoryBlock vstPreset(const juce::MemoryBlock& componentState, const juce::String& classId)
{
    jassert(classId.length() == 32);
    // The header holds the 4-byte tag, an int 1, the 32-character class ID and the 8-byte offset
    // of the chunk list, 48 bytes in all; the list follows the state, so its offset is 48 plus the
    // state size.
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    const auto stateSize = static_cast<juce::int64>(componentState.getSize());

    juce::MemoryOutputStream out;
    out.write("VST3", 4);
    out.writeInt(1);
    out.write(classId.toRawUTF8(), 32);
    out.writeInt64(headerSize + stateSize);

    out.write(componentState.getData(), componentState.getSize());

    // The chunk list names one entry, Comp, starting at byte 48 with the state's size.
    out.write("List", 4);
    out.writeInt(1);
    out.write("Comp", 4);
    out.writeInt64(headerSize);
    out.writeInt64(stateSize);
    return out.getMemoryBlock();
}

juce::String lv2PresetUri(const FactoryPreset& preset, const juce::String& pluginUri)
{
    return pluginUri + "/presets#" + juce::String(preset.slug());
}

std::vector<Lv2File> lv2Bundle(const std::vector<FactoryPreset>& presets, const juce::String& pluginUri)
{
    // The framework's LV2 client restores a preset from this one property: its own base64 of the block
    // that setStateInformation takes.
    const auto stateKey = pluginUri + ":StateString";

    std::vector<Lv2File> files;
    juce::String manifest;
    manifest << turtlePrefixes;

    for (const auto& preset : presets)
    {
        const auto uri = "<" + lv2PresetUri(preset, pluginUri) + ">";
        const auto fileName = juce::String(preset.slug()) + ".ttl";
        const auto label = turtleString(preset.name);

        manifest << "\n"
                 << uri << "\n"
                 << "    a pset:Preset ;\n"
                 << "    lv2:appliesTo <" << pluginUri << "> ;\n"
                 << "    rdfs:label " << label << " ;\n"
                 << "    rdfs:seeAlso <" << fileName << "> .\n";

        juce::String text;
        text << turtlePrefixes << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
             << "\n"
             << uri << "\n"
             << "    a pset:Preset ;\n"
             << "    lv2:appliesTo <" << pluginUri << "> ;\n"
             << "    rdfs:label " << label << " ;\n"
             << "    rdfs:comment " << turtleString(preset.description) << " ;\n"
             << "    state:state [\n"
             << "        <" << stateKey << "> " << turtleString(savedState(preset).toBase64Encoding()) << "\n"
             << "    ] .\n";
        files.push_back({fileName, text});
    }

    // The manifest goes first in the returned list but is added after the loop, because it gathers
    // one entry per preset.
    files.insert(files.begin(), {"manifest.ttl", manifest});
    return files;
}

juce::String fileNameFor(const FactoryPreset& preset, const char* extension)
{
    // Uses the display name with its spaces, unlike the slug used for the LV2 file names.
    return juce::String(preset.name) + extension;
}
} // namespace PresetFiles
