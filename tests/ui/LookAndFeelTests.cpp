/*
 * Checks what OrvantisLookAndFeel hands to JUCE: its colour table, the typeface it resolves for a
 * requested font, a few sizes and the geometry of small widgets. Getters and static helpers are
 * compared with expected values. The tick box, table header and tooltip are drawn through render
 * into an image, and the pixels are measured. Tests that need an instance build their own, while
 * the embedded faces they compare against are the shared set in Theme::faces().
 */
#include "ui/OrvantisLookAndFeel.h"
#include "ui/Theme.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

using orvantis::test::render;
using orvantis::test::inkBounds;

TEST (LookAndFeel, ColourTableFollowsThePalette)
{
    OrvantisLookAndFeel lf;
    // Values are written out as AARRGGBB and not read from Theme, so a palette change shows up
    // here. For example 0x802f7cf6 is the popup highlight 0xff2f7cf6 at alpha 0x80, about half
    // opaque.
    const std::pair<int, juce::uint32> table[] = {
        { juce::ResizableWindow::backgroundColourId, 0xffd61217 },
        { juce::PopupMenu::backgroundColourId, 0xff212124 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff2f7cf6 },
        { juce::TextEditor::highlightColourId, 0x802f7cf6 },
        { juce::TextEditor::backgroundColourId, 0x00000000 },
        { juce::TextEditor::focusedOutlineColourId, 0x00000000 },
        { juce::CaretComponent::caretColourId, 0xffffffff },
        { juce::ComboBox::arrowColourId, 0xffc7c7c7 },
        { juce::ScrollBar::thumbColourId, 0x40ffffff },
        { juce::ToggleButton::tickDisabledColourId, 0xff808080 },
        { juce::Slider::backgroundColourId, 0x26ffffff },
        { juce::AlertWindow::backgroundColourId, 0xff141417 },
        { juce::AlertWindow::outlineColourId, 0x17ffffff },
        { juce::TableHeaderComponent::backgroundColourId, 0xff141417 },
        { juce::TreeView::backgroundColourId, 0xff141417 },
        { juce::ProgressBar::backgroundColourId, 0x1affffff },
        { juce::ProgressBar::foregroundColourId, 0xff7de678 },
    };
    for (auto [id, argb] : table)
        EXPECT_EQ (lf.findColour (id).getARGB(), argb) << std::hex << id;
}

TEST (LookAndFeel, DefaultFontsResolveOntoTheEmbeddedFaces)
{
    const auto& slots = Theme::faces().slots;
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    const auto mono = juce::Font::getDefaultMonospacedFontName();

    struct Case { juce::String family, style; int slot; };
    // "Bold" picks the SemiBold face (slot 2, or 8 for mono), in upper or lower case, but it must
    // stand as a word of its own: "Extra Bold" matches, while "ExtraBold" and "Boldish" get the
    // regular slot.
    const Case cases[] = {
        { sans, "Regular", 0 },     { sans, "Bold", 2 },        { sans, "bold", 2 },
        { sans, "BOLD Italic", 2 }, { sans, "Extra Bold", 2 },  { sans, "Boldish", 0 },
        { sans, "ExtraBold", 0 },   { mono, "Regular", 6 },     { mono, "Bold", 8 },
    };
    OrvantisLookAndFeel lf;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.family + " / " + c.style);
        const juce::Font f (c.family, c.style, 14.0f);
        // Compared by pointer: the result must be the shared face object itself, not another
        // typeface of the same name.
        EXPECT_EQ (lf.getTypefaceForFont (f).get(), slots[c.slot].get());
    }

    // Real family names and the serif placeholder are JUCE's business.
    EXPECT_EQ (OrvantisLookAndFeel::embeddedFaceFor (juce::Font ("DejaVu Sans", 12.0f, 0)), nullptr);
    EXPECT_EQ (OrvantisLookAndFeel::embeddedFaceFor (juce::Font (juce::Font::getDefaultSerifFontName(), 12.0f, 0)), nullptr);
    // A null from embeddedFaceFor means the font is not one of ours, so getTypefaceForFont still
    // has to come back with some typeface.
    EXPECT_NE (lf.getTypefaceForFont (juce::Font ("DejaVu Sans", 12.0f, 0)), nullptr);
}

TEST (LookAndFeel, WidgetFontsAndSizes)
{
    OrvantisLookAndFeel lf;
    juce::TextButton button;
    juce::ComboBox box;
    EXPECT_EQ (lf.getTextButtonFont (button, 80).getTypefacePtr(), Theme::faces().slots[0]);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 80).getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (box).getHeight(), 14.0f);
    EXPECT_EQ (lf.getDefaultScrollbarWidth(), 10);

    box.setSize (120, 28);
    juce::Label label;
    // The label runs from x = 4 to 98 in the 120 px box, which stops 2 px short of the arrow area
    // that comboArrowArea puts at x = 100 for this size.
    lf.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (4, 0, 94, 28));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f);
}

