// Renders every widget state, the palette, every font weight, all icons and the
// track drawing helpers to PNG files for a person to look over. The folder is
// ORVANTIS_GALLERY_DIR when set, else "gallery" in the build folder.

#include "support/Pictures.h"
#include "ui/Buttons.h"
#include "ui/Icons.h"
#include "ui/LibraryDrawing.h"
#include "ui/OrvantisLookAndFeel.h"
#include "ui/SearchField.h"
#include "ui/SheetOverlay.h"
#include "ui/Theme.h"
#include "ui/ValueControls.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Theme::Weight;

struct Sheet
{
    juce::Image image;
    juce::Graphics g;

    Sheet (int w, int h) : image (juce::Image::ARGB, w, h, true), g (image)
    {
        // A chassis background, as the root component paints behind the panels.
        g.setGradientFill (juce::ColourGradient (Theme::chassisLight, 0, 0, Theme::chassisDark, 0, (float) h, false));
        g.fillAll();
        g.setColour (Theme::face);
        g.fillRect (10, 10, w - 20, h - 20);
    }

    void caption (const juce::String& text, int x, int y, int w = 200)
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (11.0f, Weight::Regular));
        g.drawText (text, x, y, w, 14, juce::Justification::centredLeft, true);
    }

    void place (juce::Component& c, int x, int y)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (x, y);
        g.reduceClipRegion (c.getLocalBounds());
        c.paintEntireComponent (g, true);
    }

    void save (const juce::String& name)
    {
        ASSERT_TRUE (orvantis::test::savePicture (image, name)) << name;
        EXPECT_GT (orvantis::test::galleryFolder().getChildFile (name).getSize(), 1000) << name;
    }
};

/** The pixel at (x, y) is `expected`, within `tolerance` per channel: the sheets
    are for a person to look over, and these checks are what a drawing fault
    must not get past. */
void expectPixel (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
{
    const auto p = image.getPixelAt (x, y);
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    EXPECT_TRUE (near (p.getRed(), expected.getRed()) && near (p.getGreen(), expected.getGreen())
                 && near (p.getBlue(), expected.getBlue()))
        << "pixel (" << x << ", " << y << ") is " << p.toDisplayString (false) << ", expected "
        << expected.toDisplayString (false);
}

/** How far a pixel is from a colour: the largest difference of one channel. */
int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

/** The rightmost column of `area` holding a pixel that differs from the
    background by more than `threshold`, or -1. */
int inkRight (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int threshold = 24)
{
    for (int x = area.getRight() - 1; x >= area.getX(); --x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (distance (image.getPixelAt (x, y), background) > threshold)
                return x;
    return -1;
}

/** The total difference from the background over an area: how much ink it holds. */
double inkSum (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += distance (image.getPixelAt (x, y), background);
    return sum;
}

/** The pixel of `area` furthest from the background: the ink's own colour
    wherever a stroke covers a whole pixel. */
juce::Colour strongestInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    juce::Colour best = background;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), background) > distance (best, background))
                best = image.getPixelAt (x, y);
    return best;
}

void expectInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, juce::Colour expected,
                int tolerance = 6)
{
    const auto ink = strongestInk (image, area, background);
    EXPECT_LE (distance (ink, expected), tolerance)
        << "strongest ink in " << area.toString() << " is " << ink.toDisplayString (false) << ", expected "
        << expected.toDisplayString (false);
}

/** An icon drawn into `area` shows exactly its own shape: every pixel the
    stroked (or filled) outline covers whole, with a pixel to spare (curves are
    flattened a little differently for drawing), is `colour`, and every pixel it
    misses by half a pixel is `background`. */
void expectIcon (const juce::Image& image, Icons::Name name, juce::Rectangle<float> area, juce::Colour colour,
                 juce::Colour background, float thickness, int minimumWhollyInside = 0, int margin = 3)
{
    auto outline = Icons::path (name);
    outline.applyTransform (Icons::fitTransform (area));
    if (! Icons::isFilled (name))
    {
        const auto scale = juce::jmin (area.getWidth(), area.getHeight()) / 24.0f;
        juce::Path stroked;
        juce::PathStrokeType (Icons::strokeWidth (thickness, scale), juce::PathStrokeType::curved,
                              juce::PathStrokeType::rounded).createStrokedPath (stroked, outline);
        outline = stroked;
    }

    int inside = 0, wrongInside = 0, wrongOutside = 0;
    const auto pixels = area.getSmallestIntegerContainer().expanded (margin);
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
        for (int x = pixels.getX(); x < pixels.getRight(); ++x)
        {
            // A 7 x 7 grid over the pixel grown by a whole pixel (inside) and the
            // middle 5 x 5 of it, the pixel grown by half a pixel (outside).
            int hits = 0, nearHits = 0;
            for (int i = 0; i < 7; ++i)
                for (int j = 0; j < 7; ++j)
                {
                    const bool in = outline.contains ((float) x - 1.0f + 0.5f * (float) i, (float) y - 1.0f + 0.5f * (float) j);
                    hits += in ? 1 : 0;
                    nearHits += in && i > 0 && i < 6 && j > 0 && j < 6 ? 1 : 0;
                }
            const auto p = image.getPixelAt (x, y);
            if (hits == 49)
            {
                ++inside;
                wrongInside += distance (p, colour) > 3 ? 1 : 0;
            }
            else if (nearHits == 0)
            {
                wrongOutside += distance (p, background) > 3 ? 1 : 0;
            }
        }
    EXPECT_EQ (wrongInside, 0) << "icon " << (int) name << ": pixels inside its shape in another colour";
    EXPECT_EQ (wrongOutside, 0) << "icon " << (int) name << ": ink outside its shape";
    EXPECT_GE (inside, minimumWhollyInside) << "icon " << (int) name;
}

void setButtonState (juce::Button& b, juce::Button::ButtonState s) { b.setState (s); }

const char* buttonStateNames[] = { "normal", "hover", "pressed" };

