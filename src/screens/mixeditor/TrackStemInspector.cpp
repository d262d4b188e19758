/*
 * Edits the stem levels of one mix entry in place and draws the panel from that entry. The
 * callbacks look the entry up through `entry` when they run. `refresh` copies its state into the
 * faders, pads and links, and `resized` then places them according to what `refresh` made visible.
 * Pads and the reset link go through `commit`, which saves at once, while a fader drag goes
 * through `faderMoved`, which changes the entry at once but spaces out the saves. Both paths end
 * in `saveNow`, which clears the pending save and calls the controller's `edited`; clearing the
 * dots calls `edited` directly.
 */
#include "screens/mixeditor/TrackStemInspector.h"

#include "screens/mixeditor/MixEditorController.h"
#include "ui/Artwork.h"
#include "ui/ArtworkCache.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
// A layout cursor: `area` is what is still free, and slices are cut from its top in reading order.
struct Column
{
    juce::Rectangle<int> area;

    // Cuts no more than is left, so a panel that is too short gets flat slices instead of
    // overlapping ones: with 20 pixels left, take (40) returns 20 and later calls return height 0.
    juce::Rectangle<int> take (int height) { return area.removeFromTop (juce::jlimit (0, area.getHeight(), height)); }
};

// A stem with no stored level counts as full level, so an empty map means that the whole track
// plays unchanged. The reset link relies on this.
double levelOf (const orvantis::MixEntry& e, orvantis::StemKind kind)
{
    const auto it = e.stemGains.find (kind);
    return it != e.stemGains.end() ? it->second : 1.0;
}

// Starts with a space because it is appended straight after a finished sentence in `statusText`.
const char* untilThen = " Until then it plays its full mix at the average level.";
}

//==============================================================================
void TrackStemInspector::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (highlighted ? juce::Colours::white : Theme::labelDim);
    g.drawLine (4.5f, 4.5f, w - 4.5f, h - 4.5f, 1.6f);
    g.drawLine (w - 4.5f, 4.5f, 4.5f, h - 4.5f, 1.6f);
}

//==============================================================================
TrackStemInspector::TrackStemInspector (MixEditorController& c)
    : controller (c),
      stemRows (orvantis::fourStems.begin(), orvantis::fourStems.end()),
      resetAllLink ("Reset all to 100%", Theme::transport, 11.0f),
      clearDotsLink ("Clear all dots", Theme::transport, 11.0f),
      splitButton ("Split stems", Icons::Name::Grid, juce::Colour (0xffebebeb), 11.0f)
{
    closeButton.setTooltip ("Back to the transition");
    // Closing changes the selection but not the mix, so it reports a view change and does not call
    // `edited`. The transition is cleared along with the entry, so no particular one stays chosen.
    closeButton.onClick = [this]
    {
        controller.selectedEntry = {};
        controller.selectedTransition = {};
        if (controller.onViewChanged)
            controller.onViewChanged();
    };
    addAndMakeVisible (closeButton);

    // The faders are added hidden, and `refresh` shows as many as the entry has stem rows.
    for (int j = 0; j < (int) faders.size(); ++j)
    {
        auto& fader = faders[(size_t) j];
        fader.resettable = true;
        fader.defaultValue = 1.0;
        fader.setTooltip (juce::String::fromUTF8 ("Drag to set this stem's level for the whole track \xc2\xb7 double-click to reset"));
        // The callback captures the row number, not a stem. `faderMoved` looks the stem up in
        // `stemRows` when it runs, so a fader stays correct after the row list changes.
        fader.onChange = [this, j] (double value) { faderMoved (j, value); };
        // The release ends a drag: its level is saved then at the latest.
        fader.addMouseListener (this, false);
        addChildComponent (fader);
    }

    // `refresh` and `resized` index the pads with fader numbers, so there has to be a pad for each
    // of the six faders. The label and colour given here are provisional: `refresh` replaces them
    // with those of the row's current stem.
    for (size_t j = 0; j < orvantis::sixStems.size(); ++j)
    {
        const auto kind = orvantis::sixStems[j];
        auto pad = std::make_unique<PadButton> (orvantis::stemShortName (kind), Theme::stem (kind));
        pad->fontSize = 10.0f;
        // The pad toggles between 0 and 1 and does not remember the level before the mute: a stem
        // at 0.4 goes to 0.0 on the first tap and to 1.0 on the second.
        pad->onClick = [this, row = (int) j]
        {
            auto* e = entry();
            if (e == nullptr || row >= (int) stemRows.size())
                return;
            const auto kindOfRow = stemRows[(size_t) row];
            auto levels = e->stemGains;
            const auto it = levels.find (kindOfRow);
            // A stem without a stored level is audible, so the tap mutes it.
            levels[kindOfRow] = it != levels.end() && it->second <= 0.001 ? 1.0 : 0.0;
            commit (std::move (levels));
        };
        addChildComponent (*pad);
        pads.push_back (std::move (pad));
    }

    // Committing an empty map drops the stored levels, and `levelOf` then reads 1.0 for the stems.
    resetAllLink.onClick = [this]
    {
        if (entry() != nullptr)
            commit ({});
    };
    addChildComponent (resetAllLink);

    clearDotsLink.onClick = [this]
    {
        auto* e = entry();
        if (e == nullptr)
            return;
        e->setAutomation ({});  // the effect lanes stay
        // A fader level still waiting for its save is already in the entry, so the `edited` call
        // below covers it. If the timer still fires, it finds nothing pending and just stops.
        savePending = false;
        controller.edited();
    };
    addChildComponent (clearDotsLink);

    splitButton.setTooltip ("Separate the stems (vocals, drums, bass and other, plus guitar and piano with 6 stems) so these levels apply");
    splitButton.onClick = [this]
    {
        if (auto* e = entry())
            controller.appState.stems.split ({ e->track });
    };
    addChildComponent (splitButton);
}

