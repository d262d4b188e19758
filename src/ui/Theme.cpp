/*
 * Supplies the colours, fonts and shared drawing routines of the interface, and tracks which
 * components are panels. Fonts come from a table of embedded typefaces built on first request;
 * font() and mono() turn a weight into a slot of it and fall back to JUCE's defaults when a slot
 * is null. A panel registers itself while painting: its radius is stored in the component's own
 * properties and one shared listener watches it. Changes reach onPanelsChanged, after which
 * collect() can read the current panels back from the component tree.
 */
#include "ui/Theme.h"

#include "ui/FontData.h"

namespace Theme
{

const juce::Colour chassis      { 0xffd61217 };
const juce::Colour chassisDark  { 0xff85080d };
const juce::Colour chassisLight { 0xffff5c57 };
const juce::Colour face         { 0xff141417 };
const juce::Colour faceRaised   { 0xff212124 };
const juce::Colour faceLine     { 0x17ffffff };
const juce::Colour label        { 0xffc7c7c7 };
const juce::Colour labelDim     { 0xff808080 };
const juce::Colour deckA        { 0xffff6138 };
const juce::Colour deckB        { 0xff7de678 };
const juce::Colour transport    { 0xff8cc9f2 };
const juce::Colour fx           { 0xfffaa63d };
const juce::Colour ledRed       { 0xffff291f };
const juce::Colour ledGreen     { 0xff4cf259 };
const juce::Colour ring         { 0xff6b809e };
const juce::Colour accentBlue   { 0xff2f7cf6 };

// Empty until something installs a function, so it is tested before each call.
std::function<void()> onPanelsChanged;

namespace
{
// The property holds the corner radius as a double; a component without it is not a panel.
const juce::Identifier panelKey { "orvantisPanelRadius" };

juce::Typeface::Ptr load (const char* data, int size)
{
    // A null result leaves the slot empty, which fromSlot() and buildFaces() both test for.
    if (data == nullptr || size <= 0)
        return {};
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

// An embedded upright face drawn with a slant. JUCE 7 cannot slant a font when
// it draws it, and setting a font's italic flag drops its typeface: the font is
// then looked up again by name, which finds whatever "Inter Italic" the system
// has, or nothing. This face keeps the embedded outlines and metrics, and its
// style name carries the italic flag.
class SlantedTypeface final : public juce::Typeface
{
public:
    // The upright face must not be null, as it is dereferenced here. The base class is initialised
    // before the member, so the name and style are read before the pointer is moved away.
    explicit SlantedTypeface (juce::Typeface::Ptr uprightFace)
        : juce::Typeface (uprightFace->getName(), styleFor (*uprightFace)), upright (std::move (uprightFace))
    {
    }

    float getAscent() const override                { return upright->getAscent(); }
    float getDescent() const override               { return upright->getDescent(); }
    float getHeightToPointsFactor() const override  { return upright->getHeightToPointsFactor(); }
    // Widths and glyph positions stay those of the upright face: slanting moves points sideways
    // but leaves the advances alone, so layout matches the upright text.
    float getStringWidth (const juce::String& text) override { return upright->getStringWidth (text); }
    bool isHinted() const override                  { return upright->isHinted(); }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        upright->getGlyphPositions (text, glyphs, xOffsets);
    }

    bool getOutlineForGlyph (int glyph, juce::Path& path) override
    {
        if (! upright->getOutlineForGlyph (glyph, path))
            return false;
        // Outlines are in units of the font height with the baseline at y = 0 and
        // y negative above it: shear the top to the right by about 11 degrees.
        path.applyTransform (juce::AffineTransform::shear (-slant, 0.0f));
        return true;
    }

    // Sideways shift per unit of height: a point at y = -0.7 moves right by 0.14, while points on
    // the baseline stay put.
    static constexpr float slant = 0.2f;

private:
    // "Medium" becomes "Medium Italic", while "Regular" or an empty style becomes plain "Italic".
    static juce::String styleFor (const juce::Typeface& face)
    {
        const auto style = face.getStyle().trim();
        return style.isEmpty() || style.equalsIgnoreCase ("Regular") ? juce::String ("Italic") : style + " Italic";
    }

    juce::Typeface::Ptr upright;
};

Faces buildFaces()
{
    using namespace BinaryData;
    Faces f;
    f.slots[0] = load (InterRegular_ttf, InterRegular_ttfSize);
    f.slots[1] = load (InterMedium_ttf, InterMedium_ttfSize);
    f.slots[2] = load (InterSemiBold_ttf, InterSemiBold_ttfSize);
    f.slots[3] = load (InterBold_ttf, InterBold_ttfSize);
    f.slots[4] = load (InterExtraBold_ttf, InterExtraBold_ttfSize);
    f.slots[5] = load (InterBlack_ttf, InterBlack_ttfSize);
    f.slots[12] = load (InterBlackItalic_ttf, InterBlackItalic_ttfSize);

    auto monoRegular = load (JetBrainsMonoRegular_ttf, JetBrainsMonoRegular_ttfSize);
    auto monoExtraBold = load (JetBrainsMonoExtraBold_ttf, JetBrainsMonoExtraBold_ttfSize);
    f.slots[6] = monoRegular;
    f.slots[7] = monoRegular;
    f.slots[8] = load (JetBrainsMonoSemiBold_ttf, JetBrainsMonoSemiBold_ttfSize);
    f.slots[9] = load (JetBrainsMonoBold_ttf, JetBrainsMonoBold_ttfSize);
    f.slots[10] = monoExtraBold;
    f.slots[11] = monoExtraBold;

    // Only slots 0 to 3 get a slanted partner, since font() uses slot 12 for the heavier italics.
    // A slot that failed to load is skipped, because the constructor needs a face, and its partner
    // stays null.
    for (int w = 0; w < Faces::numSlanted; ++w)
        if (f.slots[w] != nullptr)
            f.slanted[w] = new SlantedTypeface (f.slots[w]);
    return f;
}

// Clamping keeps a value cast from outside the enumeration from indexing past a family's six
// slots.
int weightIndex (Weight w)
{
    return juce::jlimit (0, 5, (int) w);
}

// A face that failed to load falls back to JUCE's own default of the same kind,
// so text still shows rather than nothing.
juce::Font fromSlot (int slot, float height, bool monospaced)
{
    // A font made from a typeface starts at JUCE's default height, so the requested one is applied
    // afterwards.
    if (auto tf = faces().slots[slot])
        return juce::Font (tf).withHeight (height);

    return juce::Font (monospaced ? juce::Font::getDefaultMonospacedFontName()
                                  : juce::Font::getDefaultSansSerifFontName(),
                       height, juce::Font::plain);
}

// Holds no state of its own, so one instance can listen to every panel.
struct PanelWatcher final : juce::ComponentListener
{
    void componentMovedOrResized (juce::Component&, bool, bool) override     { notify(); }
    void componentVisibilityChanged (juce::Component&) override              { notify(); }
    void componentParentHierarchyChanged (juce::Component&) override         { notify(); }
    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        notify();
    }