orvantis::Waveform syntheticWave (double seconds, double pps)
{
    // A recognisable shape: kick-like low pulses on the beat (120 BPM), a mid
    // swell, sparse highs, a breakdown in the middle third.
    orvantis::Waveform w;
    w.pointsPerSecond = pps;
    const auto n = (int) (seconds * pps);
    w.low.resize ((size_t) n);
    w.mid.resize ((size_t) n);
    w.high.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto t = i / pps;
        const auto beatPhase = std::fmod (t, 0.5) / 0.5;
        const bool breakdown = t > seconds / 3 && t < seconds / 2;
        w.low[(size_t) i] = breakdown ? 0.1f : (float) (0.95 * std::exp (-beatPhase * 5.0) + 0.1);
        w.mid[(size_t) i] = (float) (0.45 + 0.25 * std::sin (t * 0.7));
        w.high[(size_t) i] = (float) (0.25 + 0.2 * std::sin (t * 13.0) * std::sin (t * 0.3));
    }
    return w;
}
} // namespace

struct Gallery : ::testing::Test
{
    OrvantisLookAndFeel lf;
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lf); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
};

TEST_F (Gallery, PaletteAndStems)
{
    Sheet s (900, 360);
    const std::pair<const char*, juce::Colour> palette[] = {
        { "chassis", Theme::chassis }, { "chassisDark", Theme::chassisDark }, { "chassisLight", Theme::chassisLight },
        { "face", Theme::face }, { "faceRaised", Theme::faceRaised }, { "faceLine", Theme::faceLine },
        { "label", Theme::label }, { "labelDim", Theme::labelDim }, { "deckA", Theme::deckA }, { "deckB", Theme::deckB },
        { "transport", Theme::transport }, { "fx", Theme::fx }, { "ledRed", Theme::ledRed }, { "ledGreen", Theme::ledGreen },
        { "ring", Theme::ring }, { "accentBlue", Theme::accentBlue },
    };
    int i = 0;
    for (auto& [name, colour] : palette)
    {
        const int x = 20 + (i % 8) * 108, y = 20 + (i / 8) * 100;
        s.g.setColour (juce::Colours::white);
        s.g.fillRect (x, y, 100, 60);  // white under faceLine shows its alpha
        s.g.setColour (juce::Colours::black);
        s.g.fillRect (x + 50, y, 50, 60);
        s.g.setColour (colour);
        s.g.fillRect (x, y, 100, 60);
        s.caption (name, x, y + 62, 100);
        s.caption (juce::String::toHexString ((int) colour.getARGB()), x, y + 76, 100);
        ++i;
    }
    for (int k = 0; k < 6; ++k)
    {
        const auto kind = (orvantis::StemKind) k;
        const int x = 20 + k * 140, y = 240;
        s.g.setColour (Theme::stem (kind));
        s.g.fillRoundedRectangle ((float) x, (float) y, 130, 50, 8);
        s.caption (juce::String (orvantis::stemRawValue (kind)), x, y + 54, 130);
    }
    s.save ("palette.png");

    // Every swatch over white and over black (which shows a colour's alpha), and
    // every stem colour in the middle of its chip.
    i = 0;
    for (auto& [name, colour] : palette)
    {
        SCOPED_TRACE (name);
        const int x = 20 + (i % 8) * 108, y = 20 + (i / 8) * 100;
        expectPixel (s.image, x + 25, y + 30, juce::Colours::white.overlaidWith (colour));
        expectPixel (s.image, x + 75, y + 30, juce::Colours::black.overlaidWith (colour));
        ++i;
    }
    for (int k = 0; k < 6; ++k)
        expectPixel (s.image, 20 + k * 140 + 65, 265, Theme::stem ((orvantis::StemKind) k), 1);
}

TEST_F (Gallery, Fonts)
{
    Sheet s (1000, 640);
    const char* weights[] = { "Regular", "Medium", "SemiBold", "Bold", "ExtraBold", "Black" };
    const auto sample = juce::String::fromUTF8 ("Deep House 8A 124.0 BPM \xe2\x80\x94 Ag");
    for (int w = 0; w < 6; ++w)
    {
        s.g.setColour (juce::Colours::white);
        s.g.setFont (Theme::font (22.0f, (Weight) w));
        s.g.drawText (juce::String ("Inter ") + weights[w] + ": " + sample,
                      20, 20 + w * 34, 960, 30, juce::Justification::centredLeft);
        s.g.setColour (Theme::transport);
        s.g.setFont (Theme::mono (18.0f, (Weight) w));
        s.g.drawText (juce::String ("Mono w") + juce::String (w) + ": 12:34 -3.2 dB 0123456789 8A",
                      20, 240 + w * 28, 960, 26, juce::Justification::centredLeft);
    }
    s.g.setColour (juce::Colours::white);
    s.g.setFont (Theme::font (26.0f, Weight::Black, true));
    s.g.drawText ("ORVANTIS Black Italic (top bar)", 20, 420, 600, 34, juce::Justification::centredLeft);
    s.g.setFont (Theme::font (26.0f, Weight::ExtraBold, true));
    s.g.drawText ("ExtraBold italic -> Black Italic", 20, 458, 600, 34, juce::Justification::centredLeft);
    s.g.setFont (Theme::font (22.0f, Weight::Regular, true));
    s.g.drawText ("Regular with the italic flag", 20, 496, 600, 34, juce::Justification::centredLeft);
    // JUCE's default fonts, resolved by the look and feel onto the embedded faces.
    s.g.setFont (juce::Font (20.0f));
    s.g.drawText ("Default sans (look and feel) Regular", 20, 540, 600, 28, juce::Justification::centredLeft);
    s.g.setFont (juce::Font (20.0f, juce::Font::bold));
    s.g.drawText ("Default sans bold -> SemiBold", 20, 570, 600, 28, juce::Justification::centredLeft);
    s.g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 18.0f, 0));
    s.g.drawText ("Default mono 0123456789", 20, 600, 600, 28, juce::Justification::centredLeft);
    s.save ("fonts.png");

    // Each Inter line ends where its own face says its text ends: heavier faces
    // are wider, so a line drawn in the wrong weight ends elsewhere. The glyphs'
    // side bearings and the italics' slant move the ink a few pixels.
    const auto expectLine = [&] (const juce::String& text, const juce::Font& font, int y, int h, juce::Colour colour)
    {
        SCOPED_TRACE (text);
        const juce::Rectangle<int> band (20, y, 960, h);
        EXPECT_NEAR (inkRight (s.image, band, Theme::face), 20.0f + font.getStringWidthFloat (text), 4.0f);
        expectInk (s.image, band, Theme::face, colour);
    };
    for (int w = 0; w < 6; ++w)
        expectLine (juce::String ("Inter ") + weights[w] + ": " + sample, Theme::font (22.0f, (Weight) w),
                    20 + w * 34, 30, juce::Colours::white);
    expectLine ("ORVANTIS Black Italic (top bar)", Theme::font (26.0f, Weight::Black, true), 420, 34, juce::Colours::white);
    expectLine ("ExtraBold italic -> Black Italic", Theme::font (26.0f, Weight::Black, true), 458, 34, juce::Colours::white);
    expectLine ("Regular with the italic flag", Theme::font (22.0f, Weight::Regular, true), 496, 34, juce::Colours::white);
    // JUCE's default names land on the embedded faces: sans on Inter Regular, its
    // bold on SemiBold, mono on JetBrains Mono.
    expectLine ("Default sans (look and feel) Regular", Theme::font (20.0f), 540, 28, juce::Colours::white);
    expectLine ("Default sans bold -> SemiBold", Theme::font (20.0f, Weight::SemiBold), 570, 28, juce::Colours::white);
    expectLine ("Default mono 0123456789", Theme::mono (18.0f), 600, 28, juce::Colours::white);

    // The mono lines all have one width: their weights show as ink instead.
    // Medium draws Regular's face and Black ExtraBold's, so those pairs match.
    double ink[6];
    for (int w = 0; w < 6; ++w)
    {
        const juce::Rectangle<int> band (20, 240 + w * 28, 960, 26);
        ink[w] = inkSum (s.image, band, Theme::face);
        expectInk (s.image, band, Theme::face, Theme::transport);
    }
    EXPECT_NEAR (ink[1] / ink[0], 1.0, 0.02);
    EXPECT_GT (ink[2] / ink[1], 1.05);
    EXPECT_GT (ink[3] / ink[2], 1.05);
    EXPECT_GT (ink[4] / ink[3], 1.05);
    EXPECT_NEAR (ink[5] / ink[4], 1.0, 0.02);
}

