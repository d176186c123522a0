// libFuzzer target: whatever bytes a host hands to setStateInformation, the processor must not crash
// or hang, every parameter must stay inside its range, the audio must stay finite, and the next save
// must be a well-formed state block that restores to the same values.
#include "Parameters.h"
#include "PluginProcessor.h"

#include "support/MessagePump.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
const char* const parameterIds[] = {ParameterIds::gain,     ParameterIds::hp,      ParameterIds::tone,
                                    ParameterIds::drive,    ParameterIds::out,     ParameterIds::temp,
                                    ParameterIds::volt,     ParameterIds::volt300, ParameterIds::osEnable,
                                    ParameterIds::instLine, ParameterIds::boost,   ParameterIds::osX4};

constexpr int blockSize = 64;

[[noreturn]] void fail(const char* what, const char* id = "")
{
    std::fprintf(stderr, "state fuzz: %s %s\n", what, id);
    std::abort();
}

struct Harness
{
    Harness()
    {
        processor.setRateAndBufferSizeDetails(48000.0, blockSize);
        processor.prepareToPlay(48000.0, blockSize);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    QuenfordAudioProcessor processor;
    QuenfordAudioProcessor mirror;
    juce::AudioBuffer<float> buffer{2, blockSize};
    juce::MidiBuffer midi;
    long long position = 0;
};

Harness& harness()
{
    static Harness instance;
    return instance;
}

float valueOf(QuenfordAudioProcessor& processor, const char* id)
{
    return processor.getParameterTree().getRawParameterValue(id)->load();
}

void checkParametersInRange(QuenfordAudioProcessor& processor)
{
    for (const auto* id : parameterIds)
    {
        const auto value = valueOf(processor, id);
        const auto range = processor.getParameterTree().getParameterRange(id);
        if (!std::isfinite(value) || value < range.start || value > range.end)
            fail("parameter out of range:", id);
    }
}

void processOneBlock(Harness& h)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            h.buffer.setSample(c, i, 0.5f * std::sin(0.05f * static_cast<float>(h.position + i)));
    h.position += blockSize;

    {
        const juce::ScopedLock lock(h.processor.getCallbackLock());
        if (!h.processor.isSuspended())
            h.processor.processBlock(h.buffer, h.midi);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            if (!std::isfinite(h.buffer.getSample(c, i)))
                fail("non-finite output after restoring");
}

// Returns the XML text of a saved block after checking its frame: magic, length = size - 9, trailing zero.
juce::String checkFrame(const juce::MemoryBlock& block)
{
    const auto size = block.getSize();
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    if (size < 9)
        fail("saved block shorter than its frame");
    if (bytes[0] != 0x56 || bytes[1] != 0x43 || bytes[2] != 0x32 || bytes[3] != 0x21)
        fail("saved block has the wrong magic");
    const auto length = static_cast<std::uint32_t>(bytes[4]) | (static_cast<std::uint32_t>(bytes[5]) << 8) |
                        (static_cast<std::uint32_t>(bytes[6]) << 16) |
                        (static_cast<std::uint32_t>(bytes[7]) << 24);
    if (length != size - 9)
        fail("saved length is not the block size minus 9");
    if (bytes[size - 1] != 0)
        fail("saved block does not end with a zero byte");
    return juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + 8), static_cast<int>(length));
}

void checkSavedState(Harness& h)
{
    juce::MemoryBlock saved;
    h.processor.getStateInformation(saved);
    const auto text = checkFrame(saved);

    const auto xml = juce::parseXML(text);
    if (xml == nullptr)
        fail("saved text is not well-formed XML");

    // Each parameter is bound to the first child carrying its id; that child holds the present value.
    for (const auto* id : parameterIds)
    {
        const juce::XmlElement* child = nullptr;
        for (const auto* element : xml->getChildIterator())
            if (element->getStringAttribute("id") == id)
            {
                child = element;
                break;
            }
        if (child == nullptr)
            fail("saved state lacks the parameter", id);
        if (!child->hasAttribute("value"))
            fail("saved parameter has no value:", id);
        const auto saved = static_cast<float>(child->getDoubleAttribute("value"));
        const auto present = valueOf(h.processor, id);
        if (!(std::abs(saved - present) <= 1e-6f * std::max(1.0f, std::abs(present))))
            fail("saved value differs from the parameter:", id);
    }

    // The saved block restores every value in another instance.
    h.mirror.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    for (const auto* id : parameterIds)
        if (!(std::abs(valueOf(h.mirror, id) - valueOf(h.processor, id)) <=
              1e-6f * std::max(1.0f, std::abs(valueOf(h.processor, id)))))
            fail("saved state does not restore the value of", id);
    h.mirror.cancelPendingUpdate();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return -1;

    auto& h = harness();
    h.processor.setStateInformation(data, static_cast<int>(size));
    checkParametersInRange(h.processor);

    // A restored oversampling switch is carried out by the next block or by the message thread (the
    // framework's own Linux message dispatch lets pending reconfigurations run).
    processOneBlock(h);
    for (int i = 0; i < 100 && messagepump::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
    if (h.processor.isSuspended())
        fail("processing left suspended");

    checkSavedState(h);
    return 0;
}
