/*
 * Pins how mixes turn into JSON and back, both for well-formed data and for odd input. The reading
 * tests feed short JSON snippets through juce::JSON and mixFromVar, then let a check belonging to
 * each table row look at the resulting Mix or MixEntry. The writing tests go the other way: they
 * build records in memory, pass mixToVar's result through text and compare either the reread
 * records or the JSON keys. Expected fallbacks are spelled out as values, so changing a default or
 * a key order in the library means changing it here too.
 */
#include "library/MixJson.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvantis;

namespace
{
    using Ramp = TempoMatcher::RampMode;

    // A parse error is recorded with the text and JUCE's message but does not stop the test, so
    // the checks after it still run and may fail as well.
    juce::var parse (const juce::String& text)
    {
        juce::var v;
        const auto result = juce::JSON::parse (text, v);
        EXPECT_TRUE (result.wasOk()) << text << ": " << result.getErrorMessage();
        return v;
    }

    Mix readMix (const juce::String& text) { return mixFromVar (parse (text)); }

    // One entry inside an otherwise empty mix.
    MixEntry readEntry (const juce::String& entryText)
    {
        // The text is spliced in as it stands, so it must be one complete JSON object; two objects
        // separated by a comma would trip the size check below.
        const auto mix = readMix ("{\"entries\": [" + entryText + "]}");
        EXPECT_EQ (mix.entries.size(), 1u);
        // EXPECT_EQ does not return on failure, and front() on an empty vector is undefined, so a
        // default entry stands in and the remaining checks can still run.
        return mix.entries.empty() ? MixEntry() : mix.entries.front();
    }

    // Going through text means doubles are printed and parsed again, so lost digits or a changed
    // number type show up in the comparisons.
    juce::var writeAndParse (const Mix& mix)
    {
        // Through text, as library.json is written and read.
        return parse (juce::JSON::toString (mixToVar (mix)));
    }
}

TEST (MixJson, ReadingMixObjects)
{
    struct Case { const char* name; const char* json; std::function<void (const Mix&)> check; };
    // Rows leave out the keys they do not test. In the utc row juce::Time counts months from zero,
    // so 2 means March, and the last argument, false, makes the fields UTC instead of local time;
    // without it the result would depend on the machine's zone.
    const Case cases[] = {
        { "empty object", "{}", [] (const Mix& m)
          {
              EXPECT_EQ (m.id, "");
              EXPECT_EQ (m.name, "");
              EXPECT_EQ (m.masterBPM, 124.0);
              EXPECT_FALSE (m.followTempo);
              EXPECT_EQ (m.createdAt.toMilliseconds(), 0);
              EXPECT_TRUE (m.entries.empty());
          } },
        // A tempo that could only reach a division later reads as the default.
        { "null master tempo", R"({"masterBPM": null})", [] (const Mix& m) { EXPECT_EQ (m.masterBPM, 124.0); } },
        { "zero master tempo", R"({"masterBPM": 0})", [] (const Mix& m) { EXPECT_EQ (m.masterBPM, 124.0); } },
        { "negative master tempo", R"({"masterBPM": -128})", [] (const Mix& m) { EXPECT_EQ (m.masterBPM, 124.0); } },
        { "text master tempo", R"({"masterBPM": "fast"})", [] (const Mix& m) { EXPECT_EQ (m.masterBPM, 124.0); } },
        { "numeric text master tempo", R"({"masterBPM": "126.5"})", [] (const Mix& m) { EXPECT_EQ (m.masterBPM, 126.5); } },
        { "master tempo", R"({"masterBPM": 127.5, "followTempo": true, "id": "M", "name": 7})", [] (const Mix& m)
          {
              EXPECT_EQ (m.masterBPM, 127.5);
              EXPECT_TRUE (m.followTempo);
              EXPECT_EQ (m.id, "M");
              // A number under a text key is turned into text, not dropped: 7 reads as "7".
              EXPECT_EQ (m.name, "7");
          } },
        { "bad time", R"({"createdAt": "yesterday"})", [] (const Mix& m) { EXPECT_EQ (m.createdAt.toMilliseconds(), 0); } },
        { "utc time", R"({"createdAt": "2026-03-04T05:06:07.089Z"})", [] (const Mix& m)
          { EXPECT_EQ (m.createdAt, juce::Time (2026, 2, 4, 5, 6, 7, 89, false)); } },
        { "entries not an array", R"({"entries": {"id": "E"}})", [] (const Mix& m) { EXPECT_TRUE (m.entries.empty()); } },
    };
    for (const auto& c : cases)
    {
        // The trace has to sit inside the loop body: it lasts until the end of the scope and puts
        // the row's name on failures raised within the lambda.
        SCOPED_TRACE (c.name);
        c.check (readMix (c.json));
    }
}

