/*
 * Runs the built render tool as a child process and checks its exit status, its combined stdout
 * and stderr text, and the files it writes in a temporary folder per test. A parameterised suite
 * feeds bad invocations. Each must give one prefixed line of output and the expected exit status,
 * create no files, and leave the input and any earlier output untouched. The other tests render
 * real takes and compare WAV samples or whole files between runs. This shows that latency
 * compensation, timed --at changes, saved state, presets, sample formats, bypass and the benchmark
 * report each agree with a direct equivalent.
 */
#include "ParameterSettings.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "RenderPlot.h"
#include "RenderTestSupport.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetFiles.h"
#include "support/TestPaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <map>
#include <unistd.h>

namespace
{
// exitCode stays -1 when the process could not be started.
struct RunResult
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

RunResult runRender(const juce::StringArray& args)
{
    juce::StringArray command{testPaths::renderBinary()};
    command.addArray(args);

    juce::ChildProcess process;
    RunResult result;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    // Output is drained before waiting, so a child that fills its pipe cannot stall. The wait is
    // then bounded at 60000 ms.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    result.exitCode = static_cast<int>(process.getExitCode());
    return result;
}

// Run with the given folder as the working folder, where a stray file would land.
RunResult runRenderIn(const juce::File& workingFolder, const juce::StringArray& args)
{
    // The working directory is process-wide, so it is restored after the run. The child inherits
    // whatever directory is current when it starts.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    workingFolder.setAsCurrentWorkingDirectory();
    auto result = runRender(args);
    previous.setAsCurrentWorkingDirectory();
    return result;
}

class RenderBinaryTest : public rendertest::TemporaryFolderTest
{
protected:
    // Takes are written at 48 kHz unless a test picks another rate.
    static constexpr double rate = 48000.0;

    juce::String path(const char* name) const { return file(name).getFullPathName(); }

    // A mono take: silence with an impulse, loud enough to stand far above the pedal's noise.
    void writeImpulse(const char* name, int length, int position)
    {
        juce::AudioBuffer<float> take(1, length);
        take.clear();
        // A single sample of 0.5 with zeros everywhere else, so the output's peak shows where in
        // time the pedal placed it.
        take.setSample(0, position, 0.5f);
        rendertest::writeWav(file(name), take, rate);
    }

    static bool sameSamples(const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b,
                            int bStart, int length)
    {
        // Compares a window bit for bit. It returns false instead of reading past either buffer
        // when the window does not fit, the length is negative or the channel counts differ.
        if (a.getNumChannels() != b.getNumChannels() || length < 0 || aStart + length > a.getNumSamples() ||
            bStart + length > b.getNumSamples())
            return false;

        for (auto channel = 0; channel < a.getNumChannels(); ++channel)
            if (std::memcmp(a.getReadPointer(channel, aStart), b.getReadPointer(channel, bStart),
                            sizeof(float) * static_cast<size_t>(length)) != 0)
                return false;
        return true;
    }
};

//==============================================================================
struct BadInvocation
{
    // Used as the gtest case name, so it must be unique within each instantiation and contain only
    // letters, digits and underscores.
    const char* name;
    std::vector<const char*> args; // {in}, {out} and {dir} are replaced by paths in the test folder
    // The cases use 2 for usage errors and 1 for files that cannot be read or written.
    int exitCode;
    const char* fragment;
    // False when the output path cannot hold a file (a missing folder, or a folder itself), so the
    // second run that puts an earlier render there is skipped.
    bool outputCanExist = true;
};

void PrintTo(const BadInvocation& c, std::ostream* os)
{
    *os << c.name << ":";
    for (const auto* arg : c.args)
        *os << " " << arg;
}

std::string invocationName(const ::testing::TestParamInfo<BadInvocation>& info)
{
    return info.param.name;
}

class BadInvocationTest : public RenderBinaryTest, public ::testing::WithParamInterface<BadInvocation>
{
protected:
    void SetUp() override
    {
        RenderBinaryTest::SetUp();
        // The fixture files the cases refer to: a valid mono take, a three-channel take, a text
        // file, a folder named like a WAV, and a symbolic link to the take.
        rendertest::writeWav(file("in.wav"), rendertest::sine(1, 4800, 220.0, rate, 0.3f), rate);
        rendertest::writeWav(file("three.wav"), rendertest::sine(3, 4800, 220.0, rate, 0.3f), rate);
        ASSERT_TRUE(file("notes.txt").replaceWithText("not audio at all"));
        ASSERT_TRUE(file("sub.wav").createDirectory());
        // symlink returns 0 on success. The link lets a case name the input through a different
        // path.
        ASSERT_EQ(::symlink(path("in.wav").toRawUTF8(), path("link.wav").toRawUTF8()), 0);
    }

