/*
 * Builds settings forms and their controls without a window, then compares stored rows, bounds and
 * pixel colours with values worked out by hand. The form tests go from the rows as added, through
 * layout at a given width, to a picture of the result. Expected colours are blended over
 * Theme::face, because snapshot fills the image with it before painting. The link tests put a
 * recording script first on PATH, click, and then watch for the file that the script writes.
 */
#include "SettingsTestSupport.h"

using namespace orvantis::test;

namespace
{
// A new component is hidden, has no parent and has empty bounds, so whatever the tests find on a
// Box was set by the form.
struct Box : juce::Component {};

// The order of the arguments matters: a translucent top lets the base show through, so nested
// calls must go from the back layer to the front.
juce::Colour over (juce::Colour base, juce::Colour top) { return base.overlaidWith (top); }
}

TEST_F (SettingsFixture, FormStoresWhatEachAddOperationSays)
{
    SettingsForm form;
    // Declared after the form, so they are destroyed first; a JUCE component takes itself out of
    // its parent when it goes.
    Box a, b;
    form.addRow ("Label", a, 120, 44);
    form.addValue ("Value", [] { return juce::String ("v"); }, Theme::ledGreen);
    form.addControl (b, 28, 300);
    form.addNote ("A note");

    const auto& rows = form.getRows();
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_EQ (rows[0].label, "Label");
    EXPECT_EQ (rows[0].component, &a);
    EXPECT_EQ (rows[0].width, 120);
    EXPECT_EQ (rows[0].height, 44);
    EXPECT_FALSE (rows[0].fullWidth);

    // A value row has no component. Its text comes from the stored callback, and its height of 44
    // is the form's own, as addValue is given none.
    EXPECT_EQ (rows[1].component, nullptr);
    EXPECT_EQ (rows[1].height, 44);
    EXPECT_EQ (rows[1].value(), "v");
    EXPECT_EQ (rows[1].valueColour, Theme::ledGreen);

    EXPECT_TRUE (rows[2].label.isEmpty());
    EXPECT_EQ (rows[2].component, &b);
    EXPECT_EQ (rows[2].height, 28);   // height before width for addControl
    EXPECT_EQ (rows[2].width, 300);
    EXPECT_TRUE (rows[2].fullWidth);

    EXPECT_EQ (rows[3].note, "A note");
    EXPECT_EQ (rows[3].component, nullptr);
    EXPECT_TRUE (a.isVisible() && a.getParentComponent() == &form);
    EXPECT_TRUE (b.isVisible() && b.getParentComponent() == &form);
}

