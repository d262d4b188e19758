/*
 * Turns edits of the current mix into changes to the library's records and keeps a running player
 * in step with them. An edit resolves the mix, alters its entries in place, then saves through one
 * commit step, which schedules a delayed restart while something plays. The restart goes back
 * through the normal play path, so each start hands the player a freshly built timeline and file
 * map. Finished stem splits reach the same restart by comparing stem counts with those noted at
 * the last start. Splitting an entry is the exception: it leaves the commit to its caller so that
 * several cuts can be saved as one edit.
 */
#include "screens/mixeditor/MixEditorController.h"

#include "engine/Deck.h"
#include "library/Structure.h"
#include "library/TrackId.h"
#include "mix/AutoMixer.h"

#include <algorithm>
#include <cmath>

using orvantis::Mix;
using orvantis::MixEntry;
using orvantis::MixTimeline;

namespace
{
    // A tempo that is missing, zero, negative or not a number never becomes a
    // master tempo (only a hand-edited library.json holds such a value).
    std::optional<double> usableBpm (const orvantis::Track& t) noexcept
    {
        if (t.bpm.has_value() && std::isfinite (*t.bpm) && *t.bpm > 0.0)
            return t.bpm;
        return std::nullopt;
    }

    // Master tempos are kept to multiples of 0.5.
    double roundedMasterBPM (double bpm) noexcept { return std::round (bpm * 2.0) / 2.0; }

    // Bounds of "no cue" for the split range: far outside any real track.
    constexpr double noCueInBound = -999999999.5;
    // These bounds let one comparison cover entries with and without cues.
    constexpr double noCueOutBound = 1000000000.0;
}

MixEditorController::MixEditorController (AppState& state)
    : appState (state),
      library (state.library),
      player (state.engine)
{
}

MixEditorController::~MixEditorController()
{
    // The timer callback reaches into the player, so it must be stopped before the members are
    // destroyed.
    stopTimer();
}

//==============================================================================
Mix* MixEditorController::mix()
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (auto& m : library.mixes)
        if (m.id == appState.currentMixId)
            return &m;
    // A current id that matches no mix falls back to the first one, so callers see null only when
    // the library has no mixes.
    return library.mixes.empty() ? nullptr : &library.mixes.front();
}

MixEntry* MixEditorController::entryById (Mix& m, const juce::String& entryId)
{
    for (auto& e : m.entries)
        if (e.id == entryId)
            return &e;
    return nullptr;
}

std::vector<orvantis::StemKind> MixEditorController::stemsOf (const juce::String& entryId)
{
    if (auto* m = mix())
        if (auto* e = entryById (*m, entryId))
            if (const auto* t = library.track (e->track); t != nullptr && t->stemCount > 0)
                return orvantis::stemList (t->stemCount);
    return orvantis::stemList (4);
}

int MixEditorController::entryIndex (const juce::String& entryId)
{
    if (auto* m = mix())
        for (size_t i = 0; i < m->entries.size(); ++i)
            if (m->entries[i].id == entryId)
                return (int) i;
    return -1;
}

MixTimeline MixEditorController::timeline()
{
    auto* m = mix();
    if (m == nullptr)
        return MixTimeline ({}, 124.0, false);

    // Without a drag the stored mix is used directly and the copy below is avoided.
    if (! pendingMove.has_value() && ! pendingLength.has_value())
        return library.timeline (*m);

    // A drag shows live without touching the stored mix.
    Mix copy = *m;
    // An id that is no longer in the mix is ignored, so a stale drag value changes nothing.
    if (pendingMove)
        if (auto* e = entryById (copy, pendingMove->entryId))
            e->offsetBars = pendingMove->value;
    if (pendingLength)
        if (auto* e = entryById (copy, pendingLength->entryId))
            e->transition.bars = pendingLength->value;
    return library.timeline (copy);
}

//==============================================================================
void MixEditorController::selectTrack (const juce::String& entryId)
{
    selectedEntry = entryId;
    selectedTransition = {};
    if (onViewChanged)
        onViewChanged();
}

