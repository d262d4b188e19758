#pragma once

#include "library/Library.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <set>

/** Imports audio files that arrive in one watched folder (by default the
    user's Downloads), for example tracks downloaded in a web browser. Every
    1.5 s it lists the folder; a new file is imported once its size stayed the
    same and above zero from one look to the next, or on its 40th look
    whatever its state. Files already there when watching starts are never
    imported. Everything runs on the message thread.

    Change messages go out on every start, stop and folder change, and after
    every look that imported a file found among the library's tracks. */
class DownloadsWatcher : public juce::ChangeBroadcaster,
                         public juce::Timer
{
public:
    /** A new file being watched until it is complete. */
    struct Pending
    {
        juce::File file;
        juce::int64 lastSize = -1;  // -1: not yet measured
        int ticks = 0;              // looks spent waiting
    };

    static constexpr int intervalMs = 1500;
    static constexpr int maxTicks = 40;

    /** Idle until `start`. `settings` (may be null) keeps "watchFolderPath" and
        "watchFolderEnabled" for `setFolder` and `setEnabled`. */
    DownloadsWatcher (orvantis::Library& library, juce::PropertiesFile* settings, const juce::File& folder);
    ~DownloadsWatcher() override;

    /** The application's watcher: its folder from "watchFolderPath" (see
        `folderFromSetting`), started when "watchFolderEnabled" (default false) is on. */
    static std::unique_ptr<DownloadsWatcher> fromSettings (orvantis::Library& library, juce::PropertiesFile* settings);

    /** The setting when it is an absolute or "~" path, else ~/Downloads. */
    static juce::File folderFromSetting (const juce::String& watchFolderPath);

    /** (Re)starts watching the folder from scratch: what is in it now counts
        as seen. Inactive when the folder does not exist. */
    void start();

    /** Stops the timer and forgets the pending files; the seen names stay. */
    void stop();

    /** Watches another folder: stored as "watchFolderPath", restarted when active. */
    void setFolder (const juce::File& newFolder);

    /** The watched-folder switch: stored as "watchFolderEnabled", then `start` or `stop`. */
    void setEnabled (bool enabled);

    /** The audio files directly in the folder, hidden files left out. */
    juce::Array<juce::File> audioFiles() const;

    /** One look at the folder (every 1.5 s while active). */
    void timerCallback() override;

    //==============================================================================
    orvantis::Library& library;
    juce::PropertiesFile* settings;
    juce::File folder;
    bool active = false;

    /** Names never to import: present at start, or already imported. */
    std::set<juce::String> seen;

    /** New files by name, visited in name order. */
    std::map<juce::String, Pending> pending;

    /** Titles of the tracks this watcher imported, newest first (the catalogue
        panel shows the first six). */
    juce::StringArray recent;

private:
    void import (const juce::File& file, bool& foundTrack);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadsWatcher)
};
