// The side panel's two lists: the library list of the Library and Next tabs and
// the mix list of the Mix tab, with their drawing and pointer handling.

#include "screens/decks/DeckSidePanel.h"

#include "library/MusicalKey.h"
#include "live/LiveDecks.h"
#include "ui/Icons.h"
#include "ui/LibraryDrawing.h"
#include "ui/Theme.h"

#include <algorithm>
#include <unordered_map>

namespace
{
// Written as UTF-8 bytes and decoded by fromUTF8, because juce::String's plain char constructor
// expects ASCII.
const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

juce::String bpmText (const orvantis::Track& t)
{
    // One decimal place, so a tempo of 128 reads "128.0"; a track without a tempo gets the dash.
    return t.bpm ? juce::String (*t.bpm, 1) : emDash;
}

/** The tracks of the given ids found in one pass over the library, so painting
    never searches the library once per row. */
std::unordered_map<juce::String, const orvantis::Track*> tracksOf (const orvantis::Library& library,
                                                                   const juce::StringArray& ids, int first, int last)
{
    // The pointers point into library.tracks, so the map must not outlive a change to the library;
    // paint() builds a new one on each call.
    std::unordered_map<juce::String, const orvantis::Track*> map;
    // The wanted ids go in first with a null pointer. An id that is no longer in the library keeps
    // that null, which paint() takes as a row to skip.
    for (int i = first; i < last; ++i)
        map.emplace (ids[i], nullptr);
    if (map.empty())
        return map;
    // The null test lets the first track win if two share an id.
    for (const auto& t : library.tracks)
        if (auto it = map.find (t.id); it != map.end() && it->second == nullptr)
            it->second = &t;
    return map;
}

juce::String presetName (orvantis::TransitionPreset preset)
{
    // Value 1 has no case of its own: it and any value not listed fall through to "Bass swap".
    switch ((int) preset)
    {
        case 0: return "Blend";
        case 2: return "Vocal out";
        case 3: return "Drum swap";
        case 4: return "Echo out";
        case 5: return "Cut";
        default: return "Bass swap";
    }
}

const char* autoMixLoadTip = "During auto-mix: load onto the free deck to make it the next track";
} // namespace

//==============================================================================
DeckSidePanel::LibraryList::LibraryList (LiveDecks& d) : decks (d)
{
}

// Filters the library, sorts the hits by title and keeps only their ids. The list's height follows
// from the number of hits, while its width is left as resized() set it.
void DeckSidePanel::LibraryList::update (const juce::String& filter)
{
    const auto& tracks = decks.app.library.tracks;
    // Title and artist match on any part, but the key must match whole: typing "8a" finds tracks
    // whose keyText is exactly "8A", while typing "8" finds none by key.
    const auto upper = filter.toUpperCase();
    std::vector<const orvantis::Track*> rows;
    rows.reserve (tracks.size());
    for (const auto& t : tracks)
        if (filter.isEmpty() || t.title.containsIgnoreCase (filter) || t.artist.containsIgnoreCase (filter)
            || t.keyText == upper)
            rows.push_back (&t);
    // Natural order compares runs of digits as numbers, so "Track 2" comes before "Track 10", and
    // case is ignored. The stable sort keeps library order among equal titles.
    std::stable_sort (rows.begin(), rows.end(), [] (const orvantis::Track* a, const orvantis::Track* b)
                      { return a->title.compareNatural (b->title, false) < 0; });

    ids.clearQuick();
    ids.ensureStorageAllocated ((int) rows.size());
    // Ids are stored rather than the pointers, which a later change to library.tracks could leave
    // dangling.
    for (const auto* t : rows)
        ids.add (t->id);
    // Hands the displayed order to the decks object. updateNext() writes the same field once it
    // has ranked its suggestions.
    decks.browseIds = ids;
    setSize (getWidth(), ids.size() * rowHeight);
    repaint();
}

// Tells which control lies under x: 0 for preview, 1 and 2 for loading deck A and B, -1 for the
// rest of the row. At width 300, A covers 243 to 269 and B 271 to 299, slightly more than the
// buttons that paint() draws at 243 and 272.
int DeckSidePanel::LibraryList::partAt (float x, int width)
{
    const auto a = (float) width - 57.0f;
    if (x < 30.0f)
        return 0;
    if (x >= a && x < a + 26.0f)
        return 1;
    if (x >= a + 28.0f && x < a + 56.0f)
        return 2;
    return -1;
}

