/*
 * Draws the shared parts of a plot picture with JUCE Graphics: a three-line header, a filled plot
 * area, a heading above it, axis labels, tick lines with labels, a legend box and a logarithmic
 * frequency grid. Each function sets its own colour and font before drawing, so the calls don't
 * depend on each other's graphics state. Later calls paint over earlier ones, so the frame fill
 * has to come before grid lines. Positions are fixed pixel offsets from the given area: tick
 * labels end 6 px left of it and sit 12 px below it, axis labels reach out to about 76 px left and
 * 44 px below, and headings sit up to 28 px above, so callers must leave those margins.
 */
#include "PlotStyle.h"

#include "editor/FontCompat.h"

#include <cmath>

namespace plotstyle
{
// Every text in the plots is built here, so all of it uses the platform's default sans-serif face
// in one of two weights; fontcompat::font does the construction.
juce::Font font(float size, bool bold)
{
    return fontcompat::font(juce::Font::getDefaultSansSerifFontName(), size,
                            bold ? juce::Font::bold : juce::Font::plain);
}

void drawHeader(juce::Graphics& g, int width, const juce::String& title, const juce::String& settings,
                const juce::String& details)
{
    g.setColour(textColour);
    g.setFont(font(22.0f, true));
    g.drawText(title, 24, 14, width - 48, 28, juce::Justification::centredLeft);
    g.setFont(font(15.0f));
    g.drawFittedText(settings, 24, 44, width - 48, 22, juce::Justification::centredLeft, 1, 0.8f);
    g.setColour(secondaryText);
    g.setFont(font(14.0f));
    g.drawText(details, 24, 66, width - 48, 20, juce::Justification::centredLeft);
}

// Only fills the area and draws no border, so grid lines and ticks drawn afterwards land on top of
// this fill.
void drawFrame(juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour(plotBackground);
    g.fillRect(area);
}

void drawPanelHeading(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& heading)
{
    g.setColour(textColour);
    g.setFont(font(16.0f, true));
    // The heading box starts 28 px above the area and is 22 px tall, and the text is
    // bottom-aligned, so it sits 6 px above the plot.
    g.drawText(heading, area.withY(area.getY() - 28.0f).withHeight(22.0f), juce::Justification::bottomLeft);
}

void drawAxisLabels(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& xLabel,
                    const juce::String& yLabel)
{
    g.setColour(textColour);
    g.setFont(font(14.0f));
    // The x label is placed 24 px below the area, under the tick labels, which are centred 12 px
    // below it.
    g.drawText(xLabel, area.withY(area.getBottom() + 24.0f).withHeight(20.0f), juce::Justification::centred);

    // ScopedSaveState restores the transform when the function returns, so the rotation does not
    // leak into later drawing.
    juce::Graphics::ScopedSaveState saved(g);
    const auto centre = juce::Point<float>(area.getX() - 66.0f, area.getCentreY());
    // Rotating by minus half pi about the centre makes the label read from bottom to top. The
    // label box is as long as the area is high and is centred 66 px left of the area, which is
    // just outside the tick-label column.
    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, centre.x, centre.y));
    g.drawText(yLabel, juce::Rectangle<float>(area.getHeight(), 20.0f).withCentre(centre),
               juce::Justification::centred);
}

void drawXTick(juce::Graphics& g, juce::Rectangle<float> area, float x, const juce::String& label)
{
    g.setColour(gridColour);
    // drawVerticalLine takes an integer x, so the tick is rounded to the nearest pixel: 120.6
    // draws at 121.
    g.drawVerticalLine(juce::roundToInt(x), area.getY(), area.getBottom());
    g.setColour(secondaryText);
    g.setFont(font(13.0f));
    g.drawText(label, juce::Rectangle<float>(80.0f, 18.0f).withCentre({x, area.getBottom() + 12.0f}),
               juce::Justification::centred);
}

