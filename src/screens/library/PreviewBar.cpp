/*
 * Lays out and draws the preview strip and turns mouse gestures on it into play, pause and seek.
 * It keeps no copy of the track or position: each paint or click asks the shared preview in
 * AppState for the current id and transport. resized() works out `strip`, which paint() draws into
 * and fractionAt() measures against, so a size must be set before a seek can work. A press inside
 * the strip opens a gesture that mouseDrag() follows until mouseUp() ends it.
 */
#include "screens/library/PreviewBar.h"

#include "ui/LibraryDrawing.h"

namespace
{
constexpr int margin = 14;
constexpr int leftBlock = 294;  // play button, title and elapsed time before the strip
} // namespace

PreviewBar::PreviewBar (AppState& s) : state (s)
{
    stopButton.setTooltip ("Stop and close the preview");
    stopButton.onClick = [this] { state.preview.stop(); };
    addAndMakeVisible (stopButton);
}

void PreviewBar::resized()
{
    const int w = getWidth(), h = getHeight();
    const int b = juce::jmax (0, w - 2 * margin);
    const int stop = juce::jmin (b, 22);
    stopButton.setBounds (margin + b - stop + (stop - 22) / 2, (h - 22) / 2, 22, 22);

    // What is left of the stop button is used up from the right: gap, total time, then the block
    // before the strip. At 1000 px wide, d goes 950, 940, 896, so the strip starts at 308 and is
    // 602 wide. The jmin calls keep d from going below 0 in a narrow bar.
    int d = b - stop;
    d -= juce::jmin (d, 10);   // gap
    d -= juce::jmin (d, 44);   // total time
    strip = { margin + juce::jmin (d, leftBlock), (h - 30) / 2, d - juce::jmin (d, leftBlock), 30 };
}

juce::Rectangle<int> PreviewBar::playSquare() const
{
    return { margin, (getHeight() - 26) / 2, 26, 26 };
}

double PreviewBar::fractionAt (int x) const
{
    if (strip.getWidth() <= 0)
        return 0.0;
    return juce::jlimit (0.0, 1.0, (double) (x - strip.getX()) / (double) strip.getWidth());
}

void PreviewBar::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (Theme::faceLine);
    g.fillRect (0, 0, w, 1);

    auto& library = state.library;
    const auto id = state.preview.getCurrentId();
    const auto* track = library.track (id);
    if (track == nullptr)
        return;

    auto& transport = state.preview.getTransport();
    const auto& wave = library.waveform (id);
    const double waveSeconds = wave.empty() || wave.pointsPerSecond <= 0.0 ? 0.0 : (double) wave.low.size() / wave.pointsPerSecond;
    double length = transport.getLengthInSeconds();
    // The transport may have no length yet, so the stored duration stands in, then the length the
    // waveform data covers.
    if (length <= 0.0)
        length = track->duration > 0.0 ? track->duration : waveSeconds;
    const double position = transport.getCurrentPosition();

    const auto square = playSquare();
    const bool hover = isMouseOver() && square.contains (getMouseXYRelative());
    LibraryDrawing::previewButton (g, square.toFloat(), transport.isPlaying(), hover);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (14.0f, Theme::Weight::SemiBold));
    g.drawText (track->title, juce::Rectangle<int> (52, 4, 200, juce::jmax (0, h / 2 - 4)), juce::Justification::bottomLeft, true);
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.5f));
    g.drawText (track->artist, juce::Rectangle<int> (52, h / 2 + 1, 200, h - (h / 2 + 1)), juce::Justification::topLeft, true);

    g.setFont (Theme::mono (11.5f));
    g.setColour (Theme::label);
    g.drawText (LibraryDrawing::clock (position), juce::Rectangle<int> (strip.getX() - 52, 0, 44, h),
                juce::Justification::centredRight, false);

    // The playhead is scaled to the waveform's own seconds, since its data may cover slightly more
    // or less than `length`. With 198 s of data and a length of 200 s, position 100 s is drawn at
    // 99 s. The 0.001 floor avoids a division by zero.
    if (! strip.isEmpty())
        LibraryDrawing::waveform (g, wave, strip.toFloat(), Theme::deckA, 0.0, 0.0, std::nullopt,
                                  waveSeconds * position / juce::jmax (length, 0.001), { 1.0f, 1.0f, 1.0f });

    g.setColour (Theme::labelDim);
    g.drawText (LibraryDrawing::clock (length), juce::Rectangle<int> (strip.getRight() + 8, 0, 44, h),
                juce::Justification::centredLeft, false);
}

void PreviewBar::mouseMove (const juce::MouseEvent&)
{
    // paint() works out the square's hover face from the mouse position, so a move has to trigger
    // a paint.
    repaint();
}

void PreviewBar::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (playSquare().contains (p))
    {
        auto& transport = state.preview.getTransport();
        if (transport.isPlaying())
            transport.stop();
        else if (state.preview.getCurrentId().isNotEmpty())
            transport.start();
        // The transport was driven directly here, so the change is announced by hand.
        if (state.preview.onChange)
            state.preview.onChange();
        return;
    }

    // Decided once at the press: a drag that began in the strip goes on seeking outside it, where
    // fractionAt() clamps to the start or end.
    dragging = strip.contains (p);
    if (dragging)
        seekTo (p.x);
}

void PreviewBar::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        seekTo (e.getPosition().x);
}

void PreviewBar::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void PreviewBar::seekTo (int x)
{
    if (strip.getWidth() <= 0)
        return;
    auto& transport = state.preview.getTransport();
    // Without a sample rate (no device yet) the transport has no length to seek in.
    const double length = transport.getLengthInSeconds();
    // With the strip at 308 and 602 wide, a click at x = 609 gives 0.5, which is 120 s into a 240
    // s track.
    if (length > 0.0)
        transport.setPosition (fractionAt (x) * length);
    repaint();
}
