/*
 * Tests CommandLineParser::parse directly, with no process started. A helper turns string literals
 * into a juce::StringArray and parses them against a fixed working folder, so relative names can
 * be compared with children of that folder. The accepting tests read fields of the returned
 * RenderOptions. The refused command lines run as one parameterised suite, each with its arguments
 * and a fragment that the thrown RenderError's message must contain. Every refusal must carry the
 * usage exit status and a one-line message.
 */
#include "CommandLine.h"
#include "RenderError.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace
{
// Relative file names in every test resolve against this folder, so expectations compare against
// its children. An absolute name such as /tmp/b.state is kept as given.
const juce::File workingDirectory("/home/player/takes");

// The list holds only user arguments with no program name in front, so parse({"out.wav"}) already
// names an OUTPUT.
RenderOptions parse(std::initializer_list<const char*> args)
{
    juce::StringArray list;
    for (const auto* arg : args)
        list.add(arg);
    return CommandLineParser::parse(list, workingDirectory);
}

TEST(CommandLine, OutputAloneRendersTheDemoPhraseWithDefaults)
{
    // A lone file name is taken as OUTPUT, and with no INPUT the built-in demo phrase is what gets
    // rendered.
    const auto options = parse({"out.wav"});

    EXPECT_TRUE(options.usesDemoPhrase());
    EXPECT_EQ(options.output, workingDirectory.getChildFile("out.wav"));
    EXPECT_EQ(options.blockSize, 512);
    // With no input file to take a rate from, the demo phrase is rendered at 48 kHz by default.
    EXPECT_EQ(options.demoRate, 48000.0);
    EXPECT_EQ(options.format, SampleFormat::float32);
    EXPECT_FALSE(options.raw);
    EXPECT_FALSE(options.bypass);
    EXPECT_TRUE(options.settings.empty());
    EXPECT_TRUE(options.automation.empty());
}

TEST(CommandLine, ReadsEveryOptionInBothSpellings)
{
    // The same options are parsed twice, once with each value as its own argument and once joined
    // with '=', and the loop checks both results identically. In --set=drive=15 only the first '='
    // separates the option from its value; the second belongs to the assignment.
    for (const auto& options :
         {parse({"--set",        "drive=15", "--set",    "boost=on", "--at",    "2.5",     "out=-3",
                 "--block",      "64",       "--format", "pcm24",    "--state", "a.state", "--save-state",
                 "/tmp/b.state", "--plot",   "p.png",    "--raw",    "in.flac", "out.wav"}),
          parse({"--set=drive=15", "--set=boost=on", "--at=2.5", "out=-3", "--block=64", "--format=pcm24",
                 "--state=a.state", "--save-state=/tmp/b.state", "--plot=p.png", "--raw", "in.flac",
                 "out.wav"})})
    {
        // Settings keep the order in which they were given.
        ASSERT_EQ(options.settings.size(), 2u);
        EXPECT_EQ(options.settings[0].id, "drive");
        EXPECT_EQ(options.settings[0].value, "15");
        EXPECT_EQ(options.settings[1].id, "boost");
        EXPECT_EQ(options.settings[1].value, "on");
        ASSERT_EQ(options.automation.size(), 1u);
        // --at takes two arguments, a time and an ID=VALUE assignment. Even in the joined form
        // --at=2.5 the assignment still follows as a separate argument.
        EXPECT_EQ(options.automation[0].seconds, 2.5);
        EXPECT_EQ(options.automation[0].assignment.id, "out");
        EXPECT_EQ(options.automation[0].assignment.value, "-3");
        EXPECT_EQ(options.blockSize, 64);
        EXPECT_EQ(options.format, SampleFormat::pcm24);
        EXPECT_EQ(options.stateIn, workingDirectory.getChildFile("a.state"));
        // An absolute path is kept as it is instead of being resolved against the working folder.
        EXPECT_EQ(options.stateOut, juce::File("/tmp/b.state"));
        EXPECT_EQ(options.plot, workingDirectory.getChildFile("p.png"));
        EXPECT_TRUE(options.raw);
        EXPECT_EQ(options.input, workingDirectory.getChildFile("in.flac"));
        EXPECT_EQ(options.output, workingDirectory.getChildFile("out.wav"));
    }
}

TEST(CommandLine, BenchmarkNeedsNoFilesAndTakesTheSettingsAndBlockSize)
{
    // --benchmark alone is accepted with no OUTPUT. Output stays a default-constructed File and
    // the run length defaults to 30 seconds.
    const auto defaults = parse({"--benchmark"});
    EXPECT_TRUE(defaults.benchmark);
    EXPECT_EQ(defaults.output, juce::File());
    EXPECT_EQ(defaults.blockSize, 512);
    EXPECT_EQ(defaults.benchmarkSeconds, 30.0);

    // The second spelling puts --benchmark last, so option order does not matter. The preset name,
    // given in lower case, comes back in its stored capitalisation.
    for (const auto& options : {parse({"--benchmark", "--block", "128", "--duration", "2.5", "--preset",
                                       "classic crunch", "--set", "drive=5"}),
                                parse({"--set=drive=5", "--preset=classic crunch", "--duration=2.5",
                                       "--block=128", "--benchmark"})})
    {
        EXPECT_TRUE(options.benchmark);
        EXPECT_EQ(options.blockSize, 128);
        EXPECT_EQ(options.benchmarkSeconds, 2.5);
        EXPECT_EQ(options.preset, "Classic Crunch");
        ASSERT_EQ(options.settings.size(), 1u);
        EXPECT_EQ(options.settings[0].id, "drive");
        EXPECT_EQ(options.output, juce::File());
    }

    // --state is one of the options a benchmark run accepts.
    EXPECT_EQ(parse({"--benchmark", "--state", "a.state"}).stateIn, workingDirectory.getChildFile("a.state"));
    EXPECT_FALSE(parse({"out.wav"}).benchmark);
}

TEST(CommandLine, DoubleDashEndsTheOptions)
{
    // After "--", arguments starting with '-' are file names, so the first becomes INPUT and the
    // second OUTPUT.
    const auto options = parse({"--", "-take1.wav", "-take1-driven.wav"});
    EXPECT_EQ(options.input, workingDirectory.getChildFile("-take1.wav"));
    EXPECT_EQ(options.output, workingDirectory.getChildFile("-take1-driven.wav"));
}

TEST(CommandLine, HelpAndVersionNeedNoFiles)
{
    // These flags parse without any OUTPUT, which is otherwise refused (see the "no OUTPUT" case
    // below).
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
    EXPECT_FALSE(parse({"--help"}).version);
}

// One refused command line: its arguments and a fragment that the error message must contain.
struct BadCommandLine
{
    std::vector<const char*> args;
    const char* fragment;
};

// gtest calls this to print a failing parameter, showing the arguments and the expected fragment
// in place of raw bytes.
void PrintTo(const BadCommandLine& c, std::ostream* os)
{
    *os << "arguments:";
    for (const auto* arg : c.args)
        *os << " " << arg;
    *os << " (expects \"" << c.fragment << "\")";
}

// The case's number and its arguments, every run of other characters as one underscore (two cases may
// differ only in punctuation).
std::string caseName(const ::testing::TestParamInfo<BadCommandLine>& info)
{
    // The index keeps names unique. For index 4 and {"--set", "=3", "o.wav"} the loop builds
    // "4_set_3_o_wav": each argument starts after one underscore, and the '-', '=' and '.' runs
    // collapse into at most one underscore.
    std::string name = std::to_string(info.index);

    for (const auto* arg : info.param.args)
    {
        if (name.back() != '_')
            name += '_';

        for (const char* p = arg; *p != '\0'; ++p)
        {
            // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
            if (std::isalnum(static_cast<unsigned char>(*p)) != 0)
                name += *p;
            else if (name.back() != '_')
                name += '_';
        }
    }

    // With no arguments the name would be the bare index, e.g. "0", so a suffix says why.
    return info.param.args.empty() ? name + "_NoArguments" : name;
}

class CommandLineErrors : public ::testing::TestWithParam<BadCommandLine>
{
};

TEST_P(CommandLineErrors, AreRefusedWithAReason)
{
    juce::StringArray args;
    for (const auto* arg : GetParam().args)
        args.add(arg);

    // parse must throw RenderError; returning normally fails the case with "accepted".
    try
    {
        CommandLineParser::parse(args, workingDirectory);
        FAIL() << "accepted";
    }
    catch (const RenderError& error)
    {
        // Every case in this suite must be refused with the usage exit status.
        EXPECT_EQ(error.getExitStatus(), RenderError::usageStatus);
        EXPECT_TRUE(juce::String(error.what()).contains(GetParam().fragment)) << error.what();
        // The message must fit on a single line.
        EXPECT_FALSE(juce::String(error.what()).containsChar('\n'));
    }
}

// The cases cover how many file names are given and their extensions; malformed --set and --at
// values; range checks on --block, --rate and --duration; flags given a value; unknown options and
// presets; paths that name the same file twice; and the options --benchmark refuses. --rate is
// refused alongside an input file, whose own rate applies, and --duration outside --benchmark.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineErrors,
    ::testing::Values(
        BadCommandLine{{}, "no OUTPUT"}, BadCommandLine{{"a.wav", "b.wav", "c.wav"}, "too many file names"},
        BadCommandLine{{"out.mp3"}, "ending in .wav"}, BadCommandLine{{"--plot", "p.jpg", "out.wav"}, ".png"},
        BadCommandLine{{"--set"}, "--set needs ID=VALUE"},
        BadCommandLine{{"--set", "gain", "o.wav"}, "ID=VALUE"},
        BadCommandLine{{"--set", "=3", "o.wav"}, "ID=VALUE"},
        BadCommandLine{{"--set", "gain=", "o.wav"}, "ID=VALUE"},
        BadCommandLine{{"--at", "soon", "gain=3", "o.wav"}, "--at expects SECONDS"},
        BadCommandLine{{"--at", "-0.5", "gain=3", "o.wav"}, "--at expects SECONDS"},
        BadCommandLine{{"--at", "nan", "gain=3", "o.wav"}, "--at expects SECONDS"},
        BadCommandLine{{"--at", "1"}, "needs ID=VALUE"},
        BadCommandLine{{"--at", "1", "o.wav"}, "--at expects ID=VALUE"},
        BadCommandLine{{"--block", "0", "o.wav"}, "--block must be"},
        BadCommandLine{{"--block", "-8", "o.wav"}, "--block must be"},
        BadCommandLine{{"--block", "1.5", "o.wav"}, "--block must be"},
        BadCommandLine{{"--block", "65537", "o.wav"}, "--block must be"},
        BadCommandLine{{"--rate", "1000", "o.wav"}, "--rate must be"},
        BadCommandLine{{"--rate", "44100", "in.wav", "o.wav"}, "own rate"},
        BadCommandLine{{"--format", "mp3", "o.wav"}, "float, pcm24 or pcm16"},
        BadCommandLine{{"--raw=yes", "o.wav"}, "takes no value"},
        BadCommandLine{{"--version=2"}, "takes no value"},
        BadCommandLine{{"--loud", "o.wav"}, "unknown option"},
        BadCommandLine{{"--bypass", "--set", "gain=3", "o.wav"}, "--bypass"},
        BadCommandLine{{"take.wav", "take.wav"}, "same file as INPUT"},
        BadCommandLine{{"take.wav", "./take.wav"}, "same file as INPUT"},
        BadCommandLine{{"--plot", "o.png", "--save-state", "o.png", "o.wav"}, "name the same file"},
        BadCommandLine{{"--state", "s.state", "--save-state", "s.state", "o.wav"}, "same file as --state"},
        BadCommandLine{{"--benchmark", "--block", "0"}, "--block must be"},
        BadCommandLine{{"--benchmark", "--block", "65537"}, "--block must be"},
        BadCommandLine{{"--benchmark", "--block", "fast"}, "--block must be"},
        BadCommandLine{{"--benchmark", "--preset", "crunchy"}, "unknown preset 'crunchy'"},
        BadCommandLine{{"--benchmark=yes"}, "takes no value"},
        BadCommandLine{{"--benchmark", "out.wav"}, "give no INPUT or OUTPUT, got 'out.wav'"},
        BadCommandLine{{"--benchmark", "in.wav", "out.wav"}, "give no INPUT or OUTPUT"},
        BadCommandLine{{"--benchmark", "--plot", "p.png"}, "cannot be combined with --plot"},
        BadCommandLine{{"--benchmark", "--save-state", "s.state"}, "cannot be combined with --save-state"},
        BadCommandLine{{"--benchmark", "--format", "pcm16"}, "cannot be combined with --format"},
        BadCommandLine{{"--benchmark", "--raw"}, "cannot be combined with --raw"},
        BadCommandLine{{"--benchmark", "--rate", "44100"}, "cannot be combined with --rate"},
        BadCommandLine{{"--benchmark", "--at", "1", "drive=3"}, "cannot be combined with --at"},
        BadCommandLine{{"--benchmark", "--bypass"}, "cannot be combined with --bypass"},
        BadCommandLine{{"--benchmark", "-q"}, "cannot be combined with --quiet"},
        BadCommandLine{{"--benchmark", "--preset", "clean boost", "--state", "s.state"},
                       "both set every parameter"},
        BadCommandLine{{"--benchmark", "--duration", "0"}, "--duration must be"},
        BadCommandLine{{"--benchmark", "--duration", "-1"}, "--duration must be"},
        BadCommandLine{{"--benchmark", "--duration", "601"}, "--duration must be"},
        BadCommandLine{{"--benchmark", "--duration", "inf"}, "--duration must be"},
        BadCommandLine{{"--benchmark", "--duration"}, "--duration needs"},
        BadCommandLine{{"--duration", "5", "o.wav"}, "only sets the length of a --benchmark run"}),
    caseName);
} // namespace
