/*
 * Exercises the library's mix operations against a temporary data folder: creating a mix, adding
 * tracks, ordering them and building a timeline. The fixture owns one library and counts its
 * change messages, so a test can check both the saved file and the announcement. Tests take the
 * count before an operation and pump the message loop afterwards. Tracks go straight into the
 * library's vector, while entries come from the library's own calls, since those assign ids and
 * run the append hook.
 */
#include "library/Library.h"
#include "mix/MixTimeline.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis;
using orvantis::test::DataFolderTest;

namespace
{
    struct ChangeCounter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    };

    struct LibraryMixOps : DataFolderTest
    {
        Library lib;
        ChangeCounter changes;

        // The listener is a member declared after the library and is therefore destroyed first, so
        // the destructor body has to unregister it while both still exist.
        LibraryMixOps() { lib.addChangeListener (&changes); }
        ~LibraryMixOps() override { lib.removeChangeListener (&changes); }

        juce::File libraryFile() const { return data.folder().getChildFile ("library.json"); }

        // The returned reference points into lib.tracks. Another addTrack may reallocate that
        // vector, so use the reference at once or index the vector again.
        Track& addTrack (const juce::String& id, std::optional<double> bpm, const juce::String& key = {},
                         double energy = 0.5, double duration = 200.0)
        {
            Track t;
            t.id = id;
            t.title = id;
            t.duration = duration;
            t.bpm = bpm;
            t.keyText = key;
            t.energy = energy;
            t.analysis = AnalysisState::done;
            lib.tracks.push_back (t);
            return lib.tracks.back();
        }

        // Saved and announced: the file is (re)written and a change message arrives.
        void expectSavedAndAnnounced (int changesBefore)
        {
            EXPECT_TRUE (libraryFile().existsAsFile());
            // Change messages arrive through the message loop, not inside the call that caused
            // them, so the count only moves while messages are pumped.
            EXPECT_TRUE (orvantis::test::pumpMessagesUntil ([&] { return changes.count > changesBefore; }));
        }

        static juce::StringArray trackIdsOf (const Mix& m)
        {
            juce::StringArray ids;
            for (const auto& e : m.entries)
                ids.add (e.track);
            return ids;
        }
    };
}

TEST_F (LibraryMixOps, AddToEmptyMixRoundsTheFirstTrackTempo)
{
    // The expected tempo is the nearest half BPM, with ties going up: 127.26 doubles to 254.52,
    // rounds to 255 and halves to 127.5, while 124.25 doubles to 248.5 and ends at 124.5.
    struct Case { std::optional<double> bpm; double expected; };
    const Case cases[] = {
        { 127.26, 127.5 }, { 127.24, 127.0 }, { 124.25, 124.5 }, { 124.75, 125.0 }, { 93.0, 93.0 },
        { std::nullopt, 124.0 },
        { 0.0, 124.0 }, { -80.0, 124.0 },  // not a usable tempo: kept at the default
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const auto trackId = "T" + juce::String (n++);
        addTrack (trackId, c.bpm);
        const auto mixId = lib.newMix ("m", {});
        // The unknown id comes first on purpose: the tempo must come from the first track actually
        // added, not from the first id in the list.
        lib.addToMix (mixId, { "not-in-library", trackId });
        const auto* m = lib.mix (mixId);
        ASSERT_NE (m, nullptr);
        ASSERT_EQ (m->entries.size(), 1u);
        EXPECT_EQ (m->masterBPM, c.expected) << (c.bpm ? *c.bpm : -1.0);
    }

    // A mix that already had entries keeps its tempo.
    addTrack ("fast", 140.0);
    // T0 is the 127.26 BPM track from the first case, so the mix starts at 127.5 and the 140 BPM
    // track must not change that.
    const auto mixId = lib.newMix ("m", { "T0" });
    ASSERT_EQ (lib.mix (mixId)->masterBPM, 127.5);
    lib.addToMix (mixId, { "fast" });
    EXPECT_EQ (lib.mix (mixId)->masterBPM, 127.5);
    EXPECT_EQ (trackIdsOf (*lib.mix (mixId)), juce::StringArray ("T0", "fast"));
}

