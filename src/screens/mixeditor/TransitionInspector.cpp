/*
 * Draws and edits the transition between one mix entry and the next without keeping a copy of it:
 * the controls are filled from the mix and write straight back to it. Most callbacks pass a small
 * change function to edit(), which finds the transition, applies the change in place and tells the
 * controller. In the other direction update() fills the controls without notifications, so a
 * refresh is not mistaken for a user's change. resized() stores the rectangles that paint() later
 * draws into, and both rely on the stemRows that update() chose.
 */
#include "screens/mixeditor/TransitionInspector.h"

#include "library/TempoMatcher.h"
#include "screens/mixeditor/MixEditorController.h"
#include "ui/Icons.h"

#include <cmath>

namespace
{
juce::String emDash() { return juce::String::fromUTF8 ("\xe2\x80\x94"); }

// Rejects a missing, NaN, infinite, zero or negative tempo, so paint() can dereference both
// optionals and hand tempoLine() two positive, finite numbers.
bool usableBpm (const std::optional<double>& bpm) { return bpm.has_value() && std::isfinite (*bpm) && *bpm > 0.0; }

/** Takes rows off the top of an area, each no taller than what is left. */
struct Column
{
    juce::Rectangle<int> area;

    // The height is clamped to what is left: with 20 px remaining, take (26) returns 20 px and
    // later calls return empty rectangles. A panel that is too short therefore loses its lowest
    // parts instead of overlapping them.
    juce::Rectangle<int> take (int height) { return area.removeFromTop (juce::jlimit (0, area.getHeight(), height)); }
};
}

//==============================================================================
TransitionInspector::TransitionInspector (MixEditorController& c) : controller (c)
{
    // The buttons are created in the order of allPresets, and update() relies on that when it
    // compares presetButtons[k] with allPresets[k].
    for (auto preset : orvantis::allPresets)
    {
        auto button = std::make_unique<PadButton> (orvantis::presetLabel (preset), Theme::deckB);
        button->fontSize = 10.5f;
        button->onClick = [this, preset]
        {
            // The preset afresh: its own length and curves, no longer custom;
            // only the tempo mode carries over.
            edit ([preset] (orvantis::TransitionSpec& transition)
                  { transition = orvantis::TransitionSpec (preset, std::nullopt, transition.rampMode); });
        };
        addAndMakeVisible (*button);
        presetButtons.push_back (std::move (button));
    }

    lengthBox.onChange = [this]
    {
        // A combo box reports id 0 when nothing is selected, which must not become a length of 0
        // bars. The other ids are the bar counts themselves.
        if (const int bars = lengthBox.getSelectedId(); bars > 0)
            edit ([bars] (orvantis::TransitionSpec& transition) { transition.bars = bars; });
    };
    addAndMakeVisible (lengthBox);

    tempoMode.onChange = [this] (int index)
    {
        // The segment index is cast directly to the enum, and update() casts it back, so the order
        // of the segment labels and of the RampMode values must stay the same.
        edit ([index] (orvantis::TransitionSpec& transition) { transition.rampMode = (orvantis::TempoMatcher::RampMode) index; });
    };
    addAndMakeVisible (tempoMode);

    followTempo.setTooltip ("Off: the whole mix plays at the master BPM. On: the tempo glides between tracks during transitions using the mode above.");
    followTempo.onClick = [this]
    {
        // This switch belongs to the whole mix, not to one transition, so it bypasses edit() and
        // has to check for a missing mix and report the change itself.
        auto* m = controller.mix();
        if (m == nullptr)
            return;
        m->followTempo = followTempo.getToggleState();
        controller.edited();
    };
    addAndMakeVisible (followTempo);

    resetLink.onClick = [this]
    {
        // Only the curves go back to the preset's; the length and tempo mode stay as they are.
        // Clearing isCustom also hides this link at the next update().
        edit ([] (orvantis::TransitionSpec& transition)
        {
            orvantis::presetCurves (transition.preset, transition.outgoing, transition.incoming);
            transition.isCustom = false;
        });
    };
    addAndMakeVisible (resetLink);

    const auto tooltip = juce::String::fromUTF8 ("Drag to shape \xc2\xb7 double-click to add a point \xc2\xb7 Alt-click a point to delete it");
    // All twelve editors are created once and then shown or hidden, so a switch between four and
    // six stems creates nothing. The index holds side and row: k = 8 is the incoming side, row 2.
    for (int k = 0; k < 12; ++k)
    {
        const bool outgoing = k < 6;
        const int row = k % 6;
        auto editor = std::make_unique<CurveEditor> (outgoing ? Theme::deckA : Theme::deckB);
        editor->setTooltip (tooltip);
        editor->onChange = [this, outgoing, row] (orvantis::GainCurve curve)
        {
            // The editor knows its row, not its stem. The stem is looked up when the curve
            // changes, because update() may have replaced stemRows since the editor was made.
            if (row >= (int) stemRows.size())
                return;
            const auto kind = stemRows[(size_t) row];
            edit ([&] (orvantis::TransitionSpec& transition)
            {
                (outgoing ? transition.outgoing : transition.incoming)[kind] = curve;
                // One reshaped curve marks the whole transition as custom, which brings up the
                // Reset link and the CUSTOM badge.
                transition.isCustom = true;
            });
        };
        addAndMakeVisible (*editor);
        editors.push_back (std::move (editor));
    }

    // Must come last: update() and the resized() it may call index into the finished button and
    // editor lists.
    update();
}

