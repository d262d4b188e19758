/*
 * Draws a searchable, title-sorted list of library tracks and turns clicks and drags on its rows
 * into previews, additions to the mix and drag payloads. The query and the library feed
 * filtered(), which caches pointers into the library's track vector; painting, mouse handling and
 * sizing all read that one list. update() has to run after a change of query, library or size,
 * because it gives the row component its height inside the viewport. Preview state is pushed in
 * through takePreviewState(), while the mix and its last key are read afresh at each paint.
 */
#include "screens/mixeditor/MixLibraryBrowser.h"

#include "screens/mixeditor/MixEditorController.h"
#include "ui/Icons.h"
#include "ui/LibraryDrawing.h"
#include "ui/Theme.h"
#include "ui/TrackDrag.h"

#include <algorithm>
#include <set>

namespace
{
const juce::Colour againGrey (0xff999999);

juce::String emDash() { return juce::String::fromUTF8 ("\xe2\x80\x94"); }

/** The key of the mix's last track, when there is one and it parses. */
std::optional<orvantis::MusicalKey> keyToMatch (MixEditorController& controller, const orvantis::Track** lastTrack = nullptr)
{
    // Leaves *lastTrack untouched when there is no mix or it has no entries, so a caller that
    // passes a pointer must set it to nullptr first.
    const auto* m = controller.mix();
    if (m == nullptr || m->entries.empty())
        return std::nullopt;
    const auto* t = controller.library.track (m->entries.back().track);
    // Handed out before the key is parsed: the header shows the raw key text even when key()
    // yields nothing. It can be null if the library no longer has the track.
    if (lastTrack != nullptr)
        *lastTrack = t;
    return t != nullptr ? t->key() : std::nullopt;
}
}

//==============================================================================
MixLibraryBrowser::Rows::Columns MixLibraryBrowser::Rows::columns (int row, int width)
{
    // At width 600 the free span starts as 14 to 586. Preview takes 14-40, Add 516-586, duration
    // 466-506, match 440-456, key 390-430, bpm 334-380, then artist 35% of the remaining 274, so
    // 229-324, and title 50-219.
    int left = 14, right = width - 14;
    const auto cut = [&] (int w, bool fromLeft)
    {
        // Clamped to the span still free, so on a narrow row the later columns shrink to zero
        // width instead of overlapping. The painting and click code relies on that to skip them.
        w = juce::jlimit (0, juce::jmax (0, right - left), w);
        const int x = fromLeft ? left : right - w;
        (fromLeft ? left : right) += fromLeft ? w : -w;
        return juce::Rectangle<int> (x, row * rowHeight, w, rowHeight);
    };

    Columns c;
    c.preview = cut (26, true);
    cut (10, true);
    c.add = cut (70, false);
    cut (10, false);
    c.duration = cut (40, false);
    cut (10, false);
    c.match = cut (16, false);
    cut (10, false);
    c.key = cut (40, false);
    cut (10, false);
    c.bpm = cut (46, false);
    cut (10, false);
    // The 140 px limit is reached once 400 px are left for artist and title together, which is a
    // row width of 726.
    c.artist = cut (juce::jmin (140, (int) (0.35 * juce::jmax (0, right - left))), false);
    cut (10, false);
    c.title = cut (right - left, true);
    return c;
}

MixLibraryBrowser::Rows::Rows (MixLibraryBrowser& owner) : browser (owner) {}

void MixLibraryBrowser::Rows::repaintRow (int row)
{
    // hoveredRow is -1 while no row is hovered, and mouseMove passes it here unchecked.
    if (row >= 0)
        repaint (0, row * rowHeight, getWidth(), rowHeight);
}