    static void notify()
    {
        if (onPanelsChanged)
            onPanelsChanged();
    }
};

// markPanel() must add and remove the same listener object, hence a single instance for the whole
// program.
PanelWatcher& watcher()
{
    static PanelWatcher w;
    return w;
}
} // namespace

// The faces go with JUCE's other shared objects when the program shuts down:
// a plain static would hold their glyph caches past the leak detector's check.
struct FaceTable final : juce::DeletedAtShutdown
{
    // Resets the singleton pointer, which would otherwise still point at the deleted table.
    ~FaceTable() override { clearSingletonInstance(); }

    const Faces faces = buildFaces();

    // False lets getInstance() build a new table if one is requested after deletion.
    JUCE_DECLARE_SINGLETON (FaceTable, false)
};

JUCE_IMPLEMENT_SINGLETON (FaceTable)

const Faces& faces()
{
    return FaceTable::getInstance()->faces;
}

juce::Font font (float height, Weight weight, bool italic)
{
    const auto w = weightIndex (weight);
    // Bold italic has w = 3 and takes slanted[3]; ExtraBold italic has w = 4 and takes slot 12.
    // The slanted lookup below therefore stays within its four entries.
    const bool blackItalic = italic && w >= (int) Weight::ExtraBold;
    auto f = fromSlot (blackItalic ? 12 : w, height, false);

    if (italic && ! blackItalic)
    {
        if (auto slanted = faces().slanted[w])
            return juce::Font (slanted).withHeight (height);
        // Reached only when no slanted face exists; the flag then makes JUCE look for an italic by
        // name.
        f.setStyleFlags (f.getStyleFlags() | juce::Font::italic);
    }

    return f;
}

