/*
 * Runs the processor offline on a mono signal and analyses what comes out: it applies named
 * settings, renders with a fresh processor per run and times the render, generates sines, and
 * reads single frequencies, harmonic series, levels, crossings and delays from the output. A
 * measurement builds an input with sine, passes it with its Settings to runPedal, discards a
 * settling stretch and analyses the rest. Settings are applied in list order, so a later entry for
 * an ID overrides an earlier one, which is what operator+ builds on.
 */
#include "Measurements.h"

#include "OfflineRenderer.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace datasheet
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Long enough for every filter, the sag and the clipper's coupling to settle after a sine starts.
constexpr double settleSeconds = 0.25;

double threadCpuSeconds()
{
    // Counts only the calling thread's CPU time, so work on other threads does not enter a run's
    // figure.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1.0e-9 * static_cast<double>(now.tv_nsec);
}

juce::String unitOf(const juce::String& id)
{
    if (id == "gain" || id == "out")
        return "dB";
    if (id == "hp")
        return "Hz";
    if (id == "temp")
        return juce::String(juce::CharPointer_UTF8("\xc2\xb0")) + "C";
    if (id == "volt")
        return "V";
    return {};
}

void apply(QuenfordAudioProcessor& processor, const Settings& settings)
{
    for (const auto& setting : settings)
    {
        auto* parameter = processor.getParameterTree().getParameter(setting.id);
        if (parameter == nullptr)
            throw std::invalid_argument("no parameter " + setting.id.toStdString());
        // Each value is in the parameter's own units and is converted to the 0 to 1 range; an
        // unknown ID throws.
        parameter->setValueNotifyingHost(parameter->convertTo0to1(setting.value));
    }

    // The message thread's reconfiguration is not needed: preparation and the first block apply the
    // oversampling switches themselves.
    processor.cancelPendingUpdate();
}
} // namespace

Settings operator+(Settings first, const Settings& second)
{
    // Appends and keeps duplicates; apply sets the entries in order, so the second list's values
    // win.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

juce::String describe(const Settings& settings)
{
    // The last value of each ID, in the order the IDs first appear.
    juce::StringArray ids;
    for (const auto& setting : settings)
        ids.addIfNotAlreadyThere(setting.id);

    // A fresh processor is made only to read the parameters' names and types.
    QuenfordAudioProcessor processor;
    juce::StringArray parts;
    for (const auto& id : ids)
    {
        auto value = 0.0f;
        for (const auto& setting : settings)
            if (setting.id == id)
                value = setting.value;

        auto* parameter = processor.getParameterTree().getParameter(id);
        // Switches print on or off at a 0.5 threshold; an ID with no parameter falls through to
        // the numeric form under its own name.
        if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
        {
            parts.add(parameter->getName(32) + (value > 0.5f ? " on" : " off"));
            continue;
        }

        auto text = juce::String(static_cast<double>(value), 2);
        // Two decimals with trailing zeros and the point trimmed: 20 prints 20, 1.5 prints 1.5 and
        // 0.25 stays.
        if (text.containsChar('.'))
            text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
        const auto unit = unitOf(id);
        parts.add((parameter != nullptr ? parameter->getName(32) : id) + " " + text +
                  (unit.isNotEmpty() ? " " + unit : juce::String()));
    }
    return parts.joinIntoString(", ");
}

//==============================================================================
PedalRun runPedal(const Settings& settings, const std::vector<float>& input, double sampleRate,
                  bool compensateLatency)
{
    // Each run gets a new processor, so no filter, supply or oversampling state carries from one
    // measurement to the next.
    QuenfordAudioProcessor processor;
    apply(processor, settings);

    const auto length = static_cast<int>(input.size());
    juce::AudioBuffer<float> buffer(1, length);
    std::copy(input.begin(), input.end(), buffer.getWritePointer(0));

    OfflineRenderer::Settings renderSettings;
    renderSettings.blockSize = 512;
    renderSettings.compensateLatency = compensateLatency;
    OfflineRenderer renderer(processor, renderSettings);

    // Only the render is timed, not construction or the copies.
    const auto started = threadCpuSeconds();
    const auto result = renderer.render(buffer, sampleRate, {});

    PedalRun run;
    run.cpuSeconds = threadCpuSeconds() - started;
    run.latency = result.latency;
    // Keeps channel 0 of the output, cut to the input's length.
    run.output.assign(result.output.getReadPointer(0), result.output.getReadPointer(0) + length);
    return run;
}

int reportedLatency(const Settings& settings, double sampleRate)
{
    QuenfordAudioProcessor processor;
    apply(processor, settings);
    processor.setRateAndBufferSizeDetails(sampleRate, 512);
    processor.prepareToPlay(sampleRate, 512);
    return processor.getLatencySamples();
}

//==============================================================================
std::vector<float> sine(double hz, double amplitude, int length, double sampleRate)
{
    std::vector<float> samples(static_cast<size_t>(juce::jmax(0, length)));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // The phase in cycles, reduced before it is scaled, so that late samples are as exact as early ones.
        const auto cycles = hz * static_cast<double>(i) / sampleRate;
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * (cycles - std::floor(cycles))));
    }
    return samples;
}

