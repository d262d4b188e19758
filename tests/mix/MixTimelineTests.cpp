/*
 * Checks the arithmetic by which MixTimeline turns a list of tracks into bar positions, seconds,
 * tempos and gains; no audio is rendered. Each test fills plain entries, passes them to the
 * constructor with a master tempo and a follow-tempo flag, and then reads the items, regions and
 * seconds table that came out, or queries them by bar. Expected values are mostly worked by hand
 * with four beats to the bar, so a bar lasts 240 / BPM seconds, 2 s at 120. Where tempo changes
 * along the way, a second, simpler calculation of the tempo serves as the reference instead.
 */
#include "mix/MixTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace orvantis;

namespace
{
    using Ramp = TempoMatcher::RampMode;

    // Leaves transition, cues, offset, gains and automation at the entry's defaults, so a test
    // sets just the fields it is about. An empty bpm stands for a track without a tempo.
    MixTimeline::Entry track (std::string id, double duration, std::optional<double> bpm, double firstBeat)
    {
        MixTimeline::Entry e;
        e.entryId = std::move (id);
        e.duration = duration;
        e.bpm = bpm;
        e.firstBeat = firstBeat;
        return e;
    }

    // The worked example: A (200 s at 120 BPM, first beat 0.5 s, blend of 16 bars)
    // into B (180 s at 126 BPM, first beat 0), master 120.
    MixTimeline workedExample (bool followTempo, Ramp mode = Ramp::ramp)
    {
        auto a = track ("A", 200.0, 120.0, 0.5);
        a.transition = TransitionSpec (TransitionPreset::blend, 16, mode);
        auto b = track ("B", 180.0, 126.0, 0.0);
        return MixTimeline ({ a, b }, 120.0, followTempo);
    }

    // Naive tempo straight from the description: first region holding the bar,
    // else the item after the last region that has ended.
    double referenceTempo (const MixTimeline& t, double bar)
    {
        // Also keeps an empty timeline away from the items[i] lookup at the end, which needs at
        // least one item.
        if (! t.followTempo || t.items.empty())
            return t.masterBPM;
        // Regions may overlap; returning from inside the loop makes the earliest one in the list
        // win.
        for (size_t k = 0; k < t.regions.size(); ++k)
        {
            const auto& r = t.regions[k];
            // The end bar is excluded, so a region of 0 bars never matches and the division by
            // r.bars below cannot be by zero.
            if (r.startBar <= bar && bar < r.startBar + r.bars)
            {
                // Region k joins items k and k + 1, so k + 1 is a valid index whenever region k
                // exists.
                const double o = t.items[k].trackBPM, h = t.items[k + 1].trackBPM;
                const double x = (bar - r.startBar) / r.bars;
                if (r.spec.rampMode == Ramp::instant) return h;
                if (r.spec.rampMode == Ramp::hold) return o;
                // Smoothstep on the logarithm of the tempo. Halfway, x = 0.5 gives s = 0.5 and so
                // the geometric mean: 120 to 126 passes through 122.963, not 123.
                const double s = x * x * (3 - 2 * x);
                return std::exp (std::log (o) + s * (std::log (h) - std::log (o)));
            }
        }
        // With no region holding the bar, the last ended region hands over to its incoming item.
        // Before the first region ends, i stays 0 and the first track's tempo applies.
        size_t i = 0;
        for (size_t k = 0; k < t.regions.size(); ++k)
            if (t.regions[k].startBar + t.regions[k].bars <= bar)
                i = k + 1;
        return t.items[i].trackBPM;
    }
}

