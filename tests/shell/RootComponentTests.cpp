// The root component: its members and their order, the layout at any size,
// screen switching, the global shortcuts, dropped files, the chassis and its
// cache, and the order things go at quit.

#include "ShellTestSupport.h"

#include "screens/decks/LiveDecksScreen.h"
#include "screens/library/LibraryScreen.h"
#include "screens/mixeditor/ExportDialog.h"
#include "screens/mixeditor/MixEditorScreen.h"
#include "settings/SettingsWindow.h"
#include "support/AudioFixtures.h"
#include "support/Pictures.h"

using namespace orvantis::test;

namespace
{
using RootComponentTest = ShellFixture;

// The text character stays 0 unless a case needs it, as the comma does.
juce::KeyPress ctrl (int code, juce::juce_wchar text = 0)
{
    return juce::KeyPress (code, juce::ModifierKeys::ctrlModifier, text);
}

// True only when the given screen is visible and both others are hidden. The enum value doubles as
// the index into root.screens, so the order of the two must agree.
bool onlyVisible (const RootComponent& root, Screen shown)
{
    for (int k = 0; k < 3; ++k)
        if (root.screens[(size_t) k]->isVisible() != (k == (int) shown))
            return false;
    return true;
}

/** Paints the root alone (no children) into an image at a pixel scale. */
juce::Image paintRoot (RootComponent& root, float scale = 1.0f)
{
    // The pixel size is rounded: a 1440 wide root at scale 1.005 gives 1447 pixels, not 1447.2.
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) root.getWidth() * scale),
                       juce::roundToInt ((float) root.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    root.paint (g);
    return image;
}

/** Counts the repaints of a component: JUCE tells a component's cached image
    about every repaint before anything else happens. */
struct RepaintCounter final : juce::CachedComponentImage
{
    int count = 0;
    void paint (juce::Graphics&) override {}
    // Returning false tells JUCE that the cached image has dealt with the repaint, so it goes no
    // further up to a parent or a window. The test only needs the count.
    bool invalidateAll() override { ++count; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return false; }
    void releaseResources() override {}
};

// The plain mean of the three channels, from 0 for black to 255 for white, so differences between
// two results are in the same units.
float brightness (juce::Colour c)
{
    return (float) (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f;
}
} // namespace

//==============================================================================
TEST_F (RootComponentTest, MembersAndChildrenInTheirOrder)
{
    // Child indices run from back to front, so the checks on them below are also checks on what
    // covers what.
    RootComponent root { appStateDevices() };

    EXPECT_EQ (root.getWidth(), 1440);
    EXPECT_EQ (root.getHeight(), 900);
    EXPECT_TRUE (root.getWantsKeyboardFocus());

    // The bar, then the screens in their order; the tooltip window, built with
    // the members, stays above them all.
    ASSERT_EQ (root.getNumChildComponents(), 5);
    EXPECT_EQ (root.getChildComponent (0), &root.topBar);
    EXPECT_TRUE (root.topBar.isVisible());
    // The bar takes index 0 and the three screens 1 to 3, which leaves 4, the frontmost place, for
    // the tooltip window.
    EXPECT_EQ (root.getChildComponent (4), &root.tooltips);
    EXPECT_EQ (root.tooltips.getName(), "tooltip");
    EXPECT_FALSE (root.tooltips.isVisible());

    EXPECT_NE (dynamic_cast<LibraryScreen*> (root.screens[0].get()), nullptr);
    EXPECT_NE (dynamic_cast<MixEditorScreen*> (root.screens[1].get()), nullptr);
    EXPECT_NE (dynamic_cast<LiveDecksScreen*> (root.screens[2].get()), nullptr);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (root.getChildComponent (1 + k), root.screens[(size_t) k].get());
        // Looking a screen up by its enum value must give the same object as indexing the array
        // with it.
        EXPECT_EQ (root.screen ((Screen) k), root.screens[(size_t) k].get());
    }
    EXPECT_TRUE (onlyVisible (root, Screen::Library));
    EXPECT_TRUE (root.topBar.tabs[0].selected);
    EXPECT_EQ (root.topBar.help.page, "library");

    EXPECT_EQ (&root.getLookAndFeel(), &root.lookAndFeel);
    // The default is global to the process. Windows that are not children of the root get their
    // look from it, so setting it on the root alone would not reach them.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &root.lookAndFeel);
    EXPECT_TRUE ((bool) Theme::onPanelsChanged);
    EXPECT_TRUE ((bool) root.state.onOpenSettings);

    // The cache starts out empty with a scale of 0, so the first paint has to build it.
    EXPECT_FALSE (root.chassisImage.isValid()) << "nothing is drawn before the first paint";
    EXPECT_EQ (root.chassisScale, 0.0f);
    EXPECT_TRUE (root.chassisPanels.empty());
}

