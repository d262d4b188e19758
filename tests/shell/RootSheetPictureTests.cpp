// Pictures of the main window with the Find music view and with each sheet
// open over it (Get Info, the export sheet, Settings), taken through the root
// in the application's own window at the start size 1440 x 900 and at the
// smallest window, 980 x 600, for a person to look over (written to
// ORVANTIS_GALLERY_DIR, else "gallery" in the build folder). Checked on each:
// the red chassis in the margins (dimmed by the veil while a sheet is open), a
// shadow under the panels that have chassis below them, the sheet whole inside
// the window with its own shadow, and inside the sheet every control within its
// parent, no two controls overlapping, and every button, selector and label
// text fitting its control.

#include "ShellTestSupport.h"

#include "screens/library/LibraryScreen.h"
#include "screens/mixeditor/ExportDialog.h"
#include "settings/SettingsWindow.h"
#include "shell/OrvantisApplication.h"
#include "support/FakeCatalogue.h"
#include "support/Pictures.h"

using namespace orvantis::test;

namespace
{
constexpr juce::uint8 veilAlpha = 0x73;  // the sheets' dark veil over the window

float brightness (juce::Colour c)
{
    return (float) (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f;
}

juce::Colour veiled (juce::Colour c, bool veil)
{
    return veil ? c.overlaidWith (juce::Colours::black.withAlpha (veilAlpha)) : c;
}

/** The chassis in the margins and a shadow under each registered panel whose
    bottom edge has chassis below it, outside `covered` (the sheet and its shadow). */
void checkChassis (const juce::Image& image, const Theme::PanelList& panels, bool veil, juce::Rectangle<int> covered = {})
{
    const int w = image.getWidth(), h = image.getHeight();
    ASSERT_FALSE (panels.empty());

    const auto top = image.getPixelAt (4, 2), middle = image.getPixelAt (4, h / 2), bottom = image.getPixelAt (4, h - 2);
    EXPECT_TRUE (near (top, veiled (Theme::chassisLight, veil), 40)) << top.toDisplayString (false);
    EXPECT_TRUE (near (middle, veiled (Theme::chassis, veil), 12)) << middle.toDisplayString (false);
    EXPECT_TRUE (near (bottom, veiled (Theme::chassisDark, veil), 12)) << bottom.toDisplayString (false);
    EXPECT_GT (top.getRed(), top.getGreen() + (veil ? 40 : 80)) << "red, not grey";
    EXPECT_GT (top.getRed(), bottom.getRed() + (veil ? 10 : 20)) << "a gradient, light at the top";

    const juce::Rectangle<float> inner (18.0f, 16.0f, (float) w - 36.0f, (float) h - 34.0f);
    int shadowsSeen = 0, hidden = 0;
    for (const auto& [area, radius] : panels)
    {
        SCOPED_TRACE (("panel " + area.toString()).toStdString());
        EXPECT_TRUE (inner.contains (area)) << "cut by the window";

        const juce::Point<float> below (area.getCentreX(), area.getBottom() + 3.0f);
        bool onChassis = below.y < (float) h;
        for (const auto& other : panels)
            onChassis = onChassis && ! other.first.contains (below);
        if (! onChassis)
            continue;
        if (covered.contains (below.toInt()))
        {
            ++hidden;
            continue;
        }
        const auto shaded = image.getPixelAt ((int) below.x, (int) below.y);
        const auto plain = image.getPixelAt (4, (int) below.y);
        EXPECT_LT (brightness (shaded), brightness (plain) - (veil ? 5.0f : 10.0f)) << "no shadow below";
        ++shadowsSeen;
    }
    EXPECT_GT (shadowsSeen + hidden, 0) << "no panel with chassis below it";
}

bool isControl (juce::Component& c)
{
    return dynamic_cast<juce::TextEditor*> (&c) != nullptr || dynamic_cast<juce::ComboBox*> (&c) != nullptr
           || dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::Slider*> (&c) != nullptr
           || dynamic_cast<juce::Label*> (&c) != nullptr || dynamic_cast<juce::ScrollBar*> (&c) != nullptr
           || dynamic_cast<juce::ListBox*> (&c) != nullptr || dynamic_cast<juce::TreeView*> (&c) != nullptr;
}

juce::String describe (juce::Component& c)
{
    if (auto* b = dynamic_cast<juce::Button*> (&c); b != nullptr && b->getButtonText().isNotEmpty())
        return "button \"" + b->getButtonText() + "\" " + c.getBounds().toString();
    if (auto* l = dynamic_cast<juce::Label*> (&c))
        return "label \"" + l->getText() + "\" " + c.getBounds().toString();
    auto name = juce::String (typeid (c).name());
    return name + (c.getName().isNotEmpty() ? " \"" + c.getName() + "\" " : " ") + c.getBounds().toString();
}

/** Inside `c`: every visible child within c's bounds, no two visible siblings
    overlapping, and each text short enough for its control; then the same one
    level down, into everything that is not itself a control. A viewport's
    content may be larger than the viewport (it scrolls): its children are
    checked against the content. */
void checkTree (juce::Component& c, int& controls)
{
    std::vector<juce::Component*> shown;
    for (auto* child : c.getChildren())
        if (child->isVisible() && ! child->getBounds().isEmpty())
            shown.push_back (child);

    // Where a child shows: its bounds after any transform (the decks' area is scaled
    // as one). A thin marker (a playhead at the very start) may stand out by half its width.
    auto placed = [] (juce::Component& child) { return child.getBoundsInParent(); };
    auto inside = [&] (juce::Component& child)
    {
        const auto r = placed (child);
        const int slack = r.getWidth() <= 12 ? r.getWidth() / 2 : 0;
        return c.getLocalBounds().expanded (slack, 0).contains (r);
    };

    for (size_t i = 0; i < shown.size(); ++i)
    {
        auto& child = *shown[i];
        SCOPED_TRACE (describe (child).toStdString());
        EXPECT_TRUE (inside (child)) << "cut by " << describe (c);
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_TRUE (placed (child).getIntersection (placed (*shown[j])).isEmpty())
                << "overlaps " << describe (*shown[j]);

        if (auto* b = dynamic_cast<juce::TextButton*> (&child))
        {
            // The look and feel's button text: indents of up to 8 px each side.
            const auto font = b->getLookAndFeel().getTextButtonFont (*b, b->getHeight());
            EXPECT_LE (font.getStringWidthFloat (b->getButtonText()), (float) b->getWidth() - 16.0f) << "text too long";
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&child))
        {
            // The selector's text is drawn by its label, placed by the look and feel.
            for (auto* part : box->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (part))
                {
                    // A label narrows its text a little rather than cutting it
                    // (the longest stem choice, by about 6 %): up to 10 % still reads well.
                    const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
                    EXPECT_LE (label->getFont().getStringWidthFloat (label->getText()), (float) area.getWidth() * 1.1f)
                        << "text too long";
                    EXPECT_TRUE (box->getLocalBounds().contains (label->getBounds()));
                }
        }
        else if (auto* label = dynamic_cast<juce::Label*> (&child))
        {
            const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
            EXPECT_LE (label->getFont().getStringWidthFloat (label->getText()), (float) area.getWidth() + 0.5f) << "text too long";
        }

        if (auto* v = dynamic_cast<juce::Viewport*> (&child))
        {
            if (auto* content = v->getViewedComponent())
                checkTree (*content, controls);
        }
        else if (isControl (child))
            ++controls;
        else
            checkTree (child, controls);
    }
}

/** A sheet's own checks: its panel (`at`, in the window) whole inside the
    window, its controls laid out cleanly, and (for the sheets drawn by a
    SheetOverlay) a shadow below the panel. */
void checkSheet (const juce::Image& open, const juce::Image& closed, juce::Component& sheet, juce::Rectangle<int> at,
                 juce::Component& window, bool shadow)
{
    SCOPED_TRACE (("sheet at " + at.toString()).toStdString());
    EXPECT_TRUE (window.getLocalBounds().reduced (1).contains (at)) << "the sheet is cut by the window";

    int controls = 0;
    checkTree (sheet, controls);
    EXPECT_GT (controls, 4);

    // The veil darkens the window around the sheet, and the sheet's shadow
    // darkens it further just below the sheet.
    const juce::Point<int> aside (8, at.getCentreY());
    EXPECT_TRUE (near (open.getPixelAt (aside.x, aside.y), veiled (closed.getPixelAt (aside.x, aside.y), true), 6));
    if (shadow && at.getBottom() + 4 < open.getHeight())
    {
        const juce::Point<int> below (at.getCentreX(), at.getBottom() + 4);
        EXPECT_LT (brightness (open.getPixelAt (below.x, below.y)),
                   brightness (veiled (closed.getPixelAt (below.x, below.y), true)) - 3.0f)
            << "no shadow below the sheet";
    }
}

/** The root as the application shows it: the main window with the native title
    bar, the root as its content. */
struct RootWindow
{
    RootWindow()
    {
        window.setUsingNativeTitleBar (true);
        window.setContentOwned (root, true);
        window.setResizable (true, true);
        window.setVisible (true);
    }
    ~RootWindow()
    {
        window.setVisible (false);
        window.clearContentComponent();
    }

