// The controller's periodic upkeep: a playing deck swapped over to its stems in
// place, beat-grid edits reaching a loaded deck, a locked deck following its
// partner's tempo, and the timer's capped interval; on the stepping test device
// with a clock the test moves.

#include "LiveLoadTestSupport.h"

#include "engine/DeckEngine.h"

using namespace orvantis::test;
using orvantis::StemKind;

namespace
{
    /** No model anywhere: loads queue no split. */
    struct NoModels
    {
        // The folder comes first because members initialise in declaration order and both guards
        // build their paths from it; nothing here creates the files they name.
        ScopedTempFolder none { "orvantis-no-models" };
        ScopedEnv model4 { "ORVANTIS_STEM_MODEL", (none / "none4.onnx").getFullPathName() };
        ScopedEnv model6 { "ORVANTIS_STEM_MODEL_6S", (none / "none6.onnx").getFullPathName() };
    };

    /** Loads two tracks through the controller and plays both. */
    void loadAndPlay (LiveRig& rig, const char* a, const char* b)
    {
        rig.live->load (a, 0, false);
        rig.live->load (b, 1, false);
        // A failed ASSERT returns from this helper only, so the calling test still goes on to run
        // its case.
        ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (0)));
        ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (1)));
        rig.live->togglePlay (0);
        rig.live->togglePlay (1);
        rig.step (1024, 512);
    }

    /** Moves the clock on by `ms` and runs one tick. */
    void tickAfter (LiveRig& rig, std::uint32_t ms)
    {
        rig.advance (ms);
        rig.live->tick (ms / 1000.0);
    }
}

// A deck playing an unsplit track whose stems then appear on disk: the once-a-
// second check reloads it with its stems where it was, at its rate, playing,
// with its beat loop back; later a six-stem split replaces the four stems.
TEST (LiveUpkeep, StemSwapInPlaceKeepsPositionRatePlayAndLoop)
{
    // Declared before the rig so the variables are set while the rig is built and still set when
    // it is destroyed.
    NoModels models;
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& s = rig.state (0);
    auto& D = rig.deck (0);

    live.load ("A120", 0, false);
    ASSERT_TRUE (LiveRig::waitDecoded (D));
    ASSERT_FALSE (D.hasStems);
    D.seek (30.0);
    live.setPitch (0, 5.0);
    live.togglePlay (0);
    rig.step (2048, 512);
    live.toggleLoop (0, 4);
    ASSERT_TRUE (s.loopStart.has_value());
    // Copied now, so the checks after each swap compare with the loop as first set, whatever
    // s.loopStart holds by then.
    const double loopStart = *s.loopStart;
    const double loopEnd = loopStart + 2.0;   // four beats at 120 BPM
    s.stemMutes[0] = true;                    // left over from before the swap

    tickAfter (rig, 1001);   // the first check finds nothing on disk
    ASSERT_FALSE (D.hasStems);

    // The order matters: the first pass takes the deck from no stems to four, the second from four
    // to six, starting from the state the first one left.
    for (const auto& kinds : { fourKinds(), sixKinds() })
    {
        SCOPED_TRACE (kinds.size());
        writeStems ("A120", kinds, 40.0);
        rig.app->library.track ("A120")->stemStatus = orvantis::StemStatus::ready;

        rig.step (512, 512);
        // No audio is stepped between this reading and the check after the swap, so the allowed
        // drift is one 512-frame block at rate 1.05, about 0.0122 s of track.
        const double before = D.position();
        tickAfter (rig, 500);
        EXPECT_EQ (D.stemKinds.size(), kinds == fourKinds() ? 0u : 4u) << "only the once-a-second tick swaps";

        // 500 + 501 ms makes 1001 ms since the last check, just past the second; the tick before
        // was still short of it.
        tickAfter (rig, 501);
        ASSERT_TRUE (D.hasStems);
        EXPECT_EQ (D.stemKinds, kinds);
        EXPECT_NEAR (D.position(), before, 512.0 / 44100.0 * 1.05 + 1e-9) << "within one block";
        EXPECT_DOUBLE_EQ (D.tempo, 1.05);
        EXPECT_DOUBLE_EQ (D.rate.load(), 1.05);
        EXPECT_TRUE (D.isPlaying());
        EXPECT_EQ (s.stemMutes, (std::array<bool, 6> {}));
        // With four kinds, slots 0 to 3 must be audible and 4 and 5 silent. Slot 0 also shows that
        // the leftover mute does not reach the new gains.
        for (size_t k = 0; k < 6; ++k)
            EXPECT_EQ (D.stemGains[k].load() > 0.0f, k < kinds.size()) << k;

        ASSERT_TRUE (LiveRig::waitDecoded (D));
        // Read after the swap, so earlier wraps do not count. Three seconds at 1.05 cover 3.15 s
        // of track, which must wrap a 2 s loop at least once.
        const int wraps = D.loopWraps.load();
        rig.step (44100 * 3, 512);   // longer than the 2 s loop at rate 1.05
        EXPECT_GT (D.loopWraps.load(), wraps) << "the beat loop is back";
        EXPECT_TRUE (D.isPlaying());
        EXPECT_GE (D.position(), loopStart - 1e-6);
        EXPECT_LE (D.position(), loopEnd + 1e-6);
    }

    // The same set once more changes nothing.
    auto media = D.media;
    // Over a second passes, so the check is due; the same media afterwards means it left the deck
    // alone rather than that it had to wait.
    tickAfter (rig, 1001);
    EXPECT_EQ (D.media, media);
}