TEST_F (Gallery, Icons)
{
    Sheet s (1040, 420);
    for (int i = 0; i < Icons::numIcons; ++i)
    {
        const int col = i % 10, row = i / 10;
        const int x = 20 + col * 100, y = 20 + row * 130;
        Icons::draw (s.g, (Icons::Name) i, { (float) x, (float) y, 16, 16 }, Theme::label, 1.6f);
        Icons::draw (s.g, (Icons::Name) i, { (float) x + 22, (float) y, 24, 24 }, Theme::label, 1.6f);
        s.g.setColour (juce::Colours::white.withAlpha (0.08f));
        s.g.drawRect (x, y + 30, 72, 72);
        Icons::draw (s.g, (Icons::Name) i, { (float) x, (float) y + 30, 72, 72 }, Theme::transport, 1.6f);
        s.caption (juce::String (i), x, y + 104, 90);
    }
    s.save ("icons.png");

    // Every icon, at each size, is its own shape in its own colour and nothing
    // else; the 72 px one has solid strokes to check the colour on.
    for (int i = 0; i < Icons::numIcons; ++i)
    {
        SCOPED_TRACE (i);
        const auto name = (Icons::Name) i;
        const int x = 20 + (i % 10) * 100, y = 20 + (i / 10) * 130;
        expectIcon (s.image, name, { (float) x, (float) y, 16, 16 }, Theme::label, Theme::face, 1.6f);
        expectIcon (s.image, name, { (float) x + 22, (float) y, 24, 24 }, Theme::label, Theme::face, 1.6f);
        // Inside its cell's outline.
        expectIcon (s.image, name, { (float) x, (float) y + 30, 72, 72 }, Theme::transport, Theme::face, 1.6f, 1, -1);
        EXPECT_GT (inkSum (s.image, { x, y, 16, 16 }, Theme::face), 200.0);
    }
}

