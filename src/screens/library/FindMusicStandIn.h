#pragma once

#include "app/AppState.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Holds the place of the Find music view in the Library screen until that
    view is part of the program: an empty component of the same shape, built
    with the application state. */
class FindMusicStandIn : public juce::Component
{
public:
    explicit FindMusicStandIn (AppState&) {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FindMusicStandIn)
};
