#pragma once

#include "ui/Icons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/** Base of the program's own buttons: a plain JUCE button with the pointing-hand
    cursor that leaves all drawing to its subclasses. A click fires on mouse-up
    inside the button. Message thread only. */
class PressButton : public juce::Button
{
public:
    PressButton();

    /** The drawing rectangle moved in by 3.5 % of its size on every side, the
        "pressed" look several buttons share. */
    static juce::Rectangle<float> pressShrink (juce::Rectangle<float> r);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PressButton)
};

/** A raised chrome text button, optionally with an icon before the text. */
class ChromeButton : public PressButton
{
public:
    explicit ChromeButton (const juce::String& text,
                           std::optional<Icons::Name> icon = std::nullopt,
                           juce::Colour colour = juce::Colour (0xffebebeb),
                           float fontSize = 11.0f);

    /** The width the button wants in a layout (upper-case tracked text, icon, margins). */
    int idealWidth() const;

    juce::String text;
    std::optional<Icons::Name> icon;
    juce::Colour colour;
    float fontSize = 11.0f;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** One of the top bar's screen tabs: lamp, icon and label. */
class ScreenTab : public PressButton
{
public:
    ScreenTab (const juce::String& label, Icons::Name icon, juce::Colour colour);

    int idealWidth() const;

    bool selected = false;
    juce::String label;
    Icons::Name icon;
    juce::Colour colour;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** A round "?" button that opens a help page of the product web site. */
class HelpButton : public PressButton
{
public:
    explicit HelpButton (const juce::String& page);

    /** The address a click opens: the site, "/" and the page. */
    juce::String address() const;

    juce::String page;  // path below the web site, may be reassigned at any time

protected:
    void clicked() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** The top bar's settings gear, in the help button's round look. */
class SettingsGearButton : public PressButton
{
public:
    SettingsGearButton() = default;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** A glossy round transport button that can glow ("lit") and carry a coloured ring. */
class RoundButton : public PressButton
{
public:
    RoundButton (Icons::Name icon, juce::Colour colour);

    Icons::Name icon;
    juce::Colour colour;
    bool lit = false;
    bool ring = false;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** A bare icon that brightens under the mouse. */
class IconButton : public PressButton
{
public:
    IconButton (Icons::Name icon, juce::Colour colour);

    Icons::Name icon;
    juce::Colour colour;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** A text link without underline. It has no target of its own: owners set onClick. */
class LinkButton : public PressButton
{
public:
    LinkButton (const juce::String& text, juce::Colour colour, float fontSize);

    juce::String text;
    juce::Colour colour;
    float fontSize;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** An up/down stepper: a click in the upper half steps +1, in the lower half -1. */
class Stepper : public PressButton
{
public:
    Stepper() = default;

    std::function<void (int)> onStep;
    bool up = true;  // the last press was in the upper half

    void mouseDown (const juce::MouseEvent&) override;

protected:
    void clicked() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
