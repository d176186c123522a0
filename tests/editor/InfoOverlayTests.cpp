/*
 * Checks the info overlay that the editor's showInfoDialog opens and closes in turn. It covers how
 * it dims the editor behind it, its layout inside the editor and on its own at small sizes, the
 * text and style of its Info and licence pages, the tab underline that follows the selected tab,
 * and how it keeps clicks away from the editor's controls. Many checks read snapshot pixels and
 * compare them with the overlay's accent and panel colours.
 */
#include "editor/EditorTestSupport.h"

#include "Parameters.h"

using namespace editortest;

namespace
{
// The overlay's accent colour, used for the title and the tab underline.
const juce::Colour accent(0xff28c8aa);
// The colour of the panel behind the tabs.
const juce::Colour panel(0xffeeeeee);

bool isAccent(juce::Colour c)
{
    // A per-channel distance of 24 allows for antialiasing at the edges of text and lines.
    return channelDistance(c, accent) <= 24;
}

// Accent pixels in the tab bar's underline strip within the horizontal range of the given area.
int accentPixelsUnder(const juce::Image& image, juce::Rectangle<int> tabArea)
{
    int count = 0;
    // The underline is looked for three pixels above the tab's bottom edge.
    const int y = tabArea.getBottom() - 3;

    for (int x = tabArea.getX(); x < tabArea.getRight(); ++x)
        if (isAccent(image.getPixelAt(x, y)))
            ++count;

    return count;
}

juce::Rectangle<int> tabArea(juce::Component& editor, juce::TabbedComponent& tabs, int index)
{
    auto* button = tabs.getTabbedButtonBar().getTabButton(index);
    // Tab button bounds in editor coordinates, so they can be used on editor snapshots.
    return editor.getLocalArea(button, button->getLocalBounds());
}

using InfoOverlayTest = EditorFixture;
} // namespace

TEST_F(InfoOverlayTest, OpensOverTheWholeEditorAndASecondCallClosesIt)
{
    const auto before = snapshot();
    ASSERT_EQ(overlay(), nullptr);

    editor->showInfoDialog();
    auto* open = overlay();
    ASSERT_NE(open, nullptr);
    // The overlay covers the editor's whole area and is its front-most child.
    EXPECT_EQ(open->getBounds(), editor->getLocalBounds());
    EXPECT_EQ(editor->getChildren().getLast(), open);

    // Outside the panel the editor shows through, darkened by black at 60 % opacity.
    const auto image = snapshot();
    const juce::Point<int> dimmedSpots[] = {{20, 200}, {360, 10}, {700, 380}, {188, 28}};

    for (const auto& spot : dimmedSpots)
    {
        SCOPED_TRACE(spot.toString());
        const auto original = before.getPixelAt(spot.x, spot.y);
        const auto dimmed = image.getPixelAt(spot.x, spot.y);
        // Black at 60 % keeps 40 % of each channel; e.g. red 200 becomes 80, within 2.
        EXPECT_NEAR(dimmed.getRed(), original.getRed() * 0.4, 2.0);
        EXPECT_NEAR(dimmed.getGreen(), original.getGreen() * 0.4, 2.0);
        EXPECT_NEAR(dimmed.getBlue(), original.getBlue() * 0.4, 2.0);
    }

    // Inside the panel's margin, clear of the tabs.
    for (const auto& spot :
         {juce::Point<int>(54, 200), juce::Point<int>(665, 200), juce::Point<int>(360, 358)})
        EXPECT_EQ(image.getPixelAt(spot.x, spot.y).withAlpha((juce::uint8)255), panel) << spot.toString();

    // A second call closes the overlay, and the editor is drawn exactly as before it opened.
    editor->showInfoDialog();
    EXPECT_EQ(overlay(), nullptr);
    const auto after = snapshot();

    for (const auto& spot : dimmedSpots)
        EXPECT_EQ(after.getPixelAt(spot.x, spot.y), before.getPixelAt(spot.x, spot.y)) << spot.toString();
}

