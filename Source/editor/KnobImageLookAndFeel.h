#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Paints a rotary slider from four bitmaps: a fixed drop shadow, a face that turns with the value,
// and fixed shading and sheen overlays, so that light and texture stay put while the pointer moves.
class KnobImageLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KnobImageLookAndFeel(juce::Image shadow, juce::Image face, juce::Image shading, juce::Image sheen);
    ~KnobImageLookAndFeel() override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    juce::Image shadowImage;
    juce::Image faceImage;
    juce::Image shadingImage;
    juce::Image sheenImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KnobImageLookAndFeel)
};
