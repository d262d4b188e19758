// What a deck panel draws beneath and above its controls: the cached face with
// its captions, the header, the stems line, the pitch readout, the drop outline
// and the status toast.

#include "screens/decks/DeckPanel.h"

#include "engine/DeckEngine.h"
#include "live/LiveDecks.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
juce::Colour deckColour (int deck)
{
    return deck == 0 ? Theme::deckA : Theme::deckB;
}

/** "-3:07" for 187 s left. */
juce::String remainingText (double seconds)
{
    // Rounded down and never below zero, so a position past the end reads "-0:00". 187.9 s becomes
    // 187, which splits into 3 minutes and 7 seconds, the latter padded to two digits.
    const auto whole = (juce::int64) std::floor (juce::jmax (0.0, seconds));
    return "-" + juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
} // namespace

//==============================================================================
juce::String DeckPanel::pitchText (double pitch)
{
    // Zero counts as positive and reads "+0.0%"; a negative number brings its own minus sign.
    return (pitch >= 0.0 ? "+" : "") + juce::String (pitch, 1) + "%";
}

juce::String DeckPanel::secondLineText() const
{
    const auto& s = state();
    const auto& engine = engineDeck();
    const auto media = engine.media;
    // The order decides which message wins. A failed read comes first, ahead of the invitation for
    // an empty deck, and the artist is reached only once the media is ready. A track the library
    // no longer finds leaves the line blank.
    if (media != nullptr && media->failed.load())
        return "Couldn't read this file";
    if (s.trackId.isEmpty())
        return "Drag a track here, or press A / B in the browser";
    if (media == nullptr || ! media->ready.load())
        return juce::String::fromUTF8 ("Loading\xe2\x80\xa6");
    if (const auto* track = decks.app.library.track (s.trackId))
        return track->artist;
    return {};
}

juce::String DeckPanel::stemsLineText() const
{
    const auto& s = state();
    const auto& engine = engineDeck();
    const auto* track = s.trackId.isNotEmpty() ? decks.app.library.track (s.trackId) : nullptr;
    auto& stems = decks.app.stems;

    // A queued track counts as splitting even if the deck already has stems; the track's own
    // status counts only while it has none. `paintStemsLine` repeats this test to choose its
    // colour and bar, so the two must change together.
    if (track != nullptr
        && (stems.isQueued (s.trackId) || (track->stemStatus == orvantis::StemStatus::splitting && ! engine.hasStems)))
    {
        const auto count = stems.splitStemCount (s.trackId);
        // Only the job now running shows progress: 0.37 with an unknown stem count reads
        // "Splitting into 4 stems · 37%". A waiting job shows its count only when one is known.
        if (stems.currentJobId() == s.trackId)
            return "Splitting into " + juce::String (count < 1 ? 4 : count) + juce::String::fromUTF8 (" stems \xc2\xb7 ")
                   + juce::String (juce::roundToInt (track->stemProgress * 100.0)) + "%";
        return count < 1 ? juce::String ("Queued") : "Queued (" + juce::String (count) + " stems)";
    }
    if (engine.hasStems)
        return juce::String::fromUTF8 ("Stems \xc2\xb7 tap to mute");
    if (s.trackId.isNotEmpty())
        return "Tap a pad to split stems";
    return "Stems";
}

juce::Rectangle<float> DeckPanel::toastBounds (const juce::String& status) const
{
    if (status.isEmpty())
        return {};
    const auto W = (float) getWidth();
    const auto textWidth = Theme::font (11.0f, Theme::Weight::SemiBold).getStringWidthFloat (status);
    // The text gets 10 px on either side, and the width stops 20 px short of the panel. At 480 a
    // text of 100 px gives a toast 120 wide at x = 180, and a long one stops at 460.
    const auto w = juce::jmin (W - 20.0f, textWidth + 20.0f);
    return { W / 2.0f - w / 2.0f, (float) getHeight() - 28.0f, w, 22.0f };
}