TEST (MixTimeline, WorkedExample)
{
    // With follow off every bar lasts 2 s, so seconds(bar) is (bar + 1) * 2 for an origin at bar
    // -1, also outside the table: bar 200 gives 402 and bar -3 gives -4.
    const auto t = workedExample (false);
    // Fatal checks, because the references below index these vectors and a wrong size would read
    // out of bounds.
    ASSERT_EQ (t.items.size(), 2u);
    ASSERT_EQ (t.regions.size(), 1u);
    const auto& A = t.items[0];
    const auto& B = t.items[1];
    const auto& R = t.regions[0];
    // The table dereferences both matches, which is undefined on an empty optional, so the test
    // must stop here if one is missing.
    ASSERT_TRUE (A.match.has_value());
    ASSERT_TRUE (B.match.has_value());

    // These three differ just in ramp mode. At bar 91, the middle of the region, they expect
    // 122.963, 126 and 120; from bar 99 on, hold too has moved to B's 126.
    const auto follow = workedExample (true);
    const auto instant = workedExample (true, Ramp::instant);
    const auto hold = workedExample (true, Ramp::hold);
    // B enters at bar 83, which is (83 + 1) * 2 = 168 s. The first cue is 0, the start of the
    // clock, though A's own audio begins at bar -0.25.
    const auto cue = t.cueTimes();
    ASSERT_EQ (cue.size(), 2u);

    const auto V = StemKind::vocals, Bs = StemKind::bass;

    // Caps of the entry point: W = 10 (a 5 s track at 120 BPM), a 60-bar transition,
    // and offsets far beyond either end.
    const auto entryPoint = [] (int bars, int offset)
    {
        // 20 s at 120 BPM is 10 bars. A 60-bar blend is cut to 5 bars and starts at bar 5. The
        // length is capped before the offset is added, so 16 bars with +2 gives 5 + 2 = 7. Huge
        // offsets stop at bars 9 and 1, one bar inside either end.
        auto shortTrack = track ("S", 20.0, 120.0, 0.0);
        shortTrack.transition = TransitionSpec (TransitionPreset::blend, bars, Ramp::ramp);
        auto next = track ("N", 60.0, 120.0, 0.0);
        next.offsetBars = offset;
        return MixTimeline ({ shortTrack, next }, 120.0, false).regions[0].startBar;
    };

    // Integers, enums and conditions are turned into doubles, so one loop can compare them all;
    // `what` names the row that failed.
    struct Check { const char* what; double actual; double expected; };
    // A's 100 bars start a quarter bar early, at -0.25, and end at 99.75; the last whole bar is
    // 99, and 99 - 16 puts the region at 83. B lasts 180 * 126 / 240 = 94.5 bars, so the total is
    // 177.5. The table runs from bar -1 to 178 in sixteenths: 179 * 16 + 1 = 2865 entries.
    const Check checks[] = {
        { "A anchorBar", A.anchorBar, 0.0 },
        { "A startBar", A.startBar, -0.25 },
        { "A lengthBars", A.lengthBars, 100.0 },
        { "A anchorTime", A.anchorTime, 0.5 },
        { "A lane", (double) A.lane, 0.0 },
        { "A trackBPM", A.trackBPM, 120.0 },
        { "A match rate", A.match->rate, 1.0 },
        { "A cutInBar none", A.cutInBar <= -1e8 ? 1.0 : 0.0, 1.0 },
        { "A cutOutBar none", A.cutOutBar >= 1e8 ? 1.0 : 0.0, 1.0 },
        { "region startBar", R.startBar, 83.0 },
        { "region bars", (double) R.bars, 16.0 },
        { "region preset", (double) R.spec.preset, (double) TransitionPreset::blend },
        { "B anchorBar", B.anchorBar, 83.0 },
        { "B startBar", B.startBar, 83.0 },
        { "B lengthBars", B.lengthBars, 94.5 },
        { "B lane", (double) B.lane, 1.0 },
        { "B anchorTime", B.anchorTime, 0.0 },
        { "B match bpm", B.match->bpm, 120.0 },
        { "B match rate", B.match->rate, 120.0 / 126.0 },
        { "B match in range", B.match->inRange ? 1.0 : 0.0, 1.0 },
        { "B match half or double", B.match->halfOrDouble ? 1.0 : 0.0, 0.0 },
        { "originBar", t.originBar, -1.0 },
        { "totalBars", t.totalBars(), 177.5 },
        { "table size", (double) t.secondsTable.size(), 2865.0 },
        { "table first", t.secondsTable.front(), 0.0 },
        { "table last", t.secondsTable.back(), 358.0 },
        { "seconds(-1)", t.seconds (-1.0), 0.0 },
        { "seconds(0)", t.seconds (0.0), 2.0 },
        { "seconds(83)", t.seconds (83.0), 168.0 },
        { "seconds(100.03125)", t.seconds (100.03125), 202.0625 },
        { "seconds(177.5)", t.seconds (177.5), 357.0 },
        { "seconds(200) past the table", t.seconds (200.0), 402.0 },
        { "seconds(-3) before origin", t.seconds (-3.0), -4.0 },
        { "bar(168)", t.bar (168.0), 83.0 },
        { "bar(0)", t.bar (0.0), -1.0 },
        { "bar(-4)", t.bar (-4.0), -3.0 },
        { "bar(402) past the table", t.bar (402.0), 200.0 },
        { "cueTimes[0]", cue[0], 0.0 },
        { "cueTimes[1]", cue[1], 168.0 },
        { "rate A at 91, follow off", t.rate (0, 91.0), 1.0 },
        { "rate B at 91, follow off", t.rate (1, 91.0), 120.0 / 126.0 },
        { "tempo follow off", t.tempo (91.0), 120.0 },
        { "gain A vocals 91", t.gain (0, V, 91.0), 0.5 },
        { "gain B vocals 91", t.gain (1, V, 91.0), 0.5 },
        { "gain A bass 91", t.gain (0, Bs, 91.0), 0.0 },
        { "gain B bass 91", t.gain (1, Bs, 91.0), 1.0 },
        { "gain A vocals 82", t.gain (0, V, 82.0), 1.0 },
        { "gain B vocals 82", t.gain (1, V, 82.0), 0.0 },
        { "gain B drums 82", t.gain (1, StemKind::drums, 82.0), 0.0 },
        { "gain B bass 82", t.gain (1, Bs, 82.0), 0.0 },
        { "gain B other 82", t.gain (1, StemKind::other, 82.0), 0.0 },
        { "gain B piano 82", t.gain (1, StemKind::piano, 82.0), 0.0 },
        { "gain A vocals 100", t.gain (0, V, 100.0), 0.0 },
        { "gain A drums 100", t.gain (0, StemKind::drums, 100.0), 0.0 },
        { "gain A bass 100", t.gain (0, Bs, 100.0), 0.0 },
        { "gain A other 100", t.gain (0, StemKind::other, 100.0), 0.0 },
        { "gain A guitar 100", t.gain (0, StemKind::guitar, 100.0), 0.0 },
        { "gain B vocals 100", t.gain (1, V, 100.0), 1.0 },
        { "follow tempo 0", follow.tempo (0.0), 120.0 },
        { "follow tempo 82.99", follow.tempo (82.99), 120.0 },
        { "follow tempo 83", follow.tempo (83.0), 120.0 },
        { "follow tempo 91 ramp", follow.tempo (91.0), std::sqrt (120.0 * 126.0) },
        { "follow tempo 91 ramp value", follow.tempo (91.0), 122.963409 },
        { "follow tempo 91 instant", instant.tempo (91.0), 126.0 },
        { "follow tempo 91 hold", hold.tempo (91.0), 120.0 },
        { "follow tempo 98.99 hold", hold.tempo (98.99), 120.0 },
        { "follow tempo 99", follow.tempo (99.0), 126.0 },
        { "follow tempo 150", follow.tempo (150.0), 126.0 },
        { "follow hold tempo 99", hold.tempo (99.0), 126.0 },
        { "follow rate B at 150", follow.rate (1, 150.0), 1.0 },
        { "follow rate A at 91", follow.rate (0, 91.0), std::sqrt (120.0 * 126.0) / 120.0 },
        { "follow seconds(-3)", follow.seconds (-3.0), -4.0 },
        { "follow bar(-4)", follow.bar (-4.0), -3.0 },
        { "follow seconds(83)", follow.seconds (83.0), 168.0 },
        { "follow seconds(99) = 168 + ramp", follow.seconds (99.0) > 168.0 + 16 * 240.0 / 126.0 ? 1.0 : 0.0, 1.0 },
        { "cap: 60 bars on W = 10", entryPoint (60, 0), 5.0 },
        { "cap: offset +1000", entryPoint (16, 1000), 9.0 },
        { "cap: offset -1000", entryPoint (16, -1000), 1.0 },
        { "cap: offset +2", entryPoint (16, 2), 7.0 },
    };

    // The tolerance has to admit the ramp value written out to six decimals as well as rounding in
    // the computed ones.
    for (const auto& c : checks)
        EXPECT_NEAR (c.actual, c.expected, 1e-6) << c.what;

    EXPECT_EQ (A.entryId, "A");
    EXPECT_EQ (R.fromEntry, "A");
    EXPECT_EQ (R.toEntry, "B");
    EXPECT_FALSE (A.joinedAfter);
    EXPECT_FALSE (B.joinedBefore);
}

