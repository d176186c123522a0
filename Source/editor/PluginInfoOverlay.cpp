/*
 * Builds a modal info panel over the editor: a dimmed backdrop, a rounded panel, tabs holding an
 * info page and a licence page, and a cross button that calls the owner's close callback. An
 * accent underline lives inside the tab bar. It finds the selected tab by scanning the bar's
 * button children for the toggled-on one and polls on a timer to repaint when that changes. paint
 * and resized both place everything at fixed margins from the overlay's size.
 */
#include "PluginInfoOverlay.h"

#include "FontCompat.h"

namespace
{
const juce::Colour accentColour(0xff28c8aa);
const juce::Colour darkTextColour(0xff212121);
const juce::Colour lightGreyColour(0xffbdbdbd);
const juce::Colour panelColour(0xffeeeeee);

constexpr int tabBarDepth = 36;
// Checks the tab selection about fifteen times a second.
constexpr int underlinePeriodMs = 66;

// The tab bar also holds non-button children (the area behind the front tab, our underline).
int countButtons(const juce::Component& bar)
{
    int count = 0;

    for (auto* child : bar.getChildren())
        if (dynamic_cast<juce::Button*>(child) != nullptr)
            ++count;

    return count;
}

// Counts only buttons, in child order, so index 1 is the second button even when other children
// come between them.
juce::Button* getButton(const juce::Component& bar, int index)
{
    for (auto* child : bar.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            if (index-- == 0)
                return button;

    return nullptr;
}
} // namespace

//==============================================================================
PluginInfoOverlay::ClosePathButton::ClosePathButton(const juce::String& buttonName)
    : juce::Button(buttonName)
{
}

void PluginInfoOverlay::ClosePathButton::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                     bool shouldDrawButtonAsDown)
{
    // The cross runs from 6 pixels in to 6 pixels short of the far edge; on a 28 x 28 button that
    // is 6 to 22, then the whole cross shifts 5 to the right.
    const float right = (float)(juce::jmax(getWidth() - 12, 0) + 6);
    const float bottom = (float)(juce::jmax(getHeight() - 12, 0) + 6);

    juce::Path cross;
    cross.startNewSubPath(6.0f, 6.0f);
    cross.lineTo(right, bottom);
    cross.startNewSubPath(right, 6.0f);
    cross.lineTo(6.0f, bottom);
    cross.applyTransform(juce::AffineTransform::translation(5.0f, 0.0f));

    if (shouldDrawButtonAsDown)
        g.setColour(juce::Colour(0xffff0000));
    else if (shouldDrawButtonAsHighlighted)
        g.setColour(accentColour);
    else
        g.setColour(darkTextColour);

    g.strokePath(cross,
                 juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
PluginInfoOverlay::DetailsComponent::DetailsComponent(const Info& info)
{
    titleLabel.setText(info.productName, juce::dontSendNotification);
    titleLabel.setFont(fontcompat::font(juce::Font::getDefaultSansSerifFontName(), 18.0f, juce::Font::bold));
    titleLabel.setColour(juce::Label::textColourId, accentColour);
    addAndMakeVisible(titleLabel);

    versionLabel.setText("Version : " + info.version, juce::dontSendNotification);
    versionLabel.setColour(juce::Label::textColourId, darkTextColour);
    versionLabel.setJustificationType(juce::Justification::centredLeft);
    versionLabel.setFont(
        fontcompat::font(juce::Font::getDefaultSansSerifFontName(), 13.0f, juce::Font::plain));
    addAndMakeVisible(versionLabel);
}

void PluginInfoOverlay::DetailsComponent::resized()
{
    auto area = getLocalBounds().reduced(12);
    titleLabel.setBounds(area.removeFromTop(22));
    area.removeFromTop(6);
    versionLabel.setBounds(area.removeFromTop(22));
}

//==============================================================================
PluginInfoOverlay::LibsComponent::LibsComponent(const juce::String& text)
{
    lookAndFeel.setColour(juce::ScrollBar::thumbColourId, accentColour);
    lookAndFeel.setColour(juce::TextEditor::highlightColourId, juce::Colour(0x2e28c8aa));

    addAndMakeVisible(textEditor);
    textEditor.setMultiLine(true, true);
    textEditor.setReadOnly(true);
    textEditor.setScrollbarsShown(true);
    textEditor.setCaretVisible(true);
    textEditor.setFont(
        fontcompat::font(juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));
    textEditor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    textEditor.setColour(juce::TextEditor::textColourId, juce::Colour(0xff000000));
    textEditor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    textEditor.setLookAndFeel(&lookAndFeel);
    textEditor.setText(text, false);
}

PluginInfoOverlay::LibsComponent::~LibsComponent()
{
    // lookAndFeel is destroyed before the text editor that uses it.
    textEditor.setLookAndFeel(nullptr);
}

void PluginInfoOverlay::LibsComponent::resized()
{
    // An 8-pixel inset on every side, clamped so that a page narrower than 16 pixels gets zero
    // size.
    textEditor.setBounds(8, 8, juce::jmax(getWidth() - 16, 0), juce::jmax(getHeight() - 16, 0));
}

//==============================================================================
PluginInfoOverlay::TabUnderlineOverlay::TabUnderlineOverlay(juce::TabbedComponent& tabs,
                                                            juce::TabbedButtonBar& bar, juce::Colour colour)
    : tabbedComponent(&tabs)
    , tabBar(&bar)
    , underlineColour(colour)
    , lastIndex(bar.getCurrentTabIndex())
{
    setInterceptsMouseClicks(false, false);
    startTimer(underlinePeriodMs);
}

PluginInfoOverlay::TabUnderlineOverlay::~TabUnderlineOverlay()
{
    stopTimer();
}

// Returns the position of the first toggled-on button among the bar's buttons; when none is on, it
// returns the tabbed component's index, which can be -1.
int PluginInfoOverlay::TabUnderlineOverlay::getActiveIndex() const
{
    int index = 0;

    for (auto* child : tabBar->getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*>(child))
        {
            if (button->getToggleState())
                return index;

            ++index;
        }
    }

    return tabbedComponent->getCurrentTabIndex();
}

void PluginInfoOverlay::TabUnderlineOverlay::paint(juce::Graphics& g)
{
    const int index = getActiveIndex();

    // An index of -1 means no tab is selected, so nothing is drawn.
    if (index < 0)
        return;

    int x = 0;
    int width = 0;

    // When no button matches the index, the bar's width is split evenly: with a 600-pixel bar and
    // 2 tabs, index 1 draws at x 300, 300 wide.
    if (index < countButtons(*tabBar))
    {
        const auto* button = getButton(*tabBar, index);
        x = button->getX();
        width = button->getWidth();
    }
    else
    {
        const int numTabs = tabbedComponent->getNumTabs();

        if (numTabs < 1)
            return;

        width = tabBar->getWidth() / numTabs;
        x = width * index;
    }

    g.setColour(underlineColour);
    // The bar is inset 6 pixels on each side, 4 tall and 5 up from the bottom; a tab 300 wide at x
    // 0 gives a bar 288 wide starting at x 6.
    g.fillRoundedRectangle((float)(x + 6), (float)(getHeight() - 5), (float)juce::jmax(width - 12, 0), 4.0f,
                           1.5f);
}

void PluginInfoOverlay::TabUnderlineOverlay::timerCallback()
{
    const int index = getActiveIndex();

    // Repaints only when the selection changes, so idle timer ticks draw nothing.
    if (index != lastIndex)
    {
        lastIndex = index;
        repaint();
    }
}

//==============================================================================
PluginInfoOverlay::PluginInfoOverlay(const Info& productInfo, const juce::String& libraryText,
                                     std::function<void()> closeCallback)
    : info(productInfo)
    , libsText(libraryText)
    , onClose(std::move(closeCallback))
    , closeButton("closePath")
{
    // Nothing behind the overlay can be clicked while it is open.
    setInterceptsMouseClicks(true, true);

    addAndMakeVisible(tabs);
    tabs.setTabBarDepth(tabBarDepth);

    auto& bar = tabs.getTabbedButtonBar();
    bar.setColour(juce::TabbedButtonBar::tabTextColourId, darkTextColour);
    bar.setColour(juce::TabbedButtonBar::frontTextColourId, accentColour);
    bar.setColour(juce::TabbedButtonBar::frontOutlineColourId, accentColour);
    bar.setColour(juce::TabbedButtonBar::tabOutlineColourId, lightGreyColour);
    tabs.setColour(juce::TabbedComponent::backgroundColourId, juce::Colours::transparentBlack);

    // The true argument hands each page to the tabbed component, which deletes it when it is no
    // longer needed.
    tabs.addTab("Info", juce::Colours::transparentBlack, new DetailsComponent(info), true);
    tabs.addTab("Library Licenses", juce::Colours::transparentBlack, new LibsComponent(libsText), true);

    // The underline is a child of the bar itself, so its coordinates are the same as the button
    // positions it reads; toFront keeps it above the buttons.
    tabUnderline = std::make_unique<TabUnderlineOverlay>(tabs, bar, accentColour);
    bar.addAndMakeVisible(*tabUnderline);
    tabUnderline->toFront(false);

    closeButton.onClick = [this]
    {
        // The callback usually destroys this overlay, so it runs from a copy.
        if (auto callback = onClose)
            callback();
    };
    // The tabs' right edge lies 6 pixels past the button's, so the button is raised above them to
    // stay clickable.
    addAndMakeVisible(closeButton);
    closeButton.toFront(false);
}

PluginInfoOverlay::~PluginInfoOverlay() = default;

void PluginInfoOverlay::paint(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    // Semi-transparent black covers the whole editor, then the panel is inset 48 left and right
    // and 36 top and bottom; the outline is offset half a pixel so the 1-pixel stroke lands on
    // whole pixels.
    g.fillAll(juce::Colour(0x99000000));

    g.setColour(panelColour);
    g.fillRoundedRectangle(48.0f, 36.0f, (float)juce::jmax(width - 96, 0), (float)juce::jmax(height - 72, 0),
                           8.0f);

    g.setColour(lightGreyColour);
    g.drawRoundedRectangle(48.5f, 36.5f, (float)juce::jmax(width - 96 - 1, 0),
                           (float)juce::jmax(height - 72 - 1, 0), 8.0f, 1.0f);
}

void PluginInfoOverlay::resized()
{
    const int panelWidth = getWidth() - 96;
    const int panelHeight = getHeight() - 72;

    // For a 720 x 400 editor the panel is 624 x 328. The close button sits at 626, 44, and the
    // tabs fill 600 x 304 from 60, 48, which is 12 pixels inside the panel.
    closeButton.setBounds(juce::jmax(panelWidth, 0) + 2, 44, 28, 28);
    tabs.setBounds(60, 48, juce::jmax(panelWidth, 24) - 24, juce::jmax(panelHeight, 24) - 24);

    // Covers the bar's whole area, so the underline's x positions equal the buttons'.
    if (tabUnderline != nullptr)
        tabUnderline->setBounds(tabs.getTabbedButtonBar().getLocalBounds());
}
