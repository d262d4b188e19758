// The live controller's preferences, transport, pitch, sync and jog, against a
// real engine on the stepping test device, read back from the decks' atomics,
// settings.xml and library.json.

#include "LiveTestSupport.h"

#include "engine/DeckEngine.h"
#include "live/LiveTime.h"

using namespace orvantis::test;

namespace
{
    // Turns callback frames into seconds: a block of 4096 frames is about 0.093 s.
    const double sampleRate = 44100.0;

    /** Plays deck d and lets one 4096-frame callback run. */
    void playOneBlock (LiveRig& rig, int d)
    {
        // This is a toggle, so the deck has to be paused beforehand; on a playing deck the helper
        // would pause it. The step afterwards lets the audio side take up the start.
        rig.live->togglePlay (d);
        rig.step (4096);
    }

    /** The clock bases every timing case runs from: plain, and just before the
        32-bit millisecond counter wraps. */
    const std::uint32_t clockBases[] = { 1000000u, 0xFFFFFFFFu - 250u };
}

TEST (LivePreferences, FreshControllerStartsFromTheDefaults)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;

    for (int d = 0; d < 2; ++d)
    {
        SCOPED_TRACE (d);
        EXPECT_EQ (rig.state (d).index, d);
        EXPECT_EQ (rig.state (d).pitchRange, 8.0);
        EXPECT_TRUE (rig.state (d).keyLock);
        // The lock is held in three places, the controller's deck state, the engine's atomic and
        // the engine's own setting, and they have to agree from the start.
        EXPECT_TRUE (rig.deck (d).keyLock.load());
        EXPECT_TRUE (rig.deck (d).keyLockSetting);
        EXPECT_FLOAT_EQ (rig.deck (d).volume.load(), 0.85f);
        EXPECT_FLOAT_EQ (rig.deck (d).crossfaderGain.load(), 1.0f);
        EXPECT_FLOAT_EQ (rig.deck (d).trim.load(), 1.0f);
    }
    EXPECT_TRUE (live.quantize);
    EXPECT_EQ (live.faderFX, LiveDecks::off);
    EXPECT_FALSE (live.tempoBlend);
    EXPECT_EQ (live.cueMix, 0.0);
    EXPECT_EQ (live.cueVolume, 0.8);
    EXPECT_TRUE (live.previewInHeadphones);
    EXPECT_EQ (rig.app->engine.cueChannel.load(), -1);
    EXPECT_FLOAT_EQ (rig.app->engine.cueVolume.load(), 0.8f);
    EXPECT_FLOAT_EQ (rig.app->engine.cueMix.load(), 0.0f);
    EXPECT_EQ (LiveDecks::instance(), rig.live.get());

    // Puts a non-empty callback in place, so that finding it empty after the reset shows that the
    // destructor cleared it.
    rig.app->onLoadToDeck = [] (const juce::String&, int) {};
    rig.live.reset();
    EXPECT_EQ (LiveDecks::instance(), nullptr) << "the destructor clears the instance pointer";
    EXPECT_FALSE ((bool) rig.app->onLoadToDeck) << "and the load callback";
}

