// The scripted demonstration and self-check runs of the mix editor
// (ORVANTIS_DEMO_* variables): a demonstration mix, scripted edits, gestures
// through the timeline's own mouse handlers, playback with a periodic log, a
// background export and the export sheet. Everything is printed on standard
// output, flushed after each group.

#include "screens/mixeditor/MixEditorScreen.h"

#include "live/LiveDecks.h"
#include "mix/MixRenderer.h"
#include "screens/mixeditor/ExportDialog.h"

#include <cmath>
#include <cstdio>

namespace
{
// An unset variable and an empty one both come back as an empty string, so the tests below treat
// them alike.
juce::String env (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); }

// When standard output goes to a pipe or a file it is buffered, so without the flush a group of
// lines could sit unseen while the program runs on.
void flushOut() { std::fflush (stdout); }

// The counter does not start at a calendar date, so only differences between two readings mean
// anything.
double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

/** The largest zoom a script may ask for (pixels per bar). */
constexpr double maxDemoZoom = 400.0;
}

// A small state machine run from the screen's timer. Stage 0 waits for a usable library, stage 1
// runs the script once, and later stages only reach the playback log. Returning without changing
// demoStage means "try again on the next tick".
void MixEditorScreen::runDemoHooks()
{
    if (demoStage == 0)
    {
        const int n = env ("ORVANTIS_DEMO_MIX").getIntValue();
        if (n < 1)
        {
            // Stage 100 matches neither test, so the variable is not read again. With demoLogUntil
            // still 0 the log part returns at once too.
            demoStage = 100;
            return;
        }
        auto& library = app.library;
        // The mix is built from finished analyses, so it waits until tracks exist and none is
        // still being analysed.
        if (library.tracks.empty() || library.analysesInFlight > 0)
            return;
        // The value 1 stands for a default of up to six tracks; a larger value is the limit
        // itself, so 2 gives a two-track mix.
        const int limit = n == 1 ? 6 : n;
        juce::StringArray ids;
        for (const auto& t : library.tracks)
        {
            if (ids.size() >= limit)
                break;
            if (t.analysis == orvantis::AnalysisState::done && t.bpm.has_value())
                ids.add (t.id);
        }
        // The demonstration needs at least one transition, hence two tracks. The stage stays 0, so
        // tracks added later can still start the run.
        if (ids.size() < 2)
            return;
        app.currentMixId = library.newMix ("Netlabel Night", ids);
        demoStage = 1;
    }

    if (demoStage == 1)
    {
        // The stage moves on before the script runs, so a second call cannot start the script
        // again.
        demoStage = 2;
        runDemoScript();
        return;
    }

    // The playback log, at most two lines a second while the log window is open.
    const double now = nowSeconds();
    // demoPlay() opens the window by setting demoLogUntil. While playback is paused nothing is
    // printed, but the window keeps running out.
    if (demoLogUntil <= 0.0 || now >= demoLogUntil || now < demoNextLog || ! controller.playing)
        return;
    demoNextLog = now + 0.5;
    const auto t = controller.timeline();
    const double pos = controller.player.position();
    const double bar = t.bar (pos);
    std::printf ("[mix] heard %7.2fs bar %7.2f tempo %6.2f |", pos, bar, t.tempo (bar));
    for (int j = 0; j < (int) t.items.size(); ++j)
    {
        const auto& item = t.items[(size_t) j];
        // The end bar is excluded, so an item covering bars 0 to 32 is no longer listed at bar 32
        // exactly.
        if (bar < item.startBar || bar >= item.startBar + item.lengthBars)
            continue;
        // Passing all four stems asks for the gain of the complete track, not of a single lane.
        const double gain = MixRenderer::fullMixGain (t, j, bar, { orvantis::StemKind::vocals, orvantis::StemKind::drums,
                                                                   orvantis::StemKind::bass, orvantis::StemKind::other });
        // The position in the track's own file: a bar of four beats lasts 240 / BPM seconds. At
        // 120 BPM that is 2 s, so four bars after an anchor at 0.5 s gives 4 * 2 + 0.5 = 8.5 s. It
        // can be compared with the src value the renderer reports further along the line.
        const double src = (bar - item.anchorBar) * 240.0 / item.trackBPM + item.anchorTime;
        std::printf (" #%d rate %.4f src %6.2fs gain %.3f |", j, t.rate (j, bar), src, gain);
    }
    std::printf (" renderer:");
    for (const auto& lane : controller.player.laneStatus())
    {
        if (lane.item < 0)
            std::printf (" [idle%s]", lane.echo > 0.0 ? " echo tail" : "");
        else
            std::printf (" [#%d rate %.4f gain %.3f src %.2fs echo %.2f]", lane.item, lane.rate, lane.gain, lane.source, lane.echo);
    }
    // The linear gain is turned into decibels: 0.5 prints about -6.02 dB. The logarithm has no
    // finite value at 0, so that case, like anything under 0.001, prints as -60.
    const float lowest = controller.player.takeMinimumGain();
    std::printf (" limiter %.2f dB\n", lowest > 0.0f ? juce::jmax (-60.0, 20.0 * std::log10 ((double) lowest)) : -60.0);
    flushOut();
}

