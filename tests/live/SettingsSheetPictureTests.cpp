// Pictures of the Settings sheet with every real section, for a person to look
// over (written to ORVANTIS_GALLERY_DIR, else "gallery" in the build folder),
// with sizes and colours checked at the places the layout puts them.

#include "LiveTestSupport.h"
#include "live/AudioSettings.h"
#include "live/MidiController.h"
#include "live/MidiSettings.h"
#include "settings/GeneralSections.h"
#include "settings/SettingsWindow.h"
#include "settings/StemSettings.h"
#include "support/Pictures.h"
#include "ui/OrvantisLookAndFeel.h"
#include "ui/SheetOverlay.h"
#include "ui/Theme.h"

using namespace orvantis::test;

namespace
{
// Waits by counting how often the condition is polled, not by time: the default ends at the 21st
// poll. Messages posted before the call get their turn in between.
void settle (int ticks = 20)
{
    int n = 0;
    pumpMessagesUntil ([&] { return ++n > ticks; });
}

// Stands in for the main window behind the sheet. The gradient fills it completely, so no pixel of
// a picture is left undefined.
struct FakeWindow : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (Theme::chassisLight, 0, 0, Theme::chassisDark, 0, (float) getHeight(), false));
        g.fillAll();
    }
};

/** Every real section registered, a controller plugged in, stem models present or not. */
struct SheetPictures : ::testing::Test
{
    // Declared first and so destroyed last, as the components in the other members may still use
    // it while they go away.
    OrvantisLookAndFeel lookAndFeel;
    ScopedTempFolder models { "orvantis-picture-models" };
    std::unique_ptr<ScopedEnv> model4, model6, downloads;
    std::unique_ptr<LiveRig> rig;

    // Can be called more than once in a test, provided that the sheet is closed and the old rig is
    // gone. The environment and the model files have to be in place before the new rig starts.
    void build (bool withModels)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // The old variables restore what they found before the new ones are set.
        model4.reset();
        model6.reset();
        downloads.reset();
        (models / "htdemucs.onnx").deleteFile();
        (models / "htdemucs_6s.onnx").deleteFile();
        // Assigning over a live ScopedEnv would create the new one first and then destroy the old
        // one, whose restore would wipe out the value just set. That is why the pointers are
        // emptied above.
        model4 = std::make_unique<ScopedEnv> ("ORVANTIS_STEM_MODEL", (models / "htdemucs.onnx").getFullPathName());
        model6 = std::make_unique<ScopedEnv> ("ORVANTIS_STEM_MODEL_6S", (models / "htdemucs_6s.onnx").getFullPathName());
        downloads = std::make_unique<ScopedEnv> ("ORVANTIS_DOWNLOADS", "/home/dj/Music/Orvantis/Downloads");
        // Empty files are enough, since the pictures depend only on whether the models are there.
        if (withModels)
        {
            (models / "htdemucs.onnx").create();
            (models / "htdemucs_6s.onnx").create();
        }
        rig = std::make_unique<LiveRig> (std::vector<TrackSpec> {}, 6);
        rig->midi->addInput ("DDJ-400 MIDI 1", "ddj-in");
        // The controller was added after the rig was built, so the inputs have to be connected
        // again for it to appear.
        rig->live->midi->connectAll();
        settle (5);
        StemSettings::registerSection();
        AudioSettings::registerSection();
        MidiSettings::registerSections();
    }

    // The order matters: the sheet uses the app inside the rig, and the default look and feel must
    // be cleared before the member it points to is destroyed.
    ~SheetPictures() override
    {
        SettingsWindow::closeNow();
        rig.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** The sheet over a window of the given size; `prepare` runs before the picture. */
    juce::Image shoot (int w, int h, const juce::String& tab, const juce::String& name,
                       const std::function<void (SettingsWindow&)>& prepare = {})
    {
        window.setSize (w, h);
        // The window is kept between pictures, so it goes onto the desktop only the first time.
        if (! window.isOnDesktop())
        {
            window.addToDesktop (0);
            window.setVisible (true);
        }
        SettingsWindow::show (window, *rig->app, tab);
        auto* sheet = SettingsWindow::getCurrent();
        // EXPECT because this function returns an image, which rules out ASSERT. The check for
        // null below keeps `prepare` from being called without a sheet.
        EXPECT_NE (sheet, nullptr);
        if (sheet != nullptr && prepare)
            prepare (*sheet);
        // Lets the changes made in `prepare` reach the components before the picture is taken.
        settle (5);
        // At a scale of 1.0 a pixel in the picture has the same coordinates as in the window,
        // which the callers rely on.
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        savePicture (image, name);
        return image;
    }

    /** The whole list of the sheet's sections, not only what the viewport shows. */
    juce::Image shootList (SettingsWindow& sheet, const juce::String& name)
    {
        // Paints the viewport's content and not the viewport, so the picture has the full height
        // and doesn't depend on the scroll position.
        juce::Image image (juce::Image::RGB, sheet.sections.getWidth(), sheet.sections.getHeight(), true);
        {
            // The inner block ends the drawing context before the image is saved and read.
            juce::Graphics g (image);
            // The sheet normally paints this colour behind the sections, so it has to be filled in
            // here.
            g.fillAll (Theme::face);
            sheet.sections.paintEntireComponent (g, true);
        }
        savePicture (image, name);
        return image;
    }

    // Finds the first section of the given type, with its bounds inside the list, which are also
    // its coordinates in a shootList picture. Without a match the pointer is null and the bounds
    // are empty, so test the pointer first; it is valid only while the sheet is open.
    template <typename Section>
    static std::pair<Section*, juce::Rectangle<int>> find (SettingsWindow& sheet)
    {
        for (auto& item : sheet.sections.items)
            if (auto* s = dynamic_cast<Section*> (item.content.get()))
                return { s, item.bounds };
        return { nullptr, {} };
    }

    // The last member and so the first to be destroyed, before the rig's environment and the look
    // and feel.
    FakeWindow window;
};
}

