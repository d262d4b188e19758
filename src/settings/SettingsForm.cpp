/*
 * Lays out and paints a column of settings rows, and supplies the switch, text field and link that
 * sections put in them. The add methods only append a row and, for controls, a child; positions
 * come later, when the form gets its size and resized runs. resized and paint each walk the rows
 * from y 0 and add rowHeight, so both must keep using the same heights or text and controls drift
 * apart. paint also relies on the control widths that resized has set.
 */
#include "settings/SettingsForm.h"

#include "platform/Opener.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
    constexpr int margin = 14;

    // Used both to measure a note in rowHeight and to draw it in paint, so the reserved height
    // matches the wrapped lines as long as both pass the same width.
    juce::TextLayout noteLayout (const juce::String& text, float width)
    {
        juce::AttributedString s;
        s.setJustification (juce::Justification::topLeft);
        s.setWordWrap (juce::AttributedString::byWord);
        s.append (text, Theme::font (12.0f, Theme::Weight::Regular), Theme::labelDim);
        juce::TextLayout layout;
        // A form narrower than its two margins would ask for a negative width; 1 px is the floor.
        layout.createLayout (s, juce::jmax (width, 1.0f));
        return layout;
    }
}

//==============================================================================
SettingsForm::SettingsForm() = default;

SettingsForm::~SettingsForm()
{
    // Deleting an owned control also detaches it from this form, so it happens while the form is
    // still a live component. The rows may then hold dangling pointers, which are dropped without
    // being followed.
    owned.clear();
    rows.clear();
}

// The row stores only the control's address, so the control must live as long as the form is laid
// out or painted: a member of the section, or an entry in owned.
void SettingsForm::addRow (const juce::String& label, juce::Component& control, int width, int height)
{
    Row row;
    row.label = label;
    row.component = &control;
    row.width = width;
    row.height = height;
    rows.push_back (std::move (row));
    addAndMakeVisible (control);
}

// The function is kept and called later from paint, so whatever it captures must outlive the
// form's last paint, and a changed value appears only after a repaint.
void SettingsForm::addValue (const juce::String& label, std::function<juce::String()> value, juce::Colour colour)
{
    Row row;
    row.label = label;
    row.height = 44;
    row.value = std::move (value);
    row.valueColour = colour;
    rows.push_back (std::move (row));
}

void SettingsForm::addControl (juce::Component& control, int height, int width)
{
    Row row;
    row.component = &control;
    row.width = width;
    row.height = height;
    // Tells resized to start the control at the left margin instead of placing it at the right of
    // a label.
    row.fullWidth = true;
    rows.push_back (std::move (row));
    addAndMakeVisible (control);
}

void SettingsForm::addNote (const juce::String& text)
{
    Row row;
    row.note = text;
    rows.push_back (std::move (row));
}

int SettingsForm::rowHeight (const Row& row, int formWidth) const
{
    // An empty note has the default height 0 and so takes no space.
    if (row.note.isEmpty())
        return row.height;
    const auto layout = noteLayout (row.note, (float) (formWidth - 2 * margin));
    // Text 28.3 px tall gives 29 + 16 = 45.
    return (int) std::ceil (layout.getHeight()) + 16;
}

int SettingsForm::totalHeight (int formWidth) const
{
    int sum = 0;
    for (const auto& row : rows)
        sum += rowHeight (row, formWidth);
    return sum;
}

// Must run again after rows are added to a form that already has its size, since adding does not
// place the control.
void SettingsForm::resized()
{
    const int W = getWidth();
    const int A = W - 2 * margin;
    int y = 0;

    for (const auto& row : rows)
    {
        const int h = rowHeight (row, W);
        if (row.component != nullptr)
        {
            if (row.fullWidth)
            {
                // In a form 538 wide, A is 510: a wanted width of 200 is kept, while 0 or 600
                // gives the full 510.
                const int w = juce::jmax (0, (row.width > 0 && row.width < A) ? row.width : A);
                row.component->setBounds (margin, y + 4, w, juce::jmax (h - 8, 0));
            }
            else
            {
                // With A at 510 the default is 255 and a wanted width is capped at 315, which
                // leaves room for the label.
                const int w = row.width <= 0 ? A / 2 : juce::jmin (row.width, A / 2 + 60);
                // A 44 px row gives a 30 px control with 7 px above and below; a 36 px row gives
                // 24.
                const int ch = juce::jmin (h - 12, 30);
                const int fitted = juce::jmin (w, A);
                // Normally fitted equals w and the control ends at the right margin. Only when A
                // is under 120 can w exceed it; the control then overhangs both sides equally: W
                // 128, A 100 and w 110 give x 9.
                const int x = W - margin - fitted + (fitted - w) / 2;
                row.component->setBounds (x, y + (h - ch) / 2, w, ch);
            }
        }
        y += h;
    }
}

