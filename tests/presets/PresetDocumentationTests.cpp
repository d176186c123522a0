// The presets page's table says what the factory preset table says, row for row, so the two cannot drift
// apart: a changed value, a renamed preset or one added without its row shows here.
#include "Parameters.h"
#include "presets/FactoryPresets.h"
#include "support/DocumentedNumber.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

namespace
{
// "Gain 9 dB", "Tone 0.62", "Power Volt off": one parameter as the page names it.
juce::String settingText(const ParameterDefinition& definition, float value)
{
    if (definition.isSwitch)
        return juce::String(definition.name) + (value > 0.5f ? " on" : " off");

    const juce::String unit =
        *definition.unit != 0 ? " " + juce::String(juce::CharPointer_UTF8(definition.unit)) : "";
    return juce::String(definition.name) + " " + documentedNumber(value) + unit;
}

// | name | the parameters away from their defaults, in host order | description |
juce::String rowFor(const FactoryPreset& preset)
{
    juce::StringArray changed;
    const auto settings = preset.settings();
    for (const auto& definition : parameterDefinitions())
        for (const auto& setting : settings)
            if (juce::String(setting.id) == definition.id && setting.value != definition.defaultValue)
                changed.add(settingText(definition, setting.value));

    const auto settingsText =
        changed.isEmpty() ? juce::String("every parameter at its default") : changed.joinIntoString(", ");
    return "| " + juce::String(preset.name) + " | " + settingsText + " | " +
           juce::String(juce::CharPointer_UTF8(preset.description)) + " |";
}

// The table's rows under its header line, the rule left out.
juce::StringArray presetRows(const juce::StringArray& lines)
{
    juce::StringArray rows;
    auto inside = false;
    for (const auto& line : lines)
    {
        if (!inside)
        {
            inside = line.startsWith("| preset | settings");
            continue;
        }
        if (!line.startsWith("|"))
            break;
        if (!line.startsWith("|---"))
            rows.add(line);
    }
    return rows;
}
} // namespace

TEST(FactoryPresetDocumentation, ThePresetsPageTableIsTheFactoryTable)
{
    const auto page = juce::File(testPaths::testDataDir()).getSiblingFile("docs").getChildFile("presets.md");
    ASSERT_TRUE(page.existsAsFile());
    const auto rows = presetRows(juce::StringArray::fromLines(page.loadFileAsString()));

    // Every preset in the table's order, and no row for a preset the code no longer has.
    const auto& presets = FactoryPresets::all();
    ASSERT_EQ(static_cast<size_t>(rows.size()), presets.size());
    for (size_t i = 0; i < presets.size(); ++i)
        EXPECT_EQ(rows[static_cast<int>(i)], rowFor(presets[i]));
}
