#pragma once

#include "app/AppState.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

/** The strip above the screens: word mark and logo dot, the version label (an
    "UPDATE" badge once a newer version is known), the three screen tabs centred,
    and at the right the settings gear, help, Import and Export. It switches
    screens through the AppState and asks the user once per version whether to
    download an update. Message thread only. */
class TopBar : public juce::Component
{
public:
    /** The version text, or the version text plus the update badge; a click on
        the badge opens the download page. */
    class VersionLabel : public juce::Component,
                         public juce::SettableTooltipClient
    {
    public:
        VersionLabel();

        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        std::optional<juce::String> update;  // the newer version, once found
        juce::String url;                    // its download page (https)

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionLabel)
    };

    /** Builds the children, starts the update check when this run asks for one,
        and shows the current screen. */
    explicit TopBar (AppState& state);
    ~TopBar() override;

    /** Lights the current screen's tab and points help at its page. */
    void update();

    /** A newer version is known: the badge, the "update_available" event, and
        the download question once per version ("update.asked", saved at once). */
    void updateFound (const juce::String& version, const juce::String& url, const juce::String& notes);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The help page of a screen: "library", "find-music", "mix-editor",
        "live-decks", else "getting-started". */
    static juce::String helpPageFor (int screen, bool findMusicVisible);

    /** The download question's message for an update; notes longer than
        `maxNotesShown` characters are cut and end in an ellipsis. */
    static juce::String questionText (const juce::String& notes);

    /** Release notes come from the network: a long text would make the message
        box taller than any screen. */
    static constexpr int maxNotesShown = 2000;

    static constexpr int versionWidth = 46;
    static constexpr int versionWithUpdateWidth = 146;

    AppState& state;
    std::array<ScreenTab, 3> tabs;
    HelpButton help { "getting-started" };
    SettingsGearButton settings;
    VersionLabel version;
    ChromeButton importButton;
    ChromeButton exportButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