TransitionInspector::~TransitionInspector() = default;

//==============================================================================
int TransitionInspector::findTransition()
{
    // An entry owns the transition that leaves it, so the last entry has none to show. In a mix of
    // three entries, indices 0 and 1 are valid and 2 gives -1; a mix with a single entry gives -1
    // even with an empty selection.
    const auto* m = controller.mix();
    if (m == nullptr || m->entries.empty())
        return -1;
    const int i = controller.selectedTransition.isEmpty() ? 0 : controller.entryIndex (controller.selectedTransition);
    return i >= 0 && i + 1 < (int) m->entries.size() ? i : -1;
}

void TransitionInspector::edit (const std::function<void (orvantis::TransitionSpec&)>& change)
{
    // The transition is looked up again for each change instead of using shownIndex, which dates
    // from the last update() and may no longer fit the mix. The change runs before this returns,
    // so callers may capture locals by reference.
    const int i = findTransition();
    if (i < 0)
        return;
    change (controller.mix()->entries[(size_t) i].transition);
    controller.edited();
}

std::pair<juce::String, bool> TransitionInspector::tempoLine (double outgoingBpm, double incomingBpm)
{
    // The incoming tempo is matched to the outgoing one, and the rate becomes a signed percentage:
    // 1.04 reads "+4.0%" and 0.96 reads "-4.0%". The plus has to be added by hand, while the minus
    // comes with the number.
    const auto match = orvantis::TempoMatcher::match (incomingBpm, outgoingBpm, 16.0);
    const auto percent = (match.rate - 1.0) * 100.0;
    auto text = juce::String (outgoingBpm, 1) + juce::String::fromUTF8 (" \xe2\x86\x92 ") + juce::String (incomingBpm, 1)
                + juce::String::fromUTF8 (" BPM \xc2\xb7 incoming ") + (percent >= 0.0 ? "+" : "") + juce::String (percent, 1) + "%";
    if (match.halfOrDouble)
        text << " (half/double time)";
    return { text, match.inRange };
}

std::vector<int> TransitionInspector::lengthItems (int bars)
{
    // A length of 12 gives 1, 2, 4, 8, 16, 32, 12, while 8 adds nothing. Without the extra item
    // update() could not select an unusual length and the box would look empty.
    std::vector<int> items (std::begin (lengthChoices), std::end (lengthChoices));
    // An item id of 0 or less cannot be a combo box item.
    if (bars > 0 && std::find (items.begin(), items.end(), bars) == items.end())
        items.push_back (bars);
    return items;
}

