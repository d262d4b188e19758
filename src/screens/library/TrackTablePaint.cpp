// How the track table paints: stripes behind the list, the selected row's pill
// and every cell.

#include "screens/library/TrackTable.h"

#include "ui/Artwork.h"
#include "ui/ArtworkCache.h"
#include "ui/Icons.h"
#include "ui/LibraryDrawing.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
// The cast picks withAlpha's byte overload, where 255 is opaque; the float overload expects 0 to
// 1.
juce::Colour white (int alpha) { return juce::Colours::white.withAlpha ((juce::uint8) alpha); }

// The three text colours of a cell, by whether its row is selected.
juce::Colour primary (bool selected)   { return selected ? juce::Colours::white : white (0xeb); }
juce::Colour secondary (bool selected) { return selected ? white (0xbf) : Theme::labelDim; }
juce::Colour plain (bool selected)     { return selected ? juce::Colours::white : Theme::label; }

// Draws one line of text; the final `true` lets JUCE end text that does not fit with an ellipsis.
void text (juce::Graphics& g, const juce::String& s, juce::Colour colour, juce::Font font,
           juce::Rectangle<int> area, juce::Justification just = juce::Justification::centredLeft)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (s, area, just, true);
}

juce::Font regular (float size) { return Theme::font (size, Theme::Weight::Regular); }
} // namespace

//==============================================================================
void TrackTable::paint (juce::Graphics& g)
{
    // Stripes run from the header down to the bottom, past the last row, in step
    // with the list's scroll position.
    const int scrollY = table.getViewport() != nullptr ? table.getViewport()->getViewPositionY() : 0;
    // The row at the top edge and how far it is scrolled out of view. At scroll 100 with rows of
    // 46, that is row 2, hidden by 8 pixels.
    const int firstRow = scrollY / rowHeight;
    const int offset = scrollY % rowHeight;

    g.setColour (white (0x07));
    // Has no end condition of its own: `top` grows by a row each turn until it passes the bottom,
    // so short and empty lists are striped too.
    for (int slot = 0;; ++slot)
    {
        const int top = headerHeight - offset + slot * rowHeight;
        if (top >= getHeight())
            break;
        // Parity comes from the absolute row number, not the slot, so a stripe stays with its row
        // while the list scrolls.
        if ((firstRow + slot) % 2 == 1)
        {
            // Keeps a partly scrolled row out of the header. At scroll 50, row 1 would start at
            // 30; it is cut to 34 and is 42 pixels high instead of 46.
            const int clippedTop = juce::jmax (top, headerHeight);
            const int bottom = top + rowHeight;
            if (bottom > clippedTop)
                g.fillRect (0, clippedTop, getWidth(), bottom - clippedTop);
        }
    }
}

// The stripes come from `paint`, so an unselected row adds nothing here. A selected one gets a
// pill inset by 4 pixels at the sides and 1 above and below.
void TrackTable::paintRowBackground (juce::Graphics& g, int, int width, int height, bool rowIsSelected)
{
    if (! rowIsSelected)
        return;
    g.setColour (Theme::accentBlue.withAlpha ((juce::uint8) 0xbf));
    g.fillRoundedRectangle (4.0f, 1.0f, (float) width - 8.0f, (float) height - 2.0f, 5.0f);
}

void TrackTable::paintCell (juce::Graphics& g, int row, int columnId, int w, int h, bool rowIsSelected)
{
    const auto* t = trackAt (row);
    if (t == nullptr)
        return;  // the track went between refresh and paint

    // Cell text starts at x 8, so this width ends it at the column's edge. The floor of 0 keeps a
    // very narrow column from giving a negative width.
    const int textWidth = juce::jmax (0, w - 8);
    switch (columnId)
    {
        case titleColumn:
            paintTitle (g, *t, w, h, rowIsSelected);
            break;
        case overviewColumn:
            paintOverview (g, *t, w, h);
            break;
        case bpmColumn:
            text (g, t->bpmText(), primary (rowIsSelected), regular (14.5f), { 8, 0, textWidth, h });
            break;
        case keyColumn:
            Theme::keyChip (g, t->keyText, juce::Rectangle<int> (8, 0, textWidth, h).toFloat(), juce::Justification::centredLeft);
            break;
        case timeColumn:
            // A duration of zero or less counts as unknown and gets a placeholder instead of a
            // time.
            text (g, t->duration > 0.0 ? t->durationText() : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")),
                  primary (rowIsSelected), regular (14.5f), { 8, 0, textWidth, h });
            break;
        case stemsColumn:
            paintStems (g, *t, w, h, rowIsSelected);
            break;
        case energyColumn:
            // Without a finished analysis the cell stays empty, which sets it apart from a track
            // whose energy is 0 and shows five dim bars.
            if (t->analysis == orvantis::AnalysisState::done)
                for (int j = 0; j < 5; ++j)
                {
                    // Bar j lights when the energy is above j fifths. An energy of 0.5 passes 0,
                    // 0.2 and 0.4, so three of the five bars light.
                    g.setColour (t->energy > j / 5.0 ? Theme::ledGreen : Theme::ledGreen.withAlpha ((juce::uint8) 0x26));
                    g.fillRoundedRectangle ((float) (8 + 9 * j), (float) h / 2.0f - 5.0f, 7.0f, 10.0f, 1.0f);
                }
            break;
        case labelColumn:
        case genreColumn:
            // The width stops 4 pixels short of the column's edge, so long names do not run up
            // against the next column.
            text (g, columnId == labelColumn ? t->label : t->genre, plain (rowIsSelected), regular (14.0f),
                  { 8, 0, juce::jmax (0, w - 12), h });
            break;
        case yearColumn:
            if (t->year >= 1)
                text (g, juce::String (t->year), plain (rowIsSelected), regular (14.0f), { 8, 0, textWidth, h });
            break;
        case addedColumn:
            text (g, juce::Time (t->addedAt).formatted ("%d %b %Y"), secondary (rowIsSelected), regular (12.5f),
                  { 8, 0, textWidth, h });
            break;
        default:
            break;
    }
}

