/*
 * Runs a row of hot-cue pads for one track: a pointer position becomes a pad index, and a click on
 * that pad sets a cue or jumps to it, while a popup menu offers the rest. Cue times and names live
 * in the library's track record, looked up by id for each action. Edits report through
 * `library.changed()` and then `cuesChanged()`. The grid editor's `centre` is shared both ways: it
 * supplies the position for a new cue when the preview holds another track, and a jump moves it to
 * the cue.
 */
#include "screens/library/HotCuePads.h"

#include "app/AppState.h"
#include "screens/library/BeatGridEditor.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <cmath>

// Rounds to tenths before splitting, so carries come out right: 83.46 s gives 835 tenths and
// "1:23.5", and 59.96 s gives "1:00.0", not "0:60.0". Zero and negative times show "0:00.0".
juce::String cueClock (double seconds)
{
    const long long d = seconds > 0.0 ? std::llround (seconds * 10.0) : 0;  // tenths, half away from zero
    return juce::String (d / 600) + ":" + juce::String ((d / 10) % 60).paddedLeft ('0', 2) + "." + juce::String (d % 10);
}

//==============================================================================
HotCuePads::HotCuePads (AppState& s, const juce::String& id, BeatGridEditor& editor)
    : state (s), trackId (id), gridEditor (editor)
{
}

HotCuePads::~HotCuePads() = default;

// The width left after the seven gaps is shared equally. A component narrower than its gaps gives
// pads of zero width, not negative ones.
juce::Rectangle<float> HotCuePads::padBounds (int pad) const
{
    const float w = ((float) getWidth() - 7.0f * gap) / (float) numPads;
    return { (float) pad * (w + gap), 0.0f, std::max (w, 0.0f), (float) getHeight() };
}

// Returns -1 for the gaps between pads and for points outside the row, so callers must check
// before using the result as an index.
int HotCuePads::padAt (juce::Point<float> p) const
{
    if (p.y < 0.0f || p.y >= (float) getHeight())
        return -1;
    for (int i = 0; i < numPads; ++i)
    {
        const auto r = padBounds (i);
        if (p.x >= r.getX() && p.x < r.getRight())
            return i;
    }
    return -1;
}

// Where a new cue would go, in seconds and never negative. The preview's position wins over the
// zoomed view's centre when its current id is this track, and a track with a grid has the result
// moved to the nearest beat.
double HotCuePads::currentPosition() const
{
    double p = gridEditor.centre;
    if (state.preview.getCurrentId() == trackId)
        p = state.preview.getTransport().getCurrentPosition();

    if (const auto* track = state.library.track (trackId))
    {
        if (const auto grid = track->grid())
        {
            p = grid->beatTime (std::round (grid->beatAt (p)));
            // Rounding can choose a beat before the start of the track; the first beat at or after
            // 0 s replaces it. With beat 0 at 0.4 s and 0.5 s per beat, a position of 0.1 s rounds
            // to beat -1 at -0.1 s, so beat 0 at 0.4 s is used.
            if (p < 0.0)
                p = grid->beatTime (std::ceil (grid->beatAt (0.0)));
        }
    }
    return p < 0.0 ? 0.0 : p;
}

// The grid editor draws flags for the same cues, so both components need repainting after an edit.
void HotCuePads::cuesChanged()
{
    repaint();
    gridEditor.repaint();
}

void HotCuePads::set (int pad)
{
    const double p = currentPosition();
    if (auto* track = state.library.track (trackId); track != nullptr && juce::isPositiveAndBelow (pad, numPads))
    {
        // Overwrites an earlier cue but leaves the pad's name alone, so a moved cue keeps its
        // name.
        track->hotCues[(size_t) pad] = p;
        state.library.changed();
    }
    cuesChanged();
}

void HotCuePads::clear (int pad)
{
    if (auto* track = state.library.track (trackId); track != nullptr && juce::isPositiveAndBelow (pad, numPads))
    {
        track->hotCues[(size_t) pad].reset();
        // Drops the name with the cue, or the next cue set on this pad would inherit it.
        track->hotCueNames[(size_t) pad] = {};
        state.library.changed();
    }
    cuesChanged();
}

