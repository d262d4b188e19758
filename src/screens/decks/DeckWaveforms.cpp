/*
 * Draws the two scrolling waveform lanes and turns sideways drags on them into seeks. Painting and
 * mouse handling both take their geometry from `lane`, so what is drawn and what can be grabbed
 * stay in step. A press stores the deck and its position, each drag event works out a new position
 * from that stored start, and the release clears the deck again. The shared position lives in the
 * controller's deck state: painting reads it, and a drag writes the engine's position back into
 * it.
 */
#include "screens/decks/DeckWaveforms.h"

#include "engine/DeckEngine.h"
#include "live/LiveDecks.h"
#include "ui/Theme.h"

namespace
{
juce::Colour deckColour (int deck)
{
    return deck == 0 ? Theme::deckA : Theme::deckB;
}

/** An EQ band's gain: 26 dB of cut below the middle, 6 dB of boost above. */
double eqDb (double v)
{
    // The knob value is held to -1 .. 1 first: -0.5 gives -13 dB, 0.5 gives 3 dB and anything
    // beyond 1 stays at 6 dB.
    return v < 0.0 ? 26.0 * juce::jmax (v, -1.0) : 6.0 * juce::jmin (v, 1.0);
}
} // namespace

DeckWaveforms::DeckWaveforms (LiveDecks& d) : decks (d)
{
}

DeckWaveforms::~DeckWaveforms() = default;

//==============================================================================
juce::Rectangle<float> DeckWaveforms::lane (int deck, float width, float height)
{
    // An 8 px margin on every side and a 4 px gap between lanes: a strip 120 px high leaves 104 px
    // inside, so each lane is 50 px high and they start at y 8 and y 62.
    const auto innerWidth = juce::jmax (0.0f, width - 16.0f);
    const auto innerHeight = height - 16.0f;
    if (innerHeight <= 0.0f)
        return { 8.0f, 8.0f, innerWidth, 0.0f };
    const auto laneHeight = juce::jmax (0.0f, (innerHeight - 4.0f) / 2.0f);
    return { 8.0f, deck == 0 ? 8.0f : 8.0f + laneHeight + 4.0f, innerWidth, laneHeight };
}

double DeckWaveforms::secondsPerPixel (float width)
{
    // The lane is 16 px narrower than the strip, so a width of 1016 gives 0.01 s per pixel. Lanes
    // of 1 px or less fall back to the whole window, which avoids dividing by zero or a negative
    // width.
    const auto laneWidth = (double) width - 16.0;
    return laneWidth > 1.0 ? windowSeconds / laneWidth : windowSeconds;
}

double DeckWaveforms::scrubTarget (double start, float dragPixels, float width, double durationSeconds)
{
    // Dragging right goes back in time, as if the waveform were pulled along: from 30 s, 100 px to
    // the right in a strip 1016 px wide gives 29 s.
    const auto target = start - juce::roundToInt (dragPixels) * secondsPerPixel (width);
    const auto limit = durationSeconds > 0.0 ? juce::jmax (0.0, durationSeconds - 0.05) : 0.0;
    return juce::jlimit (0.0, limit, target);
}

LibraryDrawing::BandLevels DeckWaveforms::bandLevels (const DeckState& s)
{
    // Trim shifts all three bands alike, by 12 dB at 1. Decibels become an amplitude factor: a low
    // band at -1 with no trim is -26 dB, about 0.05.
    const auto trimDb = 12.0 * s.trim;
    const auto level = [trimDb] (double v) { return (float) std::pow (10.0, (eqDb (v) + trimDb) / 20.0); };
    LibraryDrawing::BandLevels levels;
    levels.low = level (s.eqLow);
    levels.mid = level (s.eqMid);
    levels.high = level (s.eqHigh);
    return levels;
}

std::optional<float> DeckWaveforms::cueMarkX (double position, double cue, float laneWidth)
{
    // The play position sits in the middle of the window. At 30 s the window starts at 25 s, so a
    // cue at 27 s lands at a fifth of the lane width.
    const auto start = position - windowSeconds / 2.0;
    if (cue < start || cue > position + windowSeconds / 2.0)
        return {};
    return (float) ((cue - start) / windowSeconds * laneWidth);
}

//==============================================================================
bool DeckWaveforms::knowsTrack (int deck) const
{
    const auto& id = decks.decks[(size_t) deck].trackId;
    return id.isNotEmpty() && decks.app.library.track (id) != nullptr;
}

void DeckWaveforms::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so a press outside both lanes, or on a lane without a known track, leaves the
    // following drag events without effect.
    dragDeck = -1;
    const auto p = e.position;
    for (int d = 0; d < 2; ++d)
    {
        const auto area = lane (d, (float) getWidth(), (float) getHeight());
        // Extended by 2 px above and below: the two lanes' bands meet in the gap.
        if (p.x >= area.getX() && p.x < area.getRight() && p.y >= area.getY() - 2.0f && p.y < area.getBottom() + 2.0f
            && knowsTrack (d))
        {
            dragDeck = d;
            // Kept fixed for the whole drag. Each event applies the total offset to it, so
            // rounding to whole pixels does not add up.
            dragStart = decks.decks[(size_t) d].position;
            return;
        }
    }
}