void TransitionInspector::showChildren (bool show)
{
    for (auto* child : getChildren())
        child->setVisible (show);
}

void TransitionInspector::update()
{
    const int i = findTransition();
    if (i < 0)
    {
        // Tells paint() to draw the hint instead of a transition.
        shownIndex = -1;
        showChildren (false);
        repaint();
        return;
    }
    shownIndex = i;
    // Shows every child first; the Reset link and the unused curve editors are hidden again
    // further down, so this must stay ahead of them.
    showChildren (true);

    const auto* m = controller.mix();
    const auto& transition = m->entries[(size_t) i].transition;

    for (size_t k = 0; k < presetButtons.size(); ++k)
    {
        presetButtons[k]->on = orvantis::allPresets[k] == transition.preset;
        presetButtons[k]->repaint();
    }

    // The items are rebuilt each time because the extra length depends on this transition. With
    // notifications on, selecting the length would run onChange and commit an edit during a
    // refresh.
    lengthBox.clear (juce::dontSendNotification);
    for (const int bars : lengthItems (transition.bars))
        lengthBox.addItem (juce::String (bars) + " bars", bars);
    lengthBox.setSelectedId (transition.bars, juce::dontSendNotification);

    tempoMode.selected = (int) transition.rampMode;
    tempoMode.repaint();
    followTempo.setToggleState (m->followTempo, juce::dontSendNotification);
    resetLink.setVisible (transition.isCustom);

    // Both sides share one set of rows, so if either track has more than four stems, both columns
    // get six.
    const auto outStems = controller.stemsOf (m->entries[(size_t) i].id);
    const auto inStems = controller.stemsOf (m->entries[(size_t) i + 1].id);
    const auto rows = orvantis::stemList (outStems.size() > 4 || inStems.size() > 4 ? 6 : 4);
    if (rows != stemRows)
    {
        // Row heights and label areas depend on the number of stems, so a new set needs a new
        // layout even though the panel's size is unchanged.
        stemRows = rows;
        resized();
    }

    // The stems' curves, read again after the layout, which does not touch the model.
    const auto& current = controller.mix()->entries[(size_t) i].transition;
    for (int row = 0; row < 6; ++row)
    {
        const bool visible = row < (int) stemRows.size();
        for (auto* editor : { editors[(size_t) row].get(), editors[(size_t) row + 6].get() })
        {
            editor->setVisible (visible);
            // A pending editor is skipped because new points would overwrite the drag in progress.
            if (! visible || editor->pending)
                continue;
            const bool outgoing = editor == editors[(size_t) row].get();
            // A stem without a curve of its own is shown with the default fade for its side: out
            // for the outgoing track, in for the incoming one.
            const auto* curve = orvantis::curveFor (outgoing ? current.outgoing : current.incoming, stemRows[(size_t) row]);
            editor->points = curve != nullptr ? curve->points
                                              : (outgoing ? orvantis::GainCurve::fadeOut() : orvantis::GainCurve::fadeIn()).points;
            editor->repaint();
        }
    }
    repaint();
}

