// The live controller's mixer: channel strips, fader effects on stems, tempo
// blend with its phase alignment, and the headphone cue on 2- and 4-channel
// test devices.

#include "LiveTestSupport.h"

#include "engine/DeckEngine.h"

using namespace orvantis::test;
using orvantis::StemKind;

namespace
{
    // The order fixes the slot numbers used below: vocals 0, drums 1, bass 2, other 3. The fader
    // effect cases name their stem by this index, so a reordering here breaks them.
    const std::vector<StemKind> fourStems { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };

    /** The to-headphones flag of the preview player's engine slot. */
    bool previewToCue (LiveRig& rig)
    {
        return rig.app->engine.isSourceToCue (&rig.app->preview.audioSource());
    }

    // Largest absolute sample, so a negative click counts as much as a positive one. An empty
    // buffer gives 0, the same as silence.
    float peak (const std::vector<float>& x)
    {
        float p = 0.0f;
        for (auto v : x)
            p = std::max (p, std::abs (v));
        return p;
    }

    /** Plays both decks from where they stand and runs two callbacks. */
    void playBoth (LiveRig& rig)
    {
        // togglePlay flips the state, so both decks have to be paused when this is called; a deck
        // that already plays would be stopped.
        rig.live->togglePlay (0);
        rig.live->togglePlay (1);
        rig.step (4096);
        rig.step (4096);
    }

    // The second base lies 100 ms before the 32-bit millisecond clock wraps: 4294967195 + 200
    // comes out as 99. A deadline compared with a plain "greater than" would then fire at once
    // instead of 200 ms later.
    const std::uint32_t clockBases[] = { 1000000u, 0xFFFFFFFFu - 100u };
}

// Knob values go into the deck's state and reach the engine's atomics only through applyMixer.
// Deck B is used throughout, so the last check can show that deck A kept its own level.
TEST (LiveMixer, ChannelStripPublishesEqFilterFaderAndTrim)
{
    LiveRig rig (standardTracks());
    auto& s = rig.state (1);
    auto& D = rig.deck (1);

    struct EqCase { double knob; float db; };
    // Cut and boost have different scales: a full cut is -26 dB and a full boost +6 dB, so -0.5
    // gives -13 dB and 0.5 gives 3 dB. Values past either end are limited, as -1.2 and 1.5 show.
    const EqCase eq[] = { { -0.5, -13.0f }, { 0.5, 3.0f }, { -1.2, -26.0f }, { 1.5, 6.0f }, { -1.0, -26.0f }, { 1.0, 6.0f }, { 0.0, 0.0f } };
    for (const auto& c : eq)
    {
        SCOPED_TRACE (c.knob);
        s.eqHigh = c.knob;
        s.eqMid = -c.knob;   // each band its own value
        s.eqLow = c.knob / 2;
        rig.live->applyMixer (1);
        EXPECT_FLOAT_EQ (D.eqHigh.load(), c.db);
        // The other two bands are worked out from the same rule. For the knob at -1.2, high is
        // held at -26 dB, mid gets 1.2 and is held at 6 dB, and low gets -0.6, which is -15.6 dB.
        const double mid = -c.knob, low = c.knob / 2;
        const auto expected = [] (double v) { return (float) (v < -1 ? -26 : v > 1 ? 6 : v < 0 ? 26 * v : 6 * v); };
        EXPECT_FLOAT_EQ (D.eqMid.load(), expected (mid));
        EXPECT_FLOAT_EQ (D.eqLow.load(), expected (low));
    }

    struct GainCase { double value; float filter, fader, trim; };
    // One raw value meets three ranges: the filter is held to -1..1, the fader to 0..1, and trim
    // is limited to -1..1 before it becomes 10^(0.6 * value), about 12 dB either way. So -1.5
    // gives filter -1, fader 0 and a trim gain of 10^-0.6, about 0.25.
    const GainCase gains[] = {
        { 0.5, 0.5f, 0.5f, (float) std::pow (10.0, 0.3) },
        { -1.0, -1.0f, 0.0f, (float) std::pow (10.0, -0.6) },
        { 2.0, 1.0f, 1.0f, (float) std::pow (10.0, 0.6) },
        { -1.5, -1.0f, 0.0f, (float) std::pow (10.0, -0.6) },
        { 0.0, 0.0f, 0.0f, 1.0f },
    };
    for (const auto& c : gains)
    {
        SCOPED_TRACE (c.value);
        // All three fields share the value, so a mix-up between them shows wherever their limits
        // differ.
        s.filter = s.fader = s.trim = c.value;
        rig.live->applyMixer (1);
        EXPECT_FLOAT_EQ (D.filter.load(), c.filter);
        EXPECT_FLOAT_EQ (D.volume.load(), c.fader);
        EXPECT_FLOAT_EQ (D.trim.load(), c.trim);
    }
    // 0.85 is the level a deck has before anything sets its fader.
    EXPECT_FLOAT_EQ (rig.deck (0).volume.load(), 0.85f) << "deck A untouched";
}

