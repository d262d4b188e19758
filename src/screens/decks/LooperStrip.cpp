/*
 * Shows the looper's state and turns clicks into commands for the looper and the hub. The buttons
 * are plain rectangles that resized sets, paint draws and the mouse methods test against, so a
 * moved button stays clickable where it is drawn. A click is decided on release from the looper's
 * current state, and refresh then repaints if the state, the progress or the bar count has moved.
 * paint reads the looper afresh; the remembered last values serve only for refresh's comparison.
 */
#include "screens/decks/LooperStrip.h"

#include "screens/decks/OrvantisTesk.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <cmath>

namespace TeskUI
{
namespace
{
using State = tesk::Looper::State;

// While armed or recording, the bar count is fixed: paint dims the bar buttons and mouseUp refuses
// a click on them.
bool lockedState (int state) { return state == (int) State::armed || state == (int) State::recording; }
} // namespace

LooperStrip::LooperStrip (OrvantisTesk& h) : hub (h)
{
    levelKnob.maxDiameter = 18.0f;
    // The knob takes the looper's level before onChange is attached, so showing the starting value
    // does not write it back.
    levelKnob.setValue (hub.looper.getLevel(), false);
    // The loop level is not kept: every start begins at the looper's default.
    levelKnob.onChange = [this] (double v) { hub.looper.setLevel ((float) juce::jlimit (0.0, 1.0, v)); };
    levelKnob.setTooltip ("Loop level");
    addAndMakeVisible (levelKnob);
    refresh();
}

LooperStrip::~LooperStrip() = default;

// The bar count matters only when idle: 1 gives "Record 1 bar from the next beat" and 4 gives
// "Record 4 bars from the next beat". An unknown state gives an empty text.
juce::String LooperStrip::recordTooltip (int state, int bars)
{
    switch (state)
    {
        case (int) State::idle:
            return "Record " + juce::String (bars) + " bar" + (bars == 1 ? "" : "s") + " from the next beat";
        case (int) State::armed: return "Waiting for the beat. Click to cancel";
        case (int) State::recording: return "Recording. Click to cancel";
        case (int) State::playing: return "Stop the loop";
        case (int) State::stopped: return "Play the loop";
        default: break;
    }
    return {};
}

void LooperStrip::refresh()
{
    const int state = (int) hub.looper.getState();
    const double progress = hub.looper.progress();
    const int bars = hub.looperBars;
    // The comparison is with the progress at the last repaint, not the last call, so slow movement
    // adds up: from 0.100, 0.101 is skipped and 0.103 repaints.
    if (state == lastState && std::abs (progress - lastProgress) <= 0.002 && bars == lastBars)
        return;
    lastState = state;
    lastProgress = progress;
    lastBars = bars;
    ++refreshRepaints;
    repaint();
}

void LooperStrip::resized()
{
    // The bar buttons are placed from the left and end at 114; the rest is placed from the right
    // edge. In the mixer's 228 px row the record button spans 172 to 206 and the clear button 212
    // to 228. A width under 170 would make the bar and record buttons overlap.
    const auto W = (float) getWidth();
    for (size_t i = 0; i < barButtons.size(); ++i)
        barButtons[i] = { 30.0f * (float) i, 6.0f, 24.0f, 22.0f };
    recordButton = { W - 56.0f, 0.0f, 34.0f, 34.0f };
    clearButton = { W - 16.0f, 9.0f, 16.0f, 16.0f };
    progressBar = { 0.0f, 40.0f, W, 4.0f };
    captionArea = { 0.0f, 50.0f, W - 30.0f, 24.0f };
    levelKnob.setBounds (getWidth() - 26, 50, 26, 26);
}

juce::Colour LooperStrip::stateColour (int state) const
{
    switch (state)
    {
        case (int) State::idle: return juce::Colour (0xffe6e6e6);
        case (int) State::armed:
        case (int) State::recording: return Theme::ledRed;
        case (int) State::playing: return Theme::ledGreen;
        case (int) State::stopped: return Theme::transport;
        default: break;
    }
    return Theme::label;
}

void LooperStrip::paint (juce::Graphics& g)
{
    const int state = (int) hub.looper.getState();
    const bool locked = lockedState (state);

    for (size_t i = 0; i < barButtons.size(); ++i)
    {
        const auto r = barButtons[i];
        // Button i stands for barChoices[i] here and in mouseUp, so the order of that array is the
        // order on screen.
        const int count = tesk::Looper::barChoices[i];
        const bool selected = count == hub.looperBars;
        g.setColour (selected ? Theme::ledGreen : Theme::faceRaised);
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (selected ? juce::Colours::black : Theme::label);
        g.setFont (Theme::font (11.0f, Theme::Weight::ExtraBold));
        g.drawText (juce::String (count), r, juce::Justification::centred, false);
        // A 60 % veil in the face colour goes over the finished button, so the chosen count can
        // still be read while locked.
        if (locked)
        {
            g.setColour (Theme::face.withAlpha ((juce::uint8) 0x99));
            g.fillRoundedRectangle (r, 5.0f);
        }
    }

    const auto colour = stateColour (state);
    {
        // The armed button looks faded until the recording really starts.
        const bool faded = state == (int) State::armed;
        // The layer fades the disc, outline and glyph together as one picture. It has to be closed
        // by the matching endTransparencyLayer below, or later drawing would be faded too.
        if (faded)
            g.beginTransparencyLayer (0.6f);
        const auto button = pressed ? recordButton.reduced (1.2f) : recordButton;
        g.setColour (colour);
        g.fillEllipse (button);
        g.setColour (juce::Colours::black);
        g.drawEllipse (button.reduced (0.75f), 1.5f);

        // Centred on the full button, not the pressed one, so the glyph keeps its size and place
        // while the disc shrinks.
        auto glyph = juce::Rectangle<float> (15.0f, 15.0f).withCentre (recordButton.getCentre());
        const auto dark = juce::Colours::black.withAlpha ((juce::uint8) 0xbf);
        switch (state)
        {
            case (int) State::idle:
                g.setColour (dark);
                g.drawEllipse (glyph.reduced (1.0f), 2.0f);
                g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (glyph.getCentre()));
                break;
            case (int) State::armed:
            case (int) State::recording:
                Icons::draw (g, Icons::Name::Stop, glyph, juce::Colours::white, 1.6f);
                break;
            case (int) State::playing:
                Icons::draw (g, Icons::Name::Pause, glyph, dark, 1.6f);
                break;
            case (int) State::stopped:
                Icons::draw (g, Icons::Name::Play, glyph.translated (1.0f, 0.0f), dark, 1.6f);
                break;
            default:
                break;
        }
        if (faded)
            g.endTransparencyLayer();
    }

