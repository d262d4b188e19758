#pragma once

// The fixture of the Library screen's tests: an application state over a
// temporary data folder, made-up tracks (analysed, so nothing is queued),
// mixes and smart crates, and a way to let posted messages arrive.

#include "app/AppState.h"
#include "library/TrackId.h"
#include "support/AppStateDevices.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"
#include "ui/OrvantisLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvantis::test
{

struct LibraryFixture : DataFolderTest
{
    ScopedEnv screenEnv { "ORVANTIS_SCREEN", "" };
    ScopedEnv importEnv { "ORVANTIS_IMPORT", "" };
    ScopedEnv splitEnv { "ORVANTIS_DEMO_SPLIT", "" };
    ScopedEnv model4 { "ORVANTIS_STEM_MODEL", data.folder().getChildFile ("none4.onnx").getFullPathName() };
    ScopedEnv model6 { "ORVANTIS_STEM_MODEL_6S", data.folder().getChildFile ("none6.onnx").getFullPathName() };
    ScopedEnv findEnv { "ORVANTIS_DEMO_FIND", "" };
    ScopedEnv selectEnv { "ORVANTIS_DEMO_SELECT", "" };
    ScopedEnv previewEnv { "ORVANTIS_DEMO_PREVIEW", "" };
    ScopedEnv infoEnv { "ORVANTIS_DEMO_INFO", "" };
    ScopedEnv addEnv { "ORVANTIS_DEMO_ADD_TO_MIX", "" };
    ScopedEnv switchEnv { "ORVANTIS_DEMO_SWITCH", "" };

    std::unique_ptr<AppState> app = std::make_unique<AppState> (appStateDevices());
    juce::int64 baseTime = juce::Time::getCurrentTime().toMilliseconds() - 30LL * 24 * 3600 * 1000;

    void TearDown() override { app.reset(); }

    orvantis::Library& library() { return app->library; }

    /** A finished track record, added one minute after the previous one. Its
        file is a short tone when `withFile` is set. */
    orvantis::Track& addTrack (const juce::String& title, std::optional<double> bpm = 124.0, const juce::String& key = "8A",
                               bool withFile = false, double seconds = 200.0)
    {
        orvantis::Track t;
        t.id = orvantis::newTrackId();
        t.title = title;
        t.artist = "Artist of " + title;
        t.bpm = bpm;
        t.keyText = key;
        t.duration = seconds;
        t.analysis = orvantis::AnalysisState::done;
        t.addedAt = baseTime + (juce::int64) library().tracks.size() * 60000;
        t.path = data.folder().getChildFile ("audio").getChildFile (title + ".wav").getFullPathName();
        if (withFile)
        {
            juce::File (t.path).getParentDirectory().createDirectory();
            EXPECT_TRUE (writeWav (juce::File (t.path), 44100.0, 2, (int) (seconds * 44100.0), sineSignal (440.0, 44100.0, 0.3), 16));
        }
        library().tracks.push_back (t);
        return library().tracks.back();
    }

    /** A stored mix of the tracks, in the given order. */
    juce::String addMix (const juce::String& name, const juce::StringArray& trackIds = {})
    {
        const auto id = library().newMix (name, {});
        for (const auto& t : trackIds)
            library().append (*library().mix (id), t);
        library().save();
        return id;
    }

    orvantis::SmartCrate& addCrate (const juce::String& name, const std::function<void (orvantis::SmartCrate&)>& edit = {})
    {
        orvantis::SmartCrate c;
        c.id = juce::Uuid().toDashedString().toUpperCase();
        c.name = name;
        if (edit)
            edit (c);
        app->smartCrates.push_back (c);
        return app->smartCrates.back();
    }

    /** Lets queued asynchronous messages (change broadcasts, posted calls) arrive. */
    static void settle (int turns = 20)
    {
        int n = 0;
        pumpMessagesUntil ([&] { return ++n > turns; });
    }

    /** Lets timers and posted messages run for a while. */
    static void pumpFor (int milliseconds)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        pumpMessagesUntil ([&] { return juce::Time::getMillisecondCounterHiRes() >= until; },
                           std::chrono::milliseconds (milliseconds + 1000));
    }
};

/** A mouse event on a component at `pos`. */
inline juce::MouseEvent mouseOn (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, pos, now, 1, false);
}

inline juce::ModifierKeys rightButton() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }
inline juce::ModifierKeys leftButton() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }

/** Counts the change messages a broadcaster delivers. */
struct ChangeCount : juce::ChangeListener
{
    explicit ChangeCount (juce::ChangeBroadcaster& b) : broadcaster (b) { b.addChangeListener (this); }
    ~ChangeCount() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

} // namespace orvantis::test
