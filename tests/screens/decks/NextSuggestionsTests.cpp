// The Next tab of the deck side panel: which deck is the reference, the
// caption, the 60-row cap with equal scores by id, the vocals filter asking the
// stem service to measure, and recomputing only when the inputs change.

#include "ScreenRig.h"
#include "live/LiveLoadTestSupport.h"

using namespace orvantis::test;

namespace
{
struct NextFixture : ::testing::Test
{
    ScreenRig rig { twoClickTracks() };

    NextFixture()
    {
        for (auto* id : { "A120", "B120" })
            library().track (id)->keyText = "8A";
    }

    DeckSidePanel& panel() { return rig.screen->sidePanel; }
    orvantis::Library& library() { return rig.app->library; }
    const juce::StringArray& rows() { return panel().libraryList->ids; }

    orvantis::Track& addTrack (const juce::String& id, std::optional<double> bpm, const juce::String& key)
    {
        orvantis::Track t;
        t.id = id;
        t.title = "Title " + id;
        t.path = library().track ("A120")->path;
        t.duration = 20.0;
        t.bpm = bpm;
        t.keyText = key;
        library().tracks.push_back (t);
        return library().tracks.back();
    }

    void libraryChanged()
    {
        library().sendChangeMessage();
        library().dispatchPendingMessages();
    }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            ++rig.screen->tick;
            rig.screen->refreshShown();
        }
    }
};
} // namespace

TEST_F (NextFixture, ReferenceDeckAndCaption)
{
    addTrack ("fits", 126.0, "9A");
    addTrack ("far", 150.0, "8A");
    libraryChanged();
    auto& p = panel();
    p.showTab ("next");
    EXPECT_EQ (p.nextText, "Load a track on a deck to see what fits next");
    EXPECT_TRUE (rows().isEmpty());
    EXPECT_EQ (p.libraryList->getHeight(), 0);

    rig.put (0, "A120");
    p.updateNext();
    EXPECT_EQ (p.nextText, juce::String::fromUTF8 ("Fits deck A: Title A120 \xc2\xb7 120.0 BPM 8A"));
    EXPECT_EQ (rows(), juce::StringArray ({ "B120", "fits" }));
    EXPECT_EQ (rig.live().browseIds, rows());
    EXPECT_EQ (p.libraryList->getHeight(), 2 * 44);

    // Weights: playing (else 0.01) x fader x crossfader gain + 0.001; deck A wins ties.
    rig.put (1, "B120");
    struct Case { bool playingA; double faderA; bool playingB; double faderB; double crossfader; int reference; };
    const Case cases[] = {
        { true, 0.85, true, 1.0, 0.0, 1 },     // 0.851 against 1.001
        { true, 0.85, false, 1.0, 0.0, 0 },    // against a paused 0.011
        { false, 1.0, false, 1.0, 0.0, 0 },    // a tie: deck A
        { true, 1.0, true, 1.0, 0.5, 1 },      // A's gain falls past the centre
        { true, 1.0, true, 1.0, -1.0, 0 },
        { true, 0.0, false, 0.5, 0.0, 1 },     // 0.001 against 0.006
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.faderA) + " / " + juce::String (c.faderB) + " at " + juce::String (c.crossfader));
        rig.state (0).playing = c.playingA;
        rig.state (0).fader = c.faderA;
        rig.state (1).playing = c.playingB;
        rig.state (1).fader = c.faderB;
        rig.live().crossfader = c.crossfader;
        p.updateNext();
        EXPECT_TRUE (p.nextText.startsWith (juce::String ("Fits deck ") + (c.reference == 0 ? "A" : "B"))) << p.nextText;
        EXPECT_EQ (rows(), juce::StringArray ({ "fits" })) << "neither loaded track is a candidate";
    }

    // The same track on both decks is left out and may still be the reference.
    rig.put (1, "A120");
    p.nextKey = {};
    p.updateNext();
    EXPECT_EQ (rows(), juce::StringArray ({ "B120", "fits" }));

    // Without a BPM the caption skips it; nothing fitting gives the message instead.
    library().track ("A120")->bpm.reset();
    rig.put (0, "A120");
    rig.state (1).trackId = {};
    for (auto& t : library().tracks)
        if (t.id != "A120")
            t.keyText = "10A";
    libraryChanged();
    EXPECT_EQ (p.nextText, "Nothing in the library is within 6% and a compatible key");
    EXPECT_TRUE (rows().isEmpty());
    library().track ("fits")->keyText = "8B";
    p.nextKey = {};
    p.updateNext();
    EXPECT_EQ (p.nextText, juce::String::fromUTF8 ("Fits deck A: Title A120 \xc2\xb7 8A"));
}

