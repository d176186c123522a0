/*
 * Turns a set of measured Results into the datasheet: six PNG charts and a Markdown page, all
 * written into one folder. writeDatasheet calls one draw function per chart. Each builds a Figure
 * from panels filled out of the matching Results fields and hands it to save. It then renders the
 * page with markdown and writes it last. A failed write throws out of writeDatasheet, so nothing
 * after that file is written. The charts and the tables format numbers with the same helpers
 * (number, knob, formatHertz), so the page quotes a value the same way a plot labels it.
 */
#include "Charts.h"
#include "Datasheet.h"

#include <cmath>

namespace datasheet
{
namespace
{
using namespace charts;

// Fixed decimals from juce::String, then a leading '-' is swapped for a multi-byte sign;
// number(-12.34, 1) gives that sign followed by 12.3.
juce::String number(double value, int decimals)
{
    const auto text = juce::String(value, decimals);
    // A minus sign, not a hyphen, in the tables.
    return text.startsWithChar('-') ? juce::String(juce::CharPointer_UTF8("\xe2\x88\x92")) + text.substring(1)
                                    : text;
}

// Two decimals, then trailing zeros and a bare point trimmed: 0.5 gives "0.50" and then "0.5", and
// 20 gives "20.00" and then "20". The containsChar check limits the trim to decimals, so a string
// with no point, such as "300", keeps its zeros.
juce::String knob(float value)
{
    auto text = juce::String(static_cast<double>(value), 2);
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text;
}

juce::String dash()
{
    return juce::String(juce::CharPointer_UTF8("\xe2\x80\x93"));
}

// Linear search for the point whose x matches to within 1e-9; the tables pass the exact levels and
// frequencies the curves were sampled at. An x with no matching point yields 0.0.
double valueAt(const Curve& curve, double x)
{
    for (const auto& p : curve)
        if (std::abs(p.x - x) < 1.0e-9)
            return p.y;
    return 0.0;
}

// Renders to PNG bytes and replaces the file whole; on failure it throws, which ends
// writeDatasheet before any later file is written.
void save(const Figure& figure, const juce::File& file)
{
    const auto data = figure.png();
    if (!file.replaceWithData(data.getData(), data.getSize()))
        throw std::runtime_error("cannot write " + file.getFullPathName().toStdString());
}

// Common start of every chart's footnote; each chart appends its own detail after "; ".
const juce::String measuredAt = "Measured from the plug-in's processor at 48 kHz, blocks of 512 samples";

//==============================================================================
void drawTransfer(const Results& r, const juce::File& file)
{
    // One figure with two panels: instrument input on the left, line input on the right. The loop
    // builds both alike, so they share their axes and legend corner.
    Figure figure(660, "Transfer: output level against input level",
                  "1 kHz sine, " + describe({{"gain", 6.0f}, {"tone", 0.5f}, {"hp", 80.0f}}) +
                      ", the other knobs at their defaults",
                  measuredAt + "; output level: the whole output's RMS as the level of a sine");

    for (auto line : {false, true})
    {
        LinePanel panel;
        panel.heading = line ? "Line input (-20 dB in, +14 dB out)" : "Instrument input";
        panel.x = {-40.0, 6.0, "input level (dBFS, sine)", false, 5.0};
        panel.y = {-40.0, 10.0, "output level (dBFS, sine)", false, 5.0};
        panel.legend = LegendCorner::bottomRight;
        const auto& curves = line ? r.transferLine : r.transferInst;
        // transferInst/transferLine and transferDrives are paired by index, one line per drive;
        // the curve count decides how many drives are read.
        for (size_t i = 0; i < curves.size(); ++i)
            panel.lines.push_back({"drive " + knob(r.transferDrives[i]), seriesColour(i), curves[i]});
        // Unity diagonal across the plotted range: a curve above it has gain, one below it has
        // loss.
        panel.lines.push_back({"output = input", reference, {{-40.0, -40.0}, {10.0, 10.0}}, true});
        figure.draw(panel, line ? figure.right() : figure.left());
    }
    save(figure, file);
}

void drawHarmonics(const Results& r, const juce::File& file)
{
    Figure figure(600, "Harmonics of a 220 Hz sine",
                  "220 Hz sine at " + dash() + "6 dBFS (0.5), the knobs at their defaults but Drive",
                  measuredAt + "; each harmonic's amplitude over whole periods, as the level of a sine");

    BarPanel panel;
    panel.heading = "The first ten harmonics";
    panel.xLabel = "harmonic (1 = 220 Hz, 2 = 440 Hz, ...)";
    // Ten categories, one per harmonic; harmonicLevels[i] holds the levels measured at
    // harmonicDrives[i].
    for (auto k = 1; k <= 10; ++k)
        panel.categories.push_back(juce::String(k));
    panel.y = {-140.0, 0.0, "level (dBFS)", false, 20.0};
    for (size_t i = 0; i < r.harmonicDrives.size(); ++i)
        panel.series.push_back(
            {"drive " + knob(r.harmonicDrives[i]), seriesColour(i + 1), r.harmonicLevels[i]});
    figure.draw(panel, figure.whole());
    save(figure, file);
}

// Shared by the Tone and HighPass charts. The top panel plots each position's absolute gain; the
// bottom panel plots its gain against the open position and marks its -3 dB corner. values, gain,
// relative and corners are parallel and indexed together. The entry that equals openValue exactly
// is the reference: it gets no corner label or marker, and its corners entry is never read.
void drawResponse(const juce::String& title, const juce::String& settings, const juce::String& knobName,
                  const std::vector<float>& values, const std::vector<Curve>& gain,
                  const std::vector<Curve>& relative, const std::vector<double>& corners, float openValue,
                  const juce::String& unit, double lowestGainDb, LegendCorner topLegend,
                  LegendCorner bottomLegend, const juce::File& file)
{
    Figure figure(960, title, settings, measuredAt + "; sines at " + dash() + "30 dBFS, every stage linear");

    LinePanel top;
    top.heading = "The whole pedal's gain";
    top.x = {20.0, 20000.0, "frequency (Hz)", true};
    top.y = {lowestGainDb, 6.0, "gain (dB)", false, 6.0};
    top.legend = topLegend;

    // Copied from top so both panels share the log frequency axis; only the heading, y range and
    // legend change.
    LinePanel bottom = top;
    bottom.heading = "What the knob does: the gain against " + knobName + " at " + knob(openValue) + unit +
                     ", with the " + dash() + "3 dB corners";
    bottom.y = {-30.0, 3.0, "gain against the open knob (dB)", false, 3.0};
    bottom.legend = bottomLegend;

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto isOpen = values[i] == openValue;
        const auto colour = seriesColour(i);
        const auto label = knobName + " " + knob(values[i]) + unit;
        top.lines.push_back({label, colour, gain[i]});
        bottom.lines.push_back({isOpen ? label + " (reference)" : label + ": " + formatHertz(corners[i]),
                                colour, relative[i], isOpen});
        if (!isOpen)
            bottom.markers.push_back({{corners[i], -3.0}, colour});
    }
    // A level line at -3 dB across the whole 20 Hz to 20 kHz axis; every corner marker sits on it.
    bottom.lines.push_back({{}, reference, {{20.0, -3.0}, {20000.0, -3.0}}, true});

