// The Live decks screen's keyboard: deck A under the left hand, deck B under the
// right, the crossfader on the arrows, and the overlay that lists it all.

#include "screens/decks/LiveDecksScreen.h"

#include "ui/Theme.h"

// Turns key presses into calls on the deck controller and draws the help card that lists them.
// keyPressed settles the overlay keys first, then space and the arrows, then the number row, then
// letters and punctuation, and returns true for a key it has used. The flag shortcutsShown links
// the two halves: keyPressed changes it and asks for a repaint, and paintOverChildren draws the
// card while it is set. The table here is display text that keyPressed does not read, so a changed
// binding needs an edit in both places.
const std::vector<LiveDecksScreen::Shortcut>& LiveDecksScreen::shortcuts()
{
    // The double blanks around the slashes keep the two decks' keys apart.
    static const std::vector<Shortcut> rows {
        { "F  /  J", "Play or pause deck A / B (Space also plays deck A)" },
        { "D  /  K", "Cue: back to the cue point" },
        { "Shift D  /  Shift K", "Set cue: make where the deck is now the cue point" },
        { "S  /  L", "Sync to the other deck" },
        { "Shift S  /  Shift L", "Sync lock: stays on and follows the other deck" },
        { "V  /  M", "Play on the other deck's next beat" },
        { "Shift V  /  Shift M", "Play on the other deck's next downbeat (bar)" },
        { "G  /  H", "Loop 4 beats on / off" },
        { "Z X  /  , .", "Nudge back / forward while playing (scrub when paused)" },
        { "C  /  /", "Headphone cue on / off" },
        { "1-4  /  7-0", "Hot cues 1-4 (set, or jump when set)" },
        { "Shift 1-6  /  Shift 7 8 9 0 - =", "Mute or unmute stem pads 1-6" },
        { "Left / Right", "Crossfader towards A / B" },
        { "Down", "Crossfader to the centre" },
        { "?", "Show or hide these shortcuts" },
    };
    return rows;
}

// False means the key was not used here and may go on to other handlers, so a branch that acts has
// to return true.
bool LiveDecksScreen::keyPressed (const juce::KeyPress& key)
{
    // Shifted number-row keys arrive as digits with Shift on some layouts and as
    // the shifted characters on others: both work.
    static const juce::String rowA ("123456"), rowB ("7890-="), shiftedA ("!@#$%^"), shiftedB ("&*()_+");

    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown())
        return false;

    // Tested by typed character and before the key codes: where ? is Shift and /, the '/' case
    // below ignores Shift and could switch deck B's headphone cue instead.
    if (key.getTextCharacter() == '?')
    {
        shortcutsShown = ! shortcutsShown;
        repaint();
        return true;
    }

    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
    {
        // Escape is used up only while the card is open; otherwise it stays available to the rest
        // of the application.
        if (! shortcutsShown)
            return false;
        shortcutsShown = false;
        repaint();
        return true;
    }

    const auto shift = mods.isShiftDown();
    if (code == juce::KeyPress::spaceKey)
    {
        if (shift)
            return false;
        decks.togglePlay (0);
        return true;
    }

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey)
    {
        // The crossfader runs from -1 (A) to 1 (B) in steps of 0.1, and the clamp holds it at the
        // ends: Right at 0.95 asks for 1.05 and gets 1.0.
        const auto target = code == juce::KeyPress::downKey ? 0.0
                          : juce::jlimit (-1.0, 1.0, decks.crossfader + (code == juce::KeyPress::leftKey ? -0.1 : 0.1));
        decks.setCrossfader (target);
        return true;
    }

    const auto c = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
    // The position in the string is the pad index, counted from 0: '#' is at 2, so it reaches deck
    // A's third pad. These characters already imply Shift, so the modifier is not checked.
    if (const auto i = shiftedA.indexOfChar (c); i >= 0)
    {
        decks.stemPad (0, i);
        return true;
    }
    if (const auto i = shiftedB.indexOfChar (c); i >= 0)
    {
        decks.stemPad (1, i);
        return true;
    }
    for (int deck = 0; deck < 2; ++deck)
    {
        if (const auto i = (deck == 0 ? rowA : rowB).indexOfChar (c); i >= 0)
        {
            // Plain digits have four hot cues per deck, while Shift opens all six pads. On deck B
            // '0' is at index 3 and sets or jumps to the fourth cue; a plain '-' is at 4 and is
            // left unused.
            if (shift)
                decks.stemPad (deck, i);
            else if (i < 4)
                decks.hotCue (deck, i);
            else
                return false;
            return true;
        }
    }

    switch (c)
    {
        case 'F': decks.togglePlay (0); return true;
        case 'J': decks.togglePlay (1); return true;
        case 'D': shift ? decks.setCue (0) : decks.cue (0); return true;
        case 'K': shift ? decks.setCue (1) : decks.cue (1); return true;
        // The lock is flipped from the controller's present value, so the key stays right after a
        // change made elsewhere.
        case 'S': shift ? decks.setSyncLock (0, ! decks.decks[0].syncLock) : decks.sync (0); return true;
        case 'L': shift ? decks.setSyncLock (1, ! decks.decks[1].syncLock) : decks.sync (1); return true;
        // Shift is passed on as the flag that picks the downbeat instead of the next beat.
        case 'V': decks.playOnNextBeat (0, shift); return true;
        case 'M': decks.playOnNextBeat (1, shift); return true;
        case 'G': decks.toggleLoop (0, 4); return true;
        case 'H': decks.toggleLoop (1, 4); return true;
        case 'Z': decks.jog (0, -12.0); return true;
        case 'X': decks.jog (0, 12.0); return true;
        case ',': decks.jog (1, -12.0); return true;
        case '.': decks.jog (1, 12.0); return true;
        case 'C': decks.toggleCue (0); return true;
        case '/': decks.toggleCue (1); return true;
        default: return false;
    }
}

