#pragma once

#include "PluginProcessor.h"

namespace chaintest
{
// The circuit's knobs and switches as plain values, for tests that drive the processor and a model of
// its chain with the same settings.
struct Settings
{
    float gain = 6.0f, hp = 80.0f, tone = 0.5f, drive = 3.0f, out = 0.0f, temp = 35.0f;
    // The Voltage knob; it sets the supply only while Power Volt (volt300) is off.
    float volt = 9.0f;
    bool volt300 = true, instLine = false, boost = false;
};

inline void apply(QuenfordAudioProcessor& processor, const Settings& s)
{
    const auto set = [&](const char* id, float plain)
    {
        auto& parameter = *processor.getParameterTree().getParameter(id);
        parameter.setValueNotifyingHost(parameter.convertTo0to1(plain));
    };
    set("gain", s.gain);
    set("hp", s.hp);
    set("tone", s.tone);
    set("drive", s.drive);
    set("out", s.out);
    set("temp", s.temp);
    set("volt", s.volt);
    set("volt300", s.volt300 ? 1.0f : 0.0f);
    set("instLine", s.instLine ? 1.0f : 0.0f);
    set("boost", s.boost ? 1.0f : 0.0f);
}
} // namespace chaintest
