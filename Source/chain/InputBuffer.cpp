#include "chain/InputBuffer.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double instrumentCapacitance = 2.0e-10;
constexpr double lineCapacitance = 6.8e-11;

// Last two of the op-amp's model constants: saturation-memory depth and negative-side ratio.
constexpr double saturationDepth = 0.03;
constexpr double negativeRatio = 0.92;
} // namespace

void InputBuffer::prepare(double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 1.0 ? newSampleRate : 44100.0;

    const auto size = static_cast<std::size_t>(std::max(numChannels, 0));
    lowpassState.assign(size, 0.0);
    saturationMemory.assign(size, 0.0);
    driftState.assign(size, 0.0);

    updateLowpassAlpha();

    opAmps.resize(size);

    for (auto& opAmp : opAmps)
    {
        opAmp = OpAmpModel();
        opAmp.slewRate = slewRate;
        opAmp.sampleRate = sampleRate;
        opAmp.samplePeriod = 1.0 / sampleRate;
        opAmp.maxSlewStep = (1.0 / sampleRate) * slewRate * 0.125;
    }
}

void InputBuffer::setLineMode(bool on)
{
    lineMode = on;
    inputCapacitance = on ? lineCapacitance : instrumentCapacitance;
    updateLowpassAlpha();
}

void InputBuffer::setSupplyVoltage(double volts)
{
    supplyVoltage = volts;
}

void InputBuffer::updateLowpassAlpha()
{
    if (sampleRate <= 1.0 || inputCapacitance <= 0.0)
    {
        lowpassAlpha = 1.0;
        return;
    }

    double a = 1.0 - std::exp(-(1.0 / sampleRate) / (inputResistance * inputCapacitance));

    if (!std::isfinite(a))
        a = 1.0;

    lowpassAlpha = std::clamp(a, 1.0e-9, 0.999999);
}

float InputBuffer::processSample(int channel, float x)
{
    if (lineMode)
        x = x * lineInputScale;

    if (!lowpassState.empty())
    {
        const auto last = static_cast<int>(lowpassState.size()) - 1;
        const auto k = static_cast<std::size_t>(std::clamp(channel, 0, last));

        lowpassState[k] = lowpassState[k] * (1.0 - lowpassAlpha) + static_cast<double>(x) * lowpassAlpha;

        const double p = noiseDistribution(noiseEngine);
        const double q = noiseDistribution(noiseEngine);

        driftState[k] = (driftState[k] + 1.0e-7 * q) * 0.99999;
        x = static_cast<float>((lowpassState[k] + 3.0e-8 * p) + driftState[k]);
    }

    float y = applyHeadroom(channel, x);

    if (lineMode)
        y = y * lineOutputScale;

    return y;
}

float InputBuffer::applyHeadroom(int channel, float x)
{
    const double h = supplyVoltage > 9.0 ? headroom18V : headroom9V;
    double u = (1.0 / h) * static_cast<double>(x);

    const bool inRange = channel >= 0 && channel < static_cast<int>(opAmps.size());
    const auto j = inRange ? static_cast<std::size_t>(channel) : std::size_t{0};

    if (j < opAmps.size())
    {
        auto& opAmp = opAmps[j];
        const double d = u - opAmp.slewState;

        if (std::abs(d) > opAmp.maxSlewStep)
            u = d > 0.0 ? opAmp.slewState + opAmp.maxSlewStep : opAmp.slewState - opAmp.maxSlewStep;

        opAmp.slewState = u;
    }

    double y = u >= 0.0 ? std::tanh(u) * h : std::tanh(u / negativeRatio) * h * negativeRatio;

    if (j < saturationMemory.size())
    {
        double r = saturationMemory[j];

        if (std::abs(u) > 0.9)
        {
            r = std::min(r + 0.05, 1.0);
            saturationMemory[j] = r;
        }

        if (r > 1.0e-6)
        {
            y = y * (1.0 - saturationDepth * r);
            saturationMemory[j] = r * 0.998;
        }
    }

    return static_cast<float>(y);
}