TEST_F (Gallery, Buttons)
{
    Sheet s (1100, 560);
    int y = 20;
    const juce::Button::ButtonState states[] = { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown };

    ChromeButton import ("Import", Icons::Name::Plus);
    ChromeButton exportB ("Export", Icons::Name::Export, Theme::fx);
    ChromeButton split ("Split stems");
    ChromeButton disabled ("Search", Icons::Name::Search);
    disabled.setEnabled (false);
    int chromeX[4] {};
    for (int st = 0; st < 3; ++st)
    {
        int x = 20, k = 0;
        for (auto* b : { &import, &exportB, &split, &disabled })
        {
            b->setSize (b->idealWidth(), 30);
            setButtonState (*b, states[st]);
            s.place (*b, x, y);
            chromeX[k++] = x;
            x += b->getWidth() + 14;
        }
        s.caption (buttonStateNames[st], x, y + 8);
        y += 40;
    }

    ScreenTab library ("Library", Icons::Name::Library, Theme::deckA);
    ScreenTab mix ("Mix editor", Icons::Name::Mix, Theme::deckA);
    ScreenTab live ("Live decks", Icons::Name::Decks, Theme::deckB);
    library.selected = true;
    int tabX[3] {};
    for (int st = 0; st < 3; ++st)
    {
        int x = 20, k = 0;
        for (auto* t : { &library, &mix, &live })
        {
            t->setSize (t->idealWidth(), 34);
            setButtonState (*t, states[st]);
            s.place (*t, x, y);
            tabX[k++] = x;
            x += t->getWidth() + 8;
        }
        s.caption (juce::String (buttonStateNames[st]) + " (Library selected)", x + 10, y + 10, 300);
        y += 44;
    }

    HelpButton help ("getting-started");
    SettingsGearButton gear;
    int x = 20;
    for (int st = 0; st < 2; ++st)
    {
        for (auto* b : std::initializer_list<juce::Button*> { &help, &gear })
        {
            b->setSize (28, 28);
            setButtonState (*b, states[st]);
            s.place (*b, x, y);
            x += 36;
        }
    }
    s.caption ("help, gear: normal then hover", x, y + 7, 260);
    y += 44;

    RoundButton play (Icons::Name::Play, Theme::transport);
    RoundButton playLit (Icons::Name::Play, Theme::transport);
    playLit.lit = true;
    RoundButton pause (Icons::Name::Pause, Theme::transport);
    pause.ring = true;
    RoundButton record (Icons::Name::Dot, juce::Colour (0xffff4d4d));
    RoundButton recordLit (Icons::Name::Dot, juce::Colour (0xffff4d4d));
    recordLit.lit = true;
    recordLit.ring = true;
    RoundButton cue (Icons::Name::Headphones, Theme::fx);
    x = 40;
    for (auto* b : { &play, &playLit, &pause, &record, &recordLit, &cue })
    {
        b->setSize (56, 56);
        s.place (*b, x, y + 10);
        x += 90;
    }
    RoundButton pressed (Icons::Name::Play, Theme::transport);
    pressed.setSize (56, 56);
    setButtonState (pressed, juce::Button::buttonDown);
    s.place (pressed, x, y + 10);
    s.caption ("round: plain, lit, ring, record, record lit+ring, cue, pressed", 20, y + 76, 500);
    y += 100;

    IconButton add (Icons::Name::Plus, Theme::label);
    IconButton stop (Icons::Name::Stop, Theme::ledRed);
    LinkButton reset ("Reset all to 100%", Theme::transport, 11.0f);
    Stepper stepper;
    x = 20;
    juce::Rectangle<int> smallAt[3][4];
    for (int st = 0; st < 3; ++st)
    {
        add.setSize (28, 28);
        stop.setSize (28, 28);
        reset.setSize (120, 20);
        stepper.setSize (20, 30);
        int k = 0;
        for (auto* b : std::initializer_list<juce::Button*> { &add, &stop, &reset, &stepper })
        {
            setButtonState (*b, states[st]);
            s.place (*b, x, y + (b == &reset ? 4 : 0));
            smallAt[st][k++] = b->getLocalBounds().withPosition (x, y + (b == &reset ? 4 : 0));
            x += b->getWidth() + 12;
        }
        x += 30;
    }
    s.caption ("icon buttons, link, stepper: normal / hover / pressed", 20, y + 36, 400);
    s.save ("buttons.png");

    namespace Colours = juce::Colours;
    // Chrome buttons: a white-to-colour gradient down the face (sampled in the
    // middle row, left of the label), a white veil on hover, pressed shrunk away
    // from the edge, disabled at 45 % opacity.
    const auto gradientAt = [] (juce::Colour c, float t) { return Colours::white.interpolatedWith (c, t); };
    const auto middle = gradientAt (Theme::fx, (15.5f - 1.0f) / 28.0f);
    const int rowY[3] = { 20, 60, 100 };
    expectPixel (s.image, chromeX[1] + 6, rowY[0] + 15, middle, 5);
    expectPixel (s.image, chromeX[1] + 6, rowY[1] + 15, middle.overlaidWith (Colours::white.withAlpha ((juce::uint8) 0x26)), 5);
    expectPixel (s.image, chromeX[0] + 6, rowY[0] + 15, gradientAt (juce::Colour (0xffebebeb), 0.5f), 5);
    for (int st = 0; st < 3; ++st)
    {
        SCOPED_TRACE (buttonStateNames[st]);
        expectPixel (s.image, chromeX[3] + 6, rowY[st] + 15,
                     Theme::face.overlaidWith (gradientAt (juce::Colour (0xffebebeb), 0.5f).withAlpha (0.45f)), 5);
        // Two pixels in: the face itself, or the pressed button's black edge.
        const auto edge = s.image.getPixelAt (chromeX[1] + 2, rowY[st] + 15).getBrightness();
        if (st == 2)
            EXPECT_LT (edge, 0.3f);
        else
            EXPECT_GT (edge, 0.8f);
    }

    // Screen tabs: the selected one raised with a full dot in its colour, the
    // others flat with a faint dot, a faint veil on hover (the pressed state
    // counts as hovered).
    const int tabY[3] = { 140, 184, 228 };
    const auto veil = Theme::face.overlaidWith (Colours::white.withAlpha ((juce::uint8) 0x0a));
    for (int st = 0; st < 3; ++st)
    {
        SCOPED_TRACE (buttonStateNames[st]);
        expectPixel (s.image, tabX[0] + 8, tabY[st] + 17, Theme::faceRaised);
        expectPixel (s.image, tabX[1] + 8, tabY[st] + 17, st == 0 ? Theme::face : veil);
        expectPixel (s.image, tabX[2] + 8, tabY[st] + 17, st == 0 ? Theme::face : veil);
        if (st == 2)
            continue;  // pressed: shrunk, the dots move
        expectPixel (s.image, tabX[0] + 15, tabY[st] + 16, Theme::deckA);
        expectPixel (s.image, tabX[1] + 15, tabY[st] + 16, (st == 0 ? Theme::face : veil).overlaidWith (Theme::deckA.withAlpha ((juce::uint8) 0x33)));
        expectPixel (s.image, tabX[2] + 15, tabY[st] + 16, (st == 0 ? Theme::face : veil).overlaidWith (Theme::deckB.withAlpha ((juce::uint8) 0x33)));
    }

    // Help and gear: a faint disc, brighter on hover (left of the glyph).
    const int discY = 272;
    for (int k = 0; k < 4; ++k)
        expectPixel (s.image, 20 + 36 * k + 5, discY + 14, Theme::face.overlaidWith (Colours::white.withAlpha (k < 2 ? 0.08f : 0.16f)));

    // Round buttons (56 px at y 326): only the lit ones glow into the corners;
    // a ring shows in the button's colour where the others are black; pressed,
    // the button shrinks away from its edge.
    const int roundY = 326;
    // The glow is sampled just outside the black rim, towards the corner (7, 7);
    // the rim's top row is where a ring shows.
    const auto glow = [&] (int k) { return s.image.getPixelAt (40 + 90 * k + 7, roundY + 7); };
    const auto top = [&] (int k) { return s.image.getPixelAt (40 + 90 * k + 28, roundY); };
    expectPixel (s.image, 40 + 7, roundY + 7, Theme::face);                       // play
    EXPECT_GT (distance (glow (1), Theme::face), 12) << "lit play glows";
    EXPECT_GT (glow (1).getBlue(), glow (1).getRed() + 10);
    expectPixel (s.image, 40 + 90 * 3 + 7, roundY + 7, Theme::face);              // record
    EXPECT_GT (glow (4).getRed(), glow (4).getBlue() + 30) << "lit record glows red";
    expectPixel (s.image, 40 + 28, roundY, Colours::black);                       // play: no ring
    EXPECT_LE (distance (top (2), Theme::transport), 3) << "pause's ring";
    EXPECT_LE (distance (top (4), juce::Colour (0xffff4d4d)), 3) << "lit record's ring";
    expectPixel (s.image, 40 + 90 * 6 + 28, roundY, Theme::face);                 // pressed

    // Icon buttons, link and stepper: brighter on hover and while pressed, the
    // link darker while pressed. The stop icon is filled: its colour shows whole.
    for (int st = 0; st < 3; ++st)
    {
        SCOPED_TRACE (buttonStateNames[st]);
        expectInk (s.image, smallAt[st][1], Theme::face, st == 0 ? Theme::ledRed : Theme::ledRed.brighter (0.3f), 3);
        expectInk (s.image, smallAt[st][2], Theme::face,
                   st == 0 ? Theme::transport : st == 1 ? Theme::transport.brighter (0.3f) : Theme::transport.darker (0.3f), 12);
    }
    const auto plusInk = [&] (int st) { return inkSum (s.image, smallAt[st][0], Theme::face); };
    EXPECT_GT (plusInk (1), plusInk (0) * 1.04);  // label 0xc7 to 0xd4 over the face
    const auto stepperInk = [&] (int st) { return strongestInk (s.image, smallAt[st][3], Theme::face).getBrightness(); };
    EXPECT_GT (stepperInk (1), stepperInk (0) + 0.05f);
    EXPECT_GT (stepperInk (2), stepperInk (0) + 0.05f);
}

