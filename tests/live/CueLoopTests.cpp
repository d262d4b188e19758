// Hot cues with their write-back to library.json, beat and manual loops with
// quantise and slip, beat jumps, deck effects, the effect-stem choice and the
// browse selection.

#include "LiveTestSupport.h"

#include "engine/DeckEngine.h"

using namespace orvantis::test;
using orvantis::StemKind;

namespace
{
    /** The loop the deck's audio transport will run (seconds), taken from the
        last setLoop or clearLoop the controller posted. */
    struct PostedLoop
    {
        // Value-initialised, so a default PostedLoop describes a deck without a loop.
        bool active = false;
        double start = 0.0, end = 0.0;
    };

    // Runs a 512-frame step before reading, so that what the controller has just posted reaches
    // the transport first. Read without the step, the fields could still show the loop from before
    // the call under test.
    PostedLoop postedLoop (LiveRig& rig, int d)
    {
        rig.step (512);
        const auto& t = rig.deck (d).audio;
        // The transport marks "no loop" with a negative start, so a loop that begins at 0.0 still
        // counts as active.
        return { t.loopStart >= 0, t.loopStart, t.loopEnd };
    }

    /** The stored pads of a track in library.json: an absent list reads as empty pads. */
    struct StoredPads
    {
        juce::var list;
        // getArray() gives null when the value is not an array, and a position past the end is
        // caught by the size check. Both come back as a void var, which is what isVoid() asks
        // about in the tests.
        juce::var operator[] (int i) const
        {
            const auto* a = list.getArray();
            return a != nullptr && i < a->size() ? a->getReference (i) : juce::var();
        }
    };

    // Reads library.json afresh on each call and hands back a snapshot. After another store or
    // clear, call it again, as an earlier result does not follow the file.
    StoredPads padsOnDisk (LiveRig& rig, const char* id, const char* key)
    {
        return { readLibraryFile (rig.data.folder()).at (id)[key] };
    }
}

// Follows one track through store, exact store and clear, comparing the pads in the deck state
// with those on disk after each change. Pad arguments count from 0, so index 2 is the pad shown as
// 3.
TEST (LiveCues, HotCueStoreQuantisesAndWritesTheFourPadsBack)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    rig.put (0, "CUEPT");

    // Pad 3 empty: stores the nearest beat (quantise on), with no loop.
    rig.deck (0).seek (41.13);
    // Beats lie 0.5 s apart on this track: 41.13 s is beat 82.26, the nearest is beat 82, and so
    // 41.0 is stored.
    live.hotCue (0, 2);
    EXPECT_EQ (rig.state (0).hotCues[2], 41.0);
    EXPECT_FALSE (rig.state (0).hotCueLoops[2].has_value());

    const auto cues = padsOnDisk (rig, "CUEPT", "hotCues");
    const auto loops = padsOnDisk (rig, "CUEPT", "hotCueLoops");
    EXPECT_EQ ((double) cues[0], 20.0);
    EXPECT_EQ ((double) cues[1], 30.0);
    EXPECT_EQ ((double) cues[2], 41.0);
    // The unused pad has to keep its place in the array, or the entry at index 5 would slide
    // forward.
    EXPECT_TRUE (cues[3].isVoid());
    EXPECT_EQ ((double) cues[5], 50.0) << "pads beyond the four are the track's own";
    EXPECT_EQ ((double) loops[1], 2.0);

    // Quantise off: the exact position.
    live.toggleQuantize();
    rig.deck (0).seek (43.37);
    live.hotCue (0, 3);
    EXPECT_EQ (rig.state (0).hotCues[3], 43.37);
    // Fetched again because the cues snapshot above was taken before this pad was stored.
    EXPECT_EQ ((double) padsOnDisk (rig, "CUEPT", "hotCues")[3], 43.37);

    // Clearing writes back too, the loop with it.
    live.clearCue (0, 1);
    EXPECT_FALSE (rig.state (0).hotCues[1].has_value());
    EXPECT_FALSE (rig.state (0).hotCueLoops[1].has_value());
    EXPECT_TRUE (padsOnDisk (rig, "CUEPT", "hotCues")[1].isVoid());
    EXPECT_TRUE (padsOnDisk (rig, "CUEPT", "hotCueLoops")[1].isVoid());
    EXPECT_EQ ((double) padsOnDisk (rig, "CUEPT", "hotCues")[0], 20.0);

    // Without a track the pad is still cleared; nothing else happens.
    rig.state (1).hotCues[0] = 5.0;
    // Nothing was put on deck 1, so there is no track id to write back to; the pad is filled by
    // hand to give the call something to clear.
    live.clearCue (1, 0);
    EXPECT_FALSE (rig.state (1).hotCues[0].has_value());
}

