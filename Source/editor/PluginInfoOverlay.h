#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Dims the whole editor and shows a light panel with the product details and the library licence text.
class PluginInfoOverlay : public juce::Component
{
public:
    struct Info
    {
        juce::String productName;
        juce::String version;
    };

    // A cross drawn as a path, dark by default, accent-coloured under the mouse and red while pressed.
    class ClosePathButton : public juce::Button
    {
    public:
        explicit ClosePathButton(const juce::String& buttonName);

        void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ClosePathButton)
    };

    // Page of the "Info" tab: product name and version.
    class DetailsComponent : public juce::Component
    {
    public:
        explicit DetailsComponent(const Info& info);

        void resized() override;

    private:
        juce::Label titleLabel;
        juce::Label versionLabel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DetailsComponent)
    };

    // Page of the "Library Licenses" tab: the licence text, read-only but selectable.
    class LibsComponent : public juce::Component
    {
    public:
        explicit LibsComponent(const juce::String& text);
        ~LibsComponent() override;

        void resized() override;

    private:
        juce::TextEditor textEditor;
        juce::LookAndFeel_V4 lookAndFeel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LibsComponent)
    };

    // Accent bar under the selected tab, laid over the tab bar; polls the selection since the tabbed
    // component offers no listener for it.
    class TabUnderlineOverlay : public juce::Component, private juce::Timer
    {
    public:
        TabUnderlineOverlay(juce::TabbedComponent& tabs, juce::TabbedButtonBar& bar, juce::Colour colour);
        ~TabUnderlineOverlay() override;

        void paint(juce::Graphics& g) override;

        int getActiveIndex() const;

    private:
        void timerCallback() override;

        juce::TabbedComponent* tabbedComponent;
        juce::TabbedButtonBar* tabBar;
        juce::Colour underlineColour;
        int lastIndex;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TabUnderlineOverlay)
    };

    PluginInfoOverlay(const Info& productInfo, const juce::String& libraryText,
                      std::function<void()> closeCallback);
    ~PluginInfoOverlay() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    Info info;
    juce::String libsText;
    std::function<void()> onClose;
    ClosePathButton closeButton;
    std::unique_ptr<TabUnderlineOverlay> tabUnderline;
    juce::TabbedComponent tabs{juce::TabbedButtonBar::TabsAtTop};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginInfoOverlay)
};