TEST (LiveUpkeep, TickEdgeCasesWithTheInjectedClock)
{
    struct Case
    {
        const char* name;
        std::function<void (LiveRig&)> run;
    };

    // Each case gets a fresh rig with A120 playing on deck 0 and B120 on deck 1, so pitch and lock
    // changes do not carry over.
    const Case cases[] = {
        { "a locked deck follows a 0.1 % rise within a tick and re-aligns 250 ms later",
          [] (LiveRig& rig)
          {
              auto& live = *rig.live;
              live.setSyncLock (1, true);
              ASSERT_TRUE (rig.state (1).syncLock);
              tickAfter (rig, 16);
              ASSERT_EQ (live.resyncAt[1], 0u);

              live.setPitch (0, 0.1);
              tickAfter (rig, 16);
              EXPECT_NEAR (rig.deck (1).tempo, 1.001, 1e-9);
              EXPECT_NEAR (rig.state (1).pitch, 0.1, 1e-6);
              // resyncAt holds a clock time, with 0 for nothing pending; the ticks of 249 and 1 ms
              // below put the boundary at exactly 250.
              const auto due = live.resyncAt[1];
              EXPECT_EQ (due, rig.nowMs + 250);

              tickAfter (rig, 249);
              EXPECT_EQ (live.resyncAt[1], due) << "not yet";
              tickAfter (rig, 1);
              EXPECT_EQ (live.resyncAt[1], 0u) << "re-aligned";
          } },
        { "the re-alignment waits while the partner is paused",
          [] (LiveRig& rig)
          {
              auto& live = *rig.live;
              live.setSyncLock (1, true);
              live.setPitch (0, 0.1);
              tickAfter (rig, 16);
              ASSERT_NE (live.resyncAt[1], 0u);
              live.togglePlay (0);
              // 400 ms is past the 250 ms due time, so only the paused partner holds the
              // re-alignment back; once it plays again, the next tick clears it.
              tickAfter (rig, 400);
              EXPECT_NE (live.resyncAt[1], 0u);
              live.togglePlay (0);
              rig.step (512, 512);
              tickAfter (rig, 16);
              EXPECT_EQ (live.resyncAt[1], 0u);
          } },
        { "a partner 12 % away widens the range to 16 and says so",
          [] (LiveRig& rig)
          {
              auto& live = *rig.live;
              live.setSyncLock (1, true);
              live.setPitch (0, 12.0);
              tickAfter (rig, 16);
              EXPECT_EQ (rig.state (1).pitchRange, 16.0);
              EXPECT_NEAR (rig.deck (1).tempo, 1.12, 1e-9);
              // The literal is split because the digits 1 and 6 would otherwise be read as part of
              // the \xb1 escape.
              EXPECT_EQ (rig.state (1).status, utf8 ("Pitch range widened to \xc2\xb1") + "16% to follow");
              EXPECT_EQ (settingsOnDisk (*rig.app)->getDoubleValue ("decks.pitchRangeB"), 16.0);
          } },
        { "a partner that lost its grid is not followed",
          [] (LiveRig& rig)
          {
              auto& live = *rig.live;
              live.setSyncLock (1, true);
              // Without a tempo, deck 0 loses its grid at the tick, so deck 1 stays at 1.0
              // although its partner's pitch is up 3 %.
              rig.app->library.track ("A120")->bpm.reset();
              live.setPitch (0, 3.0);
              tickAfter (rig, 16);
              EXPECT_FALSE (rig.deck (0).grid.has_value());
              EXPECT_DOUBLE_EQ (rig.deck (1).tempo, 1.0);
          } },
        { "no follow during a jog bend; at its end the base rate returns",
          [] (LiveRig& rig)
          {
              auto& live = *rig.live;
              live.setSyncLock (1, true);
              live.jog (1, 5.0);
              const double bent = rig.deck (1).tempo;
              EXPECT_DOUBLE_EQ (bent, 1.1);
              live.setPitch (0, 2.0);
              tickAfter (rig, 16);
              EXPECT_DOUBLE_EQ (rig.deck (1).tempo, bent);
              // This tick ends the bend; following is checked one tick later, and 1.02 shows that
              // the bend left nothing in the base rate.
              tickAfter (rig, 120);
              EXPECT_FALSE (live.jogBend[1].active);
              tickAfter (rig, 16);
              EXPECT_NEAR (rig.deck (1).tempo, 1.02, 1e-9) << "following again";
          } },
        { "no follow while an unlocked deck's partner moves",
          [] (LiveRig& rig)
          {
              rig.live->setPitch (0, 4.0);
              tickAfter (rig, 16);
              EXPECT_DOUBLE_EQ (rig.deck (1).tempo, 1.0);
          } },
        { "grid edits reach the deck at the next tick",
          [] (LiveRig& rig)
          {
              auto* t = rig.app->library.track ("B120");
              t->firstBeat = 0.125;
              t->gridAnchors = { { 8.0, 4.2 } };
              tickAfter (rig, 16);
              ASSERT_TRUE (rig.deck (1).grid.has_value());
              EXPECT_EQ (rig.deck (1).grid->firstBeat, 0.125);
              EXPECT_EQ (rig.deck (1).grid->anchors.size(), 1u);

              t->bpm = 126.0;
              tickAfter (rig, 16);
              EXPECT_EQ (rig.deck (1).bpm.load(), 126.0);

              t->bpm.reset();
              tickAfter (rig, 16);
              EXPECT_FALSE (rig.deck (1).grid.has_value());
              EXPECT_EQ (rig.deck (1).bpm.load(), 0.0);
          } },
        { "the timer's interval is capped at 0.1 s",
          [] (LiveRig& rig)
          {
              auto& s = rig.state (0);
              const double before = s.platterAngle;
              // A 700 ms gap counts as 0.1 s, so the angle grows by 20, not 140. The next 50 ms
              // add 10, for 30 in all: the 600 ms cut off are not made up later.
              rig.hiResMs += 700.0;
              rig.live->timerStep();
              EXPECT_NEAR (s.platterAngle - before, 200.0 * 0.1, 1e-9);
              rig.hiResMs += 50.0;
              rig.live->timerStep();
              EXPECT_NEAR (s.platterAngle - before, 200.0 * 0.15, 1e-9);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NoModels models;
        LiveRig rig (standardTracks());
        loadAndPlay (rig, "A120", "B120");
        c.run (rig);
    }
}
