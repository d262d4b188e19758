#pragma once

#include "platform/AppVersion.h"
#include "shell/XEventDrain.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

/** The application object: builds the main window at start and tears it down
    at quit. Message thread. */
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

    /** Builds the main window with the root component, sized, fitted to its
        display and shown. */
    void initialise (const juce::String& commandLine) override;
    /** Deletes the main window (the root's destructor stops every service), then
        ends what JUCE's animator still runs. */
    void shutdown() override;
    /** Quits at once: every edit is already saved as it is made. */
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}

    /** The start-up window size an ORVANTIS_WINDOW value asks for: width, a
        lower-case "x", height. Empty when there is no "x" or either number is
        zero or less; otherwise taken as it stands (no clamping). */
    static std::optional<juce::Rectangle<int>> requestedWindowSize (const juce::String& value);

    /** The 256 x 256 application icon, decoded once and kept in JUCE's image cache. */
    static juce::Image icon();

private:
    std::unique_ptr<XEventDrain> xEvents;  // before the window, so it goes after it
    std::unique_ptr<MainWindow> mainWindow;
};