TEST_F (SheetPictures, GeneralTabAtThreeWindowHeights)
{
    build (true);
    // The heights fit a sheet 80 px shorter than its window, held between 420 and 760: 700 gives
    // 620, while 900 would give 820 and 480 would give 400, and both are limited.
    const std::pair<int, int> sizes[] = { { 900, 760 }, { 700, 620 }, { 480, 420 } };
    for (auto [windowHeight, sheetHeight] : sizes)
    {
        SCOPED_TRACE (windowHeight);
        juce::Rectangle<int> at;
        juce::Rectangle<int> viewportAt;
        // The bounds are taken inside `prepare`, because shoot itself returns only the picture.
        const auto image = shoot (1000, windowHeight, "General", "settings-general-" + juce::String (windowHeight) + ".png",
                                  [&] (SettingsWindow& s) { at = s.getBoundsInParent(); viewportAt = s.viewport.getBounds(); });
        // ASSERT, since all the pixel positions below are counted from this size.
        ASSERT_EQ (at.getWidth(), 600);
        ASSERT_EQ (at.getHeight(), sheetHeight);
        const auto o = at.getPosition();

        // The sheet's face, the title in white, the hairline under the header, Done in blue.
        EXPECT_TRUE (near (image.getPixelAt (o.x + 300, o.y + 8), Theme::face, 3));
        EXPECT_GT (countNear (image, { o.x + 24, o.y + 20, 90, 30 }, juce::Colours::white, 40), 40) << "\"Settings\"";
        // The line's colour is laid over the face before comparing, as it is drawn partly
        // transparent.
        EXPECT_TRUE (near (image.getPixelAt (o.x + 300, o.y + viewportAt.getY() - 7), Theme::face.overlaidWith (Theme::faceLine), 3));
        // The button sits 24 px from the right edge and 20 px from the bottom; the point is a
        // further 10 px and 15 px inside it, clear of its edge. The wide tolerance allows for its
        // shading.
        EXPECT_TRUE (near (image.getPixelAt (o.x + 600 - 24 - 10, o.y + sheetHeight - 20 - 15), Theme::accentBlue, 40));
        // The first heading ("Audio", 15 px SemiBold white) in the top 30 px of the list.
        EXPECT_GT (countNear (image, { o.x + 24 + 4, o.y + viewportAt.getY() + 6, 60, 24 }, juce::Colours::white, 40), 20);
    }
}