//==============================================================================
void DeckPanel::paintBackground (juce::Graphics& g)
{
    // What is drawn in here is kept until `resized` invalidates the face, so it may depend on the
    // layout but not on playback state, which would go stale.
    face.draw (g, *this, [&] (juce::Graphics& bg)
    {
        Theme::panel (bg, *this, 22.0f);

        const auto caption = [&bg] (const char* text, juce::Rectangle<int> area)
        { Theme::silk (bg, juce::String::fromUTF8 (text), area.toFloat(), juce::Justification::centred, Theme::label); };
        caption ("Pitch", pitchCaption);
        caption ("Loop \xc2\xb7 beats", loopCaption);
        caption ("Hot cues", hotCueCaption);
        caption ("FX \xc2\xb7 amount \xc2\xb7 echo beats \xc2\xb7 plug-in \xc2\xb7 on stems", effectsCaption);
        caption ("Loop \xc2\xb7 jump", loopJumpCaption);
        // In the order of `transport()`, since `resized` fills `transportCaptions` by the same
        // index.
        const char* transportNames[] = { "Sync", "Set cue", "Cue", "Next beat", "Next bar", "Play" };
        for (size_t j = 0; j < 6; ++j)
            caption (transportNames[j], transportCaptions[j]);
    });
}

void DeckPanel::paintHeader (juce::Graphics& g)
{
    const auto& s = state();
    const auto& engine = engineDeck();
    const auto* track = s.trackId.isNotEmpty() ? decks.app.library.track (s.trackId) : nullptr;
    const auto colour = deckColour (deck);
    const auto header = headerArea.toFloat();

    // The deck letter.
    const juce::Rectangle<float> chip (header.getX(), header.getY(), 34.0f, 34.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (chip, 7.0f);
    g.setColour (juce::Colours::black);
    g.setFont (Theme::font (22.0f, Theme::Weight::Black));
    g.drawText (deck == 0 ? "A" : "B", chip, juce::Justification::centred, false);

    // Right block: tempo, key and the time left.
    const auto G = juce::jmin (header.getWidth(), 150.0f);
    const auto x0 = header.getRight() - G;
    const auto bpm = decks.effectiveBPM (deck);
    g.setColour (s.synced ? Theme::transport : juce::Colours::white);
    g.setFont (Theme::mono (22.0f, Theme::Weight::ExtraBold));
    // Without a known tempo a dash is drawn in place of a number.
    g.drawText (bpm ? juce::String (*bpm, 2) : juce::String::fromUTF8 ("\xe2\x80\x94"),
                juce::Rectangle<float> (x0, header.getY(), G, juce::jmin (header.getHeight(), 24.0f)),
                juce::Justification::centredRight, false);

    // The engine's length is preferred; the library's fills in while the engine has none. With
    // neither, the time left is shown as zero.
    const auto duration = engine.duration() > 0.0 ? engine.duration() : track != nullptr ? track->duration : 0.0;
    const auto remaining = duration > 0.0 ? remainingText (duration - s.position) : juce::String ("-0:00");
    const auto timeFont = Theme::mono (10.0f, Theme::Weight::Regular);
    // The time is measured first because the key chip gets the rest of the row, less a gap of up
    // to 6 px. The limits here and below keep widths and heights from going negative in a small
    // header.
    const auto L = juce::jmin (G, timeFont.getStringWidthFloat (remaining) + 2.0f);
    const auto rowHeight = juce::jmax (0.0f, juce::jmin (header.getHeight() - 24.0f, 16.0f));
    g.setColour (Theme::label);
    g.setFont (timeFont);
    g.drawText (remaining, juce::Rectangle<float> (header.getRight() - L, header.getY() + 24.0f, L, rowHeight),
                juce::Justification::centredRight, false);
    Theme::keyChip (g, track != nullptr ? track->keyText : juce::String(),
                    { x0, header.getY() + 24.0f, G - L - juce::jmin (G - L, 6.0f), rowHeight },
                    juce::Justification::centredRight);

    // Left block: title and the second line.
    const auto S = juce::jmin (header.getWidth() - G, 44.0f);
    const auto textWidth = juce::jmax (0.0f, header.getWidth() - G - S);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (13.5f, Theme::Weight::SemiBold));
    g.drawText (track != nullptr ? track->title : juce::String ("Empty deck"),
                juce::Rectangle<float> (header.getX() + S, header.getY(), textWidth, juce::jmin (header.getHeight(), 18.0f)),
                juce::Justification::centredLeft, true);
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (10.5f, Theme::Weight::Regular));
    g.drawText (secondLineText(),
                juce::Rectangle<float> (header.getX() + S, header.getY() + 18.0f, textWidth,
                                        juce::jmax (0.0f, juce::jmin (header.getHeight() - 18.0f, 14.0f))),
                juce::Justification::centredLeft, true);
}