    // Placeholders are replaced on every call, so the case tables do not depend on where the
    // temporary folder lives.
    juce::StringArray arguments() const
    {
        juce::StringArray args;
        for (const auto* arg : GetParam().args)
            args.add(juce::String(arg)
                         .replace("{in}", path("in.wav"))
                         .replace("{out}", path("out.wav"))
                         .replace("{dir}", folder.getFullPathName()));
        return args;
    }
};

TEST_P(BadInvocationTest, FailsWithOneClearLineAndWritesNothing)
{
    const auto& c = GetParam();
    juce::MemoryBlock inputBefore;
    ASSERT_TRUE(file("in.wav").loadFileAsData(inputBefore));
    // The folder listing taken before the run, so any stray file, a partial output included, shows
    // up as a difference afterwards.
    const auto filesBefore = listFolder();

    const auto result = runRender(arguments());
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_TRUE(result.output.contains(c.fragment)) << result.output;
    // Every refusal begins with the program's name and a colon.
    EXPECT_TRUE(result.output.startsWith("dravenhold-render: ")) << result.output;
    // trimEnd drops the final newline, so any newline left means a second line of output.
    EXPECT_EQ(result.output.trimEnd().indexOfChar('\n'), -1) << result.output;
    EXPECT_EQ(listFolder(), filesBefore);

    if (c.outputCanExist)
    {
        // A second run with an existing output file checks that a refused render leaves a previous
        // file exactly as it was.
        ASSERT_TRUE(file("out.wav").replaceWithText("an earlier render worth keeping"));
        const auto again = runRender(arguments());
        EXPECT_EQ(again.exitCode, c.exitCode) << again.output;
        EXPECT_EQ(file("out.wav").loadFileAsString(), "an earlier render worth keeping");
        // Removed so the folder again matches the listing taken before either run.
        file("out.wav").deleteFile();
        EXPECT_EQ(listFolder(), filesBefore);
    }

    juce::MemoryBlock inputAfter;
    // The input must be byte-identical afterwards, including in OutputIsInput, where it was also
    // named as the output.
    ASSERT_TRUE(file("in.wav").loadFileAsData(inputAfter));
    EXPECT_EQ(inputAfter, inputBefore);
}

// The expected messages list every parameter ID and preset name in full, so renaming one changes
// these expectations. UnknownParameter also passes --plot and --save-state, showing that the
// refusal happens before either file is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInvocationTest,
    ::testing::Values(
        BadInvocation{"MissingInput", {"{dir}/missing.wav", "{out}"}, 1, "does not exist"},
        BadInvocation{"FolderAsInput", {"{dir}/sub.wav", "{out}"}, 1, "is a folder"},
        BadInvocation{"NotAudio", {"{dir}/notes.txt", "{out}"}, 1, "not an audio file"},
        BadInvocation{"ThreeChannels", {"{dir}/three.wav", "{out}"}, 1, "has 3 channels"},
        BadInvocation{
            "UnknownParameter",
            {"--set", "gian=3", "--plot", "{dir}/p.png", "--save-state", "{dir}/s.state", "{in}", "{out}"},
            2,
            "unknown parameter 'gian'; valid IDs: gain, hp, tone, drive, out, temp, volt, volt300, "
            "osEnable, instLine, boost, osX4"},
        BadInvocation{
            "ValueOutOfRange", {"--set", "drive=25", "{in}", "{out}"}, 2, "range of drive: 0 to 20"},
        BadInvocation{"SwitchWord", {"--set", "boost=yes", "{in}", "{out}"}, 2, "on, off, 1 or 0"},
        BadInvocation{"MalformedAt", {"--at", "soon", "drive=3", "{in}", "{out}"}, 2, "--at expects SECONDS"},
        BadInvocation{"AtOutOfRange", {"--at", "0.01", "drive=30", "{in}", "{out}"}, 2, "0 to 20"},
        BadInvocation{"BlockZero", {"--block", "0", "{in}", "{out}"}, 2, "--block must be"},
        BadInvocation{"OutputIsInput", {"{in}", "{in}"}, 2, "same file as INPUT"},
        BadInvocation{"OutputLinksToInput", {"{in}", "{dir}/link.wav"}, 2, "same file as INPUT"},
        BadInvocation{"OutputFolderMissing", {"{in}", "{dir}/no/such/out.wav"}, 1, "does not exist", false},
        BadInvocation{"OutputIsAFolder", {"{in}", "{dir}/sub.wav"}, 1, "is a folder", false},
        BadInvocation{"StateNotAState",
                      {"--state", "{dir}/notes.txt", "{in}", "{out}"},
                      1,
                      "not a saved Dravenhold state"},
        BadInvocation{"UnknownFormat", {"--format", "mp3", "{in}", "{out}"}, 2, "float, pcm24 or pcm16"},
        BadInvocation{
            "UnknownPreset",
            {"--preset", "crunchy", "--plot", "{dir}/p.png", "{in}", "{out}"},
            2,
            "unknown preset 'crunchy'; the factory presets are 'Default Settings', 'Clean Boost', "
            "'Edge of Breakup', 'Classic Crunch', 'Singing Lead', 'Tight Low-Tuned', 'Dying Battery', "
            "'Line Level Grit'"},
        BadInvocation{"PresetAndState",
                      {"--preset", "clean boost", "--state", "{dir}/notes.txt", "{in}", "{out}"},
                      2,
                      "--preset and --state both set every parameter"},
        BadInvocation{"NoOutput", {}, 2, "no OUTPUT"}),
    invocationName);

