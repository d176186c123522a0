/*
 * Checks that the plugin editor is a fixed 720 by 400 window whatever size a host asks for, and
 * that its knobs, switches, LEDs and Info button sit at set places and follow their parameters
 * both ways. The checks run on the editor held by EditorFixture. Several checks read pixels from
 * snapshot() images and compare an area against reference images with showsFirstRatherThanSecond,
 * or against a second rendering. The knob table relies on directChildren returning the sliders in
 * the order the editor adds them, so knobRows[i] describes knobs[i].
 */
#include "editor/EditorTestSupport.h"

#include "BinaryData.h"
#include "Parameters.h"

#include <cmath>

using namespace editortest;

namespace
{
// Expected bounds of one rotary knob; entries are matched to the editor's sliders by position in
// the table, not by parameter.
struct KnobRow
{
    const char* parameterId;
    juce::Rectangle<int> bounds;
};

// Back to front, as the editor adds them.
const KnobRow knobRows[] = {
    {ParameterIds::gain, {13, 149, 107, 107}},  {ParameterIds::hp, {159, 149, 107, 107}},
    {ParameterIds::tone, {306, 149, 107, 107}}, {ParameterIds::drive, {452, 149, 107, 107}},
    {ParameterIds::out, {598, 149, 107, 107}},  {ParameterIds::temp, {463, 26, 77, 77}},
    {ParameterIds::volt, {616, 26, 77, 77}},
};

// Expected placement of one toggle switch, found by its button text, and of the LED that follows
// it.
struct SwitchRow
{
    const char* parameterId;
    const char* buttonText;
    juce::Rectangle<int> bounds;
    int ledIndex; // among the LEDs in the order they are added, -1 for none
    juce::Rectangle<int> ledBounds;
};

// Each LED sits just left of its switch on the same row, e.g. the BATTERY LED at x 382 beside the
// switch at x 410; rows with ledIndex -1 have no LED and an empty ledBounds that is never checked.
const SwitchRow switchRows[] = {
    {ParameterIds::instLine, "INST/LINE", {75, 20, 24, 24}, -1, {}},
    {ParameterIds::volt300, "BATTERY", {410, 340, 24, 24}, 0, {382, 340, 24, 24}},
    {ParameterIds::boost, "BOOST", {56, 45, 24, 24}, 1, {28, 45, 24, 24}},
    {ParameterIds::osEnable, "OS", {555, 340, 24, 24}, 2, {526, 340, 24, 24}},
    {ParameterIds::osX4, "X2", {651, 340, 24, 24}, -1, {}},
};

// Linear search over the editor's direct children only, so a toggle nested inside another
// component is not found; returns the first toggle with that text, or null when none matches.
juce::ToggleButton* findSwitch(juce::Component& editor, const juce::String& text)
{
    for (auto* toggle : directChildren<juce::ToggleButton>(editor))
        if (toggle->getButtonText() == text)
            return toggle;

    return nullptr;
}

// Direction of the knob's pointer line in clock hours (12 at the top, clockwise). Only the face turns, so
// the pixels that are much brighter than in a rendering with the knob elsewhere belong to the pointer; the
// fixed light and sheen cancel out. The ring holds the pointer but neither the centre nor the knurled rim.
double pointerHour(const juce::Image& snapshot, const juce::Image& elsewhere, juce::Rectangle<int> knob)
{
    const double cx = knob.getX() + knob.getWidth() / 2.0;
    const double cy = knob.getY() + knob.getHeight() / 2.0;
    // The radius comes from the width alone, which fits because every knob checked here is square.
    const double radius = knob.getWidth() / 2.0;
    juce::Point<double> sum;
    int count = 0;

    for (int y = knob.getY(); y < knob.getBottom(); ++y)
    {
        for (int x = knob.getX(); x < knob.getRight(); ++x)
        {
            const juce::Point<double> offset(x + 0.5 - cx, y + 0.5 - cy);
            const double distance = offset.getDistanceFromOrigin();
            // A positive value means the pixel is brighter in the snapshot than in the other
            // rendering; darker pixels are dropped by the threshold below.
            const float gain = brightness(snapshot.getPixelAt(x, y)) - brightness(elsewhere.getPixelAt(x, y));

            // The ring from 0.2 to 0.75 of the radius skips the centre and the rim, and a
            // brightness rise above 60 keeps out noise from the fixed lighting.
            if (distance > 0.2 * radius && distance < 0.75 * radius && gain > 60.0f)
            {
                // Unit direction vectors weighted by their brightness gain, so the sum points
                // along the brightest part of the pointer.
                sum += offset / distance * (double)gain;
                ++count;
            }
        }
    }

    // Too few pointer pixels to trust: -1 can never lie within the 0.3 hour tolerance used by the
    // tests, so that case fails.
    if (count < 5)
        return -1.0;

    // Clockwise from 12 o'clock, with y growing downwards.
    double angle = std::atan2(sum.x, -sum.y);

    if (angle < 0.0)
        angle += juce::MathConstants<double>::twoPi;

    const double hour = angle / juce::MathConstants<double>::twoPi * 12.0;
    // Angles just right of 12 o'clock map to 12.0 to 12.5 rather than 0 to 0.5, so a pointer at 12
    // compares near 12.0; e.g. 0.1 becomes 12.1 while 11.9 stays.
    return hour < 0.5 ? hour + 12.0 : hour;
}

// Plain alias of EditorFixture so these tests group under their own name.
class EditorTest : public EditorFixture
{
};
} // namespace

