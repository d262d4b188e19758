/*
 * Hosts the scrolling canvas of a mix and moves a play position line across it. update() has the
 * canvas rebuild itself, resizes it and ends in tick(), which turns the play position from seconds
 * into bars and then pixels. tick() can also run alone, as it does on the canvas's drag steps,
 * because it reads the timeline the canvas already holds. Dropped track ids are parsed here and
 * handed to the controller.
 */
#include "screens/mixeditor/MixTimelineView.h"

#include "screens/mixeditor/MixEditorController.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <cmath>

MixTimelineView::MixTimelineView (MixEditorController& c)
    : controller (c),
      canvas (c)
{
    viewport.setScrollBarsShown (true, true);
    viewport.setScrollBarThickness (9);
    // The false keeps ownership here: the canvas is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&canvas, false);
    addAndMakeVisible (viewport);
    canvas.addAndMakeVisible (playhead);
    canvas.onDragStep = [this] { tick(); };
}

MixTimelineView::~MixTimelineView()
{
    // The canvas is declared after the viewport and so is destroyed first; detach it while both
    // still exist.
    viewport.setViewedComponent (nullptr, false);
}

const char* MixTimelineView::hintText()
{
    return "Space plays \xc2\xb7 click a track for its stem levels \xc2\xb7 double-click it, then draw on a stem lane "
           "\xc2\xb7 click a transition to edit curves \xc2\xb7 drag to move or resize";
}

void MixTimelineView::resized()
{
    viewport.setBounds (12, 12, std::max (0, getWidth() - 24), std::max (0, std::max (0, getHeight() - 24) - 14));
    update();
}

void MixTimelineView::update()
{
    canvas.rebuild();
    const auto size = canvas.wantedSize (viewport.getMaximumVisibleWidth(), viewport.getMaximumVisibleHeight());
    // Keeping the current x and y preserves the scroll offset across a rebuild.
    canvas.setBounds (canvas.getX(), canvas.getY(), size.getWidth(), size.getHeight());
    canvas.repaint();
    // Forgets the last x, so a playhead resting at 0, say, is placed and repainted again even
    // though it has not moved.
    lastPlayheadX = -1;
    tick();
}

void MixTimelineView::tick()
{
    auto* m = controller.mix();
    double seconds = 0.0;
    // The position belongs to the mix named by playingMixId; with another mix open, the line rests
    // at 0 seconds.
    if (m != nullptr && m->id == controller.playingMixId)
        seconds = controller.playing ? controller.player.position() : controller.position;

    const double z = controller.pixelsPerBar;
    int x = 0;
    if (std::isfinite (z) && z > 0.0)
    {
        // With originBar 4, a position at bar 10 and 12 pixels per bar, x is (10 - 4) * 12 = 72.
        // The clamp keeps the rounded value within int range.
        const float fx = (float) ((canvas.timeline.bar (seconds) - canvas.timeline.originBar) * z);
        x = std::isfinite (fx) ? (int) std::lround (juce::jlimit (-1.0e7f, 1.0e7f, fx)) : 0;
    }

    if (x == lastPlayheadX && playhead.getHeight() == canvas.getHeight())
        return;

    lastPlayheadX = x;
    playhead.dim = ! controller.playing
                   && (m == nullptr || m->id != controller.playingMixId || ! (controller.position > 0.0));
    // The line is drawn 4 pixels into this component, so starting at x - 4 puts its left edge
    // exactly on x.
    playhead.setBounds (x - 4, 0, 10, canvas.getHeight());
    playhead.repaint();
}

//==============================================================================
bool MixTimelineView::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith ("track:");
}

void MixTimelineView::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    repaint();
}

void MixTimelineView::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void MixTimelineView::itemDropped (const SourceDetails& details)
{
    dragOver = false;
    repaint();

    // Dropped tracks always join the end of the mix; the drop position is not used.
    const auto text = details.description.toString().fromFirstOccurrenceOf ("track:", false, false);
    juce::StringArray ids;
    // "track:a,,b" yields the ids a and b; the empty token is dropped.
    ids.addTokens (text, ",", {});
    ids.removeEmptyStrings();
    controller.addTracks (ids);
}

//==============================================================================
void MixTimelineView::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 22.0f);
}

void MixTimelineView::paintOverChildren (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    if (dragOver)
    {
        g.setColour (Theme::deckB);
        g.drawRoundedRectangle (1.5f, 1.5f, std::max (w - 3.0f, 0.0f), std::max (h - 3.0f, 0.0f), 22.0f, 3.0f);
    }

    if (auto* m = controller.mix(); m != nullptr && m->entries.empty())
    {
        Icons::draw (g, Icons::Name::Plus, { (w - 34.0f) / 2.0f, (h - 70.0f) / 2.0f + 2.0f, 34.0f, 34.0f }, Theme::deckB, 2.2f);
        g.setColour (Theme::label);
        g.setFont (Theme::font (14.0f, Theme::Weight::Regular));
        g.drawText ("Add tracks from the browser below, or drag them here",
                    juce::Rectangle<float> (0.0f, (h - 70.0f) / 2.0f + 38.0f, w, 32.0f), juce::Justification::centred);
    }

    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
    g.drawText (juce::String::fromUTF8 (hintText()),
                juce::Rectangle<float> (18.0f, h - 28.0f, std::max (w - 36.0f, 0.0f), 14.0f),
                juce::Justification::bottomRight);
}

void MixTimelineView::Playhead::paint (juce::Graphics& g)
{
    const float h = (float) getHeight();
    if (! dim)
    {
        // 0x59 of 255 is about 0.35. The cast selects the 8-bit overload of withAlpha, not the
        // float one.
        g.setColour (Theme::ledRed.withAlpha ((juce::uint8) 0x59));
        g.fillRect (2.0f, 0.0f, 6.0f, h);
        g.setColour (Theme::ledRed);
        g.fillRect (4.0f, 0.0f, 2.0f, h);
    }
    else
    {
        g.setColour (Theme::ledRed.withAlpha (0.35f));
        g.fillRect (4.0f, 0.0f, 2.0f, h);
    }
}