TEST_F (RootComponentTest, LookAndFeelStartsWithTheThirtyEightColours)
{
    // The table pairs raw colour ids with the values expected for them. Theme colours are compared
    // through their constants, so a changed Theme value is followed here, while a changed pairing
    // fails.
    RootComponent root { appStateDevices() };

    const auto white = juce::Colour (0xffffffff);
    const auto clear = juce::Colour (0x00000000);
    struct Row { int id; juce::Colour colour; };
    const Row table[] = {
        { 0x1005700, Theme::chassis },      { 0x1000700, Theme::faceRaised },
        { 0x1000600, white },               { 0x1000900, Theme::accentBlue },
        { 0x1000800, white },               { 0x1000201, white },
        { 0x1000202, Theme::accentBlue.withAlpha ((juce::uint8) 0x80) },
        { 0x1000200, clear },               { 0x1000205, clear },
        { 0x1000206, clear },               { 0x1000204, white },
        { 0x1000a00, white },               { 0x1000b00, Theme::faceRaised },
        { 0x1000e00, Theme::label },        { 0x1000281, white },
        { 0x1002800, clear },               { 0x1000400, juce::Colour (0x40ffffff) },
        { 0x1006501, Theme::label },        { 0x1006502, white },
        { 0x1006503, Theme::labelDim },     { 0x1000100, Theme::faceRaised },
        { 0x1000102, white },               { 0x1001300, white },
        { 0x1001310, Theme::accentBlue },   { 0x1001200, juce::Colour (0x26ffffff) },
        { 0x1001800, Theme::face },         { 0x1001810, white },
        { 0x1001820, Theme::faceLine },     { 0x1005701, white },
        { 0x1001b00, Theme::faceRaised },   { 0x1001c00, white },
        { 0x1003800, Theme::label },        { 0x1003810, Theme::face },
        { 0x1003820, Theme::faceLine },     { 0x1000540, Theme::accentBlue },
        { 0x1000500, Theme::face },         { 0x1001900, juce::Colour (0x1affffff) },
        { 0x1001a00, Theme::deckB },
    };
    ASSERT_EQ (std::size (table), 38u);

    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String::toHexString (row.id).toStdString());
        // Asked separately from the value, because a colour that happened to match would not prove
        // that the id was set on this look and feel.
        EXPECT_TRUE (root.lookAndFeel.isColourSpecified (row.id));
        EXPECT_EQ (root.lookAndFeel.findColour (row.id).getARGB(), row.colour.getARGB());
    }
    // The ids are JUCE's own: a stock widget picks the colour up.
    juce::TextEditor editor;
    editor.setLookAndFeel (&root.lookAndFeel);
    // The table gives this id the accent blue at alpha 0x80. The literal spells the result out: 80
    // for the alpha, then 2f7cf6 for the blue.
    EXPECT_EQ (editor.findColour (juce::TextEditor::highlightColourId).getARGB(), 0x802f7cf6u);
    editor.setLookAndFeel (nullptr);
}

