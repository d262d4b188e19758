#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Gives JUCE's stock widgets (menus, combo boxes, editors, tooltips, alerts,
    table headers, tick boxes, scroll bars, text buttons) the program's palette
    and fonts, and resolves JUCE's default sans-serif and monospaced fonts onto
    the embedded faces. One instance, owned by the root component, which makes it
    the desktop default. Message thread only. */
class OrvantisLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrvantisLookAndFeel();
    ~OrvantisLookAndFeel() override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool isHighlighted, bool isDown) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver,
                                bool isMouseDown, int columnFlags) override;

    /** Where a combo box of the given size draws its up/down arrow. */
    static juce::Rectangle<float> comboArrowArea (int width, int height);

    /** The box a tick box of the given area draws (never larger than the area). */
    static juce::Rectangle<float> tickBoxArea (float x, float y, float w, float h);

    /** The left edge of an alert's text: 70 beside an icon, else 0. */
    static int alertTextLeft (juce::MessageBoxIconType);

    /** The embedded face a font of a placeholder family maps to, or null for a
        real family name (those JUCE resolves itself). */
    static juce::Typeface::Ptr embeddedFaceFor (const juce::Font&);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvantisLookAndFeel)
};
