// What the user does to the track table: clicks on a row's preview button, Split
// label and overview, double-click and Return, Space, the row menu, tooltips.

#include "screens/library/TrackTable.h"

#include "platform/Opener.h"

namespace
{
// The character is spelled as UTF-8 bytes and wrapped in CharPointer_UTF8, because juce::String's
// plain char constructor expects ASCII.
const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

// " (N tracks)" only for two or more.
juce::String countSuffix (int count)
{
    return count >= 2 ? " (" + juce::String (count) + " tracks)" : juce::String();
}

// Turns the item tree into a JUCE menu, calling itself for each sub-menu. An item with a sub-menu
// only opens it: its own action and tick are not passed on.
void addItems (juce::PopupMenu& menu, const std::vector<TrackTable::MenuItem>& items)
{
    for (const auto& item : items)
    {
        // The separator test comes first, so an item with empty text is a separator whatever else
        // it holds.
        if (item.isSeparator())
        {
            menu.addSeparator();
        }
        else if (! item.subMenu.empty())
        {
            juce::PopupMenu sub;
            // The sub-menu is filled before addSubMenu takes it, since the parent keeps its own
            // copy and would miss items added later.
            addItems (sub, item.subMenu);
            menu.addSubMenu (item.text, sub, item.enabled);
        }
        else
        {
            juce::PopupMenu::Item entry (item.text);
            entry.setEnabled (item.enabled).setTicked (item.ticked).setAction (item.action);
            menu.addItem (std::move (entry));
        }
    }
}
} // namespace

//==============================================================================
int TrackTable::xInColumn (int columnId, const juce::MouseEvent& e) const
{
    // Row coordinates are the header's: columns start where the header puts them.
    auto& header = table.getHeader();
    // Both header calls count visible columns only, so hidden columns do not shift the result.
    // With a column starting at 200, a click at row x 250 gives 50.
    return e.x - header.getColumnPosition (header.getIndexOfColumnId (columnId, true)).getX();
}

// Looks the track up at the moment of the call, so an id kept by a menu action or a row may be
// stale: it then does nothing.
void TrackTable::togglePreview (const juce::String& trackId)
{
    if (const auto* t = state.library.track (trackId))
        state.preview.toggle (trackId, juce::File (t->path));
}

// Sorts a click by column and by x inside the column. The hit areas are plain numbers that follow
// what TrackTablePaint.cpp draws, so a change to the layout there needs the same change here.
void TrackTable::cellClicked (int row, int columnId, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    if (e.mods.isPopupMenu())
    {
        // Handled before the column tests, so a right click over the preview button, Split label
        // or overview opens the menu without also acting there.
        showMenu (row);
        return;
    }

    const int x = xInColumn (columnId, e);
    auto* t = trackAt (row);
    if (t == nullptr)
        return;  // the track went: nothing to preview, split or seek

    // paintTitle draws the button from x 8 to 32; the hit area adds two pixels on either side.
    if (columnId == titleColumn && x >= 6 && x <= 34)
    {
        togglePreview (t->id);
    }
    else if (columnId == stemsColumn && x > 3 && x <= 90)
    {
        // These are the states in which paintStems shows "Split" or "Retry split". Tracks that are
        // still being analysed, are splitting or already have stems ignore the click.
        if (t->analysis == orvantis::AnalysisState::done
            && (t->stemStatus == orvantis::StemStatus::none || t->stemStatus == orvantis::StemStatus::failed))
            state.stems.split ({ t->id });
    }
    else if (columnId == overviewColumn)
    {
        const int width = table.getHeader().getColumnWidth (overviewColumn);
        // The width less both 6-pixel margins is the divisor below; from 13 up it is at least 1.
        if (width >= 13)
        {
            // Uses the same 6-pixel inset as paintOverview, so the preview starts under the
            // pointer. In a column 212 wide, x 56 gives 50 / 200 = 0.25; clicks in the margins
            // clamp to the start or the end.
            const double fraction = juce::jlimit (0.0, 1.0, (double) (x - 6) / (double) (width - 12));
            state.preview.play (t->id, juce::File (t->path), fraction);
        }
    }
}

void TrackTable::cellDoubleClicked (int row, int columnId, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;
    // The overview seeks and the preview button plays: neither opens the sheet.
    if (columnId == overviewColumn || (columnId == titleColumn && xInColumn (columnId, e) < 35))
        return;
    if (state.onShowTrackInfo)
        state.onShowTrackInfo (rows[row]);
}

