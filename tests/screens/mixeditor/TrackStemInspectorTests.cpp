// The track stem inspector: faders and pads per stem row, rounding, the
// visibility of its links and button, the status texts, the dots summary, the
// close button, and saving a fader drag at most every 250 ms.

#include "MixEditorTestSupport.h"

#include "screens/mixeditor/TrackStemInspector.h"
#include "../../ui/UiTestHelpers.h"

using orvantis::StemKind;
using namespace orvantis::test;

namespace
{
// Holds a two-entry mix whose second entry is selected and shown. The tests change the model
// directly or call the control callbacks by hand, so they must call refresh() themselves before
// checking visibility or pad states.
struct StemInspector : MixEditorFixture
{
    std::unique_ptr<TrackStemInspector> inspector;
    juce::String trackId;

    void SetUp() override
    {
        MixEditorFixture::SetUp();
        inspector = std::make_unique<TrackStemInspector> (*controller);
        inspector->setSize (250, 760);
        trackId = addTrack ("Glass Harbour", 124.0);
        // This track goes first in the mix, which puts the inspected entry at index 1. An edit
        // that wrongly went to the first entry would then show up.
        const auto other = addTrack ("Other", 124.0);
        addMix ("Mix", { other, trackId });
        controller->selectedEntry = entries()[1].id;
        inspector->refresh();
    }

    void TearDown() override
    {
        // The inspector was built from *controller, so it has to go before the base fixture tears
        // down.
        inspector.reset();
        MixEditorFixture::TearDown();
    }

    orvantis::MixEntry& entry() { return entries()[1]; }

    /** The entry's stem levels as library.json holds them. */
    std::map<StemKind, double> storedGains()
    {
        // A second Library, so the answer comes from what was saved and not from the memory of the
        // one in use. If the mix or its second entry is missing the result is an empty map, and a
        // following at() throws and fails the test.
        orvantis::Library reloaded;
        const auto* m = reloaded.mix (controller->mix()->id);
        return m != nullptr && m->entries.size() > 1 ? m->entries[1].stemGains : std::map<StemKind, double> {};
    }

    // Only marks the track as split, with no audio work. The refresh() is needed because the rows,
    // their widths and the split button depend on these two fields.
    void split (int stems)
    {
        auto* t = library().track (trackId);
        t->stemStatus = orvantis::StemStatus::ready;
        t->stemCount = stems;
        inspector->refresh();
    }
};
} // namespace

TEST_F (StemInspector, WithoutStoredLevelsEveryFaderIsFullAndEveryPadLit)
{
    ASSERT_NE (inspector->entry(), nullptr);
    EXPECT_EQ (inspector->stemRows, (std::vector<StemKind> { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other }));
    // All six fader and pad slots exist whatever the stem count, and the spare ones are just
    // hidden. stemRows has only four elements here, so it may be read only for j below 4.
    for (size_t j = 0; j < 6; ++j)
    {
        SCOPED_TRACE (j);
        EXPECT_EQ (inspector->faders[j].isVisible(), j < 4);
        EXPECT_EQ (inspector->pads[j]->isVisible(), j < 4);
        if (j < 4)
        {
            EXPECT_EQ (inspector->faders[j].value, 1.0);
            EXPECT_TRUE (inspector->pads[j]->on);
            EXPECT_EQ (inspector->pads[j]->label, juce::String (orvantis::stemShortName (inspector->stemRows[j])));
        }
    }
    EXPECT_FALSE (inspector->resetAllLink.isVisible());
    EXPECT_FALSE (inspector->clearDotsLink.isVisible());
    EXPECT_TRUE (inspector->splitButton.isVisible());
    EXPECT_TRUE (inspector->faders[0].resettable);
    EXPECT_EQ (inspector->faders[0].defaultValue, 1.0);
}

TEST_F (StemInspector, FaderLevelsAreRoundedStoredAndOfferTheReset)
{
    // Row 1 is drums. Calling onChange directly stands for one step of a fader drag.
    inspector->faders[1].onChange (0.5);
    EXPECT_EQ (entry().stemGains.at (StemKind::drums), 0.5);
    EXPECT_EQ (storedGains().at (StemKind::drums), 0.5);  // the first step saves at once
    EXPECT_TRUE (inspector->resetAllLink.isVisible());

    // Levels keep two decimals: 0.123 becomes 0.12 and 0.876 becomes 0.88. The file is checked
    // below without any wait, so commit() is not held back by the 250 ms limit even right after a
    // fader save.
    inspector->commit ({ { StemKind::bass, 0.123 }, { StemKind::vocals, 0.876 } });
    EXPECT_EQ (entry().stemGains.at (StemKind::bass), 0.12);
    EXPECT_EQ (entry().stemGains.at (StemKind::vocals), 0.88);
    EXPECT_EQ (entry().stemGains.count (StemKind::drums), 0u);  // the map replaces the levels
    EXPECT_EQ (storedGains().at (StemKind::bass), 0.12);

    // Reset empties the map rather than storing 1.0 for each stem. A missing level already means
    // full, and the link's visibility depends on there being levels.
    inspector->resetAllLink.onClick();
    EXPECT_TRUE (entry().stemGains.empty());
    EXPECT_TRUE (storedGains().empty());
    inspector->refresh();
    EXPECT_FALSE (inspector->resetAllLink.isVisible());
}

