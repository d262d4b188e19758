/*
 * Checks the Theme palette, the embedded typefaces and the fonts made from them, the registry of
 * panels, and the small drawing helpers. Colours and faces are compared with fixed tables, and
 * fonts by the typeface object they hold, since Theme::faces() keeps one shared set. The registry
 * tests count calls of the global onPanelsChanged, which their fixture installs and clears again.
 * The drawing helpers paint into an image whose ink and pixels are then measured.
 */
#include "ui/Theme.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

using orvantis::test::render;
using orvantis::test::inkBounds;
using Theme::Weight;

namespace
{
// For comparing identity only. The raw pointer outlives the temporary reference because
// Theme::faces() keeps its faces alive.
juce::Typeface* faceOf (const juce::Font& f) { return f.getTypefacePtr().get(); }
} // namespace

TEST (Theme, PaletteHoldsItsValuesBeforeAnyDrawing)
{
    // faceLine is the one translucent entry: alpha 0x17 is 23 of 255, about 9 %.
    const std::pair<juce::Colour, juce::uint32> table[] = {
        { Theme::chassis, 0xffd61217 }, { Theme::chassisDark, 0xff85080d }, { Theme::chassisLight, 0xffff5c57 },
        { Theme::face, 0xff141417 },    { Theme::faceRaised, 0xff212124 },  { Theme::faceLine, 0x17ffffff },
        { Theme::label, 0xffc7c7c7 },   { Theme::labelDim, 0xff808080 },    { Theme::deckA, 0xffff6138 },
        { Theme::deckB, 0xff7de678 },   { Theme::transport, 0xff8cc9f2 },   { Theme::fx, 0xfffaa63d },
        { Theme::ledRed, 0xffff291f },  { Theme::ledGreen, 0xff4cf259 },    { Theme::ring, 0xff6b809e },
        { Theme::accentBlue, 0xff2f7cf6 },
    };
    for (auto& [colour, argb] : table)
        EXPECT_EQ (colour.getARGB(), argb);
}

TEST (Theme, EveryEmbeddedFaceLoadsWithItsFamilyAndStyle)
{
    const auto& f = Theme::faces();
    // The row number is the slot: 0 to 5 are the upright Inter weights from Regular to Black, 6 to
    // 11 the mono ones in the same order, and 12 is the drawn italic. Other tests refer to faces
    // by these numbers.
    const char* expected[][2] = {
        { "Inter", "Regular" }, { "Inter", "Medium" }, { "Inter", "SemiBold" }, { "Inter", "Bold" },
        { "Inter", "ExtraBold" }, { "Inter", "Black" },
        { "JetBrains Mono", "Regular" }, { "JetBrains Mono", "Regular" }, { "JetBrains Mono", "SemiBold" },
        { "JetBrains Mono", "Bold" }, { "JetBrains Mono", "ExtraBold" }, { "JetBrains Mono", "ExtraBold" },
        { "Inter", "Black Italic" },
    };
    for (int slot = 0; slot < Theme::Faces::numSlots; ++slot)
    {
        SCOPED_TRACE (slot);
        // Stops here on a missing face, which the next lines would dereference.
        ASSERT_NE (f.slots[slot], nullptr);
        EXPECT_EQ (f.slots[slot]->getName(), expected[slot][0]);
        // Spaces are dropped on both sides, so "Extra Bold" and "ExtraBold" count as the same
        // style.
        EXPECT_EQ (f.slots[slot]->getStyle().removeCharacters (" "), juce::String (expected[slot][1]).removeCharacters (" "));
    }
    // Medium and Black have no mono face of their own: one object fills two slots.
    EXPECT_EQ (f.slots[6], f.slots[7]);
    EXPECT_EQ (f.slots[10], f.slots[11]);
}

