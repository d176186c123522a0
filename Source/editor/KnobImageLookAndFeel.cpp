#include "KnobImageLookAndFeel.h"

namespace
{
// Scales the image uniformly to fit the square and centres it there.
void drawFitCentred(juce::Graphics& g, const juce::Image& image, float left, float top, float side)
{
    g.drawImage(image, juce::Rectangle<float>(left, top, side, side), juce::RectanglePlacement::centred);
}
} // namespace

KnobImageLookAndFeel::KnobImageLookAndFeel(juce::Image shadow, juce::Image face, juce::Image shading,
                                           juce::Image sheen)
    : shadowImage(std::move(shadow))
    , faceImage(std::move(face))
    , shadingImage(std::move(shading))
    , sheenImage(std::move(sheen))
{
}

KnobImageLookAndFeel::~KnobImageLookAndFeel() = default;

void KnobImageLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                            juce::Slider&)
{
    // The knob square is centred horizontally and hugs the top of the area.
    const float size = (float)juce::jmin(width, height);
    const float radius = size / 2.0f;
    const float centreX = (float)x + (float)width / 2.0f;
    const float centreY = (float)y + size / 2.0f;
    const float left = centreX - radius;
    const float top = centreY - radius;

    if (shadowImage.isValid())
    {
        // Larger than the knob and a little lower, as if lit from above; the editor paints knobs unclipped.
        const float shadowSide = 1.13f * size;
        g.setOpacity(0.7f);
        drawFitCentred(g, shadowImage, centreX - shadowSide / 2.0f,
                       centreY + 0.02f * size - shadowSide / 2.0f, shadowSide);
        g.setOpacity(1.0f);
    }

    if (faceImage.isValid())
    {
        const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
        juce::Graphics::ScopedSaveState state(g);
        g.addTransform(juce::AffineTransform::rotation(angle, centreX, centreY));
        drawFitCentred(g, faceImage, left, top, size);
    }

    if (shadingImage.isValid())
    {
        g.setOpacity(0.35f);
        drawFitCentred(g, shadingImage, left, top, size);
        g.setOpacity(1.0f);
    }

    if (sheenImage.isValid())
    {
        g.setOpacity(0.25f);
        drawFitCentred(g, sheenImage, left, top, size);
        g.setOpacity(1.0f);
    }
}
