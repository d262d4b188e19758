/*
 * Connects the mix editor's toolbar widgets to the controller. The constructor binds handlers that
 * change the controller or the current mix and then announce it through edited(), onMixChanged or
 * onViewChanged. State comes back through update(), which copies it into the widgets without
 * triggering their callbacks and finishes with tick(), the cheaper refresh of the play button and
 * clock. resized() stores the clock, tempo and divider rectangles that paint() later draws into,
 * so layout has to run before those parts can appear.
 */
#include "screens/mixeditor/MixToolbar.h"

#include "screens/mixeditor/MixDraw.h"
#include "screens/mixeditor/MixEditorController.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
// stepMasterBpm() clamps to these limits. The stepper's tooltip spells out the same range as text,
// so change both together.
constexpr double minMasterBpm = 60.0;
constexpr double maxMasterBpm = 200.0;

/** Cuts columns off a row from either end, never more than is left, so a
    narrow row squeezes the last columns to nothing instead of overlapping. */
struct RowCutter
{
    // The span still free. Cuts from the left raise left and cuts from the right lower right, so
    // the two sides meet without crossing.
    int left, right;

    int leftOver() const noexcept { return juce::jmax (0, right - left); }

    juce::Range<int> fromLeft (int width)
    {
        // With left at 12 and right at 30, a request for 46 gets the column 12 to 30, and the next
        // request gets an empty one.
        const auto w = juce::jlimit (0, leftOver(), width);
        const juce::Range<int> column (left, left + w);
        left += w;
        return column;
    }

    juce::Range<int> fromRight (int width)
    {
        const auto w = juce::jlimit (0, leftOver(), width);
        const juce::Range<int> column (right - w, right);
        right -= w;
        return column;
    }
};
}

//==============================================================================
void MixToolbar::BrowserToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto colour = lit ? Theme::deckB : (highlighted ? juce::Colours::white : Theme::label);
    const auto x0 = ((float) getWidth() - 19.0f) / 2.0f;
    const auto y0 = ((float) getHeight() - 15.0f) / 2.0f;
    g.setColour (colour);
    // The 0.8 inset leaves room for half of the 1.5 stroke, so the outline stays within the 19 by
    // 15 icon.
    g.drawRoundedRectangle (x0 + 0.8f, y0 + 0.8f, 17.4f, 13.4f, 2.5f, 1.5f);
    // The browser strip at the bottom of the window.
    g.fillRoundedRectangle (x0 + 3.0f, y0 + 11.25f, 13.0f, 0.75f, 1.0f);
}