TEST (MixTimeline, CuesPlaceTheTrackAndRampItsEdges)
{
    // Cues count in the track's own bars from its first beat, so 8 to 72 leaves 64 bars to be
    // heard.
    auto a = track ("A", 200.0, 120.0, 0.0);
    a.cueIn = 8.0;
    a.cueOut = 72.0;
    a.transition = TransitionSpec (TransitionPreset::blend, 16, Ramp::ramp);
    const MixTimeline t ({ a, track ("B", 200.0, 120.0, 0.0) }, 120.0, false);

    // Cue-in bar 8 is placed on timeline bar 0, which pushes the anchor back to -8 and the cue-out
    // to 72 - 8 = 64. The 16-bar blend ends on that cut, hence its start at 48.
    EXPECT_DOUBLE_EQ (t.items[0].anchorBar, -8.0);
    EXPECT_DOUBLE_EQ (t.items[0].cutInBar, 0.0);
    EXPECT_DOUBLE_EQ (t.items[0].cutOutBar, 64.0);
    EXPECT_DOUBLE_EQ (t.regions[0].startBar, 48.0);
    EXPECT_DOUBLE_EQ (t.regions[0].startBar + t.regions[0].bars, 64.0);
    // The origin follows the uncut start of the file, so the clock begins 8 bars before the track
    // becomes audible.
    EXPECT_EQ (t.originBar, -8.0);

    // The cut-in ramps over 1/64 bar after the cut; the cue-out over 1/64 bar before it.
    const MixTimeline alone ({ a }, 120.0, false);
    const auto V = StemKind::vocals;
    EXPECT_DOUBLE_EQ (alone.gain (0, V, -1.0), 0.0);
    EXPECT_DOUBLE_EQ (alone.gain (0, V, 0.0), 0.0);
    // Half of the 1/64-bar ramp, hence half gain; the matching point before the cue-out is checked
    // below.
    EXPECT_DOUBLE_EQ (alone.gain (0, V, 1.0 / 128.0), 0.5);
    EXPECT_DOUBLE_EQ (alone.gain (0, V, 32.0), 1.0);
    EXPECT_DOUBLE_EQ (alone.gain (0, V, 64.0 - 1.0 / 128.0), 0.5);
    EXPECT_DOUBLE_EQ (alone.gain (0, V, 64.0), 0.0);
    // The cue-out ends the timeline, although the file itself would last 100 bars.
    EXPECT_DOUBLE_EQ (alone.totalBars(), 64.0);
    EXPECT_TRUE (alone.regions.empty());
    EXPECT_EQ (alone.cueTimes(), std::vector<double> { 0.0 });
}

