#pragma once

#include "settings/SettingsForm.h"
#include "ui/ValueControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AppState;

// The built-in sections of the General tab, registered by the Settings sheet
// each time it opens. Message thread only.

/** Imports new downloads from the watched folder automatically. */
class WatchedFolderSection : public SettingsForm, private juce::ChangeListener
{
public:
    explicit WatchedFolderSection (AppState& app);
    ~WatchedFolderSection() override;

    /** What choosing a folder does: a directory becomes the watched folder
        (stored, rescanned when active); anything else changes nothing. */
    void folderChosen (const juce::File& chosen);

    void paint (juce::Graphics&) override;

    AppState& app;
    SettingsSwitch enabled;
    juce::TextButton changeFolder { juce::String::fromUTF8 ("Change folder\xe2\x80\xa6") };
    std::unique_ptr<juce::FileChooser> chooser;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};

/** The Jamendo client id, the BBC licence notice and the downloads folder. */
class FindMusicSection : public SettingsForm, private juce::ChangeListener
{
public:
    explicit FindMusicSection (AppState& app);
    ~FindMusicSection() override;

    AppState& app;
    SettingsTextField clientId { "Client ID" };
    SettingsLink portal;
    juce::TextButton askAgain { "Ask again before BBC search" };
    juce::TextButton showFolder { "Show downloads folder" };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};

/** The interface size. */
class InterfaceSection : public SettingsForm
{
public:
    explicit InterfaceSection (AppState& app);
    ~InterfaceSection() override;

    AppState& app;
    Segmented size { juce::StringArray { "100%", "125%", "150%" } };
};

/** Automatic hot cues for new tracks. */
class LibrarySection : public SettingsForm
{
public:
    explicit LibrarySection (AppState& app);
    ~LibrarySection() override;

    void paint (juce::Graphics&) override;

    AppState& app;
    SettingsSwitch autoCues;
};

/** Usage statistics. */
class PrivacySection : public SettingsForm
{
public:
    PrivacySection();
    ~PrivacySection() override;

    void paint (juce::Graphics&) override;

    SettingsSwitch share;
    SettingsLink policy;
};

/** Version, links and credits. */
class AboutSection : public SettingsForm
{
public:
    AboutSection();
    ~AboutSection() override;

    /** "0.1.8 (Linux)", followed by " · from " and the store for a known channel. */
    static juce::String versionText (const juce::String& version, const juce::String& channel);

    SettingsLink site, help, demucs;
};