void MixEditorController::restartTimerIfPlaying()
{
    // Restarting the countdown on each edit gives a burst of edits one restart,
    // after the last of them.
    if (playing)
        scheduleRestart();
}

void MixEditorController::scheduleRestart()
{
    // The due time is kept beside the timer so that the callback can tell an early firing from a
    // due one.
    restartDue = juce::Time::getMillisecondCounterHiRes() + restartDelayMs;
    startTimer (restartDelayMs);
}

void MixEditorController::edited()
{
    JUCE_ASSERT_MESSAGE_THREAD

    library.changed();
    restartTimerIfPlaying();
}

void MixEditorController::libraryChanged()
{
    if (! playing)
        return;
    auto* m = mix();
    if (m == nullptr || m->id != playingMixId)
        return;

    for (const auto& e : m->entries)
    {
        const auto* t = library.track (e.track);
        if (t == nullptr || t->stemStatus != orvantis::StemStatus::ready)
            continue;

        // Only tracks whose stems were ready at the last start are in the map. A missing id
        // therefore means the stems have become ready since, and a different count means the track
        // was split again. Playing refills the map, which keeps one change from causing restarts
        // forever.
        const auto known = stemCounts.find (t->id);
        if (known == stemCounts.end() || known->second != t->stemCount)
        {
            scheduleRestart();
            return;
        }
    }
}

bool MixEditorController::lineUpDrop (const juce::String& entryId)
{
    const int i = entryIndex (entryId);
    // This covers both the first entry, which has no transition into it, and the -1 of an unknown
    // id.
    if (i <= 0)
        return false;

    const auto trackId = mix()->entries[(size_t) i].track;
    const auto* t = library.track (trackId);
    if (t == nullptr)
        return false;
    const auto grid = t->grid();
    if (! grid.has_value())
        return false;

    std::optional<double> dropTime;
    for (const auto& s : orvantis::Structure::sections (library.waveform (trackId), *grid))
    {
        if (s.kind == orvantis::Structure::Section::drop)
        {
            dropTime = s.time;
            break;
        }
    }
    if (! dropTime.has_value())
        return false;

    auto* m = mix();
    // Four beats make a bar, and the drop is snapped to the nearest one: beat 129.2 gives 32.3, so
    // bar 32.
    const double dropBar = std::round (grid->beatAt (*dropTime) * 0.25);
    // A transition is stored on the entry it leaves, so the length comes from the previous entry.
    const int transitionBars = m->entries[(size_t) i - 1].transition.bars;

    auto& e = m->entries[(size_t) i];
    // With the drop at bar 32 and a 16-bar transition the track enters at bar 16, so its drop
    // arrives as the transition ends. The lower limit keeps the cue from falling before bar 0.
    e.cueIn = std::max (dropBar - transitionBars, 0.0);
    e.offsetBars = 0;
    e.joined = false;

    edited();
    return true;
}

void MixEditorController::newMix()
{
    const auto name = "Mix " + juce::String ((int) library.mixes.size() + 1);
    appState.currentMixId = library.newMix (name, {});
    selectedTransition = {};
    selectedEntry = {};
    expandedEntries.clear();

    if (onMixChanged)
        onMixChanged();
}

void MixEditorController::addTracks (const juce::StringArray& trackIds)
{
    if (mix() == nullptr)
        newMix();
    auto* m = mix();
    if (m == nullptr)
        return;

    // Looked up again after every append: the library's appended-entry hook runs
    // application code, which could add a mix and move the vector.
    const auto mixId = m->id;
    for (const auto& id : trackIds)
        if (library.track (id) != nullptr)
            if (auto* target = library.mix (mixId))
                library.append (*target, id);

    // A mix left with exactly one entry takes its master tempo from that track, rounded to a half:
    // 127.8 becomes 128.0. A track without a usable tempo leaves the master tempo as it was.
    if (auto* target = library.mix (mixId); target != nullptr && target->entries.size() == 1)
        if (const auto* first = library.track (target->entries.front().track))
            if (const auto bpm = usableBpm (*first))
                target->masterBPM = roundedMasterBPM (*bpm);

    edited();
}

