/*
 * Checks the analysis and plot helpers against values worked out by hand. The FFT is compared with
 * a direct discrete Fourier sum. Spectrum levels and bin width are checked for a sine placed
 * exactly on a bin. Peak and RMS levels are checked along with their dBFS text, followed by the
 * loudest-window search and the plot's choice of tick step.
 */
#include "RenderPlot.h"
#include "RenderTestSupport.h"
#include "SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double pi = 3.14159265358979323846;

TEST(SignalAnalysis, FftMatchesTheDefinition)
{
    std::vector<std::complex<double>> data(64);
    for (size_t n = 0; n < data.size(); ++n)
        data[n] = {std::sin(0.37 * n) + 0.25 * std::cos(1.9 * n * n), 0.1 * n};

    std::vector<std::complex<double>> expected(data.size());
    for (size_t k = 0; k < data.size(); ++k)
        for (size_t n = 0; n < data.size(); ++n)
            expected[k] += data[n] * std::polar(1.0, -2.0 * pi * static_cast<double>(k * n) / data.size());

    MagnitudeSpectrum::fft(data);
    for (size_t k = 0; k < data.size(); ++k)
    {
        EXPECT_NEAR(data[k].real(), expected[k].real(), 1.0e-9) << k;
        EXPECT_NEAR(data[k].imag(), expected[k].imag(), 1.0e-9) << k;
    }
}

TEST(SignalAnalysis, SpectrumReadsASineAtItsLevelAndFrequency)
{
    const auto rate = 48000.0;
    const auto order = 12;
    const auto size = 1 << order;
    const auto bin = 100;
    // 100 × 48000 / 4096 = 1171.875 Hz sits exactly on bin 100, so there is no leakage and bins 20
    // away stay below −100 dB.
    const auto frequency = bin * rate / size;

    // Left at -6 dBFS, right silent: the channel average is 3 dB below the left alone.
    auto buffer = rendertest::sine(2, 4 * size, frequency, rate, 0.5f);
    buffer.clear(1, 0, buffer.getNumSamples());

    // The second argument is a channel count: 1 analyses the left channel only, 2 averages both.
    const auto left = MagnitudeSpectrum::analyse(buffer, 1, rate, order);
    const auto both = MagnitudeSpectrum::analyse(buffer, 2, rate, order);

    EXPECT_DOUBLE_EQ(left.binWidth, rate / size);
    EXPECT_NEAR(left.decibels[bin], 20.0 * std::log10(0.5), 0.01);
    // 20·log10(0.5) ≈ −6.02 dB, and minus 3.01 dB that gives ≈ −9.03 dB.
    EXPECT_NEAR(both.decibels[bin], 20.0 * std::log10(0.5) - 10.0 * std::log10(2.0), 0.01);
    EXPECT_LT(left.decibels[bin + 20], -100.0);
    EXPECT_LT(left.decibels[bin - 20], -100.0);

    // A band one bin wide around the sine reads that bin.
    const auto band = left.decibelsBetween(frequency - 0.5 * left.binWidth, frequency + 0.5 * left.binWidth);
    EXPECT_NEAR(band, left.decibels[bin], 0.01);
}

TEST(SignalAnalysis, LevelsInDbfs)
{
    // 48000 samples at 1000 Hz are exactly 1000 cycles, so the RMS is 1/√2 ≈ 0.7071 with no
    // partial-cycle error.
    const auto fullScale = rendertest::sine(2, 48000, 1000.0, 48000.0, 1.0f);
    const auto levels = SignalLevels::measure(fullScale, 2);
    EXPECT_NEAR(levels.peak, 1.0, 1.0e-4);
    EXPECT_NEAR(levels.rms, std::sqrt(0.5), 1.0e-4);

    // One decimal place, a plus sign above full scale, and "-inf" for zero rather than the log of
    // zero.
    EXPECT_EQ(SignalLevels::toDbfs(0.5), "-6.0 dBFS");
    EXPECT_EQ(SignalLevels::toDbfs(1.0), "0.0 dBFS");
    EXPECT_EQ(SignalLevels::toDbfs(2.0), "+6.0 dBFS");
    EXPECT_EQ(SignalLevels::toDbfs(0.0), "-inf dBFS");

    juce::AudioBuffer<float> silence(1, 100);
    silence.clear();
    EXPECT_EQ(SignalLevels::measure(silence, 1).peak, 0.0);
}

TEST(SignalAnalysis, FindsTheLoudestStretch)
{
    juce::AudioBuffer<float> buffer(1, 10000);
    buffer.clear();
    for (auto i = 6000; i < 6400; ++i)
        buffer.setSample(0, i, 0.5f);

    const auto window = 400;
    const auto start = findLoudestWindow(buffer, 1, window);
    // Searched in quarter-window steps: the best start lies within one step of the burst.
    EXPECT_LE(std::abs(start - 6000), window / 4);
}

TEST(RenderPlotScale, TicksAreOneTwoOrFiveTimesAPowerOfTen)
{
    const struct
    {
        double span;
        int ticks;
        double step;
    } cases[] = {{1.0, 5, 0.2}, {0.0291, 8, 0.005}, {120.0, 6, 20.0}, {1.05, 4, 0.5}, {7.0, 7, 1.0}};

    for (const auto& c : cases)
        EXPECT_NEAR(RenderPlot::niceStep(c.span, c.ticks), c.step, c.step * 1.0e-9) << c.span;
}
} // namespace