TEST (LiveCues, HotCueJumpKeepsTheBeatPhaseWhilePlaying)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    rig.put (0, "CUEPT");   // pad 1 at 20 s (beat 40)

    // Paused: the cue itself.
    live.hotCue (0, 0);
    // Quantise is still on here, yet a paused deck has no running beat to keep, so the jump goes
    // to the cue with no phase added.
    EXPECT_DOUBLE_EQ (rig.deck (0).position(), 20.0);

    // Playing at 10.15 s (beat 20.3): lands on beat 40.3.
    rig.deck (0).seek (10.15);
    live.togglePlay (0);
    rig.step (4096);
    // The expected phase comes from the position read just before the jump, not from 10.15, so the
    // check holds wherever the step has left the deck.
    const double p = rig.deck (0).position();
    live.hotCue (0, 0);
    // Two beats a second: p = 10.15 gives 20.3, a phase of 0.3 beat, and a landing at 20.0 + 0.15
    // = 20.15 s.
    const double phase = p * 2.0 - std::floor (p * 2.0);
    EXPECT_NEAR (rig.deck (0).position(), 20.0 + phase / 2.0, 1e-9);

    // Quantise off: the cue exactly. A jump changes nothing in the library.
    live.toggleQuantize();
    // The deck is still playing, so the missing phase comes from quantise alone. No step runs
    // between the jump and the check, so the position can be compared exactly.
    live.hotCue (0, 0);
    EXPECT_DOUBLE_EQ (rig.deck (0).position(), 20.0);
    EXPECT_EQ ((double) padsOnDisk (rig, "CUEPT", "hotCues")[0], 20.0);
}

// A pad's loop is stored as a length in beats and turned into seconds when it is pressed: 2 beats
// of 0.5 s from 30.0 end at 31.0. Unlike a beat loop from toggleLoop, this one fills in loopEnd as
// well as loopBeats.
TEST (LiveCues, HotCueLoopStartsAtThePadWithItsLengthAndSlipAnchor)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& s = rig.state (0);
    rig.put (0, "CUEPT");   // pad 2: 30 s with a 2-beat loop
    live.toggleSlip (0);

    rig.deck (0).seek (12.0);
    // Slip has to be on before the pad is pressed, since the anchor is taken during this call. It
    // holds the pad's 30.0, not the 12.0 the deck jumped from.
    live.hotCue (0, 1);
    EXPECT_EQ (s.loopStart, 30.0);
    EXPECT_EQ (s.loopEnd, 31.0);
    EXPECT_EQ (s.loopBeats, 2);
    ASSERT_TRUE (s.lastLoop.has_value());
    EXPECT_EQ (s.lastLoop->start, 30.0);
    EXPECT_TRUE (s.slipAnchor.active) << "anchored even on a paused deck";
    EXPECT_EQ (s.slipAnchor.position, 30.0);
    // The rig's clock moves only when a test advances it, so the anchor time can be compared for
    // equality.
    EXPECT_EQ (s.slipAnchor.timeMs, rig.hiResMs);

    const auto loop = postedLoop (rig, 0);
    EXPECT_TRUE (loop.active);
    EXPECT_EQ (loop.start, 30.0);
    EXPECT_EQ (loop.end, 31.0);
}