TEST_F (NextFixture, SixtyBestWithEqualScoresById)
{
    // 75 tracks that fit equally well, added in scrambled id order, and a worse one.
    for (int i = 0; i < 75; ++i)
        addTrack ("N" + juce::String ((i * 37) % 75).paddedLeft ('0', 3), 120.0, "8A");
    addTrack ("A-worse", 124.0, "8A");
    libraryChanged();
    rig.put (0, "A120");
    rig.put (1, "B120");
    panel().showTab ("next");

    ASSERT_EQ (rows().size(), 60);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ (rows()[i], "N" + juce::String (i).paddedLeft ('0', 3));
    EXPECT_EQ (panel().libraryList->getHeight(), 60 * 44);
    EXPECT_EQ (rig.live().browseIds.size(), 60);
}

TEST_F (NextFixture, RecomputedOnlyWhenItsInputsChange)
{
    addTrack ("at113", 113.0, "8A");
    addTrack ("at132", 132.0, "8A");
    libraryChanged();
    rig.put (0, "A120");
    rig.state (0).playing = true;
    panel().showTab ("next");
    EXPECT_EQ (rows(), juce::StringArray ({ "B120", "at113" }));

    // A fader move that leaves the reference where it is changes nothing, even
    // when a track changed meanwhile without a change message.
    library().track ("at113")->bpm = 140.0;
    rig.state (0).fader = 0.4;
    ticks (10);
    EXPECT_EQ (rows(), juce::StringArray ({ "B120", "at113" }));
    library().track ("at113")->bpm = 113.0;

    // Pitch up 10 %: deck A plays at 132 BPM, and within 10 ticks the list follows.
    rig.live().setPitch (0, 10.0);
    ticks (10);
    EXPECT_EQ (rows(), juce::StringArray ({ "at132" }));
    EXPECT_TRUE (panel().nextText.contains ("132.0 BPM")) << panel().nextText;

    // Only while the Next tab shows.
    panel().showTab ("library");
    rig.live().setPitch (0, 0.0);
    ticks (10);
    EXPECT_EQ (rows().size(), library().tracks.size());
}

TEST_F (NextFixture, VocalsFilterAsksForMeasurement)
{
    // Two split tracks that have not been measured, one without stems.
    const juce::String sung = "5F1C8E62-0C43-4B7E-9A56-3B7A1E2D4C01";
    const juce::String other = "5F1C8E62-0C43-4B7E-9A56-3B7A1E2D4C02";
    for (const auto& id : { sung, other })
    {
        addTrack (id, 120.0, "8A").stemStatus = orvantis::StemStatus::ready;
        writeStems (id, fourKinds(), 3.0);
    }
    addTrack ("plain", 120.0, "8A");
    libraryChanged();
    rig.put (0, "A120");
    panel().showTab ("next");
    EXPECT_EQ (rows().size(), 4);

    panel().vocalsFilter.selected = 1;   // as a click on "Vocals" leaves it
    panel().vocalsFilter.onChange (1);
    EXPECT_EQ (rig.app->settings()->getIntValue ("decks.nextVocals"), 1);
    EXPECT_TRUE (rows().isEmpty());
    EXPECT_EQ (panel().nextText, "Nothing fits yet (vocals are measured once a track's stems are split)");

    // The measurements come back as library changes, which recompute the list.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rows().size() >= 2; }, std::chrono::seconds (20)));
    EXPECT_TRUE (library().track (sung)->vocalPresence.has_value());
    EXPECT_TRUE (library().track (other)->vocalPresence.has_value());
    EXPECT_FALSE (library().track ("plain")->vocalPresence.has_value());
    juce::StringArray expected { sung, other };
    expected.sort (false);
    EXPECT_EQ (rows(), expected) << "both test stems carry a loud vocal";

    panel().vocalsFilter.selected = 2;
    panel().vocalsFilter.onChange (2);
    EXPECT_TRUE (rows().isEmpty());
    EXPECT_EQ (panel().nextText, "Nothing fits yet (vocals are measured once a track's stems are split)");
    rig.makeScreen();
    EXPECT_EQ (panel().vocalsFilter.selected, 2) << "restored from decks.nextVocals";
}
