#pragma once

#include "ui/ValueControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class OrvantisTesk;

namespace TeskUI
{

/** The row of six hold-to-play sound pads with its caption and level knob. A
    pad sounds while the mouse holds it; the right button opens its menu (a
    sound file, a built-in sound, a new name, or all pads back to their
    defaults); a file dropped on a pad becomes its sound. The strip keeps no
    audio state: it reads the hub's pads and bank on paint and changes them
    only through them. Message thread only. */
class SoundPadStrip : public juce::Component,
                      public juce::SettableTooltipClient,
                      public juce::FileDragAndDropTarget,
                      public juce::ChangeListener
{
public:
    explicit SoundPadStrip (OrvantisTesk& hub);
    ~SoundPadStrip() override;

    /** The pad's menu, anchored to the pad. */
    void showMenu (int pad);
    /** The items of a pad menu, in order (sub-menu items indented by two spaces). */
    static juce::StringArray menuItems();
    /** Runs the pad menu's choice (the ids of `showMenu`). */
    void menuChosen (int pad, int itemId);
    /** The rename dialog for a pad. */
    void rename (int pad);
    /** What the rename dialog's OK does with the typed text. */
    void renameTo (int pad, const juce::String& text);
    /** Releases held pads, then gives every pad its default sound. */
    void resetAllPads();

    /** The pad under a point, -1 when none. */
    int padAt (juce::Point<float> p) const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragMove (const juce::StringArray&, int x, int y) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Sets the level from the knob: pads, bank and the settings. */
    void levelChanged (double value);

    OrvantisTesk& hub;
    Knob levelKnob { {}, { 0.0, 1.0 } };
    std::array<juce::Rectangle<float>, 6> padAreas;
    juce::Rectangle<float> captionArea;
    int pressedPad = -1;
    int hoverPad = -1;
    int dropPad = -1;
    std::array<bool, 6> lastHeld {};

    /** The pad a menu was last opened for, with its target area; tests read them. */
    int lastMenuPad = -1;
    juce::Rectangle<int> lastMenuTarget;

    enum MenuIds { chooseFileId = 1, renameId = 2, resetId = 3, builtInBaseId = 100 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundPadStrip)
};

} // namespace TeskUI
