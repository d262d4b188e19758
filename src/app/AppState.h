#pragma once

#include "library/Library.h"
#include "stems/StemService.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>

/** The one application-state object: owns the track library and the settings
    file, and is handed by reference to everything that needs them. */
class AppState : public juce::ChangeBroadcaster
{
public:
    /** Loads the library, applies ORVANTIS_IMPORT, opens settings.xml and applies
        the settings the library reads. */
    AppState();  // message thread

    /** Saves pending settings, then releases the library last. */
    ~AppState() override;  // message thread

    /** The track store. Built first, destroyed last. */
    orvantis::Library library;

    /** The stem-separation service; released first, so nothing splits while the
        rest goes. Never null between construction and destruction. */
    std::unique_ptr<StemService> stems;

    /** settings.xml in the data folder (XML, saved 400 ms after a change), opened
        on the first call; never null. */
    juce::PropertiesFile* settings();  // message thread

private:
    std::unique_ptr<juce::PropertiesFile> settingsFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppState)
};