TEST_F (Gallery, ValueControls)
{
    Sheet s (900, 360);
    int x = 20;
    struct K { const char* name; double lo, hi, v; };
    const K knobs[] = { { "Hi", -1, 1, 0 }, { "Mid", -1, 1, -1 }, { "Low", -1, 1, 1 }, { "Filter", -1, 1, 0.4 },
                        { "Cue mix", 0, 1, 0 }, { "Phones", 0, 1, 0.75 }, { "", 0, 1, 0.5 } };
    for (auto k : knobs)
    {
        Knob knob (k.name, { k.lo, k.hi });
        knob.setValue (k.v);
        knob.setSize (60, 60);
        s.place (knob, x, 20);
        x += 70;
    }
    Knob small ("Filter", { -1, 1 });
    small.setSize (60, 40);
    s.place (small, x, 30);
    s.caption ("knobs: centre, min, max, 0.4, 0 of 0..1, 0.75, unlabelled, 60x40", 20, 86, 600);

    // The pointer at both ends of the travel (-135 and +135 degrees): 8 px from the
    // centre towards the lower left for the minimum ("Mid", the second knob),
    // towards the lower right for the maximum ("Low", the third); the other side
    // is the dark face. Centres: (x + 30, 20 + (60 - 14) / 2).
    const auto brightness = [&] (int px, int py) { return s.image.getPixelAt (px, py).getBrightness(); };
    EXPECT_GT (brightness (114, 48), 0.9f) << "minimum points lower left";
    EXPECT_LT (brightness (125, 48), 0.5f);
    EXPECT_GT (brightness (195, 48), 0.9f) << "maximum points lower right";
    EXPECT_LT (brightness (184, 48), 0.5f);

    Segmented two ({ "General", "MIDI" });
    Segmented three ({ "Library", "Suggestions", "Mix" });
    three.selected = 1;
    Segmented last ({ "4 stems", "6 stems", "Auto" });
    last.selected = 2;
    two.setSize (240, 32);
    three.setSize (360, 32);
    last.setSize (300, 28);
    s.place (two, 20, 120);
    s.place (three, 280, 120);
    s.place (last, 20, 170);
    s.caption ("segmented: first, middle, last selected", 340, 176, 300);

    // The selected segment is filled with the accent, the others show the track.
    const auto track = Theme::face.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    expectPixel (s.image, 20 + 10, 120 + 5, Theme::accentBlue);           // "General", selected
    expectPixel (s.image, 20 + 130, 120 + 5, track);                      // "MIDI"
    expectPixel (s.image, 280 + 10, 120 + 5, track);                      // "Library"
    expectPixel (s.image, 280 + 130, 120 + 5, Theme::accentBlue);         // "Suggestions", selected
    expectPixel (s.image, 20 + 210, 170 + 5, Theme::accentBlue);          // "Auto", selected
    expectPixel (s.image, 20 + 110, 170 + 5, track);                      // "6 stems"

    int y = 220;
    for (auto [v, active] : { std::pair { 0.0, true }, { 0.25, true }, { 0.5, false }, { 1.0, true }, { 0.7, false } })
    {
        AmountBar bar;
        bar.colour = Theme::fx;
        bar.value = v;
        bar.active = active;
        bar.setSize (160, 16);
        s.place (bar, 20, y);
        s.caption (juce::String (v, 2) + (active ? " active" : " inactive"), 190, y + 1);
        y += 24;
    }
    s.save ("controls.png");
}

TEST_F (Gallery, ThemeHelpers)
{
    Sheet s (960, 420);
    juce::Component panelHost;
    panelHost.setSize (300, 120);
    {
        juce::Graphics::ScopedSaveState st (s.g);
        s.g.setOrigin (20, 20);
        Theme::panel (s.g, panelHost, 12.0f);
    }
    Theme::faceplate (s.g, { 340, 20, 200, 120 }, 0.5f);
    s.caption ("panel r12, faceplate r0.5", 20, 144);

    int x = 580;
    for (auto c : { Theme::ledRed, Theme::ledGreen, Theme::fx, Theme::transport })
    {
        Theme::led (s.g, { (float) x, 40 }, true, c, 8);
        Theme::led (s.g, { (float) x, 70 }, false, c, 8);
        x += 30;
    }
    s.caption ("LEDs: on (top), off", 560, 90);

    // Lit: the colour itself with a glow round it; unlit: a faint dot, no glow.
    x = 580;
    for (auto c : { Theme::ledRed, Theme::ledGreen, Theme::fx, Theme::transport })
    {
        expectPixel (s.image, x, 40, c);
        expectPixel (s.image, x + 5, 40, Theme::face.overlaidWith (c.withAlpha ((juce::uint8) 0x59)));
        expectPixel (s.image, x, 70, Theme::face.overlaidWith (c.withAlpha ((juce::uint8) 0x33)));
        expectPixel (s.image, x + 5, 70, Theme::face);
        x += 30;
    }

    Theme::silk (s.g, "Filter", { 560, 110, 120, 14 }, juce::Justification::centredLeft, Theme::label);
    Theme::silk (s.g, "cue mix", { 700, 110, 120, 14 }, juce::Justification::centred, Theme::labelDim);
    s.g.setColour (juce::Colours::white);
    s.g.setFont (Theme::font (14, Weight::Bold));
    Theme::tracked (s.g, "TRACKED 3PX", { 560, 130, 300, 20 }, juce::Justification::centredLeft, 3.0f);

    float cx = 20;
    int y = 190;
    for (int n = 1; n <= 12; ++n)
        for (auto mode : { "A", "B" })
        {
            const auto key = juce::String (n) + mode;
            cx += Theme::keyChip (s.g, key, { cx, (float) y, 60, 24 }, juce::Justification::centredLeft) + 6;
            if (cx > 880) { cx = 20; y += 30; }
        }
    cx = 20;
    y += 40;
    for (auto bad : { "", "13A", "0B", "A", "8a" })
    {
        cx += Theme::keyChip (s.g, bad, { cx, (float) y, 60, 24 }, juce::Justification::centredLeft) + 10;
    }
    s.caption ("key chips: 1A..12B; then empty, 13A, 0B, A (dashes) and 8a", 20, y + 30, 600);
    s.save ("theme.png");
}