void MixLibraryBrowser::Rows::mouseMove (const juce::MouseEvent& e)
{
    // The previous position is kept so that a move within one row can tell whether it crossed the
    // edge of the preview column.
    const auto previous = lastMouse;
    lastMouse = e.position;
    const int row = (int) (e.position.y / (float) rowHeight);
    if (row != hoveredRow)
    {
        // Both the row left and the row entered change their background, and repainting them whole
        // also covers the preview button, so the edge test below is not needed.
        repaintRow (hoveredRow);
        hoveredRow = row;
        repaintRow (hoveredRow);
        return;
    }
    // The preview button brightens while the mouse is on its side of the row.
    const auto edge = (float) columns (row, getWidth()).preview.getRight();
    if ((previous.x < edge) != (lastMouse.x < edge))
        repaintRow (row);
}

void MixLibraryBrowser::Rows::mouseExit (const juce::MouseEvent&)
{
    hoveredRow = -1;
    repaint();
}

void MixLibraryBrowser::Rows::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    // Not checked against the list here. mouseDrag and mouseUp each check it against the list as
    // it stands then, since a search may have shortened it.
    pressedRow = (int) (e.position.y / (float) rowHeight);
}

void MixLibraryBrowser::Rows::mouseDrag (const juce::MouseEvent& e)
{
    // Starts at more than 5 px of travel, so a slightly shaky click stays a click. The flag lets
    // one press start a single drag and tells mouseUp to ignore the release.
    if (dragging || e.getDistanceFromDragStart() <= 5)
        return;
    const auto& list = browser.filtered();
    if (pressedRow < 0 || pressedRow >= (int) list.size())
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;
    const auto& track = *list[(size_t) pressedRow];
    dragging = true;
    container->startDragging (TrackDrag::describe ({ track.id }), this, LibraryDrawing::dragImage (track));
}

void MixLibraryBrowser::Rows::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
        return;
    // The cast truncates toward zero, so -33 / 34 becomes row 0. The click counts only when press
    // and release fall on the same row.
    const int row = (int) (juce::jmax (e.position.y, -33.0f) / (float) rowHeight);
    const auto& list = browser.filtered();
    if (row != pressedRow || row < 0 || row >= (int) list.size())
        return;

    const auto c = columns (row, getWidth());
    // Copied out before acting: the list's pointers hold only until the library changes, and the
    // calls below go through the controller and the app state.
    const auto id = list[(size_t) row]->id;
    const auto file = juce::File (list[(size_t) row]->path);
    const auto x = juce::roundToInt (e.position.x);
    auto& app = browser.controller.appState;
    // Half-open ranges, so a column squeezed to zero width can never be hit.
    if (x >= c.preview.getX() && x < c.preview.getRight())
        app.preview.toggle (id, file);
    else if (x >= c.add.getX() && x < c.add.getRight())
        browser.controller.addTracks ({ id });

    // Takes over the player's state at once, so the button switches between play and pause without
    // waiting for the screen's next timer tick.
    browser.takePreviewState (app.preview.getCurrentId(), app.preview.getTransport().isPlaying());
}

juce::String MixLibraryBrowser::Rows::getTooltip()
{
    // A tooltip request brings no mouse event, so the position comes from the last mouseMove. The
    // x ranges of the columns are the same for each row; the row affects only their y.
    const int row = juce::jmax (0, (int) (lastMouse.y / (float) rowHeight));
    const auto c = columns (row, getWidth());
    const auto x = juce::roundToInt (lastMouse.x);
    if (x >= c.add.getX() && x < c.add.getRight())
        return "Add to the end of the mix";
    if (x >= c.preview.getX() && x < c.preview.getRight())
        return "Preview";
    return "Drag onto the timeline to add";
}