void drawYTick(juce::Graphics& g, juce::Rectangle<float> area, float y, const juce::String& label)
{
    g.setColour(gridColour);
    g.drawHorizontalLine(juce::roundToInt(y), area.getX(), area.getRight());
    g.setColour(secondaryText);
    g.setFont(font(13.0f));
    // The label is right-aligned in a 50 px column that ends 6 px left of the area, and vertically
    // centred on y by starting the 18 px box 9 px above it.
    g.drawText(label, juce::Rectangle<float>(area.getX() - 56.0f, y - 9.0f, 50.0f, 18.0f),
               juce::Justification::centredRight);
}

void drawLegend(juce::Graphics& g, juce::Rectangle<float> area, const std::vector<Trace>& traces)
{
    const auto rowHeight = 20.0f;
    auto textWidth = 0.0f;
    for (const auto& trace : traces)
        textWidth = juce::jmax(textWidth, fontcompat::stringWidth(font(14.0f), trace.label));

    // The box is 60 px wider than the widest label. Of that, 44 px go to the left padding, the
    // swatch and the gap. Its height is 10 px plus 20 px per trace, so three traces give 70 px and
    // no traces give a 60 by 10 box. It is anchored 10 px inside the area's top-right corner.
    const auto boxWidth = textWidth + 60.0f;
    auto box = juce::Rectangle<float>(boxWidth, 10.0f + rowHeight * static_cast<float>(traces.size()))
                   .withPosition(area.getRight() - boxWidth - 10.0f, area.getY() + 10.0f);

    g.setColour(juce::Colours::white.withAlpha(0.92f));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(frameColour);
    g.drawRoundedRectangle(box, 4.0f, 1.0f);

    auto row = box.reduced(8.0f, 5.0f).withHeight(rowHeight);
    for (const auto& trace : traces)
    {
        g.setColour(trace.colour);
        // Each swatch is a 26 by 3 px bar centred vertically in its 20 px row, with the label
        // starting 10 px after it.
        g.fillRect(row.withWidth(26.0f).withSizeKeepingCentre(26.0f, 3.0f));
        g.setColour(textColour);
        g.setFont(font(14.0f));
        g.drawText(trace.label, row.withTrimmedLeft(36.0f), juce::Justification::centredLeft);
        row.translate(0.0f, rowHeight);
    }
}

void drawLogFrequencyGrid(juce::Graphics& g, juce::Rectangle<float> area, double lowHz, double highHz,
                          const std::function<float(double)>& xFor)
{
    // Decades start at 10 Hz and multiply by ten while they are at most highHz. Each decade yields
    // its first nine multiples, and those outside lowHz..highHz are skipped. With 20 Hz to 20 kHz,
    // the last line is 10000 times 2.
    for (auto decade = 10.0; decade <= highHz; decade *= 10.0)
    {
        for (auto multiple = 1; multiple <= 9; ++multiple)
        {
            const auto hz = decade * multiple;
            if (hz < lowHz || hz > highHz)
                continue;

            // Values from 1000 Hz upwards are divided by 1000 and given a "k" suffix; lower ones
            // are printed as they are.
            if (multiple == 1 || multiple == 2 || multiple == 5)
                drawXTick(g, area, xFor(hz),
                          hz >= 1000.0 ? juce::String(hz / 1000.0) + "k" : juce::String(hz));
            else
            {
                g.setColour(minorGridColour);
                g.drawVerticalLine(juce::roundToInt(xFor(hz)), area.getY(), area.getBottom());
            }
        }
    }
}

juce::String formatTick(double value, double step)
{
    // The decimals are ceil(-log10(step)), limited to 0..6. The tiny epsilon stops an exact power
    // of ten from rounding up through floating-point error: a step of 0.1 gives 1 decimal, 0.25
    // gives 1, and 5 gives 0.
    const auto decimals = juce::jlimit(0, 6, static_cast<int>(std::ceil(-std::log10(step) - 1.0e-9)));
    const auto text = juce::String(value, decimals);
    // When only minus signs, zeros and dots remain after removal, the value rounded to zero. In
    // that case the sign is dropped, so -0.001 with a step of 0.1 gives "0.0" instead of "-0.0".
    return text.startsWith("-") && text.removeCharacters("-0.").isEmpty() ? text.substring(1) : text;
}
} // namespace plotstyle