    figure.draw(top, figure.top());
    figure.draw(bottom, figure.bottom());
    save(figure, file);
}

void drawAliasing(const Results& r, const juce::File& file)
{
    Figure figure(660, "Aliasing: energy that is not a harmonic of the input",
                  "Sine at " + dash() + "6 dBFS (0.5), oversampling off, 2x and 4x",
                  measuredAt + "; everything but DC and the harmonics, as dB of the whole output");

    for (auto hard : {false, true})
    {
        LinePanel panel;
        const auto settings = hard ? setups::aliasingHard() : setups::aliasingClean();
        panel.heading = (hard ? "Hard: " : "Clean: ") + describe(settings);
        panel.x = {100.0, 8000.0, "sine frequency (Hz)", true};
        panel.y = {-130.0, 0.0, "non-harmonic energy (dB)", false, 10.0};
        panel.legend = hard ? LegendCorner::bottomRight : LegendCorner::topLeft;
        const auto& curves = hard ? r.aliasingHard : r.aliasingClean;
        // names pairs with curves by index: 0 is off, 1 is 2x, 2 is 4x. The Markdown aliasing
        // table reads the same three indices.
        const char* names[] = {"oversampling off", "2x", "4x"};
        for (size_t i = 0; i < curves.size(); ++i)
            panel.lines.push_back({names[i], seriesColour(i + 1), curves[i], false, true});
        figure.draw(panel, hard ? figure.right() : figure.left());
    }
    save(figure, file);
}

void drawSupply(const Results& r, const juce::File& file)
{
    Figure figure(660, "Supply: sag under a loud chord, and a pick attack",
                  "The Voltage knob sets the supply. Strum: " + describe(setups::envelopeSetting()) +
                      ", the other knobs at their defaults",
                  measuredAt + "; the demo phrase's open E chord");

    LinePanel sag;
    sag.heading = "The supply's fall under a loud chord";
    sag.x = {3.0, 18.0, "Voltage knob (V)", false, 1.0};
    // The y axis tops out at the largest fall rounded up to a multiple of 10 %, and never below
    // 10: a largest fall of 23.4 % gives 30, and one of 4 % gives 10.
    auto most = 10.0;
    for (const auto& p : r.sagFall)
        most = juce::jmax(most, p.y);
    sag.y = {0.0, 10.0 * std::ceil(most / 10.0), "fall from the supply at rest (%)", false, 0.0};
    sag.lines.push_back({"supply fall", turquoise, r.sagFall, false, true});
    figure.draw(sag, figure.left());

    LinePanel envelope;
    envelope.heading = "Envelope of the strum at " + dash() + "20 dBFS";
    envelope.x = {0.0, 600.0, "time (ms)", false, 100.0};
    envelope.y = {-60.0, 0.0, "RMS level over 20 ms (dBFS)", false, 6.0};
    envelope.legend = LegendCorner::bottomRight;
    envelope.lines.push_back({"input", reference, r.inputEnvelope, true});
    // Highest voltage first: the curves that sag least lie underneath.
    for (auto i = r.envelopes.size(); i-- > 0;)
        envelope.lines.push_back({knob(r.envelopeVolts[i]) + " V", seriesColour(i + 1), r.envelopes[i]});
    figure.draw(envelope, figure.right());
    save(figure, file);
}

//==============================================================================
juce::String markdown(const Results& r)
{
    // The page is built by appending to md. row writes one table line; rule writes the "---"
    // separator line that Markdown needs under a header, with one cell per header column.
    juce::String md;
    const auto row = [&md](const juce::StringArray& cells)
    { md << "| " << cells.joinIntoString(" | ") << " |\n"; };
    const auto rule = [&md](int columns)
    {
        juce::StringArray cells;
        for (auto i = 0; i < columns; ++i)
            cells.add("---");
        md << "| " << cells.joinIntoString(" | ") << " |\n";
    };

    md << "# Dravenhold datasheet\n\n"
       << "Every figure here is measured from the plug-in's own processor, driven as a host drives it "
          "(prepared, then fed blocks of 512 samples at 48 kHz, parameters set through its parameter tree), "
          "and written by `./scripts/datasheet`. Nothing is typed by hand. Levels in dBFS: a full-scale sine "
          "reads 0 dBFS.\n\n";

    md << "## Frequency response\n\n"
       << "At the clean setting (" << describe(setups::clean())
       << ", the rest at their defaults), with sines "
       << "at " << dash()
       << "30 dBFS where every stage is linear. A knob's corner is measured on what the knob "
       << "itself does: the gain at its position against the gain with it fully open (Tone 1, HighPass 20 "
          "Hz), "
       << "everything else unchanged, so the rest of the chain cancels out.\n\n"
       << "![Tone](tone.png)\n\n";
    // ReadmeFiguresTests finds this table by "corner against Tone 1" in its header, and the
    // HighPass table below by "corner against HighPass 20 Hz", so rewording either header breaks
    // those tests. The reference row prints "reference", which those tests skip because it is not
    // a frequency.
    row({"Tone", juce::String(juce::CharPointer_UTF8("\xe2\x88\x92")) + "3 dB corner against Tone 1"});
    rule(2);
    for (size_t i = 0; i < r.toneValues.size(); ++i)
        row({knob(r.toneValues[i]), r.toneValues[i] == 1.0f ? "reference" : formatHertz(r.toneCorners[i])});
    md << "\n![HighPass](highpass.png)\n\n";
    row({"HighPass",
         juce::String(juce::CharPointer_UTF8("\xe2\x88\x92")) + "3 dB corner against HighPass 20 Hz"});
    rule(2);
    for (size_t i = 0; i < r.highPassValues.size(); ++i)
        row({knob(r.highPassValues[i]) + " Hz",
             r.highPassValues[i] == 20.0f ? "reference" : formatHertz(r.highPassCorners[i])});

    md << "\nThe whole pedal with both knobs open is a band, not flat: the clipper's coupling rolls off "
          "below "
          "about 100 Hz whatever HighPass says, and the input's low-pass (its source resistance and input "
          "capacitance) rolls off the top before the tone filter does.\n\n";
    // The OpenBand test finds this table by "within 3 dB of its peak", expects exactly the Inst
    // and Line rows, and reads the first two frequencies in the last cell, low first.
    row({"input", "peak gain", "within 3 dB of its peak"});
    rule(3);
    row({"Inst", number(r.instBand.peakDb, 1) + " dB",
         formatHertz(r.instBand.lowHz) + " " + dash() + " " + formatHertz(r.instBand.highHz)});
    row({"Line", number(r.lineBand.peakDb, 1) + " dB",
         formatHertz(r.lineBand.lowHz) + " " + dash() + " " + formatHertz(r.lineBand.highHz)});

    md << "\n## Transfer\n\n![Transfer](transfer.png)\n\n"
       << "Output level (dBFS) of a 1 kHz sine at the defaults but Drive and Inst/Line:\n\n";
    {
        // Columns alternate Inst and Line for each drive, matching the cells loop below. Three
        // drives give 1 + 6 columns. Each row level must be an x the transfer curves hold exactly,
        // or valueAt yields 0.
        juce::StringArray head{"input"};
        for (const auto drive : r.transferDrives)
            for (const auto* mode : {"Inst", "Line"})
                head.add(juce::String(mode) + ", drive " + knob(drive));
        row(head);
        rule(head.size());
        for (const auto level : {-40.0, -30.0, -20.0, -10.0, 0.0, 6.0})
        {
            juce::StringArray cells{number(level, 0) + " dBFS"};
            for (size_t i = 0; i < r.transferDrives.size(); ++i)
            {
                cells.add(number(valueAt(r.transferInst[i], level), 1));
                cells.add(number(valueAt(r.transferLine[i], level), 1));
            }
            row(cells);
        }
    }

    md << "\n## Harmonics\n\n![Harmonics](harmonics.png)\n\n"
       << "A 220 Hz sine at " << dash() << "6 dBFS, the defaults but Drive; each harmonic in dBFS:\n\n";
    {
        // Each row prints every level in harmonicLevels[i]; it lines up with this ten-column
        // header only when each entry holds ten levels.
        juce::StringArray head{"drive"};
        for (auto k = 1; k <= 10; ++k)
            head.add(juce::String(k));
        row(head);
        rule(head.size());
        for (size_t i = 0; i < r.harmonicDrives.size(); ++i)
        {
            juce::StringArray cells{knob(r.harmonicDrives[i])};
            for (const auto level : r.harmonicLevels[i])
                cells.add(number(level, 1));
            row(cells);
        }
    }

    md << "\n## Aliasing\n\n![Aliasing](aliasing.png)\n\n"
       << "A sine at " << dash()
       << "6 dBFS (0.5); the energy at neither DC nor a harmonic of the sine, as dB of "
       << "the whole output, over whole periods after the pedal settled. It is mostly the clipper's "
          "harmonics "
       << "above half the sample rate folded back; oversampling buys the most at a hard setting and high "
       << "notes.\n\n";
    {
        // Two rows per frequency in aliasingTableHz, clean then hard. Each frequency must be one
        // the curves were measured at, because valueAt matches x to within 1e-9.
        row({"sine", "setting", "off", "2x", "4x"});
        rule(5);
        for (const auto hz : r.aliasingTableHz)
            for (auto hard : {false, true})
            {
                const auto& curves = hard ? r.aliasingHard : r.aliasingClean;
                row({juce::String(hz) + " Hz", hard ? "hard" : "clean",
                     number(valueAt(curves[0], hz), 1) + " dB", number(valueAt(curves[1], hz), 1) + " dB",
                     number(valueAt(curves[2], hz), 1) + " dB"});
            }
        md << "\nClean: " << describe(setups::aliasingClean())
           << "; hard: " << describe(setups::aliasingHard()) << "; the other knobs at their defaults.\n";
    }

    md << "\n## Supply\n\n![Supply](supply.png)\n\n"
       << "Power Volt off, so the Voltage knob sets the supply. The fall is how far the supply drops from "
          "its "
          "level at rest under the demo phrase's open E chord at full scale (line input, boost on: the "
          "supply "
          "fully loaded). The gain into the clipper is the inverse of the supply's level, so a quiet 3 kHz "
          "probe measures it: in the 15 to 40 ms after the chord stops, while the supply is still loaded, "
          "against the same probe with no chord. The pick attack is the same chord's strum at "
       << dash() << "20 dBFS peak, " << describe(setups::envelopeSetting())
       << ": the supply loaded while the clipper stays near its knee, so the bloom shows. Below 9 V the "
          "supply starves and the note swells after the pick; from 9 V up it hardly moves.\n\n";
    row({"Voltage", "supply fall", "gain rise into the clipper"});
    rule(3);
    // A fall of p.y % leaves the supply at 1 - p.y/100 of its resting level, and the gain into the
    // clipper goes as the inverse. The rise is therefore -20 log10 of that fraction: a 10 % fall
    // gives 0.92 dB.
    for (const auto& p : r.sagFall)
        row({knob(static_cast<float>(p.x)) + " V", number(p.y, 1) + " %",
             number(-20.0 * std::log10(1.0 - p.y / 100.0), 2) + " dB"});

    md << "\n## Latency\n\nWhat the plug-in reports to the host, and the delay measured: the correlation "
          "peak "
          "of the output with oversampling against the output without, on a second of the demo phrase.\n\n";
    // The datasheet latency test finds this table by "| oversampling | sample rate |", expects
    // nine data rows, and compares cells 2 and 3 against the processor. Milliseconds are 1000 ×
    // reported / rate: 121 samples at 48 kHz gives 2.52 ms.
    row({"oversampling", "sample rate", "reported", "reported (ms)", "measured delay"});
    rule(5);
    for (const auto& l : r.latency)
    {
        // Factor 1 is the reference the others were measured against, so it has no measured delay
        // to print.
        const juce::String factor = l.factor == 1 ? "off" : juce::String(l.factor) + "x";
        row({factor, number(l.sampleRate / 1000.0, 1) + " kHz", juce::String(l.reported) + " samples",
             number(1000.0 * l.reported / l.sampleRate, 2) + " ms",
             l.factor == 1 ? "reference" : number(l.measured, 1) + " samples"});
    }

    md << "\n## Processor load\n\nRealtime factor (seconds of audio per second of processing time) of the "
          "whole offline render of the ten-second demo phrase, stereo at 48 kHz, on one core; median of five "
          "runs. Driven: "
       << describe({{"gain", 24.0f}, {"drive", 20.0f}, {"boost", 1.0f}, {"volt300", 0.0f}})
       << ". Measured on " << r.cpuName << " (" << r.cpuCores
       << " cores, shared with other work, so expect some spread).\n\n";
    row({"oversampling", "defaults", "driven"});
    rule(3);
    // names pairs with cpuDefaults and cpuDriven by index: off, 2x, 4x. Each realtime factor is
    // rounded to a whole number before the suffix is added.
    const char* names[] = {"off", "2x", "4x"};
    for (size_t i = 0; i < r.cpuDefaults.size(); ++i)
        row({names[i],
             juce::String(juce::roundToInt(r.cpuDefaults[i])) +
                 juce::String(juce::CharPointer_UTF8("\xc3\x97")),
             juce::String(juce::roundToInt(r.cpuDriven[i])) +
                 juce::String(juce::CharPointer_UTF8("\xc3\x97"))});
    return md;
}
} // namespace

