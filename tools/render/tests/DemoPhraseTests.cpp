/*
 * Tests the synthesised demo phrase, which a render uses when no input is given. It checks the
 * phrase's length, channel count and peak level at several rates, and that two calls give
 * bit-identical samples. It checks where the phrase is silent and where the riff begins. It checks
 * that the opening note has the expected pitch, found as the lag of highest normalised
 * autocorrelation over a short window.
 */
#include "DemoPhrase.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST(DemoPhrase, IsTenSecondsOfMonoAtAnyRateAndTheSameEveryTime)
{
    for (const auto rate : {44100.0, 48000.0, 96000.0})
    {
        const auto first = DemoPhrase::synthesise(rate);
        const auto second = DemoPhrase::synthesise(rate);

        EXPECT_EQ(first.getNumChannels(), 1);
        // Ten seconds at each rate: 441000, 480000 and 960000 samples.
        EXPECT_EQ(first.getNumSamples(), static_cast<int>(10.0 * rate));
        ASSERT_EQ(second.getNumSamples(), first.getNumSamples());
        // memcmp compares bit for bit, so repeatability here means identical floats, not merely
        // close ones.
        EXPECT_EQ(std::memcmp(first.getReadPointer(0), second.getReadPointer(0),
                              sizeof(float) * static_cast<size_t>(first.getNumSamples())),
                  0)
            << rate;

        // A hot DI at -6 dBFS, never clipping.
        EXPECT_NEAR(first.getMagnitude(0, 0, first.getNumSamples()), 0.5f, 1.0e-6f) << rate;
    }
}

TEST(DemoPhrase, EndsInDigitalSilenceAndHasAGapBeforeTheRiff)
{
    const auto rate = 48000.0;
    const auto phrase = DemoPhrase::synthesise(rate);

    // The final second, samples 432000 to 479999 at 48 kHz, must be exactly zero.
    const auto lastSecond = static_cast<int>(9.0 * rate);
    EXPECT_EQ(phrase.getMagnitude(0, lastSecond, phrase.getNumSamples() - lastSecond), 0.0f);

    // The lick is damped at 2.7 s and the riff starts at 3.2 s: the stretch between is quiet.
    const auto gapStart = static_cast<int>(2.9 * rate);
    // A quarter second starting at 2.9 s covers samples 139200 to 151199.
    EXPECT_LT(phrase.getMagnitude(0, gapStart, static_cast<int>(0.25 * rate)), 0.001f);
    // The 0.1 s window from 3.2 s (4800 samples from 153600) shows the riff has begun.
    EXPECT_GT(phrase.getMagnitude(0, static_cast<int>(3.2 * rate), static_cast<int>(0.1 * rate)), 0.1f);
}

TEST(DemoPhrase, FirstNoteIsInTune)
{
    // The lick opens on E3: 440 Hz * 2^((52 - 69) / 12) = 164.81 Hz.
    const auto rate = 48000.0;
    const auto phrase = DemoPhrase::synthesise(rate);
    // About 291.2 samples per period at 48 kHz, inside the 100 to 399 lag search below.
    const auto expectedPeriod = rate / 164.8138;

    // The window is 0.15 s (7200 samples) starting 0.15 s in. x[i + lag] reads at most 7598
    // samples past that start, well inside the phrase.
    const auto* x = phrase.getReadPointer(0, static_cast<int>(0.15 * rate));
    const auto length = static_cast<int>(0.15 * rate);

    auto bestLag = 0;
    auto bestCorrelation = -1.0;
    for (auto lag = 100; lag < 400; ++lag)
    {
        auto sum = 0.0, energyA = 0.0, energyB = 0.0;
        for (auto i = 0; i < length; ++i)
        {
            sum += static_cast<double>(x[i]) * x[i + lag];
            energyA += static_cast<double>(x[i]) * x[i];
            energyB += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        // Dividing by both energies gives a value between -1 and 1, so the best lag is not chosen
        // just because a stretch is louder.
        const auto correlation = sum / std::sqrt(energyA * energyB);
        if (correlation > bestCorrelation)
        {
            bestCorrelation = correlation;
            bestLag = lag;
        }
    }

    // The search steps in whole samples, so the best lag can only be within a sample of the
    // fractional period 291.2.
    EXPECT_NEAR(bestLag, expectedPeriod, 1.0);
    EXPECT_GT(bestCorrelation, 0.9);
}
} // namespace