// Applies the variables in a fixed order. Steps 1 to 8 change the mix and the view directly, step
// 9 publishes them together, and the parts after it work on the updated timeline through the
// canvas, the player and the exporter.
void MixEditorScreen::runDemoScript()
{
    auto* m = controller.mix();
    if (m == nullptr)
        return;
    auto& library = app.library;
    // Turns an index from a variable into an entry id, or an empty string when it is out of range,
    // which callers take as "skip". The mix is looked up on each call, so no pointer is kept
    // across edits. Text that is not a number reads as 0 and so means the first entry.
    const auto entryId = [this] (int i) -> juce::String
    {
        auto* mix = controller.mix();
        return mix != nullptr && i >= 0 && i < (int) mix->entries.size() ? mix->entries[(size_t) i].id : juce::String();
    };
    const auto entryCount = [this] { auto* mix = controller.mix(); return mix != nullptr ? (int) mix->entries.size() : 0; };

    // 1. Zoom: a finite number above 0, capped.
    if (const auto zoom = env ("ORVANTIS_DEMO_ZOOM"); zoom.isNotEmpty())
        if (const double z = zoom.getDoubleValue(); std::isfinite (z) && z > 0.0)
            controller.pixelsPerBar = juce::jmin (z, maxDemoZoom);

    // 2. One preset for every transition.
    if (const auto preset = orvantis::presetFromRaw (env ("ORVANTIS_DEMO_PRESET").toStdString()))
        for (auto& e : controller.mix()->entries)
            e.transition = orvantis::TransitionSpec (*preset, std::nullopt, e.transition.rampMode);

    // 3. Follow tempo.
    if (env ("ORVANTIS_DEMO_FOLLOW") == "1")
        controller.mix()->followTempo = true;

    // 4. Custom levels and a custom curve.
    if (env ("ORVANTIS_DEMO_CUSTOM") == "1" && entryCount() >= 2)
    {
        auto& entries = controller.mix()->entries;
        // The assignment replaces the whole table of the second entry, so gains set earlier for
        // drums or other are dropped as well.
        entries[1].stemGains = { { orvantis::StemKind::vocals, 0.0 }, { orvantis::StemKind::bass, 0.5 } };
        entries[0].transition.outgoing[orvantis::StemKind::vocals].insert (0.5, 0.9);
        entries[0].transition.isCustom = true;
    }

    // 5. Play a run of bars twice.
    {
        // The form is "entry:bar:count": "1:16:8" calls repeatBars() for the second entry with
        // 16.0 and 8. Fewer than three fields leave the mix alone.
        juce::StringArray fields;
        fields.addTokens (env ("ORVANTIS_DEMO_REPEAT"), ":", {});
        if (fields.size() >= 3)
            if (const auto id = entryId (fields[0].getIntValue()); id.isNotEmpty())
                controller.repeatBars (id, fields[1].getDoubleValue(), fields[2].getIntValue());
    }

    // 6. Line a drop up with its transition.
    if (const auto drop = env ("ORVANTIS_DEMO_DROP"); drop.isNotEmpty())
        if (const auto id = entryId (drop.getIntValue()); id.isNotEmpty())
        {
            std::printf ("[drop] %s\n", controller.lineUpDrop (id) ? "lined up" : "no drop found");
            flushOut();
        }

    // 7. Open stem lanes.
    {
        // "0,2" opens the first and third entries. An empty token, as in "0,,2", would read as
        // index 0, so it is tested for and skipped.
        juce::StringArray indexes;
        indexes.addTokens (env ("ORVANTIS_DEMO_EXPAND"), ",", {});
        for (const auto& index : indexes)
            if (const auto id = entryId (index.getIntValue()); index.isNotEmpty() && id.isNotEmpty())
                controller.expandedEntries.insert (id);
    }

    // 8. Select a block ("track:i") or a transition ("word:i").
    if (const auto select = env ("ORVANTIS_DEMO_SELECT"); select.containsChar (':'))
        if (const auto id = entryId (select.fromFirstOccurrenceOf (":", false, false).getIntValue()); id.isNotEmpty())
        {
            if (select.startsWith ("track"))
                controller.selectTrack (id);
            else
            {
                // The transition inspector shows only while no entry is selected, so selecting a
                // transition also clears the entry. The fields are set directly here, so the view
                // callback has to be called by hand.
                controller.selectedTransition = id;
                controller.selectedEntry = {};
                if (controller.onViewChanged)
                    controller.onViewChanged();
            }
        }

    // 9. Save and broadcast the edits.
    library.changed();

    if (const auto automation = env ("ORVANTIS_DEMO_AUTOMATION"); automation.isNotEmpty())
        demoAutomation (automation.getIntValue());
    // "1" works on the second entry and "first" on the first; other values do nothing.
    if (const auto dots = env ("ORVANTIS_DEMO_DOTS"); (dots == "1" || dots == "first") && entryCount() >= 2)
        demoDots (dots == "1" ? 1 : 0);
    // Printed after the automation and dots steps but before the grid drag and the gestures, so
    // the table does not include what those two move.
    demoSummary();
    if (const auto grid = env ("ORVANTIS_DEMO_GRID"); grid.isNotEmpty())
        demoGrid (grid);
    if (env ("ORVANTIS_DEMO_DRAG") == "1")
        demoGestures();
    if (const auto play = env ("ORVANTIS_DEMO_PLAY"); play.isNotEmpty())
        demoPlay (play);

    if (const auto exportPath = env ("ORVANTIS_DEMO_EXPORT"); exportPath.isNotEmpty())
    {
        // A relative path is taken from the working folder.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (exportPath);
        // The extension is compared without its dot and in lower case, so "Set.AIF" is written as
        // AIFF. An unknown or absent extension falls through to WAV.
        const auto ext = file.getFileExtension().trimCharactersAtStart (".").toLowerCase();
        MixExporter::Options options;
        options.format = ext == "aiff" || ext == "aif" ? MixExporter::Format::AIFF
                         : ext == "flac"               ? MixExporter::Format::FLAC
                         : ext == "m4a" || ext == "aac" || ext == "mp4" ? MixExporter::Format::AAC
                                                                         : MixExporter::Format::WAV;
        options.sampleRate = 44100.0;
        options.normalise = true;
        options.targetLUFS = -14.0;
        ExportDialog::exportInBackground (controller, file, options, env ("ORVANTIS_DEMO_EXPORT_STEMS") == "1");
    }

    // The sheet opens 1.5 s later from the message loop. The screen may be gone by then, which the
    // safe pointer shows as null.
    if (env ("ORVANTIS_DEMO_SHOW_EXPORT") == "1")
        juce::Timer::callAfterDelay (1500, [self = juce::Component::SafePointer<MixEditorScreen> (this)]
        {
            if (self != nullptr)
                self->showExportSheet();
        });
}

