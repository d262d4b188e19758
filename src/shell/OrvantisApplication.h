#pragma once

#include "platform/AppVersion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The application object: builds the main window at start and tears it down at quit. */
class OrvantisApplication : public juce::JUCEApplication
{
public:
    /** The main window; closing it quits the application. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        void closeButtonPressed() override;
    };

    OrvantisApplication() = default;
    ~OrvantisApplication() override;

    const juce::String getApplicationName() override    { return "Orvantis"; }
    const juce::String getApplicationVersion() override { return orvantis::appVersion; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}

private:
    std::unique_ptr<MainWindow> mainWindow;
};
