/*
 * Turns the view's results into a column of rows and answers the mouse on them. rebuild() flattens
 * the results, and the files of items that have them, into rows of fixed height; layout() then
 * works out a row's buttons as plain rectangles, which tooltipAt() and clickAt() both test, so a
 * tooltip and its click agree on the place. Rows point into the view's results and itemFiles, so
 * rebuild() has to run after either changes and before the rows are used again. What a click means
 * is carried out by the view or by padMenu.
 */
#include "screens/findmusic/FindMusicResults.h"

#include <cmath>

#include "online/CatalogueEndpoints.h"
#include "online/OnlineMusic.h"
#include "screens/findmusic/FindMusicView.h"
#include "ui/Globals.h"
#include "ui/Theme.h"

namespace
{
using orvantis::OnlineTrack;
using Kind = FindMusicResults::Row::Kind;
namespace OnlineMusic = orvantis::OnlineMusic;

// Named in the tooltip of the Deezer button.
const char* const deezerDomain = "deezer.com";

/** Cuts pieces off a horizontal band from either end: each piece takes its
    width or what is left, and so does each gap. */
struct Band
{
    // The space not yet handed out lies between left and right; top and height stay the same for
    // every piece.
    float left, right, top, height;

    // Held at zero because a narrow row can start with its edges crossed: a width of 20 with
    // margins of 14 gives left 14 and right 6.
    float room() const { return juce::jmax (0.0f, right - left); }

    juce::Rectangle<float> fromLeft (float width)
    {
        width = juce::jmin (width, room());
        const juce::Rectangle<float> slice (left, top, width, height);
        left += width;
        return slice;
    }

    juce::Rectangle<float> fromRight (float width)
    {
        width = juce::jmin (width, room());
        // The edge moves first, since the slice starts at the new right edge: 28 pixels off a band
        // ending at 786 give 758 to 786.
        right -= width;
        return { right, top, width, height };
    }

    void gapLeft (float width)  { left += juce::jmin (width, room()); }
    void gapRight (float width) { right -= juce::jmin (width, room()); }

    juce::Rectangle<float> rest() const { return { left, top, room(), height }; }
};

/** A fixed-size box in its slice: centred vertically, and horizontally when
    the slice is narrower than the box; at the slice's left otherwise. */
juce::Rectangle<float> place (juce::Rectangle<float> slice, float width, float height)
{
    // A box too wide for its slice hangs over evenly on both sides: 28 pixels in a slice of 20
    // starting at 100 begin at 96.
    const float x = slice.getWidth() < width ? slice.getCentreX() - width / 2.0f : slice.getX();
    return { x, slice.getCentreY() - height / 2.0f, width, height };
}

float chipWidth (const juce::String& licence)
{
    // The 14 is padding beyond the text, so even an empty name yields a chip 14 pixels wide.
    return Theme::font (10.0f, Theme::Weight::SemiBold).getStringWidthFloat (licence) + 14.0f;
}

juce::String licenceTooltip (const juce::String& name)
{
    // The tests run from the narrowest terms outwards. A name holding both "NC" and "ND" gets the
    // non-commercial text, because that test comes first.
    if (name == OnlineMusic::bbcLicenceName)
        return "BBC RemArc licence: personal, educational or research use only";
    if (name.contains ("NC"))
        return "Non-commercial: personal mixes only, no selling or monetising";
    if (name.contains ("ND"))
        return "No derivatives: check before publishing a mix with it";
    return "Free to use with attribution";
}
} // namespace

// One menu shared by all lists; while it is null, clickAt() ignores the pad button.
FindMusicResults::PadMenu FindMusicResults::padMenu;

FindMusicResults::FindMusicResults (FindMusicView& v)
    : view (v)
{
}

FindMusicResults::~FindMusicResults() = default;

bool FindMusicResults::fitsPad (const OnlineTrack& t)
{
    // A sound of exactly 30 seconds still fits, and one of unknown length doesn't. layout() gives
    // every BBC row a pad button, so callers must ask this as well as test the rectangle.
    return t.source == OnlineTrack::Source::BBCSoundEffects && t.duration.has_value() && *t.duration <= 30.0;
}

// Store tracks get a link and perhaps a preview button where the others get a download, so layout,
// tooltips and clicks all branch on this.
bool FindMusicResults::isStore (const OnlineTrack& t)
{
    return t.source == OnlineTrack::Source::AppleMusic || t.source == OnlineTrack::Source::Deezer;
}