TEST (Theme, FontPicksTheFaceByWeightAndItalic)
{
    const auto& slots = Theme::faces().slots;
    struct Case { Weight w; bool italic; int slot; bool italicFlag; };
    // Upright, the slot equals the weight's position. Italic at ExtraBold and Black both lead to
    // slot 12, the one face drawn as an italic, so ExtraBold italic comes out in Black Italic.
    const Case cases[] = {
        { Weight::Regular, false, 0, false },  { Weight::Medium, false, 1, false },
        { Weight::SemiBold, false, 2, false }, { Weight::Bold, false, 3, false },
        { Weight::ExtraBold, false, 4, false }, { Weight::Black, false, 5, false },
        { Weight::Black, true, 12, false },    { Weight::ExtraBold, true, 12, false },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE ((int) c.w);
        const auto f = Theme::font (17.0f, c.w, c.italic);
        EXPECT_EQ (faceOf (f), slots[c.slot].get());
        EXPECT_EQ (f.isItalic(), c.italicFlag || c.slot == 12);
        EXPECT_FLOAT_EQ (f.getHeight(), 17.0f);
    }

    // Regular italic: the upright Inter with JUCE's italic flag set.
    const auto slanted = Theme::font (12.0f, Weight::Regular, true);
    EXPECT_TRUE ((slanted.getStyleFlags() & juce::Font::italic) != 0);
    EXPECT_EQ (slanted.getTypefaceName(), "Inter");
}

// Setting JUCE's italic flag on a font drops its typeface, and the font is then
// looked up again by name: "Inter" "Italic" came from the system's fonts (or
// the fallback), never from the embedded face. Italic below ExtraBold is the
// embedded upright face of that weight, slanted.
TEST (Theme, ItalicBelowExtraBoldSlantsTheEmbeddedUprightFace)
{
    const auto& f = Theme::faces();
    // The index serves as the weight, as the slot of the upright face and as the index into
    // slanted, so these three orders have to stay the same.
    for (int w = 0; w < Theme::Faces::numSlanted; ++w)
    {
        SCOPED_TRACE (w);
        const auto italic = Theme::font (20.0f, (Weight) w, true);
        const auto upright = Theme::font (20.0f, (Weight) w);
        ASSERT_NE (f.slanted[w], nullptr);
        EXPECT_EQ (faceOf (italic), f.slanted[w].get());
        EXPECT_TRUE (italic.isItalic());
        EXPECT_TRUE ((italic.getStyleFlags() & juce::Font::italic) != 0);
        EXPECT_EQ (italic.getTypefaceName(), "Inter");
        EXPECT_FLOAT_EQ (italic.getHeight(), 20.0f);
        // Slanting must not change the advance widths, so a text measured upright takes the same
        // room in italic.
        EXPECT_FLOAT_EQ (italic.getStringWidthFloat ("Orvantis 124.0 BPM"), upright.getStringWidthFloat ("Orvantis 124.0 BPM"));

        // Its outlines are the upright face's, sheared.
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        // The glyph number is looked up in the upright face and used for both, so the slanted face
        // has to keep the same numbering.
        f.slots[w]->getGlyphPositions ("H", glyphs, offsets);
        ASSERT_FALSE (glyphs.isEmpty());
        juce::Path uprightH, slantedH;
        ASSERT_TRUE (f.slots[w]->getOutlineForGlyph (glyphs[0], uprightH));
        ASSERT_TRUE (f.slanted[w]->getOutlineForGlyph (glyphs[0], slantedH));
        // x becomes x - 0.2 * y. Outlines have y growing downwards from the baseline, so a point
        // at y = -0.7 moves right by 0.14 and the baseline stays put.
        uprightH.applyTransform (juce::AffineTransform::shear (-0.2f, 0.0f));
        EXPECT_EQ (uprightH.getBounds(), slantedH.getBounds());
    }

    // As drawn, a vertical stem leans right: the ink of "l" starts further right
    // near its top than near its bottom, by the slant times the rows between.
    const auto draw = [] (const juce::Font& font)
    {
        return render (80, 80, [&] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawSingleLineText ("l", 30, 70);
        });
    };
    // Column of the first pixel in the row that is more than half opaque, or -1 if there is none.
    const auto stemLeft = [] (const juce::Image& image, int row)
    {
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, row).getAlpha() > 128)
                return x;
        return -1;
    };
    const auto upright = draw (Theme::font (60.0f, Weight::Regular));
    const auto italic = draw (Theme::font (60.0f, Weight::Regular, true));
    const auto stem = inkBounds (upright, 128);
    ASSERT_GT (stem.getHeight(), 30);
    // Three rows in from each end, away from the soft edge rows. getBottom() is one past the last
    // row, hence 4 and not 3.
    const int top = stem.getY() + 3, bottom = stem.getBottom() - 4;
    EXPECT_EQ (stemLeft (upright, top), stemLeft (upright, bottom));
    const auto lean = stemLeft (italic, top) - stemLeft (italic, bottom);
    // Rows 40 apart, for example, should differ by 8 px; the 1.5 allows for whole-pixel columns at
    // both ends.
    EXPECT_NEAR (lean, 0.2 * (bottom - top), 1.5);
}

