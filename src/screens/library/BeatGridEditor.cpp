/*
 * Turns mouse work on a zoomed waveform into edits of a track's beat grid, and draws the result. A
 * press picks a drag mode from where it lands and notes the starting values; each drag event then
 * writes straight into the library's track record, and the release finishes the edit and resets
 * the mode. The track is looked up by id in each handler, so a track that has gone simply ends the
 * work. Hit tests, drags and drawing share one time-to-pixel mapping built on `centre`, so
 * scrubbing shifts what the zoomed view shows and what a press there refers to.
 */
#include "screens/library/BeatGridEditor.h"

#include "app/AppState.h"
#include "library/Structure.h"
#include "ui/LibraryDrawing.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double onsetSnapSeconds = 0.03;   // a pinned beat jumps to an onset this close
constexpr double anchorMarginSeconds = 0.05;  // pins keep this far from their neighbours
constexpr float markerHitPixels = 8.0f;       // a double-click this close removes a marker

// Points divided by points per second: 6000 points at 100 per second make 60 s. A rate of zero
// gives 0 instead of a division by zero.
double waveformLength (const orvantis::Waveform& wf)
{
    return wf.pointsPerSecond > 0.0 ? (double) wf.low.size() / wf.pointsPerSecond : 0.0;
}

/** Pins beat `beat` of the track's grid to `time`. Beat 0 is the grid's own
    origin, so it moves `firstBeat`; any other beat becomes an anchor, unless that
    would cross or crowd a neighbour (or the beat lies before beat 0), in which
    case the beat simply has no anchor for now. */
void pinBeat (orvantis::Track& track, double beat, double time)
{
    auto& anchors = track.gridAnchors;

    // Callers pass whole beat numbers, so the half-beat tolerance is just a comparison that
    // ignores floating-point noise.
    if (std::abs (beat) < 0.5)
    {
        // Beat 0 may not overtake the first anchor after it: the grid's map from
        // beats to times must keep rising, or beat lookups stop making sense.
        double firstPositiveAnchor = 1e9;
        // Looks for the lowest positive beat itself, so the result does not depend on the order of
        // the anchors.
        double smallestPositiveBeat = 1e300;
        for (const auto& a : anchors)
            if (a.beat > 0.0 && a.beat < smallestPositiveBeat)
            {
                smallestPositiveBeat = a.beat;
                firstPositiveAnchor = a.time;
            }
        // With the first anchor at 2.00 s, beat 0 must stay below 1.95 s; a later time is ignored
        // and beat 0 keeps its last accepted place.
        if (time >= firstPositiveAnchor - anchorMarginSeconds)
            return;
        track.firstBeat = time;
        return;
    }

    // The beat's old anchor goes before the neighbours are examined, so pinning again replaces it.
    // It stays gone if the new time is refused below; a later drag event with an acceptable time
    // adds it back.
    anchors.erase (std::remove_if (anchors.begin(), anchors.end(),
                                   [beat] (const orvantis::BeatGrid::Anchor& a) { return std::abs (a.beat - beat) < 0.5; }),
                   anchors.end());

    // Beat 0 counts as a neighbour too: it is the lower limit for beats after it and the upper
    // limit for beats before it. The huge values mean there is no limit on that side.
    double lower = beat > 0.0 ? track.firstBeat : -1e9;
    double upper = beat > 0.0 ? 1e9 : track.firstBeat;
    for (const auto& a : anchors)
    {
        if (a.beat < beat)
            lower = std::max (lower, a.time);
        else if (a.beat > beat)
            upper = std::min (upper, a.time);
    }

    // Between neighbours at 10.0 s and 10.5 s, only times strictly between 10.05 s and 10.45 s are
    // accepted.
    if (beat < 0.0 || time <= lower + anchorMarginSeconds || time >= upper - anchorMarginSeconds)
        return;

    anchors.push_back ({ beat, time });
    // `push_back` put the new anchor last whatever its beat, so sorting restores beat order.
    std::sort (anchors.begin(), anchors.end(),
               [] (const orvantis::BeatGrid::Anchor& a, const orvantis::BeatGrid::Anchor& b) { return a.beat < b.beat; });
}
} // namespace

