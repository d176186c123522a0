#pragma once

// What a host must see of our twelve parameters, in our order: shared by the Linux and Windows host tests.
struct ExpectedParameter
{
    const char* name;
    float defaultPlain;
    float minimum;
    float maximum;
    const char* defaultText;
};

inline const ExpectedParameter expectedParameters[] = {
    {"Gain", 6.0f, 0.0f, 24.0f, "6.00"},       {"HighPass", 80.0f, 20.0f, 1200.0f, "80.00"},
    {"Tone", 0.5f, 0.0f, 1.0f, "0.50"},        {"Drive", 3.0f, 0.0f, 20.0f, "3.00"},
    {"Output", 0.0f, -24.0f, 24.0f, "0.00"},   {"Temperature", 35.0f, 15.0f, 75.0f, "35.00"},
    {"Voltage", 9.0f, 3.0f, 18.0f, "9.00"},    {"Power Volt", 1.0f, 0.0f, 1.0f, "On"},
    {"Oversampling", 0.0f, 0.0f, 1.0f, "Off"}, {"Inst/Line", 0.0f, 0.0f, 1.0f, "Off"},
    {"Boost", 0.0f, 0.0f, 1.0f, "Off"},        {"OS x4", 0.0f, 0.0f, 1.0f, "Off"},
};
