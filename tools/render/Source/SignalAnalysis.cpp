/*
 * Measures levels, transforms with a radix-2 FFT, builds an averaged magnitude spectrum on top of
 * it, and finds the loudest stretch of a buffer. Every routine clamps the requested channel count
 * to the buffer's own, so only existing channels are read. analyse feeds Hann-windowed
 * half-overlapping frames through fft, sums bin power over frames and channels, and converts the
 * mean to dB against full scale; decibelsBetween then reads that result over a frequency band.
 * findLoudestWindow works on raw samples and does not use the spectrum.
 */
#include "SignalAnalysis.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
}

SignalLevels SignalLevels::measure(const juce::AudioBuffer<float>& buffer, int numChannels)
{
    const auto channels = juce::jmin(numChannels, buffer.getNumChannels());
    const auto length = buffer.getNumSamples();

    SignalLevels levels;
    auto sumOfSquares = 0.0;
    for (auto channel = 0; channel < channels; ++channel)
    {
        const auto* samples = buffer.getReadPointer(channel);
        for (auto i = 0; i < length; ++i)
        {
            const auto x = static_cast<double>(samples[i]);
            // Peak and sum of squares are pooled over all samples of all channels, so rms covers
            // channels * length values and is 0 when there are none.
            levels.peak = juce::jmax(levels.peak, std::abs(x));
            sumOfSquares += x * x;
        }
    }

    const auto count = static_cast<double>(channels) * length;
    levels.rms = count > 0.0 ? std::sqrt(sumOfSquares / count) : 0.0;
    return levels;
}

juce::String SignalLevels::toDbfs(double gain)
{
    // The negated comparison also catches NaN and negative gains.
    if (!(gain > 0.0))
        return "-inf dBFS";
    const auto decibels = 20.0 * std::log10(gain);
    // The plus sign appears only when the value rounds to a positive figure at one decimal; gain
    // 0.5 gives -6.0 dBFS.
    return (decibels >= 0.05 ? "+" : "") + juce::String(decibels, 1) + " dBFS";
}

//==============================================================================
void MagnitudeSpectrum::fft(std::vector<std::complex<double>>& data)
{
    const auto size = data.size();
    jassert(size > 0 && (size & (size - 1)) == 0);

    // Bit-reversal permutation: j is i with its bits reversed, advanced by adding one from the top
    // bit down with carry. Swapping only when i < j moves each pair once; for size 8 that swaps 1
    // with 4 and 3 with 6.
    for (size_t i = 1, j = 0; i < size; ++i)
    {
        auto bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }

    // Twiddles are computed once for the full size; a stage of a given length uses every stride-th
    // one, i.e. exp(-2 pi i k / length). The transform is forward and unnormalised.
    std::vector<std::complex<double>> twiddles(size / 2);
    for (size_t k = 0; k < twiddles.size(); ++k)
        twiddles[k] = std::polar(1.0, -2.0 * pi * static_cast<double>(k) / static_cast<double>(size));

    // Each pass merges pairs of transforms of half the length into transforms of the full length
    // with butterflies even + odd * w and even - odd * w.
    for (size_t length = 2; length <= size; length <<= 1)
    {
        const auto stride = size / length;
        for (size_t start = 0; start < size; start += length)
        {
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto twiddle = twiddles[k * stride];
                const auto even = data[start + k];
                const auto odd = data[start + k + length / 2] * twiddle;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
            }
        }
    }
}

