/*
 * Lays out and draws the sound pads and passes presses, menu choices and dropped files on to the
 * hub. resized computes padAreas, which painting, hit testing and the menu position all rely on,
 * so no pad can be hit before the first layout. A left press goes to hub.pads and is remembered in
 * pressedPad until the button comes up; sounds and names go to hub.bank. The bank's change message
 * leads back here to a repaint, and since presses act on hub.pads, the strip sends that message
 * itself after each one.
 */
#include "screens/decks/SoundPadStrip.h"

#include "app/AppState.h"
#include "screens/decks/OrvantisTesk.h"
#include "ui/Theme.h"

namespace TeskUI
{

SoundPadStrip::SoundPadStrip (OrvantisTesk& h) : hub (h)
{
    levelKnob.maxDiameter = 22.0f;
    // The stored level is put in before onChange is connected, so filling the knob is not taken
    // for a turn of it.
    levelKnob.setValue (hub.bank.getLevel(), false);
    levelKnob.onChange = [this] (double v) { levelChanged (v); };
    levelKnob.setTooltip ("Sound pad level");
    addAndMakeVisible (levelKnob);
    hub.bank.addChangeListener (this);
}

SoundPadStrip::~SoundPadStrip()
{
    // Without this the bank would go on calling a destroyed strip.
    hub.bank.removeChangeListener (this);
}

void SoundPadStrip::levelChanged (double value)
{
    // The bank clamps, sets the pads' output level and stores "soundPadLevel".
    hub.bank.setLevel (juce::jlimit (0.0, 1.0, value));
}

//==============================================================================
void SoundPadStrip::resized()
{
    // Space is cut from both ends, caption first, then knob, and the pads share the rest. Every
    // cut is limited to what is left, so a narrow strip ends with empty areas, not negative ones.
    // At 600 by 54 the work area is 576 by 38; the caption and its gap leave 438, the knob and its
    // gap 398, and each pad is (398 - 50) / 6 = 58 px wide, the first at x = 150.
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    auto work = juce::Rectangle<float> (12.0f, 8.0f, juce::jmax (0.0f, W - 24.0f), juce::jmax (0.0f, H - 16.0f));

    captionArea = work.removeFromLeft (juce::jmin (128.0f, work.getWidth()));
    work.removeFromLeft (juce::jmin (10.0f, work.getWidth()));

    const auto knob = work.removeFromRight (juce::jmin (30.0f, work.getWidth()));
    levelKnob.setBounds (juce::roundToInt (knob.getX()), 8, juce::roundToInt (knob.getWidth()),
                         juce::roundToInt (work.getHeight()));
    work.removeFromRight (juce::jmin (10.0f, work.getWidth()));

    // Six pads with five 10 px gaps; a strip too narrow for them has no pads.
    const auto padWidth = (work.getWidth() - 50.0f) / 6.0f;
    // Pads stop growing at 38 px and are then centred: a strip 70 px high has 54 to work with, so
    // they start at 8 + 8 = 16.
    const auto padHeight = juce::jmin (work.getHeight(), 38.0f);
    const auto top = work.getY() + (work.getHeight() - padHeight) / 2.0f;
    for (size_t i = 0; i < padAreas.size(); ++i)
        padAreas[i] = padWidth > 0.0f ? juce::Rectangle<float> (work.getX() + (float) i * (padWidth + 10.0f), top,
                                                                padWidth, padHeight)
                                      : juce::Rectangle<float>();
}

// The left and top edges belong to a pad, the right and bottom ones do not. With 58 px pads
// starting at 150, x = 207 is still pad 0, 208 to 217 is the gap and gives -1, and 218 is pad 1.
int SoundPadStrip::padAt (juce::Point<float> p) const
{
    for (size_t i = 0; i < padAreas.size(); ++i)
    {
        const auto& r = padAreas[i];
        if (r.getWidth() > 0.0f && p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom())
            return (int) i;
    }
    return -1;
}

//==============================================================================
void SoundPadStrip::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 14.0f);

    {
        // A copy is cut up, since captionArea must stay whole for the next paint.
        auto caption = captionArea;
        auto top = caption.removeFromTop (caption.getHeight() * 0.5f);
        const auto font = Theme::font (9.0f, Theme::Weight::ExtraBold);
        g.setColour (Theme::label);
        g.setFont (font);
        // The tracked text centres itself vertically: give it a line at the half's bottom.
        Theme::tracked (g, juce::String ("Sound pads").toUpperCase(),
                        top.removeFromBottom (juce::jmin (top.getHeight(), font.getHeight())),
                        juce::Justification::centredLeft, 1.17f);
        caption.removeFromTop (juce::jmin (2.0f, caption.getHeight()));
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (9.0f, Theme::Weight::Regular));
        g.drawFittedText (juce::String::fromUTF8 ("Hold to play \xc2\xb7 right-click to change"),
                          caption.toNearestInt(), juce::Justification::topLeft, 2, 1.0f);
    }

    for (int pad = 0; pad < (int) padAreas.size(); ++pad)
    {
        const auto r = padAreas[(size_t) pad];
        if (r.isEmpty())
            continue;
        // Asked of the pads and not taken from pressedPad, so a pad held by a controller lights up
        // too.
        const bool held = hub.pads.isHeld (pad);
        juce::Path shape;
        shape.addRoundedRectangle (r, 7.0f);
        if (held)
        {
            // The glow goes under the fill, so just the part spilling past the pad's edge stays
            // visible.
            juce::DropShadow (Theme::fx.withAlpha ((juce::uint8) 0xB2), 16, {}).drawForPath (g, shape);
            g.setColour (Theme::fx);
        }
        else
        {
            g.setColour (pad == hoverPad ? Theme::faceRaised.brighter (0.08f) : Theme::faceRaised);
        }
        g.fillPath (shape);

        // The drop outline takes precedence over the held one. dropPad is -1 when no file hovers
        // over a pad, which matches none.
        if (pad == dropPad)
        {
            g.setColour (Theme::transport);
            g.strokePath (shape, juce::PathStrokeType (2.0f));
        }
        else
        {
            g.setColour (held ? Theme::fx : Theme::faceLine);
            g.strokePath (shape, juce::PathStrokeType (1.0f));
        }

        // The rows add up to the 27 px: 11 for the number, 1 of gap and 15 for the name. The 12 px
        // taken off the width leave 6 on either side.
        auto text = juce::Rectangle<float> (juce::jmax (0.0f, r.getWidth() - 12.0f), 27.0f).withCentre (r.getCentre());
        const auto numberRow = text.removeFromTop (11.0f);
        text.removeFromTop (1.0f);
        const auto nameRow = text.removeFromTop (15.0f);
        g.setFont (Theme::font (9.0f, Theme::Weight::ExtraBold));
        g.setColour (held ? juce::Colours::black.withAlpha ((juce::uint8) 0x99) : Theme::labelDim);
        g.drawText (juce::String (pad + 1), numberRow, juce::Justification::centred, true);
        g.setFont (Theme::font (11.5f, Theme::Weight::ExtraBold));
        g.setColour (held ? juce::Colours::black : Theme::label);
        g.drawText (hub.bank.slot (pad).name, nameRow, juce::Justification::centred, true);
    }
}