// Centres the zoomed view on the cue first, then starts the preview there. When no length can be
// found the view still moves, but nothing plays.
void HotCuePads::jump (int pad)
{
    const auto* track = state.library.track (trackId);
    if (track == nullptr || ! juce::isPositiveAndBelow (pad, numPads) || ! track->hotCues[(size_t) pad].has_value())
        return;

    const double t = *track->hotCues[(size_t) pad];
    const auto& wf = state.library.waveform (trackId);
    gridEditor.centre = t;
    gridEditor.repaint();

    double length = track->duration;
    if (length <= 0.0)
    {
        if (wf.empty() || wf.pointsPerSecond <= 0.0)
            return;
        length = (double) wf.low.size() / wf.pointsPerSecond;
    }
    // The preview takes its start as a fraction of the track: a cue at 60 s in a 240 s track gives
    // 0.25.
    if (length > 0.0)
        state.preview.play (trackId, juce::File (track->path), t / length);
}

// Opens the name window and returns at once; the name is stored later, in the callback.
void HotCuePads::rename (int pad)
{
    const auto* track = state.library.track (trackId);
    if (track == nullptr || ! juce::isPositiveAndBelow (pad, numPads))
        return;

    // The member owns the window, so opening another one destroys the one before it.
    renameWindow = std::make_unique<juce::AlertWindow> ("Name hot cue " + juce::String (pad + 1), juce::String(),
                                                        juce::MessageBoxIconType::NoIcon, this);
    auto* window = renameWindow.get();
    window->addTextEditor ("name", track->hotCueNames[(size_t) pad], "Name");
    window->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::WeakReference<HotCuePads> weak (this);
    // The callback may run after the pads have gone, hence the weak reference. The final `false`
    // tells JUCE not to delete the window on dismissal, since `renameWindow` owns it.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([weak, window, pad] (int result)
    {
        auto* pads = weak.get();
        // A callback from a window that has since been replaced must not close the new one or
        // store a name.
        if (pads == nullptr || pads->renameWindow.get() != window)
            return;

        // The text has to be read before the reset, which destroys the window and its editor.
        const auto name = window->getTextEditorContents ("name").trim();
        pads->renameWindow.reset();

        // Looked up again because the track may have left the library while the window was open.
        // Only the Rename button returns 1.
        auto* t = pads->state.library.track (pads->trackId);
        if (result != 1 || t == nullptr)
            return;
        t->hotCueNames[(size_t) pad] = name;
        pads->state.library.changed();
        pads->cuesChanged();
    }), false);
}

juce::PopupMenu HotCuePads::menuFor (int pad)
{
    juce::PopupMenu menu;
    const auto* track = state.library.track (trackId);
    if (track == nullptr || ! juce::isPositiveAndBelow (pad, numPads))
        return menu;

    const bool isSet = track->hotCues[(size_t) pad].has_value();
    juce::Component::SafePointer<HotCuePads> safe (this);
    // Binds a pad action to a menu item. The menu is shown asynchronously, so the action checks
    // that the pads still exist when it is chosen.
    auto act = [safe, pad] (void (HotCuePads::*f) (int))
    {
        return [safe, pad, f]
        {
            if (auto* p = safe.getComponent())
                (p->*f) (pad);
        };
    };

    const auto at = cueClock (currentPosition());
    // Jump, Rename and Clear are disabled on an empty pad; setting is possible on either kind and
    // only its wording changes.
    menu.addItem ("Jump to cue " + juce::String (pad + 1), isSet, false, act (&HotCuePads::jump));
    menu.addItem ((isSet ? "Move to " : "Set at ") + at, true, false, act (&HotCuePads::set));
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6")), isSet, false, act (&HotCuePads::rename));
    menu.addSeparator();
    menu.addItem ("Clear", isSet, false, act (&HotCuePads::clear));
    return menu;
}

//==============================================================================
void HotCuePads::mouseMove (const juce::MouseEvent& e)
{
    const int pad = padAt (e.position);
    // Repaints only when the pointer enters another pad or a gap, not on each movement.
    if (pad != hovered)
    {
        hovered = pad;
        repaint();
    }

    const auto* track = state.library.track (trackId);
    // The index is checked before the cue array is read, as `padAt` gives -1 in the gaps.
    if (pad < 0 || track == nullptr)
        setTooltip ({});
    else if (track->hotCues[(size_t) pad].has_value())
        setTooltip ("Click to jump there and preview; right-click to rename, move or clear");
    else
        setTooltip ("Click to set a cue at the preview position (or the middle of the zoomed waveform), snapped to the beat");
}

