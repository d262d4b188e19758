/*
 * Gives stock JUCE widgets the Theme's colours, embedded fonts and rounded shapes. The constructor
 * fills the colour table that widgets look up by id; the other methods are mostly called by JUCE
 * while it paints or lays out a widget. Several of them, such as the scroll bar and tick box, take
 * colours straight from Theme or use white, so a change of look may need both places. Small
 * helpers hold the geometry and font choice that the drawing methods share.
 */
#include "ui/OrvantisLookAndFeel.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

namespace
{
juce::Colour alpha (juce::Colour c, int a)
{
    // Sets the alpha outright on a 0 to 255 scale: 0x80 is about half, 0x26 about 15 %.
    return c.withAlpha ((juce::uint8) a);
}
} // namespace

OrvantisLookAndFeel::OrvantisLookAndFeel()
{
    using namespace juce;
    const auto white = Colours::white;
    const auto clear = Colours::transparentBlack;

    // These are defaults: a colour set on a component itself takes precedence when JUCE looks up
    // the id.
    const std::pair<int, Colour> table[] = {
        { ResizableWindow::backgroundColourId, Theme::chassis },
        { PopupMenu::backgroundColourId, Theme::faceRaised },
        { PopupMenu::textColourId, white },
        { PopupMenu::highlightedBackgroundColourId, Theme::accentBlue },
        { PopupMenu::highlightedTextColourId, white },
        { TextEditor::textColourId, white },
        { TextEditor::highlightColourId, alpha (Theme::accentBlue, 0x80) },
        { TextEditor::backgroundColourId, clear },
        { TextEditor::outlineColourId, clear },
        { TextEditor::focusedOutlineColourId, clear },
        { CaretComponent::caretColourId, white },
        { ComboBox::textColourId, white },
        { ComboBox::backgroundColourId, Theme::faceRaised },
        { ComboBox::arrowColourId, Theme::label },
        { Label::textColourId, white },
        { ListBox::backgroundColourId, clear },
        { ScrollBar::thumbColourId, alpha (white, 0x40) },
        { ToggleButton::textColourId, Theme::label },
        { ToggleButton::tickColourId, white },
        { ToggleButton::tickDisabledColourId, Theme::labelDim },
        { TextButton::buttonColourId, Theme::faceRaised },
        { TextButton::textColourOffId, white },
        { Slider::thumbColourId, white },
        { Slider::trackColourId, Theme::accentBlue },
        { Slider::backgroundColourId, alpha (white, 0x26) },
        { AlertWindow::backgroundColourId, Theme::face },
        { AlertWindow::textColourId, white },
        { AlertWindow::outlineColourId, Theme::faceLine },
        { DocumentWindow::textColourId, white },
        { TooltipWindow::backgroundColourId, Theme::faceRaised },
        { TooltipWindow::textColourId, white },
        { TableHeaderComponent::textColourId, Theme::label },
        { TableHeaderComponent::backgroundColourId, Theme::face },
        { TableHeaderComponent::outlineColourId, Theme::faceLine },
        { DirectoryContentsDisplayComponent::highlightColourId, Theme::accentBlue },
        { TreeView::backgroundColourId, Theme::face },
        { ProgressBar::backgroundColourId, alpha (white, 0x1a) },
        { ProgressBar::foregroundColourId, Theme::deckB },
    };

    for (auto& [id, colour] : table)
        setColour (id, colour);
}

OrvantisLookAndFeel::~OrvantisLookAndFeel() = default;

//==============================================================================
juce::Typeface::Ptr OrvantisLookAndFeel::embeddedFaceFor (const juce::Font& font)
{
    // JUCE's default names are placeholders, not real families, so this catches fonts that ask for
    // the default sans or monospaced face. A font naming another family gets a null pointer and is
    // left to the caller's fallback.
    const auto name = font.getTypefaceName();
    const bool sans = name == juce::Font::getDefaultSansSerifFontName();
    const bool monospaced = name == juce::Font::getDefaultMonospacedFontName();
    if (! sans && ! monospaced)
        return {};

    // A bold request gets SemiBold: the interface never uses heavier default text.
    const bool bold = font.getTypefaceStyle().containsWholeWordIgnoreCase ("Bold");
    // Sans faces start at slot 0 and monospaced ones at slot 6, and the weight's enum value is the
    // offset within the group. The enum order and the slot order must therefore stay in step.
    // Styles other than bold, italic included, use the first slot of their group.
    const int slot = (monospaced ? 6 : 0) + (bold ? (int) Theme::Weight::SemiBold : 0);
    return Theme::faces().slots[slot];
}