// The pending save goes through the controller, which therefore has to outlive this panel.
TrackStemInspector::~TrackStemInspector()
{
    stopTimer();
    for (auto& fader : faders)
        fader.removeMouseListener (this);
    if (savePending)
        saveNow();
}

//==============================================================================
orvantis::MixEntry* TrackStemInspector::entry()
{
    // The result points into the mix's entry list, so adding, removing or moving entries can
    // invalidate it. Fetch it again after such a change instead of keeping it.
    auto* m = controller.mix();
    if (m == nullptr)
        return nullptr;
    const int i = controller.entryIndex (controller.selectedEntry);
    return i >= 0 ? &m->entries[(size_t) i] : nullptr;
}

void TrackStemInspector::commit (std::map<orvantis::StemKind, double> levels)
{
    auto* e = entry();
    if (e == nullptr)
        return;
    // Rounds to whole percents, as the panel shows them: 0.456 becomes 46 / 100 = 0.46.
    for (auto& [kind, level] : levels)
        level = std::round (100.0 * level) / 100.0;
    e->stemGains = std::move (levels);
    saveNow();
}

// The one way out for level changes. The timer and the flag are cleared before `edited` runs, so
// whatever that call sets off finds no save outstanding. The time noted here is what `faderMoved`
// measures its interval from.
void TrackStemInspector::saveNow()
{
    stopTimer();
    savePending = false;
    lastSaveMs = juce::Time::getMillisecondCounterHiRes();
    controller.edited();
}

// Stores the new level at once, then either saves or leaves the save to the timer. A row without a
// stem is ignored.
void TrackStemInspector::faderMoved (int row, double value)
{
    auto* e = entry();
    if (e == nullptr || row >= (int) stemRows.size())
        return;

    // The same rounded levels a commit stores, kept in the entry at every step;
    // library.json is rewritten at most every 250 ms while the fader moves.
    auto levels = e->stemGains;
    levels[stemRows[(size_t) row]] = value;
    for (auto& [kind, level] : levels)
        level = std::round (100.0 * level) / 100.0;
    e->stemGains = std::move (levels);

    // A move that comes 250 ms or more after the last save is saved straight away; an earlier one
    // is marked as pending.
    const auto sinceSave = juce::Time::getMillisecondCounterHiRes() - lastSaveMs;
    if (sinceSave >= faderSaveIntervalMs)
        saveNow();
    else
    {
        savePending = true;
        // The timer covers a fader that is held still, when no further move would trigger the
        // save. It is set for the rest of the interval: 100 ms after a save it fires in 150 ms.
        // One that is already running aims at that same moment and is left alone.
        if (! isTimerRunning())
            startTimer (juce::jmax (1, faderSaveIntervalMs - (int) sinceSave));
    }
    // A postponed save makes no `edited` call, so the panel updates its own number, pad and reset
    // link here. This also puts the rounded level back into the fader.
    refresh();
}