// Storing on an empty pad during a loop saves the loop's start and its length in beats in place of
// the play position. The table covers beat loops and manual loops, with and without a grid.
TEST (LiveCues, HotCueStoreWhileALoopRunsSavesTheLoop)
{
    struct Case
    {
        const char* id;
        std::function<void (LiveDecks&, Deck&)> makeLoop;
        // The length is a double because a manual loop need not be whole beats. Without a grid,
        // 1.3 s at 0.5 s a beat stays 2.6; on the grid with quantise off, 0.8 s is 1.6 beats and
        // is saved as 1.5.
        double cue, beats;
    };
    const Case cases[] = {
        { "A120", [] (LiveDecks& l, Deck& d) { d.seek (10.0); l.toggleLoop (0, 4); }, 10.0, 4.0 },
        { "NOGRID", [] (LiveDecks& l, Deck& d) { d.seek (10.0); l.loopIn (0); d.seek (11.3); l.loopOut (0); }, 10.0, 2.6 },
        { "A120", [] (LiveDecks& l, Deck& d) { l.toggleQuantize(); d.seek (10.0); l.loopIn (0); d.seek (10.8); l.loopOut (0); }, 10.0, 1.5 },
        { "NOGRID", [] (LiveDecks& l, Deck& d) { d.seek (10.0); l.toggleLoop (0, 8); }, 10.0, 8.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id + juce::String (" ") + juce::String (c.beats));
        // A new rig for each case keeps pad 0 empty; on a filled pad hotCue would jump and save
        // nothing.
        LiveRig rig (standardTracks());
        rig.put (0, c.id);
        c.makeLoop (*rig.live, rig.deck (0));
        // Moves the deck off the loop start, so that a cue of 10.0 can only have come from the
        // loop; storing the play position would give 12.0.
        rig.deck (0).seek (12.0);
        rig.live->hotCue (0, 0);
        EXPECT_EQ (rig.state (0).status, "Loop saved on pad 1");
        EXPECT_NEAR (*rig.state (0).hotCues[0], c.cue, 1e-9);
        EXPECT_NEAR (*rig.state (0).hotCueLoops[0], c.beats, 1e-9);
        EXPECT_NEAR ((double) padsOnDisk (rig, c.id, "hotCueLoops")[0], c.beats, 1e-9);
    }
}

// A beat loop starts on the beat at or before the position, but a press up to 0.02 beat (10 ms at
// 120 BPM) early counts as the coming beat. 9.995 s is beat 19.99 and starts at beat 20; 9.985 s
// is beat 19.97 and falls back to beat 19, at 9.5 s.
TEST (LiveLoops, BeatLoopQuantiseForgivesTwoHundredthsOfABeat)
{
    struct Case { const char* name; double position; bool quantise; int beats; double start, end; };
    const Case cases[] = {
        { "0.01 beat early: the coming beat", 9.995, true, 4, 10.0, 12.0 },
        { "0.03 beat early: the previous beat", 9.985, true, 4, 9.5, 11.5 },
        { "just after a beat", 10.1, true, 2, 10.0, 11.0 },
        { "quantise off", 10.1, false, 1, 10.1, 10.6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LiveRig rig (standardTracks());
        rig.put (0, "A120");
        rig.live->quantize = c.quantise;
        rig.deck (0).seek (c.position);
        rig.live->toggleLoop (0, c.beats);
        EXPECT_NEAR (*rig.state (0).loopStart, c.start, 1e-9);
        // For a beat loop the state keeps start and beats and leaves loopEnd empty; the end in
        // seconds appears in the posted loop, as 10.0 + 4 x 0.5 = 12.0.
        EXPECT_FALSE (rig.state (0).loopEnd.has_value());
        EXPECT_EQ (rig.state (0).loopBeats, c.beats);
        const auto loop = postedLoop (rig, 0);
        EXPECT_NEAR (loop.start, c.start, 1e-9);
        EXPECT_NEAR (loop.end, c.end, 1e-9);
    }

    // Without a grid one beat is half a second, from the position itself.
    LiveRig rig (standardTracks());
    rig.put (0, "NOGRID");
    // Quantise is on in this rig, but with no grid there is no beat to snap to, so the start stays
    // at 10.1.
    rig.deck (0).seek (10.1);
    rig.live->toggleLoop (0, 4);
    const auto loop = postedLoop (rig, 0);
    EXPECT_NEAR (loop.start, 10.1, 1e-9);
    EXPECT_NEAR (loop.end, 12.1, 1e-9);
}

TEST (LiveLoops, BeatLoopButtonTwiceLeavesADifferentLengthReplaces)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& s = rig.state (0);
    rig.put (0, "A120");
    rig.deck (0).seek (10.0);

    live.toggleLoop (0, 4);
    // Another length while a loop runs keeps the start at 10.0 and changes the end to 10.0 + 8 x
    // 0.5 = 14.0.
    live.toggleLoop (0, 8);
    EXPECT_EQ (s.loopBeats, 8);
    EXPECT_NEAR (postedLoop (rig, 0).end, 14.0, 1e-9);

    live.toggleLoop (0, 8);
    EXPECT_FALSE (s.loopStart.has_value());
    EXPECT_FALSE (s.loopBeats.has_value());
    EXPECT_FALSE (postedLoop (rig, 0).active);

    // Reloop brings the last one back and jumps to its start.
    live.reloop (0);
    // The loop is rebuilt from the remembered one with its end in seconds, so loopEnd is filled
    // here although the button had left it empty.
    EXPECT_EQ (s.loopStart, 10.0);
    EXPECT_EQ (s.loopEnd, 14.0);
    EXPECT_EQ (s.loopBeats, 8);
    EXPECT_DOUBLE_EQ (rig.deck (0).position(), 10.0);
    EXPECT_TRUE (postedLoop (rig, 0).active);
    // With the loop running again, the same call works as the way out.
    live.reloop (0);
    EXPECT_FALSE (s.loopStart.has_value());
    EXPECT_FALSE (postedLoop (rig, 0).active);
}