// Opens four automation lanes on one entry, draws in them through the canvas's own drawing path,
// then reads the resulting curves back from a fresh timeline.
void MixEditorScreen::demoAutomation (int i)
{
    const auto* m = controller.mix();
    if (m == nullptr || i < 0 || i >= (int) m->entries.size())
        return;
    const auto id = m->entries[(size_t) i].id;
    controller.expandedEntries.insert (id);
    controller.shownLanes[id] = { orvantis::AutoParam::volume, orvantis::AutoParam::pan, orvantis::AutoParam::filter,
                                  orvantis::AutoParam::echo };
    controller.selectTrack (id);
    app.library.changed();
    // The canvas must be laid out with the newly opened lanes before strokes can be aimed at them.
    timelineView.update();

    auto t = controller.timeline();
    if (i >= (int) t.items.size())
        return;
    // Stroke bars are written relative to the track's anchor, while the canvas counts from the
    // block's start. With the anchor 2 bars into the block, bar 8 is drawn at 10.
    const double g = t.items[(size_t) i].anchorBar - t.items[(size_t) i].startBar;
    const int s = (int) controller.stemsOf (id).size();
    // Lanes are numbered with the stems first, then the four parameters in the order given to
    // shownLanes. With four stems, volume is lane 4 and echo lane 7. Changing that list means
    // changing these numbers.
    const int volume = s, pan = s + 1, filter = s + 2, echo = s + 3;
    // Each stroke runs from (b1, v1) to (b2, v2). Equal ends make a single click; only the volume
    // stroke is a real drag, from 1.0 at bar 30 to 0.6 at bar 34.
    const struct { int lane; double b1, v1, b2, v2; } strokes[] = {
        { filter, 8, 0.1, 8, 0.1 },   { filter, 16, 0.5, 16, 0.5 }, { pan, 16, 0.0, 16, 0.0 },
        { pan, 24, 1.0, 24, 1.0 },    { pan, 25, 0.5, 25, 0.5 },    { echo, 28, 0.9, 28, 0.9 },
        { echo, 29, 0.0, 29, 0.0 },   { volume, 30, 1.0, 34, 0.6 },
    };
    for (const auto& k : strokes)
    {
        timelineView.canvas.simulateDraw (i, k.lane, g + k.b1, k.v1, g + k.b2, k.v2);
        timelineView.update();
    }

    // The earlier timeline was taken before the strokes, so it has to be fetched again to see
    // them.
    t = controller.timeline();
    juce::StringArray parts;
    // The samples fall on and between the strokes: 28.5 lies between the two echo points, and 32
    // halfway along the volume drag.
    for (const double x : { 4.0, 8.0, 12.0, 16.0, 20.0, 24.0, 28.5, 32.0 })
    {
        const double b = t.items[(size_t) i].anchorBar + x;
        parts.add ("+" + juce::String (x, 1) + " filter " + juce::String (t.param (i, orvantis::AutoParam::filter, b), 2)
                   + " pan " + juce::String (t.param (i, orvantis::AutoParam::pan, b), 2) + " echo "
                   + juce::String (t.param (i, orvantis::AutoParam::echo, b), 2) + " vol "
                   + juce::String (t.param (i, orvantis::AutoParam::volume, b), 2));
    }
    const auto* entry = controller.mix() != nullptr && i < (int) controller.mix()->entries.size() ? &controller.mix()->entries[(size_t) i] : nullptr;
    // The key is tested first because operator[] on the map would add an empty entry for an
    // unknown id.
    const auto shown = controller.shownLanes.count (id) > 0 ? (int) controller.shownLanes[id].size() : 2;
    std::printf ("[automation] lanes %d (stems %d), saved %d: %s\n", shown, s, entry != nullptr ? (int) entry->automation.size() : 0,
                 parts.joinIntoString (" | ").toRawUTF8());
    flushOut();
}

