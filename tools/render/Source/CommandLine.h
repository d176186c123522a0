#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One ID=VALUE as typed; checked against the plug-in's parameters later.
struct ParameterAssignment
{
    juce::String id;
    juce::String value;
};

// An --at change: the assignment and the time it is due, in seconds of the input.
struct TimedAssignment
{
    double seconds = 0.0;
    ParameterAssignment assignment;
};

enum class SampleFormat
{
    float32,
    pcm24,
    pcm16
};

struct RenderOptions
{
    juce::File input; // none: the built-in demo phrase
    juce::File output;
    std::vector<ParameterAssignment> settings;
    std::vector<TimedAssignment> automation;
    int blockSize = 512;
    double demoRate = 48000.0;
    juce::String preset; // a factory preset's name as the table spells it; empty: none
    juce::File stateIn;
    juce::File stateOut;
    juce::File plot;
    SampleFormat format = SampleFormat::float32;
    bool raw = false;
    bool bypass = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool listPresets = false;
    bool benchmark = false;         // time the pedal instead of rendering; nothing is written
    double benchmarkSeconds = 30.0; // of audio timed by --benchmark

    bool usesDemoPhrase() const { return input == juce::File(); }
};

// Turns the arguments into options, or throws RenderError with a one-line reason.
// Only the form is checked here; parameter IDs and ranges need the plug-in.
class CommandLineParser
{
public:
    static constexpr int maxBlockSize = 65536;
    static constexpr double minDemoRate = 8000.0;
    static constexpr double maxDemoRate = 384000.0;
    static constexpr double maxBenchmarkSeconds = 600.0;

    static RenderOptions parse(const juce::StringArray& args, const juce::File& workingDirectory);

    static juce::String usage();

    // One line per factory preset: name and what it is for.
    static juce::String presetList();

    // True when both name the same file, also through links; a missing file matches only its own path.
    static bool isSameFile(const juce::File& a, const juce::File& b);

    static ParameterAssignment parseAssignment(const juce::String& text, const juce::String& option);
    static bool parseNumber(const juce::String& text, double& result);
};
