// The track table's rows: which tracks are shown (crate and search), their order
// and the selection kept as ids across rebuilds.

#include "screens/library/TrackTable.h"

#include "ui/TrackDrag.h"

#include <algorithm>
#include <unordered_set>

namespace
{
// One header column. The constructor passes these values straight to
// `TableHeaderComponent::addColumn`, so widths are in pixels and `minimum` and `maximum` bound
// what resizing can do.
struct ColumnSpec
{
    int id;
    const char* header;
    int width, minimum, maximum;
    int flags;
};

// 19 = visible | resizable | sortable; 3 = visible | resizable. No column can be
// dragged or hidden from the header's menu.
constexpr int sortable = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                       | juce::TableHeaderComponent::sortable;
constexpr int fixedOrder = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
static_assert (sortable == 19 && fixedOrder == 3);

// Array order is the left-to-right order on screen. A column marked `sortable` needs its own case
// in `compareRows`, or clicking its header sorts by `addedAt`; Overview and Stems have no
// comparison and so use `fixedOrder`.
constexpr ColumnSpec columns[] {
    { TrackTable::titleColumn,    "Title",    300, 180, 900, sortable },
    { TrackTable::overviewColumn, "Overview", 180,  90, 600, fixedOrder },
    { TrackTable::bpmColumn,      "BPM",       80,  50, 140, sortable },
    { TrackTable::keyColumn,      "Key",       80,  50, 140, sortable },
    { TrackTable::timeColumn,     "Time",      80,  50, 140, sortable },
    { TrackTable::stemsColumn,    "Stems",    140,  80, 260, fixedOrder },
    { TrackTable::energyColumn,   "Energy",    90,  60, 160, sortable },
    { TrackTable::labelColumn,    "Label",    140,  60, 400, sortable },
    { TrackTable::genreColumn,    "Genre",    110,  50, 300, sortable },
    { TrackTable::yearColumn,     "Year",      60,  44, 120, sortable },
    { TrackTable::addedColumn,    "Added",    100,  60, 200, sortable },
};

template <typename T>
int threeWay (T a, T b) noexcept { return a < b ? -1 : (b < a ? 1 : 0); }

// Filled texts before empty ones; otherwise natural order ignoring case ("2" before "10").
int compareText (const juce::String& a, const juce::String& b)
{
    // Exactly one text is empty here, so the filled one wins without looking at its content. Two
    // empty texts fall through and compare equal.
    if (a.isEmpty() != b.isEmpty())
        return a.isEmpty() ? 1 : -1;
    return a.compareNatural (b, false);
}
} // namespace

TrackTable::TrackTable (AppState& appState) : state (appState)
{
    auto& header = table.getHeader();
    for (const auto& c : columns)
        header.addColumn (c.header, c.id, c.width, c.minimum, c.maximum, c.flags);
    // The columns share out the available width, which is why the horizontal scroll bar can be
    // turned off below.
    header.setStretchToFitActive (true);
    header.setSortColumnId (addedColumn, false);
    table.setHeaderHeight (headerHeight);
    table.setRowHeight (rowHeight);
    table.updateContent();
    table.setMultipleSelectionEnabled (true);
    table.setOutlineThickness (0);
    // Lets the stripes painted behind the list show through.
    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    table.getViewport()->setScrollBarsShown (true, false);
    addAndMakeVisible (table);
    // Comes last because it fills `rows` and pushes them into the table configured above.
    refresh();
}

TrackTable::~TrackTable()
{
    // The list may still ask its model for rows while it goes.
    table.setModel (nullptr);
    table.updateContent();
}

