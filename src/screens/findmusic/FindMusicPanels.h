#pragma once

#include "app/AppState.h"
#include "settings/SettingsForm.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A settings link whose refusal (an address the opener will not open, or no
    browser to start) is reported instead of being ignored. */
class FindMusicLink : public SettingsLink
{
public:
    FindMusicLink (const juce::String& text, const juce::URL& url);

    /** Called when the address could not be opened. */
    std::function<void()> onRefused;

protected:
    void clicked() override;
};

/** Stands in for the results when the Free Music Archive is picked: its
    search lives only on its own web site, so this panel explains that and
    offers the watched downloads folder that brings files downloaded there into
    the library, with the latest of them. Message thread. */
class FMAPanel : public juce::Component,
                 public juce::ChangeListener
{
public:
    explicit FMAPanel (AppState& appState);
    ~FMAPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The explanation shown above the folder switch. */
    static const juce::String explanation;

    /** Switches watching the folder on or off (what a click on the toggle does). */
    void setWatching (bool on);

    /** Makes `folder` the watched one when it is a directory (what a folder
        choice does); anything else is ignored. */
    void chooseFolder (const juce::File& folder);

    AppState& appState;
    SettingsSwitch watchToggle;
    juce::TextButton changeButton { juce::String::fromUTF8 ("Change\xe2\x80\xa6") };
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Rectangle<int> textArea, folderLabelArea, folderPathArea, importsArea, tipArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FMAPanel)
};

/** Asks for the client id the Jamendo catalogue requires. Message thread. */
class JamendoKeyPanel : public juce::Component
{
public:
    explicit JamendoKeyPanel (AppState& appState);
    ~JamendoKeyPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Stores the field's text, trimmed, as "jamendoClientID" (Return and
        losing the focus both do it), then calls `onSaved`. */
    void save();

    std::function<void()> onSaved;
    AppState& appState;
    FindMusicLink portalLink;
    SettingsTextField clientIdField { "Client ID" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JamendoKeyPanel)
};

/** The terms of the BBC's RemArc licence and the button that agrees to them;
    BBC sound effects are searched only after that. Message thread. */
class BBCLicencePanel : public juce::Component
{
public:
    BBCLicencePanel();
    ~BBCLicencePanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onAccept;
    FindMusicLink licenceLink;
    juce::TextButton agreeButton { "I agree to the RemArc licence" };
    juce::Rectangle<int> card;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BBCLicencePanel)
};