TEST (LivePreferences, StoredValuesAreReadWithTheirLimits)
{
    struct Case
    {
        const char* name;
        // The values are juce::var, so one table can hold numbers, switches and even text such as
        // "nan" for a numeric key.
        std::vector<std::pair<const char*, juce::var>> stored;
        std::function<void (LiveRig&)> check;
    };
    const Case cases[] = {
        { "out of range and off",
          { { "decks.pitchRangeA", 12.0 }, { "decks.pitchRangeB", 50.0 }, { "decks.faderFX", 7 },
            { "decks.keyLockB", false }, { "decks.cueVolume", 1.7 }, { "decks.cueMix", 0.25 },
            { "decks.cueChannel", 2 }, { "decks.quantize", false }, { "decks.tempoBlend", true },
            { "decks.previewInHeadphones", false } },
          [] (LiveRig& r)
          {
              EXPECT_EQ (r.state (0).pitchRange, 8.0) << "12 is no pitch range";
              EXPECT_EQ (r.state (1).pitchRange, 50.0);
              // The stored 7 is pulled back to the top index 3, and the -2 of the second case to
              // 0, whereas an unknown pitch range is replaced by the default and not by the
              // nearest range.
              EXPECT_EQ (r.live->faderFX, 3);
              EXPECT_FALSE (r.state (1).keyLock);
              EXPECT_FALSE (r.deck (1).keyLock.load());
              EXPECT_TRUE (r.deck (0).keyLock.load());
              // The controller keeps the stored 1.7 as it was read; the limit of 1.0 is applied on
              // the way to the engine. setCueVolume differs, as it limits the value before it is
              // stored.
              EXPECT_EQ (r.live->cueVolume, 1.7);
              EXPECT_FLOAT_EQ (r.app->engine.cueVolume.load(), 1.0f);
              EXPECT_FLOAT_EQ (r.app->engine.cueMix.load(), 0.25f);
              EXPECT_EQ (r.app->engine.cueChannel.load(), 2);
              EXPECT_FALSE (r.live->quantize);
              EXPECT_TRUE (r.live->tempoBlend);
              EXPECT_FALSE (r.live->previewInHeadphones);
          } },
        { "in range",
          { { "decks.pitchRangeA", 16.0 }, { "decks.faderFX", -2 }, { "decks.cueMix", "nan" } },
          [] (LiveRig& r)
          {
              EXPECT_EQ (r.state (0).pitchRange, 16.0);
              EXPECT_EQ (r.state (1).pitchRange, 8.0);
              EXPECT_EQ (r.live->faderFX, 0);
              EXPECT_FLOAT_EQ (r.app->engine.cueMix.load(), 0.0f) << "a non-number reads as the default";
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The third argument fills the settings file before the controller is built. The limits
        // belong to reading the preferences, so values set later would not go through this path.
        LiveRig rig (standardTracks(), 2, [&] (juce::PropertiesFile& s)
        {
            for (const auto& [key, value] : c.stored)
                s.setValue (key, value);
        });
        c.check (rig);
    }
}

TEST (LivePreferences, SavePrefsWritesEveryKeyToSettingsXml)
{
    LiveRig rig (standardTracks(), 4);
    auto& live = *rig.live;

    live.cyclePitchRange (1);          // B: 16, saved
    live.toggleKeyLock (0);            // A: off, saved
    live.toggleQuantize();             // off, saved
    live.cycleFaderFX();               // 1, saved
    live.toggleTempoBlend();           // on, saved
    live.setCueMix (0.3);
    // The limit applies to the saved value as well as to the engine's, unlike a 1.7 that was
    // already in the file.
    live.setCueVolume (1.4);           // stored as 1.0
    live.setCueChannel (2);

    auto disk = settingsOnDisk (*rig.app);
    EXPECT_EQ (disk->getDoubleValue ("decks.pitchRangeA"), 8.0);
    EXPECT_EQ (disk->getDoubleValue ("decks.pitchRangeB"), 16.0);
    // The fallback passed to getBoolValue is the opposite of the expected value wherever one is
    // given, so a key that was not written fails the check instead of passing by its default.
    EXPECT_FALSE (disk->getBoolValue ("decks.keyLockA", true));
    EXPECT_TRUE (disk->getBoolValue ("decks.keyLockB", false));
    EXPECT_FALSE (disk->getBoolValue ("decks.quantize", true));
    EXPECT_EQ (disk->getIntValue ("decks.faderFX"), 1);
    EXPECT_TRUE (disk->getBoolValue ("decks.tempoBlend"));
    EXPECT_DOUBLE_EQ (disk->getDoubleValue ("decks.cueMix"), 0.3);
    EXPECT_DOUBLE_EQ (disk->getDoubleValue ("decks.cueVolume"), 1.0);
    EXPECT_EQ (disk->getIntValue ("decks.cueChannel"), 2);
    EXPECT_TRUE (disk->getBoolValue ("decks.previewInHeadphones", false));
    EXPECT_FLOAT_EQ (rig.app->engine.cueVolume.load(), 1.0f);

    // Each pitch-range step is saved as it happens.
    const double expected[] = { 50.0, 8.0, 16.0 };
    // The ranges run 8, 16, 50 and back to 8. Deck B stands at 16 from the call above, so three
    // more steps go through 50 and 8 and end at 16 again.
    for (double e : expected)
    {
        live.cyclePitchRange (1);
        EXPECT_EQ (settingsOnDisk (*rig.app)->getDoubleValue ("decks.pitchRangeB"), e);
    }
    EXPECT_EQ (deckKey ("pitchRange", 0), "decks.pitchRangeA");
    EXPECT_EQ (deckKey ("keyLock", 1), "decks.keyLockB");
}

//==============================================================================
TEST (LiveTransport, SetPitchKeepsThePercentButLimitsTheRate)
{
    struct Case { double percent; double pitch; double rate; };
    // The rate is 1 + percent / 100, held between 0.25 and 4. 500 % would give 6 and becomes 4;
    // -90 % would give 0.1 and becomes 0.25. The pitch shown keeps the requested percent, so pitch
    // and rate can disagree at the ends.
    const Case cases[] = {
        { 500.0, 500.0, 4.0 },
        { -90.0, -90.0, 0.25 },
        { 6.25, 6.25, 1.0625 },
        { -8.0, -8.0, 0.92 },
    };

    LiveRig rig (standardTracks());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.percent);
        rig.live->setPitch (0, c.percent);
        EXPECT_EQ (rig.state (0).pitch, c.pitch);
        EXPECT_DOUBLE_EQ (rig.deck (0).rate.load(), c.rate);
        EXPECT_DOUBLE_EQ (rig.deck (0).tempo, c.rate);
    }

    // A non-finite pitch never reaches the audio thread.
    for (double bad : { std::nan (""), HUGE_VAL, -HUGE_VAL })
    {
        rig.live->setPitch (0, bad);
        // -8 is what the last case of the table left behind. A rejected value keeps both the old
        // pitch and the old rate, with no reset to 0.
        EXPECT_EQ (rig.state (0).pitch, -8.0);
        EXPECT_DOUBLE_EQ (rig.deck (0).rate.load(), 0.92);
    }
    EXPECT_DOUBLE_EQ (rig.deck (1).rate.load(), 1.0) << "deck B untouched";
}