// The expected rectangles follow from fixed margins: 18 at the sides and bottom, 16 on top, a bar
// of 56 and a gap of 10. At 1440 x 900 that leaves 1440 - 36 = 1404 across and 900 - 82 - 18 = 800
// for the screens. When height runs short the screens give way first, then the gap, then the bar,
// and no size goes below zero.
TEST_F (RootComponentTest, LayoutAtAnySize)
{
    RootComponent root { appStateDevices() };

    struct Case
    {
        const char* name;
        int w, h;
        juce::Rectangle<int> bar, screens;
    };
    // At 95 high, 95 - 16 - 18 = 61 remains: the bar keeps 56, the gap gets 5, and the screens
    // start at 16 + 56 + 5 = 77. At 70 high only 36 remains, all of it for the bar, so the screens
    // start at 52.
    const Case cases[] = {
        { "the start size", 1440, 900, { 18, 16, 1404, 56 }, { 18, 82, 1404, 800 } },
        { "the smallest window", 980, 600, { 18, 16, 944, 56 }, { 18, 82, 944, 500 } },
        { "100 high: bar and gap whole, screens flat", 1440, 100, { 18, 16, 1404, 56 }, { 18, 82, 1404, 0 } },
        { "70 high: the bar shrinks, no gap", 1440, 70, { 18, 16, 1404, 36 }, { 18, 52, 1404, 0 } },
        { "95 high: the gap shrinks", 1440, 95, { 18, 16, 1404, 56 }, { 18, 77, 1404, 0 } },
        { "narrower than 36", 30, 900, { 18, 16, 0, 56 }, { 18, 82, 0, 800 } },
        { "nothing at all", 0, 0, { 18, 16, 0, 0 }, { 18, 16, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One root is resized through all the cases, so each layout must depend on the new size
        // alone and not on the one before.
        root.setSize (c.w, c.h);
        EXPECT_EQ (root.topBar.getBounds(), c.bar);
        for (auto& s : root.screens)
            EXPECT_EQ (s->getBounds(), c.screens) << "every screen, shown or not";
    }
}

// The steps build on each other: each starts from the screen the previous one left. They reach the
// same result by different ways in, through the state, a tab and a key.
TEST_F (RootComponentTest, ScreenChangesShowOneScreenAndUpdateTheBar)
{
    RootComponent root { appStateDevices() };

    struct Step { const char* name; std::function<void()> act; Screen shown; const char* page; };
    const Step steps[] = {
        { "the state switches", [&] { root.state.setScreen (Screen::MixEditor); }, Screen::MixEditor, "mix-editor" },
        { "a tab click", [&] { root.topBar.tabs[2].triggerClick(); }, Screen::LiveDecks, "live-decks" },
        { "Ctrl+1", [&] { root.keyPressed (ctrl ('1')); }, Screen::Library, "library" },
        { "the Library screen shows Find music", [&]
          {
              root.state.findMusicVisible = true;
              // The screen stays Library here and only the flag changes, so the help page must
              // follow the state even without a change of screen.
              root.state.sendChangeMessage();
          }, Screen::Library, "find-music" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.act();
        // Change messages and triggered clicks are delivered by the message loop, so the result is
        // waited for. Screen and help page are awaited together, as one could be updated before
        // the other.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return onlyVisible (root, step.shown)
                                                     && root.topBar.help.page == step.page; }));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (root.topBar.tabs[(size_t) i].selected, i == (int) step.shown);
    }
}

