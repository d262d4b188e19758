// Pictures of the mix editor's inspectors, each at the size the screen gives it and
// at a small one, on the red chassis, with the colours at the places the layout
// puts things checked pixel by pixel.

#include "PanelPictures.h"

#include "screens/mixeditor/TrackStemInspector.h"
#include "screens/mixeditor/TransitionInspector.h"

using orvantis::StemKind;
using namespace orvantis::test;

TEST_F (Pictures, TransitionInspector)
{
    busyLibrary();
    entries()[0].transition.isCustom = true;
    TransitionInspector inspector (*controller);
    auto image = shoot (inspector, 250, 820, "transition-250x820", [&] { inspector.update(); });

    // The bass-swap pad lit, the blend pad not; the CUSTOM badge and the Reset link.
    const auto lit = inspector.presetButtons[1]->getBounds();
    EXPECT_TRUE (anyNear (image, lit.reduced (10), Theme::deckB, 40));
    // An unlit pad draws only its label and rim in the colour: its face below the label stays dark.
    const auto face = [] (juce::Rectangle<int> pad) { return pad.reduced (14).removeFromBottom (8); };
    EXPECT_TRUE (anyNear (image, face (lit), Theme::deckB, 40));
    EXPECT_FALSE (anyNear (image, face (inspector.presetButtons[0]->getBounds()), Theme::deckB, 60));
    EXPECT_TRUE (inspector.resetLink.isVisible());
    EXPECT_TRUE (anyNear (image, inspector.curvesHeader.withTrimmedLeft (80).withWidth (60), Theme::fx, 20));
    // Names in the deck colours; "Harmonic match" (8A -> 9A) in green.
    EXPECT_TRUE (anyNear (image, inspector.namesArea.withHeight (18), Theme::deckA, 40));
    EXPECT_TRUE (anyNear (image, inspector.namesArea.withTrimmedTop (36), Theme::deckB, 40));
    EXPECT_TRUE (anyNear (image, inspector.keyRow, Theme::ledGreen, 40));
    // Curves: the outgoing editors orange-red, the incoming ones green.
    EXPECT_TRUE (anyNear (image, inspector.editors[0]->getBounds(), Theme::deckA, 40));
    EXPECT_TRUE (anyNear (image, inspector.editors[6]->getBounds(), Theme::deckB, 40));

    // The transition out of entry 1 is out of tempo range: its line in the effects colour.
    controller->selectedTransition = entries()[1].id;
    image = shoot (inspector, 250, 820, "transition-clash-250x820", [&] { inspector.update(); });
    EXPECT_TRUE (anyNear (image, inspector.tempoLineArea, Theme::fx, 30));
    EXPECT_TRUE (anyNear (image, inspector.keyRow, Theme::fx, 30));

    image = shoot (inspector, 250, 420, "transition-250x420", [&] { inspector.update(); });
    EXPECT_TRUE (anyNear (image, inspector.presetButtons[1]->getBounds().reduced (10), Theme::deckB, 40));

    // One entry: the message only.
    controller->selectedTransition = entries()[2].id;
    image = shoot (inspector, 250, 820, "transition-empty-250x820", [&] { inspector.update(); });
    EXPECT_TRUE (anyNear (image, { 14, 42, 200, 20 }, Theme::labelDim, 30));
    EXPECT_FALSE (inspector.presetButtons[0]->isVisible());
}

TEST_F (Pictures, TrackStemInspector)
{
    busyLibrary();
    controller->selectedEntry = entries()[1].id;
    entries()[1].stemGains[StemKind::drums] = 0.5;
    entries()[1].stemGains[StemKind::bass] = 0.0;
    entries()[1].stemAutomation[StemKind::vocals] = orvantis::StemAutomation ({ { 1.0, 0.5 }, { 2.0, 0.2 }, { 3.0, 0.9 } });
    TrackStemInspector inspector (*controller);
    auto image = shoot (inspector, 250, 820, "stems-250x820", [&] { inspector.refresh(); });

    // The cover placeholder's gradient, the split invitation in the effects colour.
    EXPECT_TRUE (anyNear (image, inspector.trackArea.withWidth (40), Theme::deckB.interpolatedWith (Theme::face, 0.5f), 40));
    EXPECT_TRUE (inspector.splitButton.isVisible());
    EXPECT_TRUE (anyNear (image, inspector.statusArea.withHeight (30), Theme::fx, 40));
    // Pads: vocals lit in its stem colour, bass (muted) dark.
    EXPECT_TRUE (anyNear (image, inspector.pads[0]->getBounds().reduced (8), Theme::stem (StemKind::vocals), 40));
    const auto face = [] (juce::Rectangle<int> pad) { return pad.reduced (14).removeFromBottom (8); };
    EXPECT_TRUE (anyNear (image, face (inspector.pads[0]->getBounds()), Theme::stem (StemKind::vocals), 40));
    EXPECT_FALSE (anyNear (image, face (inspector.pads[2]->getBounds()), Theme::stem (StemKind::bass), 60));
    EXPECT_TRUE (inspector.resetAllLink.isVisible());
    EXPECT_TRUE (inspector.clearDotsLink.isVisible());

    // Six stems, split: no invitation, six faders.
    auto* t = library().track (entries()[1].track);
    t->stemStatus = orvantis::StemStatus::ready;
    t->stemCount = 6;
    image = shoot (inspector, 250, 820, "stems-six-250x820", [&] { inspector.refresh(); });
    EXPECT_FALSE (inspector.splitButton.isVisible());
    EXPECT_FALSE (anyNear (image, inspector.statusArea, Theme::fx, 20));
    EXPECT_TRUE (anyNear (image, inspector.pads[4]->getBounds().reduced (6), Theme::stem (StemKind::piano), 40));

    image = shoot (inspector, 250, 480, "stems-250x480", [&] { inspector.refresh(); });
    EXPECT_TRUE (anyNear (image, inspector.pads[0]->getBounds().reduced (8), Theme::stem (StemKind::vocals), 40));
}
