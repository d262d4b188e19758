#pragma once

#include "app/AppState.h"
#include "online/OnlineTrack.h"
#include "screens/findmusic/FindMusicPanels.h"
#include "screens/findmusic/FindMusicResults.h"
#include "ui/Buttons.h"
#include "ui/ValueControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

/** The "Find music" page of the Library screen: a catalogue picker, a search
    box with its Search button, the results list and three side panels that
    stand in for the results when a catalogue needs something first (a client
    id, a licence agreement, or a browser for the Free Music Archive).

    Every network request runs as a job on the view's own pool of three
    threads. A job works only on the copies it captured and never calls the
    view: it posts its result with `juce::MessageManager::callAsync`, carrying a
    copy of `alive` (and, for searches and item expansions, the `generation` it
    was started with). The handler checks `alive` first, so results that arrive
    after the view has gone, or after a newer search or catalogue change, are
    dropped. The same flag is every request's cancel test, so destroying the
    view ends transfers that are still running within a fraction of a second.

    Everything else, including every member below, belongs to the message thread. */
class FindMusicView : public juce::Component,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    using OnlineTrack = orvantis::OnlineTrack;

    /** Builds the children, reads the stored catalogue, and arms the
        ORVANTIS_DEMO_FIND demonstration when that variable is set. */
    explicit FindMusicView (AppState& appState);

    /** Clears `alive` (cancelling running transfers), waits up to 3 s for the
        jobs, and stops an online preview. */
    ~FindMusicView() override;

    /** The folder downloads go into (each catalogue gets a subfolder named after
        it); created by nobody until a download needs it. Any thread. */
    static juce::File downloadsRoot();

    /** Selects catalogue 0 to 5 (clamped); `store` writes it to the settings.
        Drops the results and anything still on its way for the old catalogue. */
    void setPicker (int index, bool store);

    /** `fresh`: a new search from page 1; otherwise the next page of the
        current query. Does nothing without a query or while the catalogue
        needs a client id, the BBC agreement, or is the Free Music Archive. */
    void search (bool fresh);

    /** Shows the side panel the catalogue needs, shows or hides the results,
        and lays out the list again. */
    void updatePanels();

    /** Plays the result's preview, or stops it when it is loading or playing. */
    void toggleStream (const OnlineTrack& result);

    /** Downloads the result into the library, unless it is being imported or
        was imported since the view was made. */
    void importTrack (const OnlineTrack& result);

    /** Imports the result's 30-second preview in place of the full song. */
    void importPreview (const OnlineTrack& result);

    /** Opens an Internet Archive item into its files, or closes it when open. */
    void expand (const OnlineTrack& item);

    /** The scripted demonstration's next step, after results arrived. */
    void demoStep();

    /** Opens a web page in the browser; an address the opener refuses shows
        "Couldn't open this link." in the status line. */
    void openLink (const juce::String& url);

    /** What Return and the Search button do. */
    void submit();

    /** Rebuilds the results list at the viewport's width (less the scroll bar). */
    void rebuildList();

    /** The Free Music Archive's own search page for a query (its home page when
        the query is blank); the query is percent-encoded byte by byte. */
    static juce::String fmaSearchURL (const juce::String& query);

    /** The catalogue a picker position searches; positions 3 and 4 search
        sources 4 (Deezer) and 3 (BBC). Position 5 has none (-1). */
    static int sourceOfPicker (int index);

    /** The name stored under "findMusicSource" for a picker position. */
    static juce::String storedName (int index);

    /** The folder that keeps preview audio: "Orvantis previews" in the temporary
        folder, made private to this account, or a private cache folder when that
        name is taken by something else. Made when missing; any thread. */
    static juce::File previewCacheFolder();

    /** The cache file name of a stream address: its ×101 hash in hexadecimal
        and the address's audio extension (mp3 when it has none we know). */
    static juce::String previewCacheName (const juce::String& streamUrl);

    /** Removes cached previews older than 30 days. Any thread. */
    static void prunePreviewCache (const juce::File& folder);

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    // The view's state. -------------------------------------------------------------
    AppState& appState;
    Segmented sourcePicker;
    juce::TextEditor searchBox;
    ChromeButton searchButton;
    juce::Viewport viewport;
    FindMusicResults resultsList;
    FMAPanel fmaPanel;
    BBCLicencePanel bbcPanel;
    JamendoKeyPanel jamendoPanel;

    int picker = 0;
    /** The current search's results in arrival order, each id once. */
    std::vector<OnlineTrack> results;
    /** Opened Internet Archive items by id: their playable files (maybe none). */
    std::map<juce::String, std::vector<OnlineTrack>> itemFiles;
    juce::String expandingId;
    bool searching = false;
    int page = 1;
    int generation = 0;
    juce::String status;
    std::set<juce::String> importing;
    std::set<juce::String> imported;
    juce::String playingId;
    juce::String loadingId;
    float spinPhase = 0.0f;
    juce::ThreadPool pool { 3 };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    int demoStage = -1;

    /** Timer ticks so far (an idle view has none). */
    int timerTicks = 0;

private:
    struct SearchAnswer;
    struct ItemAnswer;
    struct PreviewAnswer;
    struct ImportAnswer;

    void searchArrived (const SearchAnswer&);
    void itemArrived (const ItemAnswer&);
    void previewArrived (const PreviewAnswer&);
    void importArrived (const ImportAnswer&);
    void startDemo (int index, const juce::String& query);
    juce::Rectangle<int> bodyArea() const;

    /** Ids in `results`, so a page with duplicates is merged in linear time. */
    std::unordered_set<juce::String> resultIds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FindMusicView)
};

/** Writes one "[find] ..." diagnostic line to standard output at once. */
void findMusicLog (const juce::String& text);