TEST_F(InfoOverlayTest, EachOpeningStartsOnTheFirstTab)
{
    editor->showInfoDialog();
    auto* tabs = findFirst<juce::TabbedComponent>(*overlay());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->getCurrentTabIndex(), 0);
    // Moves to the second tab, which must not carry over to the next opening.
    tabs->setCurrentTabIndex(1);

    // Closes and then reopens; the tabs are looked up again because the overlay found before may
    // no longer be the one shown.
    editor->showInfoDialog();
    editor->showInfoDialog();
    tabs = findFirst<juce::TabbedComponent>(*overlay());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->getCurrentTabIndex(), 0);
}

TEST_F(InfoOverlayTest, LayoutInTheEditor)
{
    editor->showInfoDialog();
    auto* open = overlay();
    ASSERT_NE(open, nullptr);
    auto* tabs = findFirst<juce::TabbedComponent>(*open);
    auto* close = findFirst<PluginInfoOverlay::ClosePathButton>(*open);
    ASSERT_NE(tabs, nullptr);
    ASSERT_NE(close, nullptr);
    auto* details = findFirst<PluginInfoOverlay::DetailsComponent>(*tabs);
    ASSERT_NE(details, nullptr);
    const auto labels = directChildren<juce::Label>(*details);
    ASSERT_EQ(labels.size(), 2u);
    auto& bar = tabs->getTabbedButtonBar();
    auto* underline = findFirst<PluginInfoOverlay::TabUnderlineOverlay>(bar);
    ASSERT_NE(underline, nullptr);

    // The labels' expected widths depend on the page width, which is read rather than fixed.
    const int pageWidth = details->getWidth();

    struct Row
    {
        const char* what;
        juce::Rectangle<int> actual;
        juce::Rectangle<int> expected;
    };
    const Row rows[] = {
        {"overlay", open->getBounds(), {0, 0, 720, 400}},
        {"close button", close->getBounds(), {626, 44, 28, 28}},
        {"tabs", tabs->getBounds(), {60, 48, 600, 304}},
        {"tab bar", bar.getBounds().withPosition(0, 0), {0, 0, 600, 36}},
        {"underline", underline->getBounds(), bar.getLocalBounds()},
        {"title", labels[0]->getBounds(), {12, 12, pageWidth - 24, 22}},
        {"version", labels[1]->getBounds(), {12, 40, pageWidth - 24, 22}},
    };

    for (const auto& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.what;

    EXPECT_EQ(close->getName(), "closePath");
}

TEST(InfoOverlayAlone, LayoutClampsForSmallSizes)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> close, tabs;
    };
    // Panel P = W - 96, Q = H - 72; close at (max(P, 0) + 2, 44); tabs (60, 48, max(P, 24) - 24, max(Q, 24) -
    // 24).
    const Case cases[] = {
        {720, 400, {626, 44, 28, 28}, {60, 48, 600, 304}},
        {300, 200, {206, 44, 28, 28}, {60, 48, 180, 104}},
        {110, 90, {16, 44, 28, 28}, {60, 48, 0, 0}},
        {40, 30, {2, 44, 28, 28}, {60, 48, 0, 0}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        // Built without an editor, so the layout is tested for the overlay alone.
        PluginInfoOverlay overlay({"Dravenhold", "1.0.0"}, "text", nullptr);
        overlay.setBounds(0, 0, c.width, c.height);
        auto* close = findFirst<PluginInfoOverlay::ClosePathButton>(overlay);
        auto* tabs = findFirst<juce::TabbedComponent>(overlay);
        ASSERT_NE(close, nullptr);
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(close->getBounds(), c.close);
        EXPECT_EQ(tabs->getBounds(), c.tabs);

        // Painting a panel too small to show must not fail.
        const auto image = overlay.createComponentSnapshot(overlay.getLocalBounds());
        EXPECT_EQ(image.getWidth(), c.width);
    }
}

