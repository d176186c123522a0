#include "RenderPlot.h"

#include "SignalAnalysis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
const juce::Colour background{0xffffffff};
const juce::Colour plotBackground{0xfffafafa};
const juce::Colour gridColour{0xffe3e3e3};
const juce::Colour minorGridColour{0xfff0f0f0};
const juce::Colour frameColour{0xff9a9a9a};
const juce::Colour textColour{0xff202020};
const juce::Colour secondaryText{0xff606060};
const juce::Colour inputColour{0xff3b75af};
const juce::Colour outputColour{0xffe4572e};

juce::Font font(float size, bool bold = false)
{
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), size,
                      bold ? juce::Font::bold : juce::Font::plain);
}

struct Trace
{
    juce::String label;
    juce::Colour colour;
};

void drawFrame(juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour(plotBackground);
    g.fillRect(area);
}

void drawPanelHeading(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& heading)
{
    g.setColour(textColour);
    g.setFont(font(16.0f, true));
    g.drawText(heading, area.withY(area.getY() - 28.0f).withHeight(22.0f), juce::Justification::bottomLeft);
}

void drawAxisLabels(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& xLabel,
                    const juce::String& yLabel)
{
    g.setColour(textColour);
    g.setFont(font(14.0f));
    g.drawText(xLabel, area.withY(area.getBottom() + 24.0f).withHeight(20.0f), juce::Justification::centred);

    juce::Graphics::ScopedSaveState saved(g);
    const auto centre = juce::Point<float>(area.getX() - 66.0f, area.getCentreY());
    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, centre.x, centre.y));
    g.drawText(yLabel, juce::Rectangle<float>(area.getHeight(), 20.0f).withCentre(centre),
               juce::Justification::centred);
}

void drawXTick(juce::Graphics& g, juce::Rectangle<float> area, float x, const juce::String& label)
{
    g.setColour(gridColour);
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
    g.drawText(label, juce::Rectangle<float>(area.getX() - 56.0f, y - 9.0f, 50.0f, 18.0f),
               juce::Justification::centredRight);
}

void drawLegend(juce::Graphics& g, juce::Rectangle<float> area, const std::vector<Trace>& traces)
{
    const auto rowHeight = 20.0f;
    auto textWidth = 0.0f;
    for (const auto& trace : traces)
        textWidth = juce::jmax(textWidth, font(14.0f).getStringWidthFloat(trace.label));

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
        g.fillRect(row.withWidth(26.0f).withSizeKeepingCentre(26.0f, 3.0f));
        g.setColour(textColour);
        g.setFont(font(14.0f));
        g.drawText(trace.label, row.withTrimmedLeft(36.0f), juce::Justification::centredLeft);
        row.translate(0.0f, rowHeight);
    }
}

juce::String formatTick(double value, double step)
{
    const auto decimals = juce::jlimit(0, 6, static_cast<int>(std::ceil(-std::log10(step) - 1.0e-9)));
    const auto text = juce::String(value, decimals);
    return text.startsWith("-") && text.removeCharacters("-0.").isEmpty() ? text.substring(1) : text;
}
} // namespace

double RenderPlot::niceStep(double span, int wantedTicks)
{
    if (!(span > 0.0) || wantedTicks < 1)
        return 1.0;

    const auto rough = span / wantedTicks;
    const auto decade = std::pow(10.0, std::floor(std::log10(rough)));
    for (const auto multiple : {1.0, 2.0, 5.0})
        if (multiple * decade >= rough)
            return multiple * decade;
    return 10.0 * decade;
}

juce::Image RenderPlot::draw(const Content& content)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(background);

    g.setColour(textColour);
    g.setFont(font(22.0f, true));
    g.drawText(content.title, 24, 14, width - 48, 28, juce::Justification::centredLeft);
    g.setFont(font(15.0f));
    g.drawFittedText(content.settings, 24, 44, width - 48, 22, juce::Justification::centredLeft, 1, 0.8f);
    g.setColour(secondaryText);
    g.setFont(font(14.0f));
    g.drawText(content.details, 24, 66, width - 48, 20, juce::Justification::centredLeft);

    const auto left = 100.0f;
    const auto right = static_cast<float>(width) - 30.0f;
    drawWaveforms(g, {left, 130.0f, right - left, 290.0f}, content);
    drawSpectra(g, {left, 530.0f, right - left, 290.0f}, content);
    return image;
}