TEST (MixTimeline, SplitHalvesCrossFadeOverAQuarterBar)
{
    // Both halves are the same 100-bar file, cut at bar 40. The 16-bar blend is set on purpose:
    // joining must override it.
    auto first = track ("A1", 200.0, 120.0, 0.0);
    first.cueOut = 40.0;
    first.transition = TransitionSpec (TransitionPreset::blend, 16, Ramp::ramp);
    auto second = track ("A2", 200.0, 120.0, 0.0);
    second.cueIn = 40.0;
    second.joined = true;
    const MixTimeline t ({ first, second }, 120.0, false);

    const auto& a = t.items[0];
    const auto& b = t.items[1];
    EXPECT_DOUBLE_EQ (a.cutOutBar, 40.0);
    EXPECT_TRUE (a.joinedAfter);
    EXPECT_DOUBLE_EQ (b.anchorBar, 0.0);
    EXPECT_DOUBLE_EQ (b.cutInBar, 40.0);
    EXPECT_TRUE (b.joinedBefore);
    // A joined pair gets a cut of 0 bars instead of the blend; the fade comes from the joined
    // edges, not from a region.
    EXPECT_EQ (t.regions[0].bars, 0);
    EXPECT_DOUBLE_EQ (t.regions[0].startBar, 40.0);
    EXPECT_EQ (t.regions[0].spec.preset, TransitionPreset::cut);

    for (auto stem : sixStems)
    {
        // The fade is centred on the split, from 39.875 to 40.125, and the two gains add up to 1
        // at each of the three points, so the join keeps its level.
        EXPECT_DOUBLE_EQ (t.gain (0, stem, 40.0), 0.5);
        EXPECT_DOUBLE_EQ (t.gain (1, stem, 40.0), 0.5);
        EXPECT_DOUBLE_EQ (t.gain (0, stem, 40.125), 0.0);
        EXPECT_DOUBLE_EQ (t.gain (1, stem, 40.125), 1.0);
        EXPECT_DOUBLE_EQ (t.gain (0, stem, 39.875), 1.0);
        EXPECT_DOUBLE_EQ (t.gain (1, stem, 39.875), 0.0);
    }

    // The first half's end counts 1/8 bar past the split.
    auto shortSecond = track ("A2", 10.0, 120.0, 0.0);
    // This second half is a 5-bar file cued in at bar 40, so it ends before the split and the
    // first half's fade decides the total.
    shortSecond.cueIn = 40.0;
    shortSecond.joined = true;
    EXPECT_DOUBLE_EQ (MixTimeline ({ first, shortSecond }, 120.0, false).totalBars(), 40.125);

    // Without a cue-out the split falls at the end of the first half's file.
    auto open = track ("A1", 20.0, 120.0, 0.0);
    // 20 s at 120 BPM is 10 bars, which is where the cut is expected.
    const MixTimeline openSplit ({ open, second }, 120.0, false);
    EXPECT_DOUBLE_EQ (openSplit.items[0].cutOutBar, 10.0);
    EXPECT_DOUBLE_EQ (openSplit.regions[0].startBar, 10.0);
}