TEST (MixJson, ReadingEntries)
{
    // With no bar count given the preset supplies its own, 16 for bassSwap. The rows expect this
    // whole spec when the transition is missing, is not an object, or names an unknown preset.
    const TransitionSpec bassSwapDefault (TransitionPreset::bassSwap, std::nullopt, Ramp::ramp);
    // Full level from start to end, written as two points. It is what a curve reads as when its
    // points are not an array or hold just one point.
    const auto flat = GainCurve ({ { 0.0, 1.0 }, { 1.0, 1.0 } });

    struct Case { const char* name; const char* json; std::function<void (const MixEntry&)> check; };
    // Some checks capture the two values above by reference, so those must be declared before the
    // table and live as long as it does.
    const Case cases[] = {
        { "no transition", R"({"id": "E", "track": "T"})", [&] (const MixEntry& e)
          {
              EXPECT_EQ (e.id, "E");
              EXPECT_EQ (e.track, "T");
              EXPECT_EQ (e.transition, bassSwapDefault);
              EXPECT_EQ (e.offsetBars, 0);
              EXPECT_FALSE (e.cueIn.has_value());
              EXPECT_FALSE (e.joined);
          } },
        { "transition as text", R"({"transition": "blend"})", [&] (const MixEntry& e) { EXPECT_EQ (e.transition, bassSwapDefault); } },
        { "preset only", R"({"transition": {"preset": "vocalOut"}})", [] (const MixEntry& e)
          { EXPECT_EQ (e.transition, TransitionSpec (TransitionPreset::vocalOut, 8, Ramp::ramp)); } },
        { "preset case matters", R"({"transition": {"preset": "Cut"}})", [&] (const MixEntry& e)
          { EXPECT_EQ (e.transition, bassSwapDefault); } },
        { "bars kept as written", R"({"transition": {"preset": "cut", "bars": -3.7, "tempoMode": "hold", "isCustom": true}})",
          [] (const MixEntry& e)
          {
              EXPECT_EQ (e.transition.preset, TransitionPreset::cut);
              // The fraction is cut off towards zero, so -3.7 gives -3 and not -4. The negative
              // length is kept, and it wins over the preset's own length of 1.
              EXPECT_EQ (e.transition.bars, -3);
              EXPECT_EQ (e.transition.rampMode, Ramp::hold);
              EXPECT_TRUE (e.transition.isCustom);
          } },
        { "huge bars clamped", R"({"transition": {"bars": 1e20}, "offsetBars": -1e20})", [] (const MixEntry& e)
          {
              // 1e20 does not fit in 32 bits, and a plain cast of such a double is undefined in
              // C++, so the expected result is the nearest limit in each direction.
              EXPECT_EQ (e.transition.bars, std::numeric_limits<std::int32_t>::max());
              EXPECT_EQ (e.offsetBars, std::numeric_limits<std::int32_t>::min());
          } },
        { "tempo mode case matters", R"({"transition": {"tempoMode": "Hold"}})", [] (const MixEntry& e)
          { EXPECT_EQ (e.transition.rampMode, Ramp::ramp); } },
        { "instant", R"({"transition": {"tempoMode": "instant"}})", [] (const MixEntry& e)
          { EXPECT_EQ (e.transition.rampMode, Ramp::instant); } },
        { "empty outgoing", R"({"transition": {"preset": "blend", "outgoing": {}}})", [] (const MixEntry& e)
          {
              // A side that is present but empty means no curves, while a side whose key is
              // missing keeps the preset's four. The difference matters when a cleared side is
              // saved.
              EXPECT_TRUE (e.transition.outgoing.empty());
              EXPECT_EQ (e.transition.incoming.size(), 4u);
          } },
        { "one-point curve is flat", R"({"transition": {"outgoing": {"bass": {"points": [{"x": 0.3, "gain": 0.5}]}}}})",
          [&] (const MixEntry& e)
          {
              // A given side replaces the preset's curves instead of merging with them, hence one
              // curve and not four. ASSERT leaves just this lambda, so at() is not reached with a
              // missing key and the next row still runs.
              ASSERT_EQ (e.transition.outgoing.size(), 1u);
              EXPECT_EQ (e.transition.outgoing.at (StemKind::bass), flat);
          } },
        { "curve points kept unclamped and sorted",
          R"({"transition": {"incoming": {"drums": {"points": [{"x": 1, "gain": 2}, {"x": 0}]}, "Drums": {}, "piano": {"points": "x"}}}})",
          [&] (const MixEntry& e)
          {
              // "Drums" is dropped because stem names match by case. For drums, the points at 1
              // and 0 come back in order of x, the missing gain reads as 0, and the gain of 2
              // stays above 1.
              ASSERT_EQ (e.transition.incoming.size(), 2u);
              EXPECT_EQ (e.transition.incoming.at (StemKind::drums), GainCurve ({ { 0.0, 0.0 }, { 1.0, 2.0 } }));
              EXPECT_EQ (e.transition.incoming.at (StemKind::piano), flat);
          } },
        { "later key for a stem wins", R"({"transition": {"incoming": {"bass": {}, "bass": {"points": [{"x": 0, "gain": 0.5}, {"x": 1, "gain": 0.5}]}}}})",
          [] (const MixEntry& e) { EXPECT_EQ (e.transition.incoming.at (StemKind::bass).gain (0.3), 0.5); } },
        { "stem levels by exact name", R"({"stemGains": {"Vocals": 0.5, "bass": 0.25, "kazoo": 1}})", [] (const MixEntry& e)
          {
              // "Vocals" fails on case and "kazoo" is no stem, so bass alone remains.
              ASSERT_EQ (e.stemGains.size(), 1u);
              EXPECT_EQ (e.stemGains.at (StemKind::bass), 0.25);
          } },
        { "lanes clamp and skip empty ones",
          R"({"stemAutomation": {"drums": {"points": []}, "vocals": {"points": [{"bar": -3, "gain": 2}, {"bar": 4}]}, "voice": {"points": [{"bar": 1}]}}})",
          [] (const MixEntry& e)
          {
              // The drums lane has no points and "voice" is no stem name, so both go. Unlike
              // transition curves, lane points are limited: bar -3 becomes 0 and gain 2 becomes 1,
              // while a missing gain reads as 0.
              ASSERT_EQ (e.stemAutomation.size(), 1u);
              const auto& lane = e.stemAutomation.at (StemKind::vocals);
              ASSERT_EQ (lane.points.size(), 2u);
              EXPECT_EQ (lane.points[0], (StemAutomation::Point { 0.0, 1.0 }));
              EXPECT_EQ (lane.points[1], (StemAutomation::Point { 4.0, 0.0 }));
          } },
        { "effect lanes", R"({"automation": {"filter": {"points": [{"bar": 2, "gain": 0.25}]}, "Pan": {"points": [{"bar": 1}]}, "crush": {}}})",
          [] (const MixEntry& e)
          {
              // Effect lanes follow the same rules: "Pan" fails on case and crush has no points,
              // which leaves filter.
              ASSERT_EQ (e.automation.size(), 1u);
              EXPECT_EQ (e.automation.at (AutoParam::filter).points[0], (StemAutomation::Point { 2.0, 0.25 }));
          } },
        { "offset drops fraction up", R"({"offsetBars": 2.9})", [] (const MixEntry& e) { EXPECT_EQ (e.offsetBars, 2); } },
        { "offset drops fraction down", R"({"offsetBars": -1.5})", [] (const MixEntry& e) { EXPECT_EQ (e.offsetBars, -1); } },
        { "cues and join", R"({"cueIn": 8.5, "cueOut": 72, "joined": true})", [] (const MixEntry& e)
          {
              EXPECT_EQ (e.cueIn, 8.5);
              EXPECT_EQ (e.cueOut, 72.0);
              EXPECT_TRUE (e.joined);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (readEntry (c.json));
    }
}

TEST (MixJson, WriteReadRoundTripOfEveryField)
{
    Mix mix;
    mix.id = "5A0C2F6E-0D5B-4C59-9E7B-3C2D1A0B9F8E";
    // The middle dot is given as its two UTF-8 bytes, so it needs fromUTF8, and the quotes make
    // the JSON writer escape them.
    mix.name = juce::String::fromUTF8 ("Friday \xc2\xb7 warm-up \"late\"");
    mix.masterBPM = 127.5;
    mix.followTempo = true;
    // The time ends in 456 milliseconds, so a format that stopped at whole seconds would fail the
    // comparison.
    mix.createdAt = juce::Time (1765950123456);

    MixEntry first;
    first.id = "E1";
    first.track = "T1";
    // Six bars differs from echoOut's own four, so the length must come from the file and not from
    // the preset.
    first.transition = TransitionSpec (TransitionPreset::echoOut, 6, Ramp::instant);
    first.transition.outgoing[StemKind::vocals].insert (0.1, 0.3);
    // Two points at 0.4 form a step from 0.0 to 1.0, whose direction depends on their order
    // surviving. One third has no finite decimal form, so enough digits must be written to get the
    // same double back.
    first.transition.incoming[StemKind::guitar] = GainCurve ({ { 0.0, 0.2 }, { 0.4, 0.0 }, { 0.4, 1.0 }, { 1.0, 1.0 / 3.0 } });
    first.transition.isCustom = true;
    first.offsetBars = -2;
    // A level of 0.0 is a real setting, silence, and must be written instead of being taken for a
    // missing one.
    first.stemGains = { { StemKind::vocals, 0.0 }, { StemKind::piano, 0.123456789012345 } };
    first.stemAutomation[StemKind::drums] = StemAutomation ({ { 20.0, 1.0 }, { 24.0, 0.0 }, { 27.75, 0.0 }, { 28.0, 1.0 } });
    // Each parameter gets its own bar and gain, for example bar 3.5 and gain 0.25 for the one
    // whose value is 2, so lanes stored under the wrong name break equality.
    for (auto p : allParams)
        first.automation[p] = StemAutomation ({ { 1.5 + (int) p, 0.125 * (int) p } });
    first.cueIn = 8.0;
    first.cueOut = 72.25;
    first.joined = true;  // kept even on the first entry

    MixEntry second;
    second.id = "E2";
    second.track = "missing-track";
    // Zero bars must come back as zero; treating it as not given would yield cut's own length of
    // 1.
    second.transition = TransitionSpec (TransitionPreset::cut, 0, Ramp::hold);
    second.offsetBars = 3;
    second.cueOut = 0.1;

    MixEntry third;
    third.id = "E3";
    // Needs an empty object in the file: if the key were left out, reading would bring back the
    // preset's outgoing curves.
    third.transition.outgoing.clear();

    mix.entries = { first, second, third };

    const auto written = writeAndParse (mix);
    const auto back = mixFromVar (written);
    // The single comparison covers the whole mix; the field checks below then show which part
    // differs, and do not rely on operator== looking at each field.
    EXPECT_EQ (back, mix);
    EXPECT_EQ (back.id, mix.id);
    EXPECT_EQ (back.name, mix.name);
    EXPECT_EQ (back.masterBPM, mix.masterBPM);
    EXPECT_EQ (back.followTempo, mix.followTempo);
    EXPECT_EQ (back.createdAt.toMilliseconds(), mix.createdAt.toMilliseconds());
    // Must be an ASSERT, since the loop indexes both vectors with the same i.
    ASSERT_EQ (back.entries.size(), mix.entries.size());
    for (size_t i = 0; i < mix.entries.size(); ++i)
    {
        const auto& a = back.entries[i];
        const auto& b = mix.entries[i];
        SCOPED_TRACE (i);
        EXPECT_EQ (a.id, b.id);
        EXPECT_EQ (a.track, b.track);
        EXPECT_EQ (a.transition.outgoing, b.transition.outgoing);
        EXPECT_EQ (a.transition.incoming, b.transition.incoming);
        EXPECT_EQ (a.transition, b.transition);
        EXPECT_EQ (a.offsetBars, b.offsetBars);
        EXPECT_EQ (a.stemGains, b.stemGains);
        EXPECT_EQ (a.stemAutomation, b.stemAutomation);
        EXPECT_EQ (a.automation, b.automation);
        EXPECT_EQ (a.cueIn, b.cueIn);
        EXPECT_EQ (a.cueOut, b.cueOut);
        EXPECT_EQ (a.joined, b.joined);
    }

    // Key order and optional keys as written.
    auto keys = [] (const juce::var& v)
    {
        // Pass objects only: getDynamicObject() gives null for other values and is dereferenced
        // unchecked. JUCE keeps properties in the order they were added, so the joined names show
        // the order in the file.
        juce::StringArray names;
        for (const auto& p : v.getDynamicObject()->getProperties())
            names.add (p.name.toString());
        return names.joinIntoString (",");
    };
    EXPECT_EQ (keys (written), "id,name,masterBPM,followTempo,createdAt,entries");
    // This refers to the array held by written, which must therefore outlive it.
    const auto& entries = *written["entries"].getArray();
    EXPECT_EQ (keys (entries[0]), "id,track,transition,offsetBars,stemGains,stemAutomation,automation,cueIn,cueOut,joined");
    // Cues are written independently of each other: this entry has a cueOut and no cueIn. A false
    // joined and empty maps are left out too.
    EXPECT_EQ (keys (entries[1]), "id,track,transition,offsetBars,cueOut");
    EXPECT_EQ (keys (entries[2]), "id,track,transition,offsetBars");
    EXPECT_EQ (keys (entries[0]["transition"]), "preset,bars,tempoMode,outgoing,incoming,isCustom");
    EXPECT_EQ (keys (entries[0]["transition"]["incoming"]), "vocals,drums,bass,other,guitar");
    EXPECT_EQ (keys (entries[0]["automation"]), "volume,pan,filter,echo,reverb,crush");
    EXPECT_EQ (entries[0]["transition"]["tempoMode"].toString(), "instant");
    EXPECT_EQ (entries[1]["transition"]["tempoMode"].toString(), "hold");
    EXPECT_EQ (entries[2]["transition"]["tempoMode"].toString(), "ramp");
    EXPECT_TRUE (entries[2]["transition"]["outgoing"].isObject());
}

TEST (MixJson, CurveWithoutPointsIsWrittenEmptyAndReadsFlat)
{
    // Both play at full level everywhere; only the flat form survives a reload.
    const auto written = parse (juce::JSON::toString (curvesToVar ({ { StemKind::piano, GainCurve() } })));
    // Stops the test before the next line would dereference a null pointer, which getArray()
    // returns when points is not an array.
    ASSERT_NE (written["piano"]["points"].getArray(), nullptr);
    EXPECT_EQ (written["piano"]["points"].getArray()->size(), 0);
    const auto back = curvesFromVar (written);
    // The two are compared by points here and by sound in the next check: the reread curve has two
    // points where the original had none, yet both give the same gain at 0.5.
    EXPECT_EQ (back.at (StemKind::piano), GainCurve ({ { 0.0, 1.0 }, { 1.0, 1.0 } }));
    EXPECT_EQ (back.at (StemKind::piano).gain (0.5), GainCurve().gain (0.5));
}

TEST (MixJson, WritingLeavesOutWhatIsEmptyAndNamesOddValuesSafely)
{
    Mix mix;
    MixEntry entry;
    // Indexing creates the keys, so the maps are not empty even though their lanes are. The writer
    // has to look inside the lanes to leave the whole property out.
    entry.stemAutomation[StemKind::drums] = StemAutomation();
    entry.automation[AutoParam::echo] = StemAutomation();
    // These casts stand for values without a name. The checks below expect them written as
    // bassSwap, ramp and other, names that can be read back.
    entry.transition.preset = (TransitionPreset) 11;
    entry.transition.rampMode = (Ramp) 9;
    entry.transition.outgoing = { { (StemKind) 17, GainCurve::fadeOut() } };
    // push_back stores a copy, so the entry must be complete by this point.
    mix.entries.push_back (entry);

    const auto written = writeAndParse (mix);
    const auto& e = written["entries"][0];
    EXPECT_FALSE (e.hasProperty ("stemAutomation"));
    EXPECT_FALSE (e.hasProperty ("automation"));
    EXPECT_FALSE (e.hasProperty ("stemGains"));
    EXPECT_FALSE (e.hasProperty ("joined"));
    EXPECT_FALSE (e.hasProperty ("cueIn"));
    EXPECT_EQ (e["transition"]["preset"].toString(), "bassSwap");
    EXPECT_EQ (e["transition"]["tempoMode"].toString(), "ramp");
    EXPECT_TRUE (e["transition"]["outgoing"].hasProperty ("other"));

    // A value that is not an object gives no curves at all, unlike a stem whose points are
    // unusable, which reads as flat.
    EXPECT_TRUE (curvesFromVar (juce::var ("text")).empty());
    EXPECT_TRUE (curvesFromVar (juce::var()).empty());
}
