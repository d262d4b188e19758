/*
 * Checks the button widgets' widths, click behaviour and painted pixels without a person looking
 * on. Width tests rebuild the expected size from measured text plus fixed spacing. Painting tests
 * send a button through paintButton, which sizes it, forces a mouse state and returns an image
 * whose single pixels are then compared. Click tests call clicked() directly through small
 * subclasses, and the last one follows the click out to a launched process.
 */
#include "ui/Buttons.h"
#include "ui/Globals.h"
#include "ui/Theme.h"
#include "UiTestHelpers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using orvantis::test::render;
using orvantis::test::inkBounds;
using orvantis::test::mouseEvent;

namespace
{
// Measures the upper-cased text, since capitals are wider and the expected widths are built on
// them.
float upperWidth (const juce::String& text, float size)
{
    return Theme::font (size, Theme::Weight::ExtraBold).getStringWidthFloat (text.toUpperCase());
}

// When both flags are set, down wins over over. The button keeps the size and state it was last
// painted with, so a reused button must be given both again, as each call here does.
juce::Image paintButton (juce::Button& b, int w, int h, bool over = false, bool down = false)
{
    b.setSize (w, h);
    return render (w, h, [&] (juce::Graphics& g) {
        // paintButton is protected; Component::paint forwards the state JUCE would pass.
        b.setState (down ? juce::Button::buttonDown : over ? juce::Button::buttonOver : juce::Button::buttonNormal);
        b.paintEntireComponent (g, true);
    });
}

// Makes clicked() callable, so a test can separate the press from the click that follows it.
struct TestStepper : Stepper
{
    using Stepper::clicked;
};
} // namespace