// The same checks for --benchmark, which takes no INPUT or OUTPUT, so {out} is refused here as an
// extra argument. The instantiation prefix keeps names such as BlockZero distinct from the other
// suite's.
INSTANTIATE_TEST_SUITE_P(
    Benchmark, BadInvocationTest,
    ::testing::Values(
        BadInvocation{"BlockZero",
                      {"--benchmark", "--block", "0"},
                      2,
                      "--block must be a whole number of samples from 1 to 65536, got '0'"},
        BadInvocation{"BlockAboveTheLargest",
                      {"--benchmark", "--block", "65537"},
                      2,
                      "--block must be a whole number of samples from 1 to 65536, got '65537'"},
        BadInvocation{"BlockNotANumber",
                      {"--benchmark", "--block", "fast"},
                      2,
                      "--block must be a whole number of samples from 1 to 65536, got 'fast'"},
        BadInvocation{"UnknownPreset",
                      {"--benchmark", "--preset", "crunchy"},
                      2,
                      "unknown preset 'crunchy'; the factory presets are 'Default Settings', "},
        BadInvocation{"UnknownParameter", {"--benchmark", "--set", "gian=3"}, 2, "unknown parameter 'gian'"},
        BadInvocation{"DurationZero", {"--benchmark", "--duration", "0"}, 2, "--duration must be"},
        BadInvocation{"WithOutput",
                      {"--benchmark", "{out}"},
                      2,
                      "--benchmark plays the built-in phrase and writes no file"},
        BadInvocation{"WithPlot",
                      {"--benchmark", "--plot", "{dir}/p.png"},
                      2,
                      "--benchmark cannot be combined with --plot"},
        BadInvocation{"StateNotAState",
                      {"--benchmark", "--state", "{dir}/notes.txt"},
                      1,
                      "not a saved Dravenhold state"}),
    invocationName);