TEST (LiveTransport, SyncMatchesWidensOrRefusesWithExactTexts)
{
    // An empty "other" leaves deck B without a track. "range" is deck A's pitch range after the
    // sync, and "rangeSaved" tells whether the sync wrote it to the settings.
    struct Case
    {
        const char* own;
        const char* other;
        double otherPitch;
        const char* status;
        double range;
        double rate;
        bool synced;
        bool rangeSaved;
    };
    // Half and double time are tried before the range is widened. 172 against 85 is halved to 86,
    // which needs just +1.18 %. The widened row needs +12 %, which is beyond 8 but fits 16. For
    // T25 even the doubled 50 is 58.33 % below 120, so rate and range stay as they were.
    const Case cases[] = {
        { "T140", "T70", 0.0, "Matched at double time", 8.0, 1.0, true, false },
        { "T85", "T172", 0.0, "Matched at half time", 8.0, 86.0 / 85.0, true, false },
        { "A120", "T122", 0.0, "Matched", 8.0, 122.0 / 120.0, true, false },
        { "A120", "B120", 5.0, "Matched", 8.0, 1.05, true, false },   // the other deck's rate counts
        { "A120", "T134", 0.0, "Pitch range widened to \xc2\xb1" "16% to match", 16.0, 1.12, true, true },
        { "A120", "T25", 0.0, "Too far apart to match (-58.3333% even at half or double time)", 8.0, 1.0, false, false },
        { "NOGRID", "A120", 0.0, "Load an analysed track on both decks", 8.0, 1.0, false, false },
        { "A120", "", 0.0, "Load an analysed track on both decks", 8.0, 1.0, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.own) + " to " + c.other);
        LiveRig rig (standardTracks());
        rig.put (0, c.own);
        if (*c.other != 0)
            rig.put (1, c.other);
        // Has to come before the sync, which matches the tempo the other deck plays at: 120 BPM at
        // +5 % is 126, so deck A needs a rate of 1.05.
        rig.live->setPitch (1, c.otherPitch);

        rig.live->sync (0);
        EXPECT_EQ (rig.state (0).status, utf8 (c.status));
        EXPECT_EQ (rig.state (0).pitchRange, c.range);
        EXPECT_NEAR (rig.deck (0).rate.load(), c.rate, 1e-9);
        EXPECT_NEAR (rig.deck (0).tempo, c.rate, 1e-9);
        // The pitch is derived from the rate, so the fader shows the match: a rate of 1.12 reads
        // as 12 %.
        EXPECT_NEAR (rig.state (0).pitch, (c.rate - 1.0) * 100.0, 1e-7);
        EXPECT_EQ (rig.state (0).synced, c.synced);
        // A sync within the current range leaves the settings alone; the key appears only when the
        // range was widened.
        EXPECT_EQ (settingsOnDisk (*rig.app)->containsKey ("decks.pitchRangeA"), c.rangeSaved);
        if (c.rangeSaved)
        {
            EXPECT_EQ (settingsOnDisk (*rig.app)->getDoubleValue ("decks.pitchRangeA"), c.range);
        }
    }
}

