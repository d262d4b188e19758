#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class AppState;

/** The one list of Settings sections of the process. Any part of the program
    adds its sections here; the Settings sheet builds them from their factories
    each time it lists them. Message thread only. */
class SettingsRegistry
{
public:
    /** One section: its tab, its heading, its place in the tab and its factory. */
    struct Section
    {
        juce::String group;   // the tab: "General" or "MIDI"
        juce::String title;   // heading above the section; the key of its search keywords
        int order = 0;        // position within the tab, ascending
        /** Builds the section; may return null (nothing is shown). */
        std::function<std::unique_ptr<juce::Component> (AppState&)> create;
    };

    /** Appends the section, or replaces in place the entry with the same group
        and title (exact comparison), keeping that entry's position. */
    static void add (Section section);

    /** Every section, in registration order (not sorted). */
    static std::vector<Section>& sections();
};