TEST (Theme, MonoMapsMediumToRegularAndBlackToExtraBold)
{
    const auto& slots = Theme::faces().slots;
    // Slots 6 and 7 hold the same object, and so do 10 and 11, so Medium is compared with
    // Regular's slot and Black with ExtraBold's.
    EXPECT_EQ (faceOf (Theme::mono (12.0f, Weight::Medium)), slots[6].get());
    EXPECT_EQ (faceOf (Theme::mono (12.0f, Weight::Regular)), slots[6].get());
    EXPECT_EQ (faceOf (Theme::mono (12.0f, Weight::SemiBold)), slots[8].get());
    EXPECT_EQ (faceOf (Theme::mono (12.0f, Weight::Bold)), slots[9].get());
    EXPECT_EQ (faceOf (Theme::mono (12.0f, Weight::Black)), slots[10].get());
    EXPECT_EQ (Theme::mono (12.0f).getTypefaceName(), "JetBrains Mono");
}

TEST (Theme, FontsOfOneWeightShareOneTypeface)
{
    // The size belongs to the font and not to the typeface, so 10 and 30 px share one object.
    EXPECT_EQ (faceOf (Theme::font (10.0f, Weight::Bold)), faceOf (Theme::font (30.0f, Weight::Bold)));
    // Heavier weights really are wider: the faces are distinct, not one face renamed.
    EXPECT_LT (Theme::font (20.0f, Weight::Regular).getStringWidthFloat ("ORVANTIS"),
               Theme::font (20.0f, Weight::Black).getStringWidthFloat ("ORVANTIS"));
}

TEST (Theme, StemColoursClampOutOfRangeKinds)
{
    // Kinds below 0 take the colour of 0 and kinds above 5 that of 5: -3 gives 0xffffd14c and 9
    // gives 0xffa88fff.
    const std::pair<int, juce::uint32> table[] = {
        { -3, 0xffffd14c }, { 0, 0xffffd14c }, { 1, 0xff8cc9f2 }, { 2, 0xffff6138 },
        { 3, 0xff7de678 },  { 4, 0xfff578c7 }, { 5, 0xffa88fff }, { 9, 0xffa88fff },
    };
    for (auto [kind, argb] : table)
        EXPECT_EQ (Theme::stem ((orvantis::StemKind) kind).getARGB(), argb) << kind;
    // Ties the enum to the table: transport is 0xff8cc9f2, the colour listed for kind 1.
    EXPECT_EQ (Theme::stem (orvantis::StemKind::drums), Theme::transport);
}

//==============================================================================
struct PanelRegistry : ::testing::Test
{
    int calls = 0;
    void SetUp() override { Theme::onPanelsChanged = [this] { ++calls; }; }
    // The callback is global and captures this fixture, so it has to be cleared before the fixture
    // goes. Components local to a test body are destroyed earlier, while it is still set.
    void TearDown() override { Theme::onPanelsChanged = nullptr; }
};

TEST_F (PanelRegistry, SameRadiusIsSilentAndZeroOnUnregisteredDoesNothing)
{
    juce::Component c;
    // Radius 0 means "not a panel"; here there is nothing to remove, so nobody is told.
    Theme::markPanel (c, 0.0f);
    EXPECT_EQ (calls, 0);

    Theme::markPanel (c, 10.0f);
    EXPECT_EQ (calls, 1);
    // A difference of 0.005 counts as the same radius: no call, and the stored value stays 10.
    Theme::markPanel (c, 10.005f);
    Theme::markPanel (c, 10.0f);
    EXPECT_EQ (calls, 1);
    EXPECT_FLOAT_EQ (Theme::panelRadius (c), 10.0f);

    Theme::markPanel (c, 12.0f);
    EXPECT_EQ (calls, 2);

    Theme::markPanel (c, 0.0f);
    EXPECT_EQ (calls, 3);
    // Unregistering removes the property instead of leaving a 0 behind.
    EXPECT_FALSE (c.getProperties().contains ("orvantisPanelRadius"));

    // Unregistered: the watcher is gone, so moving it notifies nothing.
    c.setBounds (1, 2, 30, 40);
    EXPECT_EQ (calls, 3);
}