TEST (LiveTransport, SyncHoldLocksOnceTapUnlocksLongPressKeepsTheLock)
{
    // With the second base the counter wraps during the run: base + 600 reads as 349. Comparing
    // plain values would then take the hold for not yet due, so elapsed time has to be an unsigned
    // difference.
    for (auto base : clockBases)
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) base));
        LiveRig rig (standardTracks());
        auto& live = *rig.live;
        auto& s = rig.state (0);
        rig.put (0, "A120");
        rig.put (1, "T122");
        rig.nowMs = base;

        // The sum is unsigned and wraps as the real counter does, so the times below read the same
        // for both bases.
        const auto at = [&] (std::uint32_t ms) { rig.nowMs = base + ms; };

        // Press: a sync at once, no lock yet.
        live.syncDown (0);
        EXPECT_EQ (s.status, "Matched");
        EXPECT_FALSE (s.syncLock);
        at (599);
        // The hold is noticed in tick, not by the press itself, so moving the clock without a tick
        // would change nothing.
        live.tick (0.016);
        EXPECT_FALSE (s.syncLock) << "599 ms is not a hold";
        at (600);
        live.tick (0.016);
        EXPECT_TRUE (s.syncLock) << "held more than 599 ms";
        EXPECT_EQ (s.status, "Sync on: follows the other deck's tempo");
        EXPECT_EQ (s.statusTime, base + 600);

        // Holding on does nothing more: the lock is not engaged twice.
        for (std::uint32_t t : { 650u, 700u, 1200u })
        {
            at (t);
            live.tick (0.016);
        }
        // The status text would be the same after a second lock, but its time would move. The
        // unchanged time is what shows that the lock was engaged once.
        EXPECT_EQ (s.statusTime, base + 600);
        live.syncUp (0);
        EXPECT_TRUE (s.syncLock) << "releasing a hold keeps the lock";

        // A 0.2 s tap while locked unlocks, without a sync.
        at (5000);
        // Pressing a locked deck decides nothing yet. The choice falls on release, by how long the
        // button was down: 200 ms here unlocks, 800 ms further down does not.
        live.syncDown (0);
        EXPECT_EQ (s.statusTime, base + 600) << "no sync while locked";
        at (5200);
        live.syncUp (0);
        EXPECT_FALSE (s.syncLock);
        EXPECT_EQ (s.status, "Sync off");

        // Lock again by holding, then a 0.8 s press while locked keeps the lock.
        at (8000);
        live.syncDown (0);
        at (8650);
        live.tick (0.016);
        ASSERT_TRUE (s.syncLock);
        at (8700);
        // This release ends the press that made the lock. It must not count as an unlocking tap,
        // or the button could not be let go without losing the lock.
        live.syncUp (0);
        at (9000);
        live.syncDown (0);
        at (9800);
        live.tick (0.016);
        live.syncUp (0);
        EXPECT_TRUE (s.syncLock) << "a long press while locked does not unlock";
    }
}

TEST (LiveTransport, SyncLockNeedsAMatchThatThisSyncMade)
{
    LiveRig rig (standardTracks());
    auto& s = rig.state (0);
    rig.put (0, "A120");
    rig.put (1, "T122");

    rig.live->sync (0);
    // Makes sure a successful earlier sync is on record, so the refusal below cannot come from a
    // deck that was never matched.
    ASSERT_TRUE (s.synced);

    // The other deck now holds a track without a tempo: the lock is refused and
    // the refusal stays on screen, whatever the last sync said.
    rig.state (1).trackId = "NOGRID";
    // Only the track id was swapped; deck A's match from before is still there. The lock therefore
    // has to rest on a sync made now, and not on the old flag.
    rig.live->setSyncLock (0, true);
    EXPECT_FALSE (s.syncLock);
    EXPECT_EQ (s.status, "Load an analysed track on both decks");

    // Out of reach even at half or double time: no lock either.
    rig.put (1, "T25");
    rig.live->setSyncLock (0, true);
    // A failed match must also refuse the lock, since a locked deck would otherwise follow a tempo
    // it cannot reach.
    EXPECT_FALSE (s.syncLock);

    // Pitch moved while locked: the lock goes with a message.
    rig.put (1, "T122");
    rig.live->setSyncLock (0, true);
    ASSERT_TRUE (s.syncLock);
    // The lock had set the pitch to about 1.67 %, so 1.0 is a real move away from the match.
    rig.live->setPitch (0, 1.0);
    EXPECT_FALSE (s.syncLock);
    EXPECT_EQ (s.status, "Sync off (pitch moved)");
}