TEST_F (SettingsFixture, FormLayoutTable)
{
    // Worked for W = 308: A = 280 and the right edge is 14 + 280 = 294. A labelled control ends
    // there and is at most 280 / 2 + 60 = 200 wide, so 500 becomes 200 and x is 94. At W = 128, A
    // is 100 and the limit of 110 exceeds it, so the control is centred instead, at 14 - 5 = 9. A
    // full-width control starts at 14 and is 8 less high than its row.
    struct Case
    {
        const char* name;
        int formWidth;
        bool fullWidth;
        // A width of 0 asks for the default, which is half of A beside a label and all of A for a
        // full-width control.
        int width, height;
        juce::Rectangle<int> expected;   // the control's bounds (row at y 0)
    };
    // A = W - 28.
    const Case cases[] = {
        { "labelled, default width: half of A",          308, false, 0,   44, { 294 - 140, 7, 140, 30 } },
        { "labelled, wanted width kept",                  308, false, 100, 44, { 294 - 100, 7, 100, 30 } },
        { "labelled, cut to A / 2 + 60",                  308, false, 500, 44, { 294 - 200, 7, 200, 30 } },
        { "labelled, row 40 high: control 28",            308, false, 100, 40, { 294 - 100, 6, 100, 28 } },
        { "labelled, wider than the form: centred",       128, false, 200, 44, { 14 + (100 - 110) / 2, 7, 110, 30 } },
        { "full width, 300 on A = 280: 280",              308, true,  300, 28, { 14, 4, 280, 20 } },
        { "full width, 0: all of A",                      308, true,  0,   40, { 14, 4, 280, 32 } },
        { "full width, 110 kept",                         308, true,  110, 40, { 14, 4, 110, 32 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh form for each case keeps the tested row at y 0.
        SettingsForm form;
        Box control;
        if (c.fullWidth)
            form.addControl (control, c.height, c.width);
        else
            form.addRow ("Label", control, c.width, c.height);
        layOut (form, c.formWidth);
        EXPECT_EQ (control.getBounds(), c.expected);
    }
}

// Note heights depend on the font, so they are measured with rowHeight and only compared or given
// a lower bound, while the fixed rows are checked exactly.
TEST_F (SettingsFixture, FormRowsStackAndNotesFollowTheWidth)
{
    SettingsForm form;
    Box a, b;
    const juce::String longNote ("A long explanatory note that wraps over several lines when the form is narrow, "
                                 "so its row must grow as the form narrows and shrink again as it widens.");
    form.addRow ("First", a, 44, 44);
    form.addNote (longNote);
    form.addRow ("After the note", b, 44, 40);

    const auto& note = form.getRows()[1];
    // rowHeight takes the width as an argument, so both heights can be asked for before the form
    // has been laid out.
    const int wide = form.rowHeight (note, 520);
    const int narrow = form.rowHeight (note, 260);
    EXPECT_GT (narrow, wide);
    EXPECT_GE (wide, 16 + 14);   // one line of 12 px text at least, plus 16

    layOut (form, 520);
    EXPECT_EQ (form.getHeight(), 44 + wide + 40);
    // If the note took 30, its successor would start at 74 and the 28 high control would sit at
    // 80.
    EXPECT_EQ (b.getY(), 44 + wide + 6);   // (40 - 28) / 2 into its row
}

TEST_F (SettingsFixture, FormDrawsSeparatorsOnlyBetweenRowsThatAreNotNotes)
{
    SettingsForm form;
    Box a, b;
    form.addRow ("First", a, 44, 44);
    form.addValue ("Value", [] { return juce::String ("Right"); }, Theme::ledGreen);
    form.addNote ("Note");
    form.addRow ("After note", b, 44, 44);
    layOut (form, 400);
    const auto image = snapshot (form);
    // The rows start at 0, 44, 88 and 88 + noteHeight, so the last separator can only be found
    // once the note has been measured at the same width as the layout.
    const auto noteHeight = form.rowHeight (form.getRows()[2], 400);
    const auto line = over (Theme::face, Theme::faceLine);
    const int x = 200;   // clear of labels and controls

    EXPECT_FALSE (near (image.getPixelAt (x, 0), line, 2)) << "the first row has no separator";
    EXPECT_TRUE (near (image.getPixelAt (x, 44), line, 2)) << "the value row has one";
    EXPECT_FALSE (near (image.getPixelAt (x, 88), line, 2)) << "a note has none";
    EXPECT_TRUE (near (image.getPixelAt (x, 88 + noteHeight), line, 2)) << "the row after a note has one again";

    // The value text sits at the right of its row, in its colour; the label at the left in white.
    EXPECT_GT (countNear (image, { 300, 44, 86, 44 }, Theme::ledGreen, 40), 10);
    // The area searched for green ended at 300 + 86 = 386, which is the form's 400 less its margin
    // of 14. This one covers the label's side, where a value drawn from the left would show up.
    EXPECT_EQ (countNear (image, { 14, 44, 150, 44 }, Theme::ledGreen, 40), 0);
    EXPECT_GT (countNear (image, { 14, 44, 60, 44 }, juce::Colours::white, 40), 10);
}

TEST_F (SettingsFixture, SwitchDrawsItsPillAndKnob)
{
    struct Case { const char* name; bool on, enabled; };
    const Case cases[] = { { "on", true, true }, { "off", false, true }, { "on, disabled", true, false }, { "off, disabled", false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SettingsSwitch s;
        s.setSize (60, 44);
        s.setToggleState (c.on, juce::dontSendNotification);
        s.setEnabled (c.enabled);
        const auto image = snapshot (s);
        // Pill (11, 11, 38, 22); knob centre at x 11 + 27 = 38 (on) or 11 + 11 = 22 (off), y 22.
        const int knobX = c.on ? 38 : 22;
        // Each sample lies 20 px from the knob's centre, on the side the knob has left: 38 - 18
        // when on, 42 - 22 when off.
        const int pillX = c.on ? 18 : 42;   // a pill pixel clear of the knob
        const auto pillColour = c.on ? Theme::accentBlue : juce::Colours::white.withAlpha ((juce::uint8) 0x26);
        // A disabled pill is dimmed by two factors that multiply, 0.45 x 0.45 = 0.2025. The knob
        // has a different pair, 0.6 x 0.45 = 0.27, so the two can't share one alpha.
        const float alpha = c.enabled ? 1.0f : 0.45f * 0.45f;
        EXPECT_TRUE (near (image.getPixelAt (pillX, 22), over (Theme::face, pillColour.withMultipliedAlpha (alpha)), 4))
            << image.getPixelAt (pillX, 22).toDisplayString (true).toStdString();
        // The knob lies over the pill.
        const auto knob = over (over (Theme::face, pillColour.withMultipliedAlpha (alpha)),
                                juce::Colours::white.withAlpha ((c.enabled ? 1.0f : 0.6f * 0.45f)));
        EXPECT_TRUE (near (image.getPixelAt (knobX, 22), knob, 4)) << image.getPixelAt (knobX, 22).toDisplayString (true).toStdString();
        // Outside the 38 x 22 pill nothing is drawn.
        EXPECT_TRUE (near (image.getPixelAt (5, 22), Theme::face, 1));
        // The pill starts at x 11 and y 11, so (5, 22) lies to its left and this point lies above
        // it.
        EXPECT_TRUE (near (image.getPixelAt (30, 5), Theme::face, 1));
    }

    SettingsSwitch s;
    bool clicked = false;
    s.onClick = [&] { clicked = true; };
    s.triggerClick();
    // triggerClick only posts a message, so neither the callback nor the new toggle state is there
    // until messages have been pumped.
    settle (3);
    EXPECT_TRUE (clicked);
    EXPECT_TRUE (s.getToggleState());
}

TEST_F (SettingsFixture, TextFieldShowsItsPlaceholderOnlyWhileEmpty)
{
    SettingsTextField field ("Client ID");
    field.setSize (260, 30);
    auto image = snapshot (field);
    const auto fill = over (Theme::face, juce::Colours::white.withAlpha (0.07f));
    // x 200 is well to the right of the short placeholder, so the sample holds the fill alone.
    EXPECT_TRUE (near (image.getPixelAt (200, 15), fill, 3)) << "the unfocused fill";
    EXPECT_GT (countNear (image, { 8, 5, 80, 20 }, Theme::labelDim, 30), 10) << "the placeholder in the dim colour";

    field.setText ("abc", juce::dontSendNotification);
    image = snapshot (field);
    // The smooth edges of white letters can come close to the dim colour. Starting at x 30 leaves
    // out the beginning of the typed text but still covers part of the placeholder's place.
    EXPECT_EQ (countNear (image, { 30, 5, 80, 20 }, Theme::labelDim, 30), 0) << "no placeholder once there is text";
    EXPECT_GT (countNear (image, { 8, 5, 40, 20 }, juce::Colours::white, 60), 5) << "the text in white";
}

namespace
{
// A stand-in xdg-open first on PATH that records the argv it was given.
struct FakeXdgOpen
{
    // Must stay the first member: log is built from it, and as members are destroyed in reverse,
    // both environment overrides go before the folder they point into.
    ScopedTempFolder temp { "orvantis-settings-open" };
    juce::File log = temp / "argv.txt";
    std::unique_ptr<ScopedEnv> path, logEnv;

    FakeXdgOpen()
    {
        const auto bin = temp / "bin";
        bin.createDirectory();
        const auto script = bin.getChildFile ("xdg-open");
        // The arguments go to a .tmp file, one per line, which is then renamed. The log therefore
        // appears complete, and a poll can't read it half written. It is saved without a byte
        // order mark and with plain newlines, because the #! must be the first bytes and a
        // carriage return would spoil the interpreter's name.
        script.replaceWithText ("#!/bin/sh\n"
                                "printf '%s\\n' \"$@\" > \"$ORVANTIS_FAKE_XDG_LOG.tmp\"\n"
                                "mv \"$ORVANTIS_FAKE_XDG_LOG.tmp\" \"$ORVANTIS_FAKE_XDG_LOG\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        // The old PATH stays behind the new folder because the script itself needs to find mv.
        path = std::make_unique<ScopedEnv> ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));
        logEnv = std::make_unique<ScopedEnv> ("ORVANTIS_FAKE_XDG_LOG", log.getFullPathName());
    }

    // Returns an empty string if nothing was opened within 20 seconds, so the caller's comparison
    // fails instead of hanging. trimEnd drops the newline that printf adds.
    juce::String waitForArgument()
    {
        pumpMessagesUntil ([this] { return log.existsAsFile(); }, std::chrono::seconds (20));
        return log.loadFileAsString().trimEnd();
    }

    // No event announces that nothing happened, so the condition is never true and the wait uses
    // up its 400 ms. An opener started later than that would go unnoticed.
    bool stayedUnopened()
    {
        pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (400));
        return ! log.existsAsFile();
    }
};
}

TEST_F (SettingsFixture, LinkOpensThroughTheOpenerAndNeverAShell)
{
    {
        // Created before the click so that the recorder is already on PATH, and once per block so
        // that one block's log can't be mistaken for the other's.
        FakeXdgOpen xdg;
        SettingsLink link ("Privacy policy", juce::URL ("https://orvantis.app/privacy"));
        EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId), Theme::accentBlue.brighter (0.35f));
        link.triggerClick();
        EXPECT_EQ (xdg.waitForArgument(), "https://orvantis.app/privacy");
    }
    {
        // JUCE's own click would run this through /bin/sh; the opener refuses it.
        FakeXdgOpen xdg;
        const auto marker = xdg.temp / "ran";
        SettingsLink link ("Bad", juce::URL ("https://example.com/$(touch " + marker.getFullPathName() + ")"));
        link.triggerClick();
        EXPECT_TRUE (xdg.stayedUnopened());
        // Checked after the wait above, which also gives a shell time to have run the touch. The
        // file would exist only if the $(...) part had been expanded.
        EXPECT_FALSE (marker.exists());
    }
}
