/*
 * Renders each custom look-and-feel and editor widget into offscreen images and checks the result
 * pixel by pixel: the knob's four artwork layers, the two-state toggle and LED images, the serif
 * text button and the close button's cross. renderKnob calls drawRotarySlider directly on a
 * transparent canvas, while the button and LED cases go through a real component and
 * createComponentSnapshot. Expectations compare opaque bounds, sampled colours or whole images via
 * sameImage. Each table-driven case runs under SCOPED_TRACE so a failure names its case. The
 * helpers artwork, solidImage, opaqueBounds and brightness come from the editortest namespace.
 */
#include "editor/EditorTestSupport.h"

#include "BinaryData.h"

using namespace editortest;

namespace
{
// Together with endAngle this gives a sweep of 1.6 pi, from 1.2 pi to 2.8 pi, as a rotary slider's
// start and end angles.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

// The canvas is a cleared 160 x 160 ARGB image, so any pixel with alpha above zero was drawn by
// the look-and-feel; every area passed in must fit inside it.
juce::Image renderKnob(KnobImageLookAndFeel& lookAndFeel, juce::Rectangle<int> area, float position,
                       float start = startAngle, float end = endAngle)
{
    juce::Image image(juce::Image::ARGB, 160, 160, true);
    juce::Graphics g(image);
    juce::Slider slider;
    lookAndFeel.drawRotarySlider(g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), position,
                                 start, end, slider);
    return image;
}

// Only a's dimensions are walked, so both images must be the same size; every snapshot compared
// here comes from the same bounds.
bool sameImage(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;

    return true;
}

// Index 6 is the shadow, 0 the face, 7 the shading and 5 the sheen, as the constructor calls below
// use them; any other index also yields resource 5.
juce::Image knobArtwork(int which)
{
    switch (which)
    {
    case 6:
        return artwork(BinaryData::temp_binary_data_6, BinaryData::temp_binary_data_6Size);
    case 0:
        return artwork(BinaryData::temp_binary_data_0, BinaryData::temp_binary_data_0Size);
    case 7:
        return artwork(BinaryData::temp_binary_data_7, BinaryData::temp_binary_data_7Size);
    default:
        return artwork(BinaryData::temp_binary_data_5, BinaryData::temp_binary_data_5Size);
    }
}
} // namespace

