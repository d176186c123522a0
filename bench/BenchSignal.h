#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace bench
{
constexpr double hostRate = 48000.0;

/** A second of a plucked-chord-like test signal: two partials per channel under a decaying envelope
    that restarts every quarter second, so the clipper's knee and the sag's attack and release are all
    exercised, as with a guitar.
*/
inline std::vector<float> guitarLikeSignal(int channel, double level = 0.5)
{
    constexpr double twoPi = 6.283185307179586;
    const auto length = static_cast<std::size_t>(hostRate);
    std::vector<float> samples(length);

    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double>(i) / hostRate;
        const double sinceAttack = std::fmod(t, 0.25);
        const double envelope = std::exp(-sinceAttack * 12.0);
        const double f = 110.0 * (channel == 0 ? 1.0 : 1.5);
        samples[i] = static_cast<float>(
            level * envelope * (0.7 * std::sin(twoPi * f * t) + 0.3 * std::sin(twoPi * 3.02 * f * t)));
    }

    return samples;
}

/** Walks through a long signal one block at a time, wrapping at its end. */
class SignalCursor
{
public:
    explicit SignalCursor(std::size_t signalLength)
        : length(signalLength)
    {
    }

    /** Start of the next block of numSamples; blocks never straddle the end. */
    std::size_t next(int numSamples) noexcept
    {
        const auto n = static_cast<std::size_t>(numSamples);

        if (position + n > length)
            position = 0;

        const auto start = position;
        position += n;
        return start;
    }

private:
    std::size_t length;
    std::size_t position = 0;
};
} // namespace bench