//==============================================================================
void FindMusicResults::rebuild (int width)
{
    rows.clear();
    int y = 0;
    // Stacks rows without gaps by keeping a running y. An item followed by two files gives tops of
    // 0, 56 and 102, and the next row starts at 148.
    auto add = [this, &y] (Kind kind, const OnlineTrack* track, bool child, int height)
    {
        rows.push_back ({ kind, track, child, y, height });
        y += height;
    };

    // Must loop by reference: the rows keep the address of each track, and a copy would be gone
    // after its pass.
    for (const auto& r : view.results)
    {
        if (r.isItem)
        {
            add (Kind::item, &r, false, 56);
            // No entry leaves the item's row on its own. An entry without files adds a single
            // notice row, and the loop after it then adds nothing.
            if (const auto files = view.itemFiles.find (r.id); files != view.itemFiles.end())
            {
                if (files->second.empty())
                    add (Kind::emptyItem, &r, true, 30);
                for (const auto& f : files->second)
                    add (Kind::playable, &f, true, 46);
            }
        }
        else
        {
            add (Kind::playable, &r, false, r.source == OnlineTrack::Source::BBCSoundEffects ? 48 : 46);
        }
    }
    if (! view.results.empty())
        add (Kind::loadMore, nullptr, false, 48);

    // The old index could now name a different row, or none.
    hoverRow = -1;
    setSize (width, juce::jmax (10, y));
    // setSize() does nothing when the size is unchanged, yet the rows may still be different, so
    // the repaint is asked for separately.
    repaint();
}

// Pieces are cut from both ends and the text takes what is left, so a narrow row shortens its text
// first. Rectangles a row doesn't use stay empty and contain no point, which lets callers test
// them without checking the row's kind.
FindMusicResults::Layout FindMusicResults::layout (const Row& row) const
{
    Layout l;
    const float width = (float) getWidth();
    const float top = (float) row.y;
    const float height = (float) row.height;

    if (row.kind == Kind::emptyItem || row.kind == Kind::loadMore || row.track == nullptr)
    {
        l.textArea = { 0.0f, top, width, height };
        return l;
    }

    const auto& t = *row.track;
    if (row.kind == Kind::item)
    {
        // At a width of 800 with a chip of 60, the open button covers 758 to 786, the chip 684 to
        // 744 and the action column 716 to 734 less 50, that is 656 to 674.
        Band band { 14.0f, width - 14.0f, top, height };
        l.chevron = band.fromLeft (14.0f);
        band.gapLeft (10.0f);
        l.artworkBox = place (band.fromLeft (38.0f), 38.0f, 38.0f);
        l.openButton = place (band.fromRight (28.0f), 28.0f, 24.0f);
        band.gapRight (14.0f);
        const float chip = chipWidth (t.licenceName);
        l.licenceChip = place (band.fromRight (chip), chip, 18.0f);
        band.gapRight (10.0f);
        l.actionButton = band.fromRight (18.0f);
        band.gapRight (8.0f);
        l.textArea = band.rest();
        return l;
    }

    // Files are indented under their item and go without artwork and licence chip, which the
    // item's own row carries.
    Band band { row.child ? 52.0f : 14.0f, width - 14.0f, top, height };
    l.playButton = place (band.fromLeft (24.0f), 24.0f, 24.0f);
    band.gapLeft (10.0f);
    if (! row.child)
    {
        l.artworkBox = place (band.fromLeft (30.0f), 30.0f, 30.0f);
        band.gapLeft (10.0f);
    }

    const bool store = isStore (t);
    const float actionWidth = store ? 96.0f : 90.0f;
    l.actionButton = place (band.fromRight (actionWidth), actionWidth, 22.0f);
    band.gapRight (10.0f);
    if (store)
    {
        // The button exists only when there is something to stream; without it the duration column
        // moves right into its place.
        if (t.streamUrl.isNotEmpty())
        {
            l.previewButton = place (band.fromRight (96.0f), 96.0f, 22.0f);
            band.gapRight (10.0f);
        }
    }
    else
    {
        // Reserved for sounds too long for a pad as well, so the columns line up from one BBC row
        // to the next.
        if (t.source == OnlineTrack::Source::BBCSoundEffects)
        {
            l.padButton = place (band.fromRight (18.0f), 18.0f, 18.0f);
            band.gapRight (8.0f);
        }
        if (! row.child)
        {
            const float chip = chipWidth (t.licenceName);
            l.licenceChip = place (band.fromRight (chip), chip, 18.0f);
            band.gapRight (10.0f);
        }
        l.formatColumn = band.fromRight (34.0f);
        band.gapRight (8.0f);
    }
    l.durationColumn = band.fromRight (56.0f);
    band.gapRight (8.0f);
    l.textArea = band.rest();
    return l;
}

int FindMusicResults::rowAt (int y) const
{
    // The range is half open, so the pixel where two rows meet belongs to the lower one. Anything
    // above the first or below the last row gives -1.
    for (size_t i = 0; i < rows.size(); ++i)
        if (y >= rows[i].y && y < rows[i].y + rows[i].height)
            return (int) i;
    return -1;
}

