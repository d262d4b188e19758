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
        ORVANTIS_IMPORT, opens settings.xml and applies the settings it reads.
        `devices` says where the engine's audio devices come from: the program
        opens the system's; a test that supplies its own device passes
        `callerSupplied`, so the system's devices are never listed or opened. */
    explicit AppState (DeckEngine::AudioDevices devices = DeckEngine::AudioDevices::system);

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

    // Importing music, playlists and collections. ---------------------------------
    static constexpr const char* importChooserTitle = "Import music, a rekordbox XML, playlists or a _Serato_ folder";
    static constexpr const char* importFilePatterns = "*.mp3;*.m4a;*.aac;*.wav;*.aif;*.aiff;*.flac;*.caf;*.ogg;*.xml;*.m3u;*.m3u8";

    /** Opens the import chooser (files and folders, several at once, starting in
        the music folder) and returns at once; `importChosen` handles the choice.
        The chooser is kept in `importChooser` until a message posted after it
        closes deletes it. */
    void chooseImport();

    /** What confirming the chooser does: playlist sources first, in order, then
        every other item in one library import; then one "Imported" box with the
        playlist sources' lines, when there are any. */
    void importChosen (const juce::Array<juce::File>& items);

    /** Imports an M3U/M3U8 playlist, a rekordbox collection XML or a Serato
        library folder into mixes, appending one summary line. True when the item
        is such a source, whatever came of it; false for audio files and folders. */
    bool importPlaylistFile (const juce::File& item, juce::StringArray& messages);

    /** The "Imported" information box (asynchronous), or `importedPresenter`
        when one is installed. */
    static void showImported (const juce::String& message);
    static std::function<void (const juce::String& message)> importedPresenter;

    // Smart crates. -----------------------------------------------------------------
    /** Stores `smartCrates` under "library.smartCrates", then sends this state's
        and the library's change messages. */
    void saveSmartCrates();

    /** Opens the dialog that edits the crate with that id (empty: a new crate) and
        returns at once; Save applies it when the dialog closes. The dialog is kept
        in `smartCrateDialog` until a message posted after it closes deletes it. */
    void editSmartCrate (const juce::String& crateId);

private:
    static StemService::AppHooks stemHooks();
    void onEntryAppended (const juce::String& trackId);
    void importRekordbox (const juce::File& file, juce::StringArray& messages);
    void readSmartCrates();
    void applySmartCrateDialog (juce::AlertWindow& dialog, const orvantis::SmartCrate& original);

    // The text of an unreadable "library.smartCrates", kept aside by the first save.
    juce::String unreadableSmartCrates;

    std::unique_ptr<juce::PropertiesFile> settingsFile;
    std::unique_ptr<DownloadsWatcher> downloadsWatcher;  // after the settings it writes: goes first

    JUCE_DECLARE_WEAK_REFERENCEABLE (AppState)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppState)
};