TEST_F(EditorTest, IsAFixedSizeWindowWhateverItsHostAsks)
{
    // The editor is already 720 by 400 at the origin before any host request.
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 720, 400));
    EXPECT_FALSE(editor->isResizable());
    EXPECT_TRUE(findAll<juce::ResizableCornerComponent>(*editor).empty());
    EXPECT_TRUE(findAll<juce::ResizableBorderComponent>(*editor).empty());

    // Inside a host's window that imposes other sizes, directly or through the editor's constrainer.
    juce::Component hostWindow;
    hostWindow.setSize(2000, 2000);
    // The local window stands in for a host that can give the editor far more room than it uses.
    hostWindow.addAndMakeVisible(*editor);
    const auto before = snapshot();

    for (const auto& size : {juce::Rectangle<int>(0, 0, 1000, 1000), juce::Rectangle<int>(0, 0, 1440, 800),
                             juce::Rectangle<int>(0, 0, 540, 300), juce::Rectangle<int>(0, 0, 10, 10)})
    {
        SCOPED_TRACE(size.toString());
        // Both a plain resize and one through the constrainer must snap back to 720 by 400, and
        // the first knob keeps its unscaled place, which shows the layout is not rescaled.
        editor->setBounds(size);
        EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 720, 400));
        editor->setBoundsConstrained(size);
        EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 720, 400));
        EXPECT_EQ(directChildren<juce::Slider>(*editor).front()->getBounds(),
                  juce::Rectangle<int>(13, 149, 107, 107));
    }

    const auto after = snapshot();
    ASSERT_EQ(after.getBounds(), before.getBounds());
    int differing = 0;

    // Any pixel that changed would show that one of the rejected sizes left a trace in the
    // rendering.
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            differing += before.getPixelAt(x, y) != after.getPixelAt(x, y) ? 1 : 0;

    EXPECT_EQ(differing, 0);
    // Detaches the fixture's editor from the window before that window goes out of scope.
    hostWindow.removeChildComponent(editor);
}