void TrackStemInspector::timerCallback()
{
    // A JUCE timer repeats until it is stopped, so stopping it first makes this a single shot.
    stopTimer();
    if (savePending)
        saveNow();
}

// Runs for clicks on the panel itself as well as for the faders it listens to; the pending flag
// makes the unrelated ones do nothing.
void TrackStemInspector::mouseUp (const juce::MouseEvent&)
{
    if (savePending)
        saveNow();
}

//==============================================================================
void TrackStemInspector::refresh()
{
    // Without an entry the widgets keep their last state.
    auto* e = entry();
    if (e == nullptr)
        return;

    const auto rows = controller.stemsOf (e->id);
    // Compare before `stemRows` is overwritten, because the number of rows decides the column
    // widths in `resized`.
    const bool listChanged = rows != stemRows;
    stemRows = rows;
    // With four stems, faders and pads 0 to 3 are shown and 4 and 5 are hidden.
    for (size_t j = 0; j < faders.size(); ++j)
    {
        const bool visible = j < stemRows.size();
        faders[j].setVisible (visible);
        pads[j]->setVisible (visible);
        if (visible)
        {
            pads[j]->label = orvantis::stemShortName (stemRows[j]);
            pads[j]->colour = Theme::stem (stemRows[j]);
        }
    }
    bool relayout = listChanged;

    bool anyReduced = false;
    // The rows index the faders and pads directly, so the list may hold six stems at most.
    for (size_t j = 0; j < stemRows.size(); ++j)
    {
        const auto level = levelOf (*e, stemRows[j]);
        // The fader's range is 0 to 1, so a stored level of 1.2 is shown as 1.0. The pad and the
        // reset link are judged by the stored level.
        const auto shown = juce::jlimit (0.0, 1.0, level);
        if (faders[j].value != shown)
        {
            faders[j].value = shown;
            faders[j].repaint();
        }
        // This is the same threshold as in the pad's click, so a pad that is drawn as off is one
        // that the next tap turns on.
        pads[j]->on = level > 0.001;
        pads[j]->repaint();
        // Levels are stored in steps of 0.01, so 0.99 counts as reduced and 1.0 does not.
        anyReduced = anyReduced || level < 0.999;
    }

    // Looks at every lane, including those of stems without a row, whereas `dotsSummary` counts
    // the rows alone. The clear link can therefore show while the summary is empty.
    bool anyDots = false;
    for (const auto& [kind, lane] : e->stemAutomation)
        anyDots = anyDots || ! lane.points.empty();

    if (resetAllLink.isVisible() != anyReduced || clearDotsLink.isVisible() != anyDots)
    {
        resetAllLink.setVisible (anyReduced);
        clearDotsLink.setVisible (anyDots);
        relayout = true;
    }

    const auto* t = controller.library.track (e->track);
    // The offer goes away while a split is queued or running, and comes back if it fails.
    const bool offerSplit = t != nullptr && (t->stemStatus == orvantis::StemStatus::none || t->stemStatus == orvantis::StemStatus::failed);
    if (splitButton.isVisible() != offerSplit)
    {
        splitButton.setVisible (offerSplit);
        relayout = true;
    }

    // The panel's own size has not changed, so JUCE would not call this by itself. It has to
    // follow the visibility changes above, because the layout reads them.
    if (relayout)
        resized();
    repaint();
}

