#include "screens/decks/MixerPanel.h"

#include "live/LiveDecks.h"
#include "screens/decks/Placeholders.h"

MixerPanel::MixerPanel (LiveDecks& d) : decks (d)
{
    setLooperSlot (std::make_unique<LooperPlaceholder>());
}

MixerPanel::~MixerPanel() = default;

void MixerPanel::setLooperSlot (std::unique_ptr<juce::Component> component)
{
    if (looperSlot != nullptr)
        removeChildComponent (looperSlot.get());
    looperSlot = std::move (component);
    if (looperSlot != nullptr)
        addAndMakeVisible (*looperSlot);
    resized();
}

juce::Rectangle<int> MixerPanel::looperArea (int width)
{
    return { 16, 520, width - 32, 76 };
}

void MixerPanel::resized()
{
    if (looperSlot != nullptr)
        looperSlot->setBounds (looperArea (getWidth()));
}
