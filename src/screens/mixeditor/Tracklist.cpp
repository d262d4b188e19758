/*
 * Draws the mix as a scrolling list of rows, one per entry with the transition into the next entry
 * below it, and turns mouse gestures into selections, moves and removals. `Rows` keeps no copy of
 * the mix: it reads the controller's entries when it paints or handles the mouse, and holds just
 * the pressed row and the drop position during a gesture. A press picks the row, a drag sets the
 * drop index, and the release either moves the entry or passes the click to `clickRow`. The outer
 * component frames the viewport and, through `sizeRows`, fits the rows to it.
 */
#include "screens/mixeditor/Tracklist.h"

#include "library/TempoMatcher.h"
#include "screens/mixeditor/MixEditorController.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::String emDash() { return juce::String::fromUTF8 ("\xe2\x80\x94"); }

// Rejects a missing, infinite, NaN, zero or negative tempo, so that such values reach neither the
// tempo match nor the row's text.
bool usableBpm (const std::optional<double>& bpm) { return bpm.has_value() && std::isfinite (*bpm) && *bpm > 0.0; }
}

// Either a tempo out of range or incompatible keys is enough for a clash. Unknown values do not
// count against a pair: without a usable tempo on both sides the keys decide, and without both
// keys the answer is no.
bool Tracklist::Rows::transitionClashes (const orvantis::Track& from, const orvantis::Track& to)
{
    if (usableBpm (from.bpm) && usableBpm (to.bpm)
        && ! orvantis::TempoMatcher::match (*to.bpm, *from.bpm, 16.0).inRange)
        return true;
    const auto a = from.key(), b = to.key();
    return a && b && ! a->isCompatible (*b);
}

juce::String Tracklist::Rows::detailsText (const orvantis::MixEntry& entry, const orvantis::Track* track)
{
    juce::String details;
    if (track != nullptr)
        details = usableBpm (track->bpm) ? juce::String (*track->bpm, 1) : emDash();
    // Cue points count bars from 0, while the text counts from 1 and includes the last bar. A
    // cue-in of 8.0 and a cue-out of 32.0 therefore give "bars 9-32"; a missing one reads as "1"
    // or "end".
    if (entry.cueIn || entry.cueOut)
        details << juce::String::fromUTF8 (" \xc2\xb7 bars ")
                << (entry.cueIn ? juce::String ((juce::int64) std::trunc (*entry.cueIn) + 1) : juce::String ("1")) << "-"
                << (entry.cueOut ? juce::String ((juce::int64) std::trunc (*entry.cueOut)) : juce::String ("end"));
    return details;
}

//==============================================================================
Tracklist::Rows::Rows (MixEditorController& c) : controller (c) {}

int Tracklist::Rows::heightFor (int entries) noexcept
{
    // The last row has no transition below it, so the total is 12 pixels short of full rows. An
    // empty list gives 0 instead of -12.
    return entries > 0 ? rowHeight * entries - 12 : 0;
}

// Returns the gap to drop into, from 0 (before the first row) to `entries` (after the last). The
// added 33 moves the switching points up by that much, so index 1 begins 33 pixels above the top
// of row 1.
int Tracklist::Rows::dropIndexAt (float y, int entries) noexcept
{
    if (y < -98.0f)
        return 0;
    return juce::jlimit (0, juce::jmax (0, entries), (int) ((y + 33.0f) / (float) rowHeight));
}

// `entryId` must not refer to an id inside the list, because the erase shifts the entries while
// comparing against it. The menu passes its own copy.
void Tracklist::Rows::removeEntry (const juce::String& entryId)
{
    auto* m = controller.mix();
    if (m == nullptr)
        return;
    auto& entries = m->entries;
    entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const orvantis::MixEntry& e) { return e.id == entryId; }),
                   entries.end());
    // The selection and the expanded set are cleaned up before `edited`, so what that call sets
    // off does not meet the id of a removed entry.
    if (controller.selectedEntry == entryId)
        controller.selectedEntry = {};
    if (controller.selectedTransition == entryId)
        controller.selectedTransition = {};
    controller.expandedEntries.erase (entryId);
    controller.edited();
}

