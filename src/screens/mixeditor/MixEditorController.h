#pragma once

#include "app/AppState.h"
#include "library/AutoParam.h"
#include "library/Mix.h"
#include "library/StemKind.h"
#include "mix/MixPlayer.h"
#include "mix/MixTimeline.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

/** The editing state of the mix editor and every edit its panels make to the
    stored mixes. It works on the current mix, looked up again on every call
    (`mix`): a mix pointer is never kept across an edit, since adding a mix moves
    the library's vector. Edits change the records inside the library in place
    and are committed by `edited` (save, change message, and a restart of the
    playing mix 250 ms later so the edit is heard).

    It also owns the editor's mix player, which it drives from `play`, `pause`
    and its one-shot timer. Refusals are plain results (null, -1, false, an
    empty string); nothing here throws or shows a message.

    Message thread only; the player's render thread works on its own copy of
    the timeline and never sees these records. */
class MixEditorController : public juce::Timer
{
public:
    /** A drag in progress: the entry it moves and the value it would store. */
    struct PendingValue
    {
        juce::String entryId;
        int value = 0;
    };

    /** Builds the player on the application's engine (it adds itself there). */
    explicit MixEditorController (AppState& state);

    /** Stops the timer; the player then takes itself off the engine. */
    ~MixEditorController() override;

    // State the panels read and write directly. --------------------------------
    AppState& appState;
    orvantis::Library& library;

    juce::String selectedTransition;   // entry whose outgoing transition is inspected; empty = the first
    juce::String selectedEntry;        // selected track block; a removed entry reads as none
    std::set<juce::String> expandedEntries;                                  // stem lanes open
    std::map<juce::String, std::set<orvantis::AutoParam>> shownLanes;        // effect lanes shown
    double pixelsPerBar = 14.0;
    bool browserVisible = true;
    std::optional<PendingValue> pendingMove;     // a block drag: the entry's new offsetBars
    std::optional<PendingValue> pendingLength;   // a handle drag: the transition's new bars (1..64)

    MixPlayer player;

    std::function<void()> onMixChanged;   // after newMix, a mix chosen, the browser toggled
    std::function<void()> onViewChanged;  // after a selection, play, pause, zoom, end of playback

    juce::String playingMixId;            // mix last played (or cued)
    double position = 0.0;                // playhead, seconds of mix time
    bool playing = false;
    std::map<juce::String, int> stemCounts;  // track id -> stems it had when play started

    // Lookups (no save). ---------------------------------------------------------
    /** The mix named by the app's current mix id, else the first mix, else null.
        Use the pointer at once: any edit that adds a mix invalidates it. */
    orvantis::Mix* mix();

    /** The stems of the entry's track once it is split, else vocals, drums, bass, other. */
    std::vector<orvantis::StemKind> stemsOf (const juce::String& entryId);

    /** The entry's index in the current mix, -1 when absent. */
    int entryIndex (const juce::String& entryId);

    /** The current mix's timeline with the pending drag values applied to a copy;
        the stored mix is never changed. No mix: an empty 124 BPM timeline. */
    orvantis::MixTimeline timeline();

    // Edits. ---------------------------------------------------------------------
    /** Selects a track block (the id is stored as given) and clears the
        transition selection. */
    void selectTrack (const juce::String& entryId);

    /** Commits an edit already made to the records: save, change message, and
        while playing (re)starts the 250 ms restart timer. */
    void edited();

    /** Restarts the playing mix (through the timer) once a track of it has stems
        it did not have when play started. The screen calls it on every library change. */
    void libraryChanged();

    /** Lines the entry's first drop up with the end of the transition into it.
        False (nothing changed) for the first entry, an unknown id, a track
        without a grid or without a drop. */
    bool lineUpDrop (const juce::String& entryId);

    /** Creates "Mix <count + 1>", makes it current and clears the selections. */
    void newMix();

    /** Appends the library tracks among the ids (unknown ids are skipped),
        creating a mix when there is none; saves. */
    void addTracks (const juce::StringArray& trackIds);

    /** Splits the entry at a track bar more than half a bar inside its cues into
        two joined entries. Returns the new entry's id, empty when refused.
        Saves nothing: the caller calls `edited`. */
    juce::String splitEntry (const juce::String& entryId, double bar);

    /** Moves entry `from` to the insertion point `to`, counted before removal
        (0 = first, n = last, below 0 = first). */
    void moveEntry (int from, int to);

    /** Plays the run [fromBar, fromBar + bars) twice, then the rest of the track.
        Fewer than one bar does nothing. */
    void repeatBars (const juce::String& entryId, double fromBar, int bars);

    /** Reorders a mix of two or more entries with the auto-mixer from its first
        entry; entries whose track is missing go last in their old order. */
    void autoMix();

    // Playback. ------------------------------------------------------------------
    /** Plays the current mix from `seconds` (negative or NaN: 0): pauses both
        decks and a playing preview, then starts the player on a fresh snapshot.
        Nothing without a mix or entries. `playing` stays false when the player
        could not be restarted. */
    void play (double seconds);

    /** Stops playback, keeping the position. */
    void pause();

    /** The screen's playback bookkeeping, called from its 33 ms timer: follows the
        playhead while playing and, when the player has stopped on its own, clears
        `playing` (back to 0 after the end of the mix) and calls `onViewChanged`. */
    void followPlayback();

    /** The one-shot restart after an edit: plays again from the position reached,
        only while the current mix is the one playing. */
    void timerCallback() override;

    /** The delay between the last edit and the restart of the playing mix. */
    static constexpr int restartDelayMs = 250;

private:
    orvantis::MixEntry* entryById (orvantis::Mix& m, const juce::String& entryId);
    void restartTimerIfPlaying();
    void scheduleRestart();

    double restartDue = 0;  // millisecond counter at which the pending restart is due

    JUCE_DECLARE_NON_COPYABLE (MixEditorController)
};