juce::String MixEditorController::splitEntry (const juce::String& entryId, double bar)
{
    auto* m = mix();
    if (m == nullptr)
        return {};
    auto it = std::find_if (m->entries.begin(), m->entries.end(), [&] (const MixEntry& e) { return e.id == entryId; });
    if (it == m->entries.end())
        return {};

    // The cut must lie more than half a bar inside what the entry plays.
    const double lo = it->cueIn ? *it->cueIn + 0.5 : noCueInBound;
    const double hi = it->cueOut ? *it->cueOut : noCueOutBound;
    // With cues at 16 and 48 the cut must lie strictly between 16.5 and 47.5. The negated form
    // also refuses NaN, for which both comparisons are false.
    if (! (lo < bar && bar < hi - 0.5))
        return {};

    // The copy is taken before the original's cue-out is overwritten, so the second piece keeps
    // the old end while the first ends at the cut. The first piece keeps its id, so references to
    // it still hold.
    MixEntry copy = *it;
    copy.id = orvantis::newTrackId();
    copy.joined = true;
    copy.cueIn = bar;
    copy.offsetBars = 0;
    it->cueOut = bar;

    const auto newId = copy.id;
    // Inserting can move the entries in memory, so pointers and iterators into them are invalid
    // afterwards; callers go on with the returned id.
    m->entries.insert (it + 1, std::move (copy));
    return newId;
}

void MixEditorController::moveEntry (int from, int to)
{
    auto* m = mix();
    if (m == nullptr)
        return;
    const int n = (int) m->entries.size();
    if (from < 0 || from >= n)
        return;

    int target = 0;
    if (to < 0)
    {
        if (from == 0)
            return;
    }
    else
    {
        target = std::min (to, n);
        // Both insertion points next to the entry leave it where it is, so nothing is saved.
        if (target == from || target == from + 1)
            return;
    }

    auto moved = m->entries[(size_t) from];
    m->entries.erase (m->entries.begin() + from);
    // Removing the entry shifts later ones down by one. Moving entry 1 to insertion point 4
    // therefore inserts at index 3, while a move towards the front needs no correction.
    m->entries.insert (m->entries.begin() + (from < target ? target - 1 : target), std::move (moved));

    edited();
}

// Cuts the run out as a piece of its own and inserts a second copy behind it. For an entry from 0
// to 64, repeating 8 bars from 16 gives 0-16, 16-24, 16-24 and 24-64.
void MixEditorController::repeatBars (const juce::String& entryId, double fromBar, int bars)
{
    // Fewer than one bar would store a piece whose cue-out is not after its cue-in.
    if (bars < 1 || ! std::isfinite (fromBar))
        return;

    auto* m = mix();
    if (m == nullptr)
        return;
    const auto* e = entryById (*m, entryId);
    if (e == nullptr)
        return;

    auto id = entryId;
    const double lo = e->cueIn ? *e->cueIn + 0.5 : noCueInBound;
    if (fromBar > lo)
    {
        id = splitEntry (entryId, fromBar);
        // A refused cut leaves the original entry as the piece to repeat.
        if (id.isEmpty())
            id = entryId;
    }

    splitEntry (id, fromBar + bars);  // refused: the piece runs to its own end

    // The cuts may have moved the entries, so the piece is found again by its id.
    m = mix();
    auto it = std::find_if (m->entries.begin(), m->entries.end(), [&] (const MixEntry& x) { return x.id == id; });
    if (it == m->entries.end())
        return;

    MixEntry copy = *it;
    copy.id = orvantis::newTrackId();
    copy.cueIn = fromBar;
    copy.cueOut = fromBar + bars;
    copy.joined = true;
    copy.offsetBars = 0;
    m->entries.insert (it + 1, std::move (copy));

    edited();
}