//==============================================================================
TEST_F(RenderBinaryTest, LatencyIsCompensatedAtFourTimesOversamplingAndKeptWithRaw)
{
    // What the pedal reports at 4x, asked of the pedal itself as a host would.
    QuenfordAudioProcessor pedal;
    // Turns on oversampling and the 4x factor through the parameter tree before prepareToPlay, so
    // the reported latency reflects them.
    for (const auto* id : {ParameterIds::osEnable, ParameterIds::osX4})
        pedal.getParameterTree().getParameter(id)->setValueNotifyingHost(1.0f);
    pedal.setRateAndBufferSizeDetails(rate, 512);
    pedal.prepareToPlay(rate, 512);
    const auto latency = pedal.getLatencySamples();
    ASSERT_GT(latency, 0);

    const auto length = 24000, position = 10000;
    // Even delayed by the latency, the impulse must land before the take ends, so the raw render
    // still contains it.
    ASSERT_LT(latency, length - position);
    writeImpulse("in.wav", length, position);

    // tone=1 is set in both runs; only --raw differs between them.
    const juce::StringArray settings{"--set", "osEnable=on", "--set", "osX4=on", "--set", "tone=1"};
    auto alignedArgs = settings, rawArgs = settings;
    alignedArgs.addArray({path("in.wav"), path("aligned.wav")});
    rawArgs.addArray({"--raw", path("in.wav"), path("raw.wav")});

    const auto alignedRun = runRender(alignedArgs);
    ASSERT_EQ(alignedRun.exitCode, 0) << alignedRun.output;
    // The tool reports the same latency that it compensates.
    EXPECT_TRUE(alignedRun.output.contains("latency " + juce::String(latency) + " samples"))
        << alignedRun.output;
    ASSERT_EQ(runRender(rawArgs).exitCode, 0);

    const auto aligned = rendertest::readWav(file("aligned.wav"));
    const auto raw = rendertest::readWav(file("raw.wav"));
    ASSERT_EQ(aligned.samples.getNumSamples(), length);
    ASSERT_EQ(raw.samples.getNumSamples(), length);
    // A mono input comes out in two channels.
    EXPECT_EQ(aligned.samples.getNumChannels(), 2);

    // The filters around the clipper smear an impulse by a sample or two, no more.
    const auto alignedPeak = rendertest::indexOfPeak(aligned.samples, 0);
    EXPECT_NEAR(alignedPeak, position, 2);
    // The mono take feeds both of the pedal's inputs.
    EXPECT_EQ(rendertest::indexOfPeak(aligned.samples, 1), alignedPeak);
    // Without compensation the same peak arrives exactly latency samples later.
    EXPECT_EQ(rendertest::indexOfPeak(raw.samples, 0), alignedPeak + latency);

    // Compensation drops exactly the latency and nothing else changes.
    EXPECT_TRUE(sameSamples(raw.samples, latency, aligned.samples, 0, length - latency));
}

TEST_F(RenderBinaryTest, AtChangesTakeEffectAtTheRightBlock)
{
    // 480 samples is 10 ms at 48 kHz, so block boundaries fall on multiples of 0.01 s.
    const auto block = 480;
    rendertest::writeWav(file("in.wav"), rendertest::sine(1, 9600, 440.0, rate, 0.3f), rate);
    ASSERT_EQ(runRender({"--block", juce::String(block), path("in.wav"), path("base.wav")}).exitCode, 0);
    const auto base = rendertest::readWav(file("base.wav"));

    // Boundaries worked out by hand: the first multiple of 480 samples at or after the time.
    const struct
    {
        const char* seconds;
        int boundary;
    } cases[] = {{"0", 0}, {"0.1", 4800}, {"0.1001", 5280}, {"0.105", 5280}, {"0.11", 5280}};

    for (const auto& c : cases)
    {
        const auto run = runRender(
            {"--block", juce::String(block), "--at", c.seconds, "out=-12", path("in.wav"), path("at.wav")});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto changed = rendertest::readWav(file("at.wav"));

        // Before the boundary the output is identical to the render without --at, and at the
        // boundary sample it already differs. With boundary 0 the compared window is empty.
        EXPECT_TRUE(sameSamples(changed.samples, 0, base.samples, 0, c.boundary)) << c.seconds;
        EXPECT_NE(changed.samples.getSample(0, c.boundary), base.samples.getSample(0, c.boundary))
            << c.seconds;
    }
}