//==============================================================================
BeatGridEditor::BeatGridEditor (AppState& s, const juce::String& id)
    : state (s), trackId (id)
{
    // Opens at the middle of a short track and at 30 s in a long one: a 40 s track starts at 20 s,
    // a 240 s track at 30 s. Without a track, `centre` keeps its default.
    if (const auto* track = state.library.track (trackId))
        centre = std::min (track->duration / 2.0, 30.0);
}

juce::Rectangle<float> BeatGridEditor::zoomArea() const
{
    return { 10.0f, 10.0f, (float) std::max (getWidth() - 20, 0), 120.0f };
}

juce::Rectangle<float> BeatGridEditor::overviewArea() const
{
    return { 10.0f, 136.0f, (float) std::max (getWidth() - 20, 0), 34.0f };
}

// Reaches 4 pixels above and below the strip, yet starts 2 pixels under the zoomed view, so the
// two areas never compete for a press.
bool BeatGridEditor::inOverviewHitZone (juce::Point<float> p) const
{
    const float w = (float) (getWidth() - 20);
    return w > 0.0f && p.x >= 10.0f && p.x < 10.0f + w && p.y >= 132.0f && p.y < 174.0f;
}

// Linear, with `centre` in the middle. With `centre` at 30 and a view 600 pixels wide, 33 s lies 9
// s after the left edge at 24 s, so x is 10 + 9 / 12 * 600 = 460. Times out of view give x values
// outside the area, which callers must test for.
float BeatGridEditor::zoomX (double seconds) const
{
    const auto zoom = zoomArea();
    return zoom.getX() + (float) ((seconds - (centre - zoomSeconds / 2)) / zoomSeconds * zoom.getWidth());
}

double BeatGridEditor::zoomTime (float x) const
{
    const auto zoom = zoomArea();
    // A view with no width has no scale to invert, so each x maps to the centre.
    if (zoom.getWidth() <= 0.0f)
        return centre;
    return (double) (x - zoom.getX()) / zoom.getWidth() * zoomSeconds + centre - zoomSeconds / 2;
}

double BeatGridEditor::trackLength() const
{
    const auto* track = state.library.track (trackId);
    if (track == nullptr)
        return 0.0;
    if (track->duration > 0.0)
        return track->duration;
    return waveformLength (state.library.waveform (trackId));
}

//==============================================================================
void BeatGridEditor::mouseMove (const juce::MouseEvent& e)
{
    if (zoomArea().contains (e.position))
        setTooltip ("Drag to line the grid up with the beats. For live drums or a tempo change, "
                    + juce::String ("Alt")
                    + "-drag a beat onto its kick to pin it there (a flexible grid); double-click a marker to remove it.");
    else
        setTooltip ("Drag to move through the track");
}

void BeatGridEditor::mouseDown (const juce::MouseEvent& e)
{
    auto* track = state.library.track (trackId);
    if (track == nullptr)
        return;

    const bool inZoom = zoomArea().contains (e.position);
    // Alt is tested first because the next branch accepts the same area. Without a tempo neither
    // branch applies, and a press in the zoomed view starts no drag.
    if (inZoom && track->bpm.has_value() && e.mods.isAltDown())
    {
        dragMode = pin;
        if (const auto grid = track->grid())
        {
            // Takes the beat nearest the pointer and remembers its own time. A beat at 8.00 s
            // grabbed at 8.07 s therefore moves from 8.00 s, without jumping to the pointer.
            pinnedBeat = std::round (grid->beatAt (zoomTime (e.position.x)));
            pinnedBeatTime = grid->beatTime (pinnedBeat);
        }
    }
    else if (inZoom && track->bpm.has_value())
    {
        dragMode = moveGrid;
        // Drag distances are measured from the press, so each drag event needs the values from
        // that moment; adding to the live ones would count earlier movement again.
        dragStartFirstBeat = track->firstBeat;
        dragStartAnchors = track->gridAnchors;
    }
    else if (inOverviewHitZone (e.position))
    {
        dragMode = scrub;
        // Handles the press as a first drag step, so a plain click already moves the view.
        mouseDrag (e);
    }
}