TEST_F(EditorTest, AnImposedSizeLeavesTheOpenOverlayInFrontOfEveryControl)
{
    editor->showInfoDialog();
    auto* open = overlay();
    ASSERT_NE(open, nullptr);

    // The imposed size is rejected, so the editor stays 720 by 400 and the overlay keeps covering
    // it exactly.
    editor->setSize(1000, 1000);
    EXPECT_EQ(editor->getChildren().getLast(), open);
    EXPECT_EQ(open->getBounds(), juce::Rectangle<int>(0, 0, 720, 400));
    // Where the Info button sits, below the overlay.
    EXPECT_EQ(editor->getComponentAt(188, 31), open);
}

TEST(EditorSettingsTest, NoEditorSizeIsReadFromOrWrittenToTheUserSettings)
{
    const ScopedHome home;
    const auto folder = juce::File("~/.config/Quenford");
    const auto leftOver = folder.getChildFile("Dravenhold").getChildFile("Dravenhold.settings");
    // Creates its own processor and editor, tries a resize, destroys the editor, then waits so
    // that any save scheduled for later would already have happened.
    const auto openAndClose = []
    {
        QuenfordAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 720, 400));
        editor->setSize(1080, 600);
        EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 720, 400));
        editor.reset();
        // Longer than any delayed save.
        pumpFor(std::chrono::milliseconds(700));
    };

    // Nothing is created where an earlier version kept the size.
    openAndClose();
    // No settings folder is created.
    EXPECT_FALSE(folder.exists());

    // A size of 150 % left there by an earlier version is neither used nor touched.
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE "
                              "name=\"editorScale\" val=\"1.5\"/>\n</PROPERTIES>\n";
    // Puts a settings file in place holding an editorScale of 1.5.
    ASSERT_TRUE(leftOver.create());
    ASSERT_TRUE(leftOver.replaceWithText(text, false, false, "\n"));
    const auto written = leftOver.getLastModificationTime();
    openAndClose();
    EXPECT_EQ(leftOver.loadFileAsString(), text);
    EXPECT_EQ(leftOver.getLastModificationTime(), written);
    // The recursive listing finds just the Dravenhold folder and the file, so nothing new was
    // written beside it.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFilesAndDirectories, true).size(), 2);
}

TEST_F(EditorTest, KnobsSitAtTheirPlacesAndFollowTheirParameters)
{
    const auto knobs = directChildren<juce::Slider>(*editor);
    // A count mismatch would make the index pairing below meaningless, hence a fatal assertion.
    ASSERT_EQ(knobs.size(), std::size(knobRows));

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& row = knobRows[i];
        SCOPED_TRACE(row.parameterId);
        auto* knob = knobs[i];

        EXPECT_EQ(knob->getBounds(), row.bounds);
        EXPECT_TRUE(knob->isVisible());
        EXPECT_EQ(knob->getSliderStyle(), juce::Slider::Rotary);
        EXPECT_EQ(knob->getTextBoxPosition(), juce::Slider::NoTextBox);

        for (const float normalised : {0.0f, 0.3f, 1.0f})
        {
            // Setting the parameter must move the slider to the same plain value.
            setParameter(row.parameterId, normalised);
            // The tolerance grows with the slider's maximum; e.g. a maximum of 10 allows a
            // difference of 0.0011.
            EXPECT_NEAR(knob->getValue(), parameter(row.parameterId).convertFrom0to1(normalised),
                        1.0e-4 * (1.0 + std::abs(knob->getMaximum())));
        }
    }
}

TEST_F(EditorTest, SwitchesAndLedsSitAtTheirPlacesAndFollowTheirParameters)
{
    const auto leds = directChildren<QuenfordAudioProcessorEditor::Led>(*editor);
    // LEDs are indexed by SwitchRow::ledIndex in the order the editor adds them.
    ASSERT_EQ(leds.size(), 3u);

    for (const auto& row : switchRows)
    {
        SCOPED_TRACE(row.parameterId);
        auto* toggle = findSwitch(*editor, row.buttonText);
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->getBounds(), row.bounds);

        // On first, then off, so each switch ends its row switched off.
        for (const float normalised : {1.0f, 0.0f})
        {
            setParameter(row.parameterId, normalised);
            EXPECT_EQ(toggle->getToggleState(), normalised > 0.5f);

            if (row.ledIndex >= 0)
            {
                // The cast is valid only because ledIndex was checked to be non-negative.
                EXPECT_EQ(leds[(size_t)row.ledIndex]->isOn, normalised > 0.5f);
            }
        }

        if (row.ledIndex >= 0)
        {
            EXPECT_EQ(leds[(size_t)row.ledIndex]->getBounds(), row.ledBounds);
        }
    }
}

