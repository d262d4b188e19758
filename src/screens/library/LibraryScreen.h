#pragma once

#include "app/AppState.h"
#include "screens/findmusic/FindMusicView.h"
#include "screens/library/LibraryPanel.h"
#include "screens/library/LibrarySidebar.h"
#include "screens/library/TrackInfoSheet.h"
#include "ui/SheetOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The Library screen (screen 0): the sidebar at the left and, beside it,
    either the library panel with the track table or the Find music view. It
    wires its children to each other and to the AppState, keeps the preview bar
    and the previewed row moving while a preview plays, refreshes everything on
    the library's change message, opens the Get Info sheet, and is the drag
    container for track rows dragged out of the table. Scripted demonstration
    runs (ORVANTIS_DEMO_SELECT, _PREVIEW, _INFO, _ADD_TO_MIX, _SWITCH) act once
    the library is idle. Message thread only. */
class LibraryScreen : public juce::Component,
                      public juce::DragAndDropContainer,
                      private juce::ChangeListener,
                      private juce::Timer
{
public:
    explicit LibraryScreen (AppState& state);

    /** Stops the timer, closes an open Get Info sheet, stops listening, empties
        `AppState::onShowTrackInfo` and puts the preview player's previous
        callback back before the children go. */
    ~LibraryScreen() override;

    /** Opens the Get Info sheet of a library track over the window, replacing an
        open one; an id the library does not hold is ignored. */
    void showInfo (const juce::String& trackId);

    /** The scripted demonstration actions, once per start (clears `demoPending`). */
    void runDemoHooks();

    /** The 33 ms preview refresh is running. */
    bool previewTimerRunning() const noexcept { return isTimerRunning(); }

    /** How long ORVANTIS_DEMO_SWITCH waits before switching; tests shorten it. */
    int demoSwitchDelayMs = 3000;

    void resized() override;

    AppState& app;
    LibrarySidebar sidebar { app };
    LibraryPanel panel { app };
    FindMusicView findMusic { app };
    std::unique_ptr<SheetOverlay> infoOverlay;
    TrackInfoSheet* infoSheet = nullptr;
    std::function<void()> previousPreviewChange;
    bool demoPending = false;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** The preview player's callback: the previous one first, then the refresh. */
    void previewHook();
    /** Bar visibility and layout, the bar, the previewed row, the table and an open sheet. */
    void refreshPreview();
    void showFindMusic (bool show);
    void closeInfo();

    // The scripted actions (LibraryScreenDemo.cpp).
    const orvantis::Track* firstTrackTitled (const juce::String& text) const;
    void demoAddToMix (const juce::String& text);
    void demoSwitch (const juce::String& value);

    JUCE_DECLARE_NON_COPYABLE (LibraryScreen)
};