TEST_F (PanelRegistry, MovesVisibilityParentingAndDeletionNotify)
{
    juce::Component parent;
    auto child = std::make_unique<juce::Component>();
    juce::Component plain;

    Theme::markPanel (*child, 8.0f);
    // Zeroed before each step, so every event has to notify by itself. At least one call is asked
    // for, not exactly one, because one change may raise several component callbacks.
    calls = 0;

    child->setBounds (0, 0, 50, 50);
    EXPECT_GE (calls, 1);
    calls = 0;
    child->setVisible (true);  // components start hidden
    EXPECT_GE (calls, 1);
    calls = 0;
    child->setVisible (false);
    EXPECT_GE (calls, 1);
    calls = 0;
    // The child is hidden at this point; a change of parent notifies all the same.
    parent.addChildComponent (*child);
    EXPECT_GE (calls, 1);
    calls = 0;
    child.reset();
    EXPECT_GE (calls, 1);

    calls = 0;
    // plain was never marked, so its moves concern nobody.
    plain.setBounds (5, 5, 10, 10);
    EXPECT_EQ (calls, 0);
}

TEST_F (PanelRegistry, PanelPaintsAFaceAndRegisters)
{
    juce::Component c;
    c.setSize (40, 30);
    // Painting is what registers the component: one call to panel draws the face and reports the
    // new radius once.
    const auto image = render (40, 30, [&] (juce::Graphics& g) { Theme::panel (g, c, 6.0f); });
    EXPECT_EQ (calls, 1);
    EXPECT_FLOAT_EQ (Theme::panelRadius (c), 6.0f);
    EXPECT_EQ (image.getPixelAt (20, 15), Theme::face);
    // Rounded corners leave the very corner clear.
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x80);
}

TEST_F (PanelRegistry, CollectSkipsHiddenSubtreesAndKeepsZOrder)
{
    juce::Component root, outer, inner, hiddenParent, hiddenChild, sibling;
    root.setBounds (0, 0, 500, 500);
    outer.setBounds (10, 20, 200, 200);
    inner.setBounds (5, 5, 50, 50);
    hiddenParent.setBounds (300, 0, 100, 100);
    hiddenChild.setBounds (0, 0, 10, 10);
    sibling.setBounds (250, 250, 20, 20);

    root.addAndMakeVisible (outer);
    outer.addAndMakeVisible (inner);
    root.addChildComponent (hiddenParent);  // hidden
    // hiddenChild is visible in itself; only its parent is hidden, so collect has to stop at the
    // parent and not just test each panel.
    hiddenParent.addAndMakeVisible (hiddenChild);
    root.addAndMakeVisible (sibling);

    Theme::markPanel (outer, 12.0f);
    Theme::markPanel (inner, 4.0f);
    Theme::markPanel (hiddenChild, 3.0f);
    Theme::markPanel (sibling, 2.0f);

    Theme::PanelList list;
    // root was never made visible, yet its children are collected: the starting component's own
    // visibility doesn't count.
    Theme::collect (root, root, list);
    ASSERT_EQ (list.size(), 3u);
    // Bounds are relative to root and a parent comes before its children: inner at (5, 5) inside
    // outer at (10, 20) gives (15, 25). sibling was added last, so it comes last.
    EXPECT_EQ (list[0].first, juce::Rectangle<float> (10, 20, 200, 200));
    EXPECT_FLOAT_EQ (list[0].second, 12.0f);
    EXPECT_EQ (list[1].first, juce::Rectangle<float> (15, 25, 50, 50));
    EXPECT_EQ (list[2].first, juce::Rectangle<float> (250, 250, 20, 20));
}