TEST_F (StemInspector, APadMutesAnAudibleStemAndRestoresAMutedOne)
{
    // Row 2 is bass. It has no stored level yet, which counts as 1.0 and so as audible: the first
    // click stores 0.0.
    inspector->pads[2]->onClick();
    EXPECT_EQ (entry().stemGains.at (StemKind::bass), 0.0);
    inspector->refresh();
    EXPECT_FALSE (inspector->pads[2]->on);
    EXPECT_TRUE (inspector->resetAllLink.isVisible());

    // Restoring stores an explicit 1.0; the entry is not removed from the map.
    inspector->pads[2]->onClick();
    EXPECT_EQ (entry().stemGains.at (StemKind::bass), 1.0);

    entry().stemGains[StemKind::bass] = 0.001;  // at the threshold: counts as muted
    inspector->pads[2]->onClick();
    EXPECT_EQ (entry().stemGains.at (StemKind::bass), 1.0);
    // Just above the threshold the stem is still audible, so the same click mutes it.
    entry().stemGains[StemKind::bass] = 0.002;
    inspector->pads[2]->onClick();
    EXPECT_EQ (entry().stemGains.at (StemKind::bass), 0.0);
}

TEST_F (StemInspector, SixStemsInOrderWithNarrowGapsAndFourWithWideOnes)
{
    const auto gapAfterFirst = [this] { return inspector->faders[1].getX() - inspector->faders[0].getRight(); };
    EXPECT_EQ (gapAfterFirst(), 12);
    // Of the 250 pixels the faders share 222. Four columns leave 222 - 36 = 186, and 186 / 4 is 46
    // in whole pixels. Six columns with gaps of 6 leave 192, which gives 32 each.
    EXPECT_EQ (inspector->faders[0].getWidth(), (222 - 3 * 12) / 4);
    // A pad reaches 3 pixels past its fader on both sides, hence the 6 extra pixels of width.
    EXPECT_EQ (inspector->pads[0]->getX(), inspector->faders[0].getX() - 3);
    EXPECT_EQ (inspector->pads[0]->getWidth(), inspector->faders[0].getWidth() + 6);

    split (6);
    EXPECT_EQ (inspector->stemRows, (std::vector<StemKind> { StemKind::vocals, StemKind::drums, StemKind::bass,
                                                             StemKind::guitar, StemKind::piano, StemKind::other }));
    EXPECT_EQ (gapAfterFirst(), 6);
    EXPECT_EQ (inspector->faders[0].getWidth(), (222 - 5 * 6) / 6);
    EXPECT_TRUE (inspector->faders[5].isVisible());
    EXPECT_EQ (inspector->pads[3]->label, "Guitar");
    // With six stems "Other" moves from row 3 to row 5, so a row number means a stem only through
    // stemRows.
    EXPECT_EQ (inspector->pads[5]->label, "Other");
    EXPECT_FALSE (inspector->splitButton.isVisible());

    // A fader of row 3 now sets guitar.
    inspector->faders[3].onChange (0.4);
    EXPECT_EQ (entry().stemGains.at (StemKind::guitar), 0.4);
}

TEST_F (StemInspector, ClearAllDotsKeepsTheEffectLanesAndTheSummaryCountsDots)
{
    entry().stemAutomation[StemKind::vocals] = orvantis::StemAutomation ({ { 1.0, 0.5 }, { 2.0, 0.2 }, { 3.0, 0.9 } });
    entry().stemAutomation[StemKind::bass] = orvantis::StemAutomation ({ { 1.0, 0.5 }, { 2.0, 0.2 }, { 3.0, 0.9 }, { 4.0, 0.1 }, { 5.0, 0.3 } });
    // Effect lanes live in a map of their own, apart from stemAutomation. This one must survive
    // the clearing, and its dot must not be counted in the summary.
    entry().automation[orvantis::AutoParam::filter] = orvantis::StemAutomation ({ { 1.0, 0.5 } });
    inspector->refresh();
    EXPECT_TRUE (inspector->clearDotsLink.isVisible());
    // The summary goes in row order, leaves out stems without dots and says "dots" once at the
    // end. The escaped bytes are a middle dot in UTF-8, hence fromUTF8.
    EXPECT_EQ (inspector->dotsSummary(), juce::String::fromUTF8 ("Vox 3 \xc2\xb7 Bass 5 dots"));

    inspector->clearDotsLink.onClick();
    EXPECT_TRUE (entry().stemAutomation.empty());
    EXPECT_EQ (entry().automation.size(), 1u);
    EXPECT_EQ (inspector->dotsSummary(), "");
    inspector->refresh();
    EXPECT_FALSE (inspector->clearDotsLink.isVisible());
}

