/*
 * Draws a fixed-size RGB picture of a render, a header above a waveform panel and a spectrum
 * panel, and encodes it as PNG. draw fills the background, calls drawHeader, then places the two
 * panels at fixed heights with shared left and right margins. Each panel builds its own
 * value-to-pixel lambdas, draws heading, frame, ticks and axis labels, then strokes one trace per
 * non-null buffer inside a clip region and finishes with the outline and legend. The input buffer
 * must be present, since drawWaveforms dereferences it; a null output labels the input trace
 * "input (bypassed)".
 */
#include "RenderPlot.h"

#include "PlotStyle.h"
#include "SignalAnalysis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

using namespace plotstyle;

double RenderPlot::niceStep(double span, int wantedTicks)
{
    // The negated comparison also sends a NaN span to the fallback, along with zero, negative
    // spans and fewer than one tick.
    if (!(span > 0.0) || wantedTicks < 1)
        return 1.0;

    const auto rough = span / wantedTicks;
    // decade is the power of ten at or below rough; the loop returns the smallest of 1, 2 or 5
    // times it that is not below rough, so there are at most wantedTicks intervals. Example: span
    // 0.9 with 4 ticks gives rough 0.225 and decade 0.1; 0.1 and 0.2 are too small, so the step is
    // 0.5.
    const auto decade = std::pow(10.0, std::floor(std::log10(rough)));
    for (const auto multiple : {1.0, 2.0, 5.0})
        if (multiple * decade >= rough)
            return multiple * decade;
    // Reached when rough lies between 5 and 10 times decade, e.g. rough 0.7 gives 1.0.
    return 10.0 * decade;
}

juce::Image RenderPlot::draw(const Content& content)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(background);

    drawHeader(g, width, content.title, content.settings, content.details);

    // 100 px on the left holds the y tick labels; both panels are 290 px high, at y 130 and y 530.
    const auto left = 100.0f;
    const auto right = static_cast<float>(width) - 30.0f;
    drawWaveforms(g, {left, 130.0f, right - left, 290.0f}, content);
    drawSpectra(g, {left, 530.0f, right - left, 290.0f}, content);
    return image;
}

