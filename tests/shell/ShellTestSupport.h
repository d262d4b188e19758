// What the root component and top bar tests share: a private data folder with
// none of the start-up variables that would change what the root builds.

#pragma once

#include "shell/RootComponent.h"
#include "support/AppStateDevices.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace orvantis::test
{

/** A private data folder, no update check, no scripted runs, the Library
    screen in front. */
struct ShellFixture : DataFolderTest
{
    ScopedEnv noUpdateUrl { "ORVANTIS_UPDATE_URL", "" };
    ScopedEnv noDemoSettings { "ORVANTIS_DEMO_SETTINGS", "" };
    ScopedEnv noStartScreen { "ORVANTIS_SCREEN", "" };
    ScopedEnv noImport { "ORVANTIS_IMPORT", "" };
    ScopedEnv noStatistics { "ORVANTIS_ANALYTICS", "" };

    /** Lets posted work (timers, asynchronous messages) run for a while. */
    static void settle (int ms = 50)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        pumpMessagesUntil ([&] { return juce::Time::getMillisecondCounter() >= until; });
    }
};

/** A window of its own on the desktop for a root, so sheets and message boxes
    have a top-level window to sit in. Removed before the root goes. */
struct OnDesktop
{
    explicit OnDesktop (juce::Component& c) : component (c)
    {
        component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        component.setVisible (true);
    }
    ~OnDesktop()
    {
        component.setVisible (false);
        component.removeFromDesktop();
    }

    juce::Component& component;
    JUCE_DECLARE_NON_COPYABLE (OnDesktop)
};

/** A small library for the pictures: three six-second tones written into
    `folder`, imported, and a mix of them, "Mix 1", made the current one.
    False (with the failure added) when a tone could not be written or imported. */
inline bool addThreeToneMix (AppState& state, const juce::File& folder)
{
    juce::Array<juce::File> tones;
    const char* names[] = { "Alba - First Light.wav", "Corvo - Night Drive.wav", "Dune - Slow Tide.wav" };
    for (int i = 0; i < 3; ++i)
    {
        const auto file = folder.getChildFile (names[i]);
        if (! writeWav (file, 44100.0, { sine (110.0 * (i + 2), 44100 * 6) }))
        {
            ADD_FAILURE() << "could not write " << file.getFullPathName();
            return false;
        }
        tones.add (file);
    }

    state.library.importFiles (tones);
    juce::StringArray ids;
    for (const auto& t : state.library.tracks)
        ids.add (t.id);
    if (ids.size() != 3)
    {
        ADD_FAILURE() << ids.size() << " tracks imported, not 3";
        return false;
    }
    state.currentMixId = state.library.newMix ("Mix 1", ids);
    state.library.sendChangeMessage();
    return true;
}

} // namespace orvantis::test