void MixLibraryBrowser::Rows::paint (juce::Graphics& g)
{
    const auto& list = browser.filtered();
    const auto clip = g.getClipBounds();
    // Limits the work to rows touching the clip. The bottom edge is exclusive, hence the -1: a
    // clip from 0 to 68 gives rows 0 and 1, not 2. An empty list gives last = -1 and returns.
    const int first = juce::jmax (0, clip.getY() / rowHeight);
    const int last = juce::jmin ((int) list.size() - 1, (clip.getBottom() - 1) / rowHeight);
    if (first > last)
        return;

    auto& controller = browser.controller;
    // The key and the set of track ids are worked out once per paint rather than per row, so the
    // "Again" lookup does not walk the mix for each track.
    const auto match = keyToMatch (controller);
    std::set<juce::String> inMix;
    if (const auto* m = controller.mix())
        for (const auto& e : m->entries)
            inMix.insert (e.track);

    const auto width = getWidth();
    for (int i = first; i <= last; ++i)
    {
        const auto& t = *list[(size_t) i];
        const auto c = columns (i, width);
        const auto rowArea = juce::Rectangle<int> (0, i * rowHeight, width, rowHeight);

        if (i == hoveredRow)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x08));
            g.fillRect (rowArea);
        }

        // Preview button.
        {
            const auto centre = c.preview.toFloat().getCentre();
            const juce::Rectangle<float> circle (centre.x - 12.0f, centre.y - 12.0f, 24.0f, 24.0f);
            // The same edge test as in mouseMove, which is what triggers the repaint; the two have
            // to agree or the button would keep a stale brightness.
            const bool bright = i == hoveredRow && lastMouse.x < (float) c.preview.getRight();
            g.setColour (Theme::label.withAlpha (bright ? 1.0f : 0.8f));
            g.fillEllipse (circle);
            const bool playing = browser.previewPlaying && browser.previewTrackId == t.id;
            const juce::Rectangle<float> box (circle.getX() + 7.0f + (playing ? 0.0f : 1.0f), circle.getY() + 7.0f, 10.0f, 10.0f);
            Icons::draw (g, playing ? Icons::Name::Pause : Icons::Name::Play, box, Theme::face, 1.6f);
        }

        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (14.0f, Theme::Weight::SemiBold));
        g.drawText (t.title, c.title, juce::Justification::centredLeft, true);
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (14.0f, Theme::Weight::Regular));
        g.drawText (t.artist, c.artist, juce::Justification::centredLeft, true);

        g.setColour (juce::Colours::white);
        g.setFont (Theme::mono (12.0f, Theme::Weight::SemiBold));
        g.drawText (t.bpm ? juce::String (*t.bpm, 1) : emDash(), c.bpm, juce::Justification::centred, false);

        if (! c.key.isEmpty())
            Theme::keyChip (g, t.keyText, c.key.toFloat(), juce::Justification::centred);

        // Three outcomes: a filled green check for a compatible key, an open ring for an
        // incompatible one, and nothing when either key is unknown or the column has no width.
        if (match && c.match.getWidth() > 0)
            if (const auto key = t.key())
            {
                const auto centre = c.match.toFloat().getCentre();
                const juce::Rectangle<float> box (centre.x - 7.0f, centre.y - 7.0f, 14.0f, 14.0f);
                if (match->isCompatible (*key))
                {
                    g.setColour (Theme::ledGreen);
                    g.fillEllipse (box);
                    Icons::draw (g, Icons::Name::Check, box.reduced (2.5f), Theme::face, 2.0f);
                }
                else
                {
                    g.setColour (Theme::labelDim);
                    g.drawEllipse (box.reduced (0.75f), 1.4f);
                }
            }

        g.setColour (Theme::label);
        g.setFont (Theme::mono (12.0f, Theme::Weight::Regular));
        g.drawText (t.durationText(), c.duration, juce::Justification::centred, false);

        if (c.add.getWidth() > 0)
        {
            // A track already in the mix can still be added; only the label and the colour change.
            const bool again = inMix.count (t.id) > 0;
            const auto text = again ? juce::String ("Again") : juce::String ("Add");
            const auto pill = c.add.toFloat().withSizeKeepingCentre ((float) c.add.getWidth(), 22.0f);
            g.setColour (again ? againGrey : Theme::deckB);
            g.fillRoundedRectangle (pill, 5.0f);

            const auto font = Theme::font (11.0f, Theme::Weight::ExtraBold);
            const auto textWidth = font.getStringWidthFloat (text);
            // Centres icon and text as one group: 16 px cover the 11 px icon and a 5 px gap. In a
            // 70 px pill with 24 px of text the group starts 15 px in.
            const auto x0 = pill.getX() + (pill.getWidth() - (textWidth + 16.0f)) / 2.0f;
            const auto ink = juce::Colours::black.withAlpha ((juce::uint8) 0xbf);
            Icons::draw (g, Icons::Name::Plus, { x0, pill.getY() + 5.5f, 11.0f, 11.0f }, ink, 2.2f);
            g.setColour (ink);
            g.setFont (font);
            g.drawText (text, juce::Rectangle<float> (x0 + 16.0f, pill.getY(), textWidth + 1.0f, pill.getHeight()),
                        juce::Justification::centredLeft, false);
        }

        g.setColour (Theme::faceLine);
        g.fillRect (0, rowArea.getBottom() - 1, width, 1);
    }
}

