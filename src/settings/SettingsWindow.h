#pragma once

#include "settings/SettingsRegistry.h"
#include "ui/Buttons.h"
#include "ui/SearchField.h"
#include "ui/ValueControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class AppState;

/** The Settings sheet: two tabs (General, MIDI), a search over every section,
    the scrolling list of the sections of the tab or of the search result, Done
    and help. Shown over the main window in a SheetOverlay, at most one at a
    time; sections are built afresh from the registry whenever they are listed
    and destroyed when the list changes or the sheet closes. Message thread only. */
class SettingsWindow : public juce::Component
{
public:
    /** The viewport's content: one heading and one section component per item. */
    class Sections : public juce::Component
    {
    public:
        struct Item
        {
            juce::String title;
            std::unique_ptr<juce::Component> content;
            juce::Rectangle<int> bounds;
        };

        Sections();
        ~Sections() override;

        /** Places every item at width w (30 px heading, 22 px gap) and sizes itself. */
        void layout (int width);
        void paint (juce::Graphics&) override;

        std::vector<Item> items;
        juce::String emptyText;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sections)
    };

    ~SettingsWindow() override;

    /** Opens the sheet over the window holding `parent`, replacing an open one.
        `tab` is "General" or "MIDI" (anything else lists General), optionally
        followed by ":bottom"; empty lists the tab stored under "settingsTab". */
    static void show (juce::Component& parent, AppState& app, const juce::String& tab);

    /** The open sheet's window, or null. */
    static SettingsWindow* getCurrent() noexcept;

    /** Closes the sheet once the current event has been handled. */
    static void close();
    /** Closes the sheet at once (the root calls this as it goes). */
    static void closeNow();

    /** Adds the six built-in General sections (Watched folder ... About). */
    static void registerBuiltInSections();

    /** The search keywords of a section title (empty for unknown titles). */
    static juce::String keywordsFor (const juce::String& title);

    /** Lists a tab ("MIDI", anything else General) and remembers it. */
    void showTab (const juce::String& name);
    /** Lists the sections matching the search text, or the current tab when empty. */
    void filter (const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Parts, in construction order; tests and sections reach them here.
    SearchField search { "Search settings" };
    juce::String tab { "General" };
    AppState& app;
    Segmented tabs { juce::StringArray { "General", "MIDI" } };
    juce::Viewport viewport;
    Sections sections;
    juce::TextButton done { "Done" };
    HelpButton help { "getting-started" };

private:
    explicit SettingsWindow (AppState& app);

    void list (const std::vector<SettingsRegistry::Section>& entries, bool prefixMidi);
    void setHelpPage (const juce::String& page);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
