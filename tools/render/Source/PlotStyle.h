#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// The look the renderer's plots share with the datasheet's: colours, fonts, frames, ticks, legends.
namespace plotstyle
{
inline const juce::Colour background{0xffffffff};
inline const juce::Colour plotBackground{0xfffafafa};
inline const juce::Colour gridColour{0xffe3e3e3};
inline const juce::Colour minorGridColour{0xfff0f0f0};
inline const juce::Colour frameColour{0xff9a9a9a};
inline const juce::Colour textColour{0xff202020};
inline const juce::Colour secondaryText{0xff606060};
inline const juce::Colour inputColour{0xff3b75af};
inline const juce::Colour outputColour{0xffe4572e};

juce::Font font(float size, bool bold = false);

struct Trace
{
    juce::String label;
    juce::Colour colour;
};

// Title, settings line and details line across the top of a picture of the given width.
void drawHeader(juce::Graphics& g, int width, const juce::String& title, const juce::String& settings,
                const juce::String& details);
void drawFrame(juce::Graphics& g, juce::Rectangle<float> area);
void drawPanelHeading(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& heading);
void drawAxisLabels(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& xLabel,
                    const juce::String& yLabel);
void drawXTick(juce::Graphics& g, juce::Rectangle<float> area, float x, const juce::String& label);
void drawYTick(juce::Graphics& g, juce::Rectangle<float> area, float y, const juce::String& label);
void drawLegend(juce::Graphics& g, juce::Rectangle<float> area, const std::vector<Trace>& traces);

// Faint lines at every multiple within a decade, labelled ones at 1, 2 and 5 ("2k" from 1 kHz on).
void drawLogFrequencyGrid(juce::Graphics& g, juce::Rectangle<float> area, double lowHz, double highHz,
                          const std::function<float(double)>& xFor);

// A tick value with as many decimals as the step needs, and no "-0".
juce::String formatTick(double value, double step);
} // namespace plotstyle