TEST_F (LibraryMixOps, AddToMixSkipsMissingTracksButStillSaves)
{
    addTrack ("A", 120.0);
    const auto mixId = lib.newMix ("m", {});
    // newMix has already written the file. Removing it means that finding it again later proves
    // addToMix saved, even though it added nothing.
    ASSERT_TRUE (libraryFile().deleteFile());
    const int before = changes.count;

    lib.addToMix (mixId, { "nope", "also-nope" });
    EXPECT_TRUE (lib.mix (mixId)->entries.empty());
    EXPECT_EQ (lib.mix (mixId)->masterBPM, 124.0);
    expectSavedAndAnnounced (before);

    // Repeated ids append again.
    lib.addToMix (mixId, { "A", "A" });
    EXPECT_EQ (trackIdsOf (*lib.mix (mixId)), juce::StringArray ("A", "A"));

    // An unknown mix: nothing at all, not even a save.
    ASSERT_TRUE (libraryFile().deleteFile());
    lib.addToMix ("no-such-mix", { "A" });
    EXPECT_FALSE (libraryFile().exists());
    EXPECT_EQ (lib.mix ("no-such-mix"), nullptr);
    EXPECT_EQ (lib.mix (mixId.toLowerCase()), nullptr) << "ids compare exactly";
}

TEST_F (LibraryMixOps, NewMixOrdersTracksAndPersists)
{
    addTrack ("A", 122.0, "8A", 0.5);
    addTrack ("B", 128.0, "8A", 0.7);
    addTrack ("C", 120.0, "3B", 0.4);
    addTrack ("D", std::nullopt, "", 0.2);

    const int before = changes.count;
    const auto t0 = juce::Time::getCurrentTime();
    const auto ordered = lib.newMix ("Friday", { "A", "B", "missing", "C", "D" });
    const auto* m = lib.mix (ordered);
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->name, "Friday");
    // The order starts with the slowest track, C at 120 BPM, and the mix takes its tempo from
    // there. D has no tempo but keeps a place in the middle, and the unknown id disappears.
    EXPECT_EQ (trackIdsOf (*m), juce::StringArray ("C", "D", "A", "B"));
    EXPECT_EQ (m->masterBPM, 120.0);
    EXPECT_FALSE (m->followTempo);
    EXPECT_GE (m->createdAt.toMilliseconds(), t0.toMilliseconds() - 1000);
    expectSavedAndAnnounced (before);

    struct Case { juce::StringArray ids; juce::StringArray expected; double bpm; };
    const Case cases[] = {
        { {}, {}, 124.0 },
        { { "missing" }, { "missing" }, 124.0 },     // a single id is taken as it is
        { { "B" }, { "B" }, 128.0 },
        { { "missing", "A" }, { "A" }, 122.0 },     // two or more are ordered: missing ids drop out
        { { "D", "B" }, { "B", "D" }, 128.0 },      // the track without a tempo is not the slowest
    };
    for (const auto& c : cases)
    {
        const auto id = lib.newMix ("x", c.ids);
        EXPECT_EQ (trackIdsOf (*lib.mix (id)), c.expected) << c.ids.joinIntoString (",");
        EXPECT_EQ (lib.mix (id)->masterBPM, c.bpm) << c.ids.joinIntoString (",");
    }

    // Fresh, distinct, upper-case ids for mixes and entries, even for a repeated track.
    const auto twice = lib.newMix ("twice", { "A", "A" });
    // This reference stays valid only while no mix is added to or removed from the library, so the
    // checks below just read.
    const auto& entries = lib.mix (twice)->entries;
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_NE (entries[0].id, entries[1].id);
    EXPECT_EQ (entries[0].id, entries[0].id.toUpperCase());
    // A UUID in its dashed form: 32 hex digits and 4 dashes.
    EXPECT_EQ (entries[0].id.length(), 36);
    EXPECT_EQ (entries[0].transition, TransitionSpec (TransitionPreset::bassSwap, 16, TempoMatcher::RampMode::ramp));
    juce::StringArray mixIds;
    for (const auto& mix : lib.mixes)
        mixIds.addIfNotAlreadyThere (mix.id);
    EXPECT_EQ (mixIds.size(), (int) lib.mixes.size());

    // Saved: a fresh library reads the same mixes back.
    const Library reloaded;
    ASSERT_EQ (reloaded.mixes.size(), lib.mixes.size());
    for (size_t i = 0; i < lib.mixes.size(); ++i)
        EXPECT_TRUE (reloaded.mixes[i] == lib.mixes[i]) << i;
}