TEST_F(InfoOverlayTest, InfoPageShowsNameAndVersion)
{
    editor->showInfoDialog();
    auto* details = findFirst<PluginInfoOverlay::DetailsComponent>(*overlay());
    ASSERT_NE(details, nullptr);
    const auto labels = directChildren<juce::Label>(*details);
    ASSERT_EQ(labels.size(), 2u);

    EXPECT_EQ(labels[0]->getText(), "Dravenhold");
    EXPECT_EQ(labels[0]->findColour(juce::Label::textColourId), accent);
    EXPECT_TRUE(labels[0]->getFont().isBold());
    EXPECT_FLOAT_EQ(labels[0]->getFont().getHeight(), 18.0f);

    // The expected text joins the literal with the DRAVENHOLD_VERSION macro at compile time.
    EXPECT_EQ(labels[1]->getText(), "Version : " DRAVENHOLD_VERSION);
    EXPECT_EQ(labels[1]->findColour(juce::Label::textColourId), juce::Colour(0xff212121));
    EXPECT_FLOAT_EQ(labels[1]->getFont().getHeight(), 13.0f);

    // The name is drawn in the accent colour on the panel.
    const auto image = snapshot();
    const auto titleArea = editor->getLocalArea(labels[0], labels[0]->getLocalBounds());
    int accentCount = 0;

    for (int y = titleArea.getY(); y < titleArea.getBottom(); ++y)
        for (int x = titleArea.getX(); x < titleArea.getRight(); ++x)
            accentCount += isAccent(image.getPixelAt(x, y)) ? 1 : 0;

    // More than 30 accent pixels show that the title is actually drawn in the accent colour.
    EXPECT_GT(accentCount, 30);
}