double amplitudeAt(const float* samples, int length, double hz, double sampleRate)
{
    auto re = 0.0, im = 0.0, weights = 0.0;
    for (auto i = 0; i < length; ++i)
    {
        // A Hann window, normalised by the sum of its weights and doubled, makes a sine of
        // amplitude A at hz read back close to A even when the window holds no whole number of
        // periods.
        const auto w = 0.5 - 0.5 * std::cos(2.0 * pi * (i + 0.5) / length);
        const auto cycles = hz * static_cast<double>(i) / sampleRate;
        const auto phase = 2.0 * pi * (cycles - std::floor(cycles));
        re += w * samples[i] * std::cos(phase);
        im += w * samples[i] * std::sin(phase);
        weights += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / weights;
}

double toDecibels(double gain)
{
    // A gain of zero or less maps to -400 dB instead of minus infinity.
    return gain > 0.0 ? 20.0 * std::log10(gain) : -400.0;
}

double sineGainDb(const Settings& settings, double hz, double amplitude)
{
    // A tenth of a second or twelve periods, whichever is longer.
    const auto window = static_cast<int>(std::ceil(juce::jmax(0.1, 12.0 / hz) * measurementRate));
    // The first quarter second is discarded; at 20 Hz the window is 12 periods, 0.6 s, and above
    // 120 Hz it is 0.1 s.
    const auto settle = static_cast<int>(settleSeconds * measurementRate);
    const auto run = runPedal(settings, sine(hz, amplitude, settle + window));
    return toDecibels(amplitudeAt(run.output.data() + settle, window, hz) / amplitude);
}

double findCrossing(const std::function<double(double)>& gainDb, double targetDb, double lowHz, double highHz)
{
    auto low = std::log(lowHz), high = std::log(highHz);
    // Bisection on log frequency needs the two ends on opposite sides of the target.
    const auto lowAbove = gainDb(lowHz) > targetDb;
    if ((gainDb(highHz) > targetDb) == lowAbove)
        throw std::runtime_error("the gain does not cross the target between the ends");

    // Stops once the bracket is under a thousandth of an octave: 100 Hz to 20 kHz, about 7.6
    // octaves, takes 13 halvings, each a call of gainDb, and the last bracket's geometric middle
    // is returned.
    while (high - low > 0.001 * std::log(2.0))
    {
        const auto middle = 0.5 * (low + high);
        if ((gainDb(std::exp(middle)) > targetDb) == lowAbove)
            low = middle;
        else
            high = middle;
    }
    return std::exp(0.5 * (low + high));
}

//==============================================================================
HarmonicContent analyseHarmonics(const float* samples, int length, int cycles)
{
    HarmonicContent content;
    const auto n = static_cast<double>(length);
    for (auto i = 0; i < length; ++i)
    {
        content.dc += samples[i];
        content.meanSquare += static_cast<double>(samples[i]) * samples[i];
    }
    content.dc /= n;
    content.meanSquare /= n;

    // One table of the whole stretch's period serves every harmonic: harmonic k at sample i is at index
    // k * cycles * i modulo the length, so the phases are exact.
    std::vector<double> cosines(static_cast<size_t>(length)), sines(static_cast<size_t>(length));
    for (auto i = 0; i < length; ++i)
    {
        cosines[static_cast<size_t>(i)] = std::cos(2.0 * pi * i / n);
        sines[static_cast<size_t>(i)] = std::sin(2.0 * pi * i / n);
    }

    // The variance is the total power from which each harmonic's share is then subtracted.
    auto rest = content.meanSquare - content.dc * content.dc;
    // Assumes the stretch holds exactly cycles periods, so harmonic k is DFT bin k * cycles; the
    // loop stops below half the length, the Nyquist bin.
    for (juce::int64 k = 1; 2 * k * cycles < length; ++k)
    {
        const auto step = k * cycles % length;
        juce::int64 index = 0;
        auto re = 0.0, im = 0.0;
        for (auto i = 0; i < length; ++i)
        {
            re += samples[i] * cosines[static_cast<size_t>(index)];
            im += samples[i] * sines[static_cast<size_t>(index)];
            index += step;
            if (index >= length)
                index -= length;
        }
        const auto amplitude = 2.0 * std::sqrt(re * re + im * im) / n;
        content.amplitudes.push_back(amplitude);
        // A harmonic of amplitude A carries A²/2 of power, and what is left after all harmonics is
        // the non-harmonic part, floored at zero against rounding.
        rest -= 0.5 * amplitude * amplitude;
    }

    content.nonHarmonicMeanSquare = juce::jmax(0.0, rest);
    return content;
}

HarmonicContent measureHarmonics(const Settings& settings, double hz, double amplitude)
{
    // The shortest whole number of seconds holding whole periods.
    auto seconds = 1;
    // 1318.5 Hz needs two seconds, 2637 periods, and a frequency needing more than ten seconds
    // throws.
    while (std::abs(hz * seconds - std::round(hz * seconds)) > 1.0e-9)
        if (++seconds > 10)
            throw std::invalid_argument("no stretch of whole seconds holds whole periods of this frequency");

    const auto window = static_cast<int>(seconds * measurementRate);
    const auto settle = static_cast<int>(settleSeconds * measurementRate);
    const auto run = runPedal(settings, sine(hz, amplitude, settle + window));
    return analyseHarmonics(run.output.data() + settle, window, static_cast<int>(std::lround(hz * seconds)));
}

double sineLevelDbfs(double meanSquare)
{
    // A sine of peak A has mean square A²/2, so this returns its peak level: 0.125 gives 0.5,
    // about -6.02 dBFS.
    return toDecibels(std::sqrt(2.0 * meanSquare));
}

//==============================================================================
double refinedPeak(const std::vector<double>& values)
{
    const auto best = static_cast<size_t>(std::max_element(values.begin(), values.end()) - values.begin());
    // A maximum at either end cannot be interpolated and comes back as a whole index.
    if (best == 0 || best + 1 >= values.size())
        return static_cast<double>(best);
    const auto l = values[best - 1], c = values[best], r = values[best + 1];
    // Returns the vertex of the parabola through the three points: 1, 3, 2 give an offset of 0.5 *
    // (1 - 2) / (1 - 6 + 2), about +0.167.
    return static_cast<double>(best) + 0.5 * (l - r) / (l - 2.0 * c + r);
}

double delayBetween(const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    std::vector<double> correlation(static_cast<size_t>(maxLag + 1));
    for (auto lag = 0; lag <= maxLag; ++lag)
    {
        auto sum = 0.0;
        // Correlates a against b shifted later by lag, so a positive result means b lags a; only
        // lags from 0 to maxLag are searched.
        for (size_t i = 0; i + static_cast<size_t>(lag) < b.size() && i < a.size(); ++i)
            sum += static_cast<double>(a[i]) * b[i + static_cast<size_t>(lag)];
        correlation[static_cast<size_t>(lag)] = sum;
    }
    return refinedPeak(correlation);
}
} // namespace datasheet