// Draws only the rows that touch the clip area, so the cost depends on what is visible and not on
// the library's size.
void DeckSidePanel::LibraryList::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    const auto first = juce::jmax (0, clip.getY() / rowHeight);
    // The end is exclusive, and the added 1 takes in a bottom row that is only partly visible.
    // With rows 44 high, a clip from 100 to 200 gives first 2 and last 5, so rows 2, 3 and 4 are
    // drawn.
    const auto last = juce::jmin (ids.size(), (clip.getY() + clip.getHeight()) / rowHeight + 1);
    if (first >= last)
        return;

    const auto& library = decks.app.library;
    const auto map = tracksOf (library, ids, first, last);

    // Fit marks compare with deck A's key, or deck B's when A has none.
    std::optional<orvantis::MusicalKey> reference;
    // The first key found wins. A deck whose track is gone from the library is passed over like a
    // deck without a key.
    for (const auto& s : decks.decks)
        if (! reference && s.trackId.isNotEmpty())
            if (const auto* t = library.track (s.trackId))
                reference = t->key();

    auto& preview = decks.app.preview;
    const auto previewId = preview.getCurrentId();
    // An id alone is not enough: a preview that is loaded but stopped must not draw as playing.
    const auto previewPlaying = previewId.isNotEmpty() && preview.getTransport().isPlaying();

    const auto W = (float) getWidth();
    const auto titleFont = Theme::font (13.5f, Theme::Weight::SemiBold);
    const auto bpmFont = Theme::mono (10.0f);
    const auto buttonFont = Theme::font (11.0f, Theme::Weight::SemiBold);

    for (int i = first; i < last; ++i)
    {
        // A row whose track has left the library stays blank until the next update(). The other
        // rows keep their places, since y comes from the index.
        const auto it = map.find (ids[i]);
        if (it == map.end() || it->second == nullptr)
            continue;
        const auto& t = *it->second;
        const auto y = (float) (i * rowHeight);

        if (t.id == decks.browseSelection)
        {
            g.setColour (Theme::faceRaised);
            g.fillRoundedRectangle (0.0f, y + 2.0f, W, 40.0f, 6.0f);
        }
        g.setColour (Theme::faceLine);
        g.fillRect (0.0f, y + 43.0f, W, 1.0f);

        // The button spans x from 4 to 26, inside the zone below 30 that partAt() reports as
        // preview.
        LibraryDrawing::previewButton (g, { 4.0f, y + 11.0f, 22.0f, 22.0f }, previewPlaying && previewId == t.id,
                                       hoverRow == i && hoverPart == 0);

        // The load buttons take the rightmost 54 px of what follows the preview slot.
        const auto rest = juce::jmax (0.0f, W - 36.0f);
        // At width 300, rest is 264 and loadX is 3 + 294 - 54 = 243, the same left edge that
        // partAt() computes as 300 - 57. The two must move together, or clicks miss the buttons.
        const auto loadX = 3.0f + (W - 6.0f) - juce::jmin (rest, 54.0f);
        const auto loadButton = [&] (float x, const char* letter, juce::Colour colour, bool hover)
        {
            const juce::Rectangle<float> r (x, y + 12.0f, 24.0f, 20.0f);
            g.setColour (hover ? colour.withMultipliedBrightness (1.15f) : colour);
            g.fillRoundedRectangle (r, 5.0f);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xbf));
            g.setFont (buttonFont);
            g.drawText (letter, r, juce::Justification::centred, false);
        };
        loadButton (loadX, "A", Theme::deckA, hoverRow == i && hoverPart == 1);
        loadButton (loadX + 29.0f, "B", Theme::deckB, hoverRow == i && hoverPart == 2);

        // Title and tempo share the column from x = 33 to the load buttons, 210 px at width 300.
        const auto textWidth = juce::jmax (0.0f, loadX - 33.0f);
        g.setColour (juce::Colours::white);
        g.setFont (titleFont);
        g.drawText (t.title, juce::Rectangle<float> (33.0f, y + 4.0f, textWidth, 18.0f), juce::Justification::centredLeft, true);

        const auto bpm = bpmText (t);
        // Sized to the text itself, so the key chip sits right behind the tempo however many
        // digits it has.
        const auto bpmWidth = juce::jmin (textWidth, bpmFont.getStringWidthFloat (bpm) + 4.0f);
        g.setColour (Theme::labelDim);
        g.setFont (bpmFont);
        g.drawText (bpm, juce::Rectangle<float> (33.0f, y + 22.0f, bpmWidth, 18.0f), juce::Justification::centredLeft, false);

        // The gap is 4 px but shrinks to nothing once the tempo fills the whole column.
        const auto chipX = 33.0f + bpmWidth + juce::jmin (4.0f, juce::jmax (0.0f, textWidth - bpmWidth));
        // The returned width places the fit mark just behind the chip.
        const auto chipWidth = Theme::keyChip (g, t.keyText, { chipX, y + 22.0f, 60.0f, 18.0f }, juce::Justification::centredLeft);

        // The mark needs a key on both sides; a row without one simply has no mark.
        if (reference)
            if (const auto key = t.key(); key && reference->isCompatible (*key))
            {
                const juce::Rectangle<float> fit (chipX + chipWidth + 4.0f, y + 25.0f, 12.0f, 12.0f);
                g.setColour (Theme::ledGreen);
                g.fillEllipse (fit);
                Icons::draw (g, Icons::Name::Check, juce::Rectangle<float> (7.0f, 7.0f).withCentre (fit.getCentre()),
                             Theme::face, 1.6f);
            }
    }
}

