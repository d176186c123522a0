#include "SavedState.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace SavedState
{
namespace
{
constexpr juce::uint32 magic = 0x21324356;

// The framework's parser loops forever on a processing instruction before text inside an element, and
// accepts a document cut inside its root's start tag. Our saves never hold either.
bool isPlausibleDocument(const juce::String& text)
{
    const auto body = text.trimStart();
    const auto afterDeclaration =
        body.startsWith("<?xml") ? body.fromFirstOccurrenceOf("?>", false, false) : body;
    return !afterDeclaration.contains("<?") && body.trimEnd().endsWithChar('>');
}

// The framework's number reader overflows an int on an exponent of many digits (undefined behaviour);
// such a value is read here instead, where it simply becomes 0 or infinite and is then clamped.
bool hasHugeExponent(const juce::String& text)
{
    const auto marker = text.indexOfAnyOf("eE");
    if (marker < 0)
        return false;

    auto p = text.getCharPointer() + (marker + 1);
    if (*p == '+' || *p == '-')
        ++p;
    while (*p == '0')
        ++p;

    int digits = 0;
    for (; p.isDigit(); ++p)
        ++digits;
    return digits > 6;
}

juce::ValueTree treeFromElement(const juce::XmlElement& element)
{
    juce::ValueTree tree(element.getTagName());
    for (int i = 0; i < element.getNumAttributes(); ++i)
        tree.setProperty(element.getAttributeName(i), element.getAttributeValue(i), nullptr);

    for (const auto* child : element.getChildIterator())
        if (!child->isTextElement())
            tree.appendChild(treeFromElement(*child), nullptr);

    if (const auto* value = tree.getPropertyPointer("value");
        value != nullptr && value->isString() && hasHugeExponent(value->toString()))
        tree.setProperty("value", std::strtod(value->toString().toRawUTF8(), nullptr), nullptr);

    // "nan" reads as a number that is none; like any other non-number it counts as 0.
    if (const auto* value = tree.getPropertyPointer("value");
        value != nullptr && std::isnan(static_cast<double>(*value)))
        tree.setProperty("value", 0.0, nullptr);

    return tree;
}
} // namespace

juce::ValueTree read(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != magic)
        return {};

    const auto storedLength = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (storedLength < 1)
        return {};

    auto length = juce::jmin(storedLength, sizeInBytes - 8);
    for (int i = 0; i < length; ++i)
        if (bytes[8 + i] == 0)
            length = i;

    if (!juce::CharPointer_UTF8::isValidString(bytes + 8, length))
        return {};

    // The framework's check lets overlong forms through, which it decodes into characters its writer
    // cannot write again: a later save would not be a document. Only text that reads back byte for byte is
    // taken.
    const auto text = juce::String::fromUTF8(bytes + 8, length);
    if (text.getNumBytesAsUTF8() != static_cast<size_t>(length) ||
        std::memcmp(text.toRawUTF8(), bytes + 8, static_cast<size_t>(length)) != 0)
        return {};
    if (!isPlausibleDocument(text))
        return {};

    const auto xml = juce::parseXML(text);
    if (xml == nullptr)
        return {};

    return treeFromElement(*xml);
}

void write(juce::ValueTree state, const juce::AudioProcessorValueTreeState& parameters,
           juce::MemoryBlock& dest)
{
    // The framework refreshes only values it saw change; a restored text such as "80.004" would otherwise
    // be saved again instead of the value the parameter holds.
    for (auto* parameter : parameters.processor.getParameters())
        if (const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
        {
            auto child = state.getChildWithProperty("id", withId->paramID);
            if (child.isValid())
                child.setProperty(
                    "value", static_cast<double>(parameters.getRawParameterValue(withId->paramID)->load()),
                    nullptr);
        }

    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, dest);
}
} // namespace SavedState
