// Writes real state blocks, saved by the processor itself, as the starting corpus of the state fuzzer.
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
// The id must name a parameter of the tree; the plain value is mapped through that parameter's own
// range to 0..1 before it is set.
void setPlain(QuenfordAudioProcessor& processor, const char* id, float plain)
{
    auto& parameter = *processor.getParameterTree().getParameter(id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(plain));
}

// The block is in the processor's own saved format, exactly what a host would store.
juce::MemoryBlock save(QuenfordAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// Any existing file of that name is replaced; false when the file cannot be written.
bool write(const juce::File& dir, const char* name, const juce::MemoryBlock& block)
{
    return dir.getChildFile(name).replaceWithData(block.getData(), block.getSize());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File dir(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    // A directory that already exists is accepted, so seeds can be written again into the same
    // corpus.
    if (!dir.createDirectory())
        return 1;

    // Each write is combined with &=, so a failed write does not stop the rest, and the exit code
    // still reports it.
    bool ok = true;
    {
        QuenfordAudioProcessor processor;
        ok &= write(dir, "fresh.state", save(processor));

        // Lengths longer than the data: once still well-formed, once cut inside an element.
        auto block = save(processor);
        auto* bytes = static_cast<unsigned char*>(block.getData());
        // Byte 5 is the second byte of the little-endian length in bytes 4 to 7, so adding 1
        // raises the stored length by 256 while the data stays the same.
        bytes[5] = static_cast<unsigned char>(bytes[5] + 1);
        ok &= write(dir, "long-length.state", block);
        // Halving the size cuts the text in the middle; the raised length stays in the header.
        block.setSize(block.getSize() / 2);
        ok &= write(dir, "truncated.state", block);
    }
    {
        QuenfordAudioProcessor processor;
        // Every switch is turned on, and each continuous parameter gets a chosen plain value,
        // several at or next to an end of its range.
        const struct
        {
            const char* id;
            float plain;
        } moved[] = {{"gain", 24.0f},    {"hp", 1199.99f},   {"tone", 0.01f}, {"drive", 20.0f},
                     {"out", -24.0f},    {"temp", 15.0f},    {"volt", 17.5f}, {"volt300", 0.0f},
                     {"osEnable", 1.0f}, {"instLine", 1.0f}, {"boost", 1.0f}, {"osX4", 1.0f}};
        for (const auto& m : moved)
            setPlain(processor, m.id, m.plain);
        // The update queued by the changes is cancelled, because no message loop runs here to
        // deliver it before the processor is destroyed.
        processor.cancelPendingUpdate();
        ok &= write(dir, "moved.state", save(processor));
    }
    {
        // What a session holds after restoring a document with another root, a partial parameter set and
        // an entry this version does not know.
        QuenfordAudioProcessor processor;
        // The root is not the processor's, legacy is an id it does not have, and tone sits in a
        // KNOB element with its value written as text.
        juce::XmlElement root("SESSION");
        root.setAttribute("origin", "elsewhere");
        auto* unknown = root.createNewChildElement("PARAM");
        unknown->setAttribute("id", "legacy");
        unknown->setAttribute("value", 2.5);
        auto* gain = root.createNewChildElement("PARAM");
        gain->setAttribute("id", "gain");
        gain->setAttribute("value", 12.0);
        auto* tone = root.createNewChildElement("KNOB");
        tone->setAttribute("id", "tone");
        tone->setAttribute("value", "0.75");
        juce::MemoryBlock block;
        // Wrapped in the same binary frame that the processor's saved blocks use, so it reaches
        // the XML parsing and not just the frame check.
        juce::AudioProcessor::copyXmlToBinary(root, block);
        ok &= write(dir, "partial-foreign.state", block);

        // Restoring and then saving again records in restored-foreign.state what the processor
        // keeps of the foreign document.
        processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        processor.cancelPendingUpdate();
        ok &= write(dir, "restored-foreign.state", save(processor));
    }

    return ok ? 0 : 1;
}