TEST_F(EditorTest, InfoButtonSitsInFrontAtItsPlace)
{
    // The Info button is the last child, so it is drawn in front of every other control.
    auto* info = dynamic_cast<juce::TextButton*>(editor->getChildren().getLast());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getButtonText(), "Info");
    EXPECT_EQ(info->getName(), "Info");
    EXPECT_EQ(info->getBounds(), juce::Rectangle<int>(160, 20, 56, 22));
    // A click must not latch the button.
    EXPECT_FALSE(info->getClickingTogglesState());
}

TEST_F(EditorTest, ClickingASwitchWritesItsParameterAndItsLedFollows)
{
    auto* boost = findSwitch(*editor, "BOOST");
    ASSERT_NE(boost, nullptr);
    auto& boostParameter = parameter(ParameterIds::boost);
    // Boost starts off, so the first click turns it on and the second turns it off again.
    ASSERT_LT(boostParameter.getValue(), 0.5f);

    for (const bool expected : {true, false})
    {
        boost->triggerClick();
        // Runs queued messages so that parameter and repaint updates are handled before the
        // checks.
        pumpMessages();
        EXPECT_EQ(boostParameter.getValue() > 0.5f, expected);

        const auto image = snapshot();
        // The boost LED's area must match the lit reference exactly when the parameter is on.
        EXPECT_EQ(showsFirstRatherThanSecond(image, {28, 45, 24, 24}, ledOn(), ledOff()), expected);
    }
}

TEST_F(EditorTest, AtDefaultsOnlyTheBatteryLedIsLit)
{
    const auto image = snapshot();
    // Only the battery switch's LED is lit at defaults; boost and oversampling are unlit.
    EXPECT_TRUE(showsFirstRatherThanSecond(image, {382, 340, 24, 24}, ledOn(), ledOff()));
    EXPECT_TRUE(showsFirstRatherThanSecond(image, {28, 45, 24, 24}, ledOff(), ledOn()));
    EXPECT_TRUE(showsFirstRatherThanSecond(image, {526, 340, 24, 24}, ledOff(), ledOn()));

    // The battery switch is on (its lever right), the boost and oversampling switches off.
    EXPECT_TRUE(showsFirstRatherThanSecond(image, {410, 340, 24, 24}, switchOn(), switchOff()));
    EXPECT_TRUE(showsFirstRatherThanSecond(image, {56, 45, 24, 24}, switchOff(), switchOn()));
    EXPECT_TRUE(showsFirstRatherThanSecond(image, {555, 340, 24, 24}, switchOff(), switchOn()));
}

TEST_F(EditorTest, AutomatedBoostMovesItsSwitchAndLightsItsLed)
{
    const juce::Rectangle<int> boostSwitch(56, 45, 24, 24);
    const juce::Rectangle<int> boostLed(28, 45, 24, 24);

    for (const bool on : {true, false})
    {
        // Sets the value as a host would, without touching the switch.
        setParameter(ParameterIds::boost, on ? 1.0f : 0.0f);
        const auto image = snapshot();
        EXPECT_EQ(showsFirstRatherThanSecond(image, boostSwitch, switchOn(), switchOff()), on);
        EXPECT_EQ(showsFirstRatherThanSecond(image, boostLed, ledOn(), ledOff()), on);
        // The other LEDs keep their state.
        EXPECT_TRUE(showsFirstRatherThanSecond(image, {382, 340, 24, 24}, ledOn(), ledOff()));
        EXPECT_TRUE(showsFirstRatherThanSecond(image, {526, 340, 24, 24}, ledOff(), ledOn()));
    }
}