void Tracklist::Rows::mouseDown (const juce::MouseEvent& e)
{
    const auto* m = controller.mix();
    if (m == nullptr)
        return;
    const int row = (int) (e.position.y / (float) rowHeight);
    dragging = false;
    if (row >= (int) m->entries.size() || row < 0)
    {
        pressedRow = -1;
        return;
    }
    pressedRow = row;

    if (e.mods.isRightButtonDown())
    {
        // Forgetting the row keeps the drag and the release of this right press from moving or
        // selecting anything.
        pressedRow = -1;
        juce::PopupMenu menu;
        const auto entryId = m->entries[(size_t) row].id;
        // The menu answers later, when this component may be gone or the rows reordered. Hence the
        // safe pointer, and the entry's id instead of its row number.
        juce::Component::SafePointer<Rows> self (this);
        menu.addItem ("Remove from mix", [self, entryId]
        {
            if (self != nullptr)
                self->removeEntry (entryId);
        });
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
    }
}

void Tracklist::Rows::mouseDrag (const juce::MouseEvent& e)
{
    const auto* m = controller.mix();
    if (pressedRow < 0 || m == nullptr)
        return;
    // Movement under 5 pixels still counts as a click. Once a drag has begun it stays one, even if
    // the mouse returns to its starting point.
    if (! dragging && e.getDistanceFromDragStart() < 5)
        return;
    dragging = true;
    dropIndex = dropIndexAt (e.position.y, (int) m->entries.size());
    repaint();
}

void Tracklist::Rows::mouseUp (const juce::MouseEvent& e)
{
    // The gesture is copied and reset before anything acts on it, so a repaint caused by the move
    // or the click no longer shows the drop line.
    const int row = pressedRow;
    const bool wasDragging = dragging;
    const int drop = dropIndex;
    pressedRow = -1;
    dropIndex = -1;
    dragging = false;
    repaint();

    if (row < 0 || controller.mix() == nullptr)
        return;
    if (wasDragging)
        controller.moveEntry (row, drop);
    else if (! e.mods.isRightButtonDown())
        // The press decided the row, so the part of it is read there too.
        clickRow (row, e.mouseDownPosition.y - (float) (row * rowHeight));
}

// Expects a row of 0 or more; only the upper end is checked here. A transition is named by the id
// of the entry it leaves.
void Tracklist::Rows::clickRow (int row, float yInRow)
{
    auto* m = controller.mix();
    if (m == nullptr || row >= (int) m->entries.size())
        return;
    const auto id = m->entries[(size_t) row].id;
    const bool last = row + 1 == (int) m->entries.size();
    const bool selected = controller.selectedEntry == id;

    // Choosing a transition clears the selected entry. The mix itself is unchanged, so only the
    // view callback runs.
    const auto show = [this] (const juce::String& transition)
    {
        controller.selectedTransition = transition;
        controller.selectedEntry = {};
        if (controller.onViewChanged)
            controller.onViewChanged();
    };

    // The top 40 pixels belong to the track: a first click selects it, and a second goes back to
    // its outgoing transition. The last entry has none, so it passes an empty id, and its lower
    // part acts just like its upper part.
    if (yInRow < 40.0f)
    {
        if (selected)
            show (last ? juce::String() : id);
        else
            controller.selectTrack (id);
    }
    else if (! last)
        show (id);
    else if (selected)
        show ({});
    else
        controller.selectTrack (id);
}

juce::String Tracklist::Rows::getTooltip()
{
    return juce::String::fromUTF8 ("Click the transition to edit it, click a track for its stem levels \xc2\xb7 drag to reorder \xc2\xb7 right-click to remove");
}

