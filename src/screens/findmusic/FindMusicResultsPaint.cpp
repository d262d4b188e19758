// Painting of the Find music results list.

#include "screens/findmusic/FindMusicResults.h"

#include "screens/findmusic/FindMusicDrawing.h"
#include "screens/findmusic/FindMusicView.h"
#include "ui/Artwork.h"
#include "ui/ArtworkCache.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

namespace
{
using orvantis::OnlineTrack;
using Kind = FindMusicResults::Row::Kind;

// The alpha is a byte, 8 of 255 or about 3 %. The cast picks the uint8 overload; a plain int would
// be ambiguous between it and the float one, whose range is 0 to 1.
juce::Colour hoverWash() { return juce::Colours::white.withAlpha ((juce::uint8) 0x08); }
juce::Colour buttonInk() { return juce::Colours::black.withAlpha ((juce::uint8) 0xb2); }

juce::String subtitle (const juce::StringArray& parts)
{
    // Empty parts are dropped before joining, so a missing field leaves no stray separator: "A",
    // "" and "1999" become "A · 1999", and all-empty parts give an empty line.
    juce::StringArray kept;
    for (const auto& p : parts)
        if (p.isNotEmpty())
            kept.add (p);
    return kept.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}

void drawTexts (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, float titleSize,
                const juce::String& sub)
{
    const float h = area.getHeight();
    // The area is split just below its middle. With h = 40 the title gets min (40, 21) - 1 = 20
    // px, aligned to its bottom, and the subtitle starts at 21, aligned to its top, so the two
    // lines meet around the centre. With h = 0 this is -1, which the jmax calls below turn into 0.
    const float titleHeight = juce::jmin (h, h / 2.0f + 1.0f) - 1.0f;
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (titleSize, Theme::Weight::SemiBold));
    g.drawText (title, area.withHeight (juce::jmax (0.0f, titleHeight)), juce::Justification::bottomLeft, true);
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.5f));
    g.drawText (sub, area.withTrimmedTop (juce::jmax (0.0f, titleHeight + 1.0f)), juce::Justification::topLeft, true);
}

juce::String durationText (double seconds)
{
    // Fractions are cut off, not rounded, and hours are not split out: 125.9 gives "2:05" and 3725
    // gives "62:05".
    const int whole = (int) seconds;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

/** The tick and "In library" of a finished import; the icon's left edge
    `iconInset` px into the slot, the text from `textInset`. */
void drawInLibrary (juce::Graphics& g, juce::Rectangle<float> slot, float iconInset, float textInset)
{
    Icons::draw (g, Icons::Name::Check, { slot.getX() + iconInset, slot.getCentreY() - 6.0f, 12.0f, 12.0f }, Theme::ledGreen, 1.8f);
    g.setColour (Theme::ledGreen);
    g.setFont (Theme::font (11.0f, Theme::Weight::SemiBold));
    // The inset is capped at the slot's width, so a slot narrower than the inset gets an empty
    // text area at its right edge instead of one beyond it.
    g.drawText ("In library", slot.withTrimmedLeft (juce::jmin (textInset, slot.getWidth())), juce::Justification::centredLeft, true);
}

juce::Rectangle<float> centredSquare (juce::Rectangle<float> slot, float size)
{
    return juce::Rectangle<float> (size, size).withCentre (slot.getCentre());
}
} // namespace

void FindMusicResults::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        // Only rows that touch the clip are painted, which matters because the view's timer
        // repaints the list about 30 times a second while something spins or plays. Both tests are
        // strict, so a row that merely borders the clip is still drawn.
        if (row.y > clip.getBottom() || row.y + row.height < clip.getY())
            continue;
        paintRow (g, row, (int) i == hoverRow);

        // Separators close every block: an opened item and its files form one.
        if (row.kind != Kind::loadMore)
        {
            // The bounds test must come first, or the last row would read past the end of the
            // vector.
            const bool nextIsChild = i + 1 < rows.size() && rows[i + 1].child;
            if (! nextIsChild)
            {
                g.setColour (Theme::faceLine);
                g.fillRect (0.0f, (float) (row.y + row.height - 1), (float) getWidth(), 1.0f);
            }
        }
    }
}

