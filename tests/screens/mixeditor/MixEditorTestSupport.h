#pragma once

#include "app/AppState.h"
#include "library/TrackId.h"
#include "screens/mixeditor/MixEditorController.h"
#include "support/AppStateDevices.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace orvantis::test
{

/** A temporary data folder with the application state and one mix editor
    controller over it; tracks are added as records (with a generated audio file
    where playback needs one). */
struct MixEditorFixture : DataFolderTest
{
    ScopedTempFolder audio { "orvantis-mixeditor-audio" };
    ScopedEnv screenEnv { "ORVANTIS_SCREEN", "" };
    ScopedEnv importEnv { "ORVANTIS_IMPORT", "" };
    ScopedEnv splitEnv { "ORVANTIS_DEMO_SPLIT", "" };

    std::unique_ptr<AppState> app = std::make_unique<AppState> (appStateDevices());
    std::unique_ptr<MixEditorController> controller = std::make_unique<MixEditorController> (*app);
    int viewChanges = 0, mixChanges = 0;

    void SetUp() override
    {
        controller->onViewChanged = [this] { ++viewChanges; };
        controller->onMixChanged = [this] { ++mixChanges; };
    }

    void TearDown() override
    {
        controller.reset();
        app.reset();
    }

    orvantis::Library& library() { return app->library; }

    /** A finished track record; `seconds` of audio whose level rises from 0 to
        0.6 over 20 s is written for it when `withFile` is set. */
    juce::String addTrack (const juce::String& title, std::optional<double> bpm, double seconds = 60.0,
                           bool withFile = false, double firstBeat = 0.0)
    {
        orvantis::Track t;
        t.id = orvantis::newTrackId();
        t.title = title;
        t.duration = seconds;
        t.bpm = bpm;
        t.firstBeat = firstBeat;
        t.analysis = orvantis::AnalysisState::done;
        t.path = audio.folder().getChildFile (title + ".wav").getFullPathName();
        if (withFile)
        {
            const int frames = (int) (seconds * 44100.0);
            std::vector<float> left ((size_t) frames);
            for (int i = 0; i < frames; ++i)
            {
                const double time = i / 44100.0;
                left[(size_t) i] = (float) (0.6 * std::min (time / 20.0, 1.0) * std::sin (2.0 * 3.141592653589793 * 330.0 * time));
            }
            EXPECT_TRUE (writeWav (juce::File (t.path), 44100.0, { left, left }, 16));
        }
        library().tracks.push_back (t);
        return t.id;
    }

    /** A mix of those tracks (through the library, so it is stored), made current. */
    juce::String addMix (const juce::String& name, const juce::StringArray& trackIds)
    {
        // One at a time, so the order is the given one and not the auto-mixer's.
        const auto id = library().newMix (name, {});
        for (const auto& t : trackIds)
            library().append (*library().mix (id), t);
        library().save();
        app->currentMixId = id;
        return id;
    }

    std::vector<orvantis::MixEntry>& entries() { return controller->mix()->entries; }

    juce::StringArray entryIds()
    {
        juce::StringArray ids;
        for (const auto& e : entries())
            ids.add (e.id);
        return ids;
    }

    std::string storedBytes() const { return data.folder().getChildFile ("library.json").loadFileAsString().toStdString(); }

    /** Lets timers and asynchronous messages run for a while. */
    static void pumpFor (int milliseconds)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        pumpMessagesUntil ([&] { return juce::Time::getMillisecondCounterHiRes() >= until; },
                           std::chrono::milliseconds (milliseconds + 1000));
    }
};

} // namespace orvantis::test