juce::Font mono (float height, Weight weight)
{
    // The monospaced slots follow the six Inter ones: Bold is 6 + 3 = 9.
    return fromSlot (6 + weightIndex (weight), height, true);
}

juce::Colour stem (orvantis::StemKind kind)
{
    // Indexed by the numeric value of the kind, so the order here must follow the enumeration.
    static const juce::Colour table[6] = {
        juce::Colour (0xffffd14c), juce::Colour (0xff8cc9f2), juce::Colour (0xffff6138),
        juce::Colour (0xff7de678), juce::Colour (0xfff578c7), juce::Colour (0xffa88fff)
    };
    return table[juce::jlimit (0, 5, (int) kind)];
}

//==============================================================================
void faceplate (juce::Graphics& g, juce::Rectangle<float> r, float radius)
{
    g.setColour (face);
    g.fillRoundedRectangle (r, radius);

    // The stroke is 1.5 wide and centred on its path. Insetting the path by half of that keeps the
    // line inside the rectangle, and the radius shrinks by the same amount so the corners stay
    // parallel.
    const juce::Rectangle<float> outline (r.getX() + 0.75f, r.getY() + 0.75f,
                                          juce::jmax (0.0f, r.getWidth() - 1.5f),
                                          juce::jmax (0.0f, r.getHeight() - 1.5f));
    g.setGradientFill (juce::ColourGradient (juce::Colours::black, r.getX(), r.getY(),
                                             juce::Colours::white.withAlpha ((juce::uint8) 0x1f),
                                             r.getX(), r.getBottom(), false));
    g.drawRoundedRectangle (outline, juce::jmax (0.0f, radius - 0.75f), 1.5f);
}

float panelRadius (const juce::Component& c)
{
    if (auto* v = c.getProperties().getVarPointer (panelKey))
        return (float) (double) *v;
    return 0.0f;
}

void markPanel (juce::Component& c, float radius)
{
    const auto current = panelRadius (c);
    // panel() comes through here on every paint. Without this exit each paint would notify, and a
    // handler that repaints would set off the next one.
    if (std::abs (current - radius) < 0.01f)
        return;

    // Only the step from unregistered to registered adds the listener: going from 0 to 14 adds it,
    // from 14 to 10 just replaces the stored radius.
    if (current <= 0.0f)
        c.addComponentListener (&watcher());

    if (radius > 0.0f)
    {
        c.getProperties().set (panelKey, (double) radius);
    }
    else
    {
        c.getProperties().remove (panelKey);
        c.removeComponentListener (&watcher());
    }

    if (onPanelsChanged)
        onPanelsChanged();
}

void panel (juce::Graphics& g, juce::Component& c, float radius)
{
    markPanel (c, radius);
    faceplate (g, juce::Rectangle<float> (0.0f, 0.0f, (float) c.getWidth(), (float) c.getHeight()), radius);
}

void collect (juce::Component& root, juce::Component& parent, PanelList& out)
{
    for (auto* child : parent.getChildren())
    {
        // Skips the whole subtree, since children of a hidden component are not shown either.
        if (! child->isVisible())
            continue;

        const auto radius = panelRadius (*child);
        if (radius > 0.0f)
            out.emplace_back (root.getLocalArea (child, child->getLocalBounds()).toFloat(), radius);

        collect (root, *child, out);
    }
}

void led (juce::Graphics& g, juce::Point<float> centre, bool on, juce::Colour colour, float d)
{
    // The glow reaches 3 pixels beyond the dot on each side, so a lit LED of diameter 8 covers 14
    // and needs that room around it.
    const juce::Rectangle<float> dot (centre.x - d / 2, centre.y - d / 2, d, d);
    if (on)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x59));
        g.fillEllipse (dot.expanded (3.0f));
        g.setColour (colour);
        g.fillEllipse (dot);
    }
    else
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x33));
        g.fillEllipse (dot);
    }
}

