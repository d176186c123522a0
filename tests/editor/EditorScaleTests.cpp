#include "editor/EditorTestSupport.h"

#include "BinaryData.h"
#include "Parameters.h"

#include <cmath>

using namespace editortest;

namespace
{
juce::File userSettingsFile()
{
    // Each editor test has a home of its own.
    return juce::File("~/.config/Quenford/Dravenhold/Dravenhold.settings");
}

juce::Rectangle<int> scaled(juce::Rectangle<int> design, double scale)
{
    return design.toDouble().transformedBy(juce::AffineTransform::scale(scale)).toNearestInt();
}

juce::Point<float> scaledCentre(juce::Rectangle<int> design, double scale)
{
    return design.toFloat().getCentre() * (float)scale;
}

// Mouse events delivered through the editor's window, as the platform delivers them: the framework finds the
// component under the pointer itself, through every transform.
class Mouse
{
public:
    explicit Mouse(juce::Component& window)
        : peer(window.getPeer())
    {
    }

    void moveTo(juce::Point<float> position) { send(position, {}); }

    void press(juce::Point<float> position)
    {
        moveTo(position);
        send(position, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    }

    void dragTo(juce::Point<float> position)
    {
        send(position, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    }

    void release(juce::Point<float> position) { send(position, {}); }

    void click(juce::Point<float> position)
    {
        press(position);
        release(position);
        // Far away and later, so that the next click is no double click.
        time += 1000;
        moveTo({1.0f, 1.0f});
    }

private:
    void send(juce::Point<float> position, juce::ModifierKeys modifiers)
    {
        ASSERT_NE(peer, nullptr);
        juce::ModifierKeys::currentModifiers = modifiers;
        time += 20;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time);
    }

    juce::ComponentPeer* peer;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// The editor in a window of its own, at a given scale of its design.
class ScaledEditorTest : public EditorFixture, public ::testing::WithParamInterface<double>
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();

        if (editor == nullptr)
            return;

        editor->setFaceScale(scale());
        ignoreXErrorsAsAHostDoes();
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        pumpMessages();
    }

    void TearDown() override
    {
        if (editor != nullptr)
            editor->removeFromDesktop();

        EditorFixture::TearDown();
    }

    double scale() const { return GetParam(); }

    juce::Point<float> at(juce::Point<int> design) const { return design.toFloat() * (float)scale(); }
};

struct SwitchPlace
{
    const char* parameterId;
    juce::Rectangle<int> bounds;
};

const SwitchPlace switchPlaces[] = {
    {ParameterIds::instLine, {75, 20, 24, 24}}, {ParameterIds::volt300, {410, 340, 24, 24}},
    {ParameterIds::boost, {56, 45, 24, 24}},    {ParameterIds::osEnable, {555, 340, 24, 24}},
    {ParameterIds::osX4, {651, 340, 24, 24}},
};
} // namespace

TEST_P(ScaledEditorTest, TheWindowHasTheScaledSizeOfTheDesign)
{
    EXPECT_EQ(editor->getWidth(), juce::roundToInt(720 * scale()));
    EXPECT_EQ(editor->getHeight(), juce::roundToInt(400 * scale()));
    EXPECT_DOUBLE_EQ(editor->getFaceScale(), scale());
}

TEST_P(ScaledEditorTest, ClickingWhereASwitchIsDrawnTogglesIt)
{
    Mouse mouse(*editor);

    for (const auto& place : switchPlaces)
    {
        SCOPED_TRACE(place.parameterId);
        auto& p = parameter(place.parameterId);
        const bool before = p.getValue() > 0.5f;

        // Near the lower right corner of the drawn switch: inside only if the hit area scaled with it.
        const auto spot = at(place.bounds.getBottomRight()) - juce::Point<float>(2.0f, 2.0f);
        mouse.click(spot);
        EXPECT_EQ(p.getValue() > 0.5f, !before);
        mouse.click(spot);
        EXPECT_EQ(p.getValue() > 0.5f, before);
    }
}

