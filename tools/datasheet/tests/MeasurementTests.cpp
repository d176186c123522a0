// The measuring tools on signals whose answers are known, so that a figure in the datasheet is the
// pedal's and not the tool's.

#include "Datasheet.h"
#include "Measurements.h"
#include "dsp/vantrel/Oversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace datasheet;

constexpr double pi = 3.14159265358979323846;

TEST(Measurements, HarmonicsAndTheRestOfAPeriodicSignalAreSeparatedExactly)
{
    // 220 Hz over one second: DC, harmonics 1, 3 and 10, and a tone at 1 kHz that is no harmonic.
    const auto length = static_cast<int>(measurementRate);
    std::vector<float> x(static_cast<size_t>(length));
    for (auto i = 0; i < length; ++i)
    {
        const auto t = i / measurementRate;
        x[static_cast<size_t>(i)] = static_cast<float>(
            0.05 + 0.5 * std::sin(2.0 * pi * 220.0 * t) + 0.1 * std::cos(2.0 * pi * 660.0 * t + 0.3) +
            0.01 * std::sin(2.0 * pi * 2200.0 * t) + 0.001 * std::sin(2.0 * pi * 1000.0 * t));
    }

    const auto content = analyseHarmonics(x.data(), length, 220);
    EXPECT_NEAR(content.dc, 0.05, 1.0e-7);
    ASSERT_EQ(content.amplitudes.size(), 109u); // below 24 kHz
    EXPECT_NEAR(content.amplitudes[0], 0.5, 1.0e-6);
    EXPECT_NEAR(content.amplitudes[1], 0.0, 1.0e-6);
    EXPECT_NEAR(content.amplitudes[2], 0.1, 1.0e-6);
    EXPECT_NEAR(content.amplitudes[9], 0.01, 1.0e-6);

    // What is left is the lone tone, to within the float samples' rounding.
    const auto total = 0.05 * 0.05 + (0.5 * 0.5 + 0.1 * 0.1 + 0.01 * 0.01 + 0.001 * 0.001) / 2.0;
    EXPECT_NEAR(content.nonHarmonicDb(), 10.0 * std::log10(0.001 * 0.001 / 2.0 / total), 0.01);
}

TEST(Measurements, AmplitudeOfASineWhosePeriodsDoNotFitTheStretch)
{
    for (const auto hz : {31.7, 440.0, 1234.5, 15000.3})
    {
        const auto length = static_cast<int>(std::ceil(12.0 / hz * measurementRate)) + 17;
        const auto x = sine(hz, 0.25, length);
        EXPECT_NEAR(amplitudeAt(x.data(), length, hz), 0.25, 0.25e-4) << hz;
        // An octave below reads next to nothing.
        EXPECT_LT(amplitudeAt(x.data(), length, hz * 0.5), 0.25e-3) << hz;
    }
}

TEST(Measurements, CrossingOfAOnePoleLowPassIsItsCorner)
{
    const auto onePole = [](double hz) { return -10.0 * std::log10(1.0 + std::pow(hz / 1000.0, 2.0)); };
    EXPECT_NEAR(findCrossing(onePole, -3.0103, 20.0, 20000.0), 1000.0, 1.0);
    EXPECT_THROW(findCrossing(onePole, -3.0103, 20.0, 500.0), std::runtime_error);
}

TEST(Measurements, ThePedalAtTheCleanSettingHasTheGainOfItsInputStage)
{
    // Line input: 20 dB down into the buffer, 14 dB up after it, nothing else at 1 kHz but the filters'
    // skirts; the same sine 6 dB hotter comes out 6 dB hotter.
    const Settings line{{"gain", 0.0f}, {"drive", 0.0f}, {"instLine", 1.0f}, {"hp", 20.0f}, {"tone", 1.0f}};
    const auto quiet = sineGainDb(line, 700.0, 0.01);
    EXPECT_NEAR(quiet, -6.0, 1.0);
    EXPECT_NEAR(sineGainDb(line, 700.0, 0.02), quiet, 0.01);
}

TEST(Measurements, TheRefinedPeakOfASampledParabolaIsItsVertex)
{
    // Vertices between samples, on one, and beyond either end of the run (its end sample then).
    const struct
    {
        double vertex, expected;
    } cases[] = {{10.3, 10.3}, {10.5, 10.5}, {9.75, 9.75}, {4.0, 4.0},
                 {1.1, 1.1},   {18.8, 18.8}, {-2.4, 0.0},  {25.0, 20.0}};
    for (const auto& c : cases)
    {
        std::vector<double> values(21);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = 3.0 - 0.05 * std::pow(static_cast<double>(i) - c.vertex, 2.0);
        EXPECT_NEAR(refinedPeak(values), c.expected, 1.0e-9) << "vertex at " << c.vertex;
    }
}

TEST(Measurements, DelayOfAPulseDelayedByAFractionOfASample)
{
    // A smooth pulse and the same pulse later by a known delay: their correlation peaks at the delay,
    // and near it is as good as a parabola.
    const auto pulse = [](double centre)
    {
        std::vector<float> samples(800);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                static_cast<float>(std::exp(-0.5 * std::pow((static_cast<double>(i) - centre) / 6.0, 2.0)));
        return samples;
    };
    for (const auto delay : {0.0, 3.25, 10.3, 57.5, 120.75, 121.5})
        EXPECT_NEAR(delayBetween(pulse(200.0), pulse(200.0 + delay), 400), delay, 0.01) << delay;
}

// The delay of the oversampler alone, up and straight back down: the centroid of its impulse response,
// which for a linear-phase pair is its delay at every frequency it passes.
double oversamplerDelay(int factor)
{
    vantrel::Oversampler<float> oversampler;
    const auto length = 512;
    oversampler.prepare(length, factor);
    vantrel::compat::AudioBuffer<float> block;
    block.setSize(length, 2);
    block.clear();
    block.getWritePointer(0)[0] = 1.0f;
    oversampler.upsample(block, length);
    oversampler.downsample(block, length);

    auto moment = 0.0, sum = 0.0;
    for (auto i = 0; i < length; ++i)
    {
        moment += i * static_cast<double>(block.getReadPointer(0)[i]);
        sum += block.getReadPointer(0)[i];
    }
    return moment / sum;
}

TEST(Measurements, TheLatencyTableMeasuresTheOversamplersDelay)
{
    // The clean pedal with oversampling lags the pedal without by the oversampler's own delay.
    for (const auto& row : measureLatency())
    {
        if (row.factor == 1)
            continue;
        EXPECT_NEAR(row.measured, oversamplerDelay(row.factor), 0.05)
            << row.factor << "x at " << row.sampleRate << " Hz";
    }
}
} // namespace