void MixEditorController::autoMix()
{
    auto* m = mix();
    if (m == nullptr || m->entries.size() < 2)
        return;

    std::vector<orvantis::MixCandidate> candidates;
    std::vector<MixEntry> missing;
    // These pointers refer to the mix's own entries and stay valid only until the list is replaced
    // below.
    std::map<std::string, const MixEntry*> byId;
    for (const auto& e : m->entries)
    {
        if (const auto* t = library.track (e.track))
        {
            candidates.push_back ({ e.id.toStdString(), t->bpm, t->key(), t->energy });
            byId[e.id.toStdString()] = &e;
        }
        else
        {
            missing.push_back (e);
        }
    }

    std::vector<MixEntry> reordered;
    reordered.reserve (m->entries.size());
    for (const auto& c : orvantis::AutoMixer::order (std::move (candidates), m->entries.front().id.toStdString()))
        reordered.push_back (*byId.at (c.id));
    for (auto& e : missing)
        reordered.push_back (std::move (e));

    m->entries = std::move (reordered);

    // The master tempo follows whichever entry now comes first.
    if (const auto* first = library.track (m->entries.front().track))
        if (const auto bpm = usableBpm (*first))
            m->masterBPM = roundedMasterBPM (*bpm);

    edited();
}

//==============================================================================
void MixEditorController::play (double seconds)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* m = mix();
    if (m == nullptr || m->entries.empty())
        return;

    // One thing sounds at a time: the decks pause, a preview stops (its track stays).
    appState.engine.deck (0).pause();
    appState.engine.deck (1).pause();
    if (appState.preview.getTransport().isPlaying())
        appState.preview.getTransport().stop();

    playingMixId = m->id;
    const double s = seconds > 0.0 ? seconds : 0.0;  // also for NaN
    position = s;

    std::map<std::string, juce::File> files;
    for (const auto& e : m->entries)
        if (const auto* t = library.track (e.track))
            files[e.id.toStdString()] = juce::File (t->path);

    // The snapshot includes the values of a drag in progress, so playback matches what the editor
    // shows.
    const auto snapshot = timeline();
    playing = player.start (snapshot, files, s);

    // Records the stem counts this start was made with, which later library changes are compared
    // against.
    stemCounts.clear();
    for (const auto& e : mix()->entries)
        if (const auto* t = library.track (e.track); t != nullptr && t->stemStatus == orvantis::StemStatus::ready)
            stemCounts[t->id] = t->stemCount;

    if (onViewChanged)
        onViewChanged();
}

void MixEditorController::pause()
{
    JUCE_ASSERT_MESSAGE_THREAD

    position = player.position();
    player.pause();
    // Clearing the flag also disarms a pending restart, since the timer callback does nothing
    // while it is false.
    playing = false;

    if (onViewChanged)
        onViewChanged();
}

void MixEditorController::followPlayback()
{
    if (! playing)
        return;

    position = player.position();
    if (player.isPlaying())
        return;

    playing = false;
    // A player that stopped for another reason keeps its last position.
    if (player.hasEnded())
        position = 0.0;  // the next play starts from the top

    if (onViewChanged)
        onViewChanged();
}

void MixEditorController::timerCallback()
{
    // JUCE's timer thread may fire a timer early by as long as the message thread
    // was busy when it started (tens of ms on a loaded machine): wait out the rest.
    const auto remaining = restartDue - juce::Time::getMillisecondCounterHiRes();
    if (remaining >= 1.0)
    {
        // Rounding up keeps the next firing from being early again: 37.4 ms left becomes a 38 ms
        // wait.
        startTimer (juce::roundToInt (std::ceil (remaining)));
        return;
    }
    // JUCE timers repeat until stopped, so this makes it fire once per scheduled restart.
    stopTimer();

    if (! playing)
        return;
    // If another mix has been selected in the meantime, the restart is dropped, because playing
    // would switch to that mix.
    if (auto* m = mix(); m != nullptr && m->id == playingMixId)
        play (player.position());
}