// Loop in stores a point and Loop out closes the loop from it. Each row runs the pair once, then
// checks either the refusal or the closed loop and its exit through a further Loop out.
TEST (LiveLoops, ManualLoopInAndOut)
{
    struct Case
    {
        const char* name;
        const char* id;
        bool quantise;
        double in, out;
        const char* status;     // empty: the loop closes
        double start, end;
        // Whole beats, for display and length matching; it stays empty without a grid. With
        // quantise off, 10.02 to 10.9 is 1.76 beats and reads as 2, while the end stays at the
        // exact 10.9.
        std::optional<int> beats;
    };
    // Quantised points that meet on one beat are widened, not refused: 10.02 and 10.1 both snap to
    // 10.0, so the end becomes 10.5. An unquantised gap of 5 ms is refused.
    const Case cases[] = {
        { "no grid, 5 ms apart", "NOGRID", true, 10.0, 10.005, "Loop out has to come after Loop in", 0, 0, {} },
        { "grid, same beat: one beat", "A120", true, 10.02, 10.1, "", 10.0, 10.5, 1 },
        { "grid, quantised", "A120", true, 10.02, 11.96, "", 10.0, 12.0, 4 },
        { "grid, quantise off", "A120", false, 10.02, 10.9, "", 10.02, 10.9, 2 },
        { "grid, quantise off, too short", "A120", false, 10.0, 10.005, "Loop out has to come after Loop in", 0, 0, {} },
        { "no grid", "NOGRID", true, 10.0, 11.3, "", 10.0, 11.3, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LiveRig rig (standardTracks());
        auto& s = rig.state (0);
        rig.put (0, c.id);
        rig.live->quantize = c.quantise;

        rig.deck (0).seek (c.in);
        rig.live->loopIn (0);
        EXPECT_EQ (s.status, "Loop in: press Loop out to close the loop");
        EXPECT_FALSE (s.loopStart.has_value()) << "no loop starts yet";
        rig.deck (0).seek (c.out);
        rig.live->loopOut (0);

        if (*c.status != 0)
        {
            EXPECT_EQ (s.status, c.status);
            // Because a refusal keeps the point, Loop out can be pressed again later without
            // another Loop in.
            EXPECT_TRUE (s.loopInPoint.has_value()) << "the Loop-in point stays";
            EXPECT_FALSE (s.loopStart.has_value());
            continue;
        }
        EXPECT_NEAR (*s.loopStart, c.start, 1e-9);
        EXPECT_NEAR (*s.loopEnd, c.end, 1e-9);
        EXPECT_EQ (s.loopBeats, c.beats);
        // Closing the loop uses up the point. The next Loop out depends on this: with a point
        // still waiting it would try to close a loop, not leave one.
        EXPECT_FALSE (s.loopInPoint.has_value());
        const auto loop = postedLoop (rig, 0);
        EXPECT_NEAR (loop.start, c.start, 1e-9);
        EXPECT_NEAR (loop.end, c.end, 1e-9);

        // Loop out again (no Loop-in waiting) leaves the loop.
        rig.live->loopOut (0);
        EXPECT_FALSE (s.loopStart.has_value());
        EXPECT_FALSE (postedLoop (rig, 0).active);
    }
}

TEST (LiveLoops, BeatJumpMovesTheLoopAlongAndIgnoresJumpsOutOfTheTrack)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& s = rig.state (0);
    rig.put (0, "A120");

    // +16 beats within the last 8 beats of the 70 s track: nothing.
    rig.deck (0).seek (66.5);
    // 66.5 + 16 x 0.5 = 74.5 s lies past the end, and -140 beats would reach -3.5 s. Such jumps
    // are dropped whole, not cut short at the edge.
    live.beatJump (0, 16);
    EXPECT_DOUBLE_EQ (rig.deck (0).position(), 66.5);
    live.beatJump (0, -140);
    EXPECT_DOUBLE_EQ (rig.deck (0).position(), 66.5) << "nor before the start";

    // With a 4-beat loop running the loop moves by the same beats.
    rig.deck (0).seek (10.0);
    live.toggleLoop (0, 4);
    live.beatJump (0, 4);
    EXPECT_DOUBLE_EQ (rig.deck (0).position(), 12.0);
    // The state's position follows within the call, without waiting for a tick.
    EXPECT_DOUBLE_EQ (s.position, 12.0);
    EXPECT_EQ (s.loopStart, 12.0);
    EXPECT_FALSE (s.loopEnd.has_value());
    auto loop = postedLoop (rig, 0);
    EXPECT_EQ (loop.start, 12.0);
    EXPECT_EQ (loop.end, 14.0);

    // A manual loop keeps its end offset.
    live.leaveLoop (0);
    // Quantise goes off so that 21.3 is kept as the end and not snapped to a beat.
    live.toggleQuantize();
    rig.deck (0).seek (20.0);
    live.loopIn (0);
    rig.deck (0).seek (21.3);
    live.loopOut (0);
    live.beatJump (0, -2);
    // Two beats back is 1 s, taken from both ends: 20.0 becomes 19.0 and 21.3 becomes 20.3, so the
    // length stays 1.3 s.
    EXPECT_DOUBLE_EQ (*s.loopStart, 19.0);
    EXPECT_DOUBLE_EQ (*s.loopEnd, 20.3);
    loop = postedLoop (rig, 0);
    EXPECT_NEAR (loop.start, 19.0, 1e-9);
    EXPECT_NEAR (loop.end, 20.3, 1e-9);

    // Without a grid: half a second a beat.
    rig.put (1, "NOGRID");
    rig.deck (1).seek (5.0);
    live.beatJump (1, 3);
    EXPECT_DOUBLE_EQ (rig.deck (1).position(), 6.5);
}

