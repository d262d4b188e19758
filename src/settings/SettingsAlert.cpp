/*
 * Sends a warning either to the presenter, when one is set, or to JUCE's asynchronous message box,
 * so show does not wait for an answer.
 */
#include "settings/SettingsAlert.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace SettingsAlert
{
std::function<void (const juce::String&, const juce::String&)> presenter;

void show (const juce::String& title, const juce::String& message)
{
    if (presenter)
    {
        presenter (title, message);
        return;
    }
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}
} // namespace SettingsAlert
