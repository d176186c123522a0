/*
 * Turns the render tool's arguments into RenderOptions and checks them together before anything
 * runs. parse walks the arguments once with ArgumentCursor, sorting each into an option, whose
 * value comes after "=" or in the next argument, or a positional file name, and records every
 * option used under its long name. After the walk, help, version and the preset list return at
 * once; a benchmark run is checked against the options it refuses; a render needs one or two file
 * names, a .wav output and no clashing options. Last, no written file may be a read file or
 * another written file.
 */
#include "CommandLine.h"

#include "AudioFiles.h"
#include "Benchmark.h"
#include "RenderError.h"
#include "presets/FactoryPresets.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{
class ArgumentCursor
{
public:
    // Only a reference to the arguments is kept, so they must outlive the cursor; index only moves
    // forward.
    explicit ArgumentCursor(const juce::StringArray& arguments)
        : args(arguments)
    {
    }

    bool atEnd() const { return index >= args.size(); }
    // No bounds check here: every caller tests atEnd first.
    juce::String next() { return args[index++]; }

    // The value of an option, from "--name=value" or from the next argument.
    juce::String valueFor(const juce::String& option, const juce::String& inlineValue, bool hasInlineValue,
                          const juce::String& what)
    {
        // An inline value wins even when empty, so "--set=" returns an empty string and is refused
        // later by parseAssignment.
        if (hasInlineValue)
            return inlineValue;
        if (atEnd())
            throw RenderError(option + " needs " + what);
        return next();
    }

private:
    const juce::StringArray& args;
    int index = 0;
};

bool hasExtension(const juce::File& file, const char* extension)
{
    // getFileExtension includes the dot, hence ".png" and ".wav" in the callers; case is ignored,
    // so "OUT.WAV" passes.
    return file.getFileExtension().equalsIgnoreCase(extension);
}

void checkOneStartingPoint(const RenderOptions& options)
{
    // A default File() is the empty file, meaning the option was not given.
    if (options.preset.isNotEmpty() && options.stateIn != juce::File())
        throw RenderError("--preset and --state both set every parameter: give one of them");
}

// --benchmark plays the built-in phrase and writes nothing: what only matters to a render is refused.
void checkBenchmarkOptions(const juce::StringArray& positional, const juce::StringArray& given)
{
    if (!positional.isEmpty())
        throw RenderError(
            "--benchmark plays the built-in phrase and writes no file: give no INPUT or OUTPUT, "
            "got '" +
            positional.joinIntoString("' '") + "'");

    // reason is a juce::String because the --rate text is built at run time from
    // Benchmark::sampleRate.
    const struct
    {
        const char* option;
        juce::String reason;
    } refused[] = {
        {"--plot", "it writes no file"},
        {"--save-state", "it writes no file"},
        {"--format", "it writes no file"},
        {"--raw", "it writes no file"},
        {"--rate", "it plays at " + juce::String(Benchmark::sampleRate, 0) + " Hz"},
        {"--at", "it times the settings as they are, unchanged while it runs"},
        {"--bypass", "bypassed, the pedal runs no processing to time"},
        {"--quiet", "printing the result is all it does"},
    };
    // Looked up by long name in given, so "-q" is caught here as "--quiet".
    for (const auto& option : refused)
        if (given.contains(option.option))
            throw RenderError("--benchmark cannot be combined with " + juce::String(option.option) + ": " +
                              option.reason);
}
} // namespace

bool CommandLineParser::parseNumber(const juce::String& text, double& result)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return false;

    // errno is reset so that an ERANGE left by an earlier call cannot fail this one.
    errno = 0;
    char* end = nullptr;
    const auto value = std::strtod(trimmed.c_str(), &end);
    // end must reach the end of the trimmed text, so "12abc" fails; "1e999" fails through ERANGE;
    // "inf" and "nan", which strtod accepts, fail through isfinite. " 512 " trims to "512" and
    // passes.
    if (end != trimmed.c_str() + trimmed.size() || errno == ERANGE || !std::isfinite(value))
        return false;

    result = value;
    return true;
}

