#include "shell/RootComponent.h"

#include "app/Analytics.h"
#include "app/UpdateChecker.h"
#include "ui/Theme.h"

RootComponent::RootComponent()
{
    setName ("RootComponent");
    setWantsKeyboardFocus (true);
    setSize (1440, 900);
}

RootComponent::~RootComponent()
{
    // Before anything is torn down: the last event goes out if it can within
    // 1.5 s, and no statistics job or update check outlives the program.
    Analytics::event ("app_quit");
    Analytics::shutdown (1500);
    UpdateChecker::shutdown();
}

void RootComponent::paint (juce::Graphics& g)
{
    g.fillAll (Theme::chassisDark);
}