TEST (MixTimeline, TrackWithoutTempoAndNonPositiveTempos)
{
    // A track without a tempo plays at the master tempo from its time 0; a tempo of
    // zero, below zero or not a number counts as none instead of reaching a division.
    const double bad[] = { 0.0, -5.0, std::nan (""), (double) INFINITY };
    // The absent tempo goes first, so the invalid ones are held to the same results as no tempo at
    // all.
    std::vector<std::optional<double>> tempos { std::nullopt };
    for (double b : bad)
        tempos.push_back (b);

    for (const auto& bpm : tempos)
    {
        // Follow is on, so X's tempo also feeds the clock: a zero let through would make 240 / BPM
        // infinite and spoil the later seconds too.
        const MixTimeline t ({ track ("X", 100.0, bpm, 3.0), track ("Y", 100.0, 126.0, 0.0) }, 120.0, true);
        const auto& x = t.items[0];
        SCOPED_TRACE (bpm ? std::to_string (*bpm) : "none");
        // The 3 s first beat is dropped along with the tempo, so the start and the anchor fall on
        // the same bar, and 100 s at 2 s a bar makes 50 bars.
        EXPECT_EQ (x.trackBPM, 120.0);
        EXPECT_EQ (x.anchorTime, 0.0);
        EXPECT_EQ (x.startBar, x.anchorBar);
        EXPECT_EQ (x.lengthBars, 50.0);
        EXPECT_FALSE (x.match.has_value());
        EXPECT_TRUE (std::isfinite (t.seconds (t.totalBars())));
        EXPECT_TRUE (std::isfinite (t.rate (0, 10.0)));
        EXPECT_NEAR (t.bar (t.seconds (30.0)), 30.0, 1e-9);
    }

    // A master tempo that is not a positive number plays at the default tempo.
    for (double master : { 0.0, -120.0, std::nan (""), -(double) INFINITY })
    {
        // The track has a valid tempo of its own, which shows that the fallback is the fixed
        // default and not the track's 128.
        const MixTimeline t ({ track ("X", 100.0, 128.0, 0.0) }, master, false);
        EXPECT_EQ (t.masterBPM, 124.0);
        EXPECT_TRUE (std::isfinite (t.seconds (10.0)));
        EXPECT_TRUE (std::isfinite (t.bar (-10.0)));
    }
}