void tracked (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
              juce::Justification just, float spacing)
{
    if (text.isEmpty())
        return;

    const auto f = g.getCurrentFont();
    juce::GlyphArrangement glyphs;
    float x = 0.0f;

    // Each character is laid out alone: the spacing replaces kerning.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto one = juce::String::charToString (p.getAndAdvance());
        glyphs.addLineOfText (f, one, x, 0.0f);

        // Measured separately from x = 0, with whitespace included, so that a space also moves the
        // next character on.
        juce::GlyphArrangement single;
        single.addLineOfText (f, one, 0.0f, 0.0f);
        x += single.getBoundingBox (0, -1, true).getWidth() + spacing;
    }

    // The loop adds spacing after the last character too. Widths 5, 6 and 5 with spacing 2 leave x
    // at 22, and the visible text is 20 wide.
    const auto total = juce::jmax (0.0f, x - spacing);
    float startX = area.getX();
    if (just.testFlags (juce::Justification::horizontallyCentred))
        startX = area.getCentreX() - total / 2;
    else if (just.testFlags (juce::Justification::right))
        startX = area.getRight() - total;

    const auto ascent = f.getAscent();
    const auto descent = f.getHeight() - ascent;
    // Centres ascent plus descent, not the baseline: with ascent 12, descent 4 and an area 20
    // high, the baseline lies 14 below the top, leaving 2 free above and below.
    const auto baseline = area.getY() + area.getHeight() / 2 + (ascent - descent) / 2;

    // The glyphs were laid out from the origin, so the start position and baseline serve directly
    // as offsets.
    glyphs.moveRangeOfGlyphs (0, -1, startX, baseline);
    glyphs.draw (g);
}

void silk (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
           juce::Justification just, juce::Colour colour, float size)
{
    g.setColour (colour);
    g.setFont (font (size, Weight::ExtraBold));
    // The spacing grows with the letters: 1.17 at size 9, 2.34 at size 18. The font has to be set
    // first because tracked() measures with the current one.
    tracked (g, text.toUpperCase(), area, just, 1.17f * size / 9.0f);
}

std::optional<juce::Colour> keyChipColour (const juce::String& key)
{
    if (key.isEmpty())
        return {};

    // The number is everything before the last character: "12B" gives 12, while a lone "A" gives 0
    // and is rejected.
    const auto n = key.dropLastCharacters (1).getIntValue();
    if (n < 1 || n > 12)
        return {};

    const auto minor = key.endsWithIgnoreCase ("A");
    // Twelve numbers share the hue circle evenly, so "8A" gets hue 7/12. Both letters of a number
    // share that hue and differ in saturation.
    return juce::Colour::fromHSV ((float) (n - 1) / 12.0f, minor ? 0.45f : 0.65f, 0.95f, 1.0f);
}

float keyChip (juce::Graphics& g, const juce::String& key, juce::Rectangle<float> area, juce::Justification just)
{
    const auto colour = keyChipColour (key);
    if (! colour)
    {
        g.setColour (labelDim);
        g.setFont (font (13.0f, Weight::Regular));
        g.drawText (juce::String::fromUTF8 ("\xe2\x80\x94"), area, just, false);
        return 12.0f;
    }

    const auto f = font (11.5f, Weight::ExtraBold);
    g.setFont (f);
    // Leaves 7 pixels on either side of the text; the pill is 18 high with radius 9, so its ends
    // are half circles.
    const auto width = f.getStringWidthFloat (key) + 14.0f;

    float x = area.getCentreX() - width / 2;
    if (just.testFlags (juce::Justification::left))
        x = area.getX();
    else if (just.testFlags (juce::Justification::right))
        x = area.getRight() - width;

    const juce::Rectangle<float> chip (x, area.getCentreY() - 9.0f, width, 18.0f);
    g.setColour (*colour);
    g.fillRoundedRectangle (chip, 9.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    g.drawText (key, chip, juce::Justification::centred, false);
    return width;
}

} // namespace Theme
