#include "Charts.h"

#include "PlotStyle.h"
#include "RenderPlot.h"
#include "editor/FontCompat.h"

#include <cmath>

namespace datasheet::charts
{
namespace
{
using namespace plotstyle;

constexpr float marginLeft = 100.0f;
constexpr float marginRight = 30.0f;
constexpr float marginTop = 130.0f;
constexpr float marginBottom = 70.0f;
constexpr float gap = 110.0f;

// Maps values of an axis to pixels along a span.
struct Scale
{
    Axis axis;
    float start, length;
    bool flipped; // y grows downwards on the page

    float operator()(double value) const
    {
        const auto low = axis.logFrequency ? std::log(axis.low) : axis.low;
        const auto high = axis.logFrequency ? std::log(axis.high) : axis.high;
        const auto v = axis.logFrequency ? std::log(juce::jmax(value, 1.0e-9)) : value;
        const auto t = static_cast<float>((v - low) / (high - low));
        return flipped ? start + (1.0f - t) * length : start + t * length;
    }
};

double stepOf(const Axis& axis, int wantedTicks)
{
    return axis.step > 0.0 ? axis.step : RenderPlot::niceStep(axis.high - axis.low, wantedTicks);
}

void drawXAxis(juce::Graphics& g, juce::Rectangle<float> area, const Scale& x)
{
    if (x.axis.logFrequency)
    {
        drawLogFrequencyGrid(g, area, x.axis.low, x.axis.high, [&x](double hz) { return x(hz); });
        return;
    }

    const auto step = stepOf(x.axis, area.getWidth() > 700.0f ? 10 : 6);
    for (auto v = std::ceil(x.axis.low / step - 1.0e-9) * step; v <= x.axis.high + 1.0e-9 * step; v += step)
        drawXTick(g, area, x(v), formatTick(v, step));
}

void drawYAxis(juce::Graphics& g, juce::Rectangle<float> area, const Scale& y)
{
    const auto step = stepOf(y.axis, area.getHeight() > 300.0f ? 8 : 5);
    for (auto v = std::ceil(y.axis.low / step - 1.0e-9) * step; v <= y.axis.high + 1.0e-9 * step; v += step)
        drawYTick(g, area, y(v), formatTick(v, step));
}

void placeLegend(juce::Graphics& g, juce::Rectangle<float> area, const std::vector<Trace>& traces,
                 LegendCorner corner)
{
    if (traces.empty())
        return;

    // drawLegend puts the box in the top right corner of the area it is given.
    auto textWidth = 0.0f;
    for (const auto& trace : traces)
        textWidth = juce::jmax(textWidth, fontcompat::stringWidth(font(14.0f), trace.label));
    const auto boxWidth = textWidth + 60.0f;
    const auto boxHeight = 10.0f + 20.0f * static_cast<float>(traces.size());

    auto target = area;
    if (corner == LegendCorner::bottomRight || corner == LegendCorner::bottomLeft)
        target = target.withTop(area.getBottom() - boxHeight - 20.0f);
    if (corner == LegendCorner::topLeft || corner == LegendCorner::bottomLeft)
        target = target.withWidth(boxWidth + 20.0f);
    drawLegend(g, target, traces);
}
} // namespace

juce::Colour seriesColour(size_t index)
{
    const juce::Colour colours[] = {inputBlue, turquoise, ledOrange, wood, slate};
    return colours[index % std::size(colours)];
}

Figure::Figure(int height, const juce::String& title, const juce::String& settings,
               const juce::String& details)
    : image(juce::Image::RGB, width, height, true)
    , graphics(image)
{
    graphics.fillAll(background);
    drawHeader(graphics, width, title, settings, details);
}

juce::Rectangle<float> Figure::whole() const
{
    return {marginLeft, marginTop, static_cast<float>(width) - marginLeft - marginRight,
            static_cast<float>(image.getHeight()) - marginTop - marginBottom};
}

juce::Rectangle<float> Figure::left() const
{
    const auto area = whole();
    return area.withWidth((area.getWidth() - gap) * 0.5f);
}

juce::Rectangle<float> Figure::right() const
{
    const auto area = whole();
    return area.withTrimmedLeft((area.getWidth() + gap) * 0.5f);
}

juce::Rectangle<float> Figure::top() const
{
    const auto area = whole();
    return area.withHeight((area.getHeight() - gap) * 0.5f);
}

juce::Rectangle<float> Figure::bottom() const
{
    const auto area = whole();
    return area.withTrimmedTop((area.getHeight() + gap) * 0.5f);
}

void Figure::draw(const LinePanel& panel, juce::Rectangle<float> area)
{
    auto& g = graphics;
    const Scale x{panel.x, area.getX(), area.getWidth(), false};
    const Scale y{panel.y, area.getY(), area.getHeight(), true};

    drawPanelHeading(g, area, panel.heading);
    drawFrame(g, area);
    drawXAxis(g, area, x);
    drawYAxis(g, area, y);
    drawAxisLabels(g, area, panel.x.label, panel.y.label);

    std::vector<Trace> traces;
    {
        juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(area.toNearestInt());
        for (const auto& line : panel.lines)
        {
            juce::Path path;
            for (size_t i = 0; i < line.points.size(); ++i)
            {
                const juce::Point<float> point{x(line.points[i].x), y(line.points[i].y)};
                if (i == 0)
                    path.startNewSubPath(point);
                else
                    path.lineTo(point);
            }

            g.setColour(line.colour);
            const juce::PathStrokeType stroke(line.dashed ? 1.6f : 2.2f, juce::PathStrokeType::curved);
            if (line.dashed)
            {
                const float dashes[] = {7.0f, 5.0f};
                juce::Path dashed;
                stroke.createDashedStroke(dashed, path, dashes, 2);
                g.fillPath(dashed);
            }
            else
            {
                g.strokePath(path, stroke);
            }

            if (line.dots)
                for (const auto& p : line.points)
                    g.fillEllipse(juce::Rectangle<float>(6.0f, 6.0f).withCentre({x(p.x), y(p.y)}));

            if (line.label.isNotEmpty())
                traces.push_back({line.label, line.colour});
        }

        for (const auto& marker : panel.markers)
        {
            const auto centre = juce::Point<float>(x(marker.at.x), y(marker.at.y));
            g.setColour(juce::Colours::white);
            g.fillEllipse(juce::Rectangle<float>(11.0f, 11.0f).withCentre(centre));
            g.setColour(marker.colour);
            g.drawEllipse(juce::Rectangle<float>(11.0f, 11.0f).withCentre(centre), 2.2f);
        }
    }

    g.setColour(frameColour);
    g.drawRect(area, 1.0f);
    placeLegend(g, area, traces, panel.legend);
}

void Figure::draw(const BarPanel& panel, juce::Rectangle<float> area)
{
    auto& g = graphics;
    const Scale y{panel.y, area.getY(), area.getHeight(), true};

    drawPanelHeading(g, area, panel.heading);
    drawFrame(g, area);
    drawYAxis(g, area, y);
    drawAxisLabels(g, area, panel.xLabel, panel.y.label);

    const auto count = static_cast<float>(panel.categories.size());
    const auto slot = area.getWidth() / juce::jmax(1.0f, count);
    const auto barWidth = slot * 0.8f / juce::jmax<float>(1.0f, static_cast<float>(panel.series.size()));

    for (size_t c = 0; c < panel.categories.size(); ++c)
    {
        const auto slotX = area.getX() + slot * static_cast<float>(c);
        g.setColour(secondaryText);
        g.setFont(font(13.0f));
        g.drawText(panel.categories[c], juce::Rectangle<float>(slotX, area.getBottom() + 3.0f, slot, 18.0f),
                   juce::Justification::centred);
    }

    std::vector<Trace> traces;
    {
        juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(area.toNearestInt());
        for (size_t s = 0; s < panel.series.size(); ++s)
        {
            const auto& series = panel.series[s];
            g.setColour(series.colour);
            for (size_t c = 0; c < series.values.size() && c < panel.categories.size(); ++c)
            {
                const auto left =
                    area.getX() + slot * (static_cast<float>(c) + 0.1f) + barWidth * static_cast<float>(s);
                const auto value = juce::jlimit(panel.y.low, panel.y.high, series.values[c]);
                const auto topY = y(value);
                g.fillRect(
                    juce::Rectangle<float>(left + 1.0f, topY, barWidth - 2.0f, area.getBottom() - topY));
            }
            traces.push_back({series.label, series.colour});
        }
    }

    g.setColour(frameColour);
    g.drawRect(area, 1.0f);
    placeLegend(g, area, traces, panel.legend);
}

juce::MemoryBlock Figure::png() const
{
    return RenderPlot::encodePng(image);
}
} // namespace datasheet::charts
