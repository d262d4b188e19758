// Auto-mix on the live decks: a saved mix of sox click tracks played by the
// controller's timer work alternating with 16 ms blocks of the stepping test
// device (deterministic and faster than real time), the run's description, the
// beat alignment of the incoming track, loads by hand, starts and stops.

#include "LiveLoadTestSupport.h"

#include "engine/DeckEngine.h"
#include "support/AnalyticsCapture.h"

#include <atomic>
#include <cmath>

using namespace orvantis::test;
using orvantis::Mix;
using orvantis::MixEntry;
using orvantis::TransitionPreset;
using orvantis::TransitionSpec;

namespace
{
    // Points both stem model variables at files that do not exist, so a model installed on the
    // machine cannot change the result. The folder comes first because the paths are built from
    // it, and a test declares this before its LiveRig so that the app starts with the variables
    // set.
    struct NoModels
    {
        ScopedTempFolder none { "orvantis-no-models" };
        ScopedEnv model4 { "ORVANTIS_STEM_MODEL", (none / "none4.onnx").getFullPathName() };
        ScopedEnv model6 { "ORVANTIS_STEM_MODEL_6S", (none / "none6.onnx").getFullPathName() };
    };

    TrackSpec clicks (const char* id, int bpm, int seconds)
    {
        TrackSpec t;
        t.id = id;
        t.file = clickTrack (bpm, seconds);
        t.bpm = bpm;
        t.duration = seconds;
        return t;
    }

    /** Three 20 s click tracks at 120, 124 and 128 BPM, and the standard tracks. */
    std::vector<TrackSpec> mixTracks()
    {
        auto v = standardTracks();
        v.push_back (clicks ("C120", 120, 20));
        v.push_back (clicks ("C124", 124, 20));
        v.push_back (clicks ("C128", 128, 20));
        return v;
    }

    // The preset and bars describe the transition out of this entry into the next one, so on a
    // mix's last entry they have no effect. Each call makes a fresh id, which lets one track
    // appear in several entries.
    MixEntry entry (const char* track, TransitionPreset preset = TransitionPreset::bassSwap, int bars = 4)
    {
        MixEntry e;
        e.id = juce::Uuid().toDashedString().toUpperCase();
        e.track = track;
        e.transition = TransitionSpec (preset, bars, orvantis::TempoMatcher::RampMode::ramp);
        return e;
    }

    // Puts the mix straight into the library in memory. `followTempo` is off, so the whole run
    // keeps `master`, and a deck's tempo is master / track BPM: 124 / 120 = 1.0333 for C120.
    void addMix (LiveRig& rig, const char* id, std::vector<MixEntry> entries, double master = 124.0)
    {
        Mix m;
        m.id = id;
        m.name = id;
        m.masterBPM = master;
        m.followTempo = false;
        m.entries = std::move (entries);
        rig.app->library.mixes.push_back (std::move (m));
    }

    /** One 16 ms period: a device block, then the controller's timer work. */
    void period (LiveRig& rig)
    {
        // 706 samples are 16.01 ms at 44100 Hz, so audio and clock stay together to about 36 ms
        // over 4000 periods. The block comes first, so the timer work sees the positions that it
        // produced.
        rig.step (706, 706);
        rig.advance (16);
        rig.live->timerStep();
    }

    /** Key lock off: the decks resample, which keeps the many blocks cheap. */
    void noKeyLock (LiveRig& rig)
    {
        for (int d = 0; d < 2; ++d)
        {
            rig.live->decks[(size_t) d].keyLock = false;
            // Changing the flag alone does not reach the engine; applyMixer() passes it on.
            rig.live->applyMixer (d);
        }
    }