//==============================================================================
juce::String FindMusicResults::tooltipAt (juce::Point<float> p) const
{
    // Floored rather than cast alone, as a cast would round -0.5 to 0 and find the first row.
    const int index = rowAt ((int) std::floor (p.y));
    if (index < 0 || rows[(size_t) index].track == nullptr || rows[(size_t) index].kind == Kind::emptyItem)
        return {};
    const auto& row = rows[(size_t) index];
    const auto& t = *row.track;
    const auto l = layout (row);

    if (l.licenceChip.contains (p))
        return licenceTooltip (t.licenceName);
    if (row.kind == Kind::item)
        return l.openButton.contains (p) ? "Open on " + juce::URL (OnlineMusic::archiveWebsite).getDomain() : juce::String();

    if (l.padButton.contains (p) && fitsPad (t))
        return "Put this sound on a sound pad";
    if (l.playButton.contains (p))
        return isStore (t) ? "Play a 30-second preview" : "Preview (streams)";
    if (l.previewButton.contains (p))
        return t.source == OnlineTrack::Source::Deezer
                   ? "Add this song's 30-second preview to your library"
                   : "Add this song's 30-second preview to your library (the iTunes Store sells the full song)";
    if (l.actionButton.contains (p))
    {
        // Stores are answered before the download address is looked at, since their button opens a
        // page and never downloads.
        if (t.source == OnlineTrack::Source::Deezer)
            return juce::String ("Open this song on ") + deezerDomain;
        if (t.source == OnlineTrack::Source::AppleMusic)
            return t.price.isNotEmpty() ? "Buy in the iTunes Store, then import the downloaded song"
                                        : "Open in the iTunes Store (this song is sold with its album)";
        if (t.downloadUrl.isNotEmpty())
            return "Download into " + FindMusicView::downloadsRoot().getChildFile (OnlineMusic::sourceName (t.source)).getFullPathName()
                   + " and add it to the library";
        return "The artist doesn't allow downloads of this track";
    }
    return {};
}

void FindMusicResults::mouseMove (const juce::MouseEvent& e)
{
    mouse = e.position;
    const int index = rowAt (e.y);
    if (index != hoverRow)
        hoverRow = index;
    // The whole list is one component with one tooltip, so the text is replaced as the pointer
    // moves between buttons.
    setTooltip (tooltipAt (e.position));
    repaint();
}

void FindMusicResults::mouseExit (const juce::MouseEvent&)
{
    // A point far outside the list, so that no button contains it.
    mouse = { -1000.0f, -1000.0f };
    hoverRow = -1;
    repaint();
}

void FindMusicResults::mouseUp (const juce::MouseEvent& e)
{
    // Letting go at the end of a drag must not press the button that happens to be underneath.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    clickAt (e.position);
}

void FindMusicResults::clickAt (juce::Point<float> p)
{
    const int index = rowAt ((int) std::floor (p.y));
    if (index < 0)
        return;
    // Copies the row but not its track, whose pointer still leads into the view's lists; hence the
    // second copy further down.
    const auto row = rows[(size_t) index];

    if (row.kind == Kind::loadMore)
    {
        view.search (false);
        return;
    }
    if (row.kind == Kind::emptyItem || row.track == nullptr)
        return;

    // The view's operations may rebuild the rows, so they get a copy.
    const OnlineTrack t = *row.track;
    const auto l = layout (row);

    if (row.kind == Kind::item)
    {
        // Whatever isn't the open button or a chip with a licence address expands the item,
        // including the chevron and the artwork.
        if (l.openButton.contains (p))
            view.openLink (t.pageUrl);
        else if (l.licenceChip.contains (p) && t.licenceUrl.isNotEmpty())
            view.openLink (t.licenceUrl);
        else
            view.expand (t);
        return;
    }

    if (l.padButton.contains (p) && fitsPad (t))
    {
        if (padMenu == nullptr)
            return;
        // The menu's callbacks may run after the view has gone, so they hold a safe pointer and
        // the track's id instead of this list or its rows.
        juce::Component::SafePointer<FindMusicView> safe (&view);
        const auto id = t.id;
        padMenu (
            t,
            [safe, id]
            {
                if (auto* v = safe.getComponent())
                {
                    // Marks the track as busy until the second callback removes the id; the view's
                    // timer ticks every 33 ms, about 30 times a second.
                    v->importing.insert (id);
                    v->startTimer (33);
                    v->resultsList.repaint();
                }
            },
            [safe, id] (const juce::String& error)
            {
                if (auto* v = safe.getComponent())
                {
                    v->importing.erase (id);
                    // An empty error leaves the status text as it was, while the busy mark is
                    // cleared in either case.
                    if (error.isNotEmpty())
                        v->status = error;
                    v->updatePanels();
                    v->resultsList.repaint();
                }
            });
        return;
    }
    // The target is 4 pixels larger on each side, 32 instead of 24, and still clear of its
    // neighbour 10 pixels away.
    if (l.playButton.expanded (4.0f).contains (p))
    {
        view.toggleStream (t);
        return;
    }
    if (! row.child && l.licenceChip.contains (p) && t.licenceUrl.isNotEmpty())
    {
        view.openLink (t.licenceUrl);
        return;
    }
    if (l.actionButton.contains (p))
    {
        // A store track without a page, or another track without a download address, does nothing
        // here, but the click still counts as handled.
        if (isStore (t))
        {
            if (t.pageUrl.isNotEmpty())
                view.openLink (t.pageUrl);
        }
        else if (t.downloadUrl.isNotEmpty())
        {
            view.importTrack (t);
        }
        return;
    }
    if (l.previewButton.contains (p) && isStore (t))
        view.importPreview (t);
}