// Good values are set first and bad ones over them, so each expectation tells a dropped value from
// a limited one. Infinity must not be treated as a very large number: limiting -HUGE_VAL would
// pull the fader to 0, but 0.7 has to stay.
TEST (LiveMixer, NonFiniteValuesNeverReachTheAudioThread)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& s = rig.state (0);
    auto& D = rig.deck (0);

    s.eqHigh = 0.5;
    s.filter = 0.25;
    s.fader = 0.7;
    s.trim = 0.5;
    live.applyMixer (0);
    live.setEffectAmount (0, Deck::echo, 0.3);
    live.setEchoBeats (0, 1.0);
    live.setCrossfader (-0.5);
    live.setCueMix (0.4);
    live.setCueVolume (0.6);

    const auto nan = std::nan ("");
    s.eqHigh = nan;
    s.eqMid = HUGE_VAL;
    s.filter = nan;
    s.fader = -HUGE_VAL;
    s.trim = nan;
    // No good reverb amount was written before this, so the engine has to keep the 0.5 it started
    // with.
    s.fxAmount[1] = nan;
    live.applyMixer (0);
    live.setEffectAmount (0, Deck::echo, nan);
    live.setEchoBeats (0, HUGE_VAL);
    live.setCrossfader (nan);
    live.setCueMix (nan);
    live.setCueVolume (HUGE_VAL);

    EXPECT_FLOAT_EQ (D.eqHigh.load(), 3.0f);
    // Mid was never given a good value, so it stays at its initial 0 dB; limiting the infinity
    // would have given 6 dB.
    EXPECT_FLOAT_EQ (D.eqMid.load(), 0.0f);
    EXPECT_FLOAT_EQ (D.filter.load(), 0.25f);
    EXPECT_FLOAT_EQ (D.volume.load(), 0.7f);
    EXPECT_FLOAT_EQ (D.trim.load(), (float) std::pow (10.0, 0.3));
    EXPECT_FLOAT_EQ (D.reverbAmount.load(), 0.5f);
    EXPECT_FLOAT_EQ (D.echoAmount.load(), 0.3f);
    EXPECT_FLOAT_EQ (D.echoBeats.load(), 1.0f);
    // The controller's own copy has to refuse the NaN as well as the engine's. Otherwise the two
    // would disagree, and the next calculation from the controller's value would spread the NaN.
    EXPECT_EQ (live.crossfader, -0.5);
    EXPECT_EQ (rig.app->engine.getCrossfader(), -0.5);
    EXPECT_FLOAT_EQ (rig.app->engine.cueMix.load(), 0.4f);
    EXPECT_FLOAT_EQ (rig.app->engine.cueVolume.load(), 0.6f);
}