//==============================================================================
void SoundPadStrip::mouseDown (const juce::MouseEvent& e)
{
    // Rounded in the same way as in mouseMove, so the pad pressed is the one highlighted.
    const int pad = padAt (e.position.roundToInt().toFloat());
    if (pad < 0)
        return;
    // Returns before pressedPad is set, so the button-up that follows a menu click releases
    // nothing.
    if (e.mods.isRightButtonDown())
    {
        showMenu (pad);
        return;
    }
    // Remembered even when the pad has no sound or is already held; mouseUp asks the pads again
    // before it releases.
    pressedPad = pad;
    // A pad a controller already holds is neither restarted nor announced.
    if (! hub.pads.isHeld (pad))
    {
        if (hub.pads.hasSound (pad))
            hub.pads.press (pad);
        // JUCE delivers this later on the message thread and merges repeated calls into one, so
        // sending it often costs little.
        hub.bank.sendChangeMessage();
    }
    repaint();
}

void SoundPadStrip::mouseUp (const juce::MouseEvent&)
{
    // Still -1 when the press fell between the pads or opened a menu.
    if (pressedPad < 0)
        return;
    // Wherever the pointer is now: sliding off keeps the pad sounding until here.
    if (hub.pads.isHeld (pressedPad))
    {
        // Reached only for a pad that still counts as held; resetAllPads, for one, may have let it
        // go during the press.
        hub.pads.release (pressedPad);
        hub.bank.sendChangeMessage();
    }
    pressedPad = -1;
    repaint();
}

void SoundPadStrip::mouseMove (const juce::MouseEvent& e)
{
    const int pad = padAt (e.position.roundToInt().toFloat());
    if (pad != hoverPad)
    {
        hoverPad = pad;
        repaint();
    }
    // Set on every move and not only on a change of pad, so a renamed pad shows its new name at
    // the next movement.
    setTooltip (pad >= 0 ? hub.bank.slot (pad).name + ": hold to play" : juce::String());
}

void SoundPadStrip::mouseExit (const juce::MouseEvent&)
{
    hoverPad = -1;
    repaint();
}

