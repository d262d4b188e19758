#pragma once

#include "library/BeatGrid.h"
#include "library/Track.h"
#include "library/Waveform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** How every track view draws a track, so a track looks the same everywhere.
    Stateless; message thread, inside paint and drag handlers. */
namespace LibraryDrawing
{

/** Factors for the three waveform bands (1 = as analysed; the decks pass their EQ gains). */
struct BandLevels
{
    float low = 1.0f;
    float mid = 1.0f;
    float high = 1.0f;
};

/** "m:ss": whole seconds (0 for anything not above 0), minutes not wrapped. */
juce::String clock (double seconds);

/** Draws the three-band waveform with its beat grid and playhead. span > 0 draws
    the window [start, start + span) with the playhead at the centre; span <= 0
    draws the whole track with the playhead at its time. */
void waveform (juce::Graphics&, const orvantis::Waveform&, juce::Rectangle<float> area, juce::Colour colour,
               double startSeconds, double spanSeconds, const std::optional<orvantis::BeatGrid>& grid,
               std::optional<double> playheadSeconds, BandLevels levels = {});

/** Seconds per beat of a grid at a time, as the waveform's grid uses it. */
double gridSecondsPerBeat (const orvantis::BeatGrid& grid, double atSeconds);

/** White alpha and line width of a beat line by beat number. */
std::pair<float, float> beatLineStyle (long long beat);

/** The round preview play/pause button of list rows. */
void previewButton (juce::Graphics&, juce::Rectangle<float> area, bool playing, bool hover);

/** The card that follows the mouse while tracks are dragged, at the primary
    display's scale. */
juce::ScaledImage dragImage (const orvantis::Track& track);

/** The same card at an explicit scale (1 or more). */
juce::ScaledImage dragImage (const orvantis::Track& track, double scale);

} // namespace LibraryDrawing