// Each side follows a sine or cosine scaled by the square root of 2 and capped at 1, so both decks
// are at full level in the middle and only the far deck fades on the way to an end.
TEST (LiveMixer, CrossfaderMovesTheEnginesConstantPowerCurve)
{
    LiveRig rig (standardTracks());
    struct Case { double x; float a, b; };
    // At -0.5 the fader is a quarter of the way across: deck B gets 1.414 * sin(pi / 8), about
    // 0.541, while deck A's 1.414 * cos(pi / 8), about 1.307, is capped at 1.
    const Case cases[] = { { -1.0, 1.0f, 0.0f }, { 0.0, 1.0f, 1.0f }, { 1.0, 0.0f, 1.0f }, { 3.0, 0.0f, 1.0f },
                           { -0.5, 1.0f, (float) (std::sqrt (2.0) * std::sin (0.25 * juce::MathConstants<double>::halfPi)) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        rig.live->setCrossfader (c.x);
        // The controller keeps the position as given, even 3.0; only the gains are limited to the
        // ends. Code that reads this field has to do its own limiting.
        EXPECT_EQ (rig.live->crossfader, c.x);
        EXPECT_NEAR (rig.deck (0).crossfaderGain.load(), c.a, 1e-6);
        EXPECT_NEAR (rig.deck (1).crossfaderGain.load(), c.b, 1e-6);
    }
}

// The swaps hand one stem from deck A to deck B, and the vocal cut silences both decks' vocals
// around the middle. The remaining stems have to stay at full gain in every mode.
TEST (LiveMixer, FaderEffectsSwapOrCutOneStemKindAcrossTheMiddle)
{
    const auto stems = stemFiles (clickTrack (120, 8), fourStems);

    struct Case
    {
        int mode;
        double x;
        int slot;          // stem slot of the mode's kind
        float a, b;        // its gain on deck A and deck B
    };
    // The swap cases fit a straight ramp between -0.075 and 0.075: at 0.0375 deck B has 0.1125 /
    // 0.15 = 0.75 and deck A the other 0.25. The vocal cut cases fit a ramp from 0 at a distance
    // of 0.075 to 1 at 0.225, so 0.15 gives 0.5 to the deck on that side.
    const Case cases[] = {
        { LiveDecks::bassSwap, -0.2, 2, 1.0f, 0.0f },
        { LiveDecks::bassSwap, 0.0, 2, 0.5f, 0.5f },
        { LiveDecks::bassSwap, 0.1, 2, 0.0f, 1.0f },
        { LiveDecks::bassSwap, -0.075, 2, 1.0f, 0.0f },
        { LiveDecks::drumSwap, 0.0375, 1, 0.25f, 0.75f },
        { LiveDecks::drumSwap, 1.0, 1, 0.0f, 1.0f },
        { LiveDecks::vocalCut, 0.0, 0, 0.0f, 0.0f },
        { LiveDecks::vocalCut, -0.15, 0, 0.5f, 0.0f },
        { LiveDecks::vocalCut, -0.3, 0, 1.0f, 0.0f },
        { LiveDecks::vocalCut, 0.15, 0, 0.0f, 0.5f },
        { LiveDecks::vocalCut, 0.225, 0, 0.0f, 1.0f },
    };

    // One rig serves all the cases, so each crossfader move has to rewrite the whole gain table. A
    // stem left down by the mode before it would fail the check for 1.0 in the other slots.
    LiveRig rig (standardTracks());
    rig.put (0, "A120", stems);
    rig.put (1, "B120", stems);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " at " + juce::String (c.x));
        // Assigning the mode changes no gain by itself; the setCrossfader call after it does the
        // recalculation.
        rig.live->faderFX = c.mode;
        rig.live->setCrossfader (c.x);
        for (int d = 0; d < 2; ++d)
        {
            auto& D = rig.deck (d);
            for (int slot = 0; slot < 4; ++slot)
            {
                const float expected = slot == c.slot ? (d == 0 ? c.a : c.b) : 1.0f;
                EXPECT_NEAR (D.stemGains[(size_t) slot].load(), expected, 1e-6) << "deck " << d << " slot " << slot;
            }
            // With an effect on, the sound comes from the four stems, and the full track has to be
            // at 0 or it would be heard on top of them.
            EXPECT_EQ (D.voiceGains.size(), 4u);
            EXPECT_FLOAT_EQ (D.trackGain.load(), 0.0f);
        }
    }

    // A muted stem stays silent whatever the fader effect gives it.
    rig.live->faderFX = LiveDecks::bassSwap;
    // The mute is a bare flag that takes effect when the gains are next worked out. At -1.0 the
    // bass swap gives deck A its full bass, so the 0 below can only come from the mute.
    rig.deck (0).mutes[2] = true;
    rig.live->setCrossfader (-1.0);
    EXPECT_EQ (rig.deck (0).stemGains[2].load(), 0.0f);
    EXPECT_EQ (rig.deck (0).stemGains[3].load(), 1.0f);
}

