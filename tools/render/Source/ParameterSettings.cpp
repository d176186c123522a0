/*
 * Maps the plug-in's ranged parameters to and from command-line text. The constructor keeps each
 * RangedAudioParameter in the processor's order. resolve turns a typed ID=VALUE into a
 * ParameterChange in plain units, rejecting unknown IDs, bad switch words, non-numbers and
 * out-of-range values with a RenderError; apply later normalises that plain value and sets it,
 * notifying the host. Units and meanings are looked up by ID in the parameterDefinitions table;
 * the describe methods build the help listing and a one-line summary of current values.
 */
#include "ParameterSettings.h"

#include "RenderError.h"

#include <cmath>

void ParameterChange::apply() const
{
    // convertTo0to1 normalises by the parameter's own range, so plainValue is expected within it;
    // resolve checks this.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

ParameterSettings::ParameterSettings(juce::AudioProcessor& processor)
{
    // Parameters that are not ranged cannot be set or listed by this class.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            parameters.add(ranged);
}

juce::StringArray ParameterSettings::getIds() const
{
    juce::StringArray ids;
    for (auto* parameter : parameters)
        ids.add(parameter->getParameterID());
    return ids;
}

juce::RangedAudioParameter* ParameterSettings::find(const juce::String& id) const
{
    // Linear, case-sensitive match on the ID; returns nullptr when none matches.
    for (auto* parameter : parameters)
        if (parameter->getParameterID() == id)
            return parameter;
    return nullptr;
}

bool ParameterSettings::isSwitch(const juce::RangedAudioParameter& parameter)
{
    return dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr;
}

juce::String ParameterSettings::formatPlainValue(float value)
{
    // Two decimals, as the plug-in shows them, without trailing zeros.
    auto text = juce::String(static_cast<double>(value), 2);
    // Without a decimal point, trimming zeros would turn 100 into 1.
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text == "-0" ? juce::String("0") : text;
}

ParameterChange ParameterSettings::resolve(const ParameterAssignment& assignment) const
{
    auto* parameter = find(assignment.id);
    if (parameter == nullptr)
    {
        juce::String hint;
        // Only exact IDs are accepted; a match that ignores case just adds a hint, and if several
        // match, the last one sets it.
        for (auto* candidate : parameters)
            if (candidate->getParameterID().equalsIgnoreCase(assignment.id))
                hint = " (IDs are case-sensitive: did you mean '" + candidate->getParameterID() + "'?)";

        throw RenderError("unknown parameter '" + assignment.id + "'" + hint +
                          "; valid IDs: " + getIds().joinIntoString(", "));
    }

    const auto& id = assignment.id;
    const auto& text = assignment.value;

    if (isSwitch(*parameter))
    {
        // Lowercasing first accepts "ON", "Off" and the like.
        const auto word = text.toLowerCase();
        if (word == "on" || word == "1")
            return {parameter, 1.0f};
        if (word == "off" || word == "0")
            return {parameter, 0.0f};
        throw RenderError("'" + text + "' is not a value for the switch " + id + ": use on, off, 1 or 0");
    }

    const auto& range = parameter->getNormalisableRange();
    const auto rangeText = formatPlainValue(range.start) + " to " + formatPlainValue(range.end);
    const auto unit = unitFor(id);

    double value = 0.0;
    if (!CommandLineParser::parseNumber(text, value))
        throw RenderError("'" + text + "' is not a number for " + id + " (range " + rangeText + unit + ")");

    // Both ends are inclusive: with a range of 0 to 10, "10" is accepted and "10.5" rejected.
    if (value < static_cast<double>(range.start) || value > static_cast<double>(range.end))
        throw RenderError(id + "=" + text + " is outside the range of " + id + ": " + rangeText + unit);

    return {parameter, static_cast<float>(value)};
}

const ParameterDefinition* ParameterSettings::definitionOf(const juce::String& id)
{
    for (const auto& definition : parameterDefinitions())
        if (id == definition.id)
            return &definition;
    return nullptr;
}

juce::String ParameterSettings::unitFor(const juce::String& id)
{
    const auto* definition = definitionOf(id);
    // An empty unit string in the table means no unit; otherwise the unit follows the number after
    // a space.
    if (definition == nullptr || *definition->unit == 0)
        return {};
    return " " + juce::String(juce::CharPointer_UTF8(definition->unit));
}

juce::String ParameterSettings::meaningOf(const juce::String& id)
{
    const auto* definition = definitionOf(id);
    return definition == nullptr ? juce::String() : juce::String(juce::CharPointer_UTF8(definition->meaning));
}

juce::String ParameterSettings::describeParameters() const
{
    juce::String text;
    for (auto* parameter : parameters)
    {
        const auto id = parameter->getParameterID();
        const auto& range = parameter->getNormalisableRange();
        const auto defaultValue = parameter->convertFrom0to1(parameter->getDefaultValue());

        juce::String rangeText, defaultText;
        if (isSwitch(*parameter))
        {
            rangeText = "on/off";
            defaultText = defaultValue > 0.5f ? "on" : "off";
        }
        else
        {
            rangeText = formatPlainValue(range.start) + " to " + formatPlainValue(range.end) + unitFor(id);
            defaultText = formatPlainValue(defaultValue);
        }

        // The meaning wraps under itself, so that a line stays within a terminal's width.
        constexpr int meaningColumn = 2 + 10 + 16 + 8 + 6;
        constexpr int lineWidth = 100;
        text << "  " << id.paddedRight(' ', 10) << rangeText.paddedRight(' ', 16) << "default "
             << defaultText.paddedRight(' ', 6);
        auto column = meaningColumn;
        for (const auto& word : juce::StringArray::fromTokens(meaningOf(id), " ", ""))
        {
            // A word is moved to a new indented line only if it is not the first on the line and
            // would end past column 100. A first word longer than the space left is written as it
            // is.
            if (column > meaningColumn && column + 1 + word.length() > lineWidth)
            {
                text << "\n" << juce::String::repeatedString(" ", meaningColumn);
                column = meaningColumn;
            }
            else if (column > meaningColumn)
            {
                text << " ";
                ++column;
            }
            text << word;
            column += word.length();
        }
        text << "\n";
    }
    return text;
}

juce::String ParameterSettings::describeCurrentValues() const
{
    juce::StringArray items;
    for (auto* parameter : parameters)
    {
        const auto id = parameter->getParameterID();
        // getValue is normalised, so it is converted back to plain units; a switch reads as on
        // above 0.5.
        const auto value = parameter->convertFrom0to1(parameter->getValue());
        if (isSwitch(*parameter))
            items.add(id + " " + (value > 0.5f ? "on" : "off"));
        else
            items.add(id + " " + formatPlainValue(value) + unitFor(id));
    }
    return items.joinIntoString(", ");
}