//==============================================================================
MixLibraryBrowser::MixLibraryBrowser (MixEditorController& c) : controller (c)
{
    // Trimmed before it is stored, so a query of nothing but spaces counts as empty and shows the
    // whole library.
    searchField.onChange = [this] (juce::String text)
    {
        query = text.trim();
        update();
    };
    viewport.setScrollBarsShown (true, false);
    // The false keeps ownership here: rows is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&rows, false);
    addAndMakeVisible (searchField);
    addAndMakeVisible (viewport);
    controller.library.addChangeListener (this);
}

MixLibraryBrowser::~MixLibraryBrowser()
{
    // The library is not owned here and would otherwise go on notifying a destroyed object.
    controller.library.removeChangeListener (this);
}

juce::uint64 MixLibraryBrowser::librarySignature() const
{
    // What the list depends on: which tracks there are, and what the search and
    // the sort read of them.
    juce::uint64 h = 1469598103934665603ull;
    // The multiply after each xor makes the result depend on order, so swapping two tracks or two
    // fields changes it too. Tempo, duration and path are left out: they affect neither filter nor
    // sort, and the rows read them through the track pointers.
    for (const auto& t : controller.library.tracks)
        for (const auto* text : { &t.id, &t.title, &t.artist, &t.keyText })
            h = (h ^ (juce::uint64) text->hashCode64()) * 1099511628211ull;
    return h;
}

void MixLibraryBrowser::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Most changes are edits of a mix: the list is sorted again only when what
    // it shows of the tracks changed. Whichever listener the library reaches
    // first, the rows follow.
    if (cacheValid && librarySignature() != cachedSignature)
        cacheValid = false;
    // Runs even when the cache is kept, because a mix edit can change the "Again" labels, the key
    // marks and the header caption.
    update();
}

bool MixLibraryBrowser::passes (const orvantis::Track& t, const juce::String& upperQuery) const
{
    // Title and artist match on any part, ignoring case, while the key has to equal the
    // upper-cased query in full: "8a" finds a key text of "8A", but "8" does not.
    return t.title.containsIgnoreCase (query) || t.artist.containsIgnoreCase (query) || t.keyText == upperQuery;
}

const std::vector<const orvantis::Track*>& MixLibraryBrowser::filtered()
{
    // Both the address and the length are compared: growth within the vector's capacity leaves
    // data() unchanged, and a reallocation can leave the length unchanged.
    const auto& tracks = controller.library.tracks;
    // Tracks are edited in place and the change message comes later: a list
    // whose vector moved or changed length in between is worked out again
    // at once rather than read through stale pointers.
    if (cacheValid && cachedQuery == query && cachedData == tracks.data() && cachedSize == tracks.size())
        return cache;

    // The same vector is refilled and returned by reference, so a caller must not hold an iterator
    // or a row across a call that may rebuild it.
    cache.clear();
    const auto upperQuery = query.toUpperCase();
    for (const auto& t : tracks)
        if (query.isEmpty() || passes (t, upperQuery))
            cache.push_back (&t);
    // Stable, so tracks with equal titles keep their library order and do not swap places between
    // rebuilds.
    std::stable_sort (cache.begin(), cache.end(), [] (const orvantis::Track* a, const orvantis::Track* b)
                      { return a->title.compareNatural (b->title, false) < 0; });

    cacheValid = true;
    // Taken together with the rebuild, so the change callback compares against exactly the data
    // this list was made from.
    cachedSignature = librarySignature();
    cachedQuery = query;
    cachedData = tracks.data();
    cachedSize = tracks.size();
    return cache;
}

