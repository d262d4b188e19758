#pragma once

#include "app/AppState.h"
#include "shell/TopBar.h"
#include "ui/OrvantisLookAndFeel.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The main window's content: the look and feel, the one AppState, the top bar,
    the three screens (only the current one visible) and the red chassis painted
    behind them with a shadow under every registered panel. It takes the global
    shortcuts and files dropped anywhere on the window. Building it starts the
    program's services; destroying it is the program's whole shut-down.
    Message thread only. */
class RootComponent : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      private juce::ChangeListener
{
public:
    /** Builds everything hidden but the current screen at 1440 x 900, then
        starts usage statistics, schedules ORVANTIS_DEMO_SETTINGS and applies the
        stored interface scale. `devices` goes to the state's audio engine. */
    explicit RootComponent (DeckEngine::AudioDevices devices = DeckEngine::AudioDevices::system);

    /** Records "app_quit", drains statistics, closes the Settings sheet, then
        takes the screens down in order (an export in progress stops before the
        Mix editor goes), and the state last but the look and feel. */
    ~RootComponent() override;

    void paint (juce::Graphics&) override;
    /** Ctrl+1..3 switch screens, Ctrl+O imports, Ctrl+, opens Settings. */
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    /** Every dropped path, in drop order, goes to one library import. */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The screen in a slot (null only while the root is being destroyed). */
    juce::Component* screen (Screen which) const noexcept;

    // Members in construction order; destruction runs backwards, so the look and
    // feel outlives everything drawn with it and the state outlives its users.
    OrvantisLookAndFeel lookAndFeel;
    AppState state;
    TopBar topBar { state };
    std::array<std::unique_ptr<juce::Component>, 3> screens;

    // The chassis as last drawn: the image in physical pixels, the pixel scale
    // and the panel list it was drawn for.
    juce::Image chassisImage;
    float chassisScale = 0.0f;
    Theme::PanelList chassisPanels;

    juce::TooltipWindow tooltips { this, 600 };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showCurrentScreen();
    void drawChassis (float scale, int widthPx, int heightPx);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RootComponent)
};
