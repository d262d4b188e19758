// The transition inspector and its curve editors: which transition shows, the
// tempo line, the length items, presets, Reset and the CUSTOM state, the stem
// rows, and the curve gestures with their distance thresholds.

#include "MixEditorTestSupport.h"

#include "screens/mixeditor/TransitionInspector.h"
#include "../../ui/UiTestHelpers.h"

using orvantis::GainCurve;
using orvantis::StemKind;
using orvantis::TransitionPreset;
using namespace orvantis::test;

// The percentage is the speed change the incoming track needs, outgoing over incoming tempo: 120 /
// 125 = 0.96 gives -4.0%, and 126 / 120 = 1.05 gives +5.0%. 70 against 140 matches at double time,
// so nothing has to change. 100 / 140 would need about -28.6%, which is out of range: the text
// stops at -16.0% and the flag is false.
TEST (TransitionTempoLine, SignedPercentHalfDoubleAndRange)
{
    const struct { double out, in; const char* text; bool inRange; } cases[] = {
        { 120.0, 125.0, "120.0 \xe2\x86\x92 125.0 BPM \xc2\xb7 incoming -4.0%", true },
        { 126.0, 120.0, "126.0 \xe2\x86\x92 120.0 BPM \xc2\xb7 incoming +5.0%", true },
        { 70.0, 140.0, "70.0 \xe2\x86\x92 140.0 BPM \xc2\xb7 incoming +0.0% (half/double time)", true },
        { 100.0, 140.0, "100.0 \xe2\x86\x92 140.0 BPM \xc2\xb7 incoming -16.0%", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto [text, inRange] = TransitionInspector::tempoLine (c.out, c.in);
        EXPECT_EQ (text, juce::String::fromUTF8 (c.text));
        EXPECT_EQ (inRange, c.inRange);
    }
}

// A length outside the usual six is appended at the end, not sorted in, and one already there is
// not repeated. 0 is never offered; the length box uses the bar count as item id, and JUCE
// reserves id 0 for "nothing selected".
TEST (TransitionLengthItems, TheUsualSixThenTheCurrentOne)
{
    EXPECT_EQ (TransitionInspector::lengthItems (16), (std::vector<int> { 1, 2, 4, 8, 16, 32 }));
    EXPECT_EQ (TransitionInspector::lengthItems (12), (std::vector<int> { 1, 2, 4, 8, 16, 32, 12 }));
    EXPECT_EQ (TransitionInspector::lengthItems (0), (std::vector<int> { 1, 2, 4, 8, 16, 32 }));
}

namespace
{
// The inspector shows what it read at the last update(), so a test that changes the mix or the
// selection directly has to call it before looking at the controls.
struct Inspector : MixEditorFixture
{
    std::unique_ptr<TransitionInspector> inspector;

    void SetUp() override
    {
        MixEditorFixture::SetUp();
        inspector = std::make_unique<TransitionInspector> (*controller);
        inspector->setSize (250, 860);
    }

    void TearDown() override
    {
        inspector.reset();
        MixEditorFixture::TearDown();
    }

    // Tempos go up by one from 120, so neighbouring tracks are always easy to match. The result
    // holds entry ids, which is what selectedTransition expects, not track ids.
    juce::StringArray mixOf (int n)
    {
        juce::StringArray tracks;
        for (int i = 0; i < n; ++i)
            tracks.add (addTrack ("T" + juce::String (i), 120.0 + i));
        addMix ("Mix", tracks);
        inspector->update();
        return entryIds();
    }

    // The transition is kept on the entry it leaves, so spec (0) leads from entry 0 to entry 1. It
    // is a reference into the mix: writing to it skips the inspector and saves nothing.
    orvantis::TransitionSpec& spec (int i) { return entries()[(size_t) i].transition; }

    bool anyChildVisible()
    {
        for (auto* c : inspector->getChildren())
            if (c->isVisible())
                return true;
        return false;
    }
};

} // namespace

TEST_F (Inspector, OneEntryOrTheLastSelectedShowsOnlyTheMessage)
{
    const auto ids = mixOf (1);
    EXPECT_EQ (inspector->shownIndex, -1);
    EXPECT_FALSE (anyChildVisible());

    // The same track may appear twice; the second time it gets an entry of its own. Now entry 0
    // has a follower, and its transition shows although the test selected none.
    controller->addTracks ({ library().tracks[0].id });
    inspector->update();
    EXPECT_EQ (inspector->shownIndex, 0);
    EXPECT_TRUE (inspector->presetButtons[0]->isVisible());

    // Nothing follows the last entry, so selecting it leaves no transition to show.
    controller->selectedTransition = entryIds()[1];
    inspector->update();
    EXPECT_EQ (inspector->shownIndex, -1);
    EXPECT_FALSE (anyChildVisible());

    // An id no longer in the mix: no transition, and edits do nothing.
    controller->selectedTransition = "gone";
    inspector->update();
    EXPECT_EQ (inspector->shownIndex, -1);
    inspector->edit ([] (orvantis::TransitionSpec& s) { s.bars = 3; });
    EXPECT_EQ (spec (0).bars, 16);
}

TEST_F (Inspector, ShowsTheSelectedTransitionsSettings)
{
    const auto ids = mixOf (3);
    // 12 bars is not among the usual lengths, which gives the box its seventh item. Hold is index
    // 2 of the tempo mode control.
    spec (1) = orvantis::TransitionSpec (TransitionPreset::echoOut, 12, orvantis::TempoMatcher::RampMode::hold);
    controller->mix()->followTempo = true;
    controller->selectedTransition = ids[1];
    inspector->update();

    EXPECT_EQ (inspector->shownIndex, 1);
    // The buttons are indexed by the enum's value, so their order has to match TransitionPreset.
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ (inspector->presetButtons[k]->on, k == (size_t) TransitionPreset::echoOut);
    ASSERT_EQ (inspector->lengthBox.getNumItems(), 7);
    EXPECT_EQ (inspector->lengthBox.getItemText (6), "12 bars");
    EXPECT_EQ (inspector->lengthBox.getItemText (0), "1 bars");
    EXPECT_EQ (inspector->lengthBox.getSelectedId(), 12);
    EXPECT_EQ (inspector->tempoMode.selected, 2);
    EXPECT_TRUE (inspector->followTempo.getToggleState());
    EXPECT_FALSE (inspector->resetLink.isVisible());
}

TEST_F (Inspector, PresetsLengthModeAndFollowTempoAreStored)
{
    mixOf (2);
    // Three fields are moved away from the preset's values first. The click must replace the
    // length and the custom mark but keep the tempo mode, which is the user's choice and no part
    // of a preset.
    spec (0).rampMode = orvantis::TempoMatcher::RampMode::instant;
    spec (0).bars = 7;
    spec (0).isCustom = true;
    inspector->update();

    inspector->presetButtons[(size_t) TransitionPreset::vocalOut]->onClick();
    EXPECT_EQ (spec (0).preset, TransitionPreset::vocalOut);
    EXPECT_EQ (spec (0).bars, 8);
    EXPECT_FALSE (spec (0).isCustom);
    EXPECT_EQ (spec (0).rampMode, orvantis::TempoMatcher::RampMode::instant);
    // Compares the whole spec, curves included. std::nullopt asks for the preset's own length,
    // here 8 bars.
    EXPECT_EQ (spec (0), orvantis::TransitionSpec (TransitionPreset::vocalOut, std::nullopt, orvantis::TempoMatcher::RampMode::instant));

    inspector->update();
    // The synchronous notification runs the handler before the next line reads the spec.
    inspector->lengthBox.setSelectedId (32, juce::sendNotificationSync);
    EXPECT_EQ (spec (0).bars, 32);
    inspector->tempoMode.onChange (2);
    EXPECT_EQ (spec (0).rampMode, orvantis::TempoMatcher::RampMode::hold);

    // The state is set silently and onClick called by hand, in the order of a real click: the
    // handler finds the new state in place.
    inspector->followTempo.setToggleState (true, juce::dontSendNotification);
    inspector->followTempo.onClick();
    EXPECT_TRUE (controller->mix()->followTempo);
    EXPECT_FALSE (spec (0).isCustom);
    EXPECT_NE (storedBytes().find ("\"tempoMode\""), std::string::npos);
}

TEST_F (Inspector, EditingACurveMarksCustomAndResetBringsThePresetBack)
{
    mixOf (2);
    // A copy, not a reference: it has to keep the preset's curves while the spec is edited.
    const auto original = spec (0);
    auto& vocalsOut = *inspector->editors[0];
    ASSERT_TRUE (vocalsOut.isVisible());
    EXPECT_EQ (vocalsOut.points, orvantis::curveFor (original.outgoing, StemKind::vocals)->points);

    GainCurve drawn ({ { 0.0, 1.0 }, { 0.5, 0.2 }, { 1.0, 0.0 } });
    vocalsOut.onChange (drawn);
    EXPECT_TRUE (spec (0).isCustom);
    EXPECT_EQ (spec (0).outgoing.at (StemKind::vocals), drawn);
    inspector->update();
    EXPECT_TRUE (inspector->resetLink.isVisible());

    // The incoming editor of row 2 (bass) writes the incoming map.
    inspector->editors[8]->onChange (drawn);
    EXPECT_EQ (spec (0).incoming.at (StemKind::bass), drawn);

    // Reset brings back the curves only; a length chosen by the user stays.
    spec (0).bars = 5;
    inspector->resetLink.onClick();
    EXPECT_FALSE (spec (0).isCustom);
    EXPECT_EQ (spec (0).outgoing, original.outgoing);
    EXPECT_EQ (spec (0).incoming, original.incoming);
    EXPECT_EQ (spec (0).bars, 5);
    inspector->update();
    EXPECT_FALSE (inspector->resetLink.isVisible());
}

TEST_F (Inspector, FourOrSixStemRowsWithFallbackCurves)
{
    const auto ids = mixOf (2);
    inspector->resized();
    EXPECT_EQ (inspector->stemRows.size(), 4u);
    EXPECT_EQ (inspector->editors[0]->getHeight(), 38);
    EXPECT_EQ (inspector->editors[1]->getY() - inspector->editors[0]->getBottom(), 5);
    EXPECT_FALSE (inspector->editors[4]->isVisible());
    EXPECT_EQ (inspector->editors[6]->getX(), inspector->editors[0]->getRight() + 6);

    // Only the incoming track gets six stems, and the outgoing one stays unsplit. One side with
    // six is enough to show all six rows.
    auto* t = library().track (entries()[1].track);
    t->stemStatus = orvantis::StemStatus::ready;
    t->stemCount = 6;
    spec (0).outgoing.erase (StemKind::drums);
    spec (0).outgoing[StemKind::other] = GainCurve ({ { 0.0, 1.0 }, { 0.3, 0.3 }, { 1.0, 0.0 } });
    inspector->update();

    EXPECT_EQ (inspector->stemRows, (std::vector<StemKind> { StemKind::vocals, StemKind::drums, StemKind::bass,
                                                             StemKind::guitar, StemKind::piano, StemKind::other }));
    // Rows shrink so that six still fit: four take 4 * 38 + 3 * 5 = 167 pixels, six take 6 * 28 +
    // 5 * 4 = 188.
    EXPECT_EQ (inspector->editors[0]->getHeight(), 28);
    EXPECT_EQ (inspector->editors[1]->getY() - inspector->editors[0]->getBottom(), 4);
    EXPECT_TRUE (inspector->editors[5]->isVisible());
    // Guitar (row 3) follows other; drums without a curve fades out, and in.
    EXPECT_EQ (inspector->editors[3]->points, spec (0).outgoing[StemKind::other].points);
    EXPECT_EQ (inspector->editors[1]->points, GainCurve::fadeOut().points);
    spec (0).incoming.erase (StemKind::drums);
    inspector->update();
    EXPECT_EQ (inspector->editors[7]->points, GainCurve::fadeIn().points);
}

TEST_F (Inspector, AnEditorInTheMiddleOfADragKeepsItsPointsThroughAnUpdate)
{
    mixOf (2);
    auto& editor = *inspector->editors[0];
    // The press lands on the curve itself at half its length, close enough to start a gesture.
    const auto from = editor.toPixels ({ 0.5, editor.valueAt (editor.points, 0.5) });
    editor.mouseDown (mouseEvent (editor, from));
    editor.mouseDrag (mouseEvent (editor, from.translated (0.0f, 10.0f), from));
    ASSERT_TRUE (editor.pending.has_value());
    const auto pending = *editor.pending;

    // Changes the stored curve under the running drag. update() must not touch the pending points,
    // and the release then writes them over this fade-in.
    spec (0).outgoing[StemKind::vocals] = GainCurve::fadeIn();
    inspector->update();
    EXPECT_EQ (*editor.pending, pending);
    editor.mouseUp (mouseEvent (editor, from.translated (0.0f, 10.0f), from));
    EXPECT_EQ (spec (0).outgoing.at (StemKind::vocals).points, pending);
}