void SettingsForm::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int A = W - 2 * margin;
    const auto font = Theme::font (14.0f, Theme::Weight::Regular);
    int y = 0;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const int h = rowHeight (row, W);
        const bool isNote = row.note.isNotEmpty();

        // The line sits on top of a row, so the first row has none, and a note has none because it
        // reads as part of the row above it.
        if (i > 0 && ! isNote)
        {
            g.setColour (Theme::faceLine);
            g.fillRect (margin, y, A, 1);
        }

        if (isNote)
        {
            // Of the 16 px that rowHeight adds, 4 go above the text and the rest below.
            noteLayout (row.note, (float) A).draw (g, juce::Rectangle<int> (margin, y + 4, A, juce::jmax (h - 4, 0)).toFloat());
        }
        else
        {
            if (row.label.isNotEmpty())
            {
                // Uses the width the control really got from resized, not the wanted one, and
                // keeps a 10 px gap before it.
                const int lw = row.component != nullptr ? A - (row.component->getWidth() + 10) : A;
                g.setColour (juce::Colours::white);
                g.setFont (font);
                g.drawText (row.label, juce::Rectangle<int> (margin, y, juce::jmax (lw, 0), h),
                            juce::Justification::centredLeft, true);
            }
            if (row.value)
            {
                g.setColour (row.valueColour);
                g.setFont (font);
                g.drawText (row.value(), juce::Rectangle<int> (margin, y, juce::jmax (A, 0), h),
                            juce::Justification::centredRight, true);
            }
        }
        y += h;
    }
}

//==============================================================================
SettingsSwitch::SettingsSwitch()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SettingsSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    const bool enabled = isEnabled();
    const bool on = getToggleState();
    const float left = (float) (getWidth() - 38) / 2.0f;
    const float top = (float) (getHeight() - 22) / 2.0f;

    // Disabled, the whole drawing fades to 0.45 and the pill by 0.45 more.
    const float opacity = enabled ? 1.0f : 0.45f;
    // The cast selects the 0 to 255 overload of withAlpha: 0x26 is 38, about 15% white.
    const auto pill = on ? Theme::accentBlue : juce::Colours::white.withAlpha ((juce::uint8) 0x26);
    g.setColour (pill.withMultipliedAlpha ((enabled ? 1.0f : 0.45f) * opacity));
    g.fillRoundedRectangle (left, top, 38.0f, 22.0f, 11.0f);

    // Disabled, the knob ends at 0.6 x 0.45 = 0.27 opacity.
    g.setColour (juce::Colours::white.withAlpha ((enabled ? 1.0f : 0.6f) * opacity));
    // The knob's centre is 11 px from either end of the 38 px pill; with a radius of 9 it leaves a
    // 2 px rim.
    const float cx = left + (on ? 27.0f : 11.0f);
    g.fillEllipse (cx - 9.0f, top + 11.0f - 9.0f, 18.0f, 18.0f);
}

//==============================================================================
SettingsTextField::SettingsTextField (const juce::String& placeholder)
    : juce::TextEditor (juce::String(), 0)
{
    // JUCE applies the font and text colour to text added afterwards, so both are set while the
    // editor is still empty.
    setFont (Theme::font (14.0f, Theme::Weight::Regular));
    setIndents (8, 0);
    setJustification (juce::Justification::centredLeft);
    setTextToShowWhenEmpty (placeholder, Theme::labelDim);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
}

bool SettingsTextField::focused() const
{
    // Passing true also counts focus held by a child component of the editor.
    return hasKeyboardFocus (true);
}

void SettingsTextField::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (focused() ? 0.10f : 0.07f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    juce::TextEditor::paint (g);
}

// The ring is drawn here rather than in paint so that the editor's child components cannot cover
// it.
void SettingsTextField::paintOverChildren (juce::Graphics& g)
{
    juce::TextEditor::paintOverChildren (g);
    if (focused())
    {
        g.setColour (Theme::accentBlue);
        // A 2 px stroke is centred on its path, so the 1 px inset keeps it whole inside the
        // bounds.
        g.drawRoundedRectangle (juce::Rectangle<int> (1, 1, juce::jmax (getWidth() - 2, 0), juce::jmax (getHeight() - 2, 0)).toFloat(),
                                5.0f, 2.0f);
    }
}

//==============================================================================
SettingsLink::SettingsLink (const juce::String& text, const juce::URL& url)
    : juce::HyperlinkButton (text, url)
{
    setFont (Theme::font (12.5f, Theme::Weight::Regular), false, juce::Justification::centredLeft);
    setColour (juce::HyperlinkButton::textColourId, Theme::accentBlue.brighter (0.35f));
}

void SettingsLink::clicked()
{
    // JUCE's own click hands the address to a shell; ours goes out as one argument.
    orvantis::openURL (getURL().toString (true));
}