ParameterAssignment CommandLineParser::parseAssignment(const juce::String& text, const juce::String& option)
{
    // Split at the first '=', so "a=b=c" gives ID "a" and value "b=c"; both sides are trimmed, so
    // " =3" fails with an empty ID.
    const auto equals = text.indexOfChar('=');
    if (equals < 0)
        throw RenderError(option + " expects ID=VALUE, got '" + text + "'");

    ParameterAssignment assignment{text.substring(0, equals).trim(), text.substring(equals + 1).trim()};
    if (assignment.id.isEmpty() || assignment.value.isEmpty())
        throw RenderError(option + " expects ID=VALUE, got '" + text + "'");
    return assignment;
}

bool CommandLineParser::isSameFile(const juce::File& a, const juce::File& b)
{
    // Equal paths match without touching the disk; otherwise equivalent also matches links and
    // other spellings of one file. It reports an error when either file does not exist, and an
    // error counts as different, so an output not yet created matches nothing through it.
    if (a == b)
        return true;

    std::error_code error;
    const auto same = std::filesystem::equivalent(a.getFullPathName().toStdString(),
                                                  b.getFullPathName().toStdString(), error);
    return !error && same;
}

RenderOptions CommandLineParser::parse(const juce::StringArray& args, const juce::File& workingDirectory)
{
    RenderOptions options;
    juce::StringArray positional;
    juce::StringArray given; // the options used, each by its long name
    auto optionsEnded = false;

    ArgumentCursor cursor(args);
    while (!cursor.atEnd())
    {
        const auto arg = cursor.next();

        // A lone "-" is a name, not an option, and after "--" every argument is a name.
        if (optionsEnded || !arg.startsWithChar('-') || arg == "-")
        {
            positional.add(arg);
            continue;
        }

        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        const auto equals = arg.indexOfChar('=');
        // Only long options take "=value"; "-q=1" keeps the whole text as its name and is refused
        // as unknown.
        const auto hasInline = arg.startsWith("--") && equals > 0;
        const auto name = hasInline ? arg.substring(0, equals) : arg;
        const auto inlineValue = hasInline ? arg.substring(equals + 1) : juce::String();
        // The lambdas fetch the value for the current option with a phrase for the error message,
        // and file resolves it against workingDirectory.
        const auto value = [&](const char* what)
        { return cursor.valueFor(name, inlineValue, hasInline, what); };
        const auto file = [&](const char* what) { return workingDirectory.getChildFile(value(what)); };
        const auto noValue = [&]
        {
            if (hasInline)
                throw RenderError(name + " takes no value");
        };
        // Each option is recorded once, with "-q" mapped to "--quiet", so the checks after the
        // walk need only long names.
        given.addIfNotAlreadyThere(name == "-q" ? juce::String("--quiet") : name);

        if (name == "-h" || name == "--help")
        {
            noValue();
            options.help = true;
        }
        else if (name == "--version")
        {
            noValue();
            options.version = true;
        }
        else if (name == "--set")
        {
            options.settings.push_back(parseAssignment(value("ID=VALUE"), name));
        }
        else if (name == "--at")
        {
            const auto timeText = value("SECONDS ID=VALUE");
            TimedAssignment change;
            // parseNumber writes change.seconds only when the text is a valid number; negative
            // times are refused after it.
            if (!parseNumber(timeText, change.seconds) || change.seconds < 0.0)
                throw RenderError(
                    "--at expects SECONDS ID=VALUE with SECONDS a number of seconds from 0 up, got '" +
                    timeText + "'");
            // --at takes two arguments: the time, inline or next, and then ID=VALUE always as its
            // own argument, as in "--at=2.5 ID=VALUE".
            if (cursor.atEnd())
                throw RenderError("--at " + timeText + " needs ID=VALUE after the time");
            change.assignment = parseAssignment(cursor.next(), name);
            options.automation.push_back(change);
        }
        else if (name == "--block")
        {
            const auto text = value("a block size in samples");
            double blockSize = 0.0;
            // "512" passes; "512.5" fails the floor test, "0" the lower bound and a number above
            // maxBlockSize the upper one.
            if (!parseNumber(text, blockSize) || blockSize != std::floor(blockSize) || blockSize < 1.0 ||
                blockSize > maxBlockSize)
                throw RenderError("--block must be a whole number of samples from 1 to " +
                                  juce::String(maxBlockSize) + ", got '" + text + "'");
            options.blockSize = static_cast<int>(blockSize);
        }
        else if (name == "--rate")
        {
            const auto text = value("a sample rate in Hz");
            if (!parseNumber(text, options.demoRate) || options.demoRate != std::floor(options.demoRate) ||
                options.demoRate < minDemoRate || options.demoRate > maxDemoRate)
                throw RenderError("--rate must be a whole number of Hz from " + juce::String(minDemoRate, 0) +
                                  " to " + juce::String(maxDemoRate, 0) + ", got '" + text + "'");
        }
        else if (name == "--format")
        {
            const auto text = value("float, pcm24 or pcm16");
            if (text == "float")
                options.format = SampleFormat::float32;
            else if (text == "pcm24")
                options.format = SampleFormat::pcm24;
            else if (text == "pcm16")
                options.format = SampleFormat::pcm16;
            else
                throw RenderError("--format must be float, pcm24 or pcm16, got '" + text + "'");
        }
        else if (name == "--preset")
        {
            const auto text = value("a preset name");
            // The preset's own stored name is kept below, not the text typed, so later lookups see
            // one spelling.
            const auto* preset = FactoryPresets::find(text.toStdString());
            if (preset == nullptr)
            {
                juce::StringArray names;
                for (const auto& candidate : FactoryPresets::all())
                    names.add(juce::String("'") + candidate.name + "'");
                throw RenderError("unknown preset '" + text + "'; the factory presets are " +
                                  names.joinIntoString(", ") + " (see --list-presets)");
            }
            options.preset = preset->name;
        }
        else if (name == "--list-presets")
        {
            noValue();
            options.listPresets = true;
        }
        else if (name == "--state")
        {
            options.stateIn = file("a state file");
        }
        else if (name == "--save-state")
        {
            options.stateOut = file("a file to write the state to");
        }
        else if (name == "--plot")
        {
            // The extension is checked here, so a bad plot name fails before any audio is
            // processed.
            options.plot = file("a .png file");
            if (!hasExtension(options.plot, ".png"))
                throw RenderError("--plot writes a PNG picture: give a file name ending in .png, got '" +
                                  options.plot.getFileName() + "'");
        }
        else if (name == "--raw")
        {
            noValue();
            options.raw = true;
        }
        else if (name == "--benchmark")
        {
            noValue();
            options.benchmark = true;
        }
        else if (name == "--duration")
        {
            const auto text = value("a number of seconds");
            if (!parseNumber(text, options.benchmarkSeconds) || options.benchmarkSeconds <= 0.0 ||
                options.benchmarkSeconds > maxBenchmarkSeconds)
                throw RenderError("--duration must be a number of seconds above 0 and up to " +
                                  juce::String(maxBenchmarkSeconds, 0) + ", got '" + text + "'");
        }
        else if (name == "--bypass")
        {
            noValue();
            options.bypass = true;
        }
        else if (name == "-q" || name == "--quiet")
        {
            noValue();
            options.quiet = true;
        }
        else
        {
            throw RenderError("unknown option '" + name + "' (see --help)");
        }
    }

    // These return before any name or conflict check, so "--help" works alongside any other
    // arguments.
    if (options.help || options.version || options.listPresets)
        return options;

    // A benchmark skips every file check below because it reads and writes no file.
    if (options.benchmark)
    {
        checkBenchmarkOptions(positional, given);
        checkOneStartingPoint(options);
        return options;
    }
    // Checked through given, so --duration is refused for a render even when its value was valid.
    if (given.contains("--duration"))
        throw RenderError("--duration only sets the length of a --benchmark run");

    if (positional.isEmpty())
        throw RenderError(
            "no OUTPUT given (usage: dravenhold-render [options] [INPUT] OUTPUT.wav, see --help)");
    if (positional.size() > 2)
        throw RenderError("too many file names: '" + positional.joinIntoString("' '") +
                          "' (usage: dravenhold-render [options] [INPUT] OUTPUT.wav)");

    // The last name is always OUTPUT; with one name there is no INPUT, and with two the first is
    // INPUT.
    options.output = workingDirectory.getChildFile(positional[positional.size() - 1]);
    if (positional.size() == 2)
        options.input = workingDirectory.getChildFile(positional[0]);

    if (!hasExtension(options.output, ".wav"))
        throw RenderError("OUTPUT is written as WAV: give a file name ending in .wav, got '" +
                          options.output.getFileName() + "'");

    if (given.contains("--rate") && !options.usesDemoPhrase())
        throw RenderError(
            "--rate only sets the rate of the built-in phrase; files are processed at their own rate");

    // Bypass refuses every option that would change or save the plug-in's state, and --raw.
    if (options.bypass &&
        (!options.settings.empty() || !options.automation.empty() || options.raw ||
         options.stateIn != juce::File() || options.stateOut != juce::File() || options.preset.isNotEmpty()))
        throw RenderError(
            "--bypass writes the input unprocessed: it cannot be combined with --set, --at, --raw, "
            "--preset, --state or --save-state");

    checkOneStartingPoint(options);

    // Every file written must differ from every file read and from each other.
    struct Named
    {
        juce::File file;
        const char* role;
    };
    // Options not given hold an empty File() and are skipped below.
    const Named written[] = {
        {options.output, "OUTPUT"}, {options.plot, "--plot"}, {options.stateOut, "--save-state"}};
    const Named read[] = {{options.input, "INPUT"}, {options.stateIn, "--state"}};

    // Each written file is compared with each read file, then with each later written file, so
    // every pair is checked once.
    for (size_t i = 0; i < std::size(written); ++i)
    {
        if (written[i].file == juce::File())
            continue;

        for (const auto& source : read)
            if (source.file != juce::File() && isSameFile(written[i].file, source.file))
                throw RenderError(juce::String(written[i].role) + " is the same file as " + source.role +
                                  " (" + source.file.getFullPathName() + "); refusing to overwrite it");

        for (size_t j = i + 1; j < std::size(written); ++j)
            if (written[j].file != juce::File() && isSameFile(written[i].file, written[j].file))
                throw RenderError(juce::String(written[i].role) + " and " + written[j].role +
                                  " name the same file (" + written[i].file.getFullPathName() + ")");
    }

    return options;
}

