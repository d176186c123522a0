#pragma once

#include <juce_graphics/juce_graphics.h>

// JUCE 8 builds fonts from FontOptions and measures text through GlyphArrangement, deprecating the calls
// JUCE 7 offers; 7 has neither replacement. One place that picks, so both versions build without warnings
// and 7 draws exactly as before.
namespace fontcompat
{
inline juce::Font font(const juce::String& typefaceName, float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(typefaceName, height, styleFlags));
#else
    return juce::Font(typefaceName, height, styleFlags);
#endif
}

inline float stringWidth(const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth(font, text);
#else
    return font.getStringWidthFloat(text);
#endif
}
} // namespace fontcompat