// The cases run in order on one root, and both the screen and the count of settings calls carry
// over. That is why Ctrl+4, which does nothing, still expects the Live decks that Ctrl+3 showed.
TEST_F (RootComponentTest, GlobalShortcuts)
{
    RootComponent root { appStateDevices() };
    // The root's own callback is taken out so that each case can run with none or with a counting
    // one. It is put back after the loop.
    const auto settingsCallback = std::move (root.state.onOpenSettings);
    int settingsOpened = 0;

    struct Case
    {
        const char* name;
        juce::KeyPress key;
        bool consumed;
        Screen screenAfter;
        bool withSettingsCallback = false;
        // A running total, not a count for the case: it stays at 1 in the later cases once Ctrl+,
        // has called the counter.
        int settingsOpenedAfter = 0;
        bool importChooserAfter = false;
    };
    const Case cases[] = {
        { "2 alone is left to the screens", juce::KeyPress ('2', 0, '2'), false, Screen::Library },
        { "Alt+2 too", juce::KeyPress ('2', juce::ModifierKeys::altModifier, '2'), false, Screen::Library },
        { "Ctrl+2 shows the Mix editor", ctrl ('2'), true, Screen::MixEditor },
        { "Ctrl+3 the Live decks", ctrl ('3'), true, Screen::LiveDecks },
        { "Ctrl+4 is nothing", ctrl ('4'), false, Screen::LiveDecks },
        { "Ctrl+Shift+1 still counts", juce::KeyPress ('1', juce::ModifierKeys::ctrlModifier
                                                          | juce::ModifierKeys::shiftModifier, 0),
          true, Screen::Library },
        { "Ctrl+, without a callback is eaten", ctrl (',', ','), true, Screen::Library },
        { "Ctrl+, calls the installed one", ctrl (',', ','), true, Screen::Library, true, 1 },
        { "a plain comma is not Settings", juce::KeyPress (',', 0, ','), false, Screen::Library, true, 1 },
        { "Ctrl+O opens the import chooser", ctrl ('O'), true, Screen::Library, false, 1, true },
        { "O alone does not", juce::KeyPress ('O', 0, 'o'), false, Screen::Library, false, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cleared for every case, so a counter installed by an earlier one cannot answer for a
        // case that wants no callback.
        root.state.onOpenSettings = nullptr;
        if (c.withSettingsCallback)
            root.state.onOpenSettings = [&] { ++settingsOpened; };

        // The return value matters as much as the effect: false leaves the key to other handlers.
        // Ctrl+, returns true even with no callback installed.
        EXPECT_EQ (root.keyPressed (c.key), c.consumed);
        EXPECT_EQ (root.state.screen, c.screenAfter);
        EXPECT_EQ (settingsOpened, c.settingsOpenedAfter);
        EXPECT_EQ (root.state.importChooser != nullptr, c.importChooserAfter);
        // Dropped before the next case. Otherwise the chooser opened by Ctrl+O would still be
        // there when the plain O is checked.
        root.state.importChooser.reset();
    }
    root.state.onOpenSettings = settingsCallback;
}

// Expects the library's track order to be the order of the dropped paths, with a folder replaced
// in place by the file inside it.
TEST_F (RootComponentTest, DroppedFilesGoToOneImportInDropOrder)
{
    ScopedTempFolder music;
    // Writes a tenth of a second of sine (4410 samples at 44.1 kHz), creating the folder first
    // when the path has one.
    auto tone = [&] (const juce::String& relativePath)
    {
        const auto file = music / relativePath;
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (writeWav (file, 44100.0, { sine (440.0, 4410) }));
        return file;
    };
    const auto inFolderA = tone ("A/in folder A.wav");
    const auto loose = tone ("loose.wav");
    const auto inFolderB = tone ("B/in folder B.wav");
    const auto later = tone ("later.wav");
    const auto playlist = music / "set.m3u8";
    playlist.replaceWithText ("#EXTM3U\n" + loose.getFullPathName() + "\n");

    RootComponent root { appStateDevices() };
    // Reads the file names in library order, so comparing the whole list checks both what was
    // imported and where it landed.
    auto paths = [&]
    {
        juce::StringArray result;
        for (const auto& t : root.state.library.tracks)
            result.add (juce::File (t.path).getFileName());
        return result;
    };

    // The drag is welcomed whatever it holds, even an empty list. What gets imported is decided at
    // the drop.
    EXPECT_TRUE (root.isInterestedInFileDrag ({ playlist.getFullPathName() }));
    EXPECT_TRUE (root.isInterestedInFileDrag ({}));

    root.filesDropped ({ inFolderA.getParentDirectory().getFullPathName(), loose.getFullPathName(),
                         playlist.getFullPathName() }, 10, 10);
    EXPECT_EQ (paths(), juce::StringArray ({ "in folder A.wav", "loose.wav" }))
        << "a folder, a file, and a playlist that a drop does not import";

    // The file comes before the folder this time, so a version that took all folders first, or
    // sorted the names, would fail.
    root.filesDropped ({ later.getFullPathName(), inFolderB.getParentDirectory().getFullPathName() }, 0, 0);
    EXPECT_EQ (paths(), juce::StringArray ({ "in folder A.wav", "loose.wav", "later.wav", "in folder B.wav" }));

    // An empty drop and a file already in the library must both leave the list at four tracks.
    root.filesDropped ({}, 0, 0);
    root.filesDropped ({ loose.getFullPathName() }, 0, 0);
    EXPECT_EQ (paths().size(), 4) << "nothing new";

    // Saved: a dropped file is in library.json at once.
    const auto saved = (data / "library.json").loadFileAsString();
    // Read without running the message loop in between, so the saving has to happen within the
    // drop itself.
    EXPECT_TRUE (saved.contains ("later.wav"));
}

//==============================================================================
TEST_F (RootComponentTest, ChassisGradientSheenAndShadows)
{
    RootComponent root { appStateDevices() };
    root.setVisible (true);

    // The top bar registers when it paints, like every panel.
    {
        // The picture itself is thrown away: the bar is painted for the registration alone.
        // Without it the root would know of no panel and draw no shadow.
        juce::Image scratch (juce::Image::ARGB, root.topBar.getWidth(), root.topBar.getHeight(), true);
        juce::Graphics g (scratch);
        root.topBar.paint (g);
    }
    // Leaves the bar as the only panel that is showing, so the list checked below must hold
    // exactly one entry.
    for (auto& s : root.screens)
        s->setVisible (false);

    const auto withBar = paintRoot (root);
    ASSERT_EQ (root.chassisPanels.size(), 1u);
    EXPECT_EQ (root.chassisPanels[0].first, juce::Rectangle<float> (18.0f, 16.0f, 1404.0f, 56.0f));
    EXPECT_EQ (root.chassisPanels[0].second, 16.0f);

    // Far from any panel: the gradient from light through the chassis red to
    // dark, with the sheen over the top quarter.
    const auto sheen = [] (juce::Colour c, float alpha)
    {
        return c.overlaidWith (juce::Colours::white.withAlpha (alpha));
    };
    // The sheen is taken at its full strength in the top row, 0x1f / 255, about 0.12 of white over
    // the light end of the gradient.
    EXPECT_TRUE (near (withBar.getPixelAt (2, 0), sheen (Theme::chassisLight, 0x1f / 255.0f), 6));
    EXPECT_TRUE (near (withBar.getPixelAt (720, 450), Theme::chassis, 3));
    EXPECT_TRUE (near (withBar.getPixelAt (720, 400), Theme::chassis, 3)) << "flat between 0.33 and 0.66";
    EXPECT_TRUE (near (withBar.getPixelAt (720, 899), Theme::chassisDark, 6));
    // The gradient reaches the chassis red at 0.33 x 900 = 297, so row 230 is 230 / 297, about
    // 0.77, of the way there. The sheen's quarter ends at 225, just above this row.
    EXPECT_TRUE (near (withBar.getPixelAt (2, 230), Theme::chassisLight.interpolatedWith (Theme::chassis, 230.0f / 297.0f), 6))
        << "below the sheen";

    // Hiding the bar leaves the plain chassis: the difference is its shadow.
    root.topBar.setVisible (false);
    // Painting must also drop hidden panels from the list. This second picture then has no shadow
    // and serves as the reference for the first.
    const auto plain = paintRoot (root);
    EXPECT_TRUE (root.chassisPanels.empty());

    // Positive where the first picture, the one with the bar, is darker than the plain chassis.
    auto darkening = [&] (int y) { return brightness (plain.getPixelAt (720, y)) - brightness (withBar.getPixelAt (720, y)); };
    // The bar covers rows 16 to 71, so row 75 lies in the gap below it and row 13 the same few
    // pixels above it.
    EXPECT_GT (darkening (75), 20.0f) << "a shadow in the gap under the bar";
    EXPECT_GT (darkening (75), darkening (13) + 10.0f) << "offset downwards: 3 px below is darker than 3 px above";
    // An exact comparison: 21 pixels below the bar's edge at 72, not even a faint trace of shadow
    // may remain.
    EXPECT_EQ (withBar.getPixelAt (720, 93), plain.getPixelAt (720, 93)) << "gone beyond its radius";
    EXPECT_EQ (withBar.getPixelAt (2, 300), plain.getPixelAt (2, 300));
}

// Two things are followed through the steps: whether the cached chassis was built anew, and
// whether painting asked for another repaint. A changed set of panels must cause one further
// repaint. A new scale or size rebuilds the image but must not ask for one.
TEST_F (RootComponentTest, ChassisCacheFollowsSizeScaleAndPanels)
{
    RootComponent root { appStateDevices() };
    // JUCE drops the repaints of an invisible component before they reach its cached image, so the
    // counter would stay at 0 on a hidden root.
    root.setVisible (true);
    for (auto& s : root.screens)
        s->setVisible (false);
    root.topBar.setVisible (false);

    // A registered panel of our own, so the list is under the test's control.
    juce::Component panel;
    root.addAndMakeVisible (panel);
    panel.setBounds (100, 200, 300, 150);
    Theme::markPanel (panel, 12.0f);

    // The root takes ownership of the counter below. The raw pointer stays usable only until the
    // cached image is taken off again at the end.
    auto counter = std::make_unique<RepaintCounter>();
    auto* repaints = counter.get();
    root.setCachedComponentImage (counter.release());

    // The comma operator paints first and then reads the pointer. The address of the pixel data
    // stands for the identity of the cached image: a new address means a rebuilt one.
    const auto* first = (paintRoot (root), root.chassisImage.getPixelData());
    ASSERT_NE (first, nullptr);
    // Compares with the address seen at the previous call and remembers the new one, so it has to
    // be called exactly once for each step.
    auto rebuilt = [&, last = first] () mutable
    {
        const auto* now = root.chassisImage.getPixelData();
        const bool changed = now != last;
        last = now;
        return changed;
    };
    // Resets the count first, so only repaints that arrive while the message loop runs are
    // counted, not those the step itself caused earlier.
    auto postedRepaints = [&]
    {
        repaints->count = 0;
        settle (30);
        return repaints->count;
    };
    EXPECT_EQ (postedRepaints(), 0) << "the first picture is no change of panels";

    struct Step
    {
        const char* name;
        std::function<void()> act;
        float scale;
        bool rebuilds;
        int repaintsPosted;
    };
    // At 1.0003 the 1440 x 900 root still rounds to 1440 x 900 pixels, so the image is kept. At
    // 1.005 the width becomes 1447: the scale is still within 0.01, but the image would no longer
    // fit the pixels and is rebuilt.
    const Step steps[] = {
        { "the same again is copied", [] {}, 1.0f, false, 0 },
        { "a scale within 0.01 counts as the same", [] {}, 1.0003f, false, 0 },
        { "a scale that changes the pixel size does not", [] {}, 1.005f, true, 0 },
        { "twice the pixels", [] {}, 2.0f, true, 0 },
        { "and back", [] {}, 1.0f, true, 0 },
        { "a moved panel", [&] { panel.setTopLeftPosition (101, 200); }, 1.0f, true, 1 },
        { "then nothing moves", [] {}, 1.0f, false, 0 },
        { "a new radius", [&] { Theme::markPanel (panel, 13.0f); }, 1.0f, true, 1 },
        { "a radius change under 0.01 is none", [&] { Theme::markPanel (panel, 13.005f); }, 1.0f, false, 0 },
        { "a hidden panel", [&] { panel.setVisible (false); }, 1.0f, true, 1 },
        { "a resize alone", [&] { root.setSize (1280, 720); }, 1.0f, true, 0 },
        { "a panel shown again", [&] { panel.setVisible (true); }, 1.0f, true, 1 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.act();
        // Lets the repaints and messages caused by the step run out before the root is painted.
        settle (10);
        paintRoot (root, step.scale);
        EXPECT_EQ (rebuilt(), step.rebuilds);
        // Checked only after a rebuild, as a kept image also keeps its old scale: after the step
        // at 1.0003 the stored scale need not be 1.0003.
        if (step.rebuilds)
        {
            EXPECT_EQ (root.chassisScale, step.scale);
        }
        // Uses the stored scale and not the step's, so it holds for kept images as well.
        EXPECT_EQ (root.chassisImage.getWidth(), juce::roundToInt ((float) root.getWidth() * root.chassisScale));
        EXPECT_EQ (postedRepaints(), step.repaintsPosted);
    }

    // Deletes the counter. The pointer to it must not be used from here on.
    root.setCachedComponentImage (nullptr);
    // The panel is declared after the root and so is destroyed before it. Its mark and its place
    // in the root are given up while both still exist.
    Theme::markPanel (panel, 0.0f);
    root.removeChildComponent (&panel);
}

//==============================================================================
TEST_F (RootComponentTest, QuitClosesTheSettingsSheetBeforeAnyScreenGoes)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto root = std::make_unique<RootComponent> (appStateDevices());
    // Gives the root a real window, which is why the test needs a display.
    root->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    root->setVisible (true);

    EXPECT_TRUE (root->keyPressed (ctrl (',', ',')));
    ASSERT_NE (SettingsWindow::getCurrent(), nullptr);
    // Becomes null by itself when the sheet is deleted, so it can be asked safely after that.
    juce::Component::SafePointer<SettingsWindow> sheet (SettingsWindow::getCurrent());

    // Each screen reports its end: which one, and whether the sheet was still there.
    struct Death { int screen; bool sheetAlive; };
    std::vector<Death> deaths;
    struct Watch final : juce::ComponentListener
    {
        Watch (std::vector<Death>& d, juce::Component::SafePointer<SettingsWindow>& s, int k)
            : deaths (d), sheet (s), screen (k) {}
        // JUCE calls this at the start of a component's destruction, so the order of the entries
        // is the order in which the screens go.
        void componentBeingDeleted (juce::Component&) override { deaths.push_back ({ screen, sheet != nullptr }); }
        std::vector<Death>& deaths;
        // A reference to the test's own pointer, read at the moment a screen dies and not when the
        // listener is made.
        juce::Component::SafePointer<SettingsWindow>& sheet;
        int screen;
    };
    // Must outlive the screens, which keep plain pointers to their listeners. The root is reset
    // explicitly below while this list still exists.
    std::vector<std::unique_ptr<Watch>> watches;
    for (int k = 0; k < 3; ++k)
    {
        watches.push_back (std::make_unique<Watch> (deaths, sheet, k));
        root->screens[(size_t) k]->addComponentListener (watches.back().get());
    }

    root.reset();

    EXPECT_EQ (SettingsWindow::getCurrent(), nullptr);
    EXPECT_EQ (sheet, nullptr);
    ASSERT_EQ (deaths.size(), 3u);
    for (int k = 0; k < 3; ++k)
    {
        // The screens must go in index order, first to last. A member array left to its own
        // destructor would go the other way round.
        EXPECT_EQ (deaths[(size_t) k].screen, k) << "Library, Mix editor, Live decks";
        EXPECT_FALSE (deaths[(size_t) k].sheetAlive) << "the sheet went first";
    }
    // A global callback left in place would outlive the root it was installed for.
    EXPECT_FALSE ((bool) Theme::onPanelsChanged);
    EXPECT_EQ (dynamic_cast<OrvantisLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "no window is left with a look and feel that is gone";
}

// Destroys the root while the export thread still works on the mix. The quit must neither hang nor
// leave half a file behind.
TEST_F (RootComponentTest, QuitDuringAnExportStopsItBeforeTheMixEditorGoes)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    ScopedTempFolder music;
    juce::Array<juce::File> tones;
    for (int i = 0; i < 2; ++i)
    {
        tones.add (music / ("tone " + juce::String (i) + ".wav"));
        // Each tone lasts 90 s, 3,969,000 samples, at 220 Hz for the first and 440 Hz for the
        // second.
        ASSERT_TRUE (writeWav (tones.getLast(), 44100.0, { sine (220.0 * (i + 1), 44100 * 90) }));
    }

    auto root = std::make_unique<RootComponent> (appStateDevices());
    root->state.library.importFiles (tones);
    // The mix is made only once every track has its analysis.
    ASSERT_TRUE (pumpMessagesUntil ([&]
    {
        for (const auto& t : root->state.library.tracks)
            if (t.analysis != orvantis::AnalysisState::done)
                return false;
        return true;
    }, std::chrono::seconds (120)));
    juce::StringArray ids;
    for (const auto& t : root->state.library.tracks)
        ids.add (t.id);
    root->state.currentMixId = root->state.library.newMix ("Mix 1", ids);
    root->state.library.sendChangeMessage();

    root->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    root->setVisible (true);
    root->state.setScreen (Screen::MixEditor);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return root->screens[1]->isVisible(); }));

    // The top bar's Export opens the sheet; the export starts on its thread.
    root->topBar.exportButton.triggerClick();
    auto* editor = dynamic_cast<MixEditorScreen*> (root->screens[1].get());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->exportSheet() != nullptr; }));
    // Belongs to the sheet and so dies with the root. It must not be touched after the reset.
    auto& dialog = editor->exportSheet()->dialog;
    const auto out = music / "out.wav";
    // Started directly with a file and a format, so no save dialog comes into it.
    dialog.startExport (out, MixExporter::Format::WAV);
    // Makes sure the quit below really meets a running export and not one that failed to start.
    ASSERT_TRUE (dialog.isExporting());

    const auto started = juce::Time::getMillisecondCounterHiRes();
    root.reset();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

    // The sheet stops its export (10 s at most) before the editor's controller
    // goes; statistics (1.5 s) and the rest come on top.
    EXPECT_LT (tookMs, 15000.0);
    // Having no file at all is accepted too, as a stopped export may remove its output.
    if (out.existsAsFile())
    {
        // What is left must be a readable file, never a truncated one.
        juce::WavAudioFormat wav;
        // The reader takes over the stream, and the true argument has JUCE delete the stream when
        // the file cannot be read as WAV.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (out), true));
        EXPECT_NE (reader, nullptr) << "a file that is not a whole WAV";
    }
}

