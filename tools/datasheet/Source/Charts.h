#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Line and bar charts in the renderer's plot style: white page, title and settings on top, framed
// panels with a grid, units on the axes, a legend in a corner.
namespace datasheet::charts
{
// The pedal's colours: its turquoise enclosure, the LED's orange, the wood of the case, and the
// renderer's blue for the input.
inline const juce::Colour turquoise{0xff18a6a6};
inline const juce::Colour ledOrange{0xffe4572e};
inline const juce::Colour wood{0xff7a4a26};
inline const juce::Colour inputBlue{0xff3b75af};
inline const juce::Colour slate{0xff4a4e69};
inline const juce::Colour reference{0xff9a9a9a};

// Four to five distinguishable series in the pedal's colours, in order.
juce::Colour seriesColour(size_t index);

struct Axis
{
    double low = 0.0;
    double high = 1.0;
    juce::String label;
    bool logFrequency = false; // ticks at 1, 2 and 5 per decade, labelled in Hz and kHz
    double step = 0.0;         // tick spacing of a linear axis; 0 picks one
};

struct Line
{
    juce::String label; // empty: not in the legend
    juce::Colour colour;
    std::vector<juce::Point<double>> points;
    bool dashed = false;
    bool dots = false; // a dot at every point
};

struct Marker
{
    juce::Point<double> at;
    juce::Colour colour;
};

enum class LegendCorner
{
    topRight,
    bottomRight,
    topLeft,
    bottomLeft
};

struct LinePanel
{
    juce::String heading;
    Axis x, y;
    std::vector<Line> lines;
    std::vector<Marker> markers;
    LegendCorner legend = LegendCorner::topRight;
};

struct BarSeries
{
    juce::String label;
    juce::Colour colour;
    std::vector<double> values; // one per category
};

struct BarPanel
{
    juce::String heading;
    juce::String xLabel;
    std::vector<juce::String> categories;
    Axis y; // bars rise from y.low
    std::vector<BarSeries> series;
    LegendCorner legend = LegendCorner::topRight;
};

class Figure
{
public:
    static constexpr int width = 1280;

    // A page of the given height with the header drawn.
    Figure(int height, const juce::String& title, const juce::String& settings, const juce::String& details);

    // Panel areas: the page's plotting region, whole, split side by side, or stacked.
    juce::Rectangle<float> whole() const;
    juce::Rectangle<float> left() const;
    juce::Rectangle<float> right() const;
    juce::Rectangle<float> top() const;
    juce::Rectangle<float> bottom() const;

    void draw(const LinePanel& panel, juce::Rectangle<float> area);
    void draw(const BarPanel& panel, juce::Rectangle<float> area);

    // PNG bytes of the page.
    juce::MemoryBlock png() const;

private:
    juce::Image image;
    juce::Graphics graphics;
};
} // namespace datasheet::charts