    /** Seconds from deck `follower`'s beat phase to deck `leader`'s, read from the
        audio thread's snapshots projected to the same engine sample. */
    std::optional<double> phaseErrorSeconds (LiveRig& rig, int leader, int follower)
    {
        auto& L = rig.deck (leader);
        auto& F = rig.deck (follower);
        // Either clock can be missing, for instance while a deck has not rendered yet; the caller
        // then skips this measurement.
        const auto cl = L.renderClock();
        const auto cf = F.renderClock();
        if (! cl || ! cf || ! L.grid || ! F.grid)
            return std::nullopt;
        // The two snapshots may come from different blocks. Both positions are moved on to the
        // later sample at their own rate, otherwise the block distance would look like a phase
        // error.
        const auto sample = std::max (cl->sample, cf->sample);
        const double pl = cl->position + (double) (sample - cl->sample) / 44100.0 * cl->rate;
        const double pf = cf->position + (double) (sample - cf->sample) / 44100.0 * cf->rate;
        const double bl = L.grid->beatAt (pl), bf = F.grid->beatAt (pf);
        double diff = (bl - std::floor (bl)) - (bf - std::floor (bf));
        // Wraps the difference to half a beat either way: phases 0.95 and 0.05 differ by 0.9,
        // which becomes -0.1.
        diff -= std::round (diff);
        // Converts beats to seconds as heard: 0.1 beat of a 120 BPM leader at rate 1.0333 is 0.1 *
        // 0.5 / 1.0333 = 0.048 s. A positive result means the leader is ahead.
        return diff * L.grid->secondsPerBeatAt (pl) / cl->rate;
    }

    /** Holds both decoding threads of the engine until released, so a load stays
        undecoded for as long as a test needs. */
    struct DecodeBlocker
    {
        explicit DecodeBlocker (juce::ThreadPool& pool)
        {
            // One job per decoding thread. With a single job the other thread would still decode
            // the load.
            for (int i = 0; i < 2; ++i)
                pool.addJob ([this]
                             {
                                 ++holding;
                                 while (! released.load())
                                     juce::Thread::sleep (1);
                                 --holding;
                             });
            // Returns once both threads are held, so a load started afterwards cannot slip
            // through. On a pool that cannot run two jobs at once this would wait forever.
            while (holding.load() < 2)
                juce::Thread::sleep (1);
        }

        // The jobs read `released` until they see it: they must be gone first.
        ~DecodeBlocker()
        {
            released = true;
            while (holding.load() > 0)
                juce::Thread::sleep (1);
        }

        std::atomic<int> holding { 0 };
        std::atomic<bool> released { false };
    };
}