// Deck A has stems and deck B has none, which shows in each mode that the effect works on the
// first and leaves the second on its full track.
TEST (LiveMixer, CycleFaderFXStepsSavesAndClearsTheTablesAtOff)
{
    LiveRig rig (standardTracks());
    rig.put (0, "A120", stemFiles (clickTrack (120, 8), fourStems));
    rig.put (1, "B120");   // no stems
    rig.live->setCrossfader (-1.0);

    // The cycle starts from off and comes back to it after four steps, which is where deck A's
    // stem tables must be emptied.
    const int expected[] = { LiveDecks::bassSwap, LiveDecks::vocalCut, LiveDecks::drumSwap, LiveDecks::off };
    for (int mode : expected)
    {
        SCOPED_TRACE (mode);
        rig.live->cycleFaderFX();
        EXPECT_EQ (rig.live->faderFX, mode);
        // The settings are read back from disk after every step, so the mode has to be written at
        // once. The default of -1 matches no mode here and makes a missing key fail.
        EXPECT_EQ (settingsOnDisk (*rig.app)->getIntValue ("decks.faderFX", -1), mode);
        EXPECT_EQ (rig.deck (0).voiceGains.empty(), mode == LiveDecks::off);
        EXPECT_TRUE (rig.deck (1).voiceGains.empty()) << "a deck without stems keeps full level";
        EXPECT_FLOAT_EQ (rig.deck (1).trackGain.load(), 1.0f);
    }
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_FLOAT_EQ (rig.deck (0).stemGains[(size_t) slot].load(), 1.0f);
}

// The common tempo moves in a straight line from deck A's to deck B's as the crossfader goes from
// -1 to 1, and each deck's rate is that tempo divided by its own. Deck B's tempo is first doubled
// or halved towards deck A's.
TEST (LiveMixer, TempoBlendGlidesFromDeckAToDeckBsFoldedTempo)
{
    struct Case
    {
        const char* a;
        const char* b;
        double x;
        double rateA, rateB;
        double rangeA, rangeB;
    };
    // With 120 and 128 BPM the middle gives 124, so the rates are 124/120 and 124/128. Pitch
    // ranges widen only as needed: 128/120 is +6.7% and fits 8, 120/140 is -14.3% and needs 16,
    // and 140/120 is +16.7%, which is past 16 and needs 50.
    const Case cases[] = {
        { "A120", "T128", -1.0, 1.0, 0.9375, 8, 8 },
        { "A120", "T128", 1.0, 128.0 / 120.0, 1.0, 8, 8 },
        { "A120", "T128", 0.0, 124.0 / 120.0, 124.0 / 128.0, 8, 8 },
        { "A120", "T70", 1.0, 140.0 / 120.0, 1.0, 50, 8 },        // B folds to 140
        { "A120", "T70", -1.0, 1.0, 60.0 / 70.0, 8, 16 },
        { "T128", "A120", 3.0, 120.0 / 128.0, 1.0, 8, 8 },        // the crossfader counts only up to full B
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + "/" + c.b + " at " + juce::String (c.x));
        // Each case gets a new rig, since a range widened by one case would otherwise carry over
        // into the next.
        LiveRig rig (standardTracks());
        rig.put (0, c.a);
        rig.put (1, c.b);
        playBoth (rig);
        rig.live->tempoBlend = true;
        rig.live->setCrossfader (c.x);

        const double rates[] = { c.rateA, c.rateB }, ranges[] = { c.rangeA, c.rangeB };
        for (int d = 0; d < 2; ++d)
        {
            EXPECT_NEAR (rig.deck (d).rate.load(), rates[d], 1e-9) << d;
            EXPECT_NEAR (rig.deck (d).tempo, rates[d], 1e-9) << d;
            // Pitch is the same rate as a percentage away from normal: 124/120 shows as about
            // +3.33. It has to agree with the rate, or the slider and the sound would differ.
            EXPECT_NEAR (rig.state (d).pitch, (rates[d] - 1.0) * 100.0, 1e-7) << d;
            EXPECT_EQ (rig.state (d).pitchRange, ranges[d]) << d;
        }
        EXPECT_FALSE (settingsOnDisk (*rig.app)->containsKey ("decks.pitchRangeA")) << "the widening is not saved";
        EXPECT_TRUE (rig.state (0).status.isEmpty()) << "nor shown";
        // The move itself only sets the tempo and books the phase alignment for 200 ms later; tick
        // carries it out.
        EXPECT_EQ (rig.live->blendAlignAt, rig.nowMs + 200);
    }
}