TEST (Buttons, IdealWidths)
{
    struct Case { juce::String text; std::optional<Icons::Name> icon; float size; };
    const Case cases[] = {
        { "Import", Icons::Name::Plus, 11.0f }, { "Import", std::nullopt, 11.0f },
        { "Split stems", std::nullopt, 11.0f }, { "Auto-mix", Icons::Name::Sparkle, 14.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        ChromeButton b (c.text, c.icon, juce::Colour (0xffebebeb), c.size);
        // Each character adds 0.6 px of spacing, and an icon adds its own size plus 8. "Import" at
        // size 11 gets 6 x 0.6 = 3.6, then 19 for the icon and 26 of padding, rounded up once at
        // the end.
        const auto expected = std::ceil (upperWidth (c.text, c.size) + 0.6f * (float) c.text.length()
                                         + (c.icon ? 8.0f + c.size : 0.0f) + 26.0f);
        EXPECT_EQ (b.idealWidth(), (int) expected);
    }
    // Leaves out colour and size, so the sums below also pin the default text size to 11.
    ChromeButton withIcon ("Import", Icons::Name::Plus), without ("Import");
    const auto exact = upperWidth ("Import", 11.0f) + 3.6f + 26.0f;
    EXPECT_EQ (withIcon.idealWidth(), (int) std::ceil (exact + 19.0f));
    EXPECT_EQ (without.idealWidth(), (int) std::ceil (exact));

    for (auto label : { "Library", "Mix editor", "Live decks" })
    {
        ScreenTab tab (label, Icons::Name::Library, Theme::deckA);
        // Tabs space letters by a whole pixel: "Library" adds 7, plus a fixed 62.
        const auto exactTab = upperWidth (label, 11.0f) + (float) juce::String (label).length() + 62.0f;
        EXPECT_EQ (tab.idealWidth(), (int) exactTab) << label;  // truncated, not rounded
    }
}

TEST (Buttons, PressShrinkIsThreeAndAHalfPercentPerSide)
{
    const auto r = PressButton::pressShrink ({ 0, 0, 100, 40 });
    EXPECT_FLOAT_EQ (r.getX(), 3.5f);
    EXPECT_FLOAT_EQ (r.getY(), 1.4f);
    EXPECT_FLOAT_EQ (r.getWidth(), 93.0f);
    EXPECT_FLOAT_EQ (r.getHeight(), 37.2f);
    EXPECT_TRUE (PressButton::pressShrink ({ 0, 0, 0, 0 }).isEmpty());
}

TEST (Buttons, StepperStepsByTheHalfPressed)
{
    TestStepper s;
    s.setSize (20, 30);
    std::vector<int> steps;
    s.clicked();  // no onStep yet: nothing happens, nothing crashes
    s.onStep = [&] (int d) { steps.push_back (d); };

    // At a height of 30 the halves meet at 15, and that row already belongs to the lower half: 14
    // steps up, 15 steps down.
    const std::pair<float, int> cases[] = { { 0.0f, 1 }, { 14.0f, 1 }, { 15.0f, -1 }, { 29.0f, -1 } };
    for (auto [y, expected] : cases)
    {
        steps.clear();
        // clicked() takes no position, so the half has to be remembered from this press.
        s.mouseDown (mouseEvent (s, { 10.0f, y }));
        EXPECT_TRUE (steps.empty()) << "a press alone does not step";
        s.clicked();
        ASSERT_EQ (steps.size(), 1u);
        EXPECT_EQ (steps[0], expected) << "y = " << y;
    }
}

TEST (Buttons, HelpButtonNamesTheSiteAndFollowsItsPage)
{
    HelpButton help ("getting-started");
    EXPECT_EQ (help.getTooltip(), "Open help for this screen on " + juce::URL (orvantisSite).getDomain());
    EXPECT_EQ (help.address(), orvantisSite + "/getting-started");
    // The address is built from page when asked for, so assigning the field is enough.
    help.page = "live-decks";
    EXPECT_EQ (help.address(), orvantisSite + "/live-decks");
}

TEST (Buttons, RoundButtonRimDiscAndRing)
{
    RoundButton plain (Icons::Name::Play, Theme::transport);
    const auto image = paintButton (plain, 20, 40);
    // O = 20: the black rim spans 20 px, centred vertically.
    EXPECT_EQ (inkBounds (image, 0x80), juce::Rectangle<int> (0, 10, 20, 20));
    EXPECT_EQ (image.getPixelAt (1, 20).getARGB(), 0xff000000u);  // rim

    RoundButton ringed (Icons::Name::Play, Theme::transport);
    ringed.ring = true;
    const auto withRing = paintButton (ringed, 20, 40);
    const auto rim = withRing.getPixelAt (1, 20);
    EXPECT_GT (rim.getBlue(), 0x60) << "the ring lies on the rim";

    RoundButton lit (Icons::Name::Play, Theme::transport);
    lit.lit = true;
    // At 60 x 60 the rim has radius 30 about (30, 30). Pixel (5, 5) is about 35 px from there, so
    // ink on it can come from the glow but not the disc.
    const auto glowing = paintButton (lit, 60, 60);
    EXPECT_GT (glowing.getPixelAt (5, 5).getAlpha(), 0) << "a lit button glows beyond its rim";
    const auto unlitImage = paintButton (plain, 60, 60);
    EXPECT_EQ (unlitImage.getPixelAt (5, 5).getAlpha(), 0);
}

TEST (Buttons, DisabledChromeIsFaintAndIgnoresHover)
{
    ChromeButton b ("Export", Icons::Name::Export, Theme::fx);
    const auto normal = paintButton (b, 100, 30);
    const auto hovered = paintButton (b, 100, 30, true);
    // Must follow the two enabled pictures, as the same button is painted in all four.
    b.setEnabled (false);
    const auto disabled = paintButton (b, 100, 30);
    const auto disabledHover = paintButton (b, 100, 30, true);

    EXPECT_NE (normal.getPixelAt (8, 22), hovered.getPixelAt (8, 22));
    EXPECT_EQ (disabled.getPixelAt (8, 22), disabledHover.getPixelAt (8, 22));
    // At 45 % opacity over a transparent image, alpha is about 115, below 0x80 (128).
    EXPECT_LT (disabled.getPixelAt (8, 22).getAlpha(), 0x80);
    EXPECT_EQ (normal.getPixelAt (8, 22).getAlpha(), 0xff);
}

TEST (Buttons, HelpButtonClickOpensTheCurrentPageThroughTheOpener)
{
    // A stand-in xdg-open first on PATH records the one argument it gets.
    orvantis::test::ScopedTempFolder temp;
    const auto log = temp / "argv.txt";
    const auto bin = temp / "bin";
    bin.createDirectory();
    const auto script = bin.getChildFile ("xdg-open");
    // The script writes to a temporary name and then renames it, so the log never appears half
    // written. Each argument gets its own line, so an extra one would break the comparison at the
    // end.
    script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ORVANTIS_FAKE_XDG_LOG.tmp\"\n"
                            "mv \"$ORVANTIS_FAKE_XDG_LOG.tmp\" \"$ORVANTIS_FAKE_XDG_LOG\"\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    // The system folders stay on the path because the script needs mv. Both environment objects
    // are declared after temp, so they are destroyed before the folder they point into.
    orvantis::test::ScopedEnv path ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");
    orvantis::test::ScopedEnv logEnv ("ORVANTIS_FAKE_XDG_LOG", log.getFullPathName());

    struct ClickableHelp : HelpButton
    {
        using HelpButton::HelpButton;
        using HelpButton::clicked;
    };
    ClickableHelp help ("getting-started");
    help.page = "midi-controllers";  // reassigned while shown: the next click opens the new page
    help.clicked();
    // The opener runs as a separate process, so the log turns up some time after clicked()
    // returns.
    ASSERT_TRUE (orvantis::test::pumpMessagesUntil ([&] { return log.existsAsFile(); }, std::chrono::seconds (20)));
    EXPECT_EQ (log.loadFileAsString().trim(), orvantisSite + "/midi-controllers");
}