// Leaving a slip loop puts the deck at anchor + elapsed seconds x rate, for example 30 + 4 x 1.5 =
// 36. With a known length the result is held 0.05 s before the end, so 65 + 10 = 75 becomes 69.95.
TEST (LiveLoops, SlipReturnTableWithAClockAndAnUnknownLength)
{
    // The slip anchor's running position on the high-resolution clock; the end
    // limit applies only once the length is known.
    struct Case
    {
        const char* name;
        bool decoded;
        double anchor, elapsedMs, rate;
        double expected;
    };
    const Case cases[] = {
        { "8 s later at rate 1", true, 30.0, 8000, 1.0, 38.0 },
        { "at rate 1.5", true, 30.0, 4000, 1.5, 36.0 },
        { "beyond the end", true, 65.0, 10000, 1.0, 70.0 - 0.05 },
        { "length not known yet", false, 30.0, 8000, 1.0, 38.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LiveRig rig (standardTracks());
        auto& s = rig.state (0);
        if (c.decoded)
            rig.put (0, "A120");
        else
            s.trackId = "A120";   // no media: the length reads 0
        // Loop and anchor are written straight into the state, because a beat loop on a paused
        // deck would take no anchor. The fields are position, clock time, rate and active, and the
        // time must be read before the clock advances.
        s.loopStart = c.anchor;
        s.slipAnchor = { c.anchor, rig.hiResMs, c.rate, true };
        rig.advance ((std::uint32_t) c.elapsedMs);

        rig.live->leaveLoop (0);
        EXPECT_NEAR (rig.deck (0).position(), c.expected, 1e-9);
        EXPECT_FALSE (s.slipAnchor.active);
        EXPECT_FALSE (s.loopStart.has_value());
    }
}

// Walks the anchor through its life: refused on a paused deck, taken on a playing one, dropped
// when slip goes off, and dropped by tick once its loop has gone.
TEST (LiveLoops, SlipAnchorsOnlyAPlayingLoopAndTickDropsAnOrphan)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& s = rig.state (0);
    rig.put (0, "A120");

    live.toggleSlip (0);
    rig.deck (0).seek (10.0);
    live.toggleLoop (0, 4);
    EXPECT_FALSE (s.slipAnchor.active) << "a paused deck's beat loop takes no anchor";
    live.leaveLoop (0);

    live.togglePlay (0);
    live.toggleLoop (0, 4);
    EXPECT_TRUE (s.slipAnchor.active);
    EXPECT_EQ (s.slipAnchor.rate, 1.0);
    live.toggleSlip (0);
    EXPECT_EQ (s.status, "Slip off");
    EXPECT_FALSE (s.slipAnchor.active);

    live.toggleSlip (0);
    // A different length replaces the 4-beat loop still running, and with slip on again this takes
    // a new anchor.
    live.toggleLoop (0, 2);
    ASSERT_TRUE (s.slipAnchor.active);
    s.loopStart.reset();   // the loop went some other way (a load)
    // The loop start was removed without leaveLoop, so nothing has released the anchor until tick
    // finds it without a loop.
    live.tick (0.016);
    EXPECT_FALSE (s.slipAnchor.active);
}