// Builds everything twice, with and without model files, and looks at the stem row that should
// change and at two switches that should not.
TEST_F (SheetPictures, EveryGeneralSectionInBothModelStates)
{
    for (bool withModels : { true, false })
    {
        SCOPED_TRACE (withModels);
        build (withModels);
        SettingsWindow* sheet = nullptr;
        // The pointer stays usable after shoot returns, because the sheet remains open until
        // closeNow.
        shoot (1000, 900, "General", withModels ? "settings-general-models.png" : "settings-general-no-models.png",
               [&] (SettingsWindow& s) { sheet = &s; });
        ASSERT_NE (sheet, nullptr);
        const auto list = shootList (*sheet, withModels ? "settings-list-models.png" : "settings-list-no-models.png");
        // The sheet's 600 px less 24 px on each side and another 14 px, so 538.
        EXPECT_EQ (list.getWidth(), 600 - 48 - 14);

        // Model row (44 px) of the stem section: green "installed", or orange "Not installed".
        auto [stems, stemBounds] = find<StemSettings> (*sheet);
        ASSERT_NE (stems, nullptr);
        // The right-hand end of the section's first row, where the state is written. Counting
        // pixels near one colour avoids depending on how the letters are drawn.
        const juce::Rectangle<int> modelValue (stemBounds.getRight() - 14 - 170, stemBounds.getY(), 170, 44);
        EXPECT_GT (countNear (list, modelValue, withModels ? Theme::ledGreen : Theme::fx, 30), 20);

        // Library switch on: a blue pill with the white knob at its right; 38 x 22, 44 px row.
        auto [library, libraryBounds] = find<LibrarySection> (*sheet);
        ASSERT_NE (library, nullptr);
        // The switch's bounds are relative to its section, so the section's position is added to
        // get a point in the list picture.
        const auto c = library->autoCues.getBounds().getCentre() + libraryBounds.getPosition();
        // A pill 38 px wide reaches 19 px to each side of its centre: 10 px to the left is still
        // blue, 8 px to the right is on the knob, and 21 px to the left is already outside.
        EXPECT_TRUE (near (list.getPixelAt (c.x - 10, c.y), Theme::accentBlue, 30));
        EXPECT_TRUE (near (list.getPixelAt (c.x + 8, c.y), juce::Colours::white, 10));
        EXPECT_FALSE (near (list.getPixelAt (c.x - 21, c.y), Theme::accentBlue, 60)) << "the pill is 38 px wide";
        EXPECT_EQ (library->getRows()[0].height, 44);

        // Watched folder switch off: knob at the left.
        auto [watched, watchedBounds] = find<WatchedFolderSection> (*sheet);
        ASSERT_NE (watched, nullptr);
        const auto w = watched->enabled.getBounds().getCentre() + watchedBounds.getPosition();
        EXPECT_TRUE (near (list.getPixelAt (w.x - 8, w.y), juce::Colours::white, 10));
        EXPECT_FALSE (near (list.getPixelAt (w.x + 8, w.y), juce::Colours::white, 60));

        // The sheet has to go before the rig whose app it shows, and both before the next build.
        // The section pointers found above are invalid from here on.
        SettingsWindow::closeNow();
        rig.reset();
    }
}

// Sets the controller's state by hand, with one row bound and another one learning, to see that
// the two are drawn differently at the same time.
TEST_F (SheetPictures, MidiTabWithARowLearning)
{
    build (true);
    SettingsWindow* sheet = nullptr;
    shoot (1000, 900, "MIDI", "settings-midi.png", [&] (SettingsWindow& s)
    {
        sheet = &s;
        auto& midi = *rig->live->midi;
        midi.mapping.bindings.push_back ({ { orvantis::midi::Control::note, 0, 11 }, { orvantis::midi::Action::cue, 0, 0 } });
        midi.learnTarget = { orvantis::midi::Action::play, 0, 0 };
        midi.learning = true;
        // Change messages are delivered later on the message thread, so the rows are up to date
        // only after the settle that follows.
        midi.sendChangeMessage();
        settle (5);
        // Scrolls for the picture of the window only; the list picture below shows all rows
        // anyway.
        s.viewport.setViewPosition (0, 200);
    });
    ASSERT_NE (sheet, nullptr);
    const auto list = shootList (*sheet, "settings-midi-list.png");

    auto [deck, deckBounds] = find<ActionSection> (*sheet);
    ASSERT_NE (deck, nullptr);
    auto* play = deck->mappingRows[0];
    // The button's text proves that the row is in learning mode before its colour is judged.
    ASSERT_EQ (play->learn.getButtonText(), "Cancel");
    // Three steps lead to the list's coordinates: the text area within the row, the row within the
    // section, and the section within the list.
    const auto text = play->textArea + play->getPosition() + deckBounds.getPosition();
    EXPECT_GT (countNear (list, text, Theme::ledGreen, 40), 20) << "the prompt in green";
    auto* cue = deck->mappingRows[1];
    const auto cueText = cue->textArea + cue->getPosition() + deckBounds.getPosition();
    EXPECT_GT (countNear (list, cueText, Theme::label, 40), 20) << "a bound row in the label colour";
    // No green at all in the bound row, so the learning state belongs to one row only.
    EXPECT_EQ (countNear (list, cueText, Theme::ledGreen, 40), 0);
}

