/*
 * Pins the behaviour of the in-memory mix records, without any JSON: transition presets and their
 * curves, gain curves over a position from 0 to 1, automation lanes measured in bars, and the
 * defaults of entries and mixes. Most tests run a table of inputs and expected values, with
 * separate checks for edge cases. Curves and lanes look alike but differ in their limits and in
 * what they give outside their points, so each has its own tests. The editing calls change the
 * object in place, so the checks that follow them depend on call order.
 */
#include "library/Mix.h"

#include <gtest/gtest.h>

using namespace orvantis;

namespace
{
    using Ramp = TempoMatcher::RampMode;
}

TEST (TransitionSpec, LengthComesFromPresetUnlessGiven)
{
    // An empty bars asks the preset for its length, while a given number is used as it is, even 0
    // or -5. The value 7, which names no preset, still gets 16 bars but no curves on either side.
    struct Case { TransitionPreset preset; std::optional<int> bars; int expectedBars; bool hasCurves; };
    const Case cases[] = {
        { TransitionPreset::blend, std::nullopt, 16, true },   { TransitionPreset::bassSwap, std::nullopt, 16, true },
        { TransitionPreset::vocalOut, std::nullopt, 8, true }, { TransitionPreset::drumSwap, std::nullopt, 8, true },
        { TransitionPreset::echoOut, std::nullopt, 4, true },  { TransitionPreset::cut, std::nullopt, 1, true },
        { TransitionPreset::cut, 0, 0, true },                 { TransitionPreset::blend, -5, -5, true },
        { (TransitionPreset) 7, std::nullopt, 16, false },
    };
    for (const auto& c : cases)
    {
        const TransitionSpec transition (c.preset, c.bars, Ramp::hold);
        SCOPED_TRACE ((int) c.preset);
        EXPECT_EQ (transition.preset, c.preset);
        EXPECT_EQ (transition.bars, c.expectedBars);
        EXPECT_EQ (transition.rampMode, Ramp::hold);
        EXPECT_FALSE (transition.isCustom);
        // Known presets fill four stems per side; piano and guitar get no curve of their own.
        EXPECT_EQ (transition.outgoing.size(), c.hasCurves ? 4u : 0u);
        EXPECT_EQ (transition.incoming.size(), c.hasCurves ? 4u : 0u);
    }

    const TransitionSpec byDefault;
    EXPECT_EQ (byDefault.preset, TransitionPreset::bassSwap);
    EXPECT_EQ (byDefault.bars, 16);
    EXPECT_EQ (byDefault.rampMode, Ramp::ramp);
}

TEST (TransitionSpec, RawNamesAndLabels)
{
    EXPECT_EQ (presetFromRaw ("echoOut"), TransitionPreset::echoOut);
    EXPECT_EQ (presetFromRaw ("Blend"), std::nullopt);
    EXPECT_EQ (presetFromRaw ("bass_swap"), std::nullopt);
    EXPECT_EQ (presetFromRaw (""), std::nullopt);
    // Catches a preset whose written name and read name drift apart, which would lose it on
    // reload.
    for (auto p : allPresets)
        EXPECT_EQ (presetFromRaw (presetRawValue (p)), p);

    EXPECT_EQ (presetLabel (TransitionPreset::vocalOut), "Vocal out");
    // The two directions treat the unknown differently: a name that does not match gives nullopt,
    // leaving the choice to the caller, whereas a value without a name falls back to bassSwap.
    EXPECT_EQ (presetLabel ((TransitionPreset) 9), "Bass swap");
    EXPECT_EQ (presetRawValue ((TransitionPreset) -1), "bassSwap");

    for (auto p : allParams)
        EXPECT_EQ (paramFromRaw (paramRawValue (p)), p);
    EXPECT_EQ (paramFromRaw ("Volume"), std::nullopt);
    // Effect parameters fall back in the same way, to volume.
    EXPECT_EQ (paramRawValue ((AutoParam) 42), "volume");
}