void DeckSidePanel::LibraryList::mouseMove (const juce::MouseEvent& e)
{
    const auto row = (int) (e.position.y / (float) rowHeight);
    const auto part = partAt (e.position.x, getWidth());
    setMouseCursor (part >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // While auto-mix runs, one tip replaces the two that name a deck.
    if (part == 0)
        tooltip = "Preview";
    else if (part > 0)
        tooltip = decks.autoMix ? juce::String (autoMixLoadTip) : "Load to deck " + juce::String (part == 1 ? "A" : "B");
    else
        tooltip = {};

    // Mouse moves arrive for nearly every pixel, so the list repaints only when the row or the
    // control under the pointer changes. A row past the end does no harm here, as it matches none
    // that paint() draws.
    if (row != hoverRow || part != hoverPart)
    {
        hoverRow = row;
        hoverPart = part;
        repaint();
    }
}

void DeckSidePanel::LibraryList::mouseExit (const juce::MouseEvent&)
{
    // No row or part has index -1, so this clears the highlight.
    hoverRow = -1;
    hoverPart = -1;
    repaint();
}

// A press does nothing yet, because only mouseDrag() or mouseUp() can tell a drag from a click.
void DeckSidePanel::LibraryList::mouseDown (const juce::MouseEvent&)
{
}

void DeckSidePanel::LibraryList::mouseDrag (const juce::MouseEvent& e)
{
    // A few pixels of slack keep an unsteady click from turning into a drag.
    if (e.getDistanceFromDragStart() <= 5)
        return;
    // Taken from where the press began, so the grabbed track is dragged even if the pointer has
    // since moved onto another row.
    const auto row = (int) (e.mouseDownPosition.y / (float) rowHeight);
    if (row < 0 || row >= ids.size())
        return;
    // The lookup may give null and this runs again on each drag movement; startTrackDrag() copes
    // with both.
    DeckSidePanel::startTrackDrag (this, decks.app.library.track (ids[row]));
}

void DeckSidePanel::LibraryList::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const auto row = (int) (e.position.y / (float) rowHeight);
    // y is tested itself because the cast rounds toward zero: a release slightly above the list
    // would otherwise count as row 0.
    if (e.position.y < 0.0f || row >= ids.size())
        return;
    // A copy, so the id stays valid if one of the calls below leads to ids being rebuilt.
    const auto id = ids[row];
    if (const auto* t = decks.app.library.track (id))
    {
        // A click anywhere on the row selects it, on a button too. slowRefresh() then keeps the
        // selected row in view.
        decks.browseSelection = id;
        switch (partAt (e.position.x, getWidth()))
        {
            case 0: decks.app.preview.toggle (id, juce::File (t->path)); break;
            case 1: decks.userLoad (id, 0); break;
            case 2: decks.userLoad (id, 1); break;
            default: break;
        }
    }
    repaint();
}

//==============================================================================
DeckSidePanel::MixList::MixList (LiveDecks& d) : decks (d)
{
}

