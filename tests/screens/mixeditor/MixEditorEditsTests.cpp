// The mix editor controller's edits on track records (no audio needed).

#include "MixEditorTestSupport.h"

#include "library/Structure.h"

using orvantis::MixEntry;
using namespace orvantis::test;

namespace
{
using Edits = MixEditorFixture;

// Checks the 8-4-4-4-12 layout in upper case. The length test comes first, so the four index reads
// after it stay inside the string.
bool isUpperCaseDashedUuid (const juce::String& id)
{
    return id.length() == 36 && id == id.toUpperCase() && id.containsOnly ("0123456789ABCDEF-")
           && id[8] == '-' && id[13] == '-' && id[18] == '-' && id[23] == '-';
}
} // namespace

// With no mix at all, mix() is null. Once mixes exist, an empty or unknown current id gives the
// first one, so the controller has no current mix only while the library holds none.
TEST_F (Edits, CurrentMixFallsBackToTheFirstAndLookupsRefuseQuietly)
{
    // No mix: every lookup gives its plain refusal.
    EXPECT_EQ (controller->mix(), nullptr);
    EXPECT_EQ (controller->entryIndex ("X"), -1);
    // Four stems is the answer for an unknown entry. Further down, a known entry gives the count
    // of its track instead.
    EXPECT_EQ (controller->stemsOf ("X"), orvantis::stemList (4));
    EXPECT_EQ (controller->splitEntry ("X", 4.0), juce::String());
    EXPECT_FALSE (controller->lineUpDrop ("X"));
    // The timeline is a usable value even without a mix: no items and a tempo of 124, so a caller
    // needs no null check.
    const auto empty = controller->timeline();
    EXPECT_TRUE (empty.items.empty());
    EXPECT_EQ (empty.masterBPM, 124.0);
    EXPECT_FALSE (empty.followTempo);

    const auto t = addTrack ("Split", 120.0);
    const auto first = addMix ("First", { t });
    const auto second = addMix ("Second", {});

    // The two ways of having no valid current mix: none chosen, and an id that matches no stored
    // mix.
    for (const auto& current : { juce::String(), juce::String ("NO-SUCH-MIX") })
    {
        app->currentMixId = current;
        ASSERT_NE (controller->mix(), nullptr);
        EXPECT_EQ (controller->mix()->id, first);
    }
    app->currentMixId = second;
    EXPECT_EQ (controller->mix()->id, second);

    app->currentMixId = first;
    const auto entryId = entries()[0].id;
    EXPECT_EQ (controller->entryIndex (entryId), 0);
    EXPECT_EQ (controller->stemsOf (entryId), orvantis::stemList (4));
    // The count is read from the track at each call, so a change on the track shows at once
    // without touching the entry.
    library().track (t)->stemCount = 6;
    EXPECT_EQ (controller->stemsOf (entryId), orvantis::stemList (6));

    // Selecting stores the id as given and clears the transition selection.
    controller->selectedTransition = entryId;
    controller->selectTrack ("ANY");
    EXPECT_EQ (controller->selectedEntry, "ANY");
    EXPECT_TRUE (controller->selectedTransition.isEmpty());
    // A count of one also proves that the lookups and the direct field writes above told the view
    // nothing; only selectTrack did.
    EXPECT_EQ (viewChanges, 1);
}

