#include "shell/RootComponent.h"

RootComponent::RootComponent()
{
    setName ("RootComponent");
    setWantsKeyboardFocus (true);
    setSize (1440, 900);
}

RootComponent::~RootComponent() = default;

void RootComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1a1a1d));
}
