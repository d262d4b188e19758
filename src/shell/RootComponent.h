#pragma once

#include "app/AppState.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The main window's content: holds the one AppState for the whole run.
    Destroying it shuts the program's services down. */
class RootComponent : public juce::Component
{
public:
    RootComponent();  // message thread
    ~RootComponent() override;

    void paint (juce::Graphics&) override;
    /** Ctrl+, opens the Settings sheet. */
    bool keyPressed (const juce::KeyPress&) override;

    AppState state;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RootComponent)
};