TEST_P(ScaledEditorTest, SwitchesAndLedsAreDrawnAtTheirScaledPlaces)
{
    Mouse mouse(*editor);
    mouse.click(scaledCentre({56, 45, 24, 24}, scale()));
    ASSERT_GT(parameter(ParameterIds::boost).getValue(), 0.5f);

    const auto image = snapshot();
    ASSERT_EQ(image.getWidth(), editor->getWidth());
    EXPECT_TRUE(showsFirstRatherThanSecond(image, scaled({28, 45, 24, 24}, scale()), ledOn(), ledOff()));
    EXPECT_TRUE(
        showsFirstRatherThanSecond(image, scaled({56, 45, 24, 24}, scale()), switchOn(), switchOff()));
    EXPECT_TRUE(showsFirstRatherThanSecond(image, scaled({526, 340, 24, 24}, scale()), ledOff(), ledOn()));
    EXPECT_TRUE(
        showsFirstRatherThanSecond(image, scaled({555, 340, 24, 24}, scale()), switchOff(), switchOn()));
}

TEST_P(ScaledEditorTest, AKnobFollowsADragAroundItsScaledCentre)
{
    // Rotary drag: the value follows the pointer's angle about the knob's centre. From 9 o'clock over the
    // top to 3 o'clock is 234 of the 288 degrees of travel that start at 7.2 o'clock.
    const juce::Rectangle<int> gainKnob(13, 149, 107, 107);
    const auto centre = gainKnob.toFloat().getCentre();
    const float radius = 40.0f;
    Mouse mouse(*editor);

    const auto onDial = [&](double hour)
    {
        const double angle = hour / 12.0 * juce::MathConstants<double>::twoPi;
        const juce::Point<float> design(centre.x + radius * (float)std::sin(angle),
                                        centre.y - radius * (float)std::cos(angle));
        return design * (float)scale();
    };

    mouse.press(onDial(9.0));

    for (double hour = 9.5; hour < 12.0; hour += 0.5)
        mouse.dragTo(onDial(hour));

    for (double hour = 0.0; hour <= 3.0; hour += 0.5)
        mouse.dragTo(onDial(hour));

    mouse.release(onDial(3.0));

    EXPECT_NEAR(parameter(ParameterIds::gain).getValue(), 234.0 / 288.0, 0.02);
}

TEST_P(ScaledEditorTest, TheInfoButtonOpensTheOverlayOverTheWholeScaledFace)
{
    const auto before = snapshot();
    Mouse mouse(*editor);
    mouse.click(scaledCentre({160, 20, 56, 22}, scale()));
    pumpMessages();
    auto* open = overlay();
    ASSERT_NE(open, nullptr);

    EXPECT_EQ(editor->getLocalArea(open, open->getLocalBounds()), editor->getLocalBounds());

    // Every control under the dimmed margin is out of reach.
    for (const juce::Point<int> design : {juce::Point<int>(188, 28), juce::Point<int>(87, 28),
                                          juce::Point<int>(20, 200), juce::Point<int>(674, 352)})
        EXPECT_EQ(editor->getComponentAt(at(design).toInt()), open) << design.toString();

    const auto image = snapshot();
    const auto dimmedSpot = at({20, 200}).toInt();
    const auto original = before.getPixelAt(dimmedSpot.x, dimmedSpot.y);
    const auto dimmed = image.getPixelAt(dimmedSpot.x, dimmedSpot.y);
    EXPECT_NEAR(dimmed.getRed(), original.getRed() * 0.4, 3.0);
    EXPECT_NEAR(dimmed.getGreen(), original.getGreen() * 0.4, 3.0);

    // The panel's margin, clear of the tabs, at its scaled place.
    for (const juce::Point<int> design : {juce::Point<int>(54, 200), juce::Point<int>(665, 200)})
    {
        const auto spot = at(design).toInt();
        EXPECT_EQ(image.getPixelAt(spot.x, spot.y).withAlpha((juce::uint8)255), juce::Colour(0xffeeeeee))
            << design.toString();
    }

    // A click on the dimmed area over the boost switch reaches nothing; the cross closes the overlay.
    mouse.click(scaledCentre({56, 45, 24, 24}, scale()));
    EXPECT_LT(parameter(ParameterIds::boost).getValue(), 0.5f);
    ASSERT_NE(overlay(), nullptr);

    mouse.click(scaledCentre({626, 44, 28, 28}, scale()));
    pumpMessages();
    EXPECT_EQ(overlay(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(SmallestAndLargest, ScaledEditorTest, ::testing::Values(0.75, 2.0),
                         [](const ::testing::TestParamInfo<double>& info)
                         { return "At" + std::to_string(juce::roundToInt(info.param * 100.0)); });

//==============================================================================
namespace
{
using EditorSizeTest = EditorFixture;
} // namespace

TEST_F(EditorSizeTest, TheConstrainerFixesTheAspectAndTheLimits)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 1.8);
    EXPECT_EQ(constrainer->getMinimumWidth(), 540);
    EXPECT_EQ(constrainer->getMinimumHeight(), 300);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1440);
    EXPECT_EQ(constrainer->getMaximumHeight(), 800);
}