TEST (MixTimeline, MissingCurvesAndSixStemFallback)
{
    auto a = track ("A", 200.0, 120.0, 0.0);
    a.transition = TransitionSpec (TransitionPreset::blend, 16, Ramp::ramp);
    a.transition->outgoing.clear();  // as read from "outgoing": {}
    auto b = track ("B", 200.0, 120.0, 0.0);
    b.stemGains[StemKind::vocals] = 0.5;
    // Automation points count in bars from the item's start, not from timeline bar 0, which is why
    // the checks add startBar.
    b.stemAutomation[StemKind::drums] = StemAutomation ({ { 100.0, 0.0 } });
    const MixTimeline t ({ a, b }, 120.0, false);
    const double start = t.regions[0].startBar;

    // A stem without an outgoing curve keeps full gain, even long after the region has ended.
    EXPECT_DOUBLE_EQ (t.gain (0, StemKind::vocals, start + 8.0), 1.0);
    EXPECT_DOUBLE_EQ (t.gain (0, StemKind::bass, start + 100.0), 1.0);
    // Guitar has no curve of its own here and follows "other", which rises linearly: 4 of 16 bars
    // gives 0.25, and 12 gives 0.75 for piano.
    EXPECT_DOUBLE_EQ (t.gain (1, StemKind::guitar, start + 4.0), 0.25);  // the "other" fade-in
    EXPECT_DOUBLE_EQ (t.gain (1, StemKind::piano, start + 12.0), 0.75);
    // Halfway through the fade-in the curve is 0.5, times the stem level of 0.5. Once the region
    // is over, the level alone remains.
    EXPECT_DOUBLE_EQ (t.gain (1, StemKind::vocals, start + 8.0), 0.25);  // curve x level
    EXPECT_DOUBLE_EQ (t.gain (1, StemKind::vocals, start + 30.0), 0.5);
    EXPECT_DOUBLE_EQ (t.gain (1, StemKind::drums, t.items[1].startBar + 99.0), 1.0);  // lane neutral before its point
    EXPECT_DOUBLE_EQ (t.gain (1, StemKind::drums, t.items[1].startBar + 100.0), 0.0);
}