juce::Typeface::Ptr OrvantisLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // A null face, from another family or an empty slot, falls through to JUCE's own lookup.
    if (auto face = embeddedFaceFor (font))
        return face;
    return juce::Font::getDefaultTypefaceForFont (font);
}

int OrvantisLookAndFeel::getDefaultScrollbarWidth()
{
    // drawScrollbar takes 2 px off each side, leaving a 6 px thumb whose 3 px corners make fully
    // round ends.
    return 10;
}

void OrvantisLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                         bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool)
{
    // JUCE gives the thumb's start and size along the bar's direction, so they serve as y and
    // height when vertical and as x and width when horizontal.
    const auto thumb = vertical
        ? juce::Rectangle<float> ((float) x + 2, (float) thumbStart, (float) width - 4, (float) thumbSize)
        : juce::Rectangle<float> ((float) thumbStart, (float) y + 2, (float) thumbSize, (float) height - 4);

    g.setColour (alpha (juce::Colours::white, mouseOver ? 0x59 : 0x33));
    g.fillRoundedRectangle (thumb, 3.0f);
}

void OrvantisLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                                bool highlighted, bool down)
{
    // Pressed wins over hover, since a button being clicked is usually both.
    const auto fill = down ? colour.darker (0.2f) : highlighted ? colour.brighter (0.1f) : colour;
    // The half-pixel offset centres the 1 px outline on whole pixels. An 80 px wide button gets
    // edges at 0.5 and 79.5, so the stroke covers exactly 0 to 80 and stays sharp.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (button.getWidth() - 1, 0),
                                    (float) juce::jmax (button.getHeight() - 1, 0));
    g.setColour (fill);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (Theme::faceLine);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
}

juce::Font OrvantisLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return Theme::font (13.0f, Theme::Weight::Regular);
}

juce::Rectangle<float> OrvantisLookAndFeel::tickBoxArea (float x, float y, float w, float h)
{
    // A 1 px margin all round; a box under 2 px ends up with size zero, not a negative one.
    return { x + 1, y + 1, juce::jmax (w - 2, 0.0f), juce::jmax (h - 2, 0.0f) };
}

void OrvantisLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                       bool ticked, bool, bool, bool)
{
    const auto box = tickBoxArea (x, y, w, h);
    if (ticked)
    {
        g.setColour (Theme::accentBlue);
        g.fillRoundedRectangle (box, 3.5f);
        const juce::Rectangle<float> inner (box.getX() + 1, box.getY() + 1, juce::jmax (box.getWidth() - 2, 0.0f),
                                            juce::jmax (box.getHeight() - 2, 0.0f));
        // In a tiny box the margins use up the whole area, and then the tick is left out.
        if (! inner.isEmpty())
            Icons::draw (g, Icons::Name::Check, inner, juce::Colours::white, 2.2f);
    }
    else
    {
        g.setColour (alpha (juce::Colours::white, 0x1f));
        g.fillRoundedRectangle (box, 3.5f);
    }
}

int OrvantisLookAndFeel::alertTextLeft (juce::MessageBoxIconType type)
{
    // The icon disc spans x = 24 to 58, so text starts 12 px to its right. Moving the disc in
    // drawAlertBox means changing this value too.
    return type == juce::MessageBoxIconType::NoIcon ? 0 : 70;
}

void OrvantisLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                        juce::TextLayout& layout)
{
    const auto w = (float) alert.getWidth();
    const auto h = (float) alert.getHeight();

    // Colours are looked up through the window, so one set on a single alert is respected.
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1, 0.0f), juce::jmax (h - 1, 0.0f), 12.0f, 1.0f);

    const auto type = alert.getAlertType();
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        const bool warning = type == juce::MessageBoxIconType::WarningIcon;
        // Warnings get their own colour and symbol; the other icon types share the help symbol in
        // the transport colour.
        const auto tint = warning ? Theme::fx : Theme::transport;
        g.setColour (alpha (tint, 0x29));
        g.fillEllipse (24.0f, 26.0f, 34.0f, 34.0f);
        // Icon and disc share the centre (41, 43), so they have to be moved together.
        Icons::draw (g, warning ? Icons::Name::Warning : Icons::Name::Help, { 32.0f, 34.0f, 18.0f, 18.0f }, tint, 1.8f);
    }

    const auto left = (float) alertTextLeft (type);
    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // Subtracting the left offset from the width keeps the text area's right edge at the window's
    // edge, with or without an icon.
    layout.draw (g, { left, 30.0f, w - left, h - (float) getAlertWindowButtonHeight() - 20.0f });
}

