#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Paints a toggle button as one of two bitmaps of a toggle switch; text, focus and hover are never drawn.
class ToggleImageLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ToggleImageLookAndFeel(juce::Image off, juce::Image on);
    ~ToggleImageLookAndFeel() override;

    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;

private:
    juce::Image offImage;
    juce::Image onImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ToggleImageLookAndFeel)
};