// Tests stem dots in two ways: a drum curve written straight into the entry, then clicks on the
// canvas that add dots and one alt-click aimed at a dot just drawn. The gains and the surviving
// points are printed for comparison.
void MixEditorScreen::demoDots (int e)
{
    auto* m = controller.mix();
    if (m == nullptr || e >= (int) m->entries.size())
        return;
    const auto id = m->entries[(size_t) e].id;
    controller.expandedEntries.insert (id);
    controller.selectTrack (id);
    app.library.changed();
    timelineView.update();
    auto t = controller.timeline();
    if (e >= (int) t.items.size())
        return;
    const double g = t.items[(size_t) e].anchorBar - t.items[(size_t) e].startBar;

    {
        auto* entry = &controller.mix()->entries[(size_t) e];
        orvantis::StemAutomation drums;
        // Full level at bar 20 after the anchor, silent from 24 to 27.75, and full again at 28.
        // The offset g turns these into bars from the block's start.
        for (const auto& [bar, value] : std::initializer_list<std::pair<double, double>> { { g + 20, 1.0 }, { g + 24, 0.0 }, { g + 27.75, 0.0 }, { g + 28, 1.0 } })
            drums.draw (bar, value, 0.0001);
        // The lanes are copied and only drums is replaced, so curves on the other stems survive
        // setAutomation().
        auto lanes = entry->stemAutomation;
        lanes[orvantis::StemKind::drums] = drums;
        entry->setAutomation (lanes);
        controller.edited();
        timelineView.update();
    }

    // A stroke whose start and end are the same point, which makes it a click. The view is updated
    // afterwards so that the next click meets the new dots.
    const auto click = [&] (int lane, double bar, double value, juce::ModifierKeys mods)
    {
        timelineView.canvas.simulateDraw (e, lane, g + bar, value, g + bar, value, mods);
        timelineView.update();
    };
    // The report below reads lane 3 back as the "other" stem and lane 0 as vocals.
    click (3, 16, 0.2, {});
    click (3, 28, 1.0, {});
    click (0, 10, 0.5, {});
    const auto vocalsPoints = [&]
    {
        const auto& lanes = controller.mix()->entries[(size_t) e].stemAutomation;
        const auto it = lanes.find (orvantis::StemKind::vocals);
        return it != lanes.end() ? (int) it->second.points.size() : 0;
    };
    // Counted before the alt-click, so the report can tell "never drawn" from "drawn and then
    // deleted".
    const int vocalsDrawn = vocalsPoints();
    click (0, 10, 0.5, juce::ModifierKeys::altModifier);
    // This looks for the vocals lane itself, not its points: "deleted" is printed only when the
    // lane has left the map.
    const bool vocalsKept = controller.mix()->entries[(size_t) e].stemAutomation.count (orvantis::StemKind::vocals) > 0;

    t = controller.timeline();
    juce::StringArray parts;
    // Bars on both sides of the drum gap: 18 is before the fall, 22 halfway down it, 24 and 26 in
    // the silence, 28 and 30 after the return.
    for (const int x : { 18, 22, 24, 26, 28, 30 })
    {
        const double b = t.items[(size_t) e].anchorBar + x;
        parts.add ("bar+" + juce::String (x) + " drums " + juce::String (t.gain (e, orvantis::StemKind::drums, b), 2) + " other "
                   + juce::String (t.gain (e, orvantis::StemKind::other, b), 2) + " vox "
                   + juce::String (t.gain (e, orvantis::StemKind::vocals, b), 2));
    }
    std::printf ("DOTS %s\n", parts.joinIntoString (" | ").toRawUTF8());

    juce::String other;
    const auto& lanes = controller.mix()->entries[(size_t) e].stemAutomation;
    if (const auto it = lanes.find (orvantis::StemKind::other); it != lanes.end())
        for (const auto& p : it->second.points)
            other << "(" << juce::String (p.bar - g, 2) << ", " << juce::String (p.gain, 2) << ") ";
    std::printf ("[dots] other drawn by clicks: %s; vocals dot drawn %d, after alt-click %s\n", other.toRawUTF8(), vocalsDrawn,
                 vocalsKept ? "still there" : "deleted");
    flushOut();
}