TEST_F (Gallery, LookAndFeelWidgets)
{
    Sheet s (1000, 560);

    juce::ComboBox combo;
    combo.addItem ("44100 Hz", 1);
    combo.addItem ("48000 Hz", 2);
    combo.setSelectedId (2, juce::dontSendNotification);
    combo.setSize (180, 30);
    s.place (combo, 20, 20);
    juce::ComboBox narrow;
    narrow.setSize (20, 30);
    s.place (narrow, 220, 20);

    juce::ToggleButton on ("Analyse on import"), off ("Send usage statistics");
    on.setToggleState (true, juce::dontSendNotification);
    on.setSize (220, 24);
    off.setSize (220, 24);
    s.place (on, 260, 20);
    s.place (off, 260, 48);

    juce::TextButton ok ("OK"), cancel ("Cancel");
    ok.setSize (90, 30);
    cancel.setSize (90, 30);
    cancel.setState (juce::Button::buttonOver);
    s.place (ok, 500, 20);
    s.place (cancel, 600, 20);

    juce::TableHeaderComponent header;
    header.addColumn ("Title", 1, 260);
    header.addColumn ("Artist", 2, 200);
    header.addColumn ("BPM", 3, 80);
    header.addColumn ("A very long column name that will not fit", 4, 120);
    header.setSortColumnId (3, true);
    header.setSize (660, 28);
    s.place (header, 20, 90);

    juce::ScrollBar bar (true);
    bar.setRangeLimits (0, 100);
    bar.setCurrentRange (30, 20);
    bar.setSize (10, 160);
    s.place (bar, 700, 90);

    {
        // Tooltips and menus fill their whole window: clip to the size they get.
        juce::Graphics::ScopedSaveState st (s.g);
        s.g.setOrigin (20, 140);
        s.g.reduceClipRegion (0, 0, 260, 26);
        lf.drawTooltip (s.g, "Hi: drag to turn, double-click to reset", 260, 26);
    }
    {
        juce::Graphics::ScopedSaveState st (s.g);
        s.g.setOrigin (20, 180);
        s.g.reduceClipRegion (0, 0, 200, 90);
        lf.drawPopupMenuBackground (s.g, 200, 90);
        lf.drawPopupMenuItem (s.g, { 0, 4, 200, 26 }, false, true, false, false, false, "Split stems", {}, nullptr, nullptr);
        lf.drawPopupMenuItem (s.g, { 0, 30, 200, 26 }, false, true, true, false, false, "Show in folder", {}, nullptr, nullptr);
        lf.drawPopupMenuItem (s.g, { 0, 56, 200, 26 }, false, true, false, true, false, "Analysed", {}, nullptr, nullptr);
    }
    {
        juce::Graphics::ScopedSaveState st (s.g);
        s.g.setOrigin (20, 290);
        s.g.reduceClipRegion (0, 0, 260, 60);
        lf.drawTooltip (s.g, "A long tooltip that keeps going: line one, line two, line three, line four, "
                             "line five, line six, line seven, line eight", 260, 60);
    }
    // Alert windows are not shown here: an AlertWindow is a desktop window from
    // its constructor, and JUCE 7.0.5 dies with BadAtom creating a window on an X
    // server where no window manager ever interned WM_PROTOCOLS (a bare Xvfb).
    s.save ("lookandfeel.png");

    namespace Colours = juce::Colours;
    // Combo box: raised face above its text, the up/down arrow in the label colour.
    expectPixel (s.image, 120, 23, Theme::faceRaised);
    expectInk (s.image, { 20 + 160, 20 + 6, 16, 18 }, Theme::faceRaised, Theme::label, 30);
    expectInk (s.image, { 24, 20, 100, 30 }, Theme::faceRaised, Colours::white, 30);  // "48000 Hz"
    // Tick boxes: the ticked one filled with the accent, the other a faint square.
    const juce::Rectangle<int> tickOn (260 + 5, 20 + 5, 14, 14), tickOff (260 + 5, 48 + 5, 14, 14);
    EXPECT_GT (inkSum (s.image, tickOn, Theme::accentBlue), 0.0);
    int accentPixels = 0;
    for (int y = tickOn.getY(); y < tickOn.getBottom(); ++y)
        for (int x = tickOn.getX(); x < tickOn.getRight(); ++x)
            accentPixels += distance (s.image.getPixelAt (x, y), Theme::accentBlue) <= 3 ? 1 : 0;
    EXPECT_GT (accentPixels, 60);
    expectPixel (s.image, tickOff.getX() + 2, tickOff.getCentreY(), Theme::face.overlaidWith (Colours::white.withAlpha ((juce::uint8) 0x1f)));
    expectInk (s.image, tickOff, Theme::face, Theme::face.overlaidWith (Colours::white.withAlpha ((juce::uint8) 0x1f)), 3);
    // Text buttons: raised face, a little brighter under the mouse.
    expectPixel (s.image, 500 + 8, 20 + 6, Theme::faceRaised);
    expectPixel (s.image, 600 + 8, 20 + 6, Theme::faceRaised.brighter (0.1f));
    // Table header: the face with a line along its bottom; the sort mark of the
    // BPM column (third, x 460..540 of the header) points up; the long name is
    // cut short of the column's right edge.
    expectPixel (s.image, 20 + 300, 90 + 3, Theme::face);
    expectPixel (s.image, 20 + 300, 90 + 27, Theme::face.overlaidWith (Theme::faceLine));
    expectPixel (s.image, 20 + 460 + 80 - 12, 90 + 14 + 1, Theme::label);
    expectPixel (s.image, 20 + 460 + 80 - 12, 90 + 14 - 6, Theme::face);
    expectInk (s.image, { 20 + 8, 90, 100, 27 }, Theme::face, Theme::label, 30);                 // "Title"
    EXPECT_LT (inkRight (s.image, { 20 + 540, 90, 119, 27 }, Theme::face), 20 + 540 + 112);
    EXPECT_GT (inkRight (s.image, { 20 + 540, 90, 119, 27 }, Theme::face), 20 + 540 + 60);
    // Scroll bar: the thumb over 30..50 of 0..100 (its middle at 40 %), nothing on the track.
    expectPixel (s.image, 705, 90 + 64, Theme::face.overlaidWith (Colours::white.withAlpha ((juce::uint8) 0x33)));
    expectPixel (s.image, 705, 90 + 10, Theme::face);
    expectPixel (s.image, 705, 90 + 150, Theme::face);
    // Tooltips: raised face, outline, white text; menu: the highlighted item in
    // the accent, the others on the raised face.
    expectPixel (s.image, 20 + 3, 140 + 3, Theme::faceRaised);
    expectPixel (s.image, 20, 140 + 10, Theme::faceRaised.overlaidWith (Theme::faceLine));
    expectInk (s.image, { 26, 143, 248, 20 }, Theme::faceRaised, Colours::white, 30);
    expectPixel (s.image, 20 + 190, 180 + 5 + 3, Theme::faceRaised);
    expectPixel (s.image, 20 + 190, 180 + 31 + 3, Theme::accentBlue);
    expectPixel (s.image, 20 + 190, 180 + 57 + 3, Theme::faceRaised);
    expectInk (s.image, { 20 + 2, 180 + 31, 180, 24 }, Theme::accentBlue, Colours::white, 30);
    // The long tooltip wraps onto more than one line inside its box.
    int inkRows = 0;
    for (int y = 290 + 3; y < 290 + 57; ++y)
        inkRows += inkRight (s.image, { 26, y, 248, 1 }, Theme::faceRaised) >= 0 ? 1 : 0;
    EXPECT_GT (inkRows, 16);
}