// The target is a gap in the list as it stands before the entry is taken out. Moving 0 to 2 puts
// it before old entry 2, which gives 1, 0, 2, and moving 1 to 2 names the gap right behind the
// entry itself, so nothing changes. A target past either end is clamped (99 means last, -1 means
// first), while a source outside the list is refused.
TEST_F (Edits, MoveEntryCountsTheInsertionPointBeforeRemoval)
{
    juce::StringArray tracks;
    for (int i = 0; i < 5; ++i)
        tracks.add (addTrack ("T" + juce::String (i), 120.0));
    addMix ("Five", tracks);
    const auto original = entryIds();

    // order holds the old index of the entry expected at each new place, so { 1, 0, 2, 3, 4 }
    // means old entry 1 now comes first.
    struct Case { int from, to; std::vector<int> order; };
    const Case cases[] = {
        { 2, 0, { 2, 0, 1, 3, 4 } },
        { 0, 2, { 1, 0, 2, 3, 4 } },
        { 1, 2, { 0, 1, 2, 3, 4 } },
        { 1, 1, { 0, 1, 2, 3, 4 } },
        { 3, 99, { 0, 1, 2, 4, 3 } },
        { 0, -1, { 0, 1, 2, 3, 4 } },
        { 3, -1, { 3, 0, 1, 2, 4 } },
        { 5, 0, { 0, 1, 2, 3, 4 } },
        { -1, 0, { 0, 1, 2, 3, 4 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        auto& list = entries();
        // Puts the entries back in their first order by id, since the case before may have moved
        // them. The copies go into a separate vector because list is still being read.
        std::vector<MixEntry> reset;
        for (const auto& id : original)
            for (const auto& e : list)
                if (e.id == id)
                    reset.push_back (e);
        list = reset;
        // Writes the restored order out, so that the bytes read next belong to the start of this
        // case and not to the result of the one before.
        library().save();
        const auto before = storedBytes();

        controller->moveEntry (c.from, c.to);

        juce::StringArray expected;
        for (int i : c.order)
            expected.add (original[i]);
        EXPECT_EQ (entryIds(), expected);

        const bool moved = expected != original;
        EXPECT_EQ (storedBytes() != before, moved);  // saved only when something moved
    }
}

TEST_F (Edits, SplitEntryNeedsMoreThanHalfABarInsideTheCues)
{
    // 120 s at 120 BPM is 60 bars, so both cues lie inside the track.
    const auto t = addTrack ("Cued", 120.0, 120.0);
    addMix ("Split", { t });
    auto& e = entries()[0];
    e.cueIn = 8.0;
    e.cueOut = 40.0;
    e.offsetBars = 3;
    e.stemGains[orvantis::StemKind::drums] = 0.4;
    library().save();
    // A copy, used to restore each case and to supply the id. Splitting grows the vector, which
    // can move its entries and leave the reference e dangling, so e is not used after this point.
    const auto stored = entries();

    struct Case { double bar; bool splits; };
    for (const auto& c : { Case { 8.5, false }, Case { 8.6, true }, Case { 39.4, true }, Case { 39.5, false } })
    {
        SCOPED_TRACE (c.bar);
        entries() = stored;
        const auto before = storedBytes();

        const auto newId = controller->splitEntry (stored[0].id, c.bar);
        EXPECT_EQ (newId.isNotEmpty(), c.splits);
        EXPECT_EQ (storedBytes(), before);  // nothing saved: the caller calls edited()

        if (! c.splits)
        {
            EXPECT_EQ (entries(), stored);
            continue;
        }
        ASSERT_EQ (entries().size(), 2u);
        const auto& left = entries()[0];
        const auto& right = entries()[1];
        EXPECT_EQ (left.id, stored[0].id);
        EXPECT_EQ (left.cueIn, 8.0);
        EXPECT_EQ (left.cueOut, c.bar);
        EXPECT_EQ (left.offsetBars, 3);
        EXPECT_EQ (right.id, newId);
        EXPECT_TRUE (isUpperCaseDashedUuid (newId)) << newId;
        EXPECT_TRUE (right.joined);
        EXPECT_EQ (right.cueIn, c.bar);
        EXPECT_EQ (right.cueOut, 40.0);
        // The offset of 3 stays with the left piece alone; copied to the right one it would count
        // twice. The gains, in contrast, belong to both pieces.
        EXPECT_EQ (right.offsetBars, 0);
        EXPECT_EQ (right.stemGains, left.stemGains);
        EXPECT_EQ (right.track, left.track);
    }

    EXPECT_TRUE (controller->splitEntry ("NO-SUCH-ENTRY", 20.0).isEmpty());
}

// One entry becomes up to the start bar, the run, the run again, and the rest. Four bars from bar
// 16 give pieces ending or starting at 16 and 20.
TEST_F (Edits, RepeatBarsPlaysARunTwiceThenTheRest)
{
    const auto t = addTrack ("Loop me", 120.0, 120.0);
    addMix ("Repeat", { t });
    const auto id = entries()[0].id;

    // Fewer than one bar would store a piece that ends where it starts: refused.
    const auto before = storedBytes();
    controller->repeatBars (id, 16.0, 0);
    controller->repeatBars (id, 16.0, -2);
    EXPECT_EQ (entries().size(), 1u);
    EXPECT_EQ (storedBytes(), before);

    controller->repeatBars (id, 16.0, 4);
    const auto& list = entries();
    ASSERT_EQ (list.size(), 4u);

    // An empty cue stays empty: the outer pieces keep the open start and end of the original entry
    // instead of getting numbers filled in.
    struct Piece { std::optional<double> in, out; bool joined; };
    const Piece expected[] = {
        { std::nullopt, 16.0, false },
        { 16.0, 20.0, true },
        { 16.0, 20.0, true },
        { 20.0, std::nullopt, true },
    };
    juce::StringArray ids;
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (list[i].cueIn, expected[i].in);
        EXPECT_EQ (list[i].cueOut, expected[i].out);
        EXPECT_EQ (list[i].joined, expected[i].joined);
        EXPECT_EQ (list[i].track, t);
        // A repeated id is not added, so the size checked below drops under 4 as soon as two
        // pieces share one.
        ids.addIfNotAlreadyThere (list[i].id);
    }
    EXPECT_EQ (list[0].id, id);
    EXPECT_EQ (ids.size(), 4);  // every piece has its own id
    // Unlike splitEntry, which leaves saving to its caller, repeatBars stores its result itself.
    EXPECT_NE (storedBytes(), before);
}

// The cue in is the bar of the drop less the length of the transition into the entry, and that
// length is stored on the entry before it.
TEST_F (Edits, LineUpDropPutsTheDropAtTheEndOfTheTransitionIntoIt)
{
    const auto a = addTrack ("Opener", 120.0);
    // 64 bars at 120 BPM (2 s a bar), the grid's beat 0 at 0.2 s: quiet for 32
    // bars, then loud, so the first drop is the block at bar 32.
    const auto b = addTrack ("Dropper", 120.0, 128.2, false, 0.2);
    orvantis::Waveform w;
    // 50 points a second. The level jumps at 64.2 s, which is the 0.2 s grid offset plus 32 bars
    // of 2 s.
    for (int i = 0; i < (int) (128.2 * 50); ++i)
    {
        const float level = i / 50.0 < 64.2 ? 0.05f : 0.9f;
        w.low.push_back (level);
        w.mid.push_back (level);
        w.high.push_back (level);
    }
    library().waveformCache[b] = w;
    const auto noGrid = addTrack ("No grid", std::nullopt);
    // This track has a grid but one level throughout, so it reaches the search for a drop and
    // fails there, unlike the track with no grid.
    const auto flat = addTrack ("Flat", 120.0);
    library().waveformCache[flat] = orvantis::Waveform { 50.0, std::vector<float> (3000, 0.5f),
                                                         std::vector<float> (3000, 0.5f), std::vector<float> (3000, 0.5f) };

    addMix ("Drops", { a, b, noGrid, flat });
    const auto sections = orvantis::Structure::sections (w, *library().track (b)->grid());
    // Makes sure the drawn waveform yields sections on this grid, so that a failure further down
    // points at the lining up and not at the test data.
    ASSERT_FALSE (sections.empty());

    auto& second = entries()[1];
    // Offset and joined are set to values that lineUpDrop must clear, and cueOut to one it must
    // keep.
    second.offsetBars = 5;
    second.joined = true;
    second.cueOut = 60.0;
    const auto secondId = second.id;

    // The drop is at bar 32. A transition of 16 bars gives 32 - 16 = 16; one of 40 would give -8,
    // which is held at 0. The second case starts from the cue in left by the first, so the result
    // must not depend on the old cue.
    struct Case { int transitionBars; double cueIn; };
    for (const auto& c : { Case { 16, 16.0 }, Case { 40, 0.0 } })
    {
        SCOPED_TRACE (c.transitionBars);
        entries()[0].transition.bars = c.transitionBars;
        ASSERT_TRUE (controller->lineUpDrop (secondId));
        const auto& e = entries()[1];
        EXPECT_EQ (e.cueIn, c.cueIn);
        EXPECT_EQ (e.offsetBars, 0);
        EXPECT_FALSE (e.joined);
        EXPECT_EQ (e.cueOut, 60.0);  // untouched
    }

    // Refusals leave the entries as they were.
    const auto stored = entries();
    EXPECT_FALSE (controller->lineUpDrop (entries()[0].id));  // the first entry has no transition into it
    EXPECT_FALSE (controller->lineUpDrop (entries()[2].id));  // no grid
    EXPECT_FALSE (controller->lineUpDrop (entries()[3].id));  // no drop
    EXPECT_FALSE (controller->lineUpDrop ("NO-SUCH-ENTRY"));
    EXPECT_EQ (entries(), stored);
}

TEST_F (Edits, AddTracksAppendsKnownTracksAndTakesTheFirstTempo)
{
    const auto a = addTrack ("A", 127.26);
    const auto b = addTrack ("B", 90.0);
    const auto noTempo = addTrack ("No tempo", std::nullopt);

    // No mix yet: one is made first.
    controller->addTracks ({ "UNKNOWN-TRACK", a });
    ASSERT_NE (controller->mix(), nullptr);
    EXPECT_EQ (controller->mix()->name, "Mix 1");
    // The unknown id is skipped without stopping the known one behind it.
    ASSERT_EQ (entries().size(), 1u);
    EXPECT_EQ (entries()[0].track, a);
    EXPECT_TRUE (isUpperCaseDashedUuid (entries()[0].id));
    // 127.26 is stored to the nearest half BPM: 127.5 is 0.24 away, 127.0 is 0.26 away.
    EXPECT_EQ (controller->mix()->masterBPM, 127.5);

    // A second entry leaves the tempo alone; a repeated track is appended again.
    controller->addTracks ({ b, a });
    EXPECT_EQ (entries().size(), 3u);
    EXPECT_EQ (controller->mix()->masterBPM, 127.5);

    // The tempo is taken only when the mix holds exactly one entry after the call. An empty mix
    // before the call is not enough, as the case with two tracks shows.
    struct Case { juce::StringArray ids; double masterBPM; size_t count; };
    const Case cases[] = {
        { { noTempo }, 124.0, 1 },  // no tempo: the mix keeps its own
        { { b, a }, 124.0, 2 },     // two at once: more than one entry, no change
        { { a }, 127.5, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ids.joinIntoString (","));
        addMix ("Empty", {});
        controller->addTracks (c.ids);
        EXPECT_EQ (entries().size(), c.count);
        EXPECT_EQ (controller->mix()->masterBPM, c.masterBPM);
    }

    // Saved: a fresh library reads the same mixes back.
    orvantis::Library reread;
    // Stops the test when the counts differ, since back() on an empty vector is undefined.
    ASSERT_EQ (reread.mixes.size(), library().mixes.size());
    EXPECT_EQ (reread.mixes.back(), library().mixes.back());
}

TEST_F (Edits, AutoMixKeepsTheFirstAndPutsMissingTracksLast)
{
    const auto slow = addTrack ("Slow", 100.0);
    const auto fast = addTrack ("Fast", 128.0);
    const auto mid = addTrack ("Mid", 110.0);
    // From Mid at 110 BPM, Slow shares the key and is 10 BPM away, while Fast has another key and
    // is 18 away, so key and tempo both choose Slow next.
    library().track (slow)->keyText = "8A";
    library().track (mid)->keyText = "8A";
    library().track (fast)->keyText = "3B";

    addMix ("One", { fast });
    auto before = storedBytes();
    controller->autoMix();
    EXPECT_EQ (storedBytes(), before);  // one entry: nothing to order, nothing saved

    addMix ("Order", { mid, "GONE-1", fast, "GONE-2", slow });
    auto& list = entries();
    // Marks three entries with different fields, so the comparisons below prove that whole entries
    // were moved and not rebuilt from their tracks.
    list[1].offsetBars = 7;
    list[3].joined = true;
    list[4].cueIn = 2.0;
    const auto old = list;
    before = storedBytes();

    controller->autoMix();

    const auto& now = entries();
    ASSERT_EQ (now.size(), 5u);
    EXPECT_EQ (now[0], old[0]);                       // the first entry stays first
    EXPECT_EQ (now[1], old[4]);                       // slow: same key, nearer tempo
    EXPECT_EQ (now[2], old[2]);
    EXPECT_EQ (now[3], old[1]);                       // missing tracks last, in old order,
    EXPECT_EQ (now[4], old[3]);                       // with their fields
    EXPECT_EQ (controller->mix()->masterBPM, 110.0);  // the first entry's tempo
    EXPECT_NE (storedBytes(), before);
}

TEST_F (Edits, NewMixIsNumberedAfterTheStoredMixesAndClearsTheSelection)
{
    // None of these names has the form "Mix n", so the 4 expected below can only come from the
    // number of stored mixes plus one.
    for (int i = 0; i < 3; ++i)
        addMix ("Stored " + juce::String (i), {});
    controller->selectedEntry = "E";
    controller->selectedTransition = "T";
    controller->expandedEntries.insert ("E");
    // Lanes are kept per entry id and survive the new mix, while the selection and the expanded
    // entries are cleared.
    controller->shownLanes["E"].insert (orvantis::AutoParam::pan);

    controller->newMix();

    ASSERT_EQ (library().mixes.size(), 4u);
    EXPECT_EQ (library().mixes.back().name, "Mix 4");
    EXPECT_EQ (app->currentMixId, library().mixes.back().id);
    EXPECT_EQ (controller->mix()->id, library().mixes.back().id);
    EXPECT_TRUE (controller->selectedEntry.isEmpty());
    EXPECT_TRUE (controller->selectedTransition.isEmpty());
    EXPECT_TRUE (controller->expandedEntries.empty());
    EXPECT_EQ (controller->shownLanes.size(), 1u);  // left as it was
    EXPECT_EQ (mixChanges, 1);
    EXPECT_NE (storedBytes().find ("Mix 4"), std::string::npos);
}

// While a drag is under way its value lives in the pending fields, and the timeline is laid out as
// if it were already applied. The records change only when something else commits it.
TEST_F (Edits, TimelineAppliesPendingDragValuesToACopyOnly)
{
    const auto a = addTrack ("A", 124.0);
    const auto b = addTrack ("B", 124.0);
    const auto c = addTrack ("C", 124.0);
    addMix ("Drag", { a, b, c });
    const auto plain = controller->timeline();
    ASSERT_EQ (plain.items.size(), 3u);
    // Serialises the library in memory. Comparing the stored file would miss an entry that was
    // changed but not saved.
    const auto bytes = library().toJsonBytes();

    controller->pendingMove = MixEditorController::PendingValue { entries()[1].id, 4 };
    controller->pendingLength = MixEditorController::PendingValue { entries()[1].id, 8 };
    const auto dragged = controller->timeline();

    EXPECT_EQ (library().toJsonBytes(), bytes);
    EXPECT_EQ (entries()[1].offsetBars, 0);
    EXPECT_EQ (entries()[1].transition.bars, 16);

    EXPECT_EQ (dragged.items[0].startBar, plain.items[0].startBar);
    // The start moves by the 4 pending bars although the stored offset is still 0. The pending
    // length has no part in this, as it belongs to the transition out of this entry.
    EXPECT_DOUBLE_EQ (dragged.items[1].startBar, plain.items[1].startBar + 4.0);
    ASSERT_EQ (dragged.regions.size(), 2u);
    // Three entries have two transitions between them, and index 1 is the one leaving the second
    // entry, whose id the pending length carries.
    EXPECT_EQ (dragged.regions[1].bars, 8);
    EXPECT_EQ (plain.regions[1].bars, 16);

    // A pending value for an entry that is gone changes nothing.
    controller->pendingMove = MixEditorController::PendingValue { "GONE", 9 };
    // Clears the length so that only the move with the unknown id is left to act on the layout.
    controller->pendingLength.reset();
    EXPECT_EQ (controller->timeline().items[1].startBar, plain.items[1].startBar);
}
