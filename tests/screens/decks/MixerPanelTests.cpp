// The mixer panel on a real controller over the stepping test device: its layout
// at the standard width, what its controls call, the refresh that shows the
// controller's values clamped without writing them back, the set recording's
// blink and caption, and the cached face.

#include "ScreenRig.h"
#include "engine/DeckEngine.h"
#include "live/LiveLoadTestSupport.h"
#include "screens/decks/LooperStrip.h"
#include "screens/decks/Placeholders.h"
#include "support/AnalyticsCapture.h"
#include "ui/UiTestHelpers.h"

using namespace orvantis::test;

namespace
{
// The tests work in two directions: they press the panel's controls and read the controller state,
// the engine's atomics and the saved settings, or they write controller fields directly and call
// refresh with a tick number to see the panel follow. Googletest builds a new fixture for each
// test, so values left in one rig do not reach the next. The panel belongs to the rig's screen,
// and the reference from mixer() is good only as long as that screen lives.
struct MixerFixture : ::testing::Test
{
    ScreenRig rig { twoClickTracks() };
    MixerPanel& mixer() { return rig.screen->mixer; }
};

// HOME points at the music folder before the screen exists: the screen's
// plug-in scan reads it on a thread of its own, and setting the environment
// beside a reader is a race.
struct MixerRecording : ::testing::Test
{
    // Members are built in declaration order and destroyed in reverse, so home must stay above
    // rig: it is set up before the screen starts its scan and outlives the screen.
    MusicHome home;
    ScreenRig rig { twoClickTracks() };
    MixerPanel& mixer() { return rig.screen->mixer; }
};
} // namespace