TEST (LiveTransport, JogScrubsAPausedDeckAndBendsAPlayingOneFor120ms)
{
    for (auto base : clockBases)
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) base));
        LiveRig rig (standardTracks());
        auto& live = *rig.live;
        auto& D = rig.deck (0);
        rig.put (0, "A120");
        rig.nowMs = base;

        // Paused: a scrub of delta x 0.012 s, never below 0.
        live.jog (0, 100.0);
        // 100 x 0.012 s = 1.2 s. The controller's position changes in the same call, with no tick
        // or callback needed, so the display follows the hand at once.
        EXPECT_NEAR (D.position(), 1.2, 1e-9);
        EXPECT_NEAR (rig.state (0).position, 1.2, 1e-9);
        // This would be 12 s backwards from 1.2 s, so the position stops at 0.
        live.jog (0, -1000.0);
        EXPECT_EQ (D.position(), 0.0);
        EXPECT_DOUBLE_EQ (D.rate.load(), 1.0);

        live.setPitch (0, 2.0);
        playOneBlock (rig, 0);
        ASSERT_TRUE (D.isPlaying());

        // Playing: the rate bends from the base rate, at most by a quarter.
        live.jog (0, 5.0);
        // A delta of 5 bends by 10 % of the base rate 1.02, which comes from the pitch.
        EXPECT_NEAR (D.rate.load(), 1.02 * 1.1, 1e-12);
        rig.nowMs = base + 50;
        live.jog (0, 20.0);   // renews the 120 ms, bends from the same base
        // The delta of 20 reaches the limit of a quarter. The bend starts again from 1.02; built
        // on the already bent rate it would give 1.02 x 1.1 x 1.25 = 1.4025, and repeated moves
        // would run away.
        EXPECT_NEAR (D.rate.load(), 1.02 * 1.25, 1e-12);
        live.jog (0, -50.0);
        EXPECT_NEAR (D.rate.load(), 1.02 * 0.75, 1e-12);

        // The last two moves came at base + 50, so the 120 ms end at base + 170. Counted from the
        // first move they would have ended at base + 120.
        rig.nowMs = base + 169;
        live.tick (0.016);
        EXPECT_NEAR (D.rate.load(), 1.02 * 0.75, 1e-12) << "still bent 119 ms after the last move";
        rig.nowMs = base + 170;
        live.tick (0.016);
        EXPECT_NEAR (D.rate.load(), 1.02, 1e-12) << "released 120 ms after the last move";
        EXPECT_NEAR (D.tempo, 1.02, 1e-12);
        EXPECT_FALSE (live.jogBend[0].active);

        // A pitch move discards a bend without restoring it.
        live.jog (0, 5.0);
        // The bend still holds 1.02 as the rate to go back to. If the pitch move did not drop it,
        // the tick at base + 1000 would overwrite the new 0.97.
        live.setPitch (0, -3.0);
        rig.nowMs = base + 1000;
        live.tick (0.016);
        EXPECT_NEAR (D.rate.load(), 0.97, 1e-12);

        // A non-finite jog is ignored.
        live.jog (0, std::nan (""));
        EXPECT_NEAR (D.rate.load(), 0.97, 1e-12);
    }
}

TEST (LiveTransport, StatusLinesExpireAtTheFirstTickAfter3000ms)
{
    // The age has to be an unsigned difference here too: with the second base, base + 3000 reads
    // as 2749, which is smaller than the time the status was set.
    for (auto base : clockBases)
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) base));
        LiveRig rig (standardTracks());
        rig.nowMs = base;
        // Slip serves just to produce a status line; the expiry belongs to tick and does not
        // depend on which action wrote the text.
        rig.live->toggleSlip (1);
        ASSERT_EQ (rig.state (1).status, "Slip on: leaving a loop returns to where the track would be");

        rig.nowMs = base + 3000;
        rig.live->tick (0.016);
        EXPECT_TRUE (rig.state (1).status.isNotEmpty()) << "3000 ms old is not yet expired";
        rig.nowMs = base + 3001;
        // The limit is strict, older than 3000 ms, and the text is cleared by a tick, so without
        // one it stays.
        rig.live->tick (0.016);
        EXPECT_TRUE (rig.state (1).status.isEmpty());
    }
}

