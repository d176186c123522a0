#include "DemoPhrase.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Time after the damping point at which a voice is dropped: its level is far below the last bit by then.
constexpr double releaseTail = 0.4;
// The phrase ends with this much digital silence.
constexpr double silenceStart = 9.0;
constexpr double fadeLength = 0.05;
} // namespace

//==============================================================================
// Karplus-Strong string: a delay line of one period with a damping average and an all-pass for the
// fractional part of the period, excited by a filtered noise burst.
class DemoPhrase::PluckedString
{
public:
    PluckedString(double sampleRate, const Note& note, std::uint32_t seed)
    {
        const auto frequency = frequencyOf(note.midiNote);
        const auto period = sampleRate / frequency;

        // The average adds half a sample of delay; the all-pass supplies 0.2 to 1.2 samples.
        const auto length = static_cast<int>(std::floor(period - 0.7));
        const auto fraction = period - 0.5 - length;
        allpassCoefficient = (1.0 - fraction) / (1.0 + fraction);

        const auto decaySeconds = note.palmMuted ? 0.25 : (note.midiNote < 50 ? 4.0 : 3.0);
        loopGain = std::pow(10.0, -3.0 / (decaySeconds * frequency));
        mutedGain = std::pow(10.0, -3.0 / (0.07 * frequency));

        // Softer, darker attack for palm mutes; brighter for single notes.
        const auto brightness = note.palmMuted ? 0.12 : 0.3;
        const auto pickPosition = 0.13;

        std::vector<double> burst(static_cast<size_t>(length));
        auto state = seed;
        auto smoothed = 0.0, smoothedTwice = 0.0;
        for (auto& sample : burst)
        {
            state = state * 1664525u + 1013904223u;
            const auto noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
            smoothed += brightness * (noise - smoothed);
            smoothedTwice += brightness * (smoothed - smoothedTwice);
            sample = smoothedTwice;
        }

        // Plucking a fraction along the string cancels the harmonics with a node there.
        const auto pickOffset = juce::jmax(1, static_cast<int>(std::lround(pickPosition * length)));
        delayLine.resize(burst.size());
        for (size_t i = 0; i < burst.size(); ++i)
        {
            const auto earlier =
                i >= static_cast<size_t>(pickOffset) ? burst[i - static_cast<size_t>(pickOffset)] : 0.0;
            delayLine[i] = note.velocity * (burst[i] - earlier);
        }
    }

    void damp() { loopGain = mutedGain; }

    double next()
    {
        const auto out = delayLine[position];
        const auto averaged = loopGain * 0.5 * (out + previous);
        previous = out;

        const auto passed = allpassCoefficient * (averaged - allpassOut) + allpassIn;
        allpassIn = averaged;
        allpassOut = passed;

        delayLine[position] = passed;
        if (++position == delayLine.size())
            position = 0;
        return out;
    }

private:
    std::vector<double> delayLine;
    size_t position = 0;
    double previous = 0.0;
    double allpassCoefficient = 0.0;
    double allpassIn = 0.0;
    double allpassOut = 0.0;
    double loopGain = 1.0;
    double mutedGain = 1.0;
};