TEST_F(EditorSizeTest, HostRequestsAreHeldWithinTheLimitsAtTheFixedAspect)
{
    // Inside a host's window, larger than any size asked for here.
    juce::Component hostWindow;
    hostWindow.setSize(4000, 3000);
    hostWindow.addAndMakeVisible(*editor);

    struct Case
    {
        int width, height;
        int expectedWidth, expectedHeight; // 0: any size within the limits at the aspect
    };
    const Case cases[] = {
        {100, 100, 540, 300},   {300, 200, 540, 300},   {5000, 5000, 1440, 800},
        {2000, 900, 1440, 800}, {1080, 600, 1080, 600}, {1000, 1000, 0, 0},
        {723, 401, 0, 0},       {1299, 512, 0, 0},      {600, 800, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        editor->setBoundsConstrained({0, 0, c.width, c.height});
        const int w = editor->getWidth();
        const int h = editor->getHeight();

        if (c.expectedWidth > 0)
        {
            EXPECT_EQ(w, c.expectedWidth);
            EXPECT_EQ(h, c.expectedHeight);
        }

        EXPECT_GE(w, 540);
        EXPECT_LE(w, 1440);
        EXPECT_GE(h, 300);
        EXPECT_LE(h, 800);
        EXPECT_LE(std::abs(w - 1.8 * h), 1.8) << "aspect";
        EXPECT_NEAR(editor->getFaceScale(), juce::jmin(w / 720.0, h / 400.0), 1.0e-9);
    }

    hostWindow.removeChildComponent(editor);
}

TEST_F(EditorSizeTest, AScaleOutsideTheRangeIsClamped)
{
    struct Case
    {
        double requested, expected;
    };
    const Case cases[] = {{0.1, 0.75}, {0.75, 0.75}, {1.25, 1.25}, {2.0, 2.0}, {9.0, 2.0}};

    for (const auto& c : cases)
    {
        editor->setFaceScale(c.requested);
        EXPECT_DOUBLE_EQ(editor->getFaceScale(), c.expected) << c.requested;
        EXPECT_EQ(editor->getWidth(), juce::roundToInt(720 * c.expected));
        EXPECT_EQ(editor->getHeight(), juce::roundToInt(400 * c.expected));
    }
}

TEST_F(EditorSizeTest, AnImposedSizeOfAnotherAspectShowsTheWholeFaceCentred)
{
    // A host that ignores the constrainer.
    editor->setSize(1000, 1000);
    EXPECT_NEAR(editor->getFaceScale(), 1000.0 / 720.0, 1.0e-9);

    auto* info = dynamic_cast<juce::TextButton*>(editor->getChildren().getLast());
    ASSERT_NE(info, nullptr);
    const auto drawn = editor->getLocalArea(info, info->getLocalBounds().toFloat());
    const float top = std::floor((1000.0f - 400.0f * 1000.0f / 720.0f) / 2.0f);
    EXPECT_NEAR(drawn.getX(), 160.0f * 1000.0f / 720.0f, 0.5f);
    EXPECT_NEAR(drawn.getY(), top + 20.0f * 1000.0f / 720.0f, 0.5f);

    const auto image = snapshot();
    // Bands above and below the face; the face itself is opaque.
    EXPECT_EQ(image.getPixelAt(500, 5), juce::Colours::black);
    EXPECT_EQ(image.getPixelAt(500, 995), juce::Colours::black);
    EXPECT_EQ(image.getPixelAt(500, 500).getAlpha(), 255);
}

TEST_F(EditorSizeTest, ResizingWithTheOverlayOpenKeepsItInFrontOfEveryControl)
{
    editor->showInfoDialog();
    auto* open = overlay();
    ASSERT_NE(open, nullptr);

    for (const double scale : {1.5, 0.75})
    {
        editor->setFaceScale(scale);
        EXPECT_EQ(editor->getChildren().getLast(), open) << scale;
        // Where the Info button is drawn, dimmed below the overlay.
        EXPECT_EQ(editor->getComponentAt(juce::Point<int>(188, 31) * scale), open) << scale;
        EXPECT_EQ(editor->getLocalArea(open, open->getLocalBounds()), editor->getLocalBounds()) << scale;
    }
}

TEST_F(EditorSizeTest, AtFullScaleTheWindowImagesAreDrawnPixelForPixel)
{
    // The 2x artwork straight to the screen, neither reduced nor enlarged: crisp, not an enlarged 1x face.
    editor->setFaceScale(2.0);
    const auto image = snapshot();
    const auto background = artwork(BinaryData::temp_binary_data_8, BinaryData::temp_binary_data_8Size);
    ASSERT_EQ(image.getWidth(), background.getWidth());
    ASSERT_EQ(image.getHeight(), background.getHeight());

    for (const juce::Point<int> spot : {juce::Point<int>(10, 10), juce::Point<int>(720, 240),
                                        juce::Point<int>(500, 660), juce::Point<int>(1430, 790)})
        EXPECT_LE(channelDistance(image.getPixelAt(spot.x, spot.y), background.getPixelAt(spot.x, spot.y)), 1)
            << spot.toString();
}

TEST_F(EditorSizeTest, BackAtTheDesignSizeEveryPixelIsAsBefore)
{
    const auto original = snapshot();
    editor->setFaceScale(2.0);
    editor->setFaceScale(0.75);
    editor->setFaceScale(1.0);
    const auto again = snapshot();
    ASSERT_EQ(again.getBounds(), original.getBounds());

    int differing = 0;

    for (int y = 0; y < original.getHeight(); ++y)
        for (int x = 0; x < original.getWidth(); ++x)
            if (original.getPixelAt(x, y) != again.getPixelAt(x, y))
                ++differing;

    EXPECT_EQ(differing, 0);
}

TEST_F(EditorSizeTest, TheLastSizeIsRememberedForTheNextEditorOfAnyInstance)
{
    ASSERT_FALSE(userSettingsFile().exists());
    editor->setBoundsConstrained({0, 0, 1080, 600});
    ASSERT_EQ(editor->getWidth(), 1080);
    editorHolder.reset();
    EXPECT_TRUE(userSettingsFile().existsAsFile());

    editorHolder.reset(processor.createEditor());
    EXPECT_EQ(editorHolder->getWidth(), 1080);
    EXPECT_EQ(editorHolder->getHeight(), 600);

    QuenfordAudioProcessor other;
    std::unique_ptr<juce::AudioProcessorEditor> otherEditor(other.createEditor());
    EXPECT_EQ(otherEditor->getWidth(), 1080);
    EXPECT_EQ(otherEditor->getHeight(), 600);
}

TEST_F(EditorSizeTest, OpeningAnEditorWritesNoSettings)
{
    editorHolder.reset();
    editorHolder.reset(processor.createEditor());
    editorHolder.reset();
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(userSettingsFile().exists());
}

TEST_F(EditorSizeTest, TheHostScaleFactorAppliesOnTopAndIsNotRemembered)
{
    editor->setFaceScale(1.5);
    editor->setScaleFactor(2.0f);
    EXPECT_EQ(editor->getTransform(), juce::AffineTransform::scale(2.0f));
    EXPECT_EQ(editor->getWidth(), 1080);
    EXPECT_DOUBLE_EQ(editor->getFaceScale(), 1.5);

    editorHolder.reset();
    editorHolder.reset(processor.createEditor());
    EXPECT_EQ(editorHolder->getWidth(), 1080);
}

TEST_F(EditorSizeTest, TheSavedStateHoldsNoSize)
{
    juce::MemoryBlock before;
    processor.getStateInformation(before);

    editor->setFaceScale(1.75);
    editorHolder.reset();
    editorHolder.reset(processor.createEditor());
    ASSERT_EQ(editorHolder->getWidth(), 1260);

    juce::MemoryBlock after;
    processor.getStateInformation(after);
    EXPECT_EQ(after, before);
}

//==============================================================================
TEST(EditorSizeMemoryTest, RecallsAPlainPositiveNumberClampedAndTheDefaultForAnythingElse)
{
    const juce::TemporaryFile temporary(".settings");
    const auto file = temporary.getFile();

    struct Case
    {
        const char* stored; // nullptr: no value
        double expected;
    };
    const Case cases[] = {
        {nullptr, 1.0}, {"1.5", 1.5},  {"0.8", 0.8},   {"2", 2.0},       {"5", 2.0},    {"0.1", 0.75},
        {"0", 1.0},     {"-1.5", 1.0}, {"abc", 1.0},   {"", 1.0},        {"1.5x", 1.0}, {"1..5", 1.0},
        {"nan", 1.0},   {"inf", 1.0},  {"1e300", 1.0}, {" 1.25 ", 1.25},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored == nullptr ? "(none)" : c.stored);
        file.deleteFile();

        if (c.stored != nullptr)
        {
            juce::PropertiesFile writer(file, {});
            writer.setValue(EditorSizeMemory::scaleKey, juce::String(c.stored));
            ASSERT_TRUE(writer.save());
        }

        EXPECT_DOUBLE_EQ(EditorSizeMemory(file).recall(), c.expected);
    }
}

