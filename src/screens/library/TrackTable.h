#pragma once

#include "app/AppState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The track list of the Library screen: a table of eleven columns that is also
    its own model. It shows the library's tracks that fit the smart crate
    selected in the sidebar and the search text, in the order of the column
    the user sorted by, and keeps the selection as track ids, so it survives
    every rebuild of the rows.

    Rows look their tracks up by id whenever they paint or act: a row whose
    track has gone paints nothing and its clicks do nothing.

    Message thread only. */
class TrackTable : public juce::Component,
                   public juce::TableListBoxModel
{
public:
    /** Column ids, as the header knows them. */
    enum Column : int
    {
        titleColumn = 1, overviewColumn, bpmColumn, keyColumn, timeColumn, stemsColumn,
        energyColumn, labelColumn, genreColumn, yearColumn, addedColumn
    };

    static constexpr int headerHeight = 34;
    static constexpr int rowHeight = 46;

    explicit TrackTable (AppState& state);
    ~TrackTable() override;

    /** Called whenever the selected ids change (set by the library panel). */
    std::function<void()> onSelectionChanged;

    /** Asks for a new mix of these track ids (set by the library panel). */
    std::function<void (const juce::StringArray&)> onNewMix;

    /** The search text, trimmed by the panel; empty means no search. Call
        `refresh` after changing it. */
    juce::String search;

    /** Rebuilds the rows from the library, the selected crate and the search,
        sorts them, and restores the selection by id without notifying; ids no
        longer shown leave the selection, and only then `onSelectionChanged` runs. */
    void refresh();

    /** The track ids of the rows, in display order. */
    const juce::StringArray& rowIds() const noexcept { return rows; }

    /** The selected ids, in display order. */
    juce::StringArray selectedIDs() const;

    /** Plays or pauses the preview of a library track (nothing for an unknown id). */
    void togglePreview (const juce::String& trackId);

    /** One item of the row menu: tests read and run them as the menu would. */
    struct MenuItem
    {
        juce::String text;          // empty for a separator
        bool enabled = true;
        bool ticked = false;
        std::function<void()> action {};
        std::vector<MenuItem> subMenu {}; // not empty: a sub-menu

        bool isSeparator() const { return text.isEmpty(); }
    };

    /** Makes the row the only selected one unless it is selected already, then
        gives the row menu's items for the selection; empty when nothing is
        selected. The actions keep the ids and do nothing once the table is gone. */
    std::vector<MenuItem> menuItems (int row);

    /** Shows the row menu at the mouse position (asynchronously). */
    void showMenu (int row);

    /** The list inside (tests click and drag through it). */
    juce::TableListBox& list() noexcept { return table; }

    // The rules of the rows, shared with the tests. ---------------------------------
    /** The search rule: title, artist, album, label or genre contains the text
        (any case), or the ISRC or the key text equals `upperSearch` exactly. */
    static bool matchesSearch (const orvantis::Track&, const juce::String& search, const juce::String& upperSearch);

    /** The row order by a column: negative when a goes first in ascending order. */
    static int compareRows (const orvantis::Track& a, const orvantis::Track& b, int column);

    /** The sort text of a Camelot key ("8A" -> "08A"); empty for no key. */
    static juce::String sortKeyFor (const juce::String& keyText);

    // juce::Component --------------------------------------------------------------
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // juce::TableListBoxModel --------------------------------------------------------
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    juce::String getCellTooltip (int row, int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;
    void listWasScrolled() override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe) override;

private:
    /** The row's track, or null when the row is outside the list or its track has gone. */
    orvantis::Track* trackAt (int row);

    /** The click's x inside its column. */
    int xInColumn (int columnId, const juce::MouseEvent&) const;

    void paintTitle (juce::Graphics&, const orvantis::Track&, int w, int h, bool selected);
    void paintOverview (juce::Graphics&, const orvantis::Track&, int w, int h);
    void paintStems (juce::Graphics&, const orvantis::Track&, int w, int h, bool selected);
    void stemItems (std::vector<MenuItem>&, const juce::StringArray& ids);

    AppState& state;

    // Before the list: it may ask its model for rows while it is being built.
    juce::StringArray rows;
    juce::StringArray selected;
    int sortColumn = addedColumn;
    bool sortForwards = false;
    bool updatingSelection = false;

    juce::TableListBox table { {}, this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackTable)
};