void Tracklist::Rows::paint (juce::Graphics& g)
{
    const auto* m = controller.mix();
    if (m == nullptr)
        return;
    const auto& entries = m->entries;
    const int n = (int) entries.size();
    const int width = getWidth();
    const auto clip = g.getClipBounds();

    for (int i = 0; i < n; ++i)
    {
        const int top = i * rowHeight;
        // Rows wholly outside the area being redrawn are skipped, which saves the library lookups
        // and text drawing for them.
        if (top >= clip.getBottom() || top + rowHeight <= clip.getY())
            continue;
        const auto& entry = entries[(size_t) i];
        const bool last = i + 1 == n;
        const auto* track = controller.library.track (entry.track);

        if (entry.id == controller.selectedTransition || entry.id == controller.selectedEntry || (dragging && i == pressedRow))
        {
            g.setColour (Theme::faceRaised);
            g.fillRect (0, top, width, last ? trackHeight : rowHeight);
        }

        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
        g.drawText (juce::String (i + 1), juce::Rectangle<int> (0, top, 16, trackHeight), juce::Justification::centred, false);

        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (15.0f, Theme::Weight::SemiBold));
        // The text starts at 22 and is 72 narrower than the row, so it ends at width - 50, where
        // the key chip begins. An entry whose track is not in the library keeps its row under the
        // title "Missing".
        g.drawText (track != nullptr ? track->title : juce::String ("Missing"),
                    juce::Rectangle<int> (22, top + 6, width - 72, 18), juce::Justification::centredLeft, true);

        const auto details = detailsText (entry, track);
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
        g.drawText (details, juce::Rectangle<int> (22, top + 24, width - 72, 14), juce::Justification::centredLeft, true);

        Theme::keyChip (g, track != nullptr ? track->keyText : juce::String(),
                        juce::Rectangle<float> ((float) width - 50.0f, (float) top, 44.0f, (float) trackHeight),
                        juce::Justification::centredRight);

        if (last)
            continue;

        const auto& next = entries[(size_t) i + 1];
        const auto* nextTrack = controller.library.track (next.track);
        juce::String text;
        juce::Colour colour;
        auto icon = Icons::Name::ArrowDown;
        // Whether two entries are joined is stored on the later one, while the preset is stored on
        // the earlier one. A joined pair has no transition to judge, so it skips the clash test.
        if (next.joined)
        {
            text = "Carries straight on";
            colour = Theme::labelDim;
        }
        else
        {
            text = orvantis::presetLabel (entry.transition.preset);
            colour = Theme::transport;
            // The warning needs both tracks from the library; otherwise the preset is shown in its
            // normal colour.
            if (track != nullptr && nextTrack != nullptr && transitionClashes (*track, *nextTrack))
            {
                colour = Theme::fx;
                icon = Icons::Name::Warning;
            }
        }
        const float y = (float) top + 42.0f;
        Icons::draw (g, icon, { 23.0f, y + 1.0f, 12.0f, 14.0f }, colour, 1.8f);
        g.setColour (colour);
        g.setFont (Theme::font (11.0f, Theme::Weight::ExtraBold));
        g.drawText (text, juce::Rectangle<float> (42.0f, y, juce::jmax (0.0f, (float) width - 42.0f), 16.0f),
                    juce::Justification::centredLeft, true);

        g.setColour (Theme::faceLine);
        g.fillRect (0, top + 65, width, 1);
    }

    if (dragging && dropIndex >= 0)
    {
        g.setColour (Theme::accentBlue);
        // The line straddles the boundary above the row at the drop index, starting 2 pixels
        // before it. Index 0 starts at -1 so that more of the line stays inside the component.
        g.fillRoundedRectangle (4.0f, dropIndex == 0 ? -1.0f : (float) (rowHeight * dropIndex - 2),
                                juce::jmax (0.0f, (float) width - 8.0f), 3.0f, 1.5f);
    }
}

//==============================================================================
Tracklist::Tracklist (MixEditorController& c) : controller (c)
{
    viewport.setScrollBarsShown (true, false);
    // Passing false leaves ownership here: `rows` is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&rows, false);
    addAndMakeVisible (viewport);
}

Tracklist::~Tracklist() = default;

void Tracklist::sizeRows()
{
    const auto* m = controller.mix();
    const int height = m != nullptr ? Rows::heightFor ((int) m->entries.size()) : 0;
    // Keeps the current position, so the list stays scrolled where it was.
    rows.setBounds (rows.getX(), rows.getY(), viewport.getMaximumVisibleWidth(), height);
    // The new height can make the scroll bar appear or vanish, which changes the visible width
    // just used. The second pass fits the rows to the width that is left.
    if (rows.getWidth() != viewport.getMaximumVisibleWidth())
        rows.setSize (viewport.getMaximumVisibleWidth(), height);
    rows.repaint();
}

void Tracklist::resized()
{
    // The viewport is placed first, because `sizeRows` takes its width from it. The insets are 12
    // at the sides and bottom and 34 at the top for the caption.
    viewport.setBounds (12, 34, juce::jmax (0, getWidth() - 24), juce::jmax (0, getHeight() - 46));
    sizeRows();
}

void Tracklist::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 22.0f);
    Theme::silk (g, "Tracklist", { 12.0f, 12.0f, juce::jmax (0.0f, (float) getWidth() - 24.0f), juce::jmin (14.0f, (float) getHeight()) },
                 juce::Justification::centredLeft, Theme::label);
}