// Prints the mix as the timeline sees it: one line for the whole, one per item and one per
// transition. It changes nothing.
void MixEditorScreen::demoSummary()
{
    const auto* m = controller.mix();
    if (m == nullptr)
        return;
    const auto t = controller.timeline();
    // The total is an absolute bar number. The first bar need not be 0, so the printed length is
    // total minus originBar.
    const double total = t.totalBars();
    std::printf ("[mix] \"%s\" master %.1f BPM follow=%d, %d tracks, %.1f s (%.1f bars from bar %.0f)\n", m->name.toRawUTF8(),
                 t.masterBPM, t.followTempo ? 1 : 0, (int) t.items.size(), t.seconds (total), total - t.originBar, t.originBar);
    for (size_t k = 0; k < t.items.size(); ++k)
    {
        const auto& item = t.items[k];
        // Items are matched to entries by id, not by position. A track that is no longer in the
        // library stays null and prints as "?".
        const orvantis::Track* track = nullptr;
        for (const auto& e : m->entries)
            if (e.id.toStdString() == item.entryId)
                track = app.library.track (e.track);
        // The rate is sampled one bar after the anchor. Multiplied by the track's own tempo it
        // gives the tempo heard: 125 BPM at rate 1.024 plays at 128 BPM.
        const double r = t.rate ((int) k, item.anchorBar + 1.0);
        std::printf ("[mix]   #%zu %-28s %6.2f BPM key %-3s lane %d bars %7.2f-%7.2f rate %.4f -> %.2f BPM\n", k,
                     track != nullptr ? track->title.toRawUTF8() : "?", item.trackBPM,
                     track != nullptr ? track->keyText.toRawUTF8() : "", (int) item.lane, item.startBar,
                     item.startBar + item.lengthBars, r, item.trackBPM * r);
    }
    for (size_t k = 0; k < t.regions.size(); ++k)
    {
        const auto& region = t.regions[k];
        std::printf ("[mix]   transition %zu %s %d bars at bar %.2f (%.2f s)\n", k,
                     orvantis::presetLabel (region.spec.preset).toRawUTF8(), (int) region.bars, region.startBar,
                     t.seconds (region.startBar));
    }
    flushOut();
}