//==============================================================================
TEST (LiveEffects, SwitchesAmountsAndEchoLengthsArePublished)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& D = rig.deck (1);

    live.toggleEffect (1, Deck::reverb);
    EXPECT_TRUE (D.reverbOn.load());
    EXPECT_FALSE (D.echoOn.load());
    live.toggleEffect (1, Deck::crush);
    live.toggleEffect (1, Deck::reverb);
    EXPECT_FALSE (D.reverbOn.load());
    EXPECT_TRUE (D.crushOn.load());
    // Neither the none value nor a number outside the enum may touch a switch; the check below
    // still finds just the third one on.
    live.toggleEffect (1, Deck::none);
    live.toggleEffect (1, (Deck::Effect) 7);
    EXPECT_EQ (rig.state (1).fxOn, (std::array<bool, 3> { false, false, true }));

    live.setEffectAmount (1, Deck::echo, 1.7);
    live.setEffectAmount (1, Deck::crush, 0.2);
    // Amounts are held to at most 1, so 1.7 arrives as 1.0 in both the deck's atomic and the
    // state.
    EXPECT_FLOAT_EQ (D.echoAmount.load(), 1.0f);
    EXPECT_FLOAT_EQ (D.crushAmount.load(), 0.2f);
    EXPECT_EQ (rig.state (1).fxAmount[0], 1.0);

    // Steps move through 1/4, 1/2, 3/4, 1 and 2 beats and stop at either end, so 9 steps up from
    // 1/4 give 2. A length between entries counts as the next one up: 0.6 stands at 3/4, hence 1
    // going up and 1/2 going down.
    struct Case { double from; int step; double to; const char* status; };
    const Case cases[] = {
        { 0.75, 1, 1.0, "Echo 1 beat" },
        { 2.0, 1, 2.0, "Echo 2 beats" },
        { 1.0, 1, 2.0, "Echo 2 beats" },
        { 0.6, 1, 1.0, "Echo 1 beat" },       // not in the table: steps from 3/4
        { 0.6, -1, 0.5, "Echo 1/2 beat" },
        { 0.25, -1, 0.25, "Echo 1/4 beat" },
        { 0.5, 1, 0.75, "Echo 3/4 beat" },
        { 0.25, 9, 2.0, "Echo 2 beats" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " step " + juce::String (c.step));
        live.setEchoBeats (1, c.from);
        // Setting a length directly does not round it to the table; 0.6 is published as it is.
        EXPECT_FLOAT_EQ (D.echoBeats.load(), (float) c.from);
        live.stepEchoBeats (1, c.step);
        EXPECT_EQ (rig.state (1).echoBeats, c.to);
        EXPECT_FLOAT_EQ (D.echoBeats.load(), (float) c.to);
        EXPECT_EQ (rig.state (1).status, c.status);
    }
}