TEST (LookAndFeel, GeometryTables)
{
    struct ComboCase { int w, h; juce::Rectangle<float> arrow; };
    // The area is the box inset by 4 px at the sides and 6 px above and below, cut to its
    // rightmost 16 px: 120 x 28 gives x = 120 - 4 - 16 = 100 and height 28 - 12 = 16. At 23 px
    // wide only 23 - 8 = 15 px are left, and a box smaller than its insets gives a zero size, not
    // a negative one.
    const ComboCase combos[] = {
        { 120, 28, { 100, 6, 16, 16 } }, { 24, 20, { 4, 6, 16, 8 } }, { 23, 20, { 4, 6, 15, 8 } },
        { 6, 10, { 4, 6, 0, 0 } },
    };
    for (auto c : combos)
        EXPECT_EQ (OrvantisLookAndFeel::comboArrowArea (c.w, c.h), c.arrow) << c.w << "x" << c.h;

    EXPECT_EQ (OrvantisLookAndFeel::tickBoxArea (0, 0, 20, 20), juce::Rectangle<float> (1, 1, 18, 18));
    // The 1 px inset on each side would turn 2 x 1 into 0 x -1; the size stops at zero.
    EXPECT_EQ (OrvantisLookAndFeel::tickBoxArea (3, 4, 2, 1), juce::Rectangle<float> (4, 5, 0, 0));

    EXPECT_EQ (OrvantisLookAndFeel::alertTextLeft (juce::MessageBoxIconType::NoIcon), 0);
    EXPECT_EQ (OrvantisLookAndFeel::alertTextLeft (juce::MessageBoxIconType::WarningIcon), 70);
    EXPECT_EQ (OrvantisLookAndFeel::alertTextLeft (juce::MessageBoxIconType::InfoIcon), 70);
}

TEST (LookAndFeel, TinyTickBoxDrawsNothingOutsideItsArea)
{
    OrvantisLookAndFeel lf;
    juce::Component c;
    const auto image = render (10, 10, [&] (juce::Graphics& g) {
        lf.drawTickBox (g, c, 4, 4, 2, 2, true, true, false, false);
    });
    const auto ink = inkBounds (image);
    EXPECT_TRUE (ink.isEmpty() || juce::Rectangle<int> (4, 4, 2, 2).contains (ink)) << ink.toString();
}

TEST (LookAndFeel, TableHeaderSortMarkOnlyWhenSorted)
{
    OrvantisLookAndFeel lf;
    juce::TableHeaderComponent header;
    const auto markArea = juce::Rectangle<int> (84, 6, 9, 9);  // around (w - 12, h / 2) for 100 x 20

    // The column name is empty, so ink inside markArea can't come from text.
    const auto draw = [&] (int flags, bool over) {
        return render (100, 20, [&] (juce::Graphics& g) {
            lf.drawTableHeaderColumn (g, header, "", 1, 100, 20, over, false, flags);
        });
    };
    EXPECT_EQ (orvantis::test::inkCount (draw (0, false), markArea), 0);

    const auto up = draw (juce::TableHeaderComponent::sortedForwards, true);
    EXPECT_GT (orvantis::test::inkCount (up, markArea), 0);
    // Hovered: the mark is white. Forwards points up: the base row is wider than the tip row.
    EXPECT_EQ (up.getPixelAt (88, 11).getARGB(), 0xffffffffu);
    // Not hovered, so the mark takes the label colour. Pointing down puts the wide base at row 9;
    // the tip at row 12 may cover its pixel only partly, so any alpha above zero will do.
    const auto down = draw (juce::TableHeaderComponent::sortedBackwards, false);
    EXPECT_EQ (down.getPixelAt (88, 9), Theme::label);
    EXPECT_EQ (down.getPixelAt (88, 12).getAlpha() > 0, true);
}

TEST (LookAndFeel, TooltipStopsAfterFourLines)
{
    OrvantisLookAndFeel lf;
    juce::String text;
    // About 200 characters, far more than four lines of a 120 px tip can hold.
    for (int i = 0; i < 30; ++i)
        text << "word" << i << " ";
    const auto image = render (120, 200, [&] (juce::Graphics& g) { lf.drawTooltip (g, text, 120, 200); });
    // Text rows inside the outline: at most four lines of 12.5 px text.
    int firstRow = -1, lastRow = -1;
    // The margins of 2 and 6 px keep the outline out of the scan.
    for (int y = 2; y < 198; ++y)
        for (int x = 6; x < 114; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
            {
                if (firstRow < 0) firstRow = y;
                lastRow = y;
                break;
            }
    // With no bright pixel both rows stay at -1, and their difference of 0 would pass the limit
    // below.
    ASSERT_GE (firstRow, 0);
    EXPECT_LE (lastRow - firstRow, 4 * 16);
}
