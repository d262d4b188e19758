#pragma once

// Helpers of the loading, upkeep, auto-mix and recording tests.

#include "LiveTestSupport.h"

#include "library/StemKind.h"
#include "stems/StemCache.h"
#include "support/AudioFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <deque>

namespace orvantis::test
{

/** Catches what `AppState::showError` would put in a message box. */
struct ScopedErrors
{
    ScopedErrors() { AppState::errorPresenter = [this] (const juce::String& m) { shown.add (m); }; }
    ~ScopedErrors() { AppState::errorPresenter = nullptr; }
    juce::StringArray shown;
};

/** Delayed calls of the controller kept by the test and run when the test's
    clock reaches them, so hold timings need no waiting. */
struct DelayedCalls
{
    struct Call
    {
        std::uint32_t at;
        std::function<void()> fn;
    };

    /** Installs itself as the controller's delayed-call hook. */
    void install (LiveRig& rig)
    {
        rig.live->callAfter = [this, &rig] (int delayMs, std::function<void()> fn)
        { calls.push_back ({ rig.nowMs + (std::uint32_t) delayMs, std::move (fn) }); };
    }

    /** Moves the rig's clock on and runs every call that is due by then. */
    void advance (LiveRig& rig, std::uint32_t ms)
    {
        rig.advance (ms);
        runDue (rig.nowMs);
    }

    void runDue (std::uint32_t nowMs)
    {
        for (auto it = calls.begin(); it != calls.end();)
        {
            if ((std::int32_t) (nowMs - it->at) >= 0)
            {
                auto fn = std::move (it->fn);
                it = calls.erase (it);
                fn();
            }
            else
            {
                ++it;
            }
        }
    }

    std::deque<Call> calls;
};

/** Writes a complete stem set for a track into the data folder's stem cache:
    one FLAC file per kind, each with its own signal. */
inline void writeStems (const juce::String& id, const std::vector<StemKind>& kinds, double seconds)
{
    const auto folder = StemCache::folder (id);
    ASSERT_TRUE (folder.createDirectory());
    const int frames = (int) (seconds * 44100.0);
    int seed = 1;
    for (auto kind : kinds)
    {
        const auto file = StemCache::file (id, kind);
        file.deleteFile();
        const auto signal = testSignal (frames, seed++, false);
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        ASSERT_TRUE (stream->openedOk());
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        const float* channels[2] = { signal.data(), signal.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 2, frames));
    }
}

inline const std::vector<StemKind>& fourKinds()
{
    static const std::vector<StemKind> k { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    return k;
}

inline const std::vector<StemKind>& sixKinds()
{
    // The stem cache's order: guitar and piano come before other.
    static const std::vector<StemKind> k { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::guitar,
                                           StemKind::piano, StemKind::other };
    return k;
}

} // namespace orvantis::test