// The blend acts only when the crossfader moves, and only if both decks play tracks with a known
// tempo. Each part below takes one of these conditions away and expects deck A's rate to stay put.
TEST (LiveMixer, TempoBlendWaitsForTwoPlayingAnalysedTracks)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    rig.put (0, "A120");
    rig.put (1, "T128");
    live.togglePlay (0);
    rig.step (4096);

    live.toggleTempoBlend();
    EXPECT_TRUE (live.tempoBlend);
    EXPECT_TRUE (settingsOnDisk (*rig.app)->getBoolValue ("decks.tempoBlend"));
    live.setCrossfader (1.0);
    EXPECT_DOUBLE_EQ (rig.deck (0).rate.load(), 1.0) << "deck B is paused";
    // Zero means no alignment is booked, so a move that changes no tempo must not book one.
    EXPECT_EQ (live.blendAlignAt, 0u);

    live.togglePlay (1);
    rig.step (4096);
    EXPECT_DOUBLE_EQ (rig.deck (0).rate.load(), 1.0) << "nothing until the crossfader moves";
    // At 0.99 the fader is (0.99 + 1) / 2 = 0.995 of the way over, so the tempo is 120 + 8 * 0.995
    // = 127.96 BPM.
    live.setCrossfader (0.99);
    EXPECT_NEAR (rig.deck (0).rate.load(), (120.0 + 8.0 * 0.995) / 120.0, 1e-9);

    // Without an analysed track on both decks nothing happens either.
    rig.put (1, "NOGRID");
    live.togglePlay (1);
    rig.step (4096);
    // With the blend active, full A would bring deck A back to a rate of 1.0. The unchanged rate
    // shows that the track without a grid stopped it.
    live.setCrossfader (-1.0);
    EXPECT_NEAR (rig.deck (0).rate.load(), (120.0 + 8.0 * 0.995) / 120.0, 1e-9);

    // Switched off, the decks keep the rates it set.
    live.toggleTempoBlend();
    // The default is true here so that a missing key fails instead of passing for "off".
    EXPECT_FALSE (settingsOnDisk (*rig.app)->getBoolValue ("decks.tempoBlend", true));
    EXPECT_NEAR (rig.deck (0).rate.load(), (120.0 + 8.0 * 0.995) / 120.0, 1e-9);
}

