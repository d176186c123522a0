// The README, the pages in docs/ and the committed datasheet quote corner frequencies, the open band and
// latencies; these tests measure them afresh from the processor, so that no text can drift from the code.

#include "Datasheet.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

namespace
{
using namespace datasheet;

// Paths are relative to the source tree's root. A missing file loads as an empty string, so a test
// then fails on a table or a count it cannot find.
juce::String sourceFile(const char* relativePath)
{
    return juce::File(testPaths::sourceDir()).getChildFile(relativePath).loadFileAsString();
}

std::string plain(const juce::String& text)
{
    return text.toStdString();
}

// "407 Hz", "1.35 kHz" -> hertz.
double hertz(const std::string& number, const std::string& unit)
{
    return std::stod(number) * (unit == "kHz" ? 1000.0 : 1.0);
}

// The lines of a Markdown table whose header line contains a phrase: header first, rule skipped.
juce::StringArray tableAfter(const juce::String& document, const juce::String& headerPhrase)
{
    // The first line that starts with '|' and contains the phrase opens the table, and the first
    // line that does not start with '|' ends it. Only the first such table is read. Separator rows
    // are dropped, so rows[0] is the header and data starts at index 1.
    juce::StringArray rows;
    auto inside = false;
    for (const auto& line : juce::StringArray::fromLines(document))
    {
        if (!inside)
        {
            inside = line.startsWith("|") && line.contains(headerPhrase);
            if (inside)
                rows.add(line);
            continue;
        }
        if (!line.startsWith("|"))
            break;
        if (!line.startsWith("| ---") && !line.startsWith("|---"))
            rows.add(line);
    }
    return rows;
}

juce::StringArray cells(const juce::String& row)
{
    juce::StringArray result;
    // The outer pipes are stripped and the rest split on the inner ones, each cell trimmed: "| 80
    // | 305 Hz |" gives "80" and "305 Hz".
    result.addTokens(row.trim().trimCharactersAtStart("|").trimCharactersAtEnd("|"), "|", "");
    result.trim();
    return result;
}

// "corner at knob" pairs quoted in one parameter-table row: "... 75 Hz at 80, 305 Hz at 300 ...".
std::map<float, double> cornersInParameterRow(const juce::String& readme, const juce::String& id)
{
    // If several rows name the id, the last one wins. If none does, the text is empty and the map
    // stays empty.
    juce::String row;
    for (const auto& line : juce::StringArray::fromLines(readme))
        if (line.startsWith("|") && line.contains("| `" + id + "` |"))
            row = line;

    std::map<float, double> corners;
    const auto text = plain(row);
    // Each match maps the knob position to hertz: "305 Hz at 300" sets corners[300] = 305, and
    // "1.35 kHz at 0.5" sets corners[0.5] = 1350.
    const std::regex pair(R"(([0-9]+(?:\.[0-9]+)?) (Hz|kHz) at ([0-9]+(?:\.[0-9]+)?))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it)
        corners[std::stof((*it)[3].str())] = hertz((*it)[1].str(), (*it)[2].str());
    return corners;
}

// The corner table of the datasheet: knob position -> corner, the reference row left out.
std::map<float, double> cornersInDatasheetTable(const juce::String& datasheet, const juce::String& header)
{
    std::map<float, double> corners;
    const auto rows = tableAfter(datasheet, header);
    const std::regex corner(R"(([0-9]+(?:\.[0-9]+)?) (Hz|kHz))");
    // Starts past the header. regex_match needs the whole second cell to be a number and a unit,
    // so the "reference" row never enters the map.
    for (auto i = 1; i < rows.size(); ++i)
    {
        const auto c = cells(rows[i]);
        std::smatch match;
        const auto text = plain(c[1]);
        if (std::regex_match(text, match, corner))
            corners[c[0].getFloatValue()] = hertz(match[1].str(), match[2].str());
    }
    return corners;
}

// One case of the parameterised test: the README parameter id, a phrase of the datasheet's
// corner-table header, the positions both documents must quote, and the function that measures the
// corner at a position.
struct Knob
{
    const char* id;
    const char* datasheetHeader;
    std::vector<float> positions; // those the datasheet measures against the open knob
    double (*measure)(float);
};

const Knob knobs[] = {
    {"tone", "corner against Tone 1", {0.0f, 0.25f, 0.5f, 0.75f}, toneCorner},
    {"hp", "corner against HighPass 20 Hz", {80.0f, 300.0f, 1200.0f}, highPassCorner},
};

// Lets GoogleTest name a Knob by its id in failure output instead of dumping its bytes.
void PrintTo(const Knob& knob, std::ostream* os)
{
    *os << knob.id;
}

class KnobCorners : public ::testing::TestWithParam<Knob>
{
};

TEST_P(KnobCorners, TheReadmeAndTheDatasheetQuoteWhatTheProcessorMeasures)
{
    const auto& knob = GetParam();
    const auto inReadme = cornersInParameterRow(sourceFile("README.md"), knob.id);
    const auto inDatasheet =
        cornersInDatasheetTable(sourceFile("docs/datasheet/datasheet.md"), knob.datasheetHeader);

    // Every measured position quoted, and nothing else.
    std::vector<float> readmePositions, datasheetPositions;
    for (const auto& [position, corner] : inReadme)
        readmePositions.push_back(position);
    for (const auto& [position, corner] : inDatasheet)
        datasheetPositions.push_back(position);
    // std::map iterates keys in ascending order, so positions must be listed ascending to compare
    // equal.
    EXPECT_EQ(readmePositions, knob.positions);
    EXPECT_EQ(datasheetPositions, knob.positions);

    for (const auto position : knob.positions)
    {
        const auto measured = knob.measure(position);
        SCOPED_TRACE(std::string(knob.id) + " at " + std::to_string(position) + ": measured " +
                     std::to_string(measured) + " Hz");
        ASSERT_EQ(inReadme.count(position), 1u);
        ASSERT_EQ(inDatasheet.count(position), 1u);
        // Each document may differ from a fresh measurement by 5 %, but the two documents must
        // quote exactly the same figure.
        EXPECT_NEAR(inReadme.at(position), measured, 0.05 * measured);
        EXPECT_NEAR(inDatasheet.at(position), measured, 0.05 * measured);
        // The README takes its figures from the generated table.
        EXPECT_DOUBLE_EQ(inReadme.at(position), inDatasheet.at(position));
    }
}

// Test names come from the id: "hp" becomes HighPass, anything else Tone.
INSTANTIATE_TEST_SUITE_P(ToneAndHighPass, KnobCorners, ::testing::ValuesIn(knobs),
                         [](const ::testing::TestParamInfo<Knob>& info)
                         { return std::string(info.param.id) == "hp" ? "HighPass" : "Tone"; });

TEST(OpenBand, TheDatasheetQuotesTheWholePedalsBandAsMeasured)
{
    const auto rows = tableAfter(sourceFile("docs/datasheet/datasheet.md"), "within 3 dB of its peak");
    // A header plus one row each for Inst and Line.
    ASSERT_EQ(rows.size(), 3) << "the datasheet's table of the pedal's band, knobs open";

    // Captures the first two number-and-unit pairs in the cell with no digits between them: "80 Hz
    // to 6.1 kHz" gives 80 and 6100.
    const std::regex band(R"(([0-9]+(?:\.[0-9]+)?) (Hz|kHz)[^0-9]+([0-9]+(?:\.[0-9]+)?) (Hz|kHz))");
    for (auto i = 1; i < rows.size(); ++i)
    {
        const auto c = cells(rows[i]);
        const auto line = c[0] == "Line";
        ASSERT_TRUE(line || c[0] == "Inst") << c[0];

        std::smatch match;
        const auto text = plain(c[c.size() - 1]);
        ASSERT_TRUE(std::regex_search(text, match, band)) << text;
        const auto measured = openBand(line);
        EXPECT_NEAR(hertz(match[1].str(), match[2].str()), measured.lowHz, 0.05 * measured.lowHz) << c[0];
        EXPECT_NEAR(hertz(match[3].str(), match[4].str()), measured.highHz, 0.05 * measured.highHz) << c[0];
    }
}

//==============================================================================
int factorOf(const juce::String& cell)
{
    // "off" is factor 1; any other cell reads its leading integer, so "2x" gives 2.
    if (cell.startsWith("off"))
        return 1;
    return cell.getIntValue();
}

void expectLatencyTable(const juce::String& document, const juce::String& header)
{
    const auto rows = tableAfter(document, header);
    ASSERT_GE(rows.size(), 4) << "no latency table under '" << header << "'";

    // The rates from the header's "at 44.1 kHz" columns.
    std::map<int, double> rateOfColumn;
    const auto head = cells(rows[0]);
    for (auto c = 0; c < head.size(); ++c)
        if (head[c].startsWith("at ") && head[c].endsWith("kHz"))
            rateOfColumn[c] = 1000.0 * head[c].fromFirstOccurrenceOf("at ", false, false).getDoubleValue();
    ASSERT_EQ(rateOfColumn.size(), 3u);

    std::vector<int> factors;
    for (auto i = 1; i < rows.size(); ++i)
    {
        const auto c = cells(rows[i]);
        const auto factor = factorOf(c[0]);
        factors.push_back(factor);
        const auto quotedSamples = c[1].upToFirstOccurrenceOf(" samples", false, false).getIntValue();
        ASSERT_TRUE(c[1].endsWith(" samples")) << c[1];

        for (const auto& [column, rate] : rateOfColumn)
        {
            const auto reported = reportedLatency(setups::oversampling(factor), rate);
            EXPECT_EQ(quotedSamples, reported) << "factor " << factor << " at " << rate;
            const auto ms = juce::String(1000.0 * reported / rate, 2) + " ms";
            EXPECT_EQ(c[column], reported == 0 ? juce::String("0 ms") : ms)
                << "factor " << factor << " at " << rate;
        }
    }
    EXPECT_EQ(factors, (std::vector<int>{1, 2, 4}));
}

TEST(Latency, TheReadmeTableIsWhatTheProcessorReports)
{
    expectLatencyTable(sourceFile("README.md"), "| oversampling | reported latency |");
}

// "(121 samples with oversampling on)", "121 samples with 4× oversampling", wrapped or not: how many a
// document mentions, each checked against what the processor reports.
int checkLatencyMentions(const juce::String& document, const juce::String& name)
{
    // The words may be split by any whitespace, including line breaks. An optional 2 or 4,
    // followed by any non-space characters, names the factor. A mention naming no factor must hold
    // for both 2x and 4x, always at 48 kHz.
    const auto text = plain(document);
    const std::regex mention(R"(([0-9]+)\s+samples\s+with\s+(?:([24])\S*\s+)?oversampling)");
    auto mentions = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), mention); it != std::sregex_iterator();
         ++it)
    {
        ++mentions;
        const auto quoted = std::stoi((*it)[1].str());
        const auto factors =
            (*it)[2].matched ? std::vector<int>{std::stoi((*it)[2].str())} : std::vector<int>{2, 4};
        for (const auto factor : factors)
            EXPECT_EQ(quoted, reportedLatency(setups::oversampling(factor), 48000.0))
                << name << ": " << (*it)[0].str();
    }
    return mentions;
}