    {
        // Nothing to clear while idle: the button is drawn faint.
        const float alpha = state == (int) State::idle ? 0.3f : 1.0f;
        g.setColour (Theme::labelDim.withMultipliedAlpha (alpha));
        g.fillEllipse (clearButton);
        const auto c = clearButton.reduced (5.0f);
        juce::Path cross;
        cross.startNewSubPath (c.getTopLeft());
        cross.lineTo (c.getBottomRight());
        cross.startNewSubPath (c.getTopRight());
        cross.lineTo (c.getBottomLeft());
        g.setColour (Theme::face.withMultipliedAlpha (alpha));
        g.strokePath (cross, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (Theme::faceRaised);
    g.fillRoundedRectangle (progressBar, 2.0f);
    const double progress = hub.looper.progress();
    // Zero draws no fill at all, and the cap at 1 keeps the fill inside its track: 0.25 of a 228
    // px bar is 57 px.
    if (progress > 0.0)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (progressBar.withWidth (progressBar.getWidth() * (float) juce::jmin (1.0, progress)), 2.0f);
    }

    Theme::silk (g, juce::String::fromUTF8 ("Looper \xc2\xb7 bars"), captionArea, juce::Justification::centredLeft,
                 Theme::label);
}

// Only notes that the press began on the record button; the action waits for the release, so it
// can still be abandoned by dragging away.
void LooperStrip::mouseDown (const juce::MouseEvent& e)
{
    if (recordButton.contains (e.position))
    {
        pressed = true;
        repaint();
    }
}

void LooperStrip::mouseUp (const juce::MouseEvent& e)
{
    // Copied before it is cleared, because the test below still needs it while the button must
    // return to full size even when the click is dropped.
    const bool wasPressed = pressed;
    pressed = false;
    repaint();

    // A drag that ends more than 6 px from where it began is no click, for any of the buttons.
    if (e.mouseWasDraggedSinceMouseDown() && juce::roundToInt (e.position.getDistanceFrom (e.mouseDownPosition)) > 6)
        return;

    auto& looper = hub.looper;
    const int state = (int) looper.getState();
    const auto p = e.position;

    if (wasPressed && recordButton.contains (p))
    {
        switch (state)
        {
            case (int) State::idle: hub.looperRecord(); break;
            case (int) State::armed:
            case (int) State::recording: looper.clear(); break;
            case (int) State::playing: looper.stop(); break;
            case (int) State::stopped: looper.resume(); break;
            default: break;
        }
        // Shows the result at once instead of waiting for the hub's timer.
        refresh();
        return;
    }

    // The 16 px button accepts clicks 3 px around it. That area starts 3 px right of the record
    // button, so the two never compete.
    if (clearButton.expanded (3.0f).contains (p) && state != (int) State::idle)
    {
        looper.clear();
        refresh();
        return;
    }

    for (size_t i = 0; i < barButtons.size(); ++i)
    {
        if (! barButtons[i].contains (p))
            continue;
        // The length of a take in progress cannot change under it.
        if (lockedState (state))
            return;
        // The strip keeps no count of its own: the hub's value is what paint marks as selected.
        hub.looperBars = tesk::Looper::barChoices[i];
        refresh();
        return;
    }
}

void LooperStrip::mouseMove (const juce::MouseEvent& e)
{
    // The buttons are not components of their own, so the strip's single tooltip is changed to
    // suit the place under the mouse.
    if (recordButton.contains (e.position))
        setTooltip (recordTooltip ((int) hub.looper.getState(), hub.looperBars));
    else if (clearButton.expanded (3.0f).contains (e.position))
        setTooltip ("Clear the loop");
    else
        setTooltip ({});
}

} // namespace TeskUI
