#pragma once

#include <juce_core/juce_core.h>

// A number as the documentation writes it: at most two decimals, no trailing zeros, and a minus sign as
// such rather than a hyphen.
inline juce::String documentedNumber(float value)
{
    auto text = juce::String(static_cast<double>(value), 2);
    text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text.startsWithChar('-') ? juce::String(juce::CharPointer_UTF8("\xe2\x88\x92")) + text.substring(1)
                                    : text;
}