juce::String TrackStemInspector::dotsSummary()
{
    auto* e = entry();
    if (e == nullptr)
        return {};
    juce::StringArray parts;
    // Goes by row order, so the summary lists the stems in the order of the faders; lanes without
    // dots are left out.
    for (const auto kind : stemRows)
        if (const auto it = e->stemAutomation.find (kind); it != e->stemAutomation.end() && ! it->second.points.empty())
            parts.add (juce::String (orvantis::stemShortName (kind)) + " " + juce::String ((int) it->second.points.size()));
    return parts.isEmpty() ? juce::String() : parts.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 ")) + " dots";
}

juce::String TrackStemInspector::statusText()
{
    auto* e = entry();
    const auto* t = e != nullptr ? controller.library.track (e->track) : nullptr;
    if (t == nullptr)
        return {};
    switch (t->stemStatus)
    {
        case orvantis::StemStatus::ready:
            return {};
        // This status covers waiting as well as running. The track being worked on shows its
        // progress, so 0.456 reads as 46%, and the others read as queued.
        case orvantis::StemStatus::splitting:
            // The worker changes the running job: read it once, under the service's lock.
            if (controller.appState.stems.currentJobId() == t->id)
                return juce::String::fromUTF8 ("Splitting stems\xe2\x80\xa6 ") + juce::String (juce::roundToInt (100.0 * t->stemProgress))
                       + "%." + untilThen;
            return juce::String ("Queued for splitting.") + untilThen;
        case orvantis::StemStatus::none:
        case orvantis::StemStatus::failed:
        default:
            return juce::String::fromUTF8 ("Split this track\xe2\x80\x99s stems to hear these levels.") + untilThen;
    }
}

//==============================================================================
void TrackStemInspector::resized()
{
    const auto inner = getLocalBounds().reduced (14);
    closeButton.setBounds (getWidth() - 32, 12, 18, 18);

    Column col { inner };
    col.take (28);
    trackArea = col.take (40);
    col.take (10);
    // The status block grows from 46 to 76 pixels to hold the button at its bottom edge, which
    // moves everything below it down by 30.
    if (splitButton.isVisible())
    {
        statusArea = col.take (76);
        const auto h = juce::jmin (28, statusArea.getHeight());
        splitButton.setBounds (statusArea.getX(), statusArea.getBottom() - h, splitButton.idealWidth(), h);
    }
    else
        statusArea = col.take (46);

    col.take (6);
    levelNumberRow = col.take (16);
    col.take (6);
    const auto faderRow = col.take (130);
    col.take (6);
    const auto padRow = col.take (58);

    // Counting at least one row keeps the division below valid when the list is empty.
    const int n = juce::jmax (1, (int) stemRows.size());
    const int gap = n > 4 ? 6 : 12;
    // For an inner width of 272, four stems give (272 - 36) / 4 = 59 pixels each, and six give
    // (272 - 30) / 6 = 40.
    const int width = (inner.getWidth() - gap * (n - 1)) / n;
    for (int j = 0; j < (int) faders.size(); ++j)
    {
        const int x = inner.getX() + j * (width + gap);
        faders[(size_t) j].setBounds (x, faderRow.getY(), juce::jmax (0, width), faderRow.getHeight());
        // A pad reaches 3 pixels past its fader on both sides, so with the 6-pixel gap of six
        // stems neighbouring pads just touch.
        pads[(size_t) j]->setBounds (x - 3, padRow.getY(), juce::jmax (0, width + 6), padRow.getHeight());
    }

    col.take (10);
    levelsNote = col.take (44);
    // The reset link takes up its 22 pixels only while it is shown; otherwise the dots section
    // moves up.
    if (resetAllLink.isVisible())
    {
        col.take (4);
        resetAllLink.setBounds (col.take (18).withWidth (140));
    }
    col.take (16);
    drawnCaption = col.take (14);
    col.take (6);
    dotsNote = col.take (44);
    col.take (4);
    dotsSummaryArea = col.take (16);
    col.take (4);
    clearDotsLink.setBounds (col.take (18).withWidth (110));
}