// The list passes -1 when no row is selected, which the range check turns away.
void TrackTable::returnKeyPressed (int lastRowSelected)
{
    if (juce::isPositiveAndBelow (lastRowSelected, rows.size()) && state.onShowTrackInfo)
        state.onShowTrackInfo (rows[lastRowSelected]);
}

// Only a bare Space counts, and only with something selected; it toggles the first selected track
// in display order. Any other key returns false, so JUCE can offer it to the parent components.
bool TrackTable::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::spaceKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && ! mods.isCommandDown() && ! mods.isAltDown())
    {
        const auto ids = selectedIDs();
        if (! ids.isEmpty())
        {
            togglePreview (ids[0]);
            return true;
        }
    }
    return false;
}

void TrackTable::backgroundClicked (const juce::MouseEvent&)
{
    table.deselectAllRows();
}

juce::String TrackTable::getCellTooltip (int, int columnId)
{
    switch (columnId)
    {
        case titleColumn:
            return "Preview track (Space)";
        case overviewColumn:
            return "Click to preview from here";
        case stemsColumn:
        {
            // Six is described when it is the default and its model file is there, or when neither
            // file is. With a default of 6 and only the four-stem model on disk, the tooltip names
            // four.
            const bool six = state.stems.defaultCount == 6
                          && (StemService::modelFile (6).existsAsFile() || ! StemService::modelFile (4).existsAsFile());
            return six ? "Split: separate vocals, drums, bass, guitar, piano and other"
                       : "Split: separate vocals, drums, bass and other";
        }
        default:
            return {};
    }
}

//==============================================================================
std::vector<TrackTable::MenuItem> TrackTable::menuItems (int row)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return {};
    // selectRow drops the other rows by default. It has to run before selectedIDs is read, or the
    // items would be built for the old selection.
    if (! table.isRowSelected (row))
        table.selectRow (row);

    const auto ids = selectedIDs();
    if (ids.isEmpty())
        return {};
    // Preview, info, deck loading and the folder act on this one track; the mix, stem, re-analyse
    // and remove items act on the whole selection.
    const auto first = ids[0];

    // Actions run later, when the user picks: they keep the ids and check the
    // table is still there.
    juce::Component::SafePointer<TrackTable> self (this);
    // Wraps an action so that it receives the live table as an argument. The SafePointer turns
    // null when the table is deleted, so actions should use the reference they are given and never
    // capture `this`.
    const auto act = [self] (std::function<void (TrackTable&)> fn)
    {
        return [self, fn] { if (auto* table = self.getComponent()) fn (*table); };
    };

    std::vector<MenuItem> items;
    const bool previewPlaying = state.preview.getCurrentId() == first && state.preview.getTransport().isPlaying();
    items.push_back ({ previewPlaying ? "Pause preview" : "Preview", true, false,
                       act ([first] (TrackTable& t) { t.togglePreview (first); }) });
    items.push_back ({ "Get info" + ellipsis, true, false,
                       act ([first] (TrackTable& t) { if (t.state.onShowTrackInfo) t.state.onShowTrackInfo (first); }) });
    items.push_back ({});

    // Decides only whether the items look enabled. The callback is tested again when an item is
    // picked, as it may have changed while the menu was open.
    const bool canLoad = (bool) state.onLoadToDeck;
    for (int deck = 0; deck < 2; ++deck)
        items.push_back ({ deck == 0 ? "Load to deck A" : "Load to deck B", canLoad, false,
                           act ([first, deck] (TrackTable& t) { if (t.state.onLoadToDeck) t.state.onLoadToDeck (first, deck); }) });
    items.push_back ({});

    // The "New mix" entry is added in every case, so this sub-menu is never empty and addItems
    // never takes it for a plain item.
    MenuItem addTo { "Add to mix", true };
    for (const auto& m : state.library.mixes)
    {
        // The id is copied because `m` refers into the library's list, which may change before the
        // user picks.
        const auto mixId = m.id;
        addTo.subMenu.push_back ({ m.name, true, false,
                                   act ([mixId, ids] (TrackTable& t) { t.state.library.addToMix (mixId, ids); }) });
    }
    if (! state.library.mixes.empty())
        addTo.subMenu.push_back ({});
    const auto newMix = act ([ids] (TrackTable& t) { if (t.onNewMix) t.onNewMix (ids); });
    addTo.subMenu.push_back ({ "New mix" + ellipsis, true, false, newMix });
    items.push_back (std::move (addTo));
    items.push_back ({ ids.size() == 1 ? juce::String ("New mix from selection")
                                       : "New mix from " + juce::String (ids.size()) + " tracks",
                       true, false, newMix });
    items.push_back ({});

    stemItems (items, ids);

    items.push_back ({ "Re-analyse", true, false, act ([ids] (TrackTable& t)
    {
        auto& library = t.state.library;
        bool any = false;
        for (const auto& id : ids)
            if (auto* track = library.track (id))
            {
                // Set before the analysis starts; paintStems shows "Analysing" for a pending
                // track.
                track->analysis = orvantis::AnalysisState::pending;
                library.startAnalysis (id);
                any = true;
            }
        // Saves and notifies once after the loop, not per track, and not at all when every id has
        // gone.
        if (any)
        {
            library.save();
            library.sendChangeMessage();
        }
    }) });
    items.push_back ({ "Show in folder", true, false, act ([first] (TrackTable& t)
    {
        // Never JUCE's revealToUser: it hands the folder name to a shell.
        if (const auto* track = t.state.library.track (first))
            orvantis::openFolder (juce::File (track->path).getParentDirectory());
    }) });
    items.push_back ({});

    items.push_back ({ ids.size() == 1 ? juce::String ("Remove from library")
                                       : "Remove " + juce::String (ids.size()) + " tracks from library",
                       true, false, act ([ids] (TrackTable& t)
    {
        // The preview must not go on reading a track that is being removed.
        if (ids.contains (t.state.preview.getCurrentId()))
            t.state.preview.stop();
        t.state.library.remove (ids);
    }) });
    return items;
}

