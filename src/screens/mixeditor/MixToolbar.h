#pragma once

#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MixEditorController;

/** The strip across the top of the mix editor: play or pause and back to start,
    the running clock, the mix's name with the menu that switches mixes, the
    master tempo with its stepper, and on the right the zoom, the track-browser
    toggle and Auto-mix. Every control acts through the controller. The screen
    calls `update` on every refresh and `tick` from its 33 ms timer.
    Message thread only. */
class MixToolbar : public juce::Component
{
public:
    /** The browser toggle: a small window-with-a-bar glyph, green while the
        browser is shown. */
    class BrowserToggle : public PressButton
    {
    public:
        BrowserToggle() = default;
        bool lit = true;

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    explicit MixToolbar (MixEditorController& controller);
    ~MixToolbar() override;

    /** Brings every control in line with the controller; a name being typed is
        never overwritten. */
    void update();

    /** Follows the transport: the play button's icon and glow, and the clock,
        repainting only the clock's area when its text changed. */
    void tick();

    /** The mix menu: every mix with its track count (the current one ticked),
        then "New mix". Shown asynchronously under the menu button. */
    void showMixMenu();

    /** The menu's item texts, ticks and actions, in menu order (a separator
        before "New mix"); what `showMixMenu` shows. */
    struct MenuItem
    {
        juce::String text;
        bool ticked = false;
        std::function<void()> action;
    };
    std::vector<MenuItem> mixMenuItems();

    /** One step of the master-tempo stepper (+1 or -1): half a BPM, within 60..200. */
    void stepMasterBpm (int step);

    /** Stores the name typed (trimmed; an empty name is ignored). */
    void commitName();

    /** The clock's text for the current state: position, " / ", length. */
    juce::String clockTextNow();

    void paint (juce::Graphics&) override;
    void resized() override;

    MixEditorController& controller;
    RoundButton playButton;
    IconButton backButton;
    juce::TextEditor nameEditor;
    IconButton mixMenuButton;
    Stepper bpmStepper;
    juce::Slider zoomSlider;
    BrowserToggle browserToggle;
    ChromeButton autoMixButton;

    juce::Rectangle<int> clockArea, bpmArea, divider1, divider2;
    juce::String clockText;

private:
    void playClicked();
    void backClicked();
    void restoreName();

    JUCE_DECLARE_NON_COPYABLE (MixToolbar)
};
