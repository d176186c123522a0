#include "chain/RcFilter.h"

#include <cmath>

namespace
{
constexpr double twoPi = 2.0 * 3.141592653589793;
constexpr double fixedResistance = 10000.0;
} // namespace

void RcFilter::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    updateCoefficient();
    previousInput = 0.0;
    previousOutput = 0.0;
}

void RcFilter::setCutoff(double hz)
{
    resistance = fixedResistance;
    capacitance = 1.0 / (twoPi * hz * fixedResistance);
    updateCoefficient();
}

void RcFilter::updateCoefficient()
{
    const double tau = resistance * capacitance;

    if (tau <= 0.0 || sampleRate <= 0.0)
    {
        highPassCoefficient = 0.0;
        return;
    }

    const double dt = 1.0 / sampleRate;
    const double a = tau / (tau + dt);

    // The negated test also catches NaN.
    highPassCoefficient = (std::isfinite(a) && !(a > maxCoefficient)) ? a : maxCoefficient;
}

double RcFilter::processHighPass(double x) noexcept
{
    const double y = highPassCoefficient * (previousOutput + x - previousInput);
    previousInput = x;
    previousOutput = y;
    return y;
}

void RcFilter::processHighPass(float* samples, int numSamples) noexcept
{
    const double a = highPassCoefficient;
    double in = previousInput;
    double out = previousOutput;

    // The per-sample call's arithmetic, with the state held locally.
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = static_cast<double>(samples[i]);
        out = a * (out + x - in);
        in = x;
        samples[i] = static_cast<float>(out);
    }

    previousInput = in;
    previousOutput = out;
}

void RcFilter::processBlock(StereoView audio, RcFilter* sections) noexcept
{
    if (!audio.isStereo())
    {
        for (int channel = 0; channel < audio.numChannels; ++channel)
            sections[channel].processHighPass(audio[channel], audio.numSamples);
        return;
    }

    auto& left = sections[0];
    auto& right = sections[1];
    float* const leftSamples = audio[0];
    float* const rightSamples = audio[1];
    const double a = left.highPassCoefficient, b = right.highPassCoefficient;
    double leftIn = left.previousInput, leftOut = left.previousOutput;
    double rightIn = right.previousInput, rightOut = right.previousOutput;

    for (int i = 0; i < audio.numSamples; ++i)
    {
        const double x = static_cast<double>(leftSamples[i]);
        const double y = static_cast<double>(rightSamples[i]);
        leftOut = a * (leftOut + x - leftIn);
        rightOut = b * (rightOut + y - rightIn);
        leftIn = x;
        rightIn = y;
        leftSamples[i] = static_cast<float>(leftOut);
        rightSamples[i] = static_cast<float>(rightOut);
    }

    left.previousInput = leftIn;
    left.previousOutput = leftOut;
    right.previousInput = rightIn;
    right.previousOutput = rightOut;
}