void DeckWaveforms::mouseDrag (const juce::MouseEvent& e)
{
    if (dragDeck != 0 && dragDeck != 1)
        return;
    // Checked again on each event, because the track can leave the library while the drag is going
    // on.
    if (knowsTrack (dragDeck))
    {
        auto& deck = decks.engine.deck (dragDeck);
        deck.seek (scrubTarget (dragStart, e.position.x - e.mouseDownPosition.x, (float) getWidth(), deck.duration()));
        // Painting reads the deck state rather than the engine, so the position is copied over
        // before the repaint.
        decks.decks[(size_t) dragDeck].position = deck.position();
    }
    repaint();
}

void DeckWaveforms::mouseUp (const juce::MouseEvent&)
{
    dragDeck = -1;
}

//==============================================================================
void DeckWaveforms::paint (juce::Graphics& g)
{
    face.draw (g, *this, [&] (juce::Graphics& bg)
    {
        Theme::panel (bg, *this, 16.0f);
    });

    for (int d = 0; d < 2; ++d)
        paintLane (g, d, lane (d, (float) getWidth(), (float) getHeight()));
}

void DeckWaveforms::paintLane (juce::Graphics& g, int d, juce::Rectangle<float> area)
{
    const auto& state = decks.decks[(size_t) d];
    const auto colour = deckColour (d);
    auto& library = decks.app.library;
    const auto* track = state.trackId.isNotEmpty() ? library.track (state.trackId) : nullptr;

    if (track != nullptr)
    {
        // Negative during a track's first five seconds, when the left part of the lane lies before
        // its start.
        const auto start = state.position - windowSeconds / 2.0;
        const auto grid = track->grid();
        LibraryDrawing::waveform (g, library.waveform (state.trackId), area, colour, start, windowSeconds, grid,
                                  std::nullopt, bandLevels (state));

        if (grid && grid->bpm > 0.0)
        {
            // The first mark can belong to a bar that began left of the lane, and triangles and
            // numbers reach past their mark, so drawing is clipped to the lane.
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (area.toNearestInt());
            g.setFont (Theme::font (9.0f, Theme::Weight::ExtraBold));
            forEachBarMark (start, grid->firstBeat, grid->bpm, area.getWidth(), [&] (const BarMark& mark)
            {
                const auto x = area.getX() + mark.x;
                juce::Path triangle;
                triangle.addTriangle (x - 4.0f, area.getY(), x + 4.0f, area.getY(), x, area.getY() + 7.0f);
                g.setColour (juce::Colours::white.withAlpha (mark.alpha));
                g.fillPath (triangle);
                if (mark.numberAlpha)
                {
                    g.setColour (juce::Colours::white.withAlpha (*mark.numberAlpha));
                    g.drawText (juce::String (mark.n + 1), juce::Rectangle<float> (x + 5.0f, area.getY() - 1.0f, 40.0f, 11.0f),
                                juce::Justification::centredLeft, false);
                }
            });
        }

        // Without a stored cue point the mark falls back to the grid's first beat, then to the
        // start of the track.
        const auto cue = track->cuePoint ? *track->cuePoint : grid ? grid->firstBeat : 0.0;
        if (const auto cx = cueMarkX (state.position, cue, area.getWidth()))
        {
            const auto x = area.getX() + *cx;
            g.setColour (Theme::fx);
            g.fillRect (x - 1.0f, area.getY(), 2.0f, area.getHeight());
            const juce::Rectangle<float> tag (x + 2.0f, area.getBottom() - 13.0f, 26.0f, 12.0f);
            g.fillRoundedRectangle (tag, 3.0f);
            g.setColour (juce::Colours::black);
            g.setFont (Theme::font (8.0f, Theme::Weight::ExtraBold));
            g.drawText ("CUE", tag, juce::Justification::centred, false);
        }
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillRect (area.getX(), area.getY() + (area.getHeight() - 1.0f) / 2.0f, area.getWidth(), 1.0f);
    }

    // Drawn after the waveform, the marks and the cue, so the playhead stays on top of them.
    g.setColour (Theme::ledRed);
    g.fillRect (area.getCentreX() - 1.0f, area.getY(), 2.0f, area.getHeight());

    g.setColour (colour);
    g.setFont (Theme::font (11.0f, Theme::Weight::SemiBold));
    g.drawText (d == 0 ? "A" : "B", juce::Rectangle<float> (area.getX() + 4.0f, area.getY() + 2.0f, 20.0f, 16.0f),
                juce::Justification::centredLeft, false);
}
