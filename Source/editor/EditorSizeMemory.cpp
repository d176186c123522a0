/*
 * Keeps the editor scale in an XML properties file. The constructor opens the file only when one
 * is given. recall reads the stored text, checks it and clamps it, while remember clamps the scale
 * and stores it with four decimals. Without a file, recall gives the default scale and remember
 * does nothing.
 */
#include "EditorSizeMemory.h"

#include <cmath>

namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    // The file is given, so only the format and the saving delay matter here.
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 500;
    return options;
}

// Plain decimal numbers only: the framework's own parser accepts anything and reads garbage as zero.
bool isPlainDecimal(const juce::String& text)
{
    // Accepts digits with at most one dot and at least one digit: "1.25" and ".5" pass, while "."
    // and "1.2.3" fail.
    return text.isNotEmpty() && text.containsOnly("0123456789.") && text.containsAnyOf("0123456789") &&
           text.indexOfChar('.') == text.lastIndexOfChar('.');
}
} // namespace

EditorSizeMemory::EditorSizeMemory(const juce::File& settingsFile)
{
    if (settingsFile != juce::File())
        properties = std::make_unique<juce::PropertiesFile>(settingsFile, settingsOptions());
}

EditorSizeMemory::~EditorSizeMemory() = default;

juce::File EditorSizeMemory::getUserSettingsFile()
{
    auto folder = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);

#if JUCE_MAC
    folder = folder.getChildFile("Application Support");
#endif

    return folder.getChildFile("Quenford").getChildFile("Dravenhold").getChildFile("Dravenhold.settings");
}

double EditorSizeMemory::clampScale(double scale)
{
    return juce::jlimit(minimumScale, maximumScale, scale);
}

double EditorSizeMemory::recall() const
{
    if (properties == nullptr)
        return defaultScale;

    const auto text = properties->getValue(scaleKey).trim();

    if (!isPlainDecimal(text))
        return defaultScale;

    const double scale = text.getDoubleValue();
    // A stored "0" passes the text check but is not positive, so it gives the default; a stored
    // "5" clamps to 2.0.
    return std::isfinite(scale) && scale > 0.0 ? clampScale(scale) : defaultScale;
}

void EditorSizeMemory::remember(double scale)
{
    if (properties != nullptr && std::isfinite(scale) && scale > 0.0)
        properties->setValue(scaleKey, juce::String(clampScale(scale), 4));
}
