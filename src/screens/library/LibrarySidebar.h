#pragma once

#include "app/AppState.h"
#include "ui/Buttons.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The left column of the Library screen: "All tracks", the Find music entry,
    the smart crates with their track counts, "+ New smart crate…", the stored
    mixes, and the status lines of analysis and stem splitting. Rows select what
    the track table shows, open Find music or a mix; a crate's right-click menu
    edits or deletes it; track rows dropped on a mix join it, dropped lower down
    they make a new mix.

    It keeps no selection of its own (it reads the AppState at every paint) and
    looks mixes and crates up when it paints or acts. Message thread only. */
class LibrarySidebar : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::DragAndDropTarget,
                       private juce::ChangeListener
{
public:
    explicit LibrarySidebar (AppState& state);
    ~LibrarySidebar() override;

    /** Show (true) or hide the Find music view; set by the Library screen. */
    std::function<void (bool)> onShowFindMusic;
    /** Make a new empty mix; set by the Library screen. */
    std::function<void()> onNewMix;
    /** Make a new mix of these track ids; set by the Library screen. */
    std::function<void (const juce::StringArray&)> onNewMixFromTracks;

    enum class RowKind : int { allTracks = 0, findMusic = 1, mix = 2, crate = 3, newCrate = 4 };

    struct Row
    {
        int x = 0, y = 0, width = 0, height = 0;
        RowKind kind = RowKind::allTracks;
        juce::String id;    // the mix or crate id

        juce::Rectangle<int> bounds() const { return { x, y, width, height }; }
    };

    /** The rows at the current size, in paint order; mixes that would reach into
        the bottom 40 px are left out. */
    std::vector<Row> rows() const;

    /** The row under a point (no margin), or -1. */
    int rowAt (juce::Point<int>) const;

    /** The drop target under a point: a mix row's index (the row grown 2 px up and
        down), -2 for the new-mix zone (y from 120 to H - 40), else -1. */
    int dropTarget (juce::Point<int>) const;

    /** One list row: selection or hover face, icon, text and count. */
    static void drawRow (juce::Graphics&, juce::Rectangle<float> bounds, Icons::Name icon, const juce::String& text,
                         int count, bool selected, bool hover);

    /** A crate's tooltip: its rules in words, then " · right-click to edit". */
    static juce::String crateDescription (const orvantis::SmartCrate&);

    /** The analysis status line for that many jobs in flight. */
    static juce::String analysisLine (int analysesInFlight);

    /** The stem status line for `tracks` queued or running at `percent`; empty when none. */
    static juce::String splitLine (int tracks, int percent);

    /** The two status lines as they paint now; `split` is empty while no track
        waits or is being split. */
    struct Status
    {
        bool analysing = false;
        juce::String analysis;
        juce::String split;
    };
    Status status() const;

    /** The track counts the rows show: every track, the licensed ones, and one
        per smart crate in list order. */
    struct Counts
    {
        int all = 0;
        int licensed = 0;
        std::vector<int> crates;
    };

    /** The counts, worked out again when the library or the crates changed or
        the last count is older than `countsMaxAgeMs` (the "added in the last
        days" rule moves with the clock). */
    const Counts& counts() const;

    /** How long a count may be reused; the tests shorten it. */
    double countsMaxAgeMs = 3000.0;

    /** The smart-crate menu: "Edit rules…" and "Delete smart crate". */
    juce::PopupMenu crateMenu (const juce::String& crateId);

    /** Removes every crate with that id, clears the selection when it was that
        crate, stores the crates (which broadcasts) and repaints. The id is a copy:
        a caller may well pass the crate's own, which the removal frees. */
    void deleteCrate (juce::String crateId);

    /** Plus button beside the "Mixes" caption. */
    IconButton newMixButton { Icons::Name::Plus, Theme::label };

    int hoverRow = -1;
    int currentDrop = -1;

    // juce::Component ---------------------------------------------------------------
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // juce::DragAndDropTarget ---------------------------------------------------------
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The bottom edge of the last row that is not a mix ("+ New smart crate…"). */
    int listBottom (const std::vector<Row>&) const;
    void selectionSteps (bool findMusic);
    void openMix (const juce::String& mixId);

    AppState& state;

    // The count cache and what it was made from.
    mutable Counts cachedCounts;
    mutable bool countsValid = false;
    mutable double countsMadeAtMs = 0.0;
    mutable std::vector<orvantis::SmartCrate> countedCrates;
    mutable size_t countedTracks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibrarySidebar)
};