TEST (LiveTransport, LockedDeckRealignsItsPhase80msAfterPlayOnceBothPlay)
{
    for (auto base : clockBases)
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) base));
        LiveRig rig (standardTracks());
        auto& live = *rig.live;
        rig.put (0, "A120");
        rig.put (1, "B120");
        rig.nowMs = base;

        // Deck B plays 0.1 s (0.2 beat) out of deck A's phase.
        rig.deck (1).seek (10.1);
        // Both tracks run at 120 BPM, two beats a second, so a start at 10.1 s lies 0.2 beat into
        // its beat while deck A stands at the start of one.
        playOneBlock (rig, 1);
        live.setSyncLock (0, true);
        ASSERT_TRUE (rig.state (0).syncLock);

        // B pauses: the re-alignment after A's start waits for it.
        live.togglePlay (1);
        live.togglePlay (0);
        // resyncAt holds the time the re-alignment is due, and 0 means none is pending. Starting a
        // locked deck sets it even though the other deck is paused.
        EXPECT_EQ (live.resyncAt[0], orvantis::livetime::scheduled (base, 80));
        rig.step (4096);
        rig.nowMs = base + 500;
        // Long past the 80 ms, yet the request is kept and not dropped: with deck B standing still
        // there is no running phase to align to.
        live.tick (0.016);
        EXPECT_NE (live.resyncAt[0], 0u) << "waits while the other deck is paused";

        // Order matters: A is paused first, so that its next start, at base + 1000 with B already
        // running, sets a new due time of base + 1080.
        live.togglePlay (0);   // pause A, restart it with B playing
        live.togglePlay (1);
        rig.step (4096);
        rig.nowMs = base + 1000;
        live.togglePlay (0);
        rig.step (4096);

        rig.nowMs = base + 1079;
        live.tick (0.016);
        EXPECT_NE (live.resyncAt[0], 0u) << "not yet due";
        // Taken after the tick that was too early, so a later difference can come only from the
        // tick at 1080 ms.
        const double before = rig.deck (0).position();

        rig.nowMs = base + 1080;
        live.tick (0.016);
        EXPECT_EQ (live.resyncAt[0], 0u);

        // Both snapshots come from the same callback: after the nudge, A's beat
        // phase equals B's.
        const double a = rig.deck (0).position(), b = rig.deck (1).position();
        // The factor 2 is beats per second at 120 BPM, so this phase fits just these two tracks:
        // 10.1 s is beat 20.2 and gives 0.2.
        const auto phase = [] (double seconds) { const double beat = seconds * 2.0; return beat - std::floor (beat); };
        // Without this check two decks that happened to be in phase already would pass with no
        // nudge made.
        EXPECT_NE (a, before) << "the deck was nudged";
        EXPECT_NEAR (phase (a), phase (b), 1e-6);

        // 1 means "at the next tick", whatever the counter reads (a load onto a
        // locked deck asks for this).
        live.resyncAt[0] = 1;
        // Read as an ordinary time, 1 would lie 257 ms ahead of this clock value because of the
        // wrap, and the tick would wait. So 1 has to be treated as a special value and not
        // compared with the clock.
        rig.nowMs = 0xFFFFFF00u;
        rig.step (4096);
        live.tick (0.016);
        EXPECT_EQ (live.resyncAt[0], 0u);
    }
}

TEST (LiveTransport, PlayOnNextBeatArmsCancelsAndFallsBackToAStart)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& s = rig.state (0);
    rig.put (0, "A120");
    rig.put (1, "B120");

    // The other deck stopped: starts at once.
    live.playOnNextBeat (0, false);
    // With no running deck to wait for, an arm would have nothing to fire it, so the call starts
    // the deck itself. The playing flag is set before a callback has run.
    EXPECT_EQ (s.status, "The other deck isn't playing: started now");
    EXPECT_TRUE (rig.deck (0).isPlaying());
    EXPECT_TRUE (s.playing);
    EXPECT_FALSE (s.playArmed);

    live.playOnNextBeat (0, false);
    EXPECT_EQ (s.status, "Already playing");

    live.togglePlay (0);
    // Deck A is paused and deck B is running from here on, which is what arming needs.
    playOneBlock (rig, 1);

    struct Case { bool bar; const char* status; };
    for (const Case c : { Case { false, "Starts on the next beat" }, Case { true, "Starts on the next downbeat" } })
    {
        SCOPED_TRACE (c.status);
        live.playOnNextBeat (0, c.bar);
        EXPECT_EQ (s.status, c.status);
        EXPECT_TRUE (s.playArmed);
        EXPECT_EQ (s.playArmedBar, c.bar);
        EXPECT_FALSE (rig.deck (0).isPlaying());

        // The same call made twice works as a switch: on an armed deck it cancels.
        live.playOnNextBeat (0, c.bar);
        EXPECT_EQ (s.status, "Cancelled");
        EXPECT_FALSE (s.playArmed);
        rig.step (44100);   // the other deck passes several beats: the cancelled arm never fires
        EXPECT_FALSE (rig.deck (0).isPlaying());
    }

    // togglePlay cancels an armed start too; tick ends an arm when the leader stops.
    live.playOnNextBeat (0, true);
    // On an armed deck this press takes back the pending start and does not start the deck,
    // although the deck is paused.
    live.togglePlay (0);
    EXPECT_FALSE (s.playArmed);
    // Three seconds at 120 BPM are six beats, enough to pass a downbeat in four-beat bars, so an
    // arm left in the audio thread would have fired.
    rig.step (44100 * 3);
    EXPECT_FALSE (rig.deck (0).isPlaying());

    live.playOnNextBeat (0, true);
    // A tick leaves the arm alone while the leader plays; it is ended below only because deck B
    // was paused.
    live.tick (0.016);
    EXPECT_TRUE (s.playArmed);
    live.togglePlay (1);
    live.tick (0.016);
    EXPECT_FALSE (s.playArmed) << "the other deck stopped";
}