TEST_F (Gallery, SheetAndSearch)
{
    Sheet s (1000, 620);
    juce::Component window;
    window.setBounds (0, 0, 960, 580);
    window.setVisible (true);

    struct Content : juce::Component
    {
        SearchField search { "Search settings" };
        SearchField filled { "Search title, artist or key" };
        Content()
        {
            addAndMakeVisible (search);
            addAndMakeVisible (filled);
            filled.getEditor().setText ("8A deep", false);
        }
        void resized() override
        {
            search.setBounds (20, 20, 300, 30);
            filled.setBounds (20, 64, 300, 30);
        }
        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colours::white.withAlpha (0.06f));
            g.fillRoundedRectangle (18, 20, 304, 30, 8);
            g.fillRoundedRectangle (18, 64, 304, 30, 8);
            Theme::silk (g, "Settings", { 20, 110, 200, 14 }, juce::Justification::centredLeft, Theme::labelDim);
        }
    };
    auto content = std::make_unique<Content>();
    content->setSize (700, 400);
    SheetOverlay overlay (window, std::move (content));

    juce::Graphics::ScopedSaveState st (s.g);
    s.g.setOrigin (20, 20);
    s.g.setColour (Theme::chassis);
    s.g.fillRect (window.getLocalBounds());
    s.g.setColour (juce::Colours::white);
    s.g.setFont (Theme::font (30, Weight::Black));
    s.g.drawText ("window underneath", 30, 30, 400, 40, juce::Justification::centredLeft);
    overlay.paintEntireComponent (s.g, true);
    s.save ("sheet.png");

    namespace Colours = juce::Colours;
    // The window is dimmed everywhere outside the sheet, its white text included;
    // the sheet (700 x 400 in a 960 x 580 window: x 130, y 60, drawn at +20) is
    // the face, with its own fields on it.
    const auto dim = Colours::black.withAlpha ((juce::uint8) 0x73);
    expectPixel (s.image, 30, 580, Theme::chassis.overlaidWith (dim));
    expectPixel (s.image, 970, 40, Theme::chassis.overlaidWith (dim));
    expectInk (s.image, { 50, 50, 300, 40 }, Theme::chassis.overlaidWith (dim), Colours::white.overlaidWith (dim), 8);
    const juce::Point<int> sheet (20 + 130, 20 + 60);
    expectPixel (s.image, sheet.x + 500, sheet.y + 300, Theme::face);
    expectPixel (s.image, sheet.x + 350, sheet.y + 10, Theme::face);
    // The fields' backing, the search icons, the placeholder in the dim label
    // colour and the typed text in white.
    const auto field = Theme::face.overlaidWith (Colours::white.withAlpha (0.06f));
    expectPixel (s.image, sheet.x + 310, sheet.y + 35, field);
    expectInk (s.image, { sheet.x + 20, sheet.y + 26, 18, 18 }, field, Theme::labelDim, 30);
    expectInk (s.image, { sheet.x + 48, sheet.y + 20, 260, 30 }, field, Theme::labelDim, 30);
    expectInk (s.image, { sheet.x + 48, sheet.y + 64, 260, 30 }, field, Colours::white, 30);
    // The sheet's shadow falls below it, onto the dimmed window.
    EXPECT_LT (s.image.getPixelAt (sheet.x + 350, sheet.y + 400 + 8).getBrightness(),
               Theme::chassis.overlaidWith (dim).getBrightness() - 0.05f);
}

