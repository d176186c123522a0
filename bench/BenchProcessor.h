#pragma once

#include "PluginProcessor.h"

namespace bench
{
enum Setting
{
    defaults,
    driven
};

inline void setPlain(QuenfordAudioProcessor& processor, const char* id, float plain)
{
    auto& parameter = *processor.getParameterTree().getParameter(id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(plain));
}

/** Driven: gain and drive at their tops, boost on and the sagging 9 V supply, as a player pushing the
    pedal would set it; nearly every sample then crosses the clipper's knee.
*/
inline void configure(QuenfordAudioProcessor& processor, int factor, Setting setting)
{
    if (setting == driven)
    {
        setPlain(processor, "gain", 24.0f);
        setPlain(processor, "drive", 20.0f);
        setPlain(processor, "boost", 1.0f);
        setPlain(processor, "volt300", 0.0f);
    }

    setPlain(processor, "osEnable", factor >= 2 ? 1.0f : 0.0f);
    setPlain(processor, "osX4", factor == 4 ? 1.0f : 0.0f);

    // The audio thread applies the switches itself; the message thread's update is not needed here.
    processor.cancelPendingUpdate();
}

/** Input level of the benchmark signal for a setting. */
inline double signalLevel(Setting setting)
{
    return setting == driven ? 0.8 : 0.3;
}
} // namespace bench