//==============================================================================
TEST (Theme, KeyChipColoursAndDashes)
{
    struct Case { const char* key; bool chip; float hue; float saturation; };
    // The number must be 1 to 12 and gives the hue as (number - 1) / 12, so 7 gives 6 / 12 = 0.5.
    // The letter gives the saturation, 0.45 for A and 0.65 for B, and may be lower case.
    const Case cases[] = {
        { "", false, 0, 0 }, { "13A", false, 0, 0 }, { "0B", false, 0, 0 }, { "A", false, 0, 0 },
        { "1A", true, 0.0f, 0.45f }, { "7B", true, 0.5f, 0.65f }, { "8a", true, 7.0f / 12, 0.45f },
        { "12B", true, 11.0f / 12, 0.65f },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto colour = Theme::keyChipColour (c.key);
        ASSERT_EQ (colour.has_value(), c.chip);

        float used = 0;
        const auto image = render (120, 30, [&] (juce::Graphics& g) {
            used = Theme::keyChip (g, c.key, { 0, 0, 120, 30 }, juce::Justification::centredLeft);
        });
        if (! c.chip)
        {
            // Without a valid key keyChip still takes up 12 px, so a caller can go on placing
            // things after it.
            EXPECT_FLOAT_EQ (used, 12.0f);
            continue;
        }
        EXPECT_NEAR (colour->getHue(), c.hue, 0.01f);
        EXPECT_NEAR (colour->getSaturation(), c.saturation, 0.01f);
        EXPECT_NEAR (colour->getBrightness(), 0.95f, 0.01f);
        // The width used is the text's plus 14 px of padding.
        EXPECT_NEAR (used, Theme::font (11.5f, Weight::ExtraBold).getStringWidthFloat (c.key) + 14.0f, 0.01f);
        // Left-justified chip starts at the area's left and is 18 px tall, centred.
        const auto ink = inkBounds (image);
        EXPECT_EQ (ink.getX(), 0);
        EXPECT_EQ (ink.getY(), 6);
        EXPECT_EQ (ink.getHeight(), 18);
    }
}

TEST (Theme, TrackedSpacingFollowsEveryCharacterButTheLast)
{
    const auto width = [] (const juce::String& text, float spacing) {
        const auto image = render (300, 30, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            g.setFont (Theme::font (14.0f, Weight::Bold));
            Theme::tracked (g, text, { 0, 0, 300, 30 }, juce::Justification::centredLeft, spacing);
        });
        return inkBounds (image).getWidth();
    };
    EXPECT_EQ (width ("", 5.0f), 0);
    // A single character has no gap after it, so even a spacing of 40 changes nothing.
    EXPECT_EQ (width ("I", 0.0f), width ("I", 40.0f));
    // Four characters have three gaps: 3 * 10 = 30, with 1 px allowed for soft edges.
    EXPECT_NEAR (width ("IIII", 10.0f) - width ("IIII", 0.0f), 30, 1);
}

TEST (Theme, LedGlowsOnlyWhenOn)
{
    const auto on = render (20, 20, [] (juce::Graphics& g) { Theme::led (g, { 10, 10 }, true, Theme::ledGreen, 6.0f); });
    const auto off = render (20, 20, [] (juce::Graphics& g) { Theme::led (g, { 10, 10 }, false, Theme::ledGreen, 6.0f); });
    // The lamp is 6 px across around (10, 10), so it covers 7 to 13. Lit, the glow adds 3 px on
    // each side, 4 to 16, which is twice the diameter.
    EXPECT_EQ (inkBounds (on), juce::Rectangle<int> (4, 4, 12, 12));
    EXPECT_EQ (inkBounds (off), juce::Rectangle<int> (7, 7, 6, 6));
    EXPECT_EQ (on.getPixelAt (10, 10), Theme::ledGreen);
    // Unlit, the colour remains at alpha 0x33, which is 51 of 255 or 20 %.
    EXPECT_EQ (off.getPixelAt (10, 10).getAlpha(), 0x33);
}

TEST (Theme, FaceplateWithTinyRadiusStrokesSquareCorners)
{
    const auto image = render (30, 30, [] (juce::Graphics& g) { Theme::faceplate (g, { 0, 0, 30, 30 }, 0.5f); });
    // The top-left corner pixel is covered by the dark rim (no rounding).
    EXPECT_GT (image.getPixelAt (0, 0).getAlpha(), 0xc0);
    // The next pixel along the diagonal has to be nearly black too, so the rim fills the corner
    // beyond its outermost pixel.
    EXPECT_LT (image.getPixelAt (1, 1).getBrightness(), 0.1f);
}