TEST (LiveAutoMix, ThreeTracksWithEchoOutAndBassSwapPlayThroughInStep)
{
    NoModels models;
    LiveRig rig (mixTracks());
    auto& live = *rig.live;
    noKeyLock (rig);
    addMix (rig, "MIX", { entry ("C120", TransitionPreset::echoOut, 2), entry ("C124", TransitionPreset::bassSwap, 4), entry ("C128") });

    live.startAutoMix ("MIX", 0);
    ASSERT_TRUE (live.autoMix.has_value());
    // A copy, because the run and its own timeline are gone once the mix ends.
    const auto timeline = live.autoMix->timeline;
    ASSERT_EQ (timeline.regions.size(), 2u);
    // C120 lasts 20 s at 120 BPM, which is 10 bars, so its 2-bar echo-out starts at bar 8.
    EXPECT_DOUBLE_EQ (timeline.regions[0].startBar, 8.0);
    // C124 enters at bar 8 and has 10 whole bars (20 * 124 / 240 = 10.33), so its 4-bar transition
    // starts at 8 + 10 - 4 = 14.
    EXPECT_DOUBLE_EQ (timeline.regions[1].startBar, 14.0);
    EXPECT_EQ (rig.app->screen, Screen::LiveDecks);
    EXPECT_EQ (rig.state (0).trackId, "C120");
    EXPECT_EQ (rig.state (1).trackId, "C124");
    EXPECT_NEAR (rig.deck (0).tempo, 124.0 / 120.0, 1e-12);
    EXPECT_NEAR (rig.deck (1).tempo, 1.0, 1e-12);
    EXPECT_TRUE (rig.state (0).synced);
    // The loop below runs faster than real time and would overtake a decode still in progress, so
    // both decks must be ready first.
    ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (0)));
    ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (1)));

    juce::StringArray descriptions;      // every 100 ms
    std::vector<double> armedSecondsToGo;
    std::vector<double> phaseErrors;
    std::optional<double> deferredLoadBar;
    bool echoHeard = false;
    std::uint32_t lastSample = 0;

    int previousIndex = 0;
    bool previousTransition = false, previousPending = false;
    // 4000 periods are 64 s, while the mix takes about 48 s: C128 enters at bar 14, lasts 10.67
    // bars, and a bar is 1.935 s at 124 BPM. The limit turns a run that gets stuck into a failure
    // instead of a hang.
    for (int n = 0; n < 4000 && live.autoMix; ++n)
    {
        period (rig);
        const auto elapsedMs = (std::uint32_t) n * 16u;
        // The run can end inside period(), and the reference taken below needs a live one.
        if (! live.autoMix)
            break;
        // Samples when the elapsed time enters a new 100 ms slot: 96 ms is still slot 0, 112 ms is
        // slot 1. The first period needs its own condition because `lastSample` starts in slot 0
        // too.
        if (elapsedMs / 100 != lastSample / 100 || n == 0)
            descriptions.add (live.autoMixDescription());
        lastSample = elapsedMs;

        const auto& run = *live.autoMix;
        const int v = run.deck;
        // The outgoing deck's place in bars of the mix: its anchor bar plus the track time since
        // the anchor, at 240 / BPM seconds per bar. C124 two seconds past its anchor is at 8 + 2 *
        // 124 / 240 = 9.03.
        const double b = timeline.items[(size_t) run.index].anchorBar
                       + (rig.deck (v).position() - timeline.items[(size_t) run.index].anchorTime)
                             * timeline.items[(size_t) run.index].trackBPM / 240.0;

        // Taken on the change to true, so each transition adds one value. Bars become seconds at
        // the master tempo, 240 / 124 = 1.935 s each.
        if (run.inTransition && ! previousTransition)
            armedSecondsToGo.push_back ((timeline.regions[(size_t) run.index].startBar - b) * 240.0 / 124.0);

        // Phase is measured from a quarter bar after the region's start, when the incoming deck
        // should be running.
        if (run.inTransition && b > timeline.regions[(size_t) run.index].startBar + 0.25)
        {
            if (auto e = phaseErrorSeconds (rig, v, 1 - v))
                phaseErrors.push_back (*e);
            // The first transition is the echo-out. One period with the echo set is enough, so the
            // flag stays true once it has been seen.
            if (run.index == 0)
                echoHeard = echoHeard || rig.deck (0).transitionEcho.load() == 45.0f;
        }

        // The pending flag has just dropped, which means the held-back entry went onto the freed
        // deck in this period.
        if (previousPending && ! run.pendingLoad)
        {
            deferredLoadBar = b;
            // Faster than real time, the decode of the deferred entry must be
            // given the time a real bar would give it.
            EXPECT_TRUE (LiveRig::waitDecoded (rig.deck (run.pendingDeck)));
        }
        EXPECT_GE (run.index, previousIndex);
        previousIndex = run.index;
        previousTransition = run.inTransition;
        previousPending = run.pendingLoad;
    }

    descriptions.add (live.autoMixDescription());
    EXPECT_FALSE (live.autoMix.has_value()) << "the run ends with the last track";
    EXPECT_EQ (descriptions[descriptions.size() - 1], "off");
    EXPECT_FALSE (rig.deck (0).isPlaying());
    EXPECT_FALSE (rig.deck (1).isPlaying());

    // The run as the description shows it, state by state.
    juce::StringArray states;
    // Cuts the deck details off each description and merges equal neighbours, leaving the sequence
    // of run states. A state shorter than the 100 ms sampling could be missed.
    for (const auto& d : descriptions)
    {
        const auto head = d.upToFirstOccurrenceOf (" |", false, false);
        if (states.isEmpty() || states[states.size() - 1] != head)
            states.add (head);
    }
    // "next 1" appears while a transition runs, and "pending 2" while entry 2 waits for the deck
    // freed by the echo-out. After the second hand-over nothing is pending, as there is no fourth
    // entry.
    EXPECT_EQ (states, juce::StringArray ({ "index 0 deck 0 next 0 pending -", "index 0 deck 0 next 1 pending -",
                                            "index 1 deck 1 next 0 pending 2", "index 1 deck 1 next 0 pending -",
                                            "index 1 deck 1 next 1 pending -", "index 2 deck 0 next 0 pending -", "off" }))
        << states.joinIntoString ("\n");
    EXPECT_TRUE (descriptions[0].startsWith ("index 0 deck 0 next 0 pending - | A Title C120 play 1 t 0.0 rate 1.0333 lv "))
        << descriptions[0];
    EXPECT_TRUE (descriptions[0].contains ("| B Title C124 play 0 t 0.0 rate 1.0000 lv ")) << descriptions[0];
    EXPECT_TRUE (descriptions[0].endsWith (" | order: Title C120 > Title C124 > Title C128")) << descriptions[0];
    bool sawEchoOutGains = false;
    for (const auto& d : descriptions)
        sawEchoOutGains = sawEchoOutGains || (d.startsWith ("index 0 deck 0 next 1") && d.contains ("lv 0."));
    EXPECT_TRUE (sawEchoOutGains) << "the transition's stem gains are shown";

    // Armed about a second ahead of each region.
    ASSERT_EQ (armedSecondsToGo.size(), 2u);
    // Arming happens on the first timer step less than a second ahead. Steps are 16 ms apart, so
    // the lower bound leaves room for about three of them.
    for (double s : armedSecondsToGo)
    {
        EXPECT_LT (s, 1.0);
        EXPECT_GT (s, 0.95);
    }

    // The echo-out's freed deck waits two bars after the hand-over (bar 10).
    EXPECT_TRUE (echoHeard);
    ASSERT_TRUE (deferredLoadBar.has_value());
    EXPECT_GE (*deferredLoadBar, 12.0);
    // A tenth of a bar is 0.19 s, about 12 periods.
    EXPECT_LT (*deferredLoadBar, 12.1);

    // The incoming clicks land on the outgoing beats.
    ASSERT_GT (phaseErrors.size(), 100u);
    for (double e : phaseErrors)
        ASSERT_LT (std::abs (e), 0.002) << e;
}