// Fills the rows from the running auto-mix if it plays this mix, else from the mix stored in the
// library. An unknown mixId leaves the list empty.
void DeckSidePanel::MixList::update()
{
    rows.clear();
    live = decks.autoMix.has_value() && mixId.isNotEmpty() && decks.autoMix->mixId == mixId;
    if (live)
    {
        const auto& run = *decks.autoMix;
        for (int i = 0; i < run.trackIds.size(); ++i)
        {
            Row row { run.trackIds[i], std::nullopt };
            // The run may hold fewer transitions than tracks; a row beyond them keeps none and
            // uses the plain height.
            if ((size_t) i < run.transitions.size())
                row.transition = run.transitions[(size_t) i];
            rows.push_back (std::move (row));
        }
    }
    else if (const auto* mix = decks.app.library.mix (mixId))
    {
        for (size_t i = 0; i < mix->entries.size(); ++i)
        {
            Row row { mix->entries[i].track, std::nullopt };
            // The last entry's transition is left out, since no track follows it: three entries
            // show two transitions.
            if (i + 1 < mix->entries.size())
                row.transition = mix->entries[i].transition;
            rows.push_back (std::move (row));
        }
    }

    // The 30 px hold the hint that paint() draws below the rows in live mode, which takes a 6 px
    // gap and 18 px of text. Otherwise 4 px of margin remain.
    int height = live ? 30 : 4;
    for (const auto& row : rows)
        height += row.transition ? transitionRowHeight : plainRowHeight;
    setSize (getWidth(), height);
    repaint();
}

// Row heights differ, so the row is found by adding them up, with the same heights that update()
// and paint() use. Returns -1 above the first row and below the last, which includes the hint.
int DeckSidePanel::MixList::rowAt (float y) const
{
    float top = 0.0f;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto h = (float) (rows[i].transition ? transitionRowHeight : plainRowHeight);
        if (y >= top && y < top + h)
            return (int) i;
        top += h;
    }
    return -1;
}

