// The README's parameter table says what the definitions say, row for row, so the two cannot drift apart
// (the renderer's help is printed from the definitions and tested there).
#include "Parameters.h"
#include "support/DocumentedNumber.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

namespace
{
// The row as the README writes it, up to the end of the definition's meaning:
// | # | `id` | name | range | default | what it does
juce::String rowFor(size_t index, const ParameterDefinition& definition)
{
    const juce::String dash(juce::CharPointer_UTF8(" \xe2\x80\x93 "));
    const juce::String unit =
        *definition.unit != 0 ? " " + juce::String(juce::CharPointer_UTF8(definition.unit)) : "";
    const auto range = definition.isSwitch ? juce::String("off / on")
                                           : documentedNumber(definition.minimum) + dash +
                                                 documentedNumber(definition.maximum) + unit;
    const auto defaultText = definition.isSwitch ? juce::String(definition.defaultValue > 0.5f ? "on" : "off")
                                                 : documentedNumber(definition.defaultValue);
    return "| " + juce::String(static_cast<int>(index)) + " | `" + definition.id + "` | " + definition.name +
           " | " + range + " | " + defaultText + " | " +
           juce::String(juce::CharPointer_UTF8(definition.meaning));
}
} // namespace

TEST(ParameterDocumentation, TheReadmeTableRowsAreTheDefinitions)
{
    const auto readme = juce::File(testPaths::testDataDir()).getSiblingFile("README.md");
    ASSERT_TRUE(readme.existsAsFile());
    const auto lines = juce::StringArray::fromLines(readme.loadFileAsString());

    // A row says what the definition says; after "; " it may add what the datasheet measured.
    const auto& definitions = parameterDefinitions();
    for (size_t i = 0; i < definitions.size(); ++i)
    {
        const auto row = rowFor(i, definitions[i]);
        auto found = false;
        for (const auto& line : lines)
            found = found || line == row + " |" || (line.startsWith(row + "; ") && line.endsWith(" |"));
        EXPECT_TRUE(found) << "README lacks the row\n" << row << " |";
    }
}
