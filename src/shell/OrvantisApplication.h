#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object: builds the main window at start and tears it down at quit. */
class OrvantisApplication : public juce::JUCEApplication
{
public:
    OrvantisApplication() = default;

    const juce::String getApplicationName() override    { return "Orvantis"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}

private:
    std::unique_ptr<juce::DocumentWindow> mainWindow;
};
