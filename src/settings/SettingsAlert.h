#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The warning box the Settings sections show when something they tried
    failed: asynchronous, a warning icon, the title, the message and one OK
    button. Message thread. */
namespace SettingsAlert
{
/** Shows the box, or hands title and message to `presenter` when one is set. */
void show (const juce::String& title, const juce::String& message);

/** Replaces the box (tests read what would be shown); empty restores it. */
extern std::function<void (const juce::String& title, const juce::String& message)> presenter;
} // namespace SettingsAlert