TEST_F (Gallery, TrackDrawing)
{
    Sheet s (1640, 700);
    const auto wave = syntheticWave (600, 50);
    orvantis::BeatGrid grid;
    grid.bpm = 120;
    grid.firstBeat = 0.0;

    LibraryDrawing::waveform (s.g, wave, { 20, 20, 1600, 120 }, Theme::deckA, 55.0, 10.0, grid, 60.0);
    s.caption ("deck window: 10 s around 1:00, grid, playhead centred", 20, 142, 500);
    LibraryDrawing::waveform (s.g, wave, { 20, 170, 1600, 120 }, Theme::deckB, 0.0, 0.0, grid, 250.0);
    s.caption ("whole track (10 min): grid too dense, playhead at 4:10", 20, 292, 500);
    LibraryDrawing::waveform (s.g, wave, { 20, 320, 780, 80 }, Theme::deckA, 55.0, 10.0, grid, 60.0, { 0.0f, 1.0f, 1.0f });
    s.caption ("low killed", 20, 402);
    LibraryDrawing::waveform (s.g, wave, { 840, 320, 780, 80 }, Theme::deckA, -4.0, 12.0, grid, 2.0, { 1.0f, 1.0f, 2.5f });
    s.caption ("window from -4 s, highs x2.5", 840, 402);
    LibraryDrawing::waveform (s.g, {}, { 20, 430, 780, 40 }, Theme::deckA, 0.0, 0.0, {}, {});
    s.caption ("empty, whole track: centre line", 20, 472);
    LibraryDrawing::waveform (s.g, {}, { 840, 430, 780, 40 }, Theme::deckA, 0.0, 10.0, grid, 5.0);
    s.caption ("no points, windowed: grid and playhead", 840, 472);

    int x = 20;
    for (auto [playing, hover] : { std::pair { false, false }, { false, true }, { true, false } })
    {
        LibraryDrawing::previewButton (s.g, { (float) x, 500, 28, 28 }, playing, hover);
        x += 40;
    }
    s.caption ("preview: idle, hover, playing", 20, 532);

    orvantis::Track t;
    t.title = "Night Drive (Extended Mix) with a title long enough to shorten";
    t.artist = "Orvantis Test Artist";
    s.g.drawImageAt (LibraryDrawing::dragImage (t, 1.0).getImage(), 300, 500);
    orvantis::Track noArtist;
    noArtist.title = "Tempo only";
    noArtist.bpm = 124.0;
    s.g.drawImageAt (LibraryDrawing::dragImage (noArtist, 1.0).getImage(), 560, 500);
    orvantis::Track bare;
    bare.title = "Nothing known";
    s.g.drawImageAt (LibraryDrawing::dragImage (bare, 1.0).getImage(), 820, 500);
    s.g.drawImageAt (LibraryDrawing::dragImage (t, 2.0).getImage(), 1080, 500);
    s.caption ("drag images: artist, tempo, dash; scale 2", 300, 545, 400);

    s.g.setColour (juce::Colours::white);
    s.g.setFont (Theme::mono (16));
    juce::String clocks;
    for (auto sec : { 0.0, 59.99, 61.0, 3600.0 })
        clocks << LibraryDrawing::clock (sec) << "   ";
    s.g.drawText (clocks, 20, 640, 600, 24, juce::Justification::centredLeft);
    s.save ("track.png");

    namespace Colours = juce::Colours;
    const auto low = Theme::deckA.withAlpha ((juce::uint8) 0xe6);
    const auto mid = Colours::white.withAlpha ((juce::uint8) 0x8c);
    const auto high = Theme::transport.withAlpha ((juce::uint8) 0xcc);
    // Deck window (55..65 s over 1600 px, 160 px a second, centre row 80). At
    // 55.0125 s (column 2, clear of the beat line at 55 s) the kick is at its
    // peak: the low band reaches 57 px from the centre, the mids (at most 0.7
    // of 0.7 x 60 px) 29 px, the highs (at most 0.45 of 0.45 x 60 px) 12 px.
    // So 40 px up only the low band shows, 20 px up low and mid, at the centre
    // all three, each in its own colour over the one below.
    expectPixel (s.image, 22, 80 - 40, Theme::face.overlaidWith (low));
    expectPixel (s.image, 22, 80 + 40, Theme::face.overlaidWith (low));
    expectPixel (s.image, 22, 80 - 20, Theme::face.overlaidWith (low).overlaidWith (mid));
    expectPixel (s.image, 22, 80, Theme::face.overlaidWith (low).overlaidWith (mid).overlaidWith (high));
    expectPixel (s.image, 22, 80 - 59, Theme::face);
    // A beat line at 55.5 s (x 100), faint, through the empty rows.
    EXPECT_GT (s.image.getPixelAt (100, 21).getBrightness(), Theme::face.getBrightness() + 0.02f);
    // The playhead in the window's middle, over everything.
    expectPixel (s.image, 819, 25, Theme::ledRed);
    expectPixel (s.image, 820, 80, Theme::ledRed);

    // Whole track in the deck B colour: the playhead at 250 of 600 s; in the
    // breakdown (200..300 s, low at 0.1) no low band 40 px up; outside it, the kick.
    expectPixel (s.image, 20 + 1600 * 250 / 600, 175, Theme::ledRed);
    const auto lowB = Theme::deckB.withAlpha ((juce::uint8) 0xe6);
    expectPixel (s.image, 20 + 1600 * 240 / 600, 230 - 40, Theme::face);
    EXPECT_LE (distance (strongestInk (s.image, { 20 + 10, 230 - 40, 200, 1 }, Theme::face), Theme::face.overlaidWith (lowB)), 2);

    // Low killed (centre row 360): nothing 30 px from the centre, where only the
    // low band reaches; the mids (17.6 px and more here) still drawn 10 px up.
    // Sampled between the beat lines at 55 and 55.5 s (x 20 and 59).
    EXPECT_EQ (inkRight (s.image, { 25, 360 - 32, 30, 4 }, Theme::face, 3), -1);
    expectInk (s.image, { 25, 360 - 10, 30, 1 }, Theme::face, Theme::face.overlaidWith (mid), 2);

    // Empty whole track: only the faint centre line; windowed without points:
    // grid lines and the playhead.
    EXPECT_EQ (inkRight (s.image, { 20, 430, 780, 18 }, Theme::face, 1), -1);
    EXPECT_GT (inkSum (s.image, { 20, 449, 780, 2 }, Theme::face), 780.0);
    expectPixel (s.image, 840 + 390 - 1, 450, Theme::ledRed);

    // Preview buttons: the disc at 55 %, 70 % and full strength, beside the icon.
    const float strengths[] = { 0.55f, 0.7f, 1.0f };
    for (int k = 0; k < 3; ++k)
        expectPixel (s.image, 20 + 40 * k + 4, 514, Theme::face.overlaidWith (Theme::transport.withAlpha (strengths[k])));

    // Drag images: a raised card; the title in white, the second line no brighter
    // than the label colour.
    const auto card = Theme::face.overlaidWith (Theme::faceRaised.withAlpha ((juce::uint8) 0xf2));
    expectPixel (s.image, 300 + 6, 500 + 20, card);
    expectInk (s.image, { 300 + 13, 500 + 5, 214, 17 }, card, Colours::white, 30);
    expectInk (s.image, { 300 + 13, 500 + 23, 214, 12 }, card, Theme::label, 30);
}