TEST (LiveAutoMix, OneEntryPlaysToItsEndAndNeverStopsWhileDecoding)
{
    NoModels models;
    LiveRig rig (mixTracks());
    auto& live = *rig.live;
    noKeyLock (rig);
    addMix (rig, "ONE", { entry ("A120") });

    {
        // While the track decodes its duration reads 0: the end test must wait.
        DecodeBlocker blocker (rig.app->engine.getDecodePool());
        // Started while both decoding threads are held, so the deck has its track but no media
        // yet.
        live.startAutoMix ("ONE", 0);
        ASSERT_TRUE (live.autoMix.has_value());
        EXPECT_EQ (rig.deck (0).duration(), 0.0);
        period (rig);
        period (rig);
        EXPECT_TRUE (live.autoMix.has_value()) << "stopped while the track was decoding";
        EXPECT_FALSE (rig.deck (0).isPlaying()) << "the engine says so until the media is ready";
        EXPECT_TRUE (rig.deck (0).pendingPlaying) << "but it was started";
    }
    // The blocker's scope has ended, so the decoding threads are free again and the load can
    // finish.
    ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (0)));
    // With a single entry there is nothing to prepare, so deck B stays empty and stopped.
    EXPECT_NE (live.autoMixDescription().indexOf ("| B - play 0"), -1) << live.autoMixDescription();

    // One second of audio is about 60 periods, which is why the loop must take more than 50 and
    // gets at most 200.
    rig.deck (0).seek (rig.deck (0).duration() - 1.0);
    int periods = 0;
    while (live.autoMix && periods < 200)
    {
        period (rig);
        ++periods;
    }
    EXPECT_FALSE (live.autoMix.has_value());
    EXPECT_GT (periods, 50) << "it played the last second";
    EXPECT_FALSE (rig.deck (0).isPlaying());
    EXPECT_EQ (live.autoMixDescription(), "off");
}