TEST_F (RootComponentTest, DemoSettingsOpenTheTabLaterButNotOnceTheRootHasGone)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // Set before either root is built and kept for both halves of the test.
    ScopedEnv demo ("ORVANTIS_DEMO_SETTINGS", "MIDI");
    {
        RootComponent root { appStateDevices() };
        OnDesktop window (root);
        // The message loop has not run since the root was made, so a sheet at this point would
        // have been opened by the constructor or by showing the window.
        EXPECT_EQ (SettingsWindow::getCurrent(), nullptr) << "not at once";
        ASSERT_TRUE (pumpMessagesUntil ([] { return SettingsWindow::getCurrent() != nullptr; }));
        EXPECT_EQ (SettingsWindow::getCurrent()->tab, "MIDI");
    }
    // The sheet has to go together with the root that opened it.
    EXPECT_EQ (SettingsWindow::getCurrent(), nullptr);

    {
        // This root is destroyed before its delayed opening can come due, as the message loop does
        // not run inside the block.
        RootComponent root { appStateDevices() };
        OnDesktop window (root);
    }
    // Gives an opening left pending by the dead root time to fire. It would then either show a
    // sheet or use a root that no longer exists.
    settle (1200);
    EXPECT_EQ (SettingsWindow::getCurrent(), nullptr);
}