// Drags a beat-grid flag with hand-built mouse events. The form is "item:bar:seconds", with an
// optional ":free" that holds Ctrl during the drag.
void MixEditorScreen::demoGrid (const juce::String& value)
{
    juce::StringArray fields;
    fields.addTokens (value, ":", {});
    if (fields.size() < 3)
        return;
    timelineView.update();
    auto& canvas = timelineView.canvas;
    const auto t = controller.timeline();
    const int item = fields[0].getIntValue();
    juce::String message;
    // The index is checked before trackOf() is called, and again below so that a bad index and a
    // missing grid give different messages.
    const auto* track = item >= 0 && item < (int) t.items.size() ? canvas.trackOf (item) : nullptr;
    if (item < 0 || item >= (int) t.items.size())
        message = "no item " + juce::String (item);
    else if (track == nullptr || ! track->bpm.has_value())
        message = "no beat grid";
    else
    {
        // The id and the old first beat are copied because the drag edits the track, which is
        // looked up afresh afterwards.
        const auto trackId = track->id;
        const double before = track->firstBeat;
        const double ppb = controller.pixelsPerBar;
        // The horizontal position is counted from the timeline's first bar: an anchor at bar 8
        // plus 4 bars, with origin 0 and 20 pixels per bar, gives 240.
        const juce::Point<float> p ((float) ((t.items[(size_t) item].anchorBar + fields[1].getDoubleValue() - t.originBar) * ppb),
                                    canvas.blockRect (item).getY() + 30.5f);
        // Reading a fourth field that was not given yields an empty string in a StringArray, so
        // three fields mean no modifier key.
        const auto mods = fields[3] == "free" ? juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) : juce::ModifierKeys();
        // The press position stays p in each event, so the canvas can measure the distance
        // dragged.
        const auto event = [&] (juce::Point<float> at, bool moved)
        {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &canvas, &canvas, now, p, now, 1, moved);
        };
        canvas.mouseDown (event (p, false));
        if (canvas.hitAt (p).kind == MixTimelineView::Canvas::gridFlag)
        {
            // Seconds become bars through BPM / 240, then pixels. At 120 BPM, 0.5 s is a quarter
            // bar, or 10 pixels at 40 pixels per bar.
            const double dx = fields[2].getDoubleValue() * *track->bpm / 240.0 * ppb;
            // The distance is covered in six equal steps, like a real drag, so the canvas's
            // handling of intermediate moves is exercised as well.
            for (int k = 1; k <= 6; ++k)
                canvas.mouseDrag (event (p.translated ((float) (dx * k / 6.0), 0.0f), true));
            canvas.mouseUp (event (p.translated ((float) dx, 0.0f), true));
            const auto* after = app.library.track (trackId);
            message = "first beat " + juce::String (before, 3) + " -> " + juce::String (after != nullptr ? after->firstBeat : -1.0, 3) + " s";
        }
        else
            message = "no flag under the mouse";
    }
    std::printf ("[grid] %s\n", message.toRawUTF8());
    flushOut();
}