// The deck on the crossfader's side leads and the other one is moved onto its beat, which keeps
// the correction on the quieter deck. In the exact middle deck A is the one that moves.
TEST (LiveMixer, BlendAlignsTheFollowerByCrossfaderSide200msAfterAMove)
{
    struct Case { double x; int follower; };
    const Case cases[] = { { -0.5, 1 }, { 0.5, 0 }, { 0.0, 0 } };

    for (auto base : clockBases)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String::toHexString ((juce::int64) base) + " x " + juce::String (c.x));
            LiveRig rig (standardTracks());
            rig.put (0, "A120");
            rig.put (1, "B120");
            // At 120 BPM a beat lasts 0.5 s, so the extra 0.1 s is 0.2 beat. Both tracks have the
            // same tempo, so the blend leaves the rates at 1 and only the phase is left to
            // correct.
            rig.deck (1).seek (10.1);       // 0.2 beat out of phase with deck A
            playBoth (rig);
            rig.live->tempoBlend = true;
            // The clock is set right before the move, because the deadline is counted from the
            // moment of the move.
            rig.nowMs = base;
            rig.live->setCrossfader (c.x);

            const int leader = 1 - c.follower;
            // No callback runs from here on, so a changed position can only come from the
            // alignment.
            const double followerBefore = rig.deck (c.follower).position();
            // One millisecond early, nothing may happen and the booking has to stay. For the
            // second clock base this moment, 98, is already past the wrap.
            rig.nowMs = base + 199;
            rig.live->tick (0.016);
            EXPECT_NE (rig.live->blendAlignAt, 0u);
            EXPECT_EQ (rig.deck (c.follower).position(), followerBefore);

            rig.nowMs = base + 200;
            rig.live->tick (0.016);
            EXPECT_EQ (rig.live->blendAlignAt, 0u);
            // Two beats a second at 120 BPM; the fraction is the place within the beat. 10.1 s is
            // beat 20.2, a phase of 0.2.
            const auto phase = [] (double seconds) { const double beat = seconds * 2.0; return beat - std::floor (beat); };
            EXPECT_NE (rig.deck (c.follower).position(), followerBefore) << "the follower was nudged";
            EXPECT_EQ (rig.deck (leader).position(), rig.deck (leader).clockPosition.load()) << "the leader was not";
            EXPECT_NEAR (phase (rig.deck (c.follower).position()), phase (rig.deck (leader).position()), 1e-6);
        }
}

// The refusal has to leave nothing half switched: the deck's flag, the engine's flag and the
// preview's route all stay off while the user gets a message.
TEST (LiveMixer, HeadphoneCueOnATwoChannelDeviceIsRefused)
{
    LiveRig rig (standardTracks(), 2);
    // -1 means that no pair is chosen. 2 is the zero-based first channel of a second pair, which a
    // two-channel device doesn't have.
    for (int channel : { -1, 2 })
    {
        SCOPED_TRACE (channel);
        rig.live->setCueChannel (channel);
        rig.live->toggleCue (0);
        EXPECT_EQ (rig.state (0).status, utf8 ("Choose a headphone output in Settings \xe2\x86\x92 Audio"));
        EXPECT_FALSE (rig.live->cueOn[0]);
        EXPECT_FALSE (rig.app->engine.cue[0].load());
        EXPECT_FALSE (previewToCue (rig)) << "the preview stays on the master";
    }
    // The choice is saved even though this device can't use it.
    EXPECT_EQ (settingsOnDisk (*rig.app)->getIntValue ("decks.cueChannel"), 2);
}