void DeckSidePanel::MixList::paint (juce::Graphics& g)
{
    const auto& library = decks.app.library;
    const auto W = (float) getWidth();
    // Stays -1 outside live mode; the tests below also check live, so that row 0 is not taken for
    // the next one.
    const auto current = live && decks.autoMix ? decks.autoMix->index : -1;

    float y = 0.0f;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto h = (float) (row.transition ? transitionRowHeight : plainRowHeight);
        const auto top = y;
        // Moved on before a missing track is skipped, so what is drawn stays in step with rowAt().
        y += h;
        const auto* t = library.track (row.trackId);
        if (t == nullptr)
            continue;   // its space stays

        const auto index = (int) i;
        // With index 2 running, rows 0 and 1 are dimmed to 0.45, row 2 is highlighted and row 3 is
        // marked as next.
        const auto playing = live && index == current;
        const auto next = live && index == current + 1;
        const auto factor = live && index < current ? 0.45f : 1.0f;

        if (playing)
        {
            g.setColour (Theme::faceRaised);
            g.fillRoundedRectangle (0.0f, top + 1.0f, W, h - 2.0f, 8.0f);
        }

        // The row number, or on the playing and next rows the deck holding the track.
        const auto onA = decks.decks[0].trackId == row.trackId;
        const auto onB = decks.decks[1].trackId == row.trackId;
        // If neither deck holds the track yet, the row keeps its number. If both hold it, B is
        // shown.
        if ((playing || next) && (onA || onB))
        {
            const juce::Rectangle<float> badge (7.0f, top + 11.0f, 20.0f, 20.0f);
            g.setColour (onB ? Theme::deckB : Theme::deckA);
            g.fillRoundedRectangle (badge, 5.0f);
            g.setColour (juce::Colours::black);
            g.setFont (Theme::font (11.0f, Theme::Weight::SemiBold));
            g.drawText (onB ? "B" : "A", badge, juce::Justification::centred, false);
        }
        else
        {
            g.setColour (Theme::labelDim.withMultipliedAlpha (factor));
            g.setFont (Theme::mono (11.0f));
            g.drawText (juce::String (index + 1), juce::Rectangle<float> (6.0f, top + 5.0f, 22.0f, 32.0f),
                        juce::Justification::centred, false);
        }

        // The top block: title, marks and key chip; the text column starts at 36.
        const auto right = W - 6.0f;
        // At width 300, right is 294 and the key chip takes 254 to 294. The clamps keep widths
        // from going negative in a narrow panel.
        const auto rest = juce::jmax (0.0f, right - 36.0f);
        const auto chipWidth = juce::jmin (40.0f, rest);
        const juce::Rectangle<float> chipArea (right - chipWidth, top + 5.0f, chipWidth, 32.0f);
        Theme::keyChip (g, t->keyText, chipArea, juce::Justification::centredRight);

        // Each mark moves this edge left and the title gets what remains. At width 300 the title
        // has 218 px on a plain row, 196 beside the speaker and 182 beside NEXT.
        auto marksLeft = chipArea.getX();
        if (playing)
        {
            marksLeft -= 22.0f;
            Icons::draw (g, Icons::Name::Speaker, { marksLeft + 3.0f, top + 13.0f, 16.0f, 16.0f }, Theme::ledGreen, 1.6f);
        }
        else if (next)
        {
            const auto slot = juce::jmin (36.0f, juce::jmax (0.0f, marksLeft - 36.0f));
            marksLeft -= slot;
            g.setColour (Theme::fx);
            g.setFont (Theme::font (9.0f, Theme::Weight::ExtraBold));
            g.drawText ("NEXT", juce::Rectangle<float> (marksLeft, top + 5.0f, slot, 32.0f),
                        juce::Justification::centredRight, false);
        }

        const auto textWidth = juce::jmax (0.0f, marksLeft - 36.0f);
        g.setColour (juce::Colours::white.withAlpha (factor));
        g.setFont (Theme::font (14.0f, Theme::Weight::SemiBold));
        g.drawText (t->title, juce::Rectangle<float> (36.0f, top + 5.0f, textWidth, 18.0f), juce::Justification::centredLeft, true);

        g.setColour (Theme::labelDim.withMultipliedAlpha (factor));
        g.setFont (Theme::font (11.0f));
        g.drawText (bpmText (*t) + dot + t->durationText(), juce::Rectangle<float> (36.0f, top + 23.0f, textWidth, 14.0f),
                    juce::Justification::centredLeft, true);

        // Uses the extra height of a transition row, below the title block, to show how this track
        // leads into the following one.
        if (row.transition)
        {
            const auto colour = Theme::transport.withMultipliedAlpha (factor);
            Icons::draw (g, Icons::Name::ArrowDown, { 37.0f, top + 40.0f, 10.0f, 10.0f }, colour, 1.8f);
            g.setColour (colour);
            g.setFont (Theme::font (11.0f, Theme::Weight::ExtraBold));
            g.drawText (presetName (row.transition->preset) + dot + juce::String (row.transition->bars) + " bars",
                        juce::Rectangle<float> (52.0f, top + 37.0f, W - 58.0f, 16.0f), juce::Justification::centredLeft, true);
        }
    }

    // y now stands at the end of the last row, so the hint falls into the space that update()
    // reserved.
    if (live)
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (11.0f));
        g.drawText ("Load a track onto the free deck to make it next.",
                    juce::Rectangle<float> (0.0f, rows.empty() ? 6.0f : y + 6.0f, W, 18.0f), juce::Justification::centred, true);
    }
}

void DeckSidePanel::MixList::mouseDown (const juce::MouseEvent&)
{
}

void DeckSidePanel::MixList::mouseDrag (const juce::MouseEvent& e)
{
    if (e.getDistanceFromDragStart() <= 5)
        return;
    // As in the library list, the row is the one where the press began; -1 means the press was not
    // on a row.
    const auto row = rowAt (e.mouseDownPosition.y);
    if (row >= 0)
        DeckSidePanel::startTrackDrag (this, decks.app.library.track (rows[(size_t) row].trackId));
}

// A click starts auto-mix at the clicked track. The row number can serve as the start index
// because, when not live, the rows match the stored mix's entries one to one.
void DeckSidePanel::MixList::mouseUp (const juce::MouseEvent& e)
{
    // While this mix is playing, clicks are ignored so that they cannot restart the run; dragging
    // a row still works.
    if (e.mouseWasDraggedSinceMouseDown() || live)
        return;
    const auto row = rowAt (e.position.y);
    if (row >= 0)
        decks.startAutoMix (mixId, row);
}