void RenderPlot::drawWaveforms(juce::Graphics& g, juce::Rectangle<float> area, const Content& content)
{
    const auto& input = *content.input;
    // 30 ms at 48 kHz is 1440 samples; the floor of 2 keeps spanSeconds above zero, and the cap
    // keeps the window inside the input.
    const auto windowLength = juce::jmin(input.getNumSamples(),
                                         juce::jmax(2, juce::roundToInt(windowSeconds * content.sampleRate)));
    // The start is found on the input alone and reused for the output, so both traces show the
    // same stretch and the output is read from the same sample offset.
    const auto start = findLoudestWindow(input, content.channels, windowLength);

    auto maxAbs = 0.0f;
    // Only channel 0 is measured, matching the one channel that is plotted.
    for (const auto* buffer : {content.input, content.output})
        if (buffer != nullptr)
            maxAbs = juce::jmax(maxAbs, buffer->getMagnitude(0, static_cast<int>(start), windowLength));

    // The peak is padded by 5%, with a floor of 1e-3 so silence still gets a nonzero scale.
    // Example: peak 0.8 gives 0.84, rough 0.21, step 0.5, and limit 0.5 * ceil(1.68) = 1.0, so
    // ticks run from -1 to 1 in steps of 0.5.
    const auto step = niceStep(juce::jmax(1.0e-3, static_cast<double>(maxAbs)) * 1.05, 4);
    const auto limit = step * std::ceil(juce::jmax(1.0e-3, static_cast<double>(maxAbs)) * 1.05 / step);

    const auto startSeconds = static_cast<double>(start) / content.sampleRate;
    // windowLength - 1 intervals put the last sample exactly on the right edge.
    const auto spanSeconds = static_cast<double>(windowLength - 1) / content.sampleRate;
    const auto xFor = [&](double seconds)
    { return area.getX() + static_cast<float>((seconds - startSeconds) / spanSeconds) * area.getWidth(); };
    // +limit maps to the top edge, -limit to the bottom, zero to the centre line.
    const auto yFor = [&](double value)
    { return area.getCentreY() - static_cast<float>(value / limit) * area.getHeight() * 0.5f; };

    const auto channelNote = content.channels > 1 ? ", left channel" : "";
    drawPanelHeading(g, area,
                     "Waveform: " + juce::String(juce::roundToInt(windowSeconds * 1000.0)) +
                         " ms where the input is loudest" + channelNote);
    drawFrame(g, area);

    const auto timeStep = niceStep(spanSeconds, 8);
    // The first tick is the first multiple of timeStep at or after the window start; the 1e-12
    // slack keeps the last tick despite rounding in the repeated additions.
    for (auto t = std::ceil(startSeconds / timeStep) * timeStep; t <= startSeconds + spanSeconds + 1.0e-12;
         t += timeStep)
        drawXTick(g, area, xFor(t), formatTick(t, timeStep));
    for (auto v = -limit; v <= limit + 1.0e-12; v += step)
        drawYTick(g, area, yFor(v), formatTick(v, step));

    drawAxisLabels(g, area, "time in the file (s)", "amplitude (full scale = 1)");

    std::vector<Trace> traces;
    // The reduced clip lasts until the function returns, so the outline and legend drawn below are
    // clipped to the panel as well.
    juce::Graphics::ScopedSaveState clipped(g);
    g.reduceClipRegion(area.toNearestInt());
    for (const auto* buffer : {content.input, content.output})
    {
        if (buffer == nullptr)
            continue;

        const auto isInput = buffer == content.input;
        // Reads channel 0 from the window start; every buffer is read over the input's window
        // length.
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
        // The input is stroked slightly wider than the output.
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
    // The top of the axis is capped at Nyquist, e.g. 16000 Hz at a 32 kHz rate.
    const auto highHz = juce::jmin(20000.0, content.sampleRate * 0.5);
    const auto logSpan = std::log(highHz / lowHz);
    // xFor and hzAt are inverse log mappings; the middle column reads about 632 Hz, the geometric
    // mean of 20 and 20000.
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
    // Starting at the floor keeps top finite when every bin is at the floor.
    auto loudest = MagnitudeSpectrum::floorDecibels;
    const auto columns = juce::roundToInt(area.getWidth());

    for (const auto* buffer : {content.input, content.output})
    {
        if (buffer == nullptr)
            continue;

        const auto spectrum =
            MagnitudeSpectrum::analyse(*buffer, content.channels, content.sampleRate, fftOrder);
        Curve curve;
        // One value per pixel column, columns + 1 in all so the right edge is included.
        for (auto column = 0; column <= columns; ++column)
        {
            const auto x = area.getX() + static_cast<float>(column);
            // Each column takes the mean power of the bins within half a pixel either side; where
            // a pixel is narrower than a bin, decibelsBetween interpolates instead.
            const auto db = spectrum.decibelsBetween(hzAt(x - 0.5), hzAt(x + 0.5));
            curve.decibels.push_back(static_cast<float>(db));
            loudest = juce::jmax(loudest, db);
        }

        const auto isInput = buffer == content.input;
        curve.trace = {isInput ? (content.output == nullptr ? "input (bypassed)" : "input") : "output",
                       isInput ? inputColour : outputColour};
        curves.push_back(std::move(curve));
    }

    // The top is 5 dB above the loudest column, rounded up to a multiple of 20 and capped at +20
    // dB; e.g. loudest -12 dB gives ceil(-0.35) = 0, so the axis runs from 0 down to -120 dB.
    const auto top = juce::jmin(20.0, std::ceil((loudest + 5.0) / 20.0) * 20.0);
    const auto bottom = top - 120.0;
    const auto yFor = [&](double db)
    {
        // Clamping puts values outside the range, such as the -240 dB floor, on the panel's edges.
        return area.getY() +
               static_cast<float>((top - juce::jlimit(bottom, top, db)) / (top - bottom)) * area.getHeight();
    };

    drawPanelHeading(g, area, "Magnitude spectrum, averaged over the whole file");
    drawFrame(g, area);

    drawLogFrequencyGrid(g, area, lowHz, highHz, xFor);
    for (auto db = bottom; db <= top + 1.0e-9; db += 20.0)
        drawYTick(g, area, yFor(db), juce::String(juce::roundToInt(db)));

    drawAxisLabels(g, area, "frequency (Hz)", "level (dBFS)");

    std::vector<Trace> traces;
    juce::Graphics::ScopedSaveState clipped(g);
    g.reduceClipRegion(area.toNearestInt());
    for (const auto& curve : curves)
    {
        juce::Path path;
        // The column index is the pixel offset, matching the sampling loop above.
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
    // false starts writing at the beginning of the block rather than appending to it.
    juce::MemoryOutputStream stream(data, false);
    juce::PNGImageFormat png;
    png.writeImageToStream(image, stream);
    // Flushed before the block is returned so it holds the finished PNG.
    stream.flush();
    return data;
}
