#pragma once

#include "library/StemKind.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

/** The look of the program: palette, stem colours, the embedded fonts, and the
    drawing helpers every screen shares (faceplates, LEDs, silk-screen labels,
    key chips), with the registry of panels that the chassis draws shadows for.
    Message thread only. */
namespace Theme
{

// The palette. Painting code takes colours only from these and from stem().
extern const juce::Colour chassis;       // red chassis band, top bar, fader caps
extern const juce::Colour chassisDark;   // bottom of the chassis gradient, window background
extern const juce::Colour chassisLight;  // top of the chassis gradient, cap highlights
extern const juce::Colour face;          // panel face, sheets, pads
extern const juce::Colour faceRaised;    // buttons, rows, menus, tooltips on a face
extern const juce::Colour faceLine;      // hairlines on a face (white at alpha 0x17)
extern const juce::Colour label;         // primary text and icons
extern const juce::Colour labelDim;      // secondary text, placeholders
extern const juce::Colour deckA;
extern const juce::Colour deckB;
extern const juce::Colour transport;     // transport and preview controls
extern const juce::Colour fx;            // effects, hot cues, emphasised actions
extern const juce::Colour ledRed;        // red LEDs and playheads
extern const juce::Colour ledGreen;
extern const juce::Colour ring;          // jog wheel ring
extern const juce::Colour accentBlue;    // selection and focus

/** Text weights; the values index the face table. */
enum class Weight : int { Regular = 0, Medium = 1, SemiBold = 2, Bold = 3, ExtraBold = 4, Black = 5 };

/** The embedded typefaces. Slots 0-5 Inter by weight, 6-11 JetBrains Mono by
    weight (Medium reuses Regular, Black reuses ExtraBold), 12 Inter Black Italic.
    `slanted` holds Inter Regular to Bold slanted (JUCE 7 draws no italic of its
    own), each drawing the outlines of its upright slot. */
struct Faces
{
    static constexpr int numSlots = 13;
    static constexpr int numSlanted = 4;
    juce::Typeface::Ptr slots[numSlots];
    juce::Typeface::Ptr slanted[numSlanted];
};

/** The shared face table, built on first use. */
const Faces& faces();

/** Inter at the given height (ascent plus descent, logical pixels). Italic with
    ExtraBold or Black gives the real Black Italic face; any other italic is the
    embedded upright face slanted, its style carrying JUCE's italic flag. */
juce::Font font (float height, Weight weight = Weight::Regular, bool italic = false);

/** JetBrains Mono for numbers, times and codes. */
juce::Font mono (float height, Weight weight = Weight::Regular);

/** The colour of a stem kind; values outside the enumeration are clamped. */
juce::Colour stem (orvantis::StemKind kind);

//==============================================================================
/** Called whenever a registered panel appears, moves, resizes, hides or dies.
    Runs synchronously, possibly while a component is being deleted: the
    installed function may only schedule work (a repaint). */
extern std::function<void()> onPanelsChanged;

/** A recessed panel face in the rectangle. */
void faceplate (juce::Graphics&, juce::Rectangle<float> bounds, float radius);

/** Registers the component as a panel and paints a faceplate over its bounds.
    Panels call this first thing in paint(). */
void panel (juce::Graphics&, juce::Component&, float radius);

/** Registers (radius > 0) or unregisters (radius <= 0) a panel. A change below
    0.01 px does nothing, so calling it from every paint is free. */
void markPanel (juce::Component&, float radius);

/** The radius a component is registered with, 0 when it is not a panel. */
float panelRadius (const juce::Component&);

using PanelList = std::vector<std::pair<juce::Rectangle<float>, float>>;

/** Appends the visible registered panels under `parent`, in `root` coordinates,
    depth first in z-order (a panel precedes the panels inside it). */
void collect (juce::Component& root, juce::Component& parent, PanelList& out);

/** A round LED; when on, a soft glow under the dot. */
void led (juce::Graphics&, juce::Point<float> centre, bool on, juce::Colour colour, float diameter);

/** Text with extra spacing after every character but the last, in the current
    font and colour, always vertically centred in the area. */
void tracked (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
              juce::Justification, float spacing);

/** A small upper-case tracked label, like silk-screen lettering. */
void silk (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
           juce::Justification, juce::Colour colour, float size = 9.0f);

/** A Camelot key ("8A", "12B") as a coloured pill; a missing or invalid key as a
    dim dash. Returns the width used. */
float keyChip (juce::Graphics&, const juce::String& key, juce::Rectangle<float> area, juce::Justification);

/** The chip colour of a Camelot key, or nothing when the key is missing or invalid. */
std::optional<juce::Colour> keyChipColour (const juce::String& key);

} // namespace Theme