// Lays the cell out from the left: button at 8 to 32, artwork at 40 to 70, text from 78.
// cellClicked and cellDoubleClicked rely on the button's place.
void TrackTable::paintTitle (juce::Graphics& g, const orvantis::Track& t, int w, int h, bool rowIsSelected)
{
    const bool previewing = state.preview.getCurrentId() == t.id;
    // True only while the transport runs, so a paused preview is drawn like a row that is not
    // playing.
    const bool playing = previewing && state.preview.getTransport().isPlaying();
    LibraryDrawing::previewButton (g, { 8.0f, (float) (h - 24) / 2.0f, 24.0f, 24.0f }, playing, false);

    Artwork::draw (g, { 40.0f, (float) (h - 30) / 2.0f, 30.0f, 30.0f }, ArtworkCache::getInstance()->forTrack (t.id));

    const int textW = juce::jmax (0, w - 84);
    // In a row of 46 the title takes y 4 to 24 and the subtitle 24 to 42. One is set to the bottom
    // of its box and the other to the top, so the two lines stay close together around the middle.
    text (g, t.title, primary (rowIsSelected), Theme::font (14.5f, Theme::Weight::SemiBold),
          { 78, 4, textW, juce::jmax (0, h / 2 - 3) }, juce::Justification::bottomLeft);
    text (g, t.subtitle(), secondary (rowIsSelected), regular (11.5f),
          { 78, h / 2 + 1, textW, juce::jmax (0, h / 2 - 5) }, juce::Justification::topLeft);
}

void TrackTable::paintOverview (juce::Graphics& g, const orvantis::Track& t, int w, int h)
{
    // Centres a strip of 26 pixels: a row of 46 gives y 10. The height below is taken as h - 2 *
    // y, so an odd row height still leaves equal margins.
    const int y = (h - 26) / 2;
    // Stays empty unless this row's track is the current preview, so other rows show no playhead.
    std::optional<double> playhead;
    // The transport reads 0 while it has no sample rate.
    if (state.preview.getCurrentId() == t.id)
        playhead = state.preview.getTransport().getCurrentPosition();
    // The 6-pixel inset on each side is also used by cellClicked to turn a click into a position;
    // change both together.
    LibraryDrawing::waveform (g, state.library.waveform (t.id),
                              juce::Rectangle<int> (6, y, juce::jmax (0, w - 12), juce::jmax (0, h - 2 * y)).toFloat(),
                              Theme::deckA, 0.0, 0.0, std::nullopt, playhead, {});
}