//==============================================================================
MixToolbar::MixToolbar (MixEditorController& c)
    : controller (c),
      playButton (Icons::Name::Play, Theme::transport),
      backButton (Icons::Name::BackToStart, Theme::label),
      mixMenuButton (Icons::Name::UpDown, Theme::labelDim),
      autoMixButton ("Auto-mix", Icons::Name::Sparkle, Theme::fx, 11.0f)
{
    playButton.setTooltip ("Play / pause the mix (Space)");
    backButton.setTooltip ("Back to start");
    mixMenuButton.setTooltip ("Switch to another mix or start a new one");
    bpmStepper.setTooltip ("Master BPM (60-200, steps of 0.5)");
    browserToggle.setTooltip ("Show or hide the track browser");
    autoMixButton.setTooltip ("Reorder the tracks for harmonic, tempo-matched transitions");

    nameEditor.setMultiLine (false);
    nameEditor.setFont (Theme::font (15.0f, Theme::Weight::SemiBold));
    nameEditor.setTextToShowWhenEmpty ("Mix name", Theme::labelDim);
    nameEditor.setIndents (0, 6);
    nameEditor.setSelectAllWhenFocused (true);

    zoomSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    zoomSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The range goes in before the value, because setValue() clamps to the current range and a new
    // slider covers just 0 to 10. An interval of 0.0 makes the zoom continuous.
    zoomSlider.setRange (4.0, 40.0, 0.0);
    zoomSlider.setValue (controller.pixelsPerBar, juce::dontSendNotification);
    zoomSlider.setTooltip ("Zoom");

    // The stepper repeats while held, like any tempo nudge.
    bpmStepper.setRepeatSpeed (400, 80);

    addAndMakeVisible (playButton);
    addAndMakeVisible (backButton);
    addAndMakeVisible (nameEditor);
    addAndMakeVisible (mixMenuButton);
    addAndMakeVisible (bpmStepper);
    addAndMakeVisible (zoomSlider);
    addAndMakeVisible (browserToggle);
    addAndMakeVisible (autoMixButton);

    playButton.onClick = [this] { playClicked(); };
    backButton.onClick = [this] { backClicked(); };
    // Giving away the focus also fires onFocusLost and so commitName() a second time; by then the
    // text matches the stored name and nothing more is edited.
    nameEditor.onReturnKey = [this]
    {
        commitName();
        nameEditor.giveAwayKeyboardFocus();
    };
    nameEditor.onFocusLost = [this] { commitName(); };
    // The old name has to be back in the editor before the focus goes, since losing focus commits
    // whatever text is there.
    nameEditor.onEscapeKey = [this]
    {
        restoreName();
        nameEditor.giveAwayKeyboardFocus();
    };
    mixMenuButton.onClick = [this] { showMixMenu(); };
    bpmStepper.onStep = [this] (int step) { stepMasterBpm (step); };
    zoomSlider.onValueChange = [this]
    {
        controller.pixelsPerBar = zoomSlider.getValue();
        // Calling an empty std::function throws, so the callback is tested first here and in the
        // other handlers.
        if (controller.onViewChanged)
            controller.onViewChanged();
    };
    browserToggle.onClick = [this]
    {
        controller.browserVisible = ! controller.browserVisible;
        if (controller.onMixChanged)
            controller.onMixChanged();
    };
    autoMixButton.onClick = [this] { controller.autoMix(); };

    // Runs last, once the widgets are configured, to load the name, button states and clock.
    update();
}

MixToolbar::~MixToolbar() = default;

//==============================================================================
void MixToolbar::playClicked()
{
    auto* m = controller.mix();
    if (m == nullptr)
        return;
    // Decides between three cases: this mix is playing, so pause; it was left at a position, so
    // resume there; or playingMixId names another mix, so start this one from 0.
    const bool thisMix = controller.playingMixId == m->id;
    if (controller.playing && thisMix)
        controller.pause();
    else
        controller.play (thisMix ? controller.position : 0.0);
}

void MixToolbar::backClicked()
{
    auto* m = controller.mix();
    if (m == nullptr)
        return;
    if (controller.playing && controller.playingMixId == m->id)
    {
        controller.play (0.0);
        return;
    }
    // With playback stopped nothing starts here. Naming this mix and zeroing the position makes
    // the clock read zero and the next press of play begin at the start.
    controller.playingMixId = m->id;
    controller.position = 0.0;
    if (controller.onViewChanged)
        controller.onViewChanged();
}

void MixToolbar::commitName()
{
    auto* m = controller.mix();
    if (m == nullptr)
        return;
    const auto name = nameEditor.getText().trim();
    // A blank name is refused and an unchanged one is not reported as an edit. "  Set A " is
    // stored as "Set A"; the editor shows the stored name again at the next update() without
    // keyboard focus.
    if (name.isEmpty() || name == m->name)
        return;
    m->name = name;
    controller.edited();
}

void MixToolbar::restoreName()
{
    if (auto* m = controller.mix())
        nameEditor.setText (m->name, juce::dontSendNotification);
}