void TrackStemInspector::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 22.0f);
    const auto inner = getLocalBounds().reduced (14);
    Theme::silk (g, "Track stems", inner.withHeight (juce::jmin (14, inner.getHeight())).toFloat(),
                 juce::Justification::centredLeft, Theme::label);

    auto* e = entry();
    const auto* t = e != nullptr ? controller.library.track (e->track) : nullptr;
    if (t != nullptr)
    {
        const auto area = trackArea.toFloat();
        const auto side = juce::jmin (40.0f, area.getHeight());
        // A track area narrower than a full cover centres the cover instead of starting it at the
        // left edge.
        const auto coverX = area.getWidth() < 40.0f ? area.getCentreX() - side / 2.0f : area.getX();
        const juce::Rectangle<float> cover (coverX, area.getCentreY() - side / 2.0f, side, side);
        const auto image = ArtworkCache::getInstance()->forTrack (t->id);
        if (image.isValid())
            Artwork::draw (g, cover, image);
        else
        {
            g.setGradientFill (juce::ColourGradient (Theme::deckB.withAlpha ((juce::uint8) 0x80), cover.getTopLeft(),
                                                     Theme::transport.withAlpha ((juce::uint8) 0x59), cover.getBottomRight(), false));
            g.fillRoundedRectangle (cover, 5.0f);
            Icons::draw (g, Icons::Name::Music, { cover.getX() + 11.0f, cover.getY() + 11.0f, 18.0f, 18.0f },
                         juce::Colours::white.withAlpha ((juce::uint8) 0xcc), 1.6f);
        }

        // The title sits at the bottom of the upper half and the artist at the top of the lower
        // half, so the two lines meet in the middle beside the cover.
        auto text = area.withLeft (cover.getRight() + 10.0f);
        const auto upper = text.removeFromTop (text.getHeight() / 2.0f).translated (0.0f, 2.0f);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (15.0f, Theme::Weight::SemiBold));
        g.drawText (t->title, upper, juce::Justification::bottomLeft, true);
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
        g.drawText (t->artist, text.translated (0.0f, 2.0f), juce::Justification::topLeft, true);

        const auto status = statusText();
        if (status.isNotEmpty())
        {
            auto area2 = statusArea;
            // Keeps the text clear of the button: 28 pixels for its height and 6 for a gap.
            if (splitButton.isVisible())
                area2 = area2.withTrimmedBottom (juce::jmin (34, area2.getHeight()));
            g.setColour (Theme::fx);
            g.setFont (Theme::font (12.0f, Theme::Weight::Regular));
            g.drawFittedText (status, area2, juce::Justification::topLeft, 3);
        }
    }

    if (e != nullptr)
    {
        g.setColour (Theme::label);
        g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
        for (size_t j = 0; j < stemRows.size() && j < faders.size(); ++j)
        {
            const auto& f = faders[j];
            // Reads the fader and not the entry, so the number agrees with the fader's position
            // and stays within 0 to 100.
            g.drawText (juce::String (juce::roundToInt (f.value * 100.0)),
                        juce::Rectangle<int> (f.getX(), levelNumberRow.getY(), f.getWidth(), levelNumberRow.getHeight()),
                        juce::Justification::centred, false);
        }
    }

    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
    g.drawFittedText ("Levels apply to the whole track and combine with the transition curves. Double-click a fader to reset it; tap a pad to mute.",
                      levelsNote, juce::Justification::topLeft, 4);
    Theme::silk (g, "Drawn levels", drawnCaption.toFloat(), juce::Justification::centredLeft, Theme::label);
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
    g.drawFittedText ("Double-click the track on the timeline to open its stem lanes, then click or drag on a lane to draw dots. "
                      "The mix follows the line through them; before the first dot the stem plays at full level.",
                      dotsNote, juce::Justification::topLeft, 4);

    if (const auto summary = dotsSummary(); summary.isNotEmpty())
    {
        g.setColour (Theme::label);
        g.setFont (Theme::font (12.0f, Theme::Weight::Regular));
        g.drawText (summary, dotsSummaryArea, juce::Justification::centredLeft, true);
    }
}