TEST (LiveTransport, CueReturnsToTheCuePointFirstBeatOrStart)
{
    struct Case { const char* id; double expected; };
    // The order of choice is the stored cue point, then the first beat, then 0. The empty id
    // stands for a deck with audio but no track known to the library.
    const Case cases[] = { { "CUEPT", 12.5 }, { "FB", 0.25 }, { "NOGRID", 0.0 }, { "", 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        LiveRig rig (standardTracks());
        // The empty case still loads A120, because the deck needs audio to seek and play; the id
        // is cleared afterwards.
        rig.put (0, *c.id != 0 ? c.id : "A120");
        rig.state (0).trackId = c.id;
        rig.deck (0).seek (30.0);
        playOneBlock (rig, 0);
        // Set by hand, as a playing deck cannot be armed through playOnNextBeat, to show that cue
        // clears the flag as well.
        rig.state (0).playArmed = true;

        rig.live->cue (0);
        EXPECT_FALSE (rig.deck (0).isPlaying());
        EXPECT_FALSE (rig.state (0).playing);
        EXPECT_FALSE (rig.state (0).playArmed);
        // Read before another callback has run: position() already gives the target of the pending
        // seek. The step below then checks that the audio side arrives there and, being paused,
        // stays.
        EXPECT_DOUBLE_EQ (rig.deck (0).position(), c.expected);
        rig.step (4096);
        EXPECT_NEAR (rig.deck (0).position(), c.expected, 1e-9) << "the audio thread took the seek";
    }
}

TEST (LiveTransport, SetCueStoresThePositionInLibraryJsonAndSaysWhere)
{
    struct Case { double position; const char* status; };
    // Tenths are cut, not rounded: 59.99 stays 0:59.9 and does not turn into 1:00.0. 65.3 has no
    // exact binary form, and cutting must still give .3 and not .2.
    const Case cases[] = {
        { 65.37, "Cue set at 1:05.3" },
        { 5.0, "Cue set at 0:05.0" },
        { 59.99, "Cue set at 0:59.9" },
        { 65.3, "Cue set at 1:05.3" },
    };

    LiveRig rig (standardTracks());
    rig.put (0, "A120");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        rig.deck (0).seek (c.position);
        rig.live->setCue (0);
        EXPECT_EQ (rig.state (0).status, c.status);
        const auto onDisk = readLibraryFile (rig.data.folder());
        // The file keeps the full position; only the text is shortened. It is read straight after
        // setCue, so the library has to be written by the time the call returns.
        EXPECT_DOUBLE_EQ ((double) onDisk.at ("A120")["cuePoint"], c.position);
    }

    // Without a track nothing is stored or said.
    rig.state (1).trackId = {};
    // The cue point is stored under the track id, so without one there is nowhere to put it.
    rig.live->setCue (1);
    EXPECT_TRUE (rig.state (1).status.isEmpty());
}

TEST (LiveTransport, BrakeStopsOnlyAPlayingDeck)
{
    LiveRig rig (standardTracks());
    rig.put (0, "A120");
    auto& D = rig.deck (0);

    // Counts the commands posted to the audio thread. Comparing counts shows that a paused deck
    // was sent nothing, which its state alone could not tell.
    const auto posted = D.posted.load();
    rig.live->brake (0);
    EXPECT_EQ (D.posted.load(), posted) << "a paused deck gets no brake";

    playOneBlock (rig, 0);
    rig.live->brake (0);
    // The count was taken before the deck was started, so the two commands are the start and the
    // brake together.
    EXPECT_EQ (D.posted.load(), posted + 2);
    // The controller shows the deck as stopped at once, while the audio thread is still slowing it
    // down.
    EXPECT_FALSE (rig.state (0).playing);
    rig.step (4096);
    EXPECT_TRUE (D.audio.brakeRemaining > 0.0) << "the audio thread is braking";
    // One second and a further block let the brake run out before the pause is checked.
    rig.step (44100 + 4096);
    rig.live->tick (0.016);
    EXPECT_FALSE (D.isPlaying()) << "the vinyl stop ends in a pause";
}