// Performs four mouse gestures by pixel position: move a block, resize a transition, click a
// transition, click the ruler. The view is updated after each one because the next is aimed at the
// new layout.
void MixEditorScreen::demoGestures()
{
    timelineView.update();
    auto* m = controller.mix();
    juce::String message;
    if (m == nullptr || m->entries.size() < 3)
        message = "need 3 tracks";
    else
    {
        auto& canvas = timelineView.canvas;
        const double ppb = controller.pixelsPerBar;

        const int oldOffset = m->entries[1].offsetBars;
        const auto block = canvas.blockRect (1);
        // The block is grabbed 30 pixels in from its right edge and moved four bars to the right.
        const juce::Point<float> from (block.getRight() - 30.0f, block.getY() + 40.0f);
        canvas.simulate (from, from.translated ((float) (4.0 * ppb), 0.0f));
        timelineView.update();
        message << "drag item 1: offsetBars " << oldOffset << " -> " << controller.mix()->entries[1].offsetBars << "; ";

        // Moving the block can shift the transitions, so their positions are taken from a new
        // timeline.
        auto t = controller.timeline();
        const int oldBars = controller.mix()->entries[0].transition.bars;
        if (! t.regions.empty())
        {
            const auto& r0 = t.regions[0];
            // The right edge of the transition. Starting at bar 24 with 8 bars, origin 0 and 20
            // pixels per bar, it lies at 480 + 160 = 640, and the drag ends four bars to the left
            // at 560.
            const float hx = (float) ((r0.startBar - t.originBar) * ppb) + (float) (r0.bars * ppb);
            // Halfway down the first two rows, which begin 24 pixels from the top with a 6 pixel
            // gap between them. Rows of 100 pixels give 206 / 2 + 24 = 127.
            const float hy = (canvas.rowHeights[0] + canvas.rowHeights[1] + 6.0f) * 0.5f + 24.0f;
            canvas.simulate ({ hx, hy }, { hx - (float) (4.0 * ppb), hy });
            timelineView.update();
        }
        message << "resize transition 0: " << oldBars << " -> " << controller.mix()->entries[0].transition.bars << " bars; ";

        t = controller.timeline();
        if (t.regions.size() > 1)
        {
            const auto& r1 = t.regions[1];
            const float cx = (float) ((r1.startBar - t.originBar) * ppb) + (float) (r1.bars * ppb * 0.5);
            // Four pixels above the bottom of the second row: 226 with rows of 100 pixels.
            const float cy = canvas.rowHeights[0] + canvas.rowHeights[1] + 6.0f + 24.0f - 4.0f;
            canvas.simulate ({ cx, cy }, { cx, cy });
            timelineView.update();
        }
        message << "click transition 1: selected entry " << controller.entryIndex (controller.selectedTransition) << "; ";

        // Ten pixels from the top is on the ruler, and the distance is 33 bars from the first bar
        // shown, not from bar 0.
        canvas.simulate ({ (float) (33.0 * ppb), 10.0f }, { (float) (33.0 * ppb), 10.0f });
        timelineView.update();
        t = controller.timeline();
        // The position counts only if playback belongs to this mix; otherwise 0 is printed. A
        // running player gives its live position, a stopped one the position the controller holds.
        double p = 0.0;
        if (controller.mix() != nullptr && controller.mix()->id == controller.playingMixId)
            p = controller.playing ? controller.player.position() : controller.position;
        message << "ruler click at bar " << juce::String (t.originBar + 33.0, 0) << ": position " << juce::String (p, 2)
                << " s (expected " << juce::String (t.seconds (t.originBar + 33.0), 2) << ")";
    }
    std::printf ("[gesture] %s\n", message.toRawUTF8());
    flushOut();
}

