#pragma once

#include "app/AppState.h"
#include "support/AppStateDevices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <optional>

namespace orvantis::test
{

/** An application state over a temporary data folder, with tracks made up by
    the test (analysis done, so nothing is queued) and their waveforms placed in
    the library's cache. */
struct SheetFixture : DataFolderTest
{
    ScopedEnv screenEnv { "ORVANTIS_SCREEN", "" };
    ScopedEnv importEnv { "ORVANTIS_IMPORT", "" };
    ScopedEnv splitEnv { "ORVANTIS_DEMO_SPLIT", "" };
    AppState state { appStateDevices() };

    /** A done track of `seconds` with an optional tempo and first beat. */
    orvantis::Track& addTrack (double seconds, std::optional<double> bpm = std::nullopt, double firstBeat = 0.0)
    {
        orvantis::Track t;
        t.id = juce::Uuid().toDashedString().toUpperCase();
        t.title = "Track " + juce::String ((int) state.library.tracks.size() + 1);
        t.artist = "Artist";
        t.path = data.folder().getChildFile (t.id + ".wav").getFullPathName();
        t.duration = seconds;
        t.bpm = bpm;
        t.firstBeat = firstBeat;
        t.analysis = orvantis::AnalysisState::done;
        state.library.tracks.push_back (t);
        state.library.save();
        return state.library.tracks.back();
    }

    orvantis::Track& track (const juce::String& id) { return *state.library.track (id); }

    /** A flat waveform of `seconds`, with a clear onset at `onsetSeconds` when given. */
    static orvantis::Waveform waveform (double seconds, double pointsPerSecond = 100.0,
                                        std::optional<double> onsetSeconds = std::nullopt)
    {
        orvantis::Waveform w;
        w.pointsPerSecond = pointsPerSecond;
        const auto n = (size_t) std::llround (seconds * pointsPerSecond);
        for (size_t i = 0; i < n; ++i)
        {
            const bool loud = onsetSeconds.has_value() && (double) i >= *onsetSeconds * pointsPerSecond - 1e-9
                              && (double) i < (*onsetSeconds + 0.2) * pointsPerSecond;
            w.low.push_back (loud ? 0.9f : 0.1f);
            w.mid.push_back (loud ? 0.6f : 0.05f);
            w.high.push_back (loud ? 0.4f : 0.02f);
        }
        return w;
    }

    /** The track as library.json now holds it (read by a second library). */
    std::optional<orvantis::Track> savedTrack (const juce::String& id)
    {
        orvantis::Library reloaded;
        if (const auto* t = reloaded.track (id))
            return *t;
        return std::nullopt;
    }

    juce::String libraryBytes() { return orvantis::Library::libraryFile().loadFileAsString(); }

    /** Lets queued asynchronous messages (change broadcasts, modal callbacks) arrive. */
    static void settle (int ticks = 20)
    {
        int n = 0;
        pumpMessagesUntil ([&] { return ++n > ticks; });
    }
};

/** A mouse event on a component at `pos`, pressed at `down`. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, std::optional<juce::Point<float>> down = {},
                                 juce::ModifierKeys mods = {}, int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, down.value_or (pos), now, clicks, dragged);
}

/** Counts the change messages a broadcaster delivers. */
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { b.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

} // namespace orvantis::test