// Sorts the tracks into four groups, each track landing in one, and offers the items that fit. Ids
// the library no longer knows are left out of the counts.
void TrackTable::stemItems (std::vector<MenuItem>& items, const juce::StringArray& ids)
{
    juce::StringArray queued, waiting, six, four;
    for (const auto& id : ids)
    {
        const auto* t = state.library.track (id);
        if (t == nullptr)
            continue;
        // Tested first, so a queued track counts as queued whatever its stem status says.
        if (state.stems.isQueued (id))
            queued.add (id);
        else if (t->stemStatus != orvantis::StemStatus::ready)
            waiting.add (id);
        else if (t->stemCount == 6)
            six.add (id);
        else
            four.add (id);
    }

    juce::Component::SafePointer<TrackTable> self (this);
    const auto onStems = [self] (std::function<void (StemService&)> fn)
    {
        return [self, fn] { if (auto* table = self.getComponent()) fn (table->state.stems); };
    };

    // Stopping is offered only when nothing in the selection still waits to be split. Two queued
    // tracks and one waiting give "Split stems" for the one; if all are ready, the same item
    // appears disabled.
    if (! queued.isEmpty() && waiting.isEmpty())
    {
        items.push_back ({ queued.size() == 1 ? juce::String ("Stop splitting")
                                              : "Stop splitting " + juce::String (queued.size()) + " tracks",
                           true, false, onStems ([queued] (StemService& s) { s.cancel (queued); }) });
    }
    else
    {
        items.push_back ({ waiting.size() <= 1 ? juce::String ("Split stems")
                                               : "Split stems for " + juce::String (waiting.size()) + " tracks",
                           ! waiting.isEmpty(), false, onStems ([waiting] (StemService& s) { s.split (waiting); }) });
    }

    // Independent of the item above and of the next one: a mixed selection gets both, each
    // counting its own group. One track adds no suffix, three add " (3 tracks)".
    if (! four.isEmpty())
        items.push_back ({ "Split again with 6 stems" + countSuffix (four.size()), true, false,
                           onStems ([four] (StemService& s) { s.enqueue (four, 6, true); }) });
    if (! six.isEmpty())
        items.push_back ({ "Split again with 4 stems" + countSuffix (six.size()), true, false,
                           onStems ([six] (StemService& s) { s.enqueue (six, 4, true); }) });
}

void TrackTable::showMenu (int row)
{
    const auto items = menuItems (row);
    if (items.empty())
        return;
    juce::PopupMenu menu;
    addItems (menu, items);
    // Returns at once, while the menu is still open. The actions were copied into the menu
    // entries, so they outlive the local `items`.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}