TEST (LiveEffects, EffectStemCycleRunsThroughTheDecksSlots)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    rig.put (0, "A120");

    live.cycleFxStems (0);
    EXPECT_EQ (rig.state (0).status, "Effects on one stem need the track's stems");
    EXPECT_EQ (live.fxStemsLabel (0), "All");

    // The labels are listed in slot order with All last, so the cycle is back at All when the next
    // deal is put on the deck.
    struct Deal { std::vector<StemKind> kinds; std::vector<const char*> labels; };
    const Deal deals[] = {
        { { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other }, { "Vox", "Drums", "Bass", "Other", "All" } },
        { { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::guitar, StemKind::piano, StemKind::other },
          { "Vox", "Drums", "Bass", "Guitar", "Piano", "Other", "All" } },
    };
    for (const auto& deal : deals)
    {
        SCOPED_TRACE ((int) deal.kinds.size());
        rig.put (1, "B120", stemFiles (clickTrack (120, 8), deal.kinds));
        // One bit per slot, by its place on this deck and not by stem kind: Other is 8 among four
        // stems but 32 among six. All is mask 0.
        std::uint32_t expectedMask = 1;
        for (const auto* label : deal.labels)
        {
            live.cycleFxStems (1);
            const bool all = juce::String (label) == "All";
            EXPECT_EQ (live.fxStemsLabel (1), label);
            EXPECT_EQ (rig.state (1).status, juce::String ("Filter and effects on: ") + label);
            EXPECT_EQ (rig.state (1).fxStems, all ? 0u : expectedMask);
            EXPECT_EQ ((std::uint32_t) rig.deck (1).fxStems.load(), all ? 0u : expectedMask);
            expectedMask <<= 1;
        }
    }

    // A mask naming no slot of this deck reads as All and restarts the cycle.
    rig.state (1).fxStems = 1u << 8;
    EXPECT_EQ (live.fxStemsLabel (1), "All");
    live.cycleFxStems (1);
    // The cycle goes to All first; a further press would start at the first slot.
    EXPECT_EQ (rig.state (1).fxStems, 0u);
}

TEST (LiveBrowse, MoveBrowseWalksTheListAndBringsTheDecksForward)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    const auto first = rig.app->library.tracks.front().id;
    const auto last = rig.app->library.tracks.back().id;

    struct Step { int step; juce::String expected; };
    live.moveBrowse (1);
    EXPECT_EQ (live.browseSelection, first) << "nothing selected: the first library track";
    EXPECT_EQ (rig.app->screen, Screen::LiveDecks);
    live.moveBrowse (-1);
    EXPECT_EQ (live.browseSelection, first) << "stays on the first entry";
    // An id missing from the list has no neighbours, so the direction decides where to enter:
    // backwards at the last entry, forwards at the first.
    live.browseSelection = "gone";
    live.moveBrowse (-1);
    EXPECT_EQ (live.browseSelection, last) << "not in the list, stepping back: the last entry";

    // Once browseIds is filled it is walked in place of the library. The selection left from above
    // is not among these ids, so the first step enters at T70.
    live.browseIds = { "T70", "T85", "T122" };
    // The second step from T122 stays there: the list does not wrap round.
    const Step steps[] = { { 1, "T70" }, { 1, "T85" }, { 1, "T122" }, { 1, "T122" }, { -1, "T85" } };
    for (const auto& s : steps)
    {
        live.moveBrowse (s.step);
        EXPECT_EQ (live.browseSelection, s.expected);
    }
}