TEST (LiveAutoMix, StartAtALaterEntryAndFailedStarts)
{
    NoModels models;
    LiveRig rig (mixTracks());
    auto& live = *rig.live;
    AnalyticsCapture capture (rig.app->settings());

    auto second = entry ("C124");
    second.cueIn = 2.0;   // bars after the first beat
    addMix (rig, "MIX", { entry ("C120"), second, entry ("C128") });
    addMix (rig, "HOLE", { entry ("C120"), entry ("NOT-A-TRACK") });
    addMix (rig, "EMPTY", {});

    // Covers an unknown mix, a mix with a missing track, an empty one, and start entries just past
    // either end of a three-entry mix.
    struct Failed { const char* mix; int start; bool event; };
    for (const auto& f : { Failed { "NO-SUCH-MIX", 0, false }, Failed { "HOLE", 0, true }, Failed { "EMPTY", 0, true },
                           Failed { "MIX", 3, true }, Failed { "MIX", -1, true } })
    {
        SCOPED_TRACE (juce::String (f.mix) + " " + juce::String (f.start));
        live.startAutoMix (f.mix, f.start);
        EXPECT_FALSE (live.autoMix.has_value());
        // The same rig serves all the cases, so anything a failed start left behind would also
        // show in the next ones.
        EXPECT_EQ (rig.state (0).trackId, "") << "the decks are left alone";
        EXPECT_EQ (rig.app->screen, Screen::Library);
    }

    live.startAutoMix ("MIX", 1);
    ASSERT_TRUE (live.autoMix.has_value());
    EXPECT_EQ (live.autoMix->index, 1);
    // The run begins on deck 0 whichever entry it starts from, and the following entry goes onto
    // deck 1.
    EXPECT_EQ (live.autoMix->deck, 0);
    EXPECT_EQ (live.autoMix->trackIds, juce::StringArray ({ "C120", "C124", "C128" }));
    EXPECT_EQ (rig.state (0).trackId, "C124");
    EXPECT_EQ (rig.state (1).trackId, "C128");
    // Two bars of C124 are 2 * 240 / 124 = 3.87 s. No device block has run yet, so the position is
    // still exact.
    EXPECT_NEAR (rig.deck (0).position(), 2.0 * 240.0 / 124.0, 1e-9) << "where the transition into it starts";
    EXPECT_TRUE (rig.deck (0).isPlaying());
    EXPECT_FALSE (rig.deck (1).isPlaying());

    ASSERT_TRUE (capture.sync());
    juce::StringArray tracks;
    for (auto& e : capture.events())
        if (e.name == "auto_mix_start")
            tracks.add (e.params["tracks"].toString());
    // One event per start of a mix that exists, with its number of entries: 2 for HOLE, 0 for
    // EMPTY, 3 for both bad start entries and 3 for the good start. The unknown mix sends none.
    EXPECT_EQ (tracks, juce::StringArray ({ "2", "0", "3", "3", "3" }));
}