void FindMusicResults::paintRow (juce::Graphics& g, const Row& row, bool hovered)
{
    const auto rowArea = juce::Rectangle<float> (0.0f, (float) row.y, (float) getWidth(), (float) row.height);

    // This kind has no track, so it has to return before the dereference further down; the note
    // row returns early as well because it needs no layout.
    if (row.kind == Kind::loadMore)
    {
        g.setColour (Theme::transport.withAlpha (hovered ? 1.0f : 0.85f));
        g.setFont (Theme::font (14.0f));
        g.drawText ("Load more", rowArea, juce::Justification::centred, true);
        return;
    }
    if (row.kind == Kind::emptyItem)
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (11.5f));
        g.drawText ("No playable audio files in this item (it may only offer a ZIP).",
                    rowArea.withTrimmedLeft (juce::jmin (60.0f, rowArea.getWidth())), juce::Justification::centredLeft, true);
        return;
    }
    if (row.track == nullptr)
        return;

    const auto& t = *row.track;
    // The hover tests below compare these rectangles with `mouse`, which is in the list's own
    // coordinates. Its starting value of -1000, -1000 keeps buttons from lighting up before the
    // pointer has been over the list.
    const auto l = layout (row);
    auto* cache = ArtworkCache::getInstance();

    if (hovered)
    {
        g.setColour (hoverWash());
        g.fillRect (rowArea);
    }

    if (row.kind == Kind::item)
    {
        const auto box = juce::Rectangle<float> (10.0f, 10.0f).withCentre (l.chevron.getCentre());
        juce::Path chevron;
        // An item counts as open as soon as its id is a key of `itemFiles`, even with an empty
        // file list. Open draws a chevron pointing down, closed one pointing right.
        if (view.itemFiles.count (t.id) > 0)
        {
            chevron.startNewSubPath (box.getX(), box.getY() + 3.0f);
            chevron.lineTo (box.getX() + 5.0f, box.getY() + 8.0f);
            chevron.lineTo (box.getX() + 10.0f, box.getY() + 3.0f);
        }
        else
        {
            chevron.startNewSubPath (box.getX() + 3.0f, box.getY());
            chevron.lineTo (box.getX() + 8.0f, box.getY() + 5.0f);
            chevron.lineTo (box.getX() + 3.0f, box.getY() + 10.0f);
        }
        g.setColour (Theme::labelDim);
        g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // An image that is not valid yet gets a plain box. The view listens to the cache and
        // repaints the list on its change message, so the picture replaces the box then.
        const auto image = cache->remote (t.artworkUrl);
        if (image.isValid())
        {
            Artwork::draw (g, l.artworkBox, image);
        }
        else
        {
            g.setColour (Theme::faceRaised);
            g.fillRoundedRectangle (l.artworkBox, 4.5f);
        }

        // A year of 0 stands for unknown and is passed as an empty string, which `subtitle` leaves
        // out.
        drawTexts (g, l.textArea, t.title, 14.5f,
                   subtitle ({ t.artist, t.genre, t.year != 0 ? juce::String (t.year) : juce::String() }));

        if (t.id == view.expandingId)
            FindMusicDrawing::spinner (g, centredSquare (l.actionButton, 14.0f), view.spinPhase, Theme::label);

        FindMusicDrawing::drawChip (g, l.licenceChip, t.licenceName);

        const bool overOpen = l.openButton.contains (mouse);
        g.setColour (juce::Colours::white.withAlpha (overOpen ? 0.12f : 0.06f));
        g.fillRoundedRectangle (l.openButton, 5.0f);
        const auto sq = centredSquare (l.openButton, 14.0f);
        const auto ink = overOpen ? juce::Colours::white : Theme::label;
        g.setColour (ink);
        g.drawRoundedRectangle (sq, 3.0f, 1.3f);
        // The offsets are relative to the 14 px square: a shaft rising to its upper right, then a
        // separate sub-path for the head, so that no stroke links the end of the shaft to the
        // start of the head.
        juce::Path arrow;
        arrow.startNewSubPath (sq.getX() + 4.5f, sq.getY() + 9.5f);
        arrow.lineTo (sq.getX() + 10.0f, sq.getY() + 4.0f);
        arrow.startNewSubPath (sq.getX() + 5.5f, sq.getY() + 4.0f);
        arrow.lineTo (sq.getX() + 10.0f, sq.getY() + 4.0f);
        arrow.lineTo (sq.getX() + 10.0f, sq.getY() + 8.5f);
        g.strokePath (arrow, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }

    // A playable result or file.
    const bool playing = t.id == view.playingId;
    const bool loading = t.id == view.loadingId;
    // The first match wins: without a stream address the button stays faint at 0.2, whatever the
    // pointer does; then come playing, hovered and idle.
    const float playAlpha = t.streamUrl.isEmpty() ? 0.2f : playing ? 1.0f : l.playButton.contains (mouse) ? 0.75f : 0.55f;
    g.setColour (Theme::transport.withAlpha (playAlpha));
    g.fillEllipse (l.playButton);
    // Loading is tested before playing, so the spinner wins if an id is in both states. The play
    // triangle is shifted 0.8 px to the right because its visual weight lies left of its box's
    // centre.
    if (loading)
        FindMusicDrawing::spinner (g, l.playButton.reduced (6.0f), view.spinPhase, buttonInk());
    else if (playing)
        Icons::draw (g, Icons::Name::Pause, l.playButton.reduced (4.5f), buttonInk(), 1.6f);
    else
        Icons::draw (g, Icons::Name::Play, l.playButton.reduced (4.5f).translated (0.8f, 0.0f), buttonInk(), 1.6f);

    // Files of an opened item have no picture of their own here; the item's row above shows it.
    if (! row.child)
    {
        // A track with an artwork address but no valid image gets a bare box, while one without an
        // address gets the bars icon, so a picture that may still come looks different from none.
        if (t.artworkUrl.isNotEmpty())
        {
            const auto image = cache->remote (t.artworkUrl);
            if (image.isValid())
            {
                Artwork::draw (g, l.artworkBox, image);
            }
            else
            {
                g.setColour (Theme::faceRaised);
                g.fillRoundedRectangle (l.artworkBox, 4.0f);
            }
        }
        else
        {
            g.setColour (Theme::faceRaised);
            g.fillRoundedRectangle (l.artworkBox, 4.0f);
            Icons::draw (g, Icons::Name::Bars, l.artworkBox.reduced (8.0f), Theme::labelDim, 1.5f);
        }
    }

    drawTexts (g, l.textArea, t.title, 14.0f, subtitle ({ t.artist, t.album }));

    // An unknown length leaves the column blank rather than showing 0:00.
    if (t.duration.has_value())
    {
        g.setColour (Theme::label);
        g.setFont (Theme::font (14.0f));
        g.drawText (durationText (*t.duration), l.durationColumn, juce::Justification::centredRight, true);
    }

    // Store songs skip this whole block, so they show no format, licence, pad or import button.
    // Files of an opened item leave out the licence chip, which their item's row already carries.
    if (! isStore (t))
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (10.0f, Theme::Weight::SemiBold));
        g.drawText (t.format.toUpperCase(), l.formatColumn, juce::Justification::centred, true);

        if (! row.child)
            FindMusicDrawing::drawChip (g, l.licenceChip, t.licenceName);

        if (fitsPad (t))
        {
            // Two rows of three pads, 15 x 11 in all.
            const auto colour = l.padButton.contains (mouse) ? Theme::fx.brighter (0.2f) : Theme::fx;
            // Pads are 4.2 x 5 px at steps of 5.2 and 6.0, so the grid covers 2 * 5.2 + 4.2 = 14.6
            // px by 6 + 5 = 11 px and fits this block.
            const auto block = juce::Rectangle<float> (15.0f, 11.0f).withCentre (l.padButton.getCentre());
            g.setColour (colour);
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 3; ++c)
                    g.fillRoundedRectangle (block.getX() + (float) c * 5.2f, block.getY() + (float) r * 6.0f, 4.2f, 5.0f, 1.0f);
        }

        // The order sets the priority: a finished import beats a running one, and both beat the
        // download button. The address is checked last, so a track already in the library keeps
        // its tick even without one.
        if (view.imported.count (t.id) > 0)
        {
            drawInLibrary (g, l.actionButton, 15.0f, 30.0f);
        }
        else if (view.importing.count (t.id) > 0)
        {
            FindMusicDrawing::spinner (g, centredSquare (l.actionButton, 14.0f), view.spinPhase, Theme::label);
        }
        else if (t.downloadUrl.isNotEmpty())
        {
            FindMusicDrawing::drawGreenButton (g, l.actionButton, "Import", Icons::Name::ArrowDown, l.actionButton.contains (mouse));
        }
        else
        {
            g.setColour (Theme::labelDim);
            g.setFont (Theme::font (11.5f));
            g.drawText ("No download", l.actionButton, juce::Justification::centred, true);
        }
        return;
    }

    // Apple Music and Deezer: a page to buy or open, and a preview to import.
    if (t.pageUrl.isNotEmpty())
    {
        // The Deezer button is named after the service; the other one shows "Buy" with the price
        // when there is one, else "View".
        const bool over = l.actionButton.contains (mouse);
        if (t.source == OnlineTrack::Source::Deezer)
            FindMusicDrawing::drawGreenButton (g, l.actionButton, "Deezer", Icons::Name::Globe, over);
        else
            FindMusicDrawing::drawGreenButton (g, l.actionButton, t.price.isNotEmpty() ? "Buy " + t.price : juce::String ("View"),
                                               std::nullopt, over);
    }
    // An empty rectangle means the layout gave this row no preview button. The import state is
    // kept in the same two sets, by track id, as for full downloads.
    if (! l.previewButton.isEmpty())
    {
        if (view.imported.count (t.id) > 0)
            drawInLibrary (g, l.previewButton, 10.0f, 24.0f);
        else if (view.importing.count (t.id) > 0)
            FindMusicDrawing::spinner (g, centredSquare (l.previewButton, 14.0f), view.spinPhase, Theme::label);
        else
            FindMusicDrawing::drawGreenButton (g, l.previewButton, "Preview", Icons::Name::Plus, l.previewButton.contains (mouse));
    }
}