TEST_F (StemInspector, StatusTextsFollowTheTracksStemState)
{
    // statusText() reads the track at each call, so changes through this pointer show without
    // refresh(). The button's visibility does need one.
    auto* t = library().track (trackId);
    EXPECT_EQ (inspector->statusText(),
               juce::String::fromUTF8 ("Split this track\xe2\x80\x99s stems to hear these levels. Until then it plays its full mix at the average level."));
    t->stemStatus = orvantis::StemStatus::failed;
    EXPECT_TRUE (inspector->statusText().startsWith ("Split this track"));

    // Splitting, but another track is the running job: queued.
    t->stemStatus = orvantis::StemStatus::splitting;
    t->stemProgress = 0.42;
    EXPECT_EQ (inspector->statusText(), "Queued for splitting. Until then it plays its full mix at the average level.");
    inspector->refresh();
    EXPECT_FALSE (inspector->splitButton.isVisible());

    t->stemStatus = orvantis::StemStatus::ready;
    EXPECT_EQ (inspector->statusText(), "");
}

TEST_F (StemInspector, CloseButtonGoesBackToTheFirstTransition)
{
    // Both selections are set so that closing has to clear both. With no transition selected, the
    // transition inspector falls back to the first one.
    controller->selectedTransition = entries()[0].id;
    const int before = viewChanges;
    inspector->closeButton.onClick();
    EXPECT_TRUE (controller->selectedEntry.isEmpty());
    EXPECT_TRUE (controller->selectedTransition.isEmpty());
    EXPECT_EQ (viewChanges, before + 1);
    EXPECT_EQ (inspector->entry(), nullptr);

    // Without an entry every control does nothing.
    inspector->faders[0].onChange (0.2);
    inspector->pads[0]->onClick();
    inspector->commit ({ { StemKind::vocals, 0.3 } });
    EXPECT_TRUE (entries()[0].stemGains.empty());
    EXPECT_TRUE (entries()[1].stemGains.empty());
}

// The fault: one save per fader step rewrote library.json at mouse rate. Now
// the entry follows every step, the file at most every 250 ms and at release.
TEST_F (StemInspector, AFaderDragSavesAtMostEvery250MsAndOnRelease)
{
    auto& fader = inspector->faders[0];
    fader.onChange (0.9);
    // Taken after the save, so the measured time is a little shorter than the real one. Checking
    // against 200 instead of 250 leaves room for that and for reading the file.
    const auto savedAt = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (storedGains().at (StemKind::vocals), 0.9);

    for (double v : { 0.8, 0.7, 0.6 })
        fader.onChange (v);
    EXPECT_EQ (entry().stemGains.at (StemKind::vocals), 0.6);  // current at every step
    if (juce::Time::getMillisecondCounterHiRes() - savedAt < 200.0)  // else a starved machine saved at once
    {
        EXPECT_EQ (storedGains().at (StemKind::vocals), 0.9);  // not yet written
    }

    // The release writes what the fader shows.
    const auto releasedAt = juce::Time::getMillisecondCounterHiRes();
    // The event names the fader but goes to the inspector, which does the saving at release.
    inspector->mouseUp (mouseEvent (fader, { 5.0f, 50.0f }));
    EXPECT_EQ (storedGains().at (StemKind::vocals), 0.6);

    // Steps without a release are written by the timer, 250 ms after the last save
    // (a starved machine may already be past that here: then it saves at once).
    fader.onChange (0.3);
    if (juce::Time::getMillisecondCounterHiRes() - releasedAt < 200.0)
    {
        EXPECT_EQ (storedGains().at (StemKind::vocals), 0.6);
    }
    // The timer fires only while messages are dispatched, so a plain sleep would never see the
    // save.
    pumpMessagesUntil ([this] { return storedGains().at (StemKind::vocals) == 0.3; }, std::chrono::seconds (3));
    EXPECT_EQ (storedGains().at (StemKind::vocals), 0.3);
}