TEST(KnobImageLookAndFeelTest, InvalidImagesLeaveOnlyTheirOwnLayerUndrawn)
{
    // A 100-unit knob at (30, 20): its shadow reaches 6.5 units beyond it and sits 2 units lower, so the
    // spot just below the knob is covered by the shadow alone.
    const juce::Rectangle<int> area(30, 20, 100, 100);
    // The knob's centre is (80, 70) and its bottom edge is y = 120; the shadow, 113 units square
    // and centred at (80, 72), spans 23.5 to 136.5 across and 15.5 to 128.5 down. So y = 124 is
    // shadow only, and the rectangle (22, 14, 116, 116) checked below leaves a little slack around
    // that square.
    const juce::Point<int> belowKnob(80, 124);
    // Inside the knob's own square (30..130, 20..120), where any layer that is present covers the
    // pixel.
    const juce::Point<int> knobBody(80, 100);

    struct Case
    {
        const char* name;
        bool shadow, face, shading, sheen;
    };
    // Each layer is dropped on its own, then all of them together, then all but the face, so each
    // expectation is tied to exactly one layer.
    const Case cases[] = {
        {"all layers", true, true, true, true},   {"no shadow", false, true, true, true},
        {"no face", true, false, true, true},     {"no shading", true, true, false, true},
        {"no sheen", true, true, true, false},    {"nothing", false, false, false, false},
        {"face only", false, true, false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A missing layer is passed as a default juce::Image, which is invalid, rather than being
        // omitted.
        KnobImageLookAndFeel lookAndFeel(
            c.shadow ? knobArtwork(6) : juce::Image(), c.face ? knobArtwork(0) : juce::Image(),
            c.shading ? knobArtwork(7) : juce::Image(), c.sheen ? knobArtwork(5) : juce::Image());
        const auto atStart = renderKnob(lookAndFeel, area, 0.0f);
        // Drawing at both ends of the sweep shows whether anything in the picture depends on the
        // position.
        const auto atEnd = renderKnob(lookAndFeel, area, 1.0f);

        EXPECT_EQ(atStart.getPixelAt(belowKnob.x, belowKnob.y).getAlpha() > 0, c.shadow);
        EXPECT_EQ(atStart.getPixelAt(knobBody.x, knobBody.y).getAlpha() > 0,
                  c.shadow || c.face || c.shading || c.sheen);
        // Only the face turns.
        EXPECT_EQ(sameImage(atStart, atEnd), !c.face);
        // Nothing is drawn outside the shadow's square.
        EXPECT_TRUE(opaqueBounds(atStart, 1).isEmpty() ||
                    juce::Rectangle<int>(22, 14, 116, 116).contains(opaqueBounds(atStart, 1)));
    }
}

TEST(KnobImageLookAndFeelTest, ShadowAloneIsDrawnAtSeventyPercent)
{
    // An opaque black square as the shadow: what lands is black at opacity 0.7.
    KnobImageLookAndFeel lookAndFeel(solidImage(10, 10, juce::Colours::black), {}, {}, {});
    // The position makes no difference here, because only the face turns and there is no face.
    const auto image = renderKnob(lookAndFeel, {30, 20, 100, 100}, 0.5f);
    // The probe point (80, 72) is the centre of the shadow square; 0.7 of 255 is about 178.5, with
    // a tolerance of 2 for rounding.
    EXPECT_NEAR(image.getPixelAt(80, 72).getAlpha(), 0.7 * 255, 2);

    // D = 113 centred on (80, 72): from 23.5 to 136.5 across and 15.5 to 128.5 down.
    EXPECT_EQ(opaqueBounds(image, 100), juce::Rectangle<int>(24, 16, 112, 112));
}

TEST(KnobImageLookAndFeelTest, KnobSquareIsCentredAcrossAndHugsTheTop)
{
    struct Case
    {
        juce::Rectangle<int> area;
        juce::Rectangle<int> expected;
    };
    // size = min(w, h), left = x + w / 2 - size / 2, top = y.
    const Case cases[] = {
        {{10, 10, 100, 100}, {10, 10, 100, 100}},
        {{0, 20, 140, 60}, {40, 20, 60, 60}},
        {{30, 0, 60, 150}, {30, 0, 60, 60}},
    };

    // A solid 50 x 50 red face, scaled into the knob square, makes the opaque bounds equal that
    // square. Worked example: for area (0, 20, 140, 60), size = 60 and left = 0 + 70 - 30 = 40,
    // giving (40, 20, 60, 60).
    KnobImageLookAndFeel lookAndFeel({}, solidImage(50, 50, juce::Colours::red), {}, {});

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.area.toString());
        // A zero sweep keeps the face upright, so its square is drawn exactly.
        EXPECT_EQ(opaqueBounds(renderKnob(lookAndFeel, c.area, 0.5f, 0.0f, 0.0f)), c.expected);
    }
}

TEST(KnobImageLookAndFeelTest, FaceTurnsAboutTheKnobCentre)
{
    // A face with a mark at its top centre, turned by a quarter turn, shows the mark at the right.
    auto face = solidImage(40, 40, juce::Colours::transparentBlack);
    // The mark spans 18 to 22 across and 0 to 8 down on the 40-unit face. Scaled by 2.5 into the
    // square at (20, 20), that is 65 to 75 across and 20 to 40 down, with its centre at (70, 30).
    face.clear({18, 0, 4, 8}, juce::Colours::white);
    KnobImageLookAndFeel lookAndFeel({}, face, {}, {});

    const auto upright = opaqueBounds(renderKnob(lookAndFeel, {20, 20, 100, 100}, 0.0f, 0.0f, 0.0f));
    // With position 1 the angle is the full end angle, a quarter turn. The mark, 40 units above
    // the centre (70, 70), ends up 40 units to its right at (110, 70).
    const auto turned = opaqueBounds(
        renderKnob(lookAndFeel, {20, 20, 100, 100}, 1.0f, 0.0f, juce::MathConstants<float>::halfPi));

    EXPECT_EQ(upright.getCentre(), juce::Point<int>(70, 30));
    EXPECT_NEAR(turned.getCentreX(), 110, 1);
    EXPECT_NEAR(turned.getCentreY(), 70, 1);
}