void MixToolbar::stepMasterBpm (int step)
{
    auto* m = controller.mix();
    if (m == nullptr)
        return;
    // Doubling, rounding and halving snaps to the 0.5 grid: 124.3 with a step of 1 becomes 124.8,
    // then 249.6, 250 and finally 125.0. At 200 a further step gives 200.5, which the limit brings
    // back to 200.
    const auto stepped = std::round ((m->masterBPM + 0.5 * step) * 2.0) / 2.0;
    m->masterBPM = juce::jlimit (minMasterBpm, maxMasterBpm, stepped);
    controller.edited();
}

//==============================================================================
std::vector<MixToolbar::MenuItem> MixToolbar::mixMenuItems()
{
    std::vector<MenuItem> items;
    const auto* current = controller.mix();
    for (const auto& m : controller.library.mixes)
    {
        MenuItem item;
        item.text = m.name + "  (" + juce::String ((int) m.entries.size()) + " tracks)";
        // Compared by address, so of two mixes with the same name just the current one is ticked.
        item.ticked = &m == current;
        // The id, not the record: choosing happens later, when the vector may have moved.
        item.action = [this, id = m.id]
        {
            controller.appState.currentMixId = id;
            // Selection and expansion refer to the mix being left, so they are cleared before
            // listeners rebuild for the new one.
            controller.selectedTransition = {};
            controller.selectedEntry = {};
            controller.expandedEntries.clear();
            if (controller.onMixChanged)
                controller.onMixChanged();
        };
        items.push_back (std::move (item));
    }
    // Has to stay the last item: showMixMenu() puts its separator before whatever comes last.
    items.push_back ({ "New mix", false, [this] { controller.newMix(); } });
    return items;
}

void MixToolbar::showMixMenu()
{
    juce::PopupMenu menu;
    auto items = mixMenuItems();
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (i + 1 == items.size())
            menu.addSeparator();
        menu.addItem (items[i].text, true, items[i].ticked, items[i].action);
    }
    // Returns at once and the choice arrives later. That works although items is local, because
    // the menu holds its own copies of the actions.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&mixMenuButton));
}

//==============================================================================
void MixToolbar::update()
{
    // Text being typed is left alone while the editor has focus, and an equal name is not set
    // again.
    if (auto* m = controller.mix())
        if (! nameEditor.hasKeyboardFocus (true) && nameEditor.getText() != m->name)
            nameEditor.setText (m->name, juce::dontSendNotification);

    const auto* m = controller.mix();
    playButton.setEnabled (m != nullptr && ! m->entries.empty());

    browserToggle.lit = controller.browserVisible;
    browserToggle.repaint();

    // Follows zoom changes made elsewhere. Without the silent set, the slider would write its own
    // value, limited to 4 to 40, back into the controller.
    if (std::abs (zoomSlider.getValue() - controller.pixelsPerBar) > 0.000001)
        zoomSlider.setValue (controller.pixelsPerBar, juce::dontSendNotification);

    tick();
    repaint();
}

juce::String MixToolbar::clockTextNow()
{
    const auto timeline = controller.timeline();
    const auto length = MixDraw::clock (timeline.seconds (timeline.totalBars()));

    double pos = 0.0;
    // Uses the live player position while playing and the stored one while paused. A mix other
    // than playingMixId shows zero as its position.
    if (const auto* m = controller.mix(); m != nullptr && m->id == controller.playingMixId)
        pos = controller.playing ? controller.player.position() : controller.position;
    return MixDraw::clock (pos) + " / " + length;
}

void MixToolbar::tick()
{
    // lit doubles as the record of the last state shown, so the button repaints only when playing
    // has changed.
    if (controller.playing != playButton.lit)
    {
        playButton.lit = controller.playing;
        playButton.icon = controller.playing ? Icons::Name::Pause : Icons::Name::Play;
        playButton.repaint();
    }

    const auto text = clockTextNow();
    // The text is compared as displayed, so ticks that leave the clock reading the same cost no
    // repaint.
    if (text != clockText)
    {
        clockText = text;
        repaint (clockArea);
    }
}

