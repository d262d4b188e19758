#pragma once

#include "live/LiveDecks.h"
#include "screens/decks/DeckPanel.h"
#include "screens/decks/DeckSidePanel.h"
#include "screens/decks/DeckWaveforms.h"
#include "screens/decks/MixerPanel.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

/** The screen for mixing live on two decks. It owns the live controller and,
    around it, the side panel, the waveform strip, the sound-pad row and a fixed
    1240 x 610 deck area (both deck panels and the mixer) that is scaled as one
    picture. A 16 ms tick copies the controller's state into the panels; the
    panels never reach the engine themselves. Keyboard shortcuts work while the
    screen has the focus, which it takes when shown and on a background click.
    Message thread only. */
class OrvantisTesk;

class LiveDecksScreen : public juce::Component,
                        public juce::DragAndDropContainer,
                        public juce::Timer
{
public:
    /** Builds the controller (its MIDI over `midiBackend`, the system's ports when
        null), the panels and the layout, starts the tick, then loads
        ORVANTIS_LOAD_A / ORVANTIS_LOAD_B and schedules the ORVANTIS_SMOKE run. */
    explicit LiveDecksScreen (AppState& app, LiveDecks::Clock clock = LiveDecks::Clock::system(),
                              std::shared_ptr<orvantis::midi::Backend> midiBackend = {});
    /** Stops the tick first; the controller goes last. */
    ~LiveDecksScreen() override;

    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    /** The shortcuts overlay, while shown. */
    void paintOverChildren (juce::Graphics&) override;
    /** The keyboard shortcuts; false for a key left to the parents. */
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    /** One 16 ms tick: counts, runs the demonstration hooks, then, while the
        screen shows, `refreshShown`. */
    void timerCallback() override;
    /** The part of a tick that runs only while the screen shows: the strip's
        repaint, the deck panels' and the mixer's refresh with the current tick
        count, the side panel following a running auto-mix and, every 10th
        tick, the side panel's slower upkeep. */
    void refreshShown();

    /** Replaces the sound-pad row's component (deleting the old one) and lays
        the screen out again; an empty pointer leaves the row out. */
    void setSoundPadStrip (std::unique_ptr<juce::Component> strip);

    /** The sheet that follows a finished set recording. */
    void showRecordingSaved();

    //==========================================================================
    /** One row of the shortcuts overlay. */
    struct Shortcut
    {
        const char* keys;
        const char* action;
    };
    /** The 15 rows of the shortcuts overlay, in order. */
    static const std::vector<Shortcut>& shortcuts();
    /** The overlay card in a screen of that size (it may reach outside the screen). */
    static juce::Rectangle<float> overlayCard (float width, float height);

    /** The recording sheet's text for a file and a tracklist of that length. */
    static juce::String recordingSavedMessage (const juce::String& fileName, int numTracks);
    /** What a result of the recording sheet does, with the file and tracklist
        copied when it opened: 1 opens the tracklist as a new mix in the mix
        editor, 2 shows the file's folder, anything else nothing. */
    void recordingSheetResult (int result, const juce::File& file,
                               const std::vector<LiveDecks::RecordedTrack>& tracks);
    /** The one line the ORVANTIS_SMOKE run prints. */
    juce::String smokeLine();

    /** One step of the scripted demonstration (the ORVANTIS_DEMO_ variables of
        the decks); run first on every tick, shown or hidden. */
    void runDemoHooks();
    /** Feeds "kind:channel:number:value" tokens from `first` on to the MIDI
        controller as if a controller had sent them; "wait:ms" pauses. */
    void injectMidi (juce::StringArray events, int first);

    /** The deck area's uniform scale after the last layout (0 while it has no room). */
    float deckAreaScale() const noexcept { return deckScale; }

    //==========================================================================
    bool shortcutsShown = false;
    AppState& appState;
    LiveDecks decks;
    DeckSidePanel sidePanel;
    DeckWaveforms waveforms;
    std::unique_ptr<juce::Component> soundPadSlot;
    juce::Component deckArea;
    std::array<std::unique_ptr<DeckPanel>, 2> deckPanels;
    MixerPanel mixer;
    int tick = 0;
    bool narrow = false;
    bool sidePanelOpen = false;
    ChromeButton sidePanelToggle { {}, Icons::Name::Library };

    /** Run first on every tick, shown or hidden: the scripted demonstration
        steps install themselves here. */
    std::function<void()> demoHooks;
    /** Where "Show file" opens a folder; the desktop's file manager when empty.
        Tests record the folder instead. */
    std::function<void (const juce::File& folder)> folderOpener;

    /** The recording sheet while it is open. */
    juce::Component::SafePointer<juce::AlertWindow> recordingSheet;

    /** The performance hub: built last, once every place it fills exists, and
        destroyed first, right after the tick stops. */
    std::unique_ptr<OrvantisTesk> hub;

    // The scripted demonstration's state.
    int demoState = 0;        // 0 not started, -1 off, 1 waiting for analysis, 2 waiting a second, 3 running
    double demoStart = 0.0;   // seconds
    double nextLogAt = 0.0;
    double logUntil = 0.0;

private:
    void loadFromEnvironment (const char* variable, int deck);
    void scheduleSmoke();
    void demoStageOne (double now);
    void demoAutoMix (int count, const std::vector<const orvantis::Track*>& ready);
    void demoTap();
    void demoStageTwo();
    void demoKeys (const juce::String& script);
    void demoSkip (double now);
    juce::String demoStatusLine (double now);

    float deckScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveDecksScreen)
};
