#include "shell/RootComponent.h"

#include "ui/Theme.h"

RootComponent::RootComponent()
{
    setName ("RootComponent");
    setWantsKeyboardFocus (true);
    setSize (1440, 900);
}

RootComponent::~RootComponent() = default;

void RootComponent::paint (juce::Graphics& g)
{
    g.fillAll (Theme::chassisDark);
}
