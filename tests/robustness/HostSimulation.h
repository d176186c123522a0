#pragma once

#include "PluginProcessor.h"
#include "support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace robustness
{
// A generous ceiling for the output, from the circuit's own constants. Into the clipper at most: the
// input buffer's ceiling (0.85 at 18 V) times the line make-up 5.0118723, the boost 10, the largest
// gain 10^(24/20) and the reciprocal of the smallest supply scale 0.2, doubled by the high-pass (a
// one-pole high-pass's impulse response sums to at most 2 in magnitude). The clipper's coupling
// high-pass doubles again, the drive multiplies by 1 + 3d, the knee leaves at most vt + 1/k plus
// 0.001 per volt of excess, and the level compensation divides by 1 + 0.8d; d = 1 is the worst case.
// The oversampler's filters and the tone low-pass get a factor 4 for overshoot, then the output
// level adds at most 10^(24/20).
inline double outputCeiling()
{
    const double maxGain = std::pow(10.0, 24.0 / 20.0);
    const double intoClipper = 0.85 * 5.0118723 * 10.0 * maxGain / 0.2 * 2.0;
    const double driven = intoClipper * 2.0 * 4.0;
    const double threshold = (0.65 - 0.002 * (15.0 - 25.0)) * 2.0;
    const double clipped = (threshold + 1.0 / 40.0 + 0.001 * driven) / 1.8;
    return clipped * 4.0 * maxGain;
}

// What every block handed back to a host must satisfy.
struct OutputCheck
{
    // A mono input feeds the first two outputs alike; output channels beyond those that carry the
    // processed signal must be exactly zero.
    std::string inspect(const juce::AudioBuffer<float>& buffer, int numOutputs, int numInputs) const
    {
        const auto ceiling = static_cast<float>(outputCeiling());
        const auto firstSilent = numInputs == 1 ? 2 : numInputs;
        for (int c = 0; c < numOutputs && c < buffer.getNumChannels(); ++c)
        {
            const auto* samples = buffer.getReadPointer(c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto y = samples[i];
                const auto where = " at channel " + std::to_string(c) + ", sample " + std::to_string(i);
                if (!std::isfinite(y))
                    return "non-finite output" + where;
                if (y != 0.0f && std::abs(y) < FLT_MIN)
                    return "denormal output " + std::to_string(y) + where;
                if (std::abs(y) > ceiling)
                    return "output " + std::to_string(y) + " above the ceiling" + where;
                if (c >= firstSilent && y != 0.0f)
                    return "surplus output channel not silent" + where;
                if (numInputs == 1 && c == 1 && y != buffer.getSample(0, i))
                    return "mono input not on both outputs" + where;
            }
        }
        return {};
    }
};

// Drives a processor the way the framework's plug-in client does: rate and block size announced before
// prepareToPlay, the callback lock around every block, silence while processing is suspended.
class SimulatedHost
{
public:
    QuenfordAudioProcessor processor;

    bool setLayout(int numIn, int numOut)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::canonicalChannelSet(numIn));
        layout.outputBuses.add(juce::AudioChannelSet::canonicalChannelSet(numOut));
        return processor.setBusesLayout(layout);
    }

    void prepare(double rate, int blockSize)
    {
        processor.setRateAndBufferSizeDetails(rate, blockSize);
        processor.prepareToPlay(rate, blockSize);
    }

    void process(juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        const juce::ScopedLock lock(processor.getCallbackLock());
        if (processor.isSuspended())
            buffer.clear();
        else
            processor.processBlock(buffer, midi);
    }

    void setPlain(const char* id, float plain)
    {
        auto& parameter = *processor.getParameterTree().getParameter(id);
        parameter.setValueNotifyingHost(parameter.convertTo0to1(plain));
    }

    void setSwitch(const char* id, bool on) { setPlain(id, on ? 1.0f : 0.0f); }

    void setOversampling(int factor)
    {
        setSwitch("osEnable", factor > 1);
        setSwitch("osX4", factor == 4);
    }

    // The input channels a block carries: the larger of the two sides, as hosts process in place.
    int blockChannels() const
    {
        return juce::jmax(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    }
};

// Guitar-like test input: a few partials with a slow swell, scaled by level; deterministic per position.
inline float testSignal(int channel, long long position, double rate, float level)
{
    const auto t = static_cast<double>(position) / rate;
    const auto swell = 0.5 + 0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 1.3 * t);
    double x = 0.0;
    for (int partial = 1; partial <= 4; ++partial)
        x += std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * partial * (1.0 + 0.003 * channel) * t) /
             partial;
    return level * static_cast<float>(0.5 * swell * x);
}

inline void fill(juce::AudioBuffer<float>& buffer, long long position, double rate, float level)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, testSignal(c, position + i, rate, level));
}
} // namespace robustness
