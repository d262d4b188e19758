#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LiveDecks;

/** The Library / Next / Mix panel at the screen's left. Message thread only. */
class DeckSidePanel : public juce::Component
{
public:
    explicit DeckSidePanel (LiveDecks& decks);

    LiveDecks& decks;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckSidePanel)
};