TEST(Latency, EveryLatencyTheDocumentationMentionsInTextIsReported)
{
    // The README must mention a latency at least once; a page in docs/ may mention none, but every
    // mention found is checked.
    EXPECT_GE(checkLatencyMentions(sourceFile("README.md"), "README.md"), 1);

    // The pages the README points to for the rest.
    const auto pages = juce::File(testPaths::sourceDir())
                           .getChildFile("docs")
                           .findChildFiles(juce::File::findFiles, false, "*.md");
    EXPECT_FALSE(pages.isEmpty());
    for (const auto& page : pages)
        checkLatencyMentions(page.loadFileAsString(), "docs/" + page.getFileName());
}

TEST(Latency, TheDatasheetTableIsWhatTheProcessorReports)
{
    const auto rows = tableAfter(sourceFile("docs/datasheet/datasheet.md"), "| oversampling | sample rate |");
    // A header plus nine rows. Factor and rate come from each row itself, so the test checks
    // whichever combinations the table lists.
    ASSERT_EQ(rows.size(), 10);
    for (auto i = 1; i < rows.size(); ++i)
    {
        const auto c = cells(rows[i]);
        const auto factor = factorOf(c[0]);
        const auto rate = 1000.0 * c[1].getDoubleValue();
        const auto reported = reportedLatency(setups::oversampling(factor), rate);
        EXPECT_EQ(c[2], juce::String(reported) + " samples") << rows[i];
        EXPECT_EQ(c[3], juce::String(1000.0 * reported / rate, 2) + " ms") << rows[i];
    }
}
} // namespace
