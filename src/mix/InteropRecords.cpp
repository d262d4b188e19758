/*
 * Builds interchange records from library tracks and writes finished export text to disk.
 * mixRecords() looks up each mix entry in the library and passes every track it meets for the
 * first time to trackInfo(), which copies the tags and converts the cues.
 */
#include "mix/Interop.h"

#include "library/Library.h"
#include "library/Track.h"
#include "library/Mix.h"

#include <set>
#include <string>

namespace orvantis::Interop
{

TrackInfo trackInfo (const Track& track)
{
    TrackInfo info;
    info.path = track.path;
    info.title = track.title;
    info.artist = track.artist;
    info.album = track.album;
    info.genre = track.genre;
    info.comments = track.comment;
    info.duration = track.duration;
    info.bpm = track.bpm;
    // Must be set before the hot cues are walked, because loop ends are worked out from it.
    info.grid = track.grid();
    info.key = track.keyText;

    for (int slot = 0; slot < Track::numHotCues; ++slot)
    {
        const auto& start = track.hotCues[(size_t) slot];
        // Empty slots are skipped but the numbering is kept: with slots 0 and 3 set, the two cues
        // carry the numbers 0 and 3.
        if (! start)
            continue;

        Cue cue;
        cue.num = slot;
        cue.start = *start;
        cue.name = track.hotCueNames[(size_t) slot];
        // With a grid, the start is turned into a beat, the loop length added and the sum turned
        // back into seconds. Without one, a beat counts as half a second (120 BPM), so 4 beats
        // from 10.0 end at 12.0.
        if (const auto& loopBeats = track.hotCueLoops[(size_t) slot])
        {
            // A loop is stored in beats; other programs want its end in seconds.
            if (info.grid)
                cue.end = info.grid->beatTime (info.grid->beatAt (*start) + *loopBeats);
            else
                cue.end = *start + 0.5 * *loopBeats;
        }
        info.cues.push_back (std::move (cue));
    }

    if (track.cuePoint)
    {
        Cue cue;
        cue.start = *track.cuePoint;
        info.cues.push_back (std::move (cue));
    }
    return info;
}

std::vector<TrackInfo> mixRecords (const Library& library, const Mix& mix)
{
    std::vector<TrackInfo> records;
    std::set<juce::String> seen;
    // The null test must come before the id is read. A repeated track fails the insert, so its
    // first appearance sets its place.
    for (const auto& entry : mix.entries)
        if (const auto* track = library.track (entry.track); track != nullptr && seen.insert (track->id).second)
            records.push_back (trackInfo (*track));
    return records;
}

bool writeExportFile (const juce::File& file, const juce::String& text)
{
    // Exported playlists have LF line ends whatever JUCE's XML writer produced;
    // carriage returns inside values are escaped by the writer and survive.
    const std::string bytes = text.removeCharacters ("\r").toStdString();
    return replaceFileAtomically (file, bytes.data(), bytes.size());
}

} // namespace orvantis::Interop
