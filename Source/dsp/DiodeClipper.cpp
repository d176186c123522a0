#include "dsp/DiodeClipper.h"

#include <algorithm>
#include <cmath>

void DiodeClipper::prepare(int numChannels, double newSampleRate)
{
    sampleRate = newSampleRate;

    const auto size = static_cast<std::size_t>(std::max(numChannels, 0));
    lastOutput.assign(size, 0.0f);
    hpInputState.assign(size, 0.0);
    hpOutputState.assign(size, 0.0);
    junctionState.assign(size, 0.0);
    recoveryState.assign(size, 0.0);

    double c = couplingTimeConstant / (1.0 / newSampleRate + couplingTimeConstant);

    if (!std::isfinite(c))
        c = 1.0;

    hpCoefficient = std::clamp(c, 1.0e-9, 0.999999999);
}

void DiodeClipper::reset() noexcept
{
    std::fill(lastOutput.begin(), lastOutput.end(), 0.0f);
    std::fill(hpInputState.begin(), hpInputState.end(), 0.0);
    std::fill(hpOutputState.begin(), hpOutputState.end(), 0.0);
    std::fill(junctionState.begin(), junctionState.end(), 0.0);
    std::fill(recoveryState.begin(), recoveryState.end(), 0.0);
}

float DiodeClipper::processWithParams(int channel, float input, float drive, int, DiodeType type,
                                      float temperatureC) noexcept
{
    const int numChannels = static_cast<int>(junctionState.size());

    // Not prepared: there is no state to run on.
    if (numChannels == 0)
        return input;

    const DiodeParams& p = diodeParams[indexOf(type)];
    const double fs = sampleRate;
    const double d = static_cast<double>(drive);
    const bool inRange = channel >= 0 && channel < numChannels;

    double x = static_cast<double>(input);

    if (inRange)
    {
        const auto ch = static_cast<std::size_t>(channel);
        const double y = hpCoefficient * (hpOutputState[ch] + x - hpInputState[ch]);
        hpInputState[ch] = x;
        hpOutputState[ch] = y;
        x = y;
    }

    const double v = (1.0 + 3.0 * d) * x;

    // The floor applies before the drive factor.
    const double vt =
        std::max(p.forwardVoltage + p.tempCoefficient * (static_cast<double>(temperatureC) - 25.0), 0.05) *
        (1.3 + 0.7 * d);

    const auto i = static_cast<std::size_t>(channel < 0 ? 0 : std::min(channel, numChannels - 1));

    // Junction capacitance charges faster at higher levels.
    const double tau =
        p.seriesResistance * p.junctionCapacitance / std::sqrt(1.0 + std::min(std::abs(v), 10.0) / 0.7);
    const double g = std::clamp((1.0 / fs) / (tau + 1.0 / fs), 0.001, 1.0);
    const double s = junctionState[i] + g * (v - junctionState[i]);
    junctionState[i] = s;

    const double k = p.kneeSharpness;
    const double r = p.seriesResistance;
    double out = s;

    if (s > 0.0)
    {
        if (s > vt)
        {
            const double o = s - vt;
            out = vt + (1.0 - std::exp(-k * o)) / k + r * o * 0.001;
        }
    }
    else
    {
        const double vn = p.negativeRatio * vt;

        if (-s > vn)
        {
            const double o = -s - vn;
            out = -(vn + (1.0 - std::exp(-k * o)) / k + r * o * 0.001);
        }
    }

    // Reverse recovery: a positive-to-negative swing leaves a decaying overshoot.
    const float previous = lastOutput[inRange ? static_cast<std::size_t>(channel) : i];
    double level;

    if (previous > 0.0f && out < 0.0)
    {
        level = p.recoveryTime * fs * 0.5;
        recoveryState[i] = level;
    }
    else
    {
        level = recoveryState[i];
    }

    if (level > 0.1)
    {
        out = out + static_cast<double>(previous) * 0.015 * std::min(level, 1.0);
        recoveryState[i] = 0.7 * level;
    }

    const auto result = static_cast<float>(out * (1.0 / (1.0 + 0.8 * d)));

    if (inRange)
        lastOutput[static_cast<std::size_t>(channel)] = result;

    return result;
}
