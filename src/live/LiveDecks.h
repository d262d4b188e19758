#pragma once

#include "app/AppState.h"
#include "engine/Deck.h"
#include "live/DeckState.h"
#include "library/StemAutomation.h"
#include "library/StemKind.h"
#include "library/TransitionSpec.h"
#include "mix/MixTimeline.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class DeckEngine;
class MidiController;

namespace orvantis::midi
{
    class Backend;
    struct Action;
    struct Command;
}

/** "decks." + name + "A" for deck 0, "B" otherwise: the per-deck settings keys. */
juce::String deckKey (const char* name, int deck);

/** The message-thread controller of the two live decks and the mixer. The Live
    decks screen owns exactly one; its panels, the keyboard, the MIDI dispatcher
    and the performance hub act on the decks only through it. Every user action
    becomes atomic stores into the engine's decks, commands posted with
    `Deck::post`, or the engine's own operations; nothing here runs on the audio
    thread, takes a lock or waits.

    Members are public: the screen's panels read them, write the mixer values
    directly and then call the matching apply operation. */
class LiveDecks : private juce::Timer
{
public:
    /** Where the controller reads the time. `millis` is a 32-bit millisecond
        counter that wraps after 49.7 days (every comparison is wrap-safe);
        `hiResMillis` is monotonic and places slip anchors and the timer's dt.
        Tests replace both so timing needs no sleeping. */
    struct Clock
    {
        std::function<std::uint32_t()> millis;
        std::function<double()> hiResMillis;

        /** JUCE's millisecond counters. */
        static Clock system();
    };

    /** The crossfader stem effect. */
    enum FaderFX : int { off = 0, bassSwap = 1, vocalCut = 2, drumSwap = 3 };

    /** One track heard during a set recording and when it came in. */
    struct RecordedTrack
    {
        juce::String trackId;
        double seconds = 0.0;   // since the recording started
    };

    /** The state of a running auto-mix; present in `autoMix` exactly while one runs.
        A copy of the saved mix taken at the start: the run never writes to the mix
        and follows only later edits of its stem levels and stem lanes. */
    struct AutoMixRun
    {
        struct Cue
        {
            std::optional<double> cueIn, cueOut;   // bars
            bool joined = false;
        };

        juce::String mixId;
        double masterBPM = 124.0;
        bool followTempo = false;
        juce::StringArray trackIds;                                   // every entry, from the mix's first
        std::vector<orvantis::TransitionSpec> transitions;            // [j]: entry j into entry j + 1
        std::vector<int> offsetBars;
        std::vector<std::map<orvantis::StemKind, double>> stemGains;
        std::vector<std::map<orvantis::StemKind, orvantis::StemAutomation>> stemAutomation;
        std::vector<Cue> cues;
        orvantis::MixTimeline timeline;
        int index = 0;             // the entry playing; the outgoing one during a transition
        int deck = 0;              // the deck playing entry `index`
        bool inTransition = false;
        int pendingIndex = 0;      // a load deferred after an echo-out hand-over
        int pendingDeck = 0;
        double pendingBar = 0.0;   // ... happens at this bar at the latest
        bool pendingLoad = false;
    };

    /** Reads the preferences, publishes both channel strips and the headphone
        set-up, builds the MIDI controller over `midiBackend` (the system's MIDI
        ports when null), then starts the 16 ms timer. Message thread. */
    explicit LiveDecks (AppState& app, Clock clock = Clock::system(),
                        std::shared_ptr<orvantis::midi::Backend> midiBackend = {});
    /** Stops the timer and deletes the MIDI controller first; saves nothing
        (settings are saved as they change). */
    ~LiveDecks() override;

    /** The controller that exists now, or null (the settings sections find it here). */
    static LiveDecks* instance() noexcept;

    //==========================================================================
    // Preferences and transport. Message thread. Deck arguments are 0 or 1;
    // operations that need a track do nothing when the deck has none or the
    // library no longer holds it.

    /** Writes every "decks." key from the current members. */
    void savePrefs();

    /** Cancels an armed start, else plays or pauses. */
    void togglePlay (int deck);
    /** Stops and returns to the track's cue point (else its first beat, else 0). */
    void cue (int deck);
    /** Stores the play position as the track's cue point in the library. */
    void setCue (int deck);
    /** Starts in step with the other deck's next beat (or downbeat); again cancels. */
    void playOnNextBeat (int deck, bool bar);
    /** Vinyl-stop brake of a playing deck. */
    void brake (int deck);
    /** Pitch in percent (kept unclamped); the rate becomes 1 + percent / 100 in 0.25 .. 4. */
    void setPitch (int deck, double percent);
    /** Pitch range 8 -> 16 -> 50 -> 8, saved. */
    void cyclePitchRange (int deck);
    /** Matches tempo and beat phase to the other deck, widening the range when needed. */
    void sync (int deck);
    /** Sync lock on (only when a sync matches) or off. */
    void setSyncLock (int deck, bool on);
    /** A sync control pressed and released: a tap syncs or unlocks, a hold locks. */
    void syncDown (int deck);
    void syncUp (int deck);
    /** Grid tempo times 1 + pitch / 100; empty without a track that has a BPM. */
    std::optional<double> effectiveBPM (int deck);
    /** Scrubs a paused deck, bends a playing one for 120 ms after the last move. */
    void jog (int deck, double delta);
    void toggleKeyLock (int deck);
    void toggleQuantize();