TEST(EditorSizeMemoryTest, AFileThatIsNoSettingsFileGivesTheDefault)
{
    const juce::TemporaryFile temporary(".settings");
    const auto file = temporary.getFile();

    for (const char* contents : {"", "\x89PNG garbage", "<PROPERTIES><VALUE name=\"editorScale\" val=\"1.5\"",
                                 "<OTHER><VALUE name=\"editorScale\" val=\"1.5\"/></OTHER>"})
    {
        ASSERT_TRUE(file.replaceWithText(contents));
        EXPECT_DOUBLE_EQ(EditorSizeMemory(file).recall(), 1.0) << contents;
    }
}

TEST(EditorSizeMemoryTest, RemembersInANewFolderAndForgetsNothingAcrossInstances)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("dravenhold-size", "", false);
    const auto file = folder.getChildFile("Quenford").getChildFile("Dravenhold.settings");

    {
        EditorSizeMemory memory(file);
        memory.remember(1.3333);
        memory.remember(5.0);
    }

    EXPECT_TRUE(file.existsAsFile());
    EXPECT_DOUBLE_EQ(EditorSizeMemory(file).recall(), 2.0);
    folder.deleteRecursively();
}

TEST(EditorSizeMemoryTest, WithoutAFileNothingIsRememberedOrWritten)
{
    EditorSizeMemory memory{juce::File()};
    memory.remember(1.5);
    EXPECT_DOUBLE_EQ(memory.recall(), 1.0);
}

TEST(EditorSizeMemoryTest, TheUserFileLivesInTheApplicationDataFolder)
{
    const auto file = EditorSizeMemory::getUserSettingsFile();
    EXPECT_TRUE(file.isAChildOf(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)));
    EXPECT_EQ(file.getParentDirectory().getFileName(), "Dravenhold");
    EXPECT_EQ(file.getParentDirectory().getParentDirectory().getFileName(), "Quenford");
}