TEST_F (LibraryMixOps, AutoOrderUsesLibraryTracks)
{
    addTrack ("A", 122.0, "8A", 0.5);
    addTrack ("B", 128.0, "8A", 0.7);
    addTrack ("C", 120.0, "3B", 0.4);
    addTrack ("D", std::nullopt, "", 0.2);

    EXPECT_EQ (lib.autoOrder ({ "A", "B", "C", "D" }), juce::StringArray ("C", "D", "A", "B"));
    // With a starting track the order begins there instead of at the slowest one. A starting id
    // that is not in the library, as in the next check, gives the same order as having no start at
    // all.
    EXPECT_EQ (lib.autoOrder ({ "A", "B", "C", "D", "x" }, juce::String ("B")), juce::StringArray ("B", "A", "D", "C"));
    EXPECT_EQ (lib.autoOrder ({ "A", "B", "C", "D" }, juce::String ("x")), juce::StringArray ("C", "D", "A", "B"));
    EXPECT_EQ (lib.autoOrder ({ "x", "y" }), juce::StringArray());
    // Repeated ids are kept, so a track can be played twice in one mix.
    EXPECT_EQ (lib.autoOrder ({ "A", "A" }), juce::StringArray ("A", "A"));
}

TEST_F (LibraryMixOps, AppendCallsTheHookAfterTheEntryIsIn)
{
    addTrack ("A", 120.0);
    const auto mixId = lib.newMix ("m", {});
    ASSERT_TRUE (libraryFile().deleteFile());

    juce::StringArray seen;
    lib.onEntryAppended = [&] (const juce::String& trackId)
    {
        const auto* m = lib.mix (mixId);
        // The ASSERT macros return from the enclosing void function, which here is the hook and
        // not the test; the append that called it carries on.
        ASSERT_NE (m, nullptr);
        ASSERT_FALSE (m->entries.empty());
        EXPECT_EQ (m->entries.back().track, trackId) << "the entry is in before the hook runs";
        seen.add (trackId);
    };

    // append neither checks the track nor saves.
    lib.append (*lib.mix (mixId), "not-a-track");
    EXPECT_FALSE (libraryFile().exists());
    lib.addToMix (mixId, { "A", "missing", "A" });
    const auto made = lib.newMix ("n", { "A" });
    // One call comes from the direct append, two from addToMix, which skips "missing", and one
    // from newMix. During that last call the hook still looks at the first mix, whose last entry
    // is also "A", so its check holds.
    EXPECT_EQ (seen, juce::StringArray ("not-a-track", "A", "A", "A"));
    EXPECT_EQ (lib.mix (made)->entries.size(), 1u);

    // A hook that adds a mix of its own moves the vector: appends still land.
    int depth = 0;
    lib.onEntryAppended = [&] (const juce::String&)
    {
        // The hook adds a mix only on its first call, in the middle of newMix. That may reallocate
        // lib.mixes, so a Mix reference taken before the append would dangle.
        if (depth++ == 0)
            lib.newMix ("side", {});
    };
    const auto moved = lib.newMix ("moved", { "A" });
    lib.addToMix (moved, { "A" });
    EXPECT_EQ (lib.mix (moved)->entries.size(), 2u);

    // The hook captures locals of this test by reference, while the library is a fixture member
    // that outlives them. An empty hook must also be accepted.
    lib.onEntryAppended = nullptr;
    lib.addToMix (mixId, { "A" });
    EXPECT_EQ (lib.mix (mixId)->entries.size(), 4u);
}

