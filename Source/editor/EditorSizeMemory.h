#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The editor's last size, as a scale of its 720 x 400 design, kept per user in a small settings file
// outside the plug-in's saved state, so that sessions stay the same whoever opens them.
class EditorSizeMemory
{
public:
    static constexpr double minimumScale = 0.75;
    static constexpr double maximumScale = 2.0;
    static constexpr double defaultScale = 1.0;
    static constexpr const char* scaleKey = "editorScale";

    // Remembers nothing when the file is juce::File().
    explicit EditorSizeMemory(const juce::File& settingsFile);
    ~EditorSizeMemory();

    // The settings file in the user's application-data folder.
    static juce::File getUserSettingsFile();

    static double clampScale(double scale);

    // The remembered scale within the limits; the default when the file is missing, unreadable or holds
    // no positive number.
    double recall() const;

    // Writes shortly after the last call and when this object goes, so a live drag writes once.
    void remember(double scale);

private:
    std::unique_ptr<juce::PropertiesFile> properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditorSizeMemory)
};