TEST_F(EditorTest, EditorOpenedWithSwitchesOnShowsTheirLedsLit)
{
    // State is changed before the editor is created, so the new editor must pick it up when it is
    // built.
    setParameter(ParameterIds::boost, 1.0f);
    setParameter(ParameterIds::osEnable, 1.0f);
    setParameter(ParameterIds::volt300, 0.0f);

    // createEditor runs as the argument to reset, so the new editor exists before the old one is
    // deleted.
    editorHolder.reset(processor.createEditor());
    // The fixture's raw pointer must follow the new editor, or later calls would reach the deleted
    // one.
    editor = dynamic_cast<QuenfordAudioProcessorEditor*>(editorHolder.get());
    ASSERT_NE(editor, nullptr);

    const auto image = snapshot();
    EXPECT_TRUE(showsFirstRatherThanSecond(image, {28, 45, 24, 24}, ledOn(), ledOff()));
    EXPECT_TRUE(showsFirstRatherThanSecond(image, {526, 340, 24, 24}, ledOn(), ledOff()));
    EXPECT_TRUE(showsFirstRatherThanSecond(image, {382, 340, 24, 24}, ledOff(), ledOn()));
}

TEST_F(EditorTest, KnobPointerFollowsTheValueAroundTheDial)
{
    // The framework's default rotary range runs clockwise from 1.2 pi to 2.8 pi radians from 12 o'clock:
    // 216 degrees is 7.2 o'clock, 360 degrees is 12 o'clock, 504 degrees is 4.8 o'clock.
    struct Case
    {
        float normalised;
        double hour;
    };
    // The range spans 288 degrees, so 0.25 gives 216 + 72 = 288 degrees, which is 9.6 o'clock.
    const Case cases[] = {{0.0f, 7.2}, {0.5f, 12.0}, {1.0f, 4.8}, {0.25f, 9.6}};

    struct Knob
    {
        const char* parameterId;
        juce::Rectangle<int> bounds;
    };
    // One large knob and one small one, to cover both sizes.
    const Knob knobs[] = {{ParameterIds::gain, {13, 149, 107, 107}}, {ParameterIds::temp, {463, 26, 77, 77}}};

    for (const auto& knob : knobs)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(knob.parameterId) + " at " + juce::String(c.normalised));
            // The reference rendering puts the knob half a range away, e.g. 0.75 for 0.25, so that
            // the pointer pixels of the two renderings do not overlap.
            setParameter(knob.parameterId, c.normalised < 0.5f ? c.normalised + 0.5f : c.normalised - 0.5f);
            const auto elsewhere = snapshot();
            setParameter(knob.parameterId, c.normalised);
            // 0.3 hour is 9 degrees of tolerance.
            EXPECT_NEAR(pointerHour(snapshot(), elsewhere, knob.bounds), c.hour, 0.3);
        }
    }
}