TEST (LiveAutoMix, LoadsByHandDuringARun)
{
    NoModels models;
    LiveRig rig (mixTracks());
    auto& live = *rig.live;
    addMix (rig, "MIX", { entry ("C120"), entry ("C124", TransitionPreset::drumSwap, 2), entry ("C128") });
    live.startAutoMix ("MIX", 0);
    ASSERT_TRUE (live.autoMix.has_value());
    // Refers into the running mix, so it is valid until the run stops. The test sets its fields by
    // hand to reach states that would otherwise need many periods of playing.
    auto& run = *live.autoMix;

    live.userLoad ("T128", 0);
    EXPECT_EQ (rig.state (0).status, utf8 ("Deck A is playing the mix \xe2\x80\x94 load onto deck B to change what's next"));
    EXPECT_EQ (rig.state (0).trackId, "C120");

    run.inTransition = true;
    live.userLoad ("T128", 1);
    EXPECT_EQ (rig.state (1).status, "Wait for the transition to finish, then load the next track");
    EXPECT_EQ (rig.state (1).trackId, "C124");
    run.inTransition = false;

    // These leftovers belong to the entry being replaced. A load by hand has to clear them, or the
    // new track would start with the old one's gains, offset and waiting load.
    run.pendingLoad = true;
    run.stemGains[1][orvantis::StemKind::vocals] = 0.5;
    run.offsetBars[1] = 3;
    live.userLoad ("T128", 1);
    EXPECT_EQ (rig.state (1).status, "Up next in the mix");
    EXPECT_EQ (rig.state (1).trackId, "T128");
    // The dropped track takes the place of entry 1 and leaves its neighbours alone.
    EXPECT_EQ (run.trackIds, juce::StringArray ({ "C120", "T128", "C128" }));
    EXPECT_EQ (run.transitions.size(), 2u);
    EXPECT_EQ (run.transitions[1].preset, TransitionPreset::drumSwap) << "the transition into it stays";
    EXPECT_EQ (run.offsetBars[1], 0);
    EXPECT_TRUE (run.stemGains[1].empty());
    EXPECT_FALSE (run.pendingLoad);
    EXPECT_EQ (run.timeline.items[1].trackBPM, 128.0) << "the timeline was rebuilt";
    EXPECT_TRUE (rig.state (1).synced);
    // T128 is matched to the mix's master tempo: 124 / 128 = 0.96875.
    EXPECT_NEAR (rig.deck (1).tempo, 124.0 / 128.0, 1e-12);

    // During the last entry a drop appends a new entry with a bass swap.
    run.index = 2;
    // Entries alternate between the decks from deck 0 on, so entry 2 plays on deck 0 and deck 1 is
    // the free one.
    run.deck = 0;
    live.userLoad ("T122", 1);
    EXPECT_EQ (run.trackIds, juce::StringArray ({ "C120", "T128", "C128", "T122" }));
    // Four entries have three transitions between them; the new one gets its preset's default
    // length.
    ASSERT_EQ (run.transitions.size(), 3u);
    EXPECT_EQ (run.transitions[2].preset, TransitionPreset::bassSwap);
    EXPECT_EQ (run.transitions[2].bars, orvantis::presetDefaultBars (TransitionPreset::bassSwap));
    EXPECT_EQ (run.cues.size(), 4u);
    EXPECT_EQ (run.timeline.items.size(), 4u);
    EXPECT_EQ (rig.state (1).trackId, "T122");

    EXPECT_EQ (rig.app->library.mix ("MIX")->entries.size(), 3u) << "the saved mix is never changed";
}