TEST_F(RenderBinaryTest, SameInputAndSettingsGiveTheSameBytes)
{
    // Same file names in two folders, since the plot's title names the output.
    for (const auto* run : {"first", "second"})
    {
        const auto runFolder = file(run);
        ASSERT_TRUE(runFolder.createDirectory());
        // There is no INPUT, so the demo phrase is rendered, and --plot writes a PNG beside the
        // WAV.
        const auto result = runRender({"--set", "drive=15", "--set", "boost=on", "--plot",
                                       runFolder.getChildFile("take.png").getFullPathName(),
                                       runFolder.getChildFile("take.wav").getFullPathName()});
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    for (const auto* name : {"take.wav", "take.png"})
    {
        juce::MemoryBlock first, second;
        ASSERT_TRUE(file("first").getChildFile(name).loadFileAsData(first));
        ASSERT_TRUE(file("second").getChildFile(name).loadFileAsData(second));
        // Both the WAV and the PNG must match byte for byte across the two runs.
        EXPECT_EQ(first, second) << name;
    }

    // Ten seconds of the demo phrase at the default rate, and a plot that is a real picture.
    const auto rendered = rendertest::readWav(file("first").getChildFile("take.wav"));
    // 480000 samples is 10 s at 48 kHz.
    EXPECT_EQ(rendered.samples.getNumSamples(), 480000);
    EXPECT_EQ(rendered.sampleRate, rate);
    const auto plot = juce::ImageFileFormat::loadFrom(file("first").getChildFile("take.png"));
    EXPECT_EQ(plot.getWidth(), RenderPlot::width);
    EXPECT_EQ(plot.getHeight(), RenderPlot::height);
}

TEST_F(RenderBinaryTest, SavedStateRestoresTheSameRender)
{
    // A stereo take this time.
    rendertest::writeWav(file("in.wav"), rendertest::sine(2, 12000, 196.0, rate, 0.4f), rate);
    const juce::StringArray settings{"--set",    "drive=15", "--set",       "boost=on", "--set",
                                     "tone=0.8", "--set",    "osEnable=on", "--set",    "volt300=off"};

    auto withSettings = settings;
    withSettings.addArray({"--save-state", path("pedal.state"), path("in.wav"), path("set.wav")});
    // This run renders with the --set values and also saves the resulting state.
    ASSERT_EQ(runRender(withSettings).exitCode, 0);
    ASSERT_EQ(runRender({"--state", path("pedal.state"), path("in.wav"), path("restored.wav")}).exitCode, 0);

    juce::MemoryBlock set, restored;
    ASSERT_TRUE(file("set.wav").loadFileAsData(set));
    ASSERT_TRUE(file("restored.wav").loadFileAsData(restored));
    // Loading the state alone must reproduce the same bytes.
    EXPECT_EQ(restored, set);

    // --set applies after --state: the state with the drive turned back down equals setting that directly.
    auto lowerDrive = settings;
    lowerDrive.addArray({"--set", "drive=3", path("in.wav"), path("direct.wav")});
    ASSERT_EQ(runRender(lowerDrive).exitCode, 0);
    ASSERT_EQ(
        runRender({"--state", path("pedal.state"), "--set", "drive=3", path("in.wav"), path("override.wav")})
            .exitCode,
        0);

    juce::MemoryBlock direct, overridden;
    ASSERT_TRUE(file("direct.wav").loadFileAsData(direct));
    ASSERT_TRUE(file("override.wav").loadFileAsData(overridden));
    EXPECT_EQ(overridden, direct);
    // Shows that drive=3 really changed the sound, so the equality above is not trivially true.
    EXPECT_NE(overridden, set);
}

TEST_F(RenderBinaryTest, WritesTheRequestedSampleFormatAtTheInputRate)
{
    const auto inputRate = 44100.0;
    // A 24-bit input at 44.1 kHz. The output keeps the input's rate, while its bit depth and
    // encoding come from --format.
    rendertest::writeWav(file("in.wav"), rendertest::sine(1, 4410, 110.0, inputRate, 0.3f), inputRate, 24);

    const struct
    {
        const char* format;
        int bits;
        bool isFloat;
    } cases[] = {{"float", 32, true}, {"pcm24", 24, false}, {"pcm16", 16, false}};

    for (const auto& c : cases)
    {
        ASSERT_EQ(runRender({"--format", c.format, path("in.wav"), path("out.wav")}).exitCode, 0) << c.format;
        const auto written = rendertest::readWav(file("out.wav"));
        EXPECT_EQ(written.bitsPerSample, c.bits) << c.format;
        EXPECT_EQ(written.usesFloat, c.isFloat) << c.format;
        EXPECT_EQ(written.sampleRate, inputRate) << c.format;
        EXPECT_EQ(written.samples.getNumChannels(), 2) << c.format;
        EXPECT_EQ(written.samples.getNumSamples(), 4410) << c.format;
        // Not silent, so the conversion did not simply write zeros.
        EXPECT_GT(written.samples.getMagnitude(0, 0, 4410), 0.01f) << c.format;
    }
}

TEST_F(RenderBinaryTest, BypassWritesTheInputAsItIs)
{
    const auto take = rendertest::sine(2, 4800, 330.0, rate, 0.25f);
    rendertest::writeWav(file("in.wav"), take, rate);
    ASSERT_EQ(runRender({"--bypass", path("in.wav"), path("out.wav")}).exitCode, 0);

    const auto written = rendertest::readWav(file("out.wav"));
    ASSERT_EQ(written.samples.getNumChannels(), 2);
    ASSERT_EQ(written.samples.getNumSamples(), take.getNumSamples());
    // With --bypass the output is bit-identical to the stereo take.
    EXPECT_TRUE(sameSamples(written.samples, 0, take, 0, take.getNumSamples()));
}

TEST_F(RenderBinaryTest, HelpListsEveryParameterAsItsDefinitionSays)
{
    const auto run = runRender({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.startsWith("Usage: dravenhold-render"));

    // Each parameter's entry, its wrapped lines joined, reads as the definition the plug-in is built from.
    const auto lines = juce::StringArray::fromLines(run.output);
    for (const auto& definition : parameterDefinitions())
    {
        // The last line that starts with two spaces, the ID and a space is taken as the entry.
        auto at = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith("  " + juce::String(definition.id) + " "))
                at = i;
        ASSERT_GE(at, 0) << definition.id;

        auto entry = lines[at];
        // Continuation lines are recognised by a 20-space indent and joined onto the entry with
        // single spaces.
        while (at + 1 < lines.size() && lines[at + 1].startsWith("                    "))
            entry << " " << lines[++at].trim();
        const auto words = juce::StringArray::fromTokens(entry, true);

        // The meaning's whitespace is normalised the same way, so wrapping in help does not affect
        // the comparison.
        const auto meaning = juce::StringArray::fromTokens(juce::CharPointer_UTF8(definition.meaning), true);
        EXPECT_TRUE(entry.trimEnd().endsWith(meaning.joinIntoString(" "))) << entry;
        // A switch must show its default as on or off (a default of 1.0 shows "on"). Other
        // parameters must show it as formatPlainValue prints it.
        EXPECT_TRUE(words.contains(definition.isSwitch
                                       ? (definition.defaultValue > 0.5f ? "on" : "off")
                                       : ParameterSettings::formatPlainValue(definition.defaultValue)))
            << entry;
        // Only the first line of each entry is held to 100 characters.
        EXPECT_LE(lines[at].length(), 100) << lines[at];
    }

    // And the factory presets, by name.
    for (const auto& preset : FactoryPresets::all())
        EXPECT_TRUE(run.output.contains("\n  " + juce::String(preset.name) + "  ")) << preset.name;
}

// The version that the packages and the editor show: the project's one number.
TEST_F(RenderBinaryTest, VersionIsTheProjectsAndHelpOffersIt)
{
    const auto run = runRender({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // The expected first line is one string literal joined with the version macro that the build
    // defines.
    EXPECT_EQ(juce::StringArray::fromLines(run.output)[0],
              "dravenhold-render (Dravenhold) " DRAVENHOLD_VERSION);
    EXPECT_TRUE(runRender({"--help"}).output.contains("\n  --version "));
}

TEST_F(RenderBinaryTest, PresetsAreListedAndPlayAsTheirSettingsDoWithSetOnTop)
{
    const auto list = runRender({"--list-presets"});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    for (const auto& preset : FactoryPresets::all())
        EXPECT_TRUE(list.output.contains("\n  " + juce::String(preset.name) + " ")) << preset.name;

    rendertest::writeWav(file("in.wav"), rendertest::sine(1, 9600, 196.0, rate, 0.4f), rate);
    // The pointer is dereferenced directly, so a preset with this name must exist.
    const auto& crunch = *FactoryPresets::find("Classic Crunch");
    juce::StringArray spelledOut;
    const auto settings = crunch.settings();
    // Spells out the preset as --set arguments, with switches as on or off and other values to two
    // decimals. The switch test indexes parameterDefinitions() by i, so settings() must list
    // parameters in that same order.
    for (size_t i = 0; i < settings.size(); ++i)
        spelledOut.addArray(
            {"--set", juce::String(settings[i].id) + "=" +
                          (parameterDefinitions()[i].isSwitch ? (settings[i].value > 0.5f ? "on" : "off")
                                                              : juce::String(settings[i].value, 2))});

    auto direct = spelledOut;
    direct.addArray({path("in.wav"), path("direct.wav")});
    ASSERT_EQ(runRender(direct).exitCode, 0);
    // Preset names match regardless of case.
    const auto byName = runRender({"--preset", "CLASSIC crunch", path("in.wav"), path("preset.wav")});
    ASSERT_EQ(byName.exitCode, 0) << byName.output;

    juce::MemoryBlock a, b;
    ASSERT_TRUE(file("direct.wav").loadFileAsData(a));
    ASSERT_TRUE(file("preset.wav").loadFileAsData(b));
    EXPECT_EQ(a, b);

    // --set changes a preset further, whatever their order on the command line.
    auto changed = spelledOut;
    changed.addArray({"--set", "drive=2", path("in.wav"), path("direct2.wav")});
    ASSERT_EQ(runRender(changed).exitCode, 0);
    // --set given before --preset still applies on top, and the hyphenated "classic-crunch" also
    // names the preset.
    ASSERT_EQ(
        runRender({"--set", "drive=2", "--preset", "classic-crunch", path("in.wav"), path("preset2.wav")})
            .exitCode,
        0);
    ASSERT_TRUE(file("direct2.wav").loadFileAsData(a));
    ASSERT_TRUE(file("preset2.wav").loadFileAsData(b));
    EXPECT_EQ(a, b);
    ASSERT_TRUE(file("preset.wav").loadFileAsData(a));
    // preset.wav differs from preset2.wav, so drive=2 had an audible effect.
    EXPECT_NE(a, b);
}

//==============================================================================
// The text after a marker in a line of the benchmark's report; fails the test when it is missing.
juce::String after(const juce::String& line, const juce::String& marker)
{
    // When the marker is missing the result is an empty string, whose getDoubleValue is 0.
    EXPECT_TRUE(line.contains(marker)) << "'" << marker << "' missing from: " << line;
    return line.fromFirstOccurrenceOf(marker, false, false);
}

TEST_F(RenderBinaryTest, BenchmarkPrintsTheRealtimeFactorAndTheTimePerBlockAndWritesNothing)
{
    const auto blockSize = 256;
    const auto seconds = 0.5;
    const auto run =
        runRenderIn(folder, {"--benchmark", "--block", juce::String(blockSize), "--duration",
                             juce::String(seconds), "--preset", "classic crunch", "--set", "drive=2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(listFolder().isEmpty()) << listFolder().joinIntoString(", ");

    const auto lines = juce::StringArray::fromLines(run.output.trimEnd());
    ASSERT_EQ(lines.size(), 5) << run.output;

    // Whole blocks, enough to cover the duration.
    const auto blocks = static_cast<int>(std::ceil(seconds * rate / blockSize));
    // 256 samples at 48 kHz last about 5333.33 us.
    const auto blockMicroseconds = 1.0e6 * blockSize / rate;
    EXPECT_TRUE(lines[0].startsWith("Benchmark: ")) << lines[0];
    EXPECT_NEAR(after(lines[0], "Benchmark: ").getDoubleValue(), blocks * blockSize / rate, 0.005);
    EXPECT_TRUE(lines[0].contains(", 48000 Hz stereo, " + juce::String(blocks) + " blocks of " +
                                  juce::String(blockSize) + " samples"))
        << lines[0];
    EXPECT_NEAR(after(lines[0], "samples (").getDoubleValue(), blockMicroseconds, 0.05);

    // The settings timed are the preset's with the --set on top.
    QuenfordAudioProcessor pedal;
    // Builds the expected settings in the order the tool must use: the preset first, then the
    // --set value on top.
    PresetFiles::apply(*FactoryPresets::find("Classic Crunch"), pedal);
    const ParameterSettings parameters(pedal);
    parameters.resolve({"drive", "2"}).apply();
    EXPECT_EQ(lines[1], "Settings: preset Classic Crunch, " + parameters.describeCurrentValues());

    EXPECT_TRUE(lines[2].startsWith("Realtime factor: ")) << lines[2];
    const auto cpuFactor = after(lines[2], "Realtime factor: ").getDoubleValue();
    const auto wallFactor = after(lines[2], "x by thread CPU time, ").getDoubleValue();
    EXPECT_GT(cpuFactor, 0.0);
    EXPECT_GT(wallFactor, 0.0);
    EXPECT_TRUE(lines[2].contains("x by wall-clock time")) << lines[2];

    // Each time per block in microseconds, then as a share of the block's length.
    EXPECT_TRUE(lines[3].startsWith("Time per block (thread CPU time): ")) << lines[3];
    EXPECT_NEAR(after(lines[3], "of the block's ").getDoubleValue(), blockMicroseconds, 0.05);
    std::map<juce::String, double> times;
    for (const auto* label : {"mean ", "99th percentile ", "worst "})
    {
        const auto entry = after(lines[3], label);
        const auto microseconds = entry.getDoubleValue();
        const auto percent = entry.fromFirstOccurrenceOf(" us (", false, false).getDoubleValue();
        EXPECT_GT(microseconds, 0.0) << label;
        // Printed to 0.1 us and 0.01 %.
        EXPECT_NEAR(percent, 100.0 * microseconds / blockMicroseconds, 0.01) << label << lines[3];
        times[label] = microseconds;
    }
    EXPECT_LE(times["mean "], times["worst "]);
    EXPECT_LE(times["99th percentile "], times["worst "]);

    // Audio time over CPU time is the block's length over the mean time per block, within the rounding of
    // the printed mean (0.05 us) and factor (0.05).
    const auto mean = times["mean "];
    // The largest error in blockMicroseconds / mean when the true mean is up to 0.05 us below the
    // printed one, plus the factor's own printed rounding.
    const auto rounding = blockMicroseconds / (mean - 0.05) - blockMicroseconds / mean + 0.05;
    EXPECT_NEAR(cpuFactor, blockMicroseconds / mean, rounding);

    EXPECT_TRUE(lines[4].contains(" ns of thread CPU time, ")) << lines[4];
}

TEST_F(RenderBinaryTest, HelpOffersTheBenchmarkInTheFormTheManualPageIsMadeFrom)
{
    const auto help = runRender({"--help"}).output;
    // help2man reads further usage lines from "  or:".
    EXPECT_TRUE(help.startsWith("Usage: dravenhold-render [options] [INPUT] OUTPUT.wav\n"
                                "  or:  dravenhold-render --benchmark [options]\n"))
        << help;
    EXPECT_TRUE(help.contains("\n  --benchmark ")) << help;
    EXPECT_TRUE(help.contains("\n  --duration SECONDS ")) << help;
    // An example benchmark command line must also appear in help, indented as one.
    EXPECT_TRUE(help.contains("\n  dravenhold-render --benchmark ")) << help;
}
} // namespace
