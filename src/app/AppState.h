#pragma once

#include "app/SmartCrate.h"
#include "engine/DeckEngine.h"
#include "engine/PreviewPlayer.h"
#include "library/DownloadsWatcher.h"
#include "library/Library.h"
#include "stems/StemService.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The three main screens, numbered as the root component shows them. */
enum class Screen : int
{
    Library = 0,
    MixEditor = 1,
    LiveDecks = 2
};

/** The one application-state object of the process. The root component holds
    it and hands it by reference to every screen, settings section and the live
    controller. It owns the long-lived services (library, audio engine, preview
    player, stem service), keeps the state several screens share, carries the
    callbacks through which one screen asks another for something, and is the
    only gateway to settings.xml.

    Its change message means the current screen or other shared state changed.
    Everything here belongs to the message thread. */
class AppState : public juce::ChangeBroadcaster
{
public:
    /** Builds the services in member order, then applies ORVANTIS_SCREEN and
        ORVANTIS_IMPORT, opens settings.xml and applies the settings it reads. */
    AppState();

    /** Stops the preview and saves pending settings, then releases the services
        in reverse order: stem service, preview, engine, and the library last. */
    ~AppState() override;

    // The services, built in this order and released in the reverse one. -------
    orvantis::Library library;
    DeckEngine engine;
    PreviewPlayer preview { engine };
    StemService stems { library, stemHooks() };

    // Shared state (not stored: every launch starts afresh). ---------------------
    /** The screen in front; changed only through `setScreen` after construction. */
    Screen screen = Screen::Library;
    /** The Library screen shows its Find music view instead of the track list. */
    bool findMusicVisible = false;
    /** The mix open in the mix editor; the first stored mix at start. */
    juce::String currentMixId;
    /** The smart crates in display order, and the one selected in the sidebar. */
    std::vector<orvantis::SmartCrate> smartCrates;
    juce::String selectedSmartCrate;

    // One screen asking another; each starts empty, so check before calling. ---
    std::function<void()> onExportMix;                                   // the mix editor
    std::function<void (const juce::String& trackId)> onShowTrackInfo;   // the library screen
    std::function<void()> onPauseMixPlayback;                            // the mix editor
    std::function<void (const juce::String& trackId, int deck)> onLoadToDeck;  // the live controller
    std::function<void()> onOpenSettings;                                // the root component

    // Dialogs kept alive while open. ---------------------------------------------
    std::unique_ptr<juce::FileChooser> importChooser;
    std::unique_ptr<juce::AlertWindow> smartCrateDialog;

    /** settings.xml in the data folder (XML, saved 400 ms after a change), opened
        on the first call; never null. */
    juce::PropertiesFile* settings();

    /** The one downloads watcher, made on the first call from the settings
        "watchFolderPath" and "watchFolderEnabled"; the constructor makes it. */
    DownloadsWatcher& downloads();

    /** Brings a screen to the front: records "screen_view", stops the preview when
        leaving for another screen than the library, and sends the change message.
        The screen already in front: nothing happens. */
    void setScreen (Screen newScreen);

    /** Tells the user something failed: an asynchronous "Something went wrong"
        message box with the text, or `errorPresenter` when one is installed.
        Returns at once. */
    static void showError (const juce::String& message);

    /** Replaces the message box of `showError` (tests read the text this way);
        an empty function restores the message box. */
    static std::function<void (const juce::String& message)> errorPresenter;

    /** The text the statistics use for a screen: "library", "mix_editor", "live_decks". */
    static const char* screenName (Screen s) noexcept;

private:
    static StemService::AppHooks stemHooks();
    void onEntryAppended (const juce::String& trackId);

    std::unique_ptr<juce::PropertiesFile> settingsFile;
    std::unique_ptr<DownloadsWatcher> downloadsWatcher;  // after the settings it writes: goes first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppState)
};