// Both overrides draw nothing, which goes with the transparent editor colours in the constructor:
// the editor shows whatever its parent painted, and any frame has to come from there.
void OrvantisLookAndFeel::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor&) {}
void OrvantisLookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

void OrvantisLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int w, int h)
{
    g.fillAll (Theme::faceRaised);
    g.setColour (Theme::faceLine);
    g.drawRect (0, 0, w, h, 1);
}

juce::Rectangle<float> OrvantisLookAndFeel::comboArrowArea (int w, int h)
{
    const auto ah = (float) juce::jmax (h - 12, 0);
    // From 24 px the arrow takes a 16 px column that ends 4 px from the right edge. A narrower box
    // uses its full width less 4 px per side: 20 px gives 12, and 8 px or less gives an empty
    // area.
    if (w >= 24)
        return { (float) w - 20, 6.0f, 16.0f, ah };
    return { 4.0f, 6.0f, (float) juce::jmax (w - 8, 0), ah };
}

void OrvantisLookAndFeel::drawComboBox (juce::Graphics& g, int w, int h, bool, int, int, int, int, juce::ComboBox& box)
{
    // Passing true counts child components as well. The label covers most of the box, and without
    // this the hover colour would vanish over the text.
    const bool over = box.isMouseOver (true);
    g.setColour (over ? Theme::faceRaised.brighter (0.08f) : Theme::faceRaised);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 6.0f);

    const auto arrow = comboArrowArea (w, h);
    // Skipped for an empty area, which comboArrowArea returns when the box is at most 8 px wide or
    // 12 px high.
    if (! arrow.isEmpty())
        Icons::draw (g, Icons::Name::UpDown, arrow, Theme::label, 1.4f);
}

juce::Font OrvantisLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Theme::font (14.0f, Theme::Weight::Regular);
}

void OrvantisLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text ends at width - 22, 2 px before the arrow column from comboArrowArea. In a 100 px
    // box that is 4 to 78, with the arrow from 80.
    label.setBounds (4, 0, box.getWidth() - 26, box.getHeight());
    const auto f = getComboBoxFont (box);
    if (label.getFont() != f)
        label.setFont (f);
}

void OrvantisLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int w, int h)
{
    g.fillAll (Theme::faceRaised);
    g.setColour (Theme::faceLine);
    g.drawRect (0, 0, w, h, 1);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (12.5f, Theme::Weight::Regular));
    // Takes up to four lines; JUCE squeezes and then shortens longer text. The margins are 6 px at
    // the sides and 3 px above and below, and the sizes are kept from going negative.
    g.drawFittedText (text, 6, 3, juce::jmax (w - 12, 0), juce::jmax (h - 6, 0), juce::Justification::centredLeft, 4);
}

void OrvantisLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.fillAll (Theme::face);
    g.setColour (Theme::faceLine);
    // Only the bottom pixel row is drawn, as a divider between the header and the rows.
    g.fillRect (0, header.getHeight() - 1, header.getWidth(), 1);
}

void OrvantisLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& name,
                                                 int, int w, int h, bool mouseOver, bool, int flags)
{
    const auto colour = mouseOver ? juce::Colours::white : Theme::label;
    g.setColour (colour);
    g.setFont (Theme::font (12.0f, Theme::Weight::SemiBold));
    g.drawText (name, 8, 0, juce::jmax (w - 16, 0), juce::jmax (h, 0), juce::Justification::centredLeft, true);

    // The sort mark is 8 px wide and centred 12 px from the right edge, so it spans width - 16 to
    // width - 8.
    const auto cx = (float) w - 12.0f;
    const auto cy = (float) h * 0.5f;
    juce::Path mark;
    // Screen y grows downwards, so cy - 3 is the tip of an upward triangle for a forwards sort;
    // the backwards one is its mirror image.
    if ((flags & juce::TableHeaderComponent::sortedForwards) != 0)
        mark.addTriangle (cx - 4, cy + 2, cx + 4, cy + 2, cx, cy - 3);
    else if ((flags & juce::TableHeaderComponent::sortedBackwards) != 0)
        mark.addTriangle (cx - 4, cy - 2, cx + 4, cy - 2, cx, cy + 3);
    // The path stays empty for a column that is not sorted.
    if (! mark.isEmpty())
        g.fillPath (mark);

    g.setColour (Theme::faceLine);
    // The column divider stops 6 px short at top and bottom: a 28 px header gets a 16 px line.
    g.fillRect (w - 1, 6, 1, h - 12);
}