TEST_F(EditorTest, WindowLayersFillTheWholeEditor)
{
    // The enclosure photograph is opaque, so no pixel of the editor is left transparent.
    const auto image = snapshot();
    // The embedded enclosure artwork, which is drawn at half size behind every control.
    const auto background = artwork(BinaryData::temp_binary_data_8, BinaryData::temp_binary_data_8Size);
    ASSERT_TRUE(background.isValid());

    // Away from every control and caption the editor shows the photograph at half size.
    const juce::Point<int> plainSpots[] = {{5, 5}, {360, 120}, {250, 330}, {715, 395}};

    // Each plain spot must equal the average of the matching 2 by 2 block of the full-size
    // artwork.
    for (const auto& spot : plainSpots)
    {
        SCOPED_TRACE(spot.toString());
        const auto shown = image.getPixelAt(spot.x, spot.y);
        EXPECT_EQ(shown.getAlpha(), 255);
        int red = 0, green = 0, blue = 0;

        for (int dy = 0; dy < 2; ++dy)
        {
            for (int dx = 0; dx < 2; ++dx)
            {
                // Spot (x, y) in the editor maps to (2x, 2y) to (2x + 1, 2y + 1) in the artwork.
                const auto c = background.getPixelAt(spot.x * 2 + dx, spot.y * 2 + dy);
                red += c.getRed();
                green += c.getGreen();
                blue += c.getBlue();
            }
        }

        const auto source =
            juce::Colour((juce::uint8)(red / 4), (juce::uint8)(green / 4), (juce::uint8)(blue / 4));
        // A distance of up to 40 allows for the smoothing of the downscale.
        EXPECT_LE(channelDistance(shown, source), 40);
    }
}

TEST_F(EditorTest, VoltageKnobIsDrawnTheSameWhateverPowerVoltSays)
{
    // The voltage knob is the last slider added.
    auto* volt = directChildren<juce::Slider>(*editor).back();
    ASSERT_EQ(volt->getBounds(), juce::Rectangle<int>(616, 26, 77, 77));
    auto& voltage = parameter(ParameterIds::volt);

    // The knob with its drop shadow and a margin.
    const auto knobArea = volt->getBounds().expanded(8);
    // createCopy gives an image of its own, so later snapshots cannot alter what was kept.
    const auto knobPixels = [&] { return snapshot().getClippedImage(knobArea).createCopy(); };
    const auto differingPixels = [](const juce::Image& a, const juce::Image& b)
    {
        int count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;

        return count;
    };

    juce::Image previous;

    // For each voltage the knob is drawn with volt300 on and off, and the two renderings must
    // match pixel for pixel.
    for (const float volts : {3.0f, 9.0f, 13.5f, 18.0f})
    {
        SCOPED_TRACE(volts);
        setParameter(ParameterIds::volt, voltage.convertTo0to1(volts));
        setParameter(ParameterIds::volt300, 1.0f);
        pumpMessages();
        const auto eighteenVolts = knobPixels();
        // Full opacity in both states, so the knob is never dimmed.
        EXPECT_EQ(volt->getAlpha(), 1.0f);

        setParameter(ParameterIds::volt300, 0.0f);
        pumpMessages();
        const auto knobSupply = knobPixels();
        EXPECT_EQ(volt->getAlpha(), 1.0f);

        EXPECT_EQ(differingPixels(eighteenVolts, knobSupply), 0);

        // The area does show the knob: its pointer moves with the value.
        if (previous.isValid())
        {
            // More than 100 changed pixels from one voltage to the next confirm the area really
            // shows the turning pointer.
            EXPECT_GT(differingPixels(previous, knobSupply), 100);
        }

        previous = knobSupply;
    }
}

TEST_F(EditorTest, VoltageKnobTurnsAndFollowsTheHostWhateverPowerVoltSays)
{
    auto* volt = directChildren<juce::Slider>(*editor).back();
    ASSERT_EQ(volt->getBounds(), juce::Rectangle<int>(616, 26, 77, 77));
    auto& voltage = parameter(ParameterIds::volt);

    for (const float powerVolt : {1.0f, 0.0f})
    {
        SCOPED_TRACE(powerVolt);
        setParameter(ParameterIds::volt300, powerVolt);

        // A synchronous notification lets the slider write the parameter at once, so the parameter
        // reads 12 V without pumping messages.
        volt->setValue(12.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(voltage.convertFrom0to1(voltage.getValue()), 12.0f);

        // A host change to 4 V must move the slider back, whichever volt300 state is set.
        setParameter(ParameterIds::volt, voltage.convertTo0to1(4.0f));
        pumpMessages();
        EXPECT_NEAR(volt->getValue(), 4.0, 1e-3);
    }
}