//==============================================================================
void TransitionInspector::resized()
{
    const auto inner = getLocalBounds().reduced (14);
    Column col { inner };
    col.take (26);
    namesArea = col.take (54);
    col.take (10);

    const auto grid = col.take (154);
    // Three columns with two gaps of 2 px: an inner width of 292 gives cells of 96 at offsets 0,
    // 98 and 196, ending exactly at 292.
    const int cell = (inner.getWidth() - 4) / 3;
    for (size_t k = 0; k < presetButtons.size(); ++k)
    {
        const int top = grid.getY() + (int) (k / 3) * 74;
        const int height = juce::jlimit (0, 72, grid.getBottom() - top);
        presetButtons[k]->setBounds (grid.getX() + (int) (k % 3) * (cell + 2), top, juce::jmax (0, cell), height);
    }

    lengthCaption = col.take (14);
    col.take (6);
    lengthBox.setBounds (col.take (28).withWidth (112));
    col.take (12);
    tempoCaption = col.take (14);
    col.take (6);
    tempoMode.setBounds (col.take (30).withWidth (juce::jmin (236, inner.getWidth())));
    col.take (6);
    followTempo.setBounds (col.take (17).translated (-3, 0));
    col.take (4);
    tempoLineArea = col.take (30);
    col.take (4);
    keyRow = col.take (22);
    col.take (12);
    curvesHeader = col.take (26);
    resetLink.setBounds (curvesHeader.getRight() - 36, curvesHeader.getCentreY() - 8, 36, 16);
    col.take (6);

    const bool six = stemRows.size() > 4;
    // Six rows are made lower to keep the block's height similar: 4 x 38 + 3 x 5 = 167 px against
    // 6 x 28 + 5 x 4 = 188 px.
    const int rowHeight = six ? 28 : 38, rowGap = six ? 4 : 5;
    for (int row = 0; row < 6; ++row)
    {
        // Rows beyond the current stems only lose their label area; their editors keep old bounds
        // and are hidden by update().
        if (row >= (int) stemRows.size())
        {
            labelAreas[(size_t) row] = {};
            continue;
        }
        if (row > 0)
            col.take (rowGap);
        auto r = col.take (rowHeight);
        labelAreas[(size_t) row] = r.removeFromLeft (juce::jmin (40, inner.getWidth()));
        r.removeFromLeft (4);
        // The outgoing editor gets half of the width left after the 6 px gap, rounded down, and
        // the incoming one takes the rest, including an odd pixel.
        const int outWidth = juce::jmax (0, (r.getWidth() - 6) / 2);
        editors[(size_t) row]->setBounds (r.removeFromLeft (outWidth));
        r.removeFromLeft (juce::jmin (6, r.getWidth()));
        editors[(size_t) row + 6]->setBounds (r);
    }
    hintArea = col.take (32);
}