juce::String CommandLineParser::usage()
{
    return "Usage: dravenhold-render [options] [INPUT] OUTPUT.wav\n"
           "  or:  dravenhold-render --benchmark [options]\n"
           "\n"
           "Runs the Dravenhold overdrive pedal over an audio file, offline, as a host would.\n"
           "INPUT is a mono or stereo " DRAVENHOLD_READABLE_FORMATS " file, processed at its own\n"
           "sample rate. Without INPUT a built-in ten-second clean guitar phrase is played.\n"
           "OUTPUT is a stereo WAV file as long as the input, with the plug-in's latency\n"
           "compensated so that it lines up with the input sample for sample.\n"
           "With --benchmark nothing is written: the pedal plays the built-in phrase, looped, in\n"
           "stereo at 48 kHz as a live host would, and how long its blocks took is printed.\n"
           "\n"
           "Options:\n"
           "  --set ID=VALUE         set a parameter before the render (repeatable)\n"
           "  --at SECONDS ID=VALUE  change a parameter at the first block boundary at or after\n"
           "                         SECONDS into the input (repeatable)\n"
           "  --preset NAME          start from a factory preset (any case; see --list-presets);\n"
           "                         --set options change it further\n"
           "  --list-presets         list the factory presets and what each is for\n"
           "  --state FILE           restore a saved plug-in state before the --set options\n"
           "  --save-state FILE      write the plug-in state after the --set options\n"
           "  --block N              block size in samples, 1 to 65536 (default 512)\n"
           "  --rate HZ              sample rate of the built-in phrase (default 48000)\n"
           "  --format F             float (32-bit float, default), pcm24 or pcm16\n"
           "  --raw                  write exactly what the plug-in produced, latency included\n"
           "  --bypass               write the input unprocessed, as a clean reference\n"
           "  --plot FILE.png        draw input and output waveforms and spectra\n"
           "  --benchmark            write nothing; time the pedal block by block and print the\n"
           "                         realtime factor and the CPU time per block (takes --block,\n"
           "                         --duration, --preset, --set and --state)\n"
           "  --duration SECONDS     audio that --benchmark times, above 0 up to 600 (default 30)\n"
           "  -q, --quiet            no progress bar and no summary line\n"
           "  -h, --help             show this help\n"
           "  --version              show the version\n";
}

juce::String CommandLineParser::presetList()
{
    // Every name is padded to the longest plus two, so the descriptions start in one column: with
    // a longest name of 12 characters each is padded to 14.
    size_t width = 0;
    for (const auto& preset : FactoryPresets::all())
        width = std::max(width, std::strlen(preset.name));

    juce::String text;
    for (const auto& preset : FactoryPresets::all())
        text << "  " << juce::String(preset.name).paddedRight(' ', static_cast<int>(width) + 2)
             << juce::String(juce::CharPointer_UTF8(preset.description)) << "\n";
    return text;
}