    OrvantisApplication::MainWindow window { "Orvantis" };
    RootComponent* root = new RootComponent();
};

struct RootSheetPictures : ShellFixture
{
    FakeCatalogue catalogue;
    ScopedTempFolder temp { "orvantis-root-sheets" };
    ScopedEnv downloadsEnv { "ORVANTIS_DOWNLOADS", (temp / "Downloads").getFullPathName() };
    ScopedEnv cacheEnv { "XDG_CACHE_HOME", (temp / "cache").getFullPathName() };
    ScopedEnv noFind { "ORVANTIS_DEMO_FIND", "" };
    ScopedEnv noMix { "ORVANTIS_DEMO_MIX", "" };
    ScopedEnv noExport { "ORVANTIS_DEMO_EXPORT", "" };
    ScopedEnv noInfo { "ORVANTIS_DEMO_INFO", "" };

    /** The window's content after the chassis has caught up with the panels:
        the first picture registers the panels the second one shades. */
    static juce::Image shoot (RootWindow& w)
    {
        settle (300);
        w.window.createComponentSnapshot (w.window.getLocalBounds(), true, 1.0f);
        settle (50);
        return w.window.createComponentSnapshot (w.window.getLocalBounds(), true, 1.0f);
    }

    template <typename T>
    static T* findChild (juce::Component& parent)
    {
        for (auto* c : parent.getChildren())
            if (auto* t = dynamic_cast<T*> (c))
                return t;
        return nullptr;
    }
};
} // namespace