//==============================================================================
bool TrackTable::matchesSearch (const orvantis::Track& t, const juce::String& text, const juce::String& upper)
{
    // `upper` must be `text` in upper case; it is passed in so that `refresh` converts the search
    // once rather than once per track. The whole-text comparisons are case-sensitive, so they rely
    // on `isrc` and `keyText` being stored in upper case.
    if (text.isEmpty())
        return true;
    // ISRCs and keys match only whole: "8a" finds key 8A but not 18A.
    return t.title.containsIgnoreCase (text) || t.artist.containsIgnoreCase (text)
        || t.album.containsIgnoreCase (text) || t.label.containsIgnoreCase (text)
        || t.genre.containsIgnoreCase (text) || t.isrc == upper || t.keyText == upper;
}

// Pads the number to two digits and keeps the last character: "8A" becomes "08A" and "12B" stays
// "12B". A text with no positive number before its last character gives an empty result, which
// `compareText` places after the real keys.
juce::String TrackTable::sortKeyFor (const juce::String& keyText)
{
    if (keyText.isEmpty())
        return {};
    const int number = keyText.dropLastCharacters (1).getIntValue();
    if (number <= 0)
        return {};
    return juce::String (number).paddedLeft ('0', 2) + keyText.getLastCharacters (1);
}

int TrackTable::compareRows (const orvantis::Track& a, const orvantis::Track& b, int column)
{
    switch (column)
    {
        case titleColumn:  return compareText (a.title, b.title);
        case labelColumn:  return compareText (a.label, b.label);
        case genreColumn:  return compareText (a.genre, b.genre);
        // A track without a tempo counts as 0, so unlike empty texts it comes first in ascending
        // order.
        case bpmColumn:    return threeWay (a.bpm.value_or (0.0), b.bpm.value_or (0.0));
        case keyColumn:    return compareText (sortKeyFor (a.keyText), sortKeyFor (b.keyText));
        case timeColumn:   return threeWay (a.duration, b.duration);
        case energyColumn: return threeWay (a.energy, b.energy);
        case yearColumn:   return a.year - b.year;
        // Serves the Added column and also any id without a case above.
        default:           return threeWay (a.addedAt, b.addedAt);
    }
}

// Rebuilds the rows in a fixed sequence: filter by crate and search, sort, store the ids, then
// carry the selection over to the new row numbers. It must run after any change to the tracks, the
// crate, the search or the sort order.
void TrackTable::refresh()
{
    const auto upper = search.toUpperCase();
    const auto& library = state.library;

    // Stays null when no crate has the selected id, and then the search alone decides which tracks
    // are shown.
    const orvantis::SmartCrate* crate = nullptr;
    for (const auto& c : state.smartCrates)
        if (c.id == state.selectedSmartCrate)
        {
            crate = &c;
            break;
        }

    std::optional<orvantis::SmartCrateMatcher> matcher;
    // The time is read once, so every track is judged against the same moment.
    if (crate != nullptr)
        matcher.emplace (*crate, juce::Time::getCurrentTime());
    // These pointers go into `library.tracks` and are used only within this call; what outlives it
    // is the ids in `rows`.
    std::vector<const orvantis::Track*> candidates;
    candidates.reserve (library.tracks.size());
    for (const auto& t : library.tracks)
        if ((! matcher || matcher->matches (t)) && matchesSearch (t, search, upper))
            candidates.push_back (&t);

    // Stable, with the whole comparison reversed for descending order: equal
    // tracks keep library order both ways, empty texts come last ascending.
    const int column = sortColumn;
    if (column == keyColumn)
    {
        // The key's sort text is made once per row rather than twice per comparison.
        std::vector<std::pair<juce::String, const orvantis::Track*>> keyed;
        keyed.reserve (candidates.size());
        for (auto* t : candidates)
            keyed.emplace_back (sortKeyFor (t->keyText), t);
        const int sign = sortForwards ? 1 : -1;
        std::stable_sort (keyed.begin(), keyed.end(),
                          [sign] (const auto& a, const auto& b) { return sign * compareText (a.first, b.first) < 0; });
        for (size_t i = 0; i < keyed.size(); ++i)
            candidates[i] = keyed[i].second;
    }
    else if (sortForwards)
        std::stable_sort (candidates.begin(), candidates.end(),
                          [column] (auto* a, auto* b) { return compareRows (*a, *b, column) < 0; });
    else
        std::stable_sort (candidates.begin(), candidates.end(),
                          [column] (auto* a, auto* b) { return compareRows (*a, *b, column) > 0; });

    // Must be filled before `updateContent` below, which asks `getNumRows` for the new count.
    rows.clearQuick();
    rows.ensureStorageAllocated ((int) candidates.size());
    for (auto* t : candidates)
        rows.add (t->id);

    const std::unordered_set<juce::String> wanted (selected.begin(), selected.end());
    juce::SparseSet<int> rowsToSelect;
    std::unordered_set<juce::String> stillShown;
    for (int i = 0; i < rows.size(); ++i)
        if (wanted.count (rows[i]) > 0)
        {
            rowsToSelect.addRange ({ i, i + 1 });
            stillShown.insert (rows[i]);
        }

    // When the list shrinks, `updateContent` drops selected rows past the end and reports it
    // through `selectedRowsChanged`. With row 7 selected and only 4 rows left, that callback would
    // overwrite `selected` before the ids are restored; the flag makes it return early. Selecting
    // comes second because the table discards row numbers beyond the count it knows.
    updatingSelection = true;
    table.updateContent();
    table.setSelectedRows (rowsToSelect, juce::dontSendNotification);
    updatingSelection = false;

    juce::StringArray kept;
    for (const auto& id : selected)
        if (stillShown.count (id) > 0)
            kept.add (id);
    // `kept` holds the surviving ids in their old order, so it differs only when a track has left
    // the view. Re-sorting alone therefore sends no callback, and a track hidden by a search is
    // not selected again when the search is cleared.
    if (kept != selected)
    {
        selected = kept;
        if (onSelectionChanged)
            onSelectionChanged();
    }

    table.repaint();
    repaint();
}