void RenderPlot::drawWaveforms(juce::Graphics& g, juce::Rectangle<float> area, const Content& content)
{
    const auto& input = *content.input;
    const auto windowLength = juce::jmin(input.getNumSamples(),
                                         juce::jmax(2, juce::roundToInt(windowSeconds * content.sampleRate)));
    const auto start = findLoudestWindow(input, content.channels, windowLength);

    auto maxAbs = 0.0f;
    for (const auto* buffer : {content.input, content.output})
        if (buffer != nullptr)
            maxAbs = juce::jmax(maxAbs, buffer->getMagnitude(0, static_cast<int>(start), windowLength));

    const auto step = niceStep(juce::jmax(1.0e-3, static_cast<double>(maxAbs)) * 1.05, 4);
    const auto limit = step * std::ceil(juce::jmax(1.0e-3, static_cast<double>(maxAbs)) * 1.05 / step);

    const auto startSeconds = static_cast<double>(start) / content.sampleRate;
    const auto spanSeconds = static_cast<double>(windowLength - 1) / content.sampleRate;
    const auto xFor = [&](double seconds)
    { return area.getX() + static_cast<float>((seconds - startSeconds) / spanSeconds) * area.getWidth(); };
    const auto yFor = [&](double value)
    { return area.getCentreY() - static_cast<float>(value / limit) * area.getHeight() * 0.5f; };

    const auto channelNote = content.channels > 1 ? ", left channel" : "";
    drawPanelHeading(g, area,
                     "Waveform: " + juce::String(juce::roundToInt(windowSeconds * 1000.0)) +
                         " ms where the input is loudest" + channelNote);
    drawFrame(g, area);

    const auto timeStep = niceStep(spanSeconds, 8);
    for (auto t = std::ceil(startSeconds / timeStep) * timeStep; t <= startSeconds + spanSeconds + 1.0e-12;
         t += timeStep)
        drawXTick(g, area, xFor(t), formatTick(t, timeStep));
    for (auto v = -limit; v <= limit + 1.0e-12; v += step)
        drawYTick(g, area, yFor(v), formatTick(v, step));

    drawAxisLabels(g, area, "time in the file (s)", "amplitude (full scale = 1)");

    std::vector<Trace> traces;
    juce::Graphics::ScopedSaveState clipped(g);
    g.reduceClipRegion(area.toNearestInt());
    for (const auto* buffer : {content.input, content.output})
    {
        if (buffer == nullptr)
            continue;

        const auto isInput = buffer == content.input;
        const auto* samples = buffer->getReadPointer(0, static_cast<int>(start));
        juce::Path path;
        for (auto i = 0; i < windowLength; ++i)
        {
            const juce::Point<float> point{xFor(startSeconds + i / content.sampleRate), yFor(samples[i])};
            if (i == 0)
                path.startNewSubPath(point);
            else
                path.lineTo(point);
        }

        const auto colour = isInput ? inputColour : outputColour;
        g.setColour(colour);
        g.strokePath(path, juce::PathStrokeType(isInput ? 2.0f : 1.8f, juce::PathStrokeType::curved));
        traces.push_back(
            {isInput ? (content.output == nullptr ? "input (bypassed)" : "input") : "output", colour});
    }

    g.setColour(frameColour);
    g.drawRect(area, 1.0f);
    drawLegend(g, area, traces);
}

void RenderPlot::drawSpectra(juce::Graphics& g, juce::Rectangle<float> area, const Content& content)
{
    const auto lowHz = 20.0;
    const auto highHz = juce::jmin(20000.0, content.sampleRate * 0.5);
    const auto logSpan = std::log(highHz / lowHz);
    const auto xFor = [&](double hz)
    { return area.getX() + static_cast<float>(std::log(hz / lowHz) / logSpan) * area.getWidth(); };
    const auto hzAt = [&](double x)
    { return lowHz * std::exp((x - area.getX()) / area.getWidth() * logSpan); };

    struct Curve
    {
        std::vector<float> decibels;
        Trace trace;
    };
    std::vector<Curve> curves;
    auto loudest = MagnitudeSpectrum::floorDecibels;
    const auto columns = juce::roundToInt(area.getWidth());

    for (const auto* buffer : {content.input, content.output})
    {
        if (buffer == nullptr)
            continue;

        const auto spectrum =
            MagnitudeSpectrum::analyse(*buffer, content.channels, content.sampleRate, fftOrder);
        Curve curve;
        for (auto column = 0; column <= columns; ++column)
        {
            const auto x = area.getX() + static_cast<float>(column);
            const auto db = spectrum.decibelsBetween(hzAt(x - 0.5), hzAt(x + 0.5));
            curve.decibels.push_back(static_cast<float>(db));
            loudest = juce::jmax(loudest, db);
        }

        const auto isInput = buffer == content.input;
        curve.trace = {isInput ? (content.output == nullptr ? "input (bypassed)" : "input") : "output",
                       isInput ? inputColour : outputColour};
        curves.push_back(std::move(curve));
    }

    const auto top = juce::jmin(20.0, std::ceil((loudest + 5.0) / 20.0) * 20.0);
    const auto bottom = top - 120.0;
    const auto yFor = [&](double db)
    {
        return area.getY() +
               static_cast<float>((top - juce::jlimit(bottom, top, db)) / (top - bottom)) * area.getHeight();
    };

    drawPanelHeading(g, area, "Magnitude spectrum, averaged over the whole file");
    drawFrame(g, area);

    // Faint lines at every multiple within a decade, labelled ones at 1, 2 and 5.
    for (auto decade = 10.0; decade <= highHz; decade *= 10.0)
    {
        for (auto multiple = 1; multiple <= 9; ++multiple)
        {
            const auto hz = decade * multiple;
            if (hz < lowHz || hz > highHz)
                continue;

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
    for (auto db = bottom; db <= top + 1.0e-9; db += 20.0)
        drawYTick(g, area, yFor(db), juce::String(juce::roundToInt(db)));

    drawAxisLabels(g, area, "frequency (Hz)", "level (dBFS)");

    std::vector<Trace> traces;
    juce::Graphics::ScopedSaveState clipped(g);
    g.reduceClipRegion(area.toNearestInt());
    for (const auto& curve : curves)
    {
        juce::Path path;
        for (size_t column = 0; column < curve.decibels.size(); ++column)
        {
            const juce::Point<float> point{area.getX() + static_cast<float>(column),
                                           yFor(curve.decibels[column])};
            if (column == 0)
                path.startNewSubPath(point);
            else
                path.lineTo(point);
        }

        g.setColour(curve.trace.colour);
        g.strokePath(path, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved));
        traces.push_back(curve.trace);
    }

    g.setColour(frameColour);
    g.drawRect(area, 1.0f);
    drawLegend(g, area, traces);
}

juce::MemoryBlock RenderPlot::encodePng(const juce::Image& image)
{
    juce::MemoryBlock data;
    juce::MemoryOutputStream stream(data, false);
    juce::PNGImageFormat png;
    png.writeImageToStream(image, stream);
    stream.flush();
    return data;
}