void TransitionInspector::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 22.0f);
    const auto inner = getLocalBounds().reduced (14);
    Theme::silk (g, "Transition", inner.withHeight (juce::jmin (14, inner.getHeight())).toFloat(),
                 juce::Justification::centredLeft, Theme::label);

    // The mix can change between update() and this paint, so the stored index is checked again
    // before two entries are read through it.
    auto* m = controller.mix();
    if (shownIndex < 0 || m == nullptr || shownIndex + 1 >= (int) m->entries.size())
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (13.0f, Theme::Weight::Regular));
        const auto top = inner.getY() + 28;
        g.drawFittedText ("Add at least two tracks to edit a transition.",
                          { inner.getX(), top, inner.getWidth(), juce::jlimit (0, 40, inner.getBottom() - top) },
                          juce::Justification::topLeft, 3);
        return;
    }

    const auto& out = m->entries[(size_t) shownIndex];
    const auto& in = m->entries[(size_t) shownIndex + 1];
    const auto* outTrack = controller.library.track (out.track);
    const auto* inTrack = controller.library.track (in.track);

    // The two titles with an arrow between them.
    {
        auto r = namesArea;
        g.setFont (Theme::font (14.0f, Theme::Weight::SemiBold));
        g.setColour (Theme::deckA);
        g.drawText (outTrack != nullptr ? outTrack->title : emDash(), r.removeFromTop (18), juce::Justification::centredLeft, true);
        const auto arrowRow = r.removeFromTop (18);
        Icons::draw (g, Icons::Name::ArrowDown, { (float) arrowRow.getX() + 1.0f, (float) arrowRow.getY() + 1.0f, 12.0f, 16.0f },
                     Theme::labelDim, 1.6f);
        g.setColour (Theme::deckB);
        g.drawText (inTrack != nullptr ? inTrack->title : emDash(), r.removeFromTop (18), juce::Justification::centredLeft, true);
    }

    Theme::silk (g, "Length", lengthCaption.toFloat(), juce::Justification::centredLeft, Theme::label);
    Theme::silk (g, "Tempo", tempoCaption.toFloat(), juce::Justification::centredLeft, Theme::label);

    if (outTrack != nullptr && inTrack != nullptr && usableBpm (outTrack->bpm) && usableBpm (inTrack->bpm))
    {
        const auto [text, inRange] = tempoLine (*outTrack->bpm, *inTrack->bpm);
        g.setColour (inRange ? Theme::label : Theme::fx);
        g.setFont (Theme::font (12.0f, Theme::Weight::Regular));
        g.drawFittedText (text, tempoLineArea, juce::Justification::centredLeft, 2);
    }

    // The key row stays blank unless both tracks are in the library and both have a key. Each part
    // is cut off the left of r, so the next one starts after it.
    if (outTrack != nullptr && inTrack != nullptr)
        if (const auto outKey = outTrack->key(), inKey = inTrack->key(); outKey && inKey)
        {
            auto r = keyRow.toFloat();
            const auto w1 = Theme::keyChip (g, outTrack->keyText, r, juce::Justification::centredLeft);
            r.removeFromLeft (juce::jmin (r.getWidth(), w1 + 6.0f));
            Icons::draw (g, Icons::Name::ArrowRight, { r.getX(), r.getCentreY() - 8.0f, 16.0f, 16.0f }, Theme::label, 1.6f);
            r.removeFromLeft (juce::jmin (r.getWidth(), 22.0f));
            const auto w2 = Theme::keyChip (g, inTrack->keyText, r, juce::Justification::centredLeft);
            r.removeFromLeft (juce::jmin (r.getWidth(), w2 + 8.0f));
            const bool harmonic = outKey->isCompatible (*inKey);
            g.setColour (harmonic ? Theme::ledGreen : Theme::fx);
            g.setFont (Theme::font (12.0f, Theme::Weight::ExtraBold));
            g.drawText (harmonic ? "Harmonic match" : "Key clash", r, juce::Justification::centredLeft, true);
        }

    // Curves header, with the CUSTOM badge after its caption.
    {
        const auto header = curvesHeader.toFloat();
        Theme::silk (g, juce::String::fromUTF8 ("Stem curves \xc2\xb7"), header.withHeight (header.getHeight() / 2.0f),
                     juce::Justification::centredLeft, Theme::label);
        Theme::silk (g, "Out / in", header.withTrimmedTop (header.getHeight() / 2.0f), juce::Justification::centredLeft, Theme::label);
        if (out.transition.isCustom)
        {
            const auto caption = juce::String::fromUTF8 ("STEM CURVES \xc2\xb7");
            // Measures the caption in capitals and adds 9 x 0.13 = 1.17 px per character, about 15
            // px for its 13 characters, so that the badge starts clear of the text. A change to
            // the caption above has to be repeated here.
            const auto captionWidth = Theme::font (9.0f, Theme::Weight::ExtraBold).getStringWidthFloat (caption)
                                      + 9.0f * 0.13f * (float) caption.length();
            const juce::Rectangle<float> badge (header.getX() + captionWidth + 10.0f, header.getCentreY() - 6.5f, 52.0f, 13.0f);
            g.setColour (Theme::fx);
            g.fillRoundedRectangle (badge, 6.5f);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xbf));
            g.setFont (Theme::font (8.0f, Theme::Weight::Black));
            g.drawText ("CUSTOM", badge, juce::Justification::centred, false);
        }
    }

    g.setFont (Theme::font (11.0f, Theme::Weight::ExtraBold));
    for (size_t row = 0; row < stemRows.size() && row < labelAreas.size(); ++row)
    {
        g.setColour (Theme::stem (stemRows[row]));
        g.drawText (orvantis::stemShortName (stemRows[row]), labelAreas[row], juce::Justification::centredLeft, false);
    }

    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
    g.drawFittedText (juce::String::fromUTF8 ("Drag points \xc2\xb7 double-click to add \xc2\xb7 Alt-click to delete"), hintArea,
                      juce::Justification::topLeft, 2);
}
