#include "shell/RootComponent.h"

#include "app/Analytics.h"
#include "app/UpdateChecker.h"
#include "settings/SettingsWindow.h"
#include "settings/StemSettings.h"
#include "ui/Theme.h"

RootComponent::RootComponent()
{
    setName ("RootComponent");
    setWantsKeyboardFocus (true);
    setSize (1440, 900);

    // The stem section belongs with the stem service the state just built; the
    // Live decks screen adds the audio and MIDI sections when it is built.
    StemSettings::registerSection();

    state.onOpenSettings = [this] { SettingsWindow::show (*this, state, {}); };

    const auto demo = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DEMO_SETTINGS", {});
    if (demo.isNotEmpty())
    {
        juce::Component::SafePointer<RootComponent> self (this);
        juce::Timer::callAfterDelay (800, [self, demo]
        {
            if (self != nullptr)
                SettingsWindow::show (*self, self->state, demo);
        });
    }
}

bool RootComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0))
    {
        if (state.onOpenSettings)
            state.onOpenSettings();
        return true;
    }
    return false;
}

RootComponent::~RootComponent()
{
    // The sheet's sections hold references into the state that goes with us.
    SettingsWindow::closeNow();
    state.onOpenSettings = nullptr;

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