//==============================================================================
juce::StringArray SoundPadStrip::menuItems()
{
    // A plain text list that showMenu does not read, so a change to the menu has to be made in
    // both places. The "---" entry stands for the separator.
    juce::StringArray items { juce::String::fromUTF8 ("Choose sound file\xe2\x80\xa6"), "Built-in sound" };
    for (auto sound : tesk::allBuiltInSounds)
        items.add ("  " + tesk::soundTitle (sound));
    items.add (juce::String::fromUTF8 ("Rename\xe2\x80\xa6"));
    items.add ("---");
    items.add ("Reset all pads");
    return items;
}

void SoundPadStrip::showMenu (int pad)
{
    if (pad < 0 || pad >= (int) padAreas.size())
        return;
    lastMenuPad = pad;
    // The menu is placed by screen coordinates, while padAreas are relative to the strip.
    lastMenuTarget = localAreaToGlobal (padAreas[(size_t) pad]).toNearestInt();

    juce::PopupMenu builtIns;
    for (size_t i = 0; i < tesk::allBuiltInSounds.size(); ++i)
        builtIns.addItem (builtInBaseId + (int) i, tesk::soundTitle (tesk::allBuiltInSounds[i]));

    juce::PopupMenu menu;
    menu.addItem (chooseFileId, juce::String::fromUTF8 ("Choose sound file\xe2\x80\xa6"));
    menu.addSubMenu ("Built-in sound", builtIns, true);
    menu.addItem (renameId, juce::String::fromUTF8 ("Rename\xe2\x80\xa6"));
    menu.addSeparator();
    menu.addItem (resetId, "Reset all pads");

    // The menu is answered later, when the strip may be gone; the pad number is copied into the
    // callback for the same reason.
    juce::Component::SafePointer<SoundPadStrip> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (lastMenuTarget),
                        [safe, pad] (int chosen)
                        {
                            if (safe != nullptr && chosen != 0)
                                safe->menuChosen (pad, chosen);
                        });
}

// Built-in sounds are found by offset, so 102 is allBuiltInSounds[2]. The pad number is not
// checked here; showMenu has checked it before opening the menu.
void SoundPadStrip::menuChosen (int pad, int itemId)
{
    if (itemId == chooseFileId)
        hub.bank.chooseFile (pad);
    else if (itemId == renameId)
        rename (pad);
    else if (itemId == resetId)
        resetAllPads();
    else if (itemId >= builtInBaseId && itemId < builtInBaseId + (int) tesk::allBuiltInSounds.size())
        hub.bank.chooseBuiltIn (pad, tesk::allBuiltInSounds[(size_t) (itemId - builtInBaseId)]);
}

void SoundPadStrip::resetAllPads()
{
    for (int pad = 0; pad < tesk::SoundPads::numPads; ++pad)
    {
        // Held pads are let go before resetAll replaces their sounds. pressedPad stays as it is:
        // the later button-up finds the pad no longer held and just clears it.
        if (hub.pads.isHeld (pad))
        {
            hub.pads.release (pad);
            hub.bank.sendChangeMessage();
        }
    }
    hub.bank.resetAll();
}

void SoundPadStrip::rename (int pad)
{
    // The window belongs to JUCE's modal manager once shown: the final true below has it deleted
    // on dismissal. The callback runs before that deletion, which is why it can still read the
    // text through the raw pointer.
    auto* window = new juce::AlertWindow ("Rename pad " + juce::String (pad + 1), "Shown on the pad (up to 40 characters).",
                                          juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", hub.bank.slot (pad).name, {});
    window->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<SoundPadStrip> safe (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safe, pad, window] (int result)
    {
        // The strip can go away while the dialog is open; the typed name is then dropped.
        if (result == 1 && safe != nullptr)
            safe->renameTo (pad, window->getTextEditorContents ("name"));
    }), true);
}

void SoundPadStrip::renameTo (int pad, const juce::String& text)
{
    // The bank trims, cuts to 40 characters and ignores an empty name.
    if (pad >= 0 && pad < tesk::SoundPads::numPads)
        hub.bank.rename (pad, text);
}

//==============================================================================
void SoundPadStrip::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

void SoundPadStrip::fileDragMove (const juce::StringArray&, int x, int y)
{
    const int pad = padAt ({ (float) x, (float) y });
    // Drag moves arrive in quick succession, so a repaint is asked for only when the target
    // changes.
    if (pad != dropPad)
    {
        dropPad = pad;
        repaint();
    }
}

void SoundPadStrip::fileDragExit (const juce::StringArray&)
{
    dropPad = -1;
    repaint();
}

void SoundPadStrip::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Cleared before the early return, so the outline also disappears when the drop lands between
    // pads.
    dropPad = -1;
    repaint();
    const int pad = padAt ({ (float) x, (float) y });
    if (pad < 0 || files.isEmpty())
        return;
    // A drop hands over absolute paths; anything else is taken from the working folder.
    const auto& path = files[0];
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path)
                                                        : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    // Only the first file of a drop is used; the others are ignored.
    hub.bank.assignFile (file, pad);
}

} // namespace TeskUI