TEST(ToggleImageLookAndFeelTest, DrawsTheImageOfItsStateScaledDownToTheHeight)
{
    struct Case
    {
        int width, height;
        bool on;
        juce::Rectangle<int> expected;
        juce::Colour colour;
    };
    // The 200 x 200 artwork is reduced to the button's height, never enlarged; flush left, centred
    // vertically.
    const Case cases[] = {
        {24, 24, false, {0, 0, 24, 24}, juce::Colours::blue},
        {24, 24, true, {0, 0, 24, 24}, juce::Colours::red},
        {400, 300, true, {0, 50, 200, 200}, juce::Colours::red},
        {150, 100, false, {0, 0, 100, 100}, juce::Colours::blue},
    };

    // Off shows blue and on shows red, so the centre colour tells which image was drawn.
    ToggleImageLookAndFeel lookAndFeel(solidImage(200, 200, juce::Colours::blue),
                                       solidImage(200, 200, juce::Colours::red));

    for (const auto& c : cases)
    {
        // For 400 x 300 the height allows 300 but the artwork stays at 200, top = (300 - 200) / 2
        // = 50. For 150 x 100 it shrinks to 100 and fills the height.
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height) + (c.on ? " on" : " off"));
        juce::ToggleButton button;
        button.setLookAndFeel(&lookAndFeel);
        // With text set, an opaque area exactly the image's size shows that no label is drawn.
        button.setButtonText("never drawn");
        button.setBounds(0, 0, c.width, c.height);
        button.setToggleState(c.on, juce::dontSendNotification);

        const auto image = button.createComponentSnapshot(button.getLocalBounds());
        const auto drawn = opaqueBounds(image);
        EXPECT_EQ(drawn, c.expected);
        EXPECT_EQ(image.getPixelAt(drawn.getCentreX(), drawn.getCentreY()), c.colour);

        // Hover and press make no visible difference.
        button.setState(juce::Button::buttonDown);
        EXPECT_TRUE(sameImage(button.createComponentSnapshot(button.getLocalBounds()), image));
        // The button is detached so it holds no pointer to the look-and-feel when either one is
        // destroyed.
        button.setLookAndFeel(nullptr);
    }
}

TEST(ToggleImageLookAndFeelTest, AnInvalidImageDrawsNothingForThatStateOnly)
{
    // Only the on state has an invalid image; the off state must still draw in full.
    ToggleImageLookAndFeel lookAndFeel(solidImage(200, 200, juce::Colours::blue), juce::Image());
    juce::ToggleButton button;
    button.setLookAndFeel(&lookAndFeel);
    button.setBounds(0, 0, 24, 24);

    EXPECT_EQ(opaqueBounds(button.createComponentSnapshot(button.getLocalBounds())),
              juce::Rectangle<int>(0, 0, 24, 24));
    button.setToggleState(true, juce::dontSendNotification);
    // A threshold of 1 makes any trace of alpha count, so an empty result means nothing was drawn
    // at all.
    EXPECT_TRUE(opaqueBounds(button.createComponentSnapshot(button.getLocalBounds()), 1).isEmpty());
    button.setLookAndFeel(nullptr);
}