MagnitudeSpectrum MagnitudeSpectrum::analyse(const juce::AudioBuffer<float>& buffer, int numChannels,
                                             double sampleRate, int fftOrder)
{
    // fftOrder 13 gives 8192-point frames and a hop of 4096, about 5.86 Hz per bin at 48 kHz.
    const auto size = static_cast<size_t>(1) << fftOrder;
    const auto hop = static_cast<juce::int64>(size / 2);
    const auto length = static_cast<juce::int64>(buffer.getNumSamples());
    const auto channels = juce::jmin(numChannels, buffer.getNumChannels());

    std::vector<double> window(size);
    auto windowSum = 0.0;
    for (size_t n = 0; n < size; ++n)
    {
        // A periodic Hann window, dividing by size rather than size - 1, so windowSum comes to
        // exactly size / 2.
        window[n] = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(n) / static_cast<double>(size));
        windowSum += window[n];
    }

    // A real input gives a mirrored upper half, so only bins 0 to size / 2 are kept.
    std::vector<double> power(size / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame(size);
    auto frames = 0;

    // A signal shorter than one frame is analysed once, padded with zeros.
    const auto lastStart = juce::jmax<juce::int64>(0, length - static_cast<juce::int64>(size));
    for (auto channel = 0; channel < channels; ++channel)
    {
        const auto* samples = buffer.getReadPointer(channel);
        // Frames start at multiples of hop up to lastStart, so samples after the last full frame
        // are left out; 10000 samples with size 8192 give one frame at 0. An empty buffer still
        // gives one all-zero frame per channel.
        for (juce::int64 start = 0; start <= lastStart; start += hop)
        {
            for (size_t n = 0; n < size; ++n)
            {
                const auto index = start + static_cast<juce::int64>(n);
                const auto x = index < length ? static_cast<double>(samples[index]) : 0.0;
                frame[n] = {x * window[n], 0.0};
            }

            fft(frame);
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += std::norm(frame[k]);
            ++frames;
        }
    }

    MagnitudeSpectrum spectrum;
    spectrum.binWidth = sampleRate / static_cast<double>(size);
    // Prefilled with the floor so bins with zero power stay there.
    spectrum.decibels.assign(power.size(), floorDecibels);

    // A sine of amplitude a centred on a bin gives |X| = a * windowSum / 2.
    const auto scale = 2.0 / windowSum;
    // With no frames, as when there are no channels, every bin stays at the floor.
    for (size_t k = 0; k < power.size() && frames > 0; ++k)
    {
        // Multiplying by 2 / windowSum turns |X| back into the sine's amplitude, so meanSquare is
        // amplitude squared and a full-scale sine reads 10 * log10(1) = 0 dB.
        const auto meanSquare = power[k] / frames * scale * scale;
        if (meanSquare > 0.0)
            spectrum.decibels[k] = juce::jmax(floorDecibels, 10.0 * std::log10(meanSquare));
    }
    return spectrum;
}

double MagnitudeSpectrum::decibelsBetween(double lowHz, double highHz) const
{
    if (decibels.empty() || binWidth <= 0.0)
        return floorDecibels;

    const auto last = static_cast<double>(decibels.size() - 1);
    // Band edges become fractional bin indices, clamped to the bins that exist.
    const auto lowBin = juce::jlimit(0.0, last, lowHz / binWidth);
    const auto highBin = juce::jlimit(0.0, last, highHz / binWidth);
    const auto toPower = [](double db) { return std::pow(10.0, db / 10.0); };

    // Bins whose centres lie in the band, inclusive; with 5.86 Hz bins, 100 to 110 Hz is bins
    // 17.07 to 18.77, which takes bin 18 only.
    const auto first = static_cast<size_t>(std::ceil(lowBin));
    const auto end = static_cast<size_t>(std::floor(highBin));

    auto sum = 0.0;
    auto count = 0;
    for (auto k = first; k <= end && k < decibels.size(); ++k)
    {
        // Averaged as linear power, not as decibels.
        sum += toPower(decibels[k]);
        ++count;
    }

    if (count == 0)
    {
        // Narrower than a bin: interpolate the power at the centre.
        const auto centre = 0.5 * (lowBin + highBin);
        // Example: 100 to 104 Hz is bins 17.07 to 17.75, holding no bin centre; the centre 17.41
        // gives 0.59 of bin 17's power plus 0.41 of bin 18's.
        const auto below = static_cast<size_t>(std::floor(centre));
        // Clamped so the band's centre at the last bin does not read past the end.
        const auto above = juce::jmin(below + 1, decibels.size() - 1);
        const auto t = centre - static_cast<double>(below);
        sum = (1.0 - t) * toPower(decibels[below]) + t * toPower(decibels[above]);
        count = 1;
    }

    return juce::jmax(floorDecibels, 10.0 * std::log10(sum / count));
}

//==============================================================================
juce::int64 findLoudestWindow(const juce::AudioBuffer<float>& buffer, int numChannels, int windowLength)
{
    const auto length = buffer.getNumSamples();
    const auto channels = juce::jmin(numChannels, buffer.getNumChannels());
    // When the window covers the whole buffer, or its length is below 1, the only start is 0.
    if (length <= windowLength || windowLength < 1)
        return 0;

    // A quarter window, e.g. 360 samples for 1440, so the result is always a multiple of step.
    const auto step = juce::jmax(1, windowLength / 4);
    juce::int64 best = 0;
    auto bestEnergy = -1.0;

    // Total energy over a fixed length ranks windows the same way RMS would.
    for (auto start = 0; start + windowLength <= length; start += step)
    {
        auto energy = 0.0;
        for (auto channel = 0; channel < channels; ++channel)
        {
            const auto* samples = buffer.getReadPointer(channel, start);
            for (auto i = 0; i < windowLength; ++i)
                energy += static_cast<double>(samples[i]) * samples[i];
        }

        // The strict comparison keeps the earliest of equal windows, and the -1 start means the
        // first window is taken even when it is silent.
        if (energy > bestEnergy)
        {
            bestEnergy = energy;
            best = start;
        }
    }
    return best;
}
