#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** A Settings section's body: rows stacked from the top with no gap, each a
    label with a control at its right, a label with a read-only value, a control
    across the whole width, or a wrapped note. Sections derive from it, keep
    their controls as members and describe themselves in their constructor; the
    form lays out and paints. Content runs from x 14 to x W - 14. Message thread. */
class SettingsForm : public juce::Component
{
public:
    struct Row
    {
        juce::String label;                       // empty for control and note rows
        juce::Component* component = nullptr;     // not owned; null for value and note rows
        int width = 0;                            // wanted control width; <= 0: default
        int height = 0;                           // ignored for notes (their text decides)
        std::function<juce::String()> value;      // evaluated at every paint
        juce::Colour valueColour;
        juce::String note;                        // non-empty exactly for note rows
        bool fullWidth = false;                   // made by addControl
    };

    SettingsForm();
    ~SettingsForm() override;

    /** A labelled control row; the control becomes a visible child. Width before height. */
    void addRow (const juce::String& label, juce::Component& control, int width, int height);
    /** A read-only row 44 px high whose text is the function's result at every paint. */
    void addValue (const juce::String& label, std::function<juce::String()> value, juce::Colour colour);
    /** A control across the form (no label); height before width, width 0 = all of it. */
    void addControl (juce::Component& control, int height, int width);
    /** A wrapped explanatory note. */
    void addNote (const juce::String& text);

    /** The row's height at a form width: its height, or for a note the wrapped
        text's height rounded up plus 16. */
    int rowHeight (const Row& row, int formWidth) const;

    /** The sum of every row's height at a form width. */
    int totalHeight (int formWidth) const;

    const std::vector<Row>& getRows() const noexcept { return rows; }

    void paint (juce::Graphics&) override;
    void resized() override;

protected:
    std::vector<Row> rows;
    /** Components made at run time that the form keeps (a strip of buttons). */
    std::vector<std::unique_ptr<juce::Component>> owned;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsForm)
};

/** An on/off pill, 38 x 22, centred in its bounds; a toggle button underneath. */
class SettingsSwitch : public juce::ToggleButton
{
public:
    SettingsSwitch();

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsSwitch)
};

/** A single-line text field with a soft rounded fill, a dim placeholder and a
    blue ring while focused. */
class SettingsTextField : public juce::TextEditor
{
public:
    explicit SettingsTextField (const juce::String& placeholder);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    bool focused() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsTextField)
};

/** A light-blue link. A click opens the address through the program's opener
    (argv, no shell, http/https only), never through JUCE's shell-based launcher. */
class SettingsLink : public juce::HyperlinkButton
{
public:
    SettingsLink (const juce::String& text, const juce::URL& url);

protected:
    void clicked() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsLink)
};