void BeatGridEditor::mouseDrag (const juce::MouseEvent& e)
{
    auto* track = state.library.track (trackId);
    if (track == nullptr || dragMode == none)
        return;

    const auto zoomWidth = zoomArea().getWidth();
    const double dx = (double) e.getDistanceFromDragStartX();
    // Scales pixels to seconds: 50 pixels in a view 600 wide are 1 s.
    const double dt = zoomWidth > 0.0f ? dx * zoomSeconds / zoomWidth : 0.0;

    if (dragMode == moveGrid)
    {
        track->firstBeat = dragStartFirstBeat + dt;
        // Restores the starting anchors before shifting them by the same amount as beat 0, which
        // keeps the spacing of a flexible grid intact.
        track->gridAnchors = dragStartAnchors;
        for (auto& a : track->gridAnchors)
            a.time += dt;
    }
    else if (dragMode == pin)
    {
        // Starts from the unsnapped time on each event, so a snap never adds up and the beat can
        // be pulled away from an onset again.
        double t = pinnedBeatTime + dt;
        const auto& wf = state.library.waveform (trackId);
        if (! wf.empty())
            if (const auto onset = orvantis::BeatMarkers::onsetNear (wf, t, onsetSnapSeconds))
                t = *onset;
        pinBeat (*track, pinnedBeat, t);
    }
    else if (dragMode == scrub)
    {
        const double length = trackLength();
        const double w = (double) std::max (getWidth() - 20, 0);
        // Maps the strip to the whole track and clamps, as the pointer may leave the strip during
        // a drag. In a strip 600 wide, x = 310 in a 240 s track gives 120 s.
        if (w > 0.0)
            centre = juce::jlimit (0.0, std::max (length, 0.0), ((double) e.position.x - 10.0) / w * length);
    }

    repaint();
}

void BeatGridEditor::mouseUp (const juce::MouseEvent&)
{
    if (dragMode == pin)
    {
        state.library.save();
        state.library.sendChangeMessage();
        if (onChange)
            onChange();
    }
    else if (dragMode == moveGrid)
    {
        auto* track = state.library.track (trackId);
        // Anchors store beat numbers counted from beat 0, so moving beat 0 by whole bars would put
        // them out of step; only a grid without anchors is wrapped.
        if (track != nullptr && track->bpm.has_value() && *track->bpm > 0.0 && track->gridAnchors.empty())
        {
            const double bar = 4.0 * 60.0 / *track->bpm;
            // Brings beat 0 into the first bar, counted as four beats, while the beat lines keep
            // their times. At 120 BPM a bar is 2 s, so 5.3 becomes 1.3. `fmod` keeps the sign, so
            // -0.3 needs the added bar to become 1.7.
            double wrapped = std::fmod (track->firstBeat, bar);
            if (wrapped < 0.0)
                wrapped += bar;
            track->firstBeat = wrapped;
        }
        if (onChange)
            onChange();
    }

    dragMode = none;
}

void BeatGridEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* track = state.library.track (trackId);
    if (track == nullptr || ! zoomArea().contains (e.position))
        return;

    auto& anchors = track->gridAnchors;
    for (auto it = anchors.begin(); it != anchors.end(); ++it)
    {
        // Compares x only, so a double-click at any height in the zoomed view counts.
        if (std::abs (zoomX (it->time) - e.position.x) < markerHitPixels)
        {
            // Erasing invalidates the iterator, so the loop must not go on; the return below also
            // limits a double-click to one marker.
            anchors.erase (it);
            state.library.changed();
            if (onChange)
                onChange();
            repaint();
            return;
        }
    }
}