void DeckPanel::paintStemsLine (juce::Graphics& g)
{
    const auto& s = state();
    const auto& engine = engineDeck();
    const auto* track = s.trackId.isNotEmpty() ? decks.app.library.track (s.trackId) : nullptr;
    auto& stems = decks.app.stems;
    const auto line = stemsLine.toFloat();
    const auto text = stemsLineText();

    const auto splitting = track != nullptr
                           && (stems.isQueued (s.trackId)
                               || (track->stemStatus == orvantis::StemStatus::splitting && ! engine.hasStems));
    if (! splitting)
    {
        Theme::silk (g, text, line, juce::Justification::centred, Theme::label);
        return;
    }

    const auto colour = deckColour (deck);
    // The text gives up the lowest 5 px of the line for the progress bar, also for a queued track
    // that has no bar yet, so it does not jump when the split begins.
    Theme::silk (g, text, line.withHeight (juce::jmax (0.0f, line.getHeight() - 5.0f)), juce::Justification::centred, colour);
    if (stems.currentJobId() == s.trackId)
    {
        const juce::Rectangle<float> bar (line.getCentreX() - 80.0f, line.getBottom() - 3.0f, 160.0f, 3.0f);
        g.setColour (Theme::faceRaised);
        g.fillRoundedRectangle (bar, 1.5f);
        g.setColour (colour);
        // Progress is clamped so the fill stays within its track: 0.25 fills 40 of the 160 px.
        // `track` cannot be null here, as `splitting` requires it.
        g.fillRoundedRectangle (bar.withWidth (160.0f * (float) juce::jlimit (0.0, 1.0, track->stemProgress)), 1.5f);
    }
}

void DeckPanel::paint (juce::Graphics& g)
{
    // The face has to come first because it covers the whole panel; the text drawn after it
    // changes too often to be cached.
    paintBackground (g);
    paintHeader (g);
    paintStemsLine (g);

    g.setColour (Theme::label);
    g.setFont (Theme::mono (9.5f, Theme::Weight::Regular));
    g.drawText (pitchText (state().pitch), pitchReadout.toFloat(), juce::Justification::centred, false);
}

// Runs after the child components have painted, which keeps the drop outline and the toast on top
// of the keys.
void DeckPanel::paintOverChildren (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    if (dropHighlight)
    {
        g.setColour (deckColour (deck));
        // The 3 px stroke is centred on its path, so an inset of 1.5 keeps its full width inside
        // the panel. The radius of 22 matches the face.
        g.drawRoundedRectangle (1.5f, 1.5f, W - 3.0f, H - 3.0f, 22.0f, 3.0f);
    }

    const auto& status = state().status;
    if (status.isNotEmpty())
    {
        const auto toast = toastBounds (status);
        g.setColour (Theme::fx);
        g.fillRoundedRectangle (toast, 11.0f);
        g.setColour (juce::Colours::black);
        g.setFont (Theme::font (11.0f, Theme::Weight::SemiBold));
        // The last argument allows an ellipsis, which is how a status longer than the capped toast
        // is shortened.
        g.drawText (status, toast, juce::Justification::centred, true);
    }
}