//==============================================================================
double DemoPhrase::frequencyOf(int midiNote)
{
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

std::vector<DemoPhrase::Note> DemoPhrase::score()
{
    std::vector<Note> notes;

    // A pentatonic lick in E minor, eighth notes at 100 bpm, each note stopped by the next.
    const int lick[] = {52, 55, 57, 59, 62, 64, 62, 59};
    const double lickAccents[] = {1.0, 0.8, 0.85, 0.9, 0.8, 1.0, 0.85, 0.95};
    for (size_t i = 0; i < std::size(lick); ++i)
    {
        const auto start = 0.1 + 0.3 * static_cast<double>(i);
        const auto stop = i + 1 < std::size(lick) ? start + 0.32 : 2.7;
        notes.push_back({start, lick[i], stop, lickAccents[i], false});
    }

    // Power-chord riff at 150 bpm: palm-muted chugs on E5, open G5 and A5, a ringing E5 to finish.
    struct Chord
    {
        double start;
        int root;
        double length;
        bool muted;
    };
    const Chord riff[] = {
        {3.2, 40, 0.18, true}, {3.4, 40, 0.18, true},  {3.6, 43, 0.38, false}, {4.0, 40, 0.18, true},
        {4.2, 40, 0.18, true}, {4.4, 45, 0.38, false}, {4.8, 43, 0.38, false}, {5.2, 40, 0.7, false},
    };
    for (const auto& chord : riff)
    {
        // Root, fifth and octave, strummed down 6 ms apart.
        const int intervals[] = {0, 7, 12};
        for (size_t s = 0; s < std::size(intervals); ++s)
        {
            const auto start = chord.start + 0.006 * static_cast<double>(s);
            notes.push_back({start, chord.root + intervals[s], chord.start + chord.length,
                             chord.muted ? 0.8 : 0.95, chord.muted});
        }
    }

    // An open E major chord, strummed slowly and left to ring.
    const int openE[] = {40, 47, 52, 56, 59, 64};
    for (size_t s = 0; s < std::size(openE); ++s)
        notes.push_back({6.2 + 0.018 * static_cast<double>(s), openE[s], 8.5,
                         0.9 - 0.04 * static_cast<double>(s), false});

    return notes;
}

juce::AudioBuffer<float> DemoPhrase::synthesise(double sampleRate)
{
    const auto numSamples = static_cast<int>(std::lround(lengthSeconds * sampleRate));
    std::vector<double> mix(static_cast<size_t>(numSamples), 0.0);

    std::uint32_t seed = 0x5eed1234u;
    for (const auto& note : score())
    {
        PluckedString string(sampleRate, note, seed);
        seed = seed * 747796405u + 2891336453u;

        const auto first = static_cast<int>(std::lround(note.start * sampleRate));
        const auto damped = static_cast<int>(std::lround(note.stop * sampleRate));
        const auto last =
            juce::jmin(numSamples, static_cast<int>(std::lround((note.stop + releaseTail) * sampleRate)));

        for (auto i = first; i < last; ++i)
        {
            if (i == damped)
                string.damp();
            mix[static_cast<size_t>(i)] += string.next();
        }
    }

    // The pickup and cable: no DC, and the resonance of the pickup's inductance with the cable's
    // capacitance, a low-pass peaking near 4 kHz.
    const auto dcCoefficient = std::exp(-2.0 * pi * 30.0 / sampleRate);
    const auto w = 2.0 * pi * juce::jmin(4000.0, 0.4 * sampleRate) / sampleRate;
    const auto alpha = std::sin(w) / (2.0 * 1.3);
    const auto a0 = 1.0 + alpha;
    const auto b0 = (1.0 - std::cos(w)) / (2.0 * a0), b1 = 2.0 * b0, b2 = b0;
    const auto a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;

    auto dcIn = 0.0, dcOut = 0.0, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (auto& sample : mix)
    {
        dcOut = sample - dcIn + dcCoefficient * dcOut;
        dcIn = sample;
        const auto y = b0 * dcOut + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = dcOut;
        y2 = y1;
        y1 = y;
        sample = y;
    }

    // Fade into digital silence for the last second.
    const auto fadeFirst = static_cast<int>(std::lround((silenceStart - fadeLength) * sampleRate));
    const auto silenceFirst = static_cast<int>(std::lround(silenceStart * sampleRate));
    for (auto i = juce::jmax(0, fadeFirst); i < numSamples; ++i)
    {
        const auto fade =
            i >= silenceFirst ? 0.0 : static_cast<double>(silenceFirst - i) / (silenceFirst - fadeFirst);
        mix[static_cast<size_t>(i)] *= fade;
    }

    auto peak = 0.0;
    for (auto sample : mix)
        peak = juce::jmax(peak, std::abs(sample));
    const auto scale = peak > 0.0 ? peakLevel / peak : 0.0;

    juce::AudioBuffer<float> phrase(1, numSamples);
    auto* out = phrase.getWritePointer(0);
    for (auto i = 0; i < numSamples; ++i)
        out[i] = static_cast<float>(mix[static_cast<size_t>(i)] * scale);
    return phrase;
}