TEST (MixTimeline, EffectParameters)
{
    // Without a tempo or first beat the item starts at bar 0, so timeline bars and lane bars are
    // the same below.
    auto e = track ("A", 100.0, std::nullopt, 0.0);
    // Pan and filter lanes are stored from 0 to 1 and read back as 2 * v - 1, so 0.75 becomes 0.5.
    // Before the first point the result is the neutral value, and after the last one it holds.
    e.automation[AutoParam::pan] = StemAutomation ({ { 4.0, 0.75 } });
    e.automation[AutoParam::filter] = StemAutomation ({ { 0.0, 0.0 }, { 8.0, 1.0 } });
    e.automation[AutoParam::reverb] = StemAutomation ({ { 2.0, 0.3 } });
    // A lane with no points must behave like a missing one and give the neutral 0. Volume is the
    // parameter whose neutral value is 1.
    e.automation[AutoParam::crush] = StemAutomation();
    const MixTimeline t ({ e }, 120.0, false);

    struct Case { AutoParam p; double bar; double expected; };
    const Case cases[] = {
        { AutoParam::pan, 3.99, 0.0 },    { AutoParam::pan, 4.0, 0.5 },     { AutoParam::pan, 40.0, 0.5 },
        { AutoParam::volume, 10.0, 1.0 }, { AutoParam::echo, 10.0, 0.0 },   { AutoParam::crush, 10.0, 0.0 },
        { AutoParam::filter, 0.0, -1.0 }, { AutoParam::filter, 4.0, 0.0 },  { AutoParam::filter, 9.0, 1.0 },
        { AutoParam::reverb, 1.0, 0.0 },  { AutoParam::reverb, 2.0, 0.3 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (t.param (0, c.p, c.bar), c.expected) << paramRawValue (c.p) << " at " << c.bar;
}

TEST (MixTimeline, EmptyTimelineRunsAtTheMasterTempo)
{
    // Follow is on with no item to take a tempo from, so the master tempo has to step in.
    const MixTimeline t ({}, 120.0, true);
    EXPECT_EQ (t.totalBars(), 0.0);
    EXPECT_TRUE (t.cueTimes().empty());
    EXPECT_EQ (t.originBar, 0.0);
    // Two entries make one step, enough to carry the clock on at a constant 2 s a bar in both
    // directions.
    EXPECT_EQ (t.secondsTable.size(), 2u);
    EXPECT_DOUBLE_EQ (t.seconds (3.0), 6.0);
    EXPECT_DOUBLE_EQ (t.bar (6.0), 3.0);
    EXPECT_DOUBLE_EQ (t.bar (-2.0), -1.0);
    EXPECT_EQ (t.tempo (10.0), 120.0);

    const MixTimeline byDefault;
    EXPECT_EQ (byDefault.masterBPM, 124.0);
    EXPECT_TRUE (byDefault.items.empty());
}

TEST (MixTimeline, TempoMapAndClockMatchTheDescriptionWithOverlappingRegions)
{
    // A short middle track makes its incoming and outgoing regions overlap; the
    // piecewise tempo and the table must still follow the first-region rule.
    auto a = track ("A", 120.0, 118.0, 0.2);
    a.transition = TransitionSpec (TransitionPreset::blend, 16, Ramp::ramp);
    // 12 s at 131 BPM is about 6.5 bars, far shorter than the transitions on either side of it.
    auto b = track ("B", 12.0, 131.0, 0.1);
    b.transition = TransitionSpec (TransitionPreset::echoOut, 32, Ramp::instant);
    auto c = track ("C", 300.0, 64.0, 0.0);
    c.transition = TransitionSpec (TransitionPreset::cut, 8, Ramp::hold);
    auto d = track ("D", 200.0, std::nullopt, 0.0);
    d.offsetBars = 3;
    const MixTimeline t ({ a, b, c, d }, 125.0, true);

    ASSERT_EQ (t.regions.size(), 3u);
    // Guards the premise: without an overlap the test would pass without trying the first-region
    // rule.
    ASSERT_LT (t.regions[1].startBar, t.regions[0].startBar + t.regions[0].bars);

    // Steps of 1/32 bar are exact in binary, so whole-bar region edges are hit precisely; the
    // range also passes both ends of the timeline.
    for (double bar = t.originBar - 3.0; bar < t.totalBars() + 5.0; bar += 1.0 / 32.0)
        ASSERT_NEAR (t.tempo (bar), referenceTempo (t, bar), 1e-9) << "bar " << bar;

    double seconds = 0.0;
    for (size_t j = 1; j < t.secondsTable.size(); ++j)
    {
        // Each table step adds the length of 1/16 bar at the tempo in the middle of that step,
        // 0.125 s at 120 BPM. Sampling at an edge instead would give different sums wherever the
        // tempo changes.
        seconds += 240.0 / referenceTempo (t, t.originBar + (j - 0.5) / 16.0) / 16.0;
        ASSERT_NEAR (t.secondsTable[j], seconds, 1e-9);
    }

    // A step of 0.37 bars falls mostly between table entries, so the round trip tests
    // interpolation, and extrapolation beyond either end.
    for (double bar = t.originBar - 2.0; bar < t.totalBars() + 4.0; bar += 0.37)
        ASSERT_NEAR (t.bar (t.seconds (bar)), bar, 1e-9) << "bar " << bar;
}

TEST (MixTimeline, AbsurdCuesKeepTheTableBounded)
{
    // A hand-edited cue of a billion bars must not size a table of billions.
    auto a = track ("A", 200.0, 120.0, 0.0);
    a.cueIn = 1.0e9;
    auto b = track ("B", 200.0, 120.0, 0.0);
    // A cue-out that is not a number counts as none, which the last check sees as a cut far beyond
    // any real bar.
    b.cueOut = std::nan ("");
    const MixTimeline t ({ a, b }, 120.0, false);
    // Sixteen steps a bar plus the closing entry, at the greatest length the table may cover.
    EXPECT_LE (t.secondsTable.size(), (size_t) (MixTimeline::maxTableBars * 16.0) + 1);
    // The clock must still give a finite time at the end, even where that lies past the capped
    // table.
    EXPECT_TRUE (std::isfinite (t.seconds (t.totalBars())));
    EXPECT_GE (t.items[1].cutOutBar, 1e8);
}
