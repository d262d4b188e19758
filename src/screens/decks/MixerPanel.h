#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LiveDecks;

/** The two-channel mixer between the deck panels (260 x 610 px). Its bottom row
    is a slot: a `LooperPlaceholder` until the performance hub puts its looper
    strip there. Message thread only. */
class MixerPanel : public juce::Component
{
public:
    explicit MixerPanel (LiveDecks& decks);
    ~MixerPanel() override;

    /** Replaces the looper row's component (deleting the old one); may be empty. */
    void setLooperSlot (std::unique_ptr<juce::Component> component);

    /** Where the looper row's component goes in a panel of that width. */
    static juce::Rectangle<int> looperArea (int width);

    void resized() override;

    LiveDecks& decks;
    std::unique_ptr<juce::Component> looperSlot;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