TEST_F (LibraryMixOps, TimelineLeavesOutMissingTracks)
{
    addTrack ("A", 120.0, "", 0.5, 200.0);
    addTrack ("B", 126.0, "", 0.5, 180.0);
    addTrack ("C", 124.0, "", 0.5, 100.0);
    lib.tracks[0].firstBeat = 0.5;

    Mix m;
    m.id = "M";
    m.masterBPM = 120.0;
    // This mix is never stored in lib.mixes; append and timeline work on whichever mix they are
    // given. The same track at both ends shows that items are told apart by entry.
    for (const char* t : { "A", "B", "C", "A" })
        lib.append (m, t);
    m.entries[0].transition = TransitionSpec (TransitionPreset::blend, 16, TempoMatcher::RampMode::ramp);
    m.entries[0].joined = true;                 // no effect on the first entry
    m.entries[1].transition = TransitionSpec (TransitionPreset::cut, 2, TempoMatcher::RampMode::ramp);
    m.entries[2].stemGains[StemKind::bass] = 0.5;
    m.entries[2].cueIn = 4.0;
    m.entries[3].transition = TransitionSpec (TransitionPreset::echoOut);  // the last entry: ignored

    const auto full = lib.timeline (m);
    ASSERT_EQ (full.items.size(), 4u);
    ASSERT_EQ (full.regions.size(), 3u);
    EXPECT_EQ (full.items[0].entryId, m.entries[0].id.toStdString());
    EXPECT_EQ (full.items[3].entryId, m.entries[3].id.toStdString()) << "keyed by entry, not by track";
    EXPECT_NE (full.items[0].entryId, full.items[3].entryId);
    EXPECT_FALSE (full.items[0].joinedBefore);
    EXPECT_EQ (full.items[0].anchorTime, 0.5);
    EXPECT_EQ (full.regions[0].spec.preset, TransitionPreset::blend);
    // Track A has 199.5 s after its first beat, which is 99.75 bars at 120 BPM. Sixteen bars
    // before the 99 whole ones is bar 83.
    EXPECT_EQ (full.regions[0].startBar, 83.0);
    EXPECT_EQ (full.regions[1].spec.preset, TransitionPreset::cut);
    EXPECT_EQ (full.items[2].stemGains.at (StemKind::bass), 0.5);
    // The second entry's cut sets the bar at which the third item comes in.
    EXPECT_EQ (full.items[2].cutInBar, full.regions[1].startBar);

    // The middle track leaves the library: its entry leaves no trace, and the first
    // entry's blend leads into the third.
    lib.tracks.erase (lib.tracks.begin() + 1);
    const auto gap = lib.timeline (m);
    ASSERT_EQ (gap.items.size(), 3u);
    ASSERT_EQ (gap.regions.size(), 2u);
    EXPECT_EQ (gap.regions[0].fromEntry, m.entries[0].id.toStdString());
    EXPECT_EQ (gap.regions[0].toEntry, m.entries[2].id.toStdString());
    EXPECT_EQ (gap.regions[0].spec.preset, TransitionPreset::blend);

    // The timeline is a value: editing the mix later does not reach it.
    m.masterBPM = 90.0;
    EXPECT_EQ (gap.masterBPM, 120.0);

    // A mix made entirely of missing tracks gives an empty timeline.
    lib.tracks.clear();
    const auto none = lib.timeline (m);
    EXPECT_TRUE (none.items.empty());
    EXPECT_EQ (none.totalBars(), 0.0);
}