TEST_F(InfoOverlayTest, LicencePageHoldsTheLibraryLicenceReadOnlyButSelectable)
{
    editor->showInfoDialog();
    auto* tabs = findFirst<juce::TabbedComponent>(*overlay());
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->getNumTabs(), 2);
    EXPECT_EQ(tabs->getTabNames(), juce::StringArray({"Info", "Library Licenses"}));
    // The page joins the component tree only when its tab is selected.
    auto* page = tabs->getTabContentComponent(1);
    ASSERT_NE(page, nullptr);
    auto* text = findFirst<juce::TextEditor>(*page);
    ASSERT_NE(text, nullptr);
    const auto all = text->getText();

    const juce::String heading = "Vantrel (MIT)\n\n";
    ASSERT_TRUE(all.startsWith(heading + "MIT License\n\n"));
    ASSERT_TRUE(all.endsWith("\n\n"));

    // The licence itself: 21 lines, none longer than 78 characters, no break after the closing word.
    const auto licence = all.substring(heading.length(), all.length() - 2);
    EXPECT_FALSE(licence.endsWithChar('\n'));
    juce::StringArray lines;
    lines.addTokens(licence, "\n", "");
    EXPECT_EQ(lines.size(), 21);

    for (const auto& line : lines)
        EXPECT_LE(line.length(), 78) << line;

    EXPECT_TRUE(lines[2].startsWith("Copyright"));
    EXPECT_TRUE(lines[20].endsWith("SOFTWARE."));

    // In the panel every line fits the box: line starts are evenly spaced, so none of them wraps.
    juce::StringArray allLines;
    allLines.addTokens(all, "\n", "");
    const int firstTop = text->getCaretRectangleForCharIndex(0).getY();
    // Line height is the caret's vertical step from the first character to the start of the second
    // line.
    const int lineHeight = text->getCaretRectangleForCharIndex(allLines[0].length() + 1).getY() - firstTop;
    ASSERT_GT(lineHeight, 0);
    int lineStart = 0;

    // If a line wrapped, every later line start would sit one or more line heights lower than
    // expected.
    for (int i = 0; i < allLines.size(); ++i)
    {
        EXPECT_EQ(text->getCaretRectangleForCharIndex(lineStart).getY(), firstTop + i * lineHeight)
            << allLines[i];
        lineStart += allLines[i].length() + 1;
    }

    EXPECT_TRUE(text->isMultiLine());
    EXPECT_TRUE(text->isReadOnly());

    // Typing changes nothing; select-all and copy still work.
    EXPECT_FALSE(text->keyPressed(juce::KeyPress('x', juce::ModifierKeys(), 'x')));
    EXPECT_FALSE(text->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_EQ(text->getText(), all);
    // Command-A is still handled and selects the whole text, which makes copying possible.
    EXPECT_TRUE(text->keyPressed(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ(text->getHighlightedText(), all);
}

TEST_F(InfoOverlayTest, SelectingTheSecondTabMovesTheUnderlineWithinOneTimerPeriod)
{
    editor->showInfoDialog();
    auto* tabs = findFirst<juce::TabbedComponent>(*overlay());
    ASSERT_NE(tabs, nullptr);
    const auto first = tabArea(*editor, *tabs, 0);
    const auto second = tabArea(*editor, *tabs, 1);
    ASSERT_FALSE(first.intersects(second));

    auto image = snapshot();
    // At opening, more than half of the first tab's width is underlined and none of the second
    // tab's.
    EXPECT_GT(accentPixelsUnder(image, first), first.getWidth() / 2);
    EXPECT_EQ(accentPixelsUnder(image, second), 0);

    tabs->getTabbedButtonBar().getTabButton(1)->triggerClick();
    // 100 ms lets the underline's timer run before the checks.
    pumpFor(std::chrono::milliseconds(100));
    ASSERT_EQ(tabs->getCurrentTabIndex(), 1);

    image = snapshot();
    // After switching tabs the underline has fully left the first tab and lies under the second.
    EXPECT_EQ(accentPixelsUnder(image, first), 0);
    EXPECT_GT(accentPixelsUnder(image, second), second.getWidth() / 2);
}

TEST_F(InfoOverlayTest, TheInfoButtonOpensTheOverlayAndTheCrossClosesIt)
{
    // Finds the Info button by hit-testing its place in the editor.
    auto* info = dynamic_cast<juce::TextButton*>(editor->getComponentAt(188, 31));
    ASSERT_NE(info, nullptr);
    info->triggerClick();
    pumpMessages();
    ASSERT_NE(overlay(), nullptr);

    // The cross sits at the panel's top right corner.
    auto* close =
        dynamic_cast<PluginInfoOverlay::ClosePathButton*>(editor->getComponentAt(626 + 14, 44 + 14));
    ASSERT_NE(close, nullptr);
    close->triggerClick();
    pumpMessages();
    EXPECT_EQ(overlay(), nullptr);
    // Once closed, the same spot reaches the Info button again.
    EXPECT_EQ(editor->getComponentAt(188, 31), info);
}

TEST_F(InfoOverlayTest, ClicksOnTheDimmedAreaReachNoControl)
{
    // Spots in the dimmed margin around the panel that lie on controls of the editor.
    const juce::Point<int> spots[] = {
        {188, 28},  // the Info button, which would close the overlay
        {87, 28},   // the INST/LINE switch
        {20, 200},  // the gain knob
        {674, 352}, // the X2/X4 switch's right edge
    };

    // Before opening, each spot hits a button or a slider, so the check below is meaningful.
    for (const auto& spot : spots)
    {
        auto* target = editor->getComponentAt(spot);
        EXPECT_TRUE(dynamic_cast<juce::Button*>(target) != nullptr ||
                    dynamic_cast<juce::Slider*>(target) != nullptr)
            << spot.toString();
    }

    // Once open, hit-testing at every spot returns the overlay itself, so no control of the editor
    // can receive the click.
    editor->showInfoDialog();
    auto* open = overlay();
    ASSERT_NE(open, nullptr);

    // The framework delivers a click to the component found at the spot: the overlay's own surface.
    for (const auto& spot : spots)
        EXPECT_EQ(editor->getComponentAt(spot), open) << spot.toString();
}
