/*
 * Measures every figure of the datasheet by running the pedal's processor offline on sines and on
 * slices of the demo phrase, and gathers them into one Results. The setups functions build
 * Settings lists that are joined with +, and a later entry for an ID overrides an earlier one when
 * applied, so a reference setting plus one knob gives a one-knob variant. The helpers in the
 * anonymous namespace turn runs into curves, levels and envelopes. measureEverything calls each
 * measurement in turn and reports each section's name through the optional progress callback
 * before measuring it.
 */
#include "Datasheet.h"

#include "DemoPhrase.h"
#include "SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace datasheet
{
namespace setups
{
Settings clean()
{
    return {{"gain", 0.0f}, {"drive", 0.0f}, {"boost", 0.0f}, {"out", 0.0f}};
}

Settings oversampling(int factor)
{
    // A factor above 1 sets osEnable, and exactly 4 also sets osX4; 1 turns both off, and any
    // other factor above 1, such as 3, comes out the same as 2.
    return {{"osEnable", factor > 1 ? 1.0f : 0.0f}, {"osX4", factor == 4 ? 1.0f : 0.0f}};
}

Settings aliasingClean()
{
    return {{"gain", 6.0f}, {"drive", 8.0f}, {"boost", 0.0f}};
}

Settings aliasingHard()
{
    return {{"gain", 18.0f}, {"drive", 20.0f}, {"boost", 1.0f}};
}

Settings envelopeSetting()
{
    return {{"volt300", 0.0f}, {"instLine", 1.0f}, {"boost", 1.0f}, {"gain", 0.0f}, {"drive", 0.0f}};
}
} // namespace setups

namespace
{
// The band the frequency responses span, and the oversampling factors that every per-factor
// measurement loops over, in the order the results store them.
constexpr double lowestHz = 20.0;
constexpr double highestHz = 20000.0;
const float factors[] = {1.0f, 2.0f, 4.0f};

// The reference for the knob corners is the clean setting with HighPass at 20 Hz and tone at 1, so
// the relative gains cancel every other stage.
Settings knobsOpen()
{
    return setups::clean() + Settings{{"hp", 20.0f}, {"tone", 1.0f}};
}

// Eight points an octave over the audio band.
std::vector<double> responseFrequencies()
{
    std::vector<double> hz;
    // Each step multiplies by 2^(1/8), so the points are 20 * 2^(k/8) Hz for k = 0 to 79, 80 in
    // all, ending near 18.8 kHz; the next, 20480 Hz, is past the end.
    for (auto f = lowestHz; f <= highestHz * 1.0001; f *= std::pow(2.0, 1.0 / 8.0))
        hz.push_back(f);
    return hz;
}

Curve gainCurve(const Settings& settings)
{
    // Each point is a full pedal run at the quiet responseLevel, so every curve shares the x
    // values of responseFrequencies, which difference relies on.
    Curve curve;
    for (const auto hz : responseFrequencies())
        curve.push_back({hz, sineGainDb(settings, hz, responseLevel)});
    return curve;
}

Curve difference(const Curve& a, const Curve& b)
{
    // Points are paired by index, not by frequency, so both curves must come from the same
    // frequency list; the result has the shorter length and keeps a's x values.
    Curve result;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        result.push_back({a[i].x, a[i].y - b[i].y});
    return result;
}

// A slice of the renderer's demo phrase: real plucked strings with a pick attack.
std::vector<float> phraseSlice(double sampleRate, double fromSeconds, double seconds)
{
    // The phrase is synthesised once per sample rate and kept for the life of the program, because
    // several measurements slice it; only channel 0 is read, and the stretch asked for must lie
    // inside the phrase.
    static std::map<double, juce::AudioBuffer<float>> phrases;
    auto found = phrases.find(sampleRate);
    if (found == phrases.end())
        found = phrases.emplace(sampleRate, DemoPhrase::synthesise(sampleRate)).first;

    const auto* samples = found->second.getReadPointer(0);
    // Start and length are rounded to whole samples: 6.15 s at 44100 Hz starts at sample 271215.
    const auto first = static_cast<size_t>(std::lround(fromSeconds * sampleRate));
    const auto length = static_cast<size_t>(std::lround(seconds * sampleRate));
    return {samples + first, samples + first + length};
}

void normalise(std::vector<float>& samples, double peak)
{
    // Every sample is scaled so that the largest magnitude equals peak, which keeps the sign and
    // the shape.
    auto most = 0.0f;
    for (const auto x : samples)
        most = juce::jmax(most, std::abs(x));
    for (auto& x : samples)
        x = static_cast<float>(x * peak / most);
}

double rmsOf(const std::vector<float>& samples, size_t first, size_t length)
{
    // The stretch is copied into a one-channel buffer because SignalLevels::measure takes a
    // buffer; first + length must not pass the end of samples.
    juce::AudioBuffer<float> view(1, static_cast<int>(length));
    view.copyFrom(0, 0, samples.data() + first, static_cast<int>(length));
    return SignalLevels::measure(view, 1).rms;
}

//==============================================================================
std::vector<Curve> transferCurves(bool line, const std::vector<float>& drives)
{
    // A tenth of a second holds a hundred whole periods of 1 kHz.
    const auto settle = static_cast<size_t>(0.25 * measurementRate);
    const auto window = static_cast<size_t>(0.1 * measurementRate);

    std::vector<Curve> curves;
    for (const auto drive : drives)
    {
        Curve curve;
        // Input peaks run from -40 to +6 dB in 1 dB steps, 47 points, and each level is a fresh
        // run; level -20 gives a sine of peak 0.1.
        for (auto level = -40; level <= 6; ++level)
        {
            const Settings settings{{"drive", drive}, {"instLine", line ? 1.0f : 0.0f}};
            const auto run = runPedal(
                settings, sine(1000.0, std::pow(10.0, level / 20.0), static_cast<int>(settle + window)));
            const auto rms = rmsOf(run.output, settle, window);
            // The window's mean square is turned back into the peak level of an equivalent sine:
            // an output of rms 0.0707 reads -20 dBFS, the same scale as the input axis.
            curve.push_back({static_cast<double>(level), sineLevelDbfs(rms * rms)});
        }
        curves.push_back(std::move(curve));
    }
    return curves;
}

// The supply's fall under a loud chord, as the pedal's own gain shows it. The gain into the clipper
// is the inverse of the supply's scale, so a quiet probe tone measures the scale: in the 15 to 40 ms
// after a loud chord stops, while the supply is still fully loaded, and again with no chord at all.
// Each probe is the difference of two runs, with and without it, so that the chord's own tail, the noise
// and everything else common to both cancel. The line input and a high HighPass keep the probe's path
// linear and the chord's tail short; the boost loads the supply fully.
double supplyFall(float volts)
{
    const Settings settings{{"volt300", 0.0f}, {"volt", volts}, {"instLine", 1.0f},
                            {"boost", 1.0f},   {"gain", 0.0f},  {"drive", 0.0f},
                            {"hp", 300.0f},    {"tone", 1.0f},  {"out", 0.0f}};
    const auto rate = measurementRate;
    // A quarter of a second: the strum and its first ringing, loud all the way to the end.
    const auto chordSeconds = 0.25;
    const auto chordLength = static_cast<size_t>(chordSeconds * rate);
    // The run is the 0.25 s chord followed by 0.1 s of silence, which holds the 15 to 40 ms
    // window.
    const auto total = static_cast<int>(0.35 * rate);
    const auto fade = static_cast<size_t>(0.005 * rate);

    // The open E chord of the demo phrase, strummed, at full scale, faded out over 5 ms.
    auto chord = phraseSlice(rate, 6.15, chordSeconds);
    normalise(chord, 1.0);
    // Linear fade: the factor is 1 at the fade's first sample and falls to 1/fade at the chord's
    // last.
    for (size_t i = chordLength - fade; i < chordLength; ++i)
        chord[i] = static_cast<float>(chord[i] * static_cast<double>(chordLength - i) / fade);
    // The chord is zero-padded to the run's length so that the probe can be added to it sample by
    // sample.
    chord.resize(static_cast<size_t>(total), 0.0f);

    const auto probeHz = 3000.0;
    const auto probe = sine(probeHz, 0.001, total);
    std::vector<float> chordAndProbe(chord);
    for (size_t i = 0; i < chordAndProbe.size(); ++i)
        chordAndProbe[i] += probe[i];

    // The window opens 15 ms after the chord's last sample and lasts 25 ms.
    const auto first = chordLength + static_cast<size_t>(0.015 * rate);
    const auto length = static_cast<int>(0.025 * rate);
    // Each call runs the pedal twice and reads the 3 kHz amplitude of the sample-by-sample
    // difference of the two outputs over the window.
    const auto probeGain = [&](const std::vector<float>& with, const std::vector<float>& without)
    {
        const auto a = runPedal(settings, with).output;
        const auto b = runPedal(settings, without).output;
        std::vector<float> difference(static_cast<size_t>(length));
        for (size_t i = 0; i < difference.size(); ++i)
            difference[i] = a[first + i] - b[first + i];
        return amplitudeAt(difference.data(), length, probeHz);
    };

    const auto loaded = probeGain(chordAndProbe, chord);
    const auto atRest = probeGain(probe, std::vector<float>(static_cast<size_t>(total), 0.0f));
    // The scale is atRest / loaded, and the fall is its complement in percent: a loaded probe 1.25
    // times as large gives a scale of 0.8 and a fall of 20%.
    return 100.0 * (1.0 - atRest / loaded);
}

Curve attackEnvelope(const std::vector<float>& samples)
{
    // RMS over 20 ms, every 2.5 ms: smooth through the chord's beating, quick enough for the attack.
    const auto window = static_cast<size_t>(0.02 * measurementRate);
    const auto hop = static_cast<size_t>(0.0025 * measurementRate);
    Curve curve;
    // Each point sits at its window's centre in milliseconds, so the first is at 10 ms; a tail
    // shorter than one window gives no point.
    for (size_t start = 0; start + window <= samples.size(); start += hop)
        curve.push_back({1000.0 * (static_cast<double>(start) + 0.5 * window) / measurementRate,
                         toDecibels(rmsOf(samples, start, window))});
    return curve;
}

// The whole number of hertz nearest to hz that shares no factor with the sample rate (48000 = 2^7 3 5^3).
// Where the rate is a small multiple of a sine's period, the harmonics that fold back land on
// harmonics again and the aliasing hides.
double awayFromTheRate(double hz)
{
    // Tries the rounded frequency, then one below and one above at growing distance, the lower
    // first, testing only 2, 3 and 5: for 100 Hz, 100 is even and 99 a multiple of 3, so 101 is
    // returned.
    for (auto offset = 0;; ++offset)
        for (const auto candidate : {std::round(hz) - offset, std::round(hz) + offset})
        {
            const auto whole = static_cast<long>(candidate);
            if (whole % 2 != 0 && whole % 3 != 0 && whole % 5 != 0)
                return candidate;
        }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Takes the element at size/2 after sorting, which is the middle of the five CPU runs; the
    // list must not be empty.
    return values[values.size() / 2];
}
} // namespace

//==============================================================================
double toneCorner(float tone)
{
    const auto open = knobsOpen();
    const auto turned = open + Settings{{"tone", tone}};
    // Bisects between 100 Hz and 20 kHz for the point where the turned knob's gain falls 3 dB
    // below the open one, and each probe runs the pedal twice; findCrossing throws if the ends do
    // not straddle -3 dB.
    return findCrossing(
        [&](double hz)
        { return sineGainDb(turned, hz, responseLevel) - sineGainDb(open, hz, responseLevel); },
        -3.0, 100.0, highestHz);
}

double highPassCorner(float hertz)
{
    const auto open = knobsOpen();
    const auto turned = open + Settings{{"hp", hertz}};
    // The search runs from 20 Hz to 10 kHz: below the corner the turned gain is under -3 dB, and
    // above it the gain rises past.
    return findCrossing(
        [&](double hz)
        { return sineGainDb(turned, hz, responseLevel) - sineGainDb(open, hz, responseLevel); },
        -3.0, lowestHz, 10000.0);
}

Band openBand(bool lineInput)
{
    const auto settings = knobsOpen() + Settings{{"instLine", lineInput ? 1.0f : 0.0f}};
    const auto curve = gainCurve(settings);
    const auto peak = static_cast<size_t>(
        std::max_element(curve.begin(), curve.end(), [](auto a, auto b) { return a.y < b.y; }) -
        curve.begin());

    Band band;
    band.peakDb = curve[peak].y;
    const auto gain = [&](double hz) { return sineGainDb(settings, hz, responseLevel); };

    auto below = peak;
    // Walks down to the first grid point at or below peak - 3 dB, then bisects between it and the
    // next point up; if even the lowest point is above, both ends lie above and findCrossing
    // throws.
    while (below > 0 && curve[below].y > band.peakDb - 3.0)
        --below;
    band.lowHz = findCrossing(gain, band.peakDb - 3.0, curve[below].x, curve[below + 1].x);

    auto above = peak;
    while (above + 1 < curve.size() && curve[above].y > band.peakDb - 3.0)
        ++above;
    band.highHz = findCrossing(gain, band.peakDb - 3.0, curve[above - 1].x, curve[above].x);
    return band;
}

std::vector<LatencyRow> measureLatency()
{
    std::vector<LatencyRow> rows;
    for (const auto rate : {44100.0, 48000.0, 96000.0})
    {
        // The power-chord riff, a second of it, through the clean pedal at each factor.
        const auto input = phraseSlice(rate, 3.2, 1.0);
        // Latency compensation is off, so the delay that oversampling adds stays in the output,
        // and the plain factor-1 output is the reference each factor is correlated against.
        const auto plain = runPedal(setups::clean(), input, rate, false).output;
        for (const auto factor : factors)
        {
            const auto f = static_cast<int>(factor);
            const auto run = runPedal(setups::clean() + setups::oversampling(f), input, rate, false);
            LatencyRow row;
            row.sampleRate = rate;
            row.factor = f;
            row.reported = run.latency;
            // Factor 1 is the reference itself, so its delay is 0; the other factors search lags
            // of 0 to 400 samples, refined to a fraction of a sample.
            row.measured = f == 1 ? 0.0 : delayBetween(plain, run.output, 400);
            rows.push_back(row);
        }
    }
    return rows;
}

juce::String processorName()
{
    // A missing or unreadable file gives an empty string, so nothing matches and the framework's
    // model, or else its vendor, is used.
    const auto info = juce::File("/proc/cpuinfo").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines(info))
        if (line.startsWith("model name") || line.startsWith("Model"))
            return line.fromFirstOccurrenceOf(":", false, false).trim();
    return juce::SystemStats::getCpuModel().isNotEmpty() ? juce::SystemStats::getCpuModel()
                                                         : juce::SystemStats::getCpuVendor();
}