//==============================================================================
void BeatGridEditor::paint (juce::Graphics& g)
{
    Theme::faceplate (g, getLocalBounds().toFloat(), 12.0f);

    const auto* track = state.library.track (trackId);
    if (track == nullptr)
        return;

    const auto& wf = state.library.waveform (trackId);
    const auto zoom = zoomArea();
    const auto overview = overviewArea();
    const auto grid = track->grid();

    {
        // Limits the clip to the zoomed waveform; leaving this block restores it, or the overview
        // below would be cut away.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (zoom.getSmallestIntegerContainer());
        LibraryDrawing::waveform (g, wf, zoom, Theme::deckA, centre - zoomSeconds / 2, zoomSeconds, grid, std::nullopt, {});
    }
    LibraryDrawing::waveform (g, wf, overview, Theme::deckA, 0.0, 0.0, std::nullopt, centre, {});

    const double length = trackLength();
    // The overview positions divide by the length, so no cue flags are drawn until it is known.
    if (length > 0.0)
    {
        g.setColour (Theme::fx);
        for (int i = 0; i < orvantis::Track::numHotCues; ++i)
        {
            if (! track->hotCues[(size_t) i].has_value())
                continue;
            const double cue = *track->hotCues[(size_t) i];

            const float ox = 10.0f + (float) (cue / length) * overview.getWidth();
            if (ox >= overview.getX() && ox <= overview.getRight())
            {
                g.fillRect (juce::Rectangle<float> (ox - 0.75f, 136.0f, 1.5f, 34.0f));
                juce::Path flag;
                flag.addTriangle (ox, 136.0f, ox + 7.0f, 136.0f, ox, 143.0f);
                g.fillPath (flag);
            }

            const float zx = zoomX (cue);
            // No clip is active here, so a cue out of view has to be skipped by hand.
            if (zx >= zoom.getX() && zx <= zoom.getRight())
            {
                g.fillRect (juce::Rectangle<float> (zx - 0.75f, zoom.getY(), 1.5f, zoom.getHeight()));
                juce::Path flag;
                flag.addTriangle (zx, zoom.getY(), zx + 7.0f, zoom.getY(), zx, zoom.getY() + 7.0f);
                g.fillPath (flag);
                // Leaves out the number when the flag is too near the right edge to hold it.
                if (zx <= zoom.getRight() - 12.0f)
                {
                    g.setColour (juce::Colours::black);
                    g.setFont (Theme::font (10.0f, Theme::Weight::SemiBold));
                    g.drawText (juce::String (i + 1), juce::Rectangle<float> (zx + 1.0f, zoom.getY(), 7.0f, 8.0f),
                                juce::Justification::centredLeft, false);
                    // The next flag expects this colour, which the number's black replaced.
                    g.setColour (Theme::fx);
                }
            }
        }
    }

    g.setColour (Theme::transport);
    for (const auto& a : track->gridAnchors)
    {
        // Markers are placed by time through `zoomX`, the same mapping the double-click test uses,
        // so the hit area follows the drawing.
        const float x = zoomX (a.time);
        if (x < zoom.getX() || x > zoom.getRight())
            continue;
        const float bottom = zoom.getBottom();
        juce::Path diamond;
        diamond.startNewSubPath (x, bottom - 12.0f);
        diamond.lineTo (x + 5.0f, bottom - 6.0f);
        diamond.lineTo (x, bottom);
        diamond.lineTo (x - 5.0f, bottom - 6.0f);
        diamond.closeSubPath();
        g.fillPath (diamond);
    }

    if (wf.empty())
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (13.0f, Theme::Weight::Regular));
        g.drawText (track->analysis == orvantis::AnalysisState::failed ? juce::String ("Can't read this file")
                                                                          : juce::String (juce::CharPointer_UTF8 ("Analysing\xe2\x80\xa6")),
                    zoom, juce::Justification::centred, false);
    }
}