TEST_F (MixerFixture, LayoutAtTheStandardWidth)
{
    auto& m = mixer();
    // The table below holds for a 260 px wide panel, so a wrong size stops the test here instead
    // of failing row after row.
    ASSERT_EQ (m.getBounds(), juce::Rectangle<int> (490, 0, 260, 610));

    struct Case { const char* name; juce::Rectangle<int> actual, expected; };
    // Bounds are in the panel's own coordinates. Strip B is strip A moved 142 px right (37 + 142 =
    // 179), the knobs in a strip are 62 px apart, and the middle column is centred on x 130, for
    // example 95 + 70 / 2 for the meters.
    const Case cases[] = {
        { "A Hi", m.strips[0].high.getBounds(), { 37, 40, 44, 54 } },
        { "A Mid", m.strips[0].mid.getBounds(), { 37, 102, 44, 54 } },
        { "A Low", m.strips[0].low.getBounds(), { 37, 164, 44, 54 } },
        { "A Filter", m.strips[0].filter.getBounds(), { 37, 226, 44, 54 } },
        { "B Hi", m.strips[1].high.getBounds(), { 179, 40, 44, 54 } },
        { "B Filter", m.strips[1].filter.getBounds(), { 179, 226, 44, 54 } },
        { "A fader", m.strips[0].fader.getBounds(), { 42, 288, 34, 96 } },
        { "B fader", m.strips[1].fader.getBounds(), { 184, 288, 34, 96 } },
        { "A cue key", m.strips[0].cueKey.getBounds(), { 40, 392, 38, 26 } },
        { "B cue key", m.strips[1].cueKey.getBounds(), { 182, 392, 38, 26 } },
        { "A cue caption", m.strips[0].cueCaption, { 31, 419, 56, 12 } },
        { "B cue caption", m.strips[1].cueCaption, { 173, 419, 56, 12 } },
        { "meter area", m.meterArea, { 95, 42, 70, 70 } },
        { "key lock caption", m.keyLockCaption, { 85, 124, 90, 12 } },
        { "key lock", m.keyLockButton.getBounds(), { 108, 138, 44, 44 } },
        { "cue mix", m.cueMixKnob.getBounds(), { 105, 192, 50, 50 } },
        { "phones", m.phonesKnob.getBounds(), { 105, 250, 50, 50 } },
        { "record", m.recordButton.getBounds(), { 112, 312, 36, 36 } },
        { "record caption", m.recordCaptionArea, { 85, 350, 90, 12 } },
        { "fader FX", m.faderFxButton.getBounds(), { 89, 370, 82, 20 } },
        { "tempo blend", m.tempoBlendButton.getBounds(), { 89, 394, 82, 20 } },
        { "fader FX caption", m.faderFxCaption, { 85, 416, 90, 12 } },
        { "crossfader", m.crossfader.getBounds(), { 35, 452, 190, 34 } },
        { "crossfader captions", m.crossfaderCaption, { 35, 490, 190, 12 } },
        { "looper", m.looperSlot->getBounds(), { 16, 520, 228, 76 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.name;

    // The hub's looper strip fills the slot; a panel on its own shows the placeholder.
    EXPECT_NE (dynamic_cast<TeskUI::LooperStrip*> (m.looperSlot.get()), nullptr);
    // A second panel on the same controller, built without the screen around it, so nothing has
    // replaced its default looper slot.
    MixerPanel alone (rig.live());
    EXPECT_NE (dynamic_cast<LooperPlaceholder*> (alone.looperSlot.get()), nullptr);
    EXPECT_EQ (m.cueMixKnob.maxDiameter, 28.0f);
    EXPECT_EQ (m.strips[0].high.maxDiameter, 34.0f);
    EXPECT_FALSE (m.strips[0].fader.resettable);

    // An odd width rounds the centre down; the looper strip that replaces the
    // placeholder takes the same area.
    m.setSize (261, 610);
    // 261 / 2 rounds down to 130, the same centre as at 260, so strip B stays at 179; rounding up
    // would give 180.
    EXPECT_EQ (m.strips[1].high.getX(), 179);
    m.setSize (260, 610);
    auto strip = std::make_unique<juce::Component>();
    // The raw pointer is taken before the move, because strip is empty afterwards and the panel
    // owns the component.
    auto* looper = strip.get();
    m.setLooperSlot (std::move (strip));
    EXPECT_EQ (looper->getBounds(), juce::Rectangle<int> (16, 520, 228, 76));
    EXPECT_EQ (looper->getParentComponent(), &m);
    EXPECT_TRUE (looper->isVisible());
}

// The single button writes both decks: it switches the lock off only when both have it on, and
// otherwise switches both on, so mixed decks end up equal after one click.
TEST_F (MixerFixture, KeyLockFollowsOneButton)
{
    struct Case { bool a, b; bool after; };
    const Case cases[] = {
        { true, false, true },
        { true, true, false },
        { false, true, true },
        { false, false, true },
    };
    auto& m = mixer();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("A ") + (c.a ? "on" : "off") + ", B " + (c.b ? "on" : "off"));
        rig.state (0).keyLock = c.a;
        rig.state (1).keyLock = c.b;
        m.refresh (1);
        // The state was written behind the button's back, so it takes the refresh to show it. With
        // A on and B off the button stays dark, which matches the click that follows turning both
        // on.
        EXPECT_EQ (m.keyLockButton.lit, c.a && c.b);

        m.keyLockButton.triggerClick();
        // triggerClick posts the click as a message instead of running it, so the message loop has
        // to turn before any result can be checked.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (rig.state (0).keyLock, c.after);
        EXPECT_EQ (rig.state (1).keyLock, c.after);
        EXPECT_EQ (rig.deck (0).keyLock.load(), c.after);
        EXPECT_EQ (rig.deck (1).keyLock.load(), c.after);
        // The fallback is the opposite of the expected value, so a setting that was never saved
        // fails the check instead of passing by default.
        EXPECT_EQ ((bool) rig.app->settings()->getBoolValue ("decks.keyLockB", ! c.after), c.after) << "saved";
        EXPECT_EQ (m.keyLockButton.lit, c.after);
    }
}

TEST_F (MixerFixture, FaderFxLabelCyclesAtEachClick)
{
    auto& m = mixer();
    EXPECT_EQ (m.faderFxButton.label, "XF: OFF");
    EXPECT_FALSE (m.faderFxButton.isOn());
    // There are four modes, and the fifth click shows the wrap from OFF back to the first. The
    // loop therefore ends on BASS SWAP, the 1 expected in the settings below.
    for (auto expected : { "XF: BASS SWAP", "XF: VOCAL CUT", "XF: DRUM SWAP", "XF: OFF", "XF: BASS SWAP" })
    {
        m.faderFxButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (m.faderFxButton.label, expected) << "visible at once, before any tick";
        EXPECT_EQ (m.faderFxButton.isOn(), rig.live().faderFX != 0);
    }
    EXPECT_EQ (rig.app->settings()->getIntValue ("decks.faderFX"), 1);

    // A mode set elsewhere (MIDI) shows at the next refresh; an unknown one reads OFF.
    rig.live().faderFX = 3;
    m.refresh (7);
    EXPECT_EQ (m.faderFxButton.label, "XF: DRUM SWAP");
    EXPECT_EQ (MixerPanel::faderFxLabel (9), "XF: OFF");
}

TEST_F (MixerFixture, TempoBlendRecordsAndAppliesOnlyWhenSwitchedOn)
{
    // The capture has to exist before the clicks so that the event they record is caught.
    AnalyticsCapture analytics (rig.app->settings());
    rig.put (0, "A120");
    rig.put (1, "B120");
    rig.live().togglePlay (0);
    rig.live().togglePlay (1);
    ASSERT_TRUE (rig.deck (0).isPlaying() && rig.deck (1).isPlaying());
    auto& m = mixer();

    // Both tracks are at 120 BPM: a blend that applies brings deck A back to rate 1.
    rig.live().setPitch (0, 3.0);
    m.tempoBlendButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_TRUE (rig.live().tempoBlend);
    EXPECT_TRUE (m.tempoBlendButton.isOn());
    EXPECT_NEAR (rig.state (0).pitch, 0.0, 1e-9) << "applied when switched on";
    EXPECT_TRUE (rig.app->settings()->getBoolValue ("decks.tempoBlend"));

    // The pitch is moved away again first; at 0 a blend wrongly applied by the second click would
    // leave no trace.
    rig.live().setPitch (0, 3.0);
    m.tempoBlendButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_FALSE (rig.live().tempoBlend);
    EXPECT_NEAR (rig.state (0).pitch, 3.0, 1e-9) << "nothing applied when switched off";
    EXPECT_FALSE (rig.app->settings()->getBoolValue ("decks.tempoBlend", true));

    ASSERT_TRUE (analytics.sync());
    int blends = 0;
    for (const auto& name : analytics.names())
        blends += name == "tempo_blend" ? 1 : 0;
    // Two clicks give one event: switching on records it, switching off does not.
    EXPECT_EQ (blends, 1);
}

TEST_F (MixerFixture, ControlsWriteTheControllerAndTheEngine)
{
    auto& m = mixer();
    auto& A = m.strips[0];

    // Dragging an EQ knob applies at every step; a double-click resets to flat at once.
    A.high.mouseDown (mouseEvent (A.high, { 22, 20 }));
    // The drag runs 75 px up from the press and leaves the knob, which takes it to its upper end.
    // The controller keeps the knob position 1.0, while the deck receives 6.0.
    A.high.mouseDrag (mouseEvent (A.high, { 22, -55 }, juce::Point<float> (22, 20)));
    EXPECT_NEAR (rig.state (0).eqHigh, 1.0, 1e-9);
    EXPECT_NEAR (rig.deck (0).eqHigh.load(), 6.0f, 1e-6f);
    A.high.mouseDoubleClick (mouseEvent (A.high, { 22, 20 }, std::nullopt, 2));
    EXPECT_EQ (rig.state (0).eqHigh, 0.0);
    EXPECT_EQ (rig.deck (0).eqHigh.load(), 0.0f);

    // The filter and the channel fader go the same way; a fader double-click does nothing.
    m.strips[1].filter.setValue (-0.5, true);
    // Values such as -0.5 and 0.25 are exact in both double and float, so they are compared with
    // EXPECT_EQ; the fader's value depends on the press position and gets a tolerance.
    EXPECT_EQ (rig.state (1).filter, -0.5);
    EXPECT_EQ (rig.deck (1).filter.load(), -0.5f);
    A.fader.mouseDown (mouseEvent (A.fader, { 17, 48 }));
    const auto faded = rig.state (0).fader;
    EXPECT_NEAR (rig.deck (0).volume.load(), (float) faded, 1e-6f);
    // The double-click lands at y 10, away from the press at y 48, so either a reset or a jump to
    // the pointer would show as a changed value.
    A.fader.mouseDoubleClick (mouseEvent (A.fader, { 17, 10 }, std::nullopt, 2));
    EXPECT_EQ (rig.state (0).fader, faded);

    // Headphone knobs through the controller (clamped, published and saved).
    m.cueMixKnob.setValue (0.25, true);
    EXPECT_EQ (rig.live().cueMix, 0.25);
    EXPECT_EQ (rig.app->engine.cueMix.load(), 0.25f);
    m.phonesKnob.setValue (0.5, true);
    EXPECT_EQ (rig.live().cueVolume, 0.5);
    EXPECT_EQ (rig.app->engine.cueVolume.load(), 0.5f);
    EXPECT_EQ (rig.app->settings()->getDoubleValue ("decks.cueVolume"), 0.5);

    // The crossfader moves the controller and the engine.
    m.crossfader.mouseDown (mouseEvent (m.crossfader, { 189, 17 }));
    // x 189 is the last pixel of the 190 px wide crossfader, which puts it at deck B's end and
    // takes deck A's gain almost away.
    EXPECT_GT (rig.live().crossfader, 0.9);
    EXPECT_LT (rig.deck (0).crossfaderGain.load(), 0.2f);

    // Without a headphone output the cue key changes nothing and says why.
    A.cueKey.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // The refused click leaves the cue off and puts the reason in deck A's status text, and the
    // key shows itself as unavailable.
    EXPECT_FALSE (rig.live().cueOn[0]);
    EXPECT_TRUE (rig.state (0).status.startsWith ("Choose a headphone output"));
    EXPECT_FALSE (A.cueKey.isAvailable());
}

TEST_F (MixerFixture, RefreshShowsValuesClampedWithoutWritingThemBack)
{
    auto& m = mixer();
    // These fields are set directly, not through the controller's setters, so out-of-range values
    // really are there when refresh reads them. cueMix is in range and must come through
    // unchanged.
    rig.state (0).eqMid = 1.4;
    rig.state (1).filter = -2.0;
    rig.state (1).fader = 1.7;
    rig.live().crossfader = -3.0;
    rig.live().cueMix = 0.3;
    m.refresh (1);
    EXPECT_EQ (m.strips[0].mid.getValue(), 1.0);
    EXPECT_EQ (m.strips[1].filter.getValue(), -1.0);
    EXPECT_EQ (m.strips[1].fader.value, 1.0);
    EXPECT_EQ (m.crossfader.value, -1.0);
    EXPECT_EQ (m.cueMixKnob.getValue(), 0.3);
    // If refresh moved the knobs in a way that fired their callbacks, the clamped 1.0 would
    // replace 1.4 here, and merely showing the panel would alter the mix.
    EXPECT_EQ (rig.state (0).eqMid, 1.4);
    EXPECT_EQ (rig.state (1).filter, -2.0);
    EXPECT_EQ (rig.state (1).fader, 1.7);
    EXPECT_EQ (rig.live().crossfader, -3.0);
}

TEST_F (MixerRecording, RecordingBlinksAndCountsTime)
{
    EXPECT_EQ (MixerPanel::recordTime (65 * 44100, 44100.0), "1:05");
    // 47999 frames are one short of another second at 48000, so this shows that the time is
    // rounded down: 605 s is 10:05, not 10:06.
    EXPECT_EQ (MixerPanel::recordTime (605 * 48000 + 47999, 48000.0), "10:05");
    EXPECT_EQ (MixerPanel::recordTime (754, 1.0), "12:34") << "no usable rate: the frames count as seconds";
    // A rate of 0 must not be divided by; the 5 frames read as 5 seconds.
    EXPECT_EQ (MixerPanel::recordTime (5, 0.0), "0:05");

    rig.live().onRecordingChanged = nullptr;   // no sheet
    auto& m = mixer();
    EXPECT_EQ (m.recordCaption(), "Rec");
    m.refresh (0);
    EXPECT_FALSE (m.recordButton.lit);

    rig.live().toggleRecording();
    ASSERT_TRUE (rig.live().isRecording());
    // The frame count is stored by hand so the test need not record for 65 s. It is scaled by the
    // engine's own rate, whatever that is, so the caption reads 1:05.
    rig.app->engine.recordedFrames.store ((juce::int64) (65.0 * rig.app->engine.recordingRate));
    EXPECT_EQ (m.recordCaption(), "1:05");

    // The light is on for 20 ticks and off for 20, following the tick number passed in: 19 / 20 =
    // 0 is lit, 20 / 20 = 1 is dark, and 61 / 20 = 3 is dark again.
    struct Step { int tick; bool lit; };
    for (const auto& s : { Step { 0, true }, Step { 19, true }, Step { 20, false }, Step { 39, false },
                           Step { 40, true }, Step { 61, false } })
    {
        m.refresh (s.tick);
        EXPECT_EQ (m.recordButton.lit, s.lit) << "tick " << s.tick;
    }
    // Ticks 45 and 46 both fall in the lit half that starts at 40, so the dark button at 46 can
    // only come from the stop, not from the blink.
    m.refresh (45);
    ASSERT_TRUE (m.recordButton.lit);
    rig.live().toggleRecording();
    ASSERT_FALSE (rig.live().isRecording());
    m.refresh (46);
    EXPECT_FALSE (m.recordButton.lit) << "dark at once when the recording stops";
    EXPECT_EQ (m.recordCaption(), "Rec");
}

TEST_F (MixerFixture, FaceIsCachedPerSizeAndPixelScale)
{
    auto& m = mixer();
    // The image grows with the scale and the transform is set on the graphics context, so the
    // panel keeps its 260 x 610 size and meets the scale only as the context's pixel scale.
    const auto paintAt = [&m] (float scale)
    {
        render (juce::roundToInt (260 * scale), juce::roundToInt (610 * scale), [&] (juce::Graphics& g)
        {
            g.addTransform (juce::AffineTransform::scale (scale));
            m.paintEntireComponent (g, true);
        });
    };
    paintAt (1.0f);
    // backgroundBuilds is a running total, so each expectation below depends on the paints before
    // it and their order matters.
    EXPECT_EQ (m.backgroundBuilds(), 1);
    paintAt (1.0f);
    EXPECT_EQ (m.backgroundBuilds(), 1);
    paintAt (1.005f);
    EXPECT_EQ (m.backgroundBuilds(), 1) << "a scale change of 0.005 keeps the face";
    paintAt (1.02f);
    EXPECT_EQ (m.backgroundBuilds(), 2) << "a change of 0.02 redraws it";
    // The next paint keeps the scale at 1.02, so the third build is due to the new height alone.
    m.setSize (260, 600);
    paintAt (1.02f);
    EXPECT_EQ (m.backgroundBuilds(), 3) << "a resize redraws it";
}