TEST(LedTest, DrawsTheImageOfItsStateFittedAndCentred)
{
    // 35-unit images, so the 40-high case shows the LED enlarging them, unlike the toggle.
    const auto lit = solidImage(35, 35, juce::Colours::red);
    const auto dark = solidImage(35, 35, juce::Colours::darkred);
    const juce::Image invalid;

    struct Case
    {
        const char* name;
        // The LED holds pointers, not copies; null and invalid images both mean nothing is drawn.
        const juce::Image* on;
        const juce::Image* off;
        bool isOn;
        int width, height;
        juce::Rectangle<int> expected; // empty: nothing drawn
        juce::Colour colour;
    };
    const Case cases[] = {
        {"lit", &lit, &dark, true, 24, 24, {0, 0, 24, 24}, juce::Colours::red},
        {"dark", &lit, &dark, false, 24, 24, {0, 0, 24, 24}, juce::Colours::darkred},
        {"wide, enlarged", &lit, &dark, true, 60, 40, {10, 0, 40, 40}, juce::Colours::red},
        {"no images", nullptr, nullptr, true, 24, 24, {}, {}},
        {"invalid image", &invalid, &dark, true, 24, 24, {}, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QuenfordAudioProcessorEditor::Led led;
        led.onImage = c.on;
        led.offImage = c.off;
        led.isOn = c.isOn;
        led.setBounds(0, 0, c.width, c.height);

        const auto image = led.createComponentSnapshot(led.getLocalBounds());
        const auto drawn = opaqueBounds(image, 1);
        EXPECT_EQ(drawn, c.expected);

        // An empty expected area carries no colour to check.
        if (!drawn.isEmpty())
        {
            EXPECT_EQ(image.getPixelAt(drawn.getCentreX(), drawn.getCentreY()), c.colour);
        }
    }
}

TEST(SerifButtonLafTest, FlatBrownStripWithWhiteSerifTextWhateverTheState)
{
    QuenfordAudioProcessorEditor::SerifButtonLAF lookAndFeel;
    juce::TextButton button("Info");
    button.setLookAndFeel(&lookAndFeel);
    button.setBounds(0, 0, 56, 22);

    // For a height of 22 the font is 12.1 high.
    const auto font = lookAndFeel.getTextButtonFont(button, 22);
    EXPECT_NEAR(font.getHeight(), 22 * 0.55f, 1.0e-4f);
    EXPECT_EQ(font.getTypefaceName(), juce::Font::getDefaultSerifFontName());
    EXPECT_FALSE(font.isBold());

    const auto normal = button.createComponentSnapshot(button.getLocalBounds());
    const juce::Colour strip(0xff342001);
    // Sampled one pixel inside opposite corners of the 56 x 22 strip, clear of the lettering.
    EXPECT_EQ(normal.getPixelAt(1, 1), strip);
    EXPECT_EQ(normal.getPixelAt(54, 20), strip);

    // White lettering, antialiased at this small size: many light pixels, the brightest near white.
    int light = 0;
    float brightest = 0.0f;

    for (int y = 0; y < 22; ++y)
    {
        for (int x = 0; x < 56; ++x)
        {
            const float b = brightness(normal.getPixelAt(x, y));
            // A pixel counts as lettering when its brightness is above 100.
            light += b > 100.0f ? 1 : 0;
            brightest = juce::jmax(brightest, b);
        }
    }

    EXPECT_GT(light, 20);
    EXPECT_GT(brightest, 220.0f);

    // Hovered, pressed, toggled and disabled all look the same.
    button.setState(juce::Button::buttonOver);
    EXPECT_TRUE(sameImage(button.createComponentSnapshot(button.getLocalBounds()), normal));
    button.setState(juce::Button::buttonDown);
    EXPECT_TRUE(sameImage(button.createComponentSnapshot(button.getLocalBounds()), normal));
    button.setState(juce::Button::buttonNormal);
    button.setToggleState(true, juce::dontSendNotification);
    EXPECT_TRUE(sameImage(button.createComponentSnapshot(button.getLocalBounds()), normal));
    // Disabled is the last state checked, on top of toggled, and must still match the normal
    // image.
    button.setEnabled(false);
    EXPECT_TRUE(sameImage(button.createComponentSnapshot(button.getLocalBounds()), normal));

    button.setLookAndFeel(nullptr);
}

TEST(ClosePathButtonTest, CrossColourFollowsTheButtonState)
{
    struct Case
    {
        juce::Button::ButtonState state;
        juce::Colour colour;
    };
    const Case cases[] = {
        {juce::Button::buttonNormal, juce::Colour(0xff212121)},
        {juce::Button::buttonOver, juce::Colour(0xff28c8aa)},
        {juce::Button::buttonDown, juce::Colour(0xffff0000)},
    };

    for (const auto& c : cases)
    {
        // A fresh button for each case, so one state cannot carry over into the next.
        PluginInfoOverlay::ClosePathButton button("closePath");
        button.setBounds(0, 0, 28, 28);
        button.setState(c.state);
        const auto image = button.createComponentSnapshot(button.getLocalBounds());

        // The two strokes cross at the middle of (6, 6)-(22, 22), moved 5 to the right: (19, 14).
        EXPECT_EQ(image.getPixelAt(19, 14), c.colour);
        // From (11, 6) to (27, 22) and from (27, 6) to (11, 22): nothing left of x = 10.
        const auto drawn = opaqueBounds(image, 1);
        // One unit of slack to the left of x = 10 for antialiasing at the stroke ends.
        EXPECT_GE(drawn.getX(), 9);
        // 28 is the button's own width, so the cross may reach the right edge but not beyond it.
        EXPECT_LE(drawn.getRight(), 28);
    }
}