    //==========================================================================
    // Mixer, fader effects, tempo blend and headphone cue. Message thread.

    /** Publishes the deck's EQ, filter, fader, trim, key lock and effects. */
    void applyMixer (int deck);
    /** Moves the crossfader and re-applies the fader effect and tempo blend. */
    void setCrossfader (double x);
    /** Sets both decks' stem voice gains for the fader effect at the crossfader. */
    void applyFaderFX();
    /** Next fader effect: off, bass swap, vocal cut, drum swap, off ... (saved). */
    void cycleFaderFX();
    /** Sets both decks' rates to the tempo blended at the crossfader, when it applies. */
    void applyTempoBlend();
    void toggleTempoBlend();
    /** The deck's headphone cue on or off; refused without a running headphone pair. */
    void toggleCue (int deck);
    /** First device channel of the headphone pair, -1 none (saved). */
    void setCueChannel (int firstChannel);
    /** Headphone mix, 0 cued decks only .. 1 master only (saved). */
    void setCueMix (double mix);
    /** Headphone level 0 .. 1 (saved). */
    void setCueVolume (double volume);
    /** Sends the library preview to the headphones when `previewInHeadphones` and a
        headphone pair runs, else to the master. */
    void routePreview();

    //==========================================================================
    // Cues, loops, effects and browse. Message thread.

    /** Jumps to a hot cue (pad 0..3), keeping the beat phase, or stores one. */
    void hotCue (int deck, int pad);
    void clearCue (int deck, int pad);
    /** A beat loop of that length on, or off when it is the one running. */
    void toggleLoop (int deck, int beats);
    void loopIn (int deck);
    /** Closes a manual loop, or leaves the active loop. */
    void loopOut (int deck);
    /** Leaves the active loop, or re-enables the last one. */
    void reloop (int deck);
    /** Ends the active loop; in slip mode the track goes on where it would be. */
    void leaveLoop (int deck);
    void toggleSlip (int deck);
    /** Jumps by beats (negative = back); an active loop moves along. */
    void beatJump (int deck, int beats);
    void toggleEffect (int deck, Deck::Effect effect);
    void setEffectAmount (int deck, Deck::Effect effect, double amount);
    /** Steps the echo length through 1/4, 1/2, 3/4, 1 and 2 beats. */
    void stepEchoBeats (int deck, int step);
    void setEchoBeats (int deck, double beats);
    /** All -> first stem slot -> ... -> last slot -> All for the filter and effects. */
    void cycleFxStems (int deck);
    /** "All", or the short name of the stem the filter and effects act on. */
    juce::String fxStemsLabel (int deck) const;
    /** Moves the browse selection by +1 or -1 and brings the Live decks screen forward. */
    void moveBrowse (int step);

    //==========================================================================
    // MIDI. Message thread.

    /** Executes one controller command as the screen's own controls would. */
    void handleMIDI (const orvantis::midi::Command& command);
    /** The light a bound button should show, or empty when the action has none. */
    std::optional<bool> controllerLight (const orvantis::midi::Action& action);

    //==========================================================================
    // Loading and stem pads. Message thread.

    /** Puts a library track onto a deck: queues a split when it has no stems and a
        model is installed, loads its file (or stems) and grid, resets the deck's
        record. A missing file is reported in a message box; the deck keeps its track. */
    void load (const juce::String& trackId, int deck, bool showScreen);
    /** A load the user asked for; while an auto-mix runs it changes what plays next. */
    void userLoad (const juce::String& trackId, int deck);
    /** Loads a file, importing it into the library first when it is not there. */
    void loadFile (const juce::File& file, int deck);
    /** A short pad press: mutes or unmutes the stem slot, or asks for a split. */
    void stemPad (int deck, int slot);
    /** Pad pressed: held for 350 ms it solos the slot. */
    void stemPadDown (int deck, int slot);
    /** Pad released: ends a solo, else acts as a short press. */
    void stemPadUp (int deck, int slot);

    //==========================================================================
    // Auto-mix. Message thread.

    /** Plays a saved mix on both decks from entry `startIndex`, replacing a running one. */
    void startAutoMix (const juce::String& mixId, int startIndex);
    /** Ends the run; the decks keep playing at full stems. */
    void stopAutoMix();
    /** The timeline of a run's entries. */
    orvantis::MixTimeline buildTimeline (const AutoMixRun& run) const;
    /** Loads entry `entry` of the running mix onto a deck at the mix tempo. */
    void prepare (int entry, int deck);
    /** The deck's rate for a timeline item at a bar. */
    void setRate (int deck, int item, double bar, const orvantis::MixTimeline& timeline);
    /** The deck's per-stem gains for a timeline item at a bar. */
    void setGains (int deck, int item, double bar, const orvantis::MixTimeline& timeline);
    /** One line describing the run ("off" when none runs). */
    juce::String autoMixDescription() const;