// Walks `rows` rather than `selected`, so the ids come back in display order.
juce::StringArray TrackTable::selectedIDs() const
{
    const std::unordered_set<juce::String> chosen (selected.begin(), selected.end());
    juce::StringArray ids;
    for (const auto& id : rows)
        if (chosen.count (id) > 0)
            ids.add (id);
    return ids;
}

// Looks the track up by id on each call, so no track pointer is held between rebuilds. A row
// outside the list gives null.
orvantis::Track* TrackTable::trackAt (int row)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return nullptr;
    return state.library.track (rows[row]);
}

//==============================================================================
int TrackTable::getNumRows()
{
    return rows.size();
}

void TrackTable::resized()
{
    table.setBounds (getLocalBounds());
}

void TrackTable::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    sortColumn = newSortColumnId;
    sortForwards = isForwards;
    refresh();
}

void TrackTable::listWasScrolled()
{
    // The stripes behind the list follow the rows.
    repaint();
}

void TrackTable::selectedRowsChanged (int)
{
    // `refresh` is moving the selection itself and updates `selected` afterwards.
    if (updatingSelection)
        return;

    // Rebuilt from the table's whole selection, since the callback's argument names just one row.
    selected.clearQuick();
    const auto chosen = table.getSelectedRows();
    for (int i = 0; i < chosen.size(); ++i)
        if (const int row = chosen[i]; juce::isPositiveAndBelow (row, rows.size()))
            selected.add (rows[row]);

    if (onSelectionChanged)
        onSelectionChanged();
}

juce::var TrackTable::getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe)
{
    // SparseSet keeps its rows in ascending order: display order, whatever order
    // they were selected in.
    juce::StringArray ids;
    for (int i = 0; i < rowsToDescribe.size(); ++i)
        if (const int row = rowsToDescribe[i]; juce::isPositiveAndBelow (row, rows.size()))
            ids.add (rows[row]);
    return TrackDrag::describe (ids);
}
