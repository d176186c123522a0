/*
 * Draws a toggle button as the on or off bitmap, picked from the toggle state and scaled to fit
 * the button's height.
 */
#include "ToggleImageLookAndFeel.h"

ToggleImageLookAndFeel::ToggleImageLookAndFeel(juce::Image off, juce::Image on)
    : offImage(std::move(off))
    , onImage(std::move(on))
{
}

ToggleImageLookAndFeel::~ToggleImageLookAndFeel() = default;

void ToggleImageLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const juce::Image& image = button.getToggleState() ? onImage : offImage;

    if (!image.isValid())
        return;

    // Reduced to the button's height, never enlarged; flush left and vertically centred.
    const int buttonHeight = button.getHeight();
    const float imageWidth = (float)image.getWidth();
    const float imageHeight = (float)image.getHeight();
    // Example: a 60-pixel-tall image on a 30-pixel button gets scale 0.5 and is drawn 30 tall at y
    // 0; a zero-height button keeps scale 1.
    const float scale =
        (image.getHeight() > buttonHeight && buttonHeight > 0) ? (float)buttonHeight / imageHeight : 1.0f;

    const juce::Rectangle<float> destination(0.0f, (float)buttonHeight / 2.0f - imageHeight * scale / 2.0f,
                                             imageWidth * scale, imageHeight * scale);
    g.drawImage(image, destination, juce::RectanglePlacement::centred);
}