void MixLibraryBrowser::update()
{
    const int height = Rows::rowHeight * (int) filtered().size();
    // Keeps the current x and y, which hold the scroll offset, so a refresh does not jump back to
    // the top.
    rows.setBounds (rows.getX(), rows.getY(), viewport.getMaximumVisibleWidth(), height);
    // Showing or hiding the scroll bar changes the visible width once more.
    if (rows.getWidth() != viewport.getMaximumVisibleWidth())
        rows.setSize (viewport.getMaximumVisibleWidth(), height);
    // Asked for explicitly, since setBounds repaints nothing when the size stays the same although
    // the tracks or marks differ.
    rows.repaint();
    repaint();
}

bool MixLibraryBrowser::takePreviewState (const juce::String& trackId, bool playing)
{
    // The screen calls this from a fast timer, so an unchanged state must not cost a repaint.
    if (trackId == previewTrackId && playing == previewPlaying)
        return false;
    previewTrackId = trackId;
    previewPlaying = playing;
    rows.repaint();
    return true;
}

void MixLibraryBrowser::resized()
{
    // At width 800: inner 772, caption 96, rest 676, slot 320 and field width (676 - 320) / 2 =
    // 178, so the search field starts at 14 + 96 + 71 = 181. The clamps keep the widths from going
    // negative when the component is tiny.
    const int w = getWidth(), h = getHeight();
    headerHeight = juce::jmin (38, h);
    const int inner = juce::jmax (0, w - 28);
    captionWidth = juce::jmin (96, inner);
    const int rest = inner - captionWidth;
    const int slot = juce::jmin (rest / 2, 320);
    const int fieldWidth = juce::jmin ((rest - slot) / 2, 320);
    searchField.setBounds (14 + captionWidth + (slot - fieldWidth) / 2, (headerHeight - 26) / 2, fieldWidth, 26);
    viewport.setBounds (0, headerHeight + 1, w, juce::jmax (0, h - headerHeight - 1 - 8));
    // Has to follow the viewport's new bounds, because the row width is read from the viewport.
    update();
}

void MixLibraryBrowser::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 16.0f);
    const auto header = (float) headerHeight;
    Theme::silk (g, "Add tracks", { 14.0f, 0.0f, (float) captionWidth, header }, juce::Justification::centredLeft, Theme::label);

    const orvantis::Track* last = nullptr;
    keyToMatch (controller, &last);
    if (last != nullptr && last->keyText.isNotEmpty())
    {
        // 110 is the 14 px margin plus the full 96 px caption. The chip is drawn first, as its
        // returned width decides where the text must end.
        const juce::Rectangle<float> area (110.0f, 0.0f, juce::jmax (0.0f, (float) getWidth() - 14.0f - 110.0f), header);
        const auto chipWidth = Theme::keyChip (g, last->keyText, area, juce::Justification::centredRight);
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (12.0f, Theme::Weight::Regular));
        // Right-justified before the chip; a long title is shortened rather than
        // run under the search field.
        auto textArea = area.withTrimmedRight (chipWidth + 4.0f);
        textArea = textArea.withLeft (juce::jmax (textArea.getX(), (float) searchField.getRight() + 10.0f));
        g.drawText ("Matches after " + last->title + ": ", textArea, juce::Justification::centredRight, true);
    }

    g.setColour (Theme::faceLine);
    g.fillRect (0, 38, getWidth(), 1);
}