TEST_F (RootComponentTest, InterfaceScaleFromTheSettings)
{
    struct Case { const char* stored; float scale; };
    // The stored value is a percentage: 125 gives 1.25. Zero and negative values count as unset
    // and give 1, while positive ones are held between 0.5 and 3, so 20 gives 0.5 and 500 gives 3.
    // The null entry runs with no settings file.
    const Case cases[] = {
        { "0", 1.0f }, { "-20", 1.0f }, { "20", 0.5f }, { "500", 3.0f }, { "125", 1.25f }, { nullptr, 1.0f },
    };

    auto& desktop = juce::Desktop::getInstance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "none stored");
        const auto settings = data / "settings.xml";
        // Removes the previous case's file, so the last case truly starts without one.
        settings.deleteFile();
        if (c.stored != nullptr)
        {
            ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                   "  <VALUE name=\"ui.scale\" val=\"" + juce::String (c.stored) + "\"/>\n"
                                                   "</PROPERTIES>\n"));
        }
        {
            // The scale is checked right after construction, so the settings must be read and
            // applied by then.
            RootComponent root { appStateDevices() };
            EXPECT_FLOAT_EQ (desktop.getGlobalScaleFactor(), c.scale);
        }
        // The scale factor belongs to the whole desktop and outlives the root. It is put back so
        // that neither the next case nor a later test starts with it.
        desktop.setGlobalScaleFactor (1.0f);
    }
}