// Centres a card whose height follows the table: 15 rows give 15 * 26 + 96 = 486, so in a 1200 x
// 800 screen it starts at 280, 157.
juce::Rectangle<float> LiveDecksScreen::overlayCard (float width, float height)
{
    const auto cardHeight = (float) shortcuts().size() * 26.0f + 96.0f;
    return { (width - 640.0f) / 2.0f, (height - cardHeight) / 2.0f, 640.0f, cardHeight };
}

void LiveDecksScreen::paintOverChildren (juce::Graphics& g)
{
    if (! shortcutsShown)
        return;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
    g.fillRect (getLocalBounds());

    const auto card = overlayCard ((float) getWidth(), (float) getHeight());
    Theme::faceplate (g, card, 16.0f);

    const auto x = card.getX() + 24.0f;
    auto y = card.getY() + 18.0f;
    // The 36 is the 18 px margin at top and bottom. For 15 rows that leaves 450, of which the
    // title, the hint, the gap and the rows take 24 + 20 + 6 + 390 = 440.
    auto available = juce::jmax (0.0f, card.getHeight() - 36.0f);
    // Each box takes what it asks for while there is room, and shrinks after.
    const auto take = [&] (float wanted)
    {
        const auto h = juce::jmin (wanted, available);
        const auto top = y;
        y += h;
        available -= h;
        return std::pair<float, float> { top, h };
    };
    const auto text = [&g] (const juce::String& s, juce::Rectangle<float> box)
    {
        g.drawText (s, box, juce::Justification::centredLeft, true);
    };

    auto [titleY, titleH] = take (24.0f);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (15.0f, Theme::Weight::ExtraBold));
    text ("Keyboard shortcuts", { x, titleY, 592.0f, titleH });

    auto [lineY, lineH] = take (20.0f);
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
    text ("Deck A on the left hand, deck B on the right. Press ? or Esc to close.", { x, lineY, 592.0f, lineH });

    take (6.0f);

    const auto keysFont = Theme::mono (12.0f, Theme::Weight::Bold);
    const auto actionFont = Theme::font (13.0f, Theme::Weight::Regular);
    for (const auto& row : shortcuts())
    {
        auto [rowY, rowH] = take (26.0f);
        g.setColour (Theme::transport);
        g.setFont (keysFont);
        text (row.keys, { x, rowY, 250.0f, rowH });
        g.setColour (juce::Colours::white);
        g.setFont (actionFont);
        // The two columns, 250 and 342, fill the 592 px left between the card's 24 px side
        // margins.
        text (row.action, { x + 250.0f, rowY, 342.0f, rowH });
    }
}