// Starts playback at "dots" (16 bars after the second item's anchor), at "t" and a number (4 bars
// before that transition), or at a plain number of seconds.
void MixEditorScreen::demoPlay (const juce::String& value)
{
    const auto t = controller.timeline();
    double start = value.getDoubleValue();
    if (value == "dots" && t.items.size() >= 2)
        start = t.seconds (t.items[1].anchorBar + 16.0);
    else if (value.startsWith ("t"))
    {
        const int region = value.substring (1).getIntValue();
        // An unknown transition such as "t99" falls back to the number conversion, which gives 0
        // for text starting with a letter, so playback starts at the beginning.
        start = region >= 0 && region < (int) t.regions.size() ? t.seconds (t.regions[(size_t) region].startBar - 4.0)
                                                                : value.getDoubleValue();
    }
    controller.play (start);
    const auto log = env ("ORVANTIS_DEMO_LOG");
    // The log window is 16 s unless ORVANTIS_DEMO_LOG gives another length. It counts from now in
    // real time, not in mix time.
    demoLogUntil = nowSeconds() + (log.isNotEmpty() ? log.getDoubleValue() : 16.0);
    // Zero lies in the past, so the first log line does not wait out the half-second interval.
    demoNextLog = 0.0;

    // Hand the open mix to the live decks after a while: starting the auto-mix pauses this editor.
    const double after = env ("ORVANTIS_DEMO_AUTOMIX_AFTER").getDoubleValue();
    // An unset variable reads as 0 and starts nothing. The delay is capped at 24 hours in
    // milliseconds, which keeps the conversion to int within range.
    if (after > 0.0 && std::isfinite (after))
        juce::Timer::callAfterDelay ((int) std::min (after * 1000.0, 86400000.0),
                                     [self = juce::Component::SafePointer<MixEditorScreen> (this)]
        {
            if (self != nullptr)
                self->demoStartAutoMix();
        });
}

void MixEditorScreen::demoStartAutoMix()
{
    auto* live = LiveDecks::instance();
    const auto* m = controller.mix();
    if (live == nullptr || m == nullptr)
        return;
    // Read before the call, because the printed pair shows whether starting the decks paused this
    // editor. The second value is read straight afterwards, so it shows only a pause made during
    // the call.
    const bool before = controller.playing;
    live->startAutoMix (m->id, 0);
    std::printf ("[mix] auto-mix started on the decks: Mix editor playing before %d, after %d\n", before ? 1 : 0,
                 controller.playing ? 1 : 0);
    flushOut();
}