TEST (LiveTransport, KeyLockAndQuantiseToggleAndPersist)
{
    LiveRig rig (standardTracks());
    rig.live->toggleKeyLock (1);
    EXPECT_FALSE (rig.deck (1).keyLock.load());
    // The atomic and the plain setting have to change together, and for this deck only; both start
    // as on.
    EXPECT_FALSE (rig.deck (1).keyLockSetting);
    EXPECT_TRUE (rig.deck (0).keyLock.load());
    EXPECT_FALSE (settingsOnDisk (*rig.app)->getBoolValue ("decks.keyLockB", true));

    rig.live->toggleQuantize();
    EXPECT_FALSE (rig.live->quantize);
    EXPECT_FALSE (settingsOnDisk (*rig.app)->getBoolValue ("decks.quantize", true));
}

TEST (LiveTransport, EffectiveTempoUsesTheLocalGridTempoAndThePitch)
{
    LiveRig rig (standardTracks());
    EXPECT_FALSE (rig.live->effectiveBPM (0).has_value()) << "no track";

    rig.put (0, "NOGRID");
    EXPECT_FALSE (rig.live->effectiveBPM (0).has_value()) << "no BPM";

    rig.put (0, "A120");
    rig.live->setPitch (0, 5.0);
    // 120 x 1.05 = 126. The pitch counts, so this is the tempo that is heard and not the one in
    // the library.
    EXPECT_NEAR (*rig.live->effectiveBPM (0), 126.0, 1e-9);

    rig.put (1, "ANCH");
    rig.deck (1).seek (5.0);    // between the anchors: 8 beats in 3.6 s
    // The tempo depends on where the deck stands: eight beats in 3.6 s are 133.33 BPM between the
    // anchors, against 120 before them. The seek is seen without a callback.
    EXPECT_NEAR (*rig.live->effectiveBPM (1), 8.0 / 3.6 * 60.0, 1e-9);
    rig.deck (1).seek (2.0);    // before beat 8: 120 BPM
    EXPECT_NEAR (*rig.live->effectiveBPM (1), 120.0, 1e-9);
}

TEST (LiveTransport, PlatterTurns200DegreesASecondAtRateOne)
{
    LiveRig rig (standardTracks());
    rig.put (0, "A120");
    rig.live->tick (0.5);
    EXPECT_EQ (rig.state (0).platterAngle, 0.0) << "a paused platter stands";

    rig.live->setPitch (0, -50.0);
    playOneBlock (rig, 0);
    // tick is given the elapsed time directly. One second at rate 0.5 turns the platter 200 x 0.5
    // = 100 degrees, whatever the device has played meanwhile.
    rig.live->tick (1.0);
    EXPECT_NEAR (rig.state (0).platterAngle, 100.0, 1e-9);
    EXPECT_TRUE (rig.state (0).playing);

    // Each callback publishes the position at its start.
    rig.step (4096);
    rig.live->tick (0.0);
    // The first block published 0, the second publishes where the first one ended: 4096 frames at
    // half rate, about 0.0464 s. A tick of 0 s moves no platter but still copies the position.
    EXPECT_NEAR (rig.state (0).position, 4096.0 / sampleRate * 0.5, 1e-6) << "read back from the deck";
}

TEST (LiveTransport, EachControllersTimerMeasuresItsOwnInterval)
{
    // The timer's dt comes from the controller's own previous call: with one
    // shared "previous time", the second controller would see an interval of 0
    // and its platter would never turn.
    LiveRig rig (standardTracks());
    rig.put (0, "A120");
    rig.live->togglePlay (0);
    // Shares the engine and the clocks with the rig's controller, so both see deck A playing. It
    // is declared after the rig and so destroyed first, which matters because its clock functions
    // hold a reference to the rig.
    LiveDecks second (*rig.app, LiveDecks::Clock { [&] { return rig.nowMs; }, [&] { return rig.hiResMs; } });
    second.decks[0].trackId = "A120";

    rig.hiResMs += 50.0;   // both timers see 50 ms since their start, then a frozen clock
    // The timers fire only while messages are pumped. 50 ms at 200 degrees a second make the 10
    // degrees expected below.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.state (0).platterAngle > 0.0 && second.decks[0].platterAngle > 0.0; },
                                    std::chrono::seconds (5)));
    // Lets more timer calls run on the frozen clock. They measure 0 ms and must add nothing, so
    // the angle stays at exactly 10.
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (100));
    EXPECT_NEAR (rig.state (0).platterAngle, 10.0, 1e-9);
    EXPECT_NEAR (second.decks[0].platterAngle, 10.0, 1e-9);

    // A long stall counts as at most 0.1 s.
    rig.hiResMs += 5000.0;
    // The 5 s jump counts as 0.1 s, which adds 20 degrees to the 10 already there; uncapped it
    // would add 1000.
    pumpMessagesUntil ([&] { return rig.state (0).platterAngle > 10.0; }, std::chrono::seconds (5));
    EXPECT_NEAR (rig.state (0).platterAngle, 30.0, 1e-9);
}