TEST_F (RootSheetPictures, FindMusicAndEverySheetAtTheStartSizeAndTheSmallest)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    catalogue.serveFixtures();

    // A small library with a mix of three tracks.
    ScopedTempFolder music;

    RootWindow w;
    auto& root = *w.root;
    ASSERT_TRUE (addThreeToneMix (root.state, music.folder()));
    const auto firstId = root.state.library.tracks.front().id;
    ASSERT_TRUE (pumpMessagesUntil ([&]
    {
        for (const auto& t : root.state.library.tracks)
            if (t.analysis == orvantis::AnalysisState::pending || t.analysis == orvantis::AnalysisState::analysing)
                return false;
        return true;
    }, std::chrono::seconds (90)));

    auto* library = dynamic_cast<LibraryScreen*> (root.screen (Screen::Library));
    ASSERT_NE (library, nullptr);

    for (const auto size : { juce::Point<int> (1440, 900), juce::Point<int> (980, 600) })
    {
        w.window.setSize (size.x, size.y);
        ASSERT_EQ (root.getLocalBounds(), juce::Rectangle<int> (size.x, size.y));
        const auto suffix = "-" + juce::String (size.x) + "x" + juce::String (size.y) + ".png";

        // The three screens' own controls (their pictures are RootPictureTests').
        for (const auto which : { Screen::Library, Screen::MixEditor, Screen::LiveDecks })
        {
            SCOPED_TRACE ("screen " + juce::String ((int) which).toStdString() + suffix.toStdString());
            root.state.setScreen (which);
            settle (300);
            int controls = 0;
            checkTree (*root.screen (which), controls);
            EXPECT_GT (controls, 1);
        }

        // Find music, with a page of results from the local catalogue.
        {
            SCOPED_TRACE ("find music " + suffix.toStdString());
            root.state.setScreen (Screen::Library);
            library->sidebar.onShowFindMusic (true);
            auto& find = library->findMusic;
            find.searchBox.setText ("night", false);
            find.submit();
            EXPECT_TRUE (pumpMessagesUntil ([&] { return ! find.searching; }, std::chrono::seconds (30)));
            const auto picture = shoot (w);
            ASSERT_TRUE (savePicture (picture, "root-find-music" + suffix));
            checkChassis (picture, root.chassisPanels, false);
            int controls = 0;
            checkTree (find, controls);
            EXPECT_GT (controls, 1);
            library->sidebar.onShowFindMusic (false);
        }

        // Get Info over the Library screen.
        {
            SCOPED_TRACE ("get info " + suffix.toStdString());
            const auto closed = shoot (w);
            root.state.onShowTrackInfo (firstId);
            ASSERT_NE (library->infoOverlay, nullptr);
            ASSERT_NE (library->infoSheet, nullptr);
            const auto open = shoot (w);
            ASSERT_TRUE (savePicture (open, "root-get-info" + suffix));
            ASSERT_NE (library->infoOverlay, nullptr) << "closed by itself; track there: " << (root.state.library.track (firstId) != nullptr);
            auto* overlay = library->infoOverlay.get();
            const auto panel = w.window.getLocalArea (overlay, overlay->panelBounds());
            checkChassis (open, root.chassisPanels, true, panel.expanded (40));
            checkSheet (open, closed, *library->infoSheet, panel, w.window, true);
            // Too short for the window's height, the sheet keeps its own and scrolls.
            EXPECT_EQ (library->infoSheet->getHeight(), 780);
            EXPECT_EQ (overlay->scroller() != nullptr, size.y < 780 + 60);
            library->infoSheet->onClose();
            ASSERT_TRUE (pumpMessagesUntil ([&] { return library->infoOverlay == nullptr; }));
        }

        // The export sheet over the Mix editor, its mix chosen.
        {
            SCOPED_TRACE ("export " + suffix.toStdString());
            root.state.setScreen (Screen::MixEditor);
            const auto closed = shoot (w);
            ASSERT_TRUE (root.state.onExportMix != nullptr);
            root.state.onExportMix();
            auto* overlay = findChild<ExportSheetOverlay> (root);
            ASSERT_NE (overlay, nullptr);
            auto* dialog = findChild<ExportDialog> (*overlay);
            ASSERT_NE (dialog, nullptr);
            EXPECT_EQ (dialog->mixBox.getText(), "Mix 1 (3 tracks)");
            EXPECT_TRUE (dialog->exportButton.isEnabled());
            const auto open = shoot (w);
            ASSERT_TRUE (savePicture (open, "root-export" + suffix));
            EXPECT_EQ (overlay->getBounds(), root.getLocalBounds()) << "the veil covers the whole window";
            const auto panel = w.window.getLocalArea (dialog, dialog->getLocalBounds());
            checkChassis (open, root.chassisPanels, true, panel.expanded (4));
            checkSheet (open, closed, *dialog, panel, w.window, false);
            // Centred, at its own size.
            EXPECT_EQ (dialog->getBounds().getCentre(), overlay->getLocalBounds().getCentre());
            EXPECT_EQ (dialog->getHeight(), ExportDialog::shortHeight);
            dialog->close();
            ASSERT_TRUE (pumpMessagesUntil ([&] { return findChild<ExportSheetOverlay> (root) == nullptr; }));
        }

        // Settings over the Live decks screen, opened by Ctrl+, as the user does.
        {
            SCOPED_TRACE ("settings " + suffix.toStdString());
            root.state.setScreen (Screen::LiveDecks);
            const auto closed = shoot (w);
            EXPECT_TRUE (root.keyPressed (juce::KeyPress (',', juce::ModifierKeys::ctrlModifier, 0)));
            auto* sheet = SettingsWindow::getCurrent();
            ASSERT_NE (sheet, nullptr);
            EXPECT_EQ (sheet->getWidth(), 600);
            EXPECT_EQ (sheet->getHeight(), juce::jlimit (420, 760, size.y - 80));
            const auto open = shoot (w);
            ASSERT_TRUE (savePicture (open, "root-settings" + suffix));
            const auto panel = w.window.getLocalArea (sheet, sheet->getLocalBounds());
            checkChassis (open, root.chassisPanels, true, panel.expanded (40));
            checkSheet (open, closed, *sheet, panel, w.window, true);
            SettingsWindow::close();
            ASSERT_TRUE (pumpMessagesUntil ([&] { return SettingsWindow::getCurrent() == nullptr; }));
        }
    }
}