juce::String formatHertz(double hz)
{
    // One decimal from 10 kHz, two from 1 kHz and whole hertz below that: 12345 gives 12.3 kHz,
    // 1210 gives 1.21 kHz and 406.4 gives 406 Hz.
    if (hz >= 10000.0)
        return juce::String(hz / 1000.0, 1) + " kHz";
    if (hz >= 1000.0)
        return juce::String(hz / 1000.0, 2) + " kHz";
    return juce::String(juce::roundToInt(hz)) + " Hz";
}

//==============================================================================
Results measureEverything(const Progress& progress)
{
    const auto say = [&](const juce::String& what)
    {
        // The default Progress is empty, so it is called only when it is set.
        if (progress)
            progress(what);
    };

    Results r;

    say("transfer curves");
    r.transferDrives = {0.0f, 5.0f, 10.0f, 20.0f};
    r.transferInst = transferCurves(false, r.transferDrives);
    r.transferLine = transferCurves(true, r.transferDrives);

    say("harmonics");
    r.harmonicDrives = {0.0f, 10.0f, 20.0f};
    for (const auto drive : r.harmonicDrives)
    {
        const auto content = measureHarmonics({{"drive", drive}}, 220.0, 0.5);
        std::vector<double> levels;
        // Keeps harmonics 1 to 10 of a 220 Hz sine at peak 0.5, or fewer if the analysis found
        // fewer below Nyquist.
        for (size_t k = 0; k < 10 && k < content.amplitudes.size(); ++k)
            levels.push_back(toDecibels(content.amplitudes[k]));
        r.harmonicLevels.push_back(levels);
    }

    say("tone and high-pass responses");
    const auto open = gainCurve(knobsOpen());
    r.toneValues = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (const auto tone : r.toneValues)
    {
        // The open position reuses the reference curve, so its relative curve is zero, and its
        // corner is stored as 0 because a knob against itself never reaches -3 dB.
        r.toneGain.push_back(tone == 1.0f ? open : gainCurve(knobsOpen() + Settings{{"tone", tone}}));
        r.toneRelative.push_back(difference(r.toneGain.back(), open));
        r.toneCorners.push_back(tone == 1.0f ? 0.0 : toneCorner(tone));
    }
    r.highPassValues = {20.0f, 80.0f, 300.0f, 1200.0f};
    for (const auto hp : r.highPassValues)
    {
        r.highPassGain.push_back(hp == 20.0f ? open : gainCurve(knobsOpen() + Settings{{"hp", hp}}));
        r.highPassRelative.push_back(difference(r.highPassGain.back(), open));
        r.highPassCorners.push_back(hp == 20.0f ? 0.0 : highPassCorner(hp));
    }
    r.instBand = openBand(false);
    r.lineBand = openBand(true);

    say("aliasing");
    std::vector<double> aliasingHz;
    // Quarter-octave steps from 100 Hz to 6400 Hz give 25 points, each moved to a nearby whole
    // frequency that is not a multiple of 2, 3 or 5.
    for (auto k = 0; k <= 24; ++k)
        aliasingHz.push_back(awayFromTheRate(100.0 * std::pow(2.0, k / 4.0)));
    r.aliasingTableHz = {440.0, 1318.5, 4987.0};
    // The tabulated frequencies go in unmoved, so every table row has a point on both curves.
    aliasingHz.insert(aliasingHz.end(), r.aliasingTableHz.begin(), r.aliasingTableHz.end());
    aliasingHz.push_back(awayFromTheRate(8000.0));
    std::sort(aliasingHz.begin(), aliasingHz.end());
    // Sorting and then removing equal neighbours drops any frequency listed twice.
    aliasingHz.erase(std::unique(aliasingHz.begin(), aliasingHz.end()), aliasingHz.end());
    for (const auto factor : factors)
    {
        const auto os = setups::oversampling(static_cast<int>(factor));
        Curve clean, hard;
        for (const auto hz : aliasingHz)
        {
            clean.push_back({hz, measureHarmonics(setups::aliasingClean() + os, hz, 0.5).nonHarmonicDb()});
            hard.push_back({hz, measureHarmonics(setups::aliasingHard() + os, hz, 0.5).nonHarmonicDb()});
        }
        r.aliasingClean.push_back(clean);
        r.aliasingHard.push_back(hard);
    }

    say("supply");
    // The Voltage knob runs from 3 to 18 V in 1 V steps, 16 points, each costing four pedal runs.
    for (auto volts = 3; volts <= 18; ++volts)
        r.sagFall.push_back({static_cast<double>(volts), supplyFall(static_cast<float>(volts))});
    r.envelopeVolts = {4.0f, 9.0f, 18.0f};
    // The same chord, 0.6 s of it normalised to attackPeak, is the input at every voltage, and its
    // own envelope is kept as the reference.
    auto attack = phraseSlice(measurementRate, 6.15, 0.6);
    normalise(attack, attackPeak);
    r.inputEnvelope = attackEnvelope(attack);
    for (const auto volts : r.envelopeVolts)
    {
        const auto settings = setups::envelopeSetting() + Settings{{"volt", volts}};
        r.envelopes.push_back(attackEnvelope(runPedal(settings, attack).output));
    }

    say("latency");
    r.latency = measureLatency();

    say("processor load");
    const auto phrase = phraseSlice(measurementRate, 0.0, DemoPhrase::lengthSeconds);
    const Settings driven{{"gain", 24.0f}, {"drive", 20.0f}, {"boost", 1.0f}, {"volt300", 0.0f}};
    for (const auto factor : factors)
    {
        const auto os = setups::oversampling(static_cast<int>(factor));
        std::vector<double> defaults, hard;
        for (auto run = 0; run < 5; ++run)
        {
            // The realtime factor is the phrase's seconds over the render's CPU seconds: 0.5 s of
            // CPU for a 10 s phrase gives 20. Taking the median of five runs keeps one disturbed
            // run from moving the figure.
            defaults.push_back(DemoPhrase::lengthSeconds / runPedal(os, phrase).cpuSeconds);
            hard.push_back(DemoPhrase::lengthSeconds / runPedal(driven + os, phrase).cpuSeconds);
        }
        r.cpuDefaults.push_back(median(defaults));
        r.cpuDriven.push_back(median(hard));
    }
    r.cpuName = processorName();
    r.cpuCores = juce::SystemStats::getNumCpus();
    return r;
}
} // namespace datasheet