// Charts first, the page last. In the subtitles, the Tone chart holds HighPass at 20 Hz and the
// HighPass chart holds Tone at 1. Settings addition lets the later entry win, so these override
// the clean setting's values. These held values are the references the corners are measured
// against.
juce::StringArray writeDatasheet(const Results& r, const juce::File& folder)
{
    drawTransfer(r, folder.getChildFile("transfer.png"));
    drawHarmonics(r, folder.getChildFile("harmonics.png"));
    drawResponse("Tone: frequency response at five positions",
                 "Clean: " + describe(setups::clean() + Settings{{"hp", 20.0f}}) + ", Tone as shown", "Tone",
                 r.toneValues, r.toneGain, r.toneRelative, r.toneCorners, 1.0f, "", -60.0,
                 LegendCorner::bottomLeft, LegendCorner::bottomLeft, folder.getChildFile("tone.png"));
    drawResponse("HighPass: frequency response at four positions",
                 "Clean: " + describe(setups::clean() + Settings{{"tone", 1.0f}}) + ", HighPass as shown",
                 "HighPass", r.highPassValues, r.highPassGain, r.highPassRelative, r.highPassCorners, 20.0f,
                 " Hz", -72.0, LegendCorner::topRight, LegendCorner::bottomRight,
                 folder.getChildFile("highpass.png"));
    drawAliasing(r, folder.getChildFile("aliasing.png"));
    drawSupply(r, folder.getChildFile("supply.png"));

    // Written with '\n' line endings on every platform, so the tests' line-by-line table parsing
    // reads the same file everywhere.
    if (!folder.getChildFile("datasheet.md").replaceWithText(markdown(r), false, false, "\n"))
        throw std::runtime_error("cannot write datasheet.md");

    // The names of the files written, in the order they are written.
    return {"transfer.png", "harmonics.png", "tone.png",    "highpass.png",
            "aliasing.png", "supply.png",    "datasheet.md"};
}
} // namespace datasheet
