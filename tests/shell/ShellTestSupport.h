// What the root component and top bar tests share: a private data folder with
// none of the start-up variables that would change what the root builds.

#pragma once

#include "shell/RootComponent.h"
#include "support/AppStateDevices.h"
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

} // namespace orvantis::test