TEST (LiveAutoMix, StopLeavesBothDecksPlayingAtFullStems)
{
    NoModels models;
    LiveRig rig (mixTracks());
    auto& live = *rig.live;
    noKeyLock (rig);
    addMix (rig, "MIX", { entry ("C120", TransitionPreset::echoOut, 2), entry ("C124") });
    live.startAutoMix ("MIX", 0);
    ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (0)));
    ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (1)));

    // Into the transition, past its start.
    rig.deck (0).seek (15.0);
    // The transition is armed ahead of its region, so the flag alone is not enough: 16.5 s is half
    // a second past the start. Getting there takes about 91 periods at rate 1.0333, well under the
    // limit.
    for (int n = 0; n < 200 && ! (live.autoMix->inTransition && rig.deck (0).position() > 16.5); ++n)
        period (rig);
    ASSERT_TRUE (live.autoMix->inTransition);
    ASSERT_TRUE (rig.deck (1).isPlaying());
    EXPECT_EQ (rig.deck (0).transitionEcho.load(), 45.0f);
    EXPECT_TRUE (rig.state (0).mixStemGains.has_value());
    // Kept for the comparison after the stop, which must not make either deck's tempo jump.
    const double rateA = rig.deck (0).tempo, rateB = rig.deck (1).tempo;
    rig.live->crossfader = 0.3;   // a crossfader the run does not own

    live.stopAutoMix();
    EXPECT_FALSE (live.autoMix.has_value());
    for (int d = 0; d < 2; ++d)
    {
        SCOPED_TRACE (d);
        EXPECT_TRUE (rig.deck (d).isPlaying());
        // The checks run for the incoming deck as well: its stems were being faded by the
        // transition, so without a reset it could stay partly silent.
        EXPECT_TRUE (rig.deck (d).voiceGains.empty());
        EXPECT_FLOAT_EQ (rig.deck (d).trackGain.load(), 1.0f);
        EXPECT_FALSE (rig.state (d).mixStemGains.has_value());
        EXPECT_EQ (rig.deck (d).transitionEcho.load(), 0.0f);
        EXPECT_EQ (rig.deck (d).transitionEchoBeats.load(), 0.75f);
    }
    EXPECT_EQ (rig.deck (0).tempo, rateA);
    EXPECT_EQ (rig.deck (1).tempo, rateB);
    EXPECT_EQ (rig.live->crossfader, 0.3);

    live.stopAutoMix();   // none running: nothing
    EXPECT_EQ (live.autoMixDescription(), "off");
}

TEST (LiveAutoMix, PausingBetweenTransitionsWaitsAndPausingTheOutgoingDeckHandsOver)
{
    NoModels models;
    LiveRig rig (mixTracks());
    auto& live = *rig.live;
    noKeyLock (rig);
    addMix (rig, "MIX", { entry ("C120"), entry ("C124"), entry ("C128") });
    live.startAutoMix ("MIX", 0);
    ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (0)));
    ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (1)));   // the incoming deck must be able to start on time

    // Paused a little before the region: the run waits.
    rig.deck (0).seek (11.5);   // region 0 at bar 6 = 12 s into C120
    live.togglePlay (0);
    // 60 periods are 0.96 s, longer than the time left to the region, so a run that ignored the
    // pause would have started the transition.
    for (int n = 0; n < 60; ++n)
        period (rig);
    EXPECT_FALSE (live.autoMix->inTransition);
    EXPECT_EQ (live.autoMix->index, 0);

    live.togglePlay (0);
    for (int n = 0; n < 80 && ! live.autoMix->inTransition; ++n)
        period (rig);
    ASSERT_TRUE (live.autoMix->inTransition);
    // Another 80 periods are 1.28 s, enough to pass the region's start about half a second away,
    // so the incoming deck is running before the next pause.
    for (int n = 0; n < 80; ++n)
        period (rig);
    ASSERT_TRUE (rig.deck (1).isPlaying());

    // Pausing the outgoing deck ends the transition at once.
    live.togglePlay (0);
    // A single timer step has to do the whole hand-over: index, deck, end of the transition and
    // the next load.
    period (rig);
    EXPECT_EQ (live.autoMix->index, 1);
    EXPECT_EQ (live.autoMix->deck, 1);
    EXPECT_FALSE (live.autoMix->inTransition);
    EXPECT_TRUE (rig.deck (1).isPlaying());
    // After this bass swap the freed deck is loaded in the same step, unlike the echo-out, which
    // holds the load back for two bars.
    EXPECT_EQ (rig.state (0).trackId, "C128") << "the freed deck has the entry after next";
}