TEST (TransitionSpec, PresetCurvesAtKeyPositions)
{
    struct Case { TransitionPreset preset; double x; StemKind stem; double out; double in; };
    const auto V = StemKind::vocals, D = StemKind::drums, B = StemKind::bass, O = StemKind::other;
    // Positions sit on, between or just before the key points. vocalOut fades the outgoing vocals
    // over the first quarter, so x = 0.125 gives 1 - 0.125 / 0.25 = 0.5, and echoOut's other stem
    // at 0.2 gives 1 - 0.2 / 0.25 = 0.2. The pairs at 0.49 and 0.5, or 0.4999 and 0.5, show that a
    // switch has already happened at the step itself.
    const Case cases[] = {
        { TransitionPreset::bassSwap, 0.25, V, 0.75, 0.0 }, { TransitionPreset::bassSwap, 0.25, D, 1.0, 0.25 },
        { TransitionPreset::bassSwap, 0.25, B, 1.0, 0.0 },  { TransitionPreset::bassSwap, 0.25, O, 0.75, 0.25 },
        { TransitionPreset::bassSwap, 0.5, B, 0.0, 1.0 },   { TransitionPreset::bassSwap, 0.5, V, 0.5, 1.0 },
        { TransitionPreset::bassSwap, 0.75, D, 0.5, 0.75 },
        { TransitionPreset::vocalOut, 0.25, V, 0.0, 0.0 },  { TransitionPreset::vocalOut, 0.6, V, 0.0, 0.0 },
        { TransitionPreset::vocalOut, 0.75, V, 0.0, 1.0 },  { TransitionPreset::vocalOut, 0.125, V, 0.5, 0.0 },
        { TransitionPreset::blend, 0.5, V, 0.5, 0.5 },      { TransitionPreset::blend, 0.5, B, 0.0, 1.0 },
        { TransitionPreset::blend, 0.49, B, 1.0, 0.0 },
        { TransitionPreset::drumSwap, 0.5, D, 0.0, 1.0 },   { TransitionPreset::drumSwap, 0.25, O, 0.75, 0.25 },
        { TransitionPreset::echoOut, 0.25, D, 0.0, 1.0 },   { TransitionPreset::echoOut, 0.2, O, 0.2, 0.0 },
        { TransitionPreset::cut, 0.5, V, 0.0, 1.0 },        { TransitionPreset::cut, 0.4999, O, 1.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        CurveMap out, in;
        out[StemKind::piano] = GainCurve::fadeIn();  // cleared by presetCurves
        // Both maps are output arguments and are refilled from scratch, so nothing a caller put in
        // beforehand survives.
        presetCurves (c.preset, out, in);
        SCOPED_TRACE (presetRawValue (c.preset) + " " + stemRawValue (c.stem) + " x=" + std::to_string (c.x));
        ASSERT_EQ (out.count (StemKind::piano), 0u);
        // The tolerance absorbs rounding in the interpolation; at() would throw if a preset lacked
        // the stem.
        EXPECT_NEAR (out.at (c.stem).gain (c.x), c.out, 1e-12);
        EXPECT_NEAR (in.at (c.stem).gain (c.x), c.in, 1e-12);
    }
}

TEST (TransitionSpec, CurveForFallsBackToOtherForSixStemTracks)
{
    const TransitionSpec transition (TransitionPreset::vocalOut);
    // Comparing addresses shows that the result points into the map passed in, not at a copy, so
    // it is valid only while that map and its element exist.
    EXPECT_EQ (curveFor (transition.outgoing, StemKind::piano), &transition.outgoing.at (StemKind::other));
    EXPECT_EQ (curveFor (transition.incoming, StemKind::guitar), &transition.incoming.at (StemKind::other));
    EXPECT_EQ (curveFor (transition.outgoing, StemKind::vocals), &transition.outgoing.at (StemKind::vocals));
    // With neither the stem nor an other curve to fall back on the result is null, so callers must
    // check before using it.
    EXPECT_EQ (curveFor (CurveMap {}, StemKind::vocals), nullptr);
    EXPECT_EQ (curveFor (CurveMap {}, StemKind::piano), nullptr);

    CurveMap withPiano { { StemKind::piano, GainCurve::fadeIn() }, { StemKind::other, GainCurve::fadeOut() } };
    // A stem's own curve comes before the fallback.
    EXPECT_EQ (curveFor (withPiano, StemKind::piano), &withPiano.at (StemKind::piano));
    EXPECT_EQ (curveFor (CurveMap { { StemKind::bass, GainCurve() } }, StemKind::guitar), nullptr);
}

TEST (GainCurve, ValuesAtEdgesStepsAndOutside)
{
    struct Case { const char* name; GainCurve curve; double x; double expected; };
    // Outside its points a curve holds the nearest end value, and an empty one plays at full
    // level. A single point holds its gain everywhere, here 0.4. Gains above 1 are kept: halfway
    // between 2.0 and 0.0 gives 1.0.
    const Case cases[] = {
        { "empty", GainCurve(), 0.3, 1.0 },
        { "fade-out before", GainCurve::fadeOut(), -3.0, 1.0 },
        { "fade-out after", GainCurve::fadeOut(), 7.0, 0.0 },
        { "fade-out middle", GainCurve::fadeOut(), 0.25, 0.75 },
        { "cut-in at step", GainCurve::cutIn (0.5), 0.5, 1.0 },
        { "cut-in before step", GainCurve::cutIn (0.5), 0.4999, 0.0 },
        { "cut-out at step", GainCurve::cutOut (0.5), 0.5, 0.0 },
        { "cut-out before step", GainCurve::cutOut (0.5), 0.4999, 1.0 },
        { "single point", GainCurve ({ { 0.3, 0.4 } }), 0.9, 0.4 },
        { "unclamped", GainCurve ({ { 0.0, 2.0 }, { 1.0, 0.0 } }), 0.5, 1.0 },
        { "sorted on construction", GainCurve ({ { 1.0, 0.0 }, { 0.0, 1.0 } }), 0.25, 0.75 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.curve.gain (c.x), c.expected, 1e-12) << c.name;

    // A stable sort keeps the given order of equal x: the step's direction survives.
    const GainCurve shuffled ({ { 1.0, 0.0 }, { 0.5, 1.0 }, { 0.0, 1.0 }, { 0.5, 0.0 } });
    EXPECT_EQ (shuffled, GainCurve::cutOut (0.5));
}

TEST (GainCurve, InsertStaysInsideAndAfterEqualX)
{
    auto fadeIn = GainCurve::fadeIn();
    // insert returns the index of the new point. It keeps off the ends, so 0.0 becomes 0.0001, and
    // with no gain given it takes the curve's value there, which leaves the shape unchanged.
    EXPECT_EQ (fadeIn.insert (0.0), 1);
    EXPECT_EQ (fadeIn.points[1], (GainCurve::Point { 0.0001, 0.0001 }));

    auto other = GainCurve::fadeIn();
    // A gain passed in is limited to 0 to 1, so 2.0 is stored as 1.0, although the constructor
    // accepts larger gains.
    EXPECT_EQ (other.insert (0.5, 2.0), 1);
    EXPECT_EQ (other.points[1], (GainCurve::Point { 0.5, 1.0 }));

    auto late = GainCurve::fadeOut();
    // Past the far end the point lands at 0.9999, before the last one, so the index is 1 and the
    // end points stay in place.
    EXPECT_EQ (late.insert (3.0, -1.0), 1);
    EXPECT_EQ (late.points[1], (GainCurve::Point { 0.9999, 0.0 }));
    EXPECT_EQ (late.points.size(), 3u);

    auto step = GainCurve::cutIn (0.5);
    EXPECT_EQ (step.insert (0.5), 3);  // after both points at 0.5
    // The gain is read at the step, where the later of the two points counts, hence 1.0 and not
    // 0.0.
    EXPECT_EQ (step.points[3], (GainCurve::Point { 0.5, 1.0 }));
}

TEST (StemAutomation, ConstructionAndValues)
{
    const StemAutomation lane ({ { 8.0, 0.6 }, { 4.0, 0.2 } });
    // Before its first point a lane gives 1.0, not that point's 0.2, while after the last point it
    // holds 0.6. In between it is linear: bar 6 is halfway from 4 to 8, so 0.2 + 0.5 * 0.4 = 0.4.
    EXPECT_EQ (lane.gain (2.0), 1.0);
    EXPECT_NEAR (*lane.gain (6.0), 0.4, 1e-12);
    EXPECT_EQ (lane.gain (4.0), 0.2);
    EXPECT_EQ (lane.gain (20.0), 0.6);
    // An empty lane has no value of its own, so callers must handle nullopt; an empty GainCurve
    // gives 1.0 instead.
    EXPECT_EQ (StemAutomation().gain (3.0), std::nullopt);

    // Bar -3 is raised to 0 and so meets the point already there. Both are kept in the given
    // order, which makes a step at bar 0.
    const StemAutomation clamped ({ { -3.0, 2.0 }, { 0.0, -1.0 }, { 2.0, 0.5 } });
    ASSERT_EQ (clamped.points.size(), 3u);
    EXPECT_EQ (clamped.points[0], (StemAutomation::Point { 0.0, 1.0 }));
    EXPECT_EQ (clamped.points[1], (StemAutomation::Point { 0.0, 0.0 }));
    EXPECT_EQ (clamped.gain (0.0), 0.0);  // at a step: the later point
}

TEST (StemAutomation, DrawReplacesPointsWithinRadius)
{
    StemAutomation lane ({ { 4.6, 0.3 }, { 5.3, 0.3 }, { 5.5, 0.3 } });
    // The points at 4.6 and 5.3 lie 0.4 and 0.3 away, inside the radius of 0.5, and are replaced
    // by one new point. Its gain of 1.5 is limited to 1.0.
    EXPECT_EQ (lane.draw (5.0, 1.5, 0.5), 0);
    ASSERT_EQ (lane.points.size(), 2u);
    EXPECT_EQ (lane.points[0], (StemAutomation::Point { 5.0, 1.0 }));
    EXPECT_EQ (lane.points[1], (StemAutomation::Point { 5.5, 0.3 }));  // exactly at the radius: kept

    StemAutomation fresh;
    // A negative bar is moved to 0 and a negative gain to 0.
    EXPECT_EQ (fresh.draw (-2.0, -0.5, 0.1), 0);
    EXPECT_EQ (fresh.points[0], (StemAutomation::Point { 0.0, 0.0 }));
    EXPECT_EQ (fresh.draw (3.0, 0.5, 0.1), 1);
    // The index is the place in bar order, not the order of drawing: bar 1 slots in between 0 and
    // 3, so it is 1 again.
    EXPECT_EQ (fresh.draw (1.0, 0.5, 0.1), 1);
    EXPECT_EQ (fresh.points.size(), 3u);
}

TEST (StemAutomation, MoveKeepsOrder)
{
    struct Case { const char* name; int index; double bar; double gain; double gap; std::vector<double> bars; double movedGain; };
    // A point must stay a gap away from its neighbours. Between 1.0 and 2.0 with gap 0.1, asking
    // for 9.0 gives 1.9 and asking for 0.0 gives 1.1. With gap 0.75 the limits cross, 1.75 against
    // 1.25, and the point ends up at 1.5, midway between them. The last point has no upper limit,
    // and the first cannot go below 0.
    const Case cases[] = {
        { "middle squeezed", 1, 9.0, 0.5, 0.75, { 1.0, 1.5, 2.0 }, 0.5 },
        { "middle clamped up", 1, 9.0, 0.5, 0.1, { 1.0, 1.9, 2.0 }, 0.5 },
        { "middle clamped down", 1, 0.0, 0.5, 0.1, { 1.0, 1.1, 2.0 }, 0.5 },
        { "middle free", 1, 1.25, 3.0, 0.1, { 1.0, 1.25, 2.0 }, 1.0 },
        { "first not below zero", 0, -4.0, -1.0, 0.1, { 0.0, 1.5, 2.0 }, 0.0 },
        { "last only bounded below", 2, 40.0, 0.2, 0.1, { 1.0, 1.5, 40.0 }, 0.2 },
        { "last bounded below", 2, 0.0, 0.2, 0.1, { 1.0, 1.5, 1.6 }, 0.2 },
    };
    for (const auto& c : cases)
    {
        // Built anew for each row, since move changes the lane and the expected bars assume the
        // same start.
        StemAutomation lane ({ { 1.0, 0.1 }, { 1.5, 0.1 }, { 2.0, 0.1 } });
        lane.move (c.index, c.bar, c.gain, c.gap);
        SCOPED_TRACE (c.name);
        // Checks the neighbours as well, because a move must shift one point and never push the
        // others.
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR (lane.points[k].bar, c.bars[k], 1e-12);
        EXPECT_EQ (lane.points[(size_t) c.index].gain, c.movedGain);
    }

    StemAutomation lane ({ { 1.0, 0.1 } });
    const auto before = lane;
    // Indexes below zero or equal to the size are ignored, so the lane stays as it was.
    lane.move (-1, 5.0, 1.0, 0.1);
    lane.move (1, 5.0, 1.0, 0.1);
    EXPECT_EQ (lane, before);
}

TEST (MixEntry, DefaultsAndSetAutomation)
{
    MixEntry entry;
    EXPECT_EQ (entry.transition, TransitionSpec (TransitionPreset::bassSwap, 16, TempoMatcher::RampMode::ramp));
    EXPECT_EQ (entry.offsetBars, 0);
    EXPECT_FALSE (entry.joined);

    entry.stemAutomation[StemKind::vocals] = StemAutomation ({ { 1.0, 0.5 } });
    // The new map replaces the old one as a whole, so the vocals lane set above disappears, and
    // lanes without points, like drums here, are not stored.
    entry.setAutomation ({ { StemKind::drums, StemAutomation() },
                           { StemKind::bass, StemAutomation ({ { 1.0, 0.5 }, { 2.0, 1.0 } }) } });
    ASSERT_EQ (entry.stemAutomation.size(), 1u);
    EXPECT_EQ (entry.stemAutomation.at (StemKind::bass).points.size(), 2u);

    entry.setAutomation (entry.stemAutomation);  // its own map: kept, not lost
    EXPECT_EQ (entry.stemAutomation.size(), 1u);
    // An empty map therefore clears the automation.
    entry.setAutomation ({});
    EXPECT_TRUE (entry.stemAutomation.empty());

    const Mix mix;
    EXPECT_EQ (mix.masterBPM, 124.0);
    EXPECT_FALSE (mix.followTempo);
    EXPECT_EQ (mix.createdAt.toMilliseconds(), 0);
}