// Follows the headphone pair from not chosen, through chosen and in use, to removed. The later
// parts build on the state left by the earlier ones, so their order matters.
TEST (LiveMixer, HeadphoneCueOnChannelsThreeAndFourOfAFourChannelDevice)
{
    LiveRig rig (standardTracks(), 4);
    auto& live = *rig.live;
    rig.put (0, "A120");
    live.toggleKeyLock (0);

    // previewToCue asks the engine about the preview's source, so its answers below mean something
    // only while that source sits in a slot.
    ASSERT_EQ (rig.app->engine.sourceInSlot (0), &rig.app->preview.audioSource()) << "the preview plays through a slot";
    live.toggleCue (0);
    EXPECT_FALSE (live.cueOn[0]) << "no pair chosen yet";
    EXPECT_FALSE (previewToCue (rig));

    live.setCueChannel (2);
    EXPECT_TRUE (rig.app->engine.cueRunning());
    EXPECT_TRUE (previewToCue (rig)) << "the preview follows the headphone pair";
    live.toggleCue (0);
    EXPECT_TRUE (live.cueOn[0]);
    EXPECT_TRUE (rig.app->engine.cue[0].load());

    // Deck A's fader down: the master is silent, the headphones carry deck A.
    rig.state (0).fader = 0.0;
    live.applyMixer (0);
    live.togglePlay (0);
    // This block is played but not measured, which gives the levels time to settle before the
    // master is expected to be exactly 0.
    rig.step (4096);
    float master = 0.0f, cue = 0.0f;
    for (int i = 0; i < 12; ++i)   // a little over one second: at least two clicks
    {
        rig.step (4096);
        master = std::max ({ master, peak (rig.output (0)), peak (rig.output (1)) });
        cue = std::max ({ cue, peak (rig.output (2)), peak (rig.output (3)) });
    }
    EXPECT_EQ (master, 0.0f);
    EXPECT_GT (cue, 0.3f);

    // Cue off: the pair falls silent.
    live.toggleCue (0);
    EXPECT_FALSE (rig.app->engine.cue[0].load());
    // As above, the first block after the switch is left out. The peak is then reset, or the
    // clicks heard earlier would still count.
    rig.step (4096);
    cue = 0.0f;
    for (int i = 0; i < 12; ++i)
    {
        rig.step (4096);
        cue = std::max ({ cue, peak (rig.output (2)), peak (rig.output (3)) });
    }
    EXPECT_EQ (cue, 0.0f);

    // The preview switch and no pair at all take the preview off the headphones.
    live.previewInHeadphones = false;
    // Changing the flag alone moves nothing; routePreview has to be called to apply it.
    live.routePreview();
    EXPECT_FALSE (previewToCue (rig));
    live.previewInHeadphones = true;
    live.routePreview();
    EXPECT_TRUE (previewToCue (rig));

    // Deck B's cue is switched on first so that removing the pair has something to clear. Deck A's
    // was already off.
    live.toggleCue (1);
    ASSERT_TRUE (live.cueOn[1]);
    live.setCueChannel (-1);
    EXPECT_FALSE (live.cueOn[0]);
    EXPECT_FALSE (live.cueOn[1]);
    EXPECT_FALSE (rig.app->engine.cue[1].load());
    EXPECT_FALSE (previewToCue (rig));
    EXPECT_EQ (settingsOnDisk (*rig.app)->getIntValue ("decks.cueChannel"), -1);
}

// Finite values outside 0..1 are moved to the nearest end rather than dropped, and the limited
// value is what the controller, the engine and the settings file all hold.
TEST (LiveMixer, HeadphoneMixAndLevelAreLimitedAndSaved)
{
    struct Case { double mix, volume, storedMix, storedVolume; };
    // A volume of 1.4 is stored as 1.0 and a mix of -0.2 as 0.0. No case has both values out of
    // range, so the limit on one can't hide a mistake in the other.
    const Case cases[] = { { 0.3, 1.4, 0.3, 1.0 }, { -0.2, 0.5, 0.0, 0.5 }, { 1.0, -1.0, 1.0, 0.0 } };

    LiveRig rig (standardTracks(), 4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mix);
        rig.live->setCueMix (c.mix);
        rig.live->setCueVolume (c.volume);
        EXPECT_EQ (rig.live->cueMix, c.storedMix);
        EXPECT_EQ (rig.live->cueVolume, c.storedVolume);
        EXPECT_FLOAT_EQ (rig.app->engine.cueMix.load(), (float) c.storedMix);
        EXPECT_FLOAT_EQ (rig.app->engine.cueVolume.load(), (float) c.storedVolume);
        // The file is opened anew for each case, so every change has to reach the disk before the
        // call returns.
        auto disk = settingsOnDisk (*rig.app);
        EXPECT_DOUBLE_EQ (disk->getDoubleValue ("decks.cueMix"), c.storedMix);
        EXPECT_DOUBLE_EQ (disk->getDoubleValue ("decks.cueVolume"), c.storedVolume);
    }
}