    //==========================================================================
    // Set recording. Message thread.

    /** Starts recording the master output, or stops and writes the tracklist. */
    void toggleRecording();
    /** Adds the audible deck's track to the tracklist once; nothing when not recording. */
    void logRecordedTrack();
    /** A set recording runs (the engine has a recorder). */
    bool isRecording() const noexcept;

    //==========================================================================
    /** The periodic upkeep; dt is the seconds since the previous call. */
    void tick (double dt);
    /** One run of the 16 ms timer's work: tick with the seconds since the previous
        run (at most 0.1), then a running auto-mix. */
    void timerStep();

    //==========================================================================
    AppState& app;
    DeckEngine& engine;
    std::array<DeckState, 2> decks;
    double crossfader = 0.0;                 // -1 full A .. 1 full B; not stored
    bool shift = false;
    int beatFxDeck = 2;                      // 0, 1 or 2 = both
    int fxSelected = 0;                      // 0 echo, 1 reverb, 2 crush
    bool quantize = true;
    int faderFX = off;                       // FaderFX
    bool tempoBlend = false;
    juce::File recordingFile;
    std::vector<RecordedTrack> recordedTracks;
    std::function<void()> onRecordingChanged;
    std::array<bool, 2> cueOn {};
    double cueMix = 0.0;
    double cueVolume = 0.8;
    bool previewInHeadphones = true;
    std::optional<AutoMixRun> autoMix;
    std::unique_ptr<MidiController> midi;
    std::function<void (int pad, bool down)> onSoundPad;
    std::function<std::optional<bool> (int pad)> soundPadHeld;
    juce::StringArray browseIds;
    juce::String browseSelection;
    std::uint32_t blendAlignAt = 0;          // ms; 0 = not pending
    double recordingStart = 0.0;
    std::uint32_t beatFxPressTime = 0;
    int beatFxPressDeck = -1;
    std::array<std::uint32_t, 2> syncPressTime {};    // ms; 0 = no press
    std::array<bool, 2> syncHoldLocked {};
    std::array<bool, 2> syncHeld {};
    std::array<std::uint32_t, 2> resyncAt {};         // ms; 0 = not pending, 1 = at the next tick
    std::array<JogBend, 2> jogBend {};
    std::array<std::array<std::uint32_t, 6>, 2> padPressToken {};
    std::uint32_t lastStemCheck = 0;

    Clock clock;
    /** Runs a function on the message thread after a delay in ms (the stem-pad
        hold); empty means `juce::Timer::callAfterDelay`. Tests run the calls on
        their own clock. */
    std::function<void (int delayMs, std::function<void()>)> callAfter;

private:
    void timerCallback() override;

    orvantis::Track* trackOf (int deck);
    const orvantis::Track* trackOf (int deck) const;
    /** The track's grid when it has a usable tempo. */
    static std::optional<orvantis::BeatGrid> usableGrid (const orvantis::Track& track);
    /** Local tempo of the deck's grid copy at its position, else the track's BPM. */
    std::optional<double> gridTempo (int deck);
    /** The first pitch range (8, 16, 50) that reaches `percent`; empty beyond 50. */
    static std::optional<double> rangeFor (double percent);
    void setRate (int deck, double rate);
    void setStatus (int deck, const juce::String& text);
    void publishEffects (int deck);
    void anchorSlip (int deck, double positionSeconds);
    void writeBackPads (int deck);
    void executeMIDI (const orvantis::midi::Command& command);
    std::uint32_t now() const { return clock.millis(); }

    /** The stem count a split asks for: the configured one, 4 when only that model exists. */
    int splitStemCount() const;
    /** Swaps a deck over to its track's stems once they are on disk (or to other stems). */
    void reloadWithStems (int deck);
    /** A locked deck follows the other deck's tempo. */
    void followTempo (int deck, std::uint32_t nowMs);
    /** The auto-mix step of the timer. */
    void driveAutoMix();
    /** Seconds on item k's track at a timeline bar, and back. */
    static double trackTime (const orvantis::MixTimeline& timeline, int item, double bar);
    static double itemBar (const orvantis::MixTimeline& timeline, int item, double seconds);
    /** Empties a deck's voice gains and transition echo, and its shown mix gains. */
    void clearMixGains (int deck);
    /** Finishes the recording file once the engine let go of the writer. */
    void finishRecordingFile();

    double lastTimerMs = 0.0;                // hi-res time of the previous timer call
    juce::File recordingPartFile;            // where the running recording is written
    mutable std::array<size_t, 2> trackHints {};   // where each deck's track was last found in the library
    // Delayed calls (the stem-pad hold) hold this weakly: a controller gone by
    // then is never touched.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (LiveDecks)
};