//==============================================================================
void MixToolbar::resized()
{
    const int innerW = juce::jmax (0, getWidth() - 24);
    const int innerH = juce::jmax (0, getHeight() - 12);
    const int y0 = 6;
    const int c = 6 + innerH / 2;
    // The order of the cuts is the order of priority: as the toolbar narrows, whatever is cut last
    // loses its width first. Here that is the tempo area and its stepper.
    RowCutter row { 12, 12 + innerW };

    // A control at its own size, centred in its column (never wider than it)
    // and vertically in the whole inner height.
    const auto place = [&] (juce::Component& comp, juce::Range<int> column, int w, int h)
    {
        const auto width = juce::jmin (w, column.getLength());
        comp.setBounds (column.getStart() + (column.getLength() - width) / 2, y0 + (innerH - h) / 2, width, h);
    };

    place (playButton, row.fromLeft (46), 46, 46);
    row.fromLeft (10);
    place (backButton, row.fromLeft (22), 22, 22);
    row.fromLeft (14);
    const auto clock = row.fromLeft (124);
    clockArea = { clock.getStart(), y0, clock.getLength(), innerH };
    divider1 = { clockArea.getRight(), c - 11, 1, 22 };
    row.fromLeft (14);

    const auto autoWidth = autoMixButton.idealWidth() + 6;
    place (autoMixButton, row.fromRight (autoWidth), autoWidth, 32);
    row.fromRight (14);
    place (browserToggle, row.fromRight (22), 22, 22);
    row.fromRight (14);
    // The zoom slider gets what exceeds 360 pixels, within 40 to 90: 420 left gives 60, while 500
    // gives the full 90.
    const auto zoomWidth = juce::jlimit (40, 90, row.leftOver() - 360);
    place (zoomSlider, row.fromRight (zoomWidth), zoomWidth, 24);
    row.fromRight (14);

    // Holds back 230 pixels for what follows: 18 + 10 + 14 + 148 + 20 is 210, plus 20 spare. With
    // 330 left the name gets 100.
    const auto nameWidth = juce::jlimit (60, 180, row.leftOver() - 230);
    place (nameEditor, row.fromLeft (nameWidth), nameWidth, 26);
    place (mixMenuButton, row.fromLeft (18), 18, 18);
    row.fromLeft (10);
    // Drawn at the start of the 14 pixel gap cut next, so the divider needs no column of its own.
    divider2 = { row.left, c - 11, 1, 22 };
    row.fromLeft (14);
    const auto bpm = row.fromLeft (juce::jmin (148, row.leftOver()));
    bpmArea = { bpm.getStart(), y0, bpm.getLength(), innerH };
    place (bpmStepper, row.fromLeft (juce::jmin (20, row.leftOver())), 20, 28);
}

void MixToolbar::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 16.0f);

    g.setColour (Theme::label);
    g.setFont (Theme::mono (15.0f, Theme::Weight::SemiBold));
    g.drawText (clockText, clockArea, juce::Justification::centredLeft, false);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
    g.fillRect (divider1);
    g.fillRect (divider2);

    if (const auto* m = controller.mix(); m != nullptr && ! bpmArea.isEmpty())
    {
        // A squeezed toolbar narrows the tempo area: its texts stay inside it.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (bpmArea);
        // The label takes up to 78 pixels and the number the rest: a full 148 splits into 78 and
        // 70, while at 60 the label fills the area and the number disappears.
        const auto lw = juce::jmin (bpmArea.getWidth(), 78);
        const auto area = bpmArea.toFloat();
        Theme::silk (g, "Master BPM", area.withWidth ((float) lw), juce::Justification::centredLeft, Theme::label);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::mono (19.0f, Theme::Weight::ExtraBold));
        // One decimal is enough for the half steps that stepMasterBpm() produces.
        g.drawText (juce::String (m->masterBPM, 1), area.withTrimmedLeft ((float) lw), juce::Justification::centredLeft, false);
    }
}