// Shows one state at a time. The analysis is checked before the stem status, so an unfinished or
// failed analysis hides whatever the stems say.
void TrackTable::paintStems (juce::Graphics& g, const orvantis::Track& t, int w, int h, bool rowIsSelected)
{
    using orvantis::AnalysisState;
    using orvantis::StemStatus;

    const auto font = regular (12.5f);
    // The icon slot shrinks with the column: 14 pixels normally, 10 at a width of 18, and 0 from 8
    // down. The label follows 6 pixels after it, at x 28 in a normal column.
    const int slotWidth = juce::jlimit (0, 14, w - 8);
    const juce::Rectangle<float> slot (8.0f, 0.0f, (float) slotWidth, (float) h);
    const juce::Rectangle<int> label (8 + slotWidth + 6, 0, juce::jmax (0, w - (8 + slotWidth + 6)), h);

    // Shared by the failed analysis and the failed split. It captures the locals by reference, so
    // it must not be kept beyond this call.
    const auto warning = [&] (const char* words)
    {
        Icons::draw (g, Icons::Name::Warning, slot.withSizeKeepingCentre (juce::jmin (14.0f, slot.getWidth()), 14.0f),
                     Theme::ledRed, 1.4f);
        text (g, words, Theme::ledRed, font, label);
    };

    if (t.analysis == AnalysisState::pending || t.analysis == AnalysisState::analysing)
    {
        const float d = 11.0f;
        // Centres the 11-pixel ring in a box of up to 12 pixels: with a full slot it starts at x
        // 8.5.
        const auto ring = juce::Rectangle<float> (8.0f, (float) h / 2.0f - d / 2.0f, d, d)
                              .withX (8.0f + (juce::jmin (12.0f, slot.getWidth()) - d) / 2.0f);
        g.setColour (Theme::fx.withAlpha ((juce::uint8) 0x4c));
        g.drawEllipse (ring, 1.6f);
        juce::Path arc;
        // JUCE measures these angles clockwise from the top, so this is the upper right quarter of
        // the ring. It depends on no time value and does not turn.
        arc.addCentredArc (ring.getCentreX(), ring.getCentreY(), 5.5f, 5.5f, 0.0f, 0.0f, juce::MathConstants<float>::halfPi, true);
        g.setColour (Theme::fx);
        g.strokePath (arc, juce::PathStrokeType (1.6f));
        text (g, "Analysing", Theme::fx, font, label);
        return;
    }

    if (t.analysis == AnalysisState::failed)
    {
        warning ("Can't read");
        return;
    }

    switch (t.stemStatus)
    {
        case StemStatus::ready:
        {
            // A ready track without a valid stem count is drawn as four stems, much as stemItems
            // puts any count but 6 in the four group.
            const auto kinds = orvantis::stemList (t.stemCount >= 1 ? t.stemCount : 4);
            for (size_t j = 0; j < kinds.size(); ++j)
            {
                g.setColour (Theme::stem (kinds[j]));
                g.fillEllipse (8.0f + 10.0f * (float) j, (float) h / 2.0f - 3.5f, 7.0f, 7.0f);
            }
            return;
        }
        case StemStatus::splitting:
        {
            const int count = state.stems.splitStemCount (t.id);
            // Only the current job shows progress; other tracks marked as splitting are waiting
            // their turn and read "Queued".
            if (state.stems.currentJobId() == t.id)
            {
                // The progress is a fraction: 0.42 reads as 42%.
                const int percent = juce::roundToInt (t.stemProgress * 100.0);
                text (g, "Splitting into " + juce::String (count) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))
                             + juce::String (percent) + "%",
                      Theme::fx, font, { 8, 0, juce::jmax (0, w - 8), h / 2 + 3 }, juce::Justification::bottomLeft);
                // At most 110 pixels, less in a narrow column: a width of 60 gives 44. At 16 or
                // below nothing is left and the bar is skipped.
                const float barWidth = (float) juce::jmin (juce::jmax (0, w - 8) - 8, 110);
                if (barWidth > 0.0f)
                {
                    const juce::Rectangle<float> bar (8.0f, (float) h / 2.0f + 8.0f, barWidth, 3.0f);
                    g.setColour (Theme::fx.withAlpha ((juce::uint8) 0x33));
                    g.fillRoundedRectangle (bar, 1.5f);
                    g.setColour (Theme::fx);
                    // The filled part is never under 3 pixels, so its rounded ends keep their
                    // shape and a job at 0% still shows a mark.
                    g.fillRoundedRectangle (bar.withWidth (juce::jmax (3.0f, (float) t.stemProgress * barWidth)), 1.5f);
                }
            }
            else
            {
                // A stem count of 0 is left out of the text.
                text (g, count > 0 ? "Queued (" + juce::String (count) + " stems)" : juce::String ("Queued"),
                      Theme::fx, font, { 8, 0, juce::jmax (0, w - 8), h });
            }
            return;
        }
        case StemStatus::failed:
            warning ("Retry split");
            return;
        case StemStatus::none:
        default:
        {
            // Only this state follows the row's selection; the others keep their own colours on
            // the blue pill.
            const auto colour = plain (rowIsSelected);
            Icons::draw (g, Icons::Name::Grid, slot.withSizeKeepingCentre (juce::jmin (13.0f, slot.getWidth()), 13.0f), colour, 1.4f);
            text (g, "Split", colour, Theme::font (12.5f, Theme::Weight::ExtraBold), label);
            return;
        }
    }
}