// Two searches that find something and one that doesn't. With matches the list has to start with a
// white heading, and without any it shows a dim line of text.
TEST_F (SheetPictures, ThreeSearches)
{
    build (true);
    for (auto query : { "deck", "hot cue", "zzz" })
    {
        SCOPED_TRACE (query);
        juce::Rectangle<int> at, viewportAt;
        // Spaces become hyphens, so "hot cue" is saved as settings-search-hot-cue.png.
        const auto image = shoot (1000, 900, "General", "settings-search-" + juce::String (query).replace (" ", "-") + ".png",
                                  [&] (SettingsWindow& s)
                                  {
                                      // The second argument sends the change notification; without
                                      // it the text would appear but the list would not be
                                      // filtered.
                                      s.search.getEditor().setText (query, true);
                                      // The filtered list needs a few message rounds to lay itself
                                      // out before the bounds are read.
                                      settle (3);
                                      at = s.getBoundsInParent();
                                      viewportAt = s.viewport.getBounds();
                                  });
        const auto listTop = at.getPosition() + viewportAt.getPosition();
        if (juce::String (query) == "zzz")
        {
            EXPECT_GT (countNear (image, { listTop.x, listTop.y + 20, viewportAt.getWidth(), 24 }, Theme::labelDim, 40), 30)
                << "the no-match text";
        }
        else
        {
            EXPECT_GT (countNear (image, { listTop.x + 4, listTop.y + 6, 120, 24 }, juce::Colours::white, 40), 20)
                << "the first heading";
        }
    }
}

// These windows open outside the sheet, so they are photographed on their own to see that they
// share its look.
TEST_F (SheetPictures, DeviceDialogAndErrorBoxes)
{
    build (true);
    AudioSection section (*rig->app);
    section.openDeviceDialog();
    settle (5);
    juce::DialogWindow* dialog = nullptr;
    // The section hands back no pointer to the dialog, so it is looked up among the desktop's
    // windows.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            dialog = d;
    ASSERT_NE (dialog, nullptr);
    settle (5);
    const auto shot = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, 1.0f);
    savePicture (shot, "settings-audio-device-dialog.png");
    EXPECT_TRUE (near (shot.getPixelAt (shot.getWidth() - 5, shot.getHeight() - 5), Theme::face, 6));
    // Removed here by hand, while the section and the rig it was opened from still exist.
    delete dialog;

    const std::pair<const char*, const char*> boxes[] = {
        { "Couldn't switch output", "The device refused to open" },
        { "Couldn't read that mapping", "That file isn't a Orvantis controller mapping." },
        { "Couldn't save the mapping", "/home/dj/Documents/DDJ-400 MIDI 1 mapping.json" },
        { "Stem separation", "The 6-stem separation model isn't installed." },
    };
    for (auto [title, message] : boxes)
    {
        // The box is never shown; it is built and painted straight into an image, so nothing waits
        // for a click.
        juce::AlertWindow box (title, message, juce::MessageBoxIconType::WarningIcon);
        box.addButton ("OK", 1);
        box.setSize (box.getWidth(), box.getHeight());
        const auto image = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
        // The apostrophe is allowed in file names and so has to be taken out separately: "Couldn't
        // switch output" becomes settings-alert-Couldnt-switch-output.png.
        savePicture (image, "settings-alert-" + juce::File::createLegalFileName (title).replace (" ", "-").replace ("'", "") + ".png");
        EXPECT_TRUE (near (image.getPixelAt (image.getWidth() / 2, 4), Theme::face, 10));
    }
}