void HotCuePads::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void HotCuePads::mouseUp (const juce::MouseEvent& e)
{
    const int pad = padAt (e.position);
    const auto* track = state.library.track (trackId);
    // A release that ends a drag does nothing, so sliding across the pads cannot set or play a
    // cue.
    if (pad < 0 || track == nullptr || e.mouseWasDraggedSinceMouseDown())
        return;

    // Handled before the plain click, or a right-click would also jump or set a cue.
    if (e.mods.isPopupMenu())
    {
        // Passes the pad's own bounds on screen, so the menu opens at that pad instead of the
        // whole row.
        const auto screenArea = localAreaToGlobal (padBounds (pad)).getSmallestIntegerContainer();
        menuFor (pad).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (screenArea));
        return;
    }

    // A plain click never overwrites a cue; moving one takes the menu.
    if (track->hotCues[(size_t) pad].has_value())
        jump (pad);
    else
        set (pad);
}

//==============================================================================
void HotCuePads::paint (juce::Graphics& g)
{
    const auto* track = state.library.track (trackId);
    if (track == nullptr)
        return;

    const float h = (float) getHeight();
    for (int i = 0; i < numPads; ++i)
    {
        const auto pad = padBounds (i);
        const bool hover = hovered == i;
        const float textW = std::max (pad.getWidth() - 16.0f, 0.0f);

        if (const auto& cue = track->hotCues[(size_t) i])
        {
            g.setColour (Theme::fx.withAlpha (hover ? 1.0f : 0.9f));
            g.fillRoundedRectangle (pad, 6.0f);

            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
            g.setFont (Theme::font (12.0f, Theme::Weight::SemiBold));
            // The clock sits at the bottom of the upper half and the name at the top of the lower
            // half, so the two lines meet in the middle at whatever height the row has.
            g.drawText (juce::String (i + 1) + "  " + cueClock (*cue),
                        juce::Rectangle<float> (pad.getX() + 8.0f, 5.0f, textW, (h - 10.0f) / 2.0f),
                        juce::Justification::bottomLeft, true);

            const auto& name = track->hotCueNames[(size_t) i];
            g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
            // An empty name, including one the user has blanked, falls back to the pad's number.
            g.drawText (name.isNotEmpty() ? name : "Cue " + juce::String (i + 1),
                        juce::Rectangle<float> (pad.getX() + 8.0f, 5.0f + (h - 10.0f) / 2.0f, textW, (h - 10.0f) / 2.0f),
                        juce::Justification::topLeft, true);
        }
        else
        {
            g.setColour (hover ? Theme::faceRaised.brighter (0.15f) : Theme::faceRaised);
            g.fillRoundedRectangle (pad, 6.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
            // Half a pixel inwards, the 1-pixel outline lies wholly inside the pad.
            g.drawRoundedRectangle (pad.reduced (0.5f), 6.0f, 1.0f);

            const juce::Rectangle<float> box (pad.getX() + 8.0f, 5.0f, textW, h - 10.0f);
            g.setColour (Theme::labelDim);
            g.setFont (Theme::font (12.0f, Theme::Weight::SemiBold));
            g.drawText (juce::String (i + 1), box, juce::Justification::topLeft, true);
            if (hover)
            {
                g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
                g.drawText ("Set", box, juce::Justification::bottomLeft, true);
            }

            // The plus sign uses the last 24 pixels of the pad, or the whole pad when it is no
            // wider than that. Centred there and moved 4 pixels left, the 12-pixel icon ends 10
            // pixels from the right edge.
            const auto slot = pad.getWidth() > 24.0f ? pad.withLeft (pad.getRight() - 24.0f) : pad;
            const auto icon = juce::Rectangle<float> (12.0f, 12.0f).withCentre (slot.getCentre()).translated (-4.0f, 0.0f);
            Icons::draw (g, Icons::Name::Plus, icon, Theme::labelDim.withAlpha (hover ? 1.0f : 0.6f), 1.6f);
        }
    }
}
