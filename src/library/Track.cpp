/*
 * Derives display texts and typed values from a track's stored fields. Nothing is cached, so the
 * results follow the fields as they are at the time of the call.
 */
#include "library/Track.h"

namespace orvantis
{

std::optional<BeatGrid> Track::grid() const
{
    // Without a tempo, the first beat and anchors alone do not make a grid.
    if (! bpm.has_value())
        return std::nullopt;

    BeatGrid g;
    g.bpm = *bpm;
    g.firstBeat = firstBeat;
    g.anchors = gridAnchors;
    return g;
}

std::optional<MusicalKey> Track::key() const
{
    if (keyText.isEmpty())
        return std::nullopt;
    return MusicalKey::fromCamelot (keyText.toStdString());
}

juce::String Track::bpmText() const
{
    // An em dash stands for a missing tempo.
    if (! bpm.has_value())
        return juce::String::charToString ((juce::juce_wchar) 0x2014);
    return juce::String (*bpm, 1);
}

juce::String Track::durationText() const
{
    // Drops the fraction: 125.9 s shows as 2:05. Minutes do not roll over into hours, so 3725 s
    // shows as 62:05.
    const auto s = (juce::int64) duration;
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::String Track::subtitle() const
{
    juce::StringArray parts;
    // Empty parts are left out so the middle dot appears only between two real names.
    if (artist.isNotEmpty()) parts.add (artist);
    if (album.isNotEmpty())  parts.add (album);
    return parts.joinIntoString (juce::String (" ") + juce::String::charToString ((juce::juce_wchar) 0x00B7) + " ");
}

// Compares field by field, with exact equality for numbers. A field added to the class must be
// added here too, or tracks that differ only in it compare equal.
bool Track::operator== (const Track& o) const
{
    return id == o.id && title == o.title && artist == o.artist && path == o.path
        && duration == o.duration && bpm == o.bpm && firstBeat == o.firstBeat
        && detectedFirstBeat == o.detectedFirstBeat && gridAnchors == o.gridAnchors
        && detectedAnchors == o.detectedAnchors && importedGrid == o.importedGrid
        && vocalPresence == o.vocalPresence && hotCueLoops == o.hotCueLoops
        && cuePoint == o.cuePoint && keyText == o.keyText && energy == o.energy
        && analysis == o.analysis && stemStatus == o.stemStatus
        && stemProgress == o.stemProgress && stemCount == o.stemCount && addedAt == o.addedAt
        && album == o.album && albumArtist == o.albumArtist && label == o.label
        && isrc == o.isrc && genre == o.genre && composer == o.composer && comment == o.comment
        && year == o.year && license == o.license && sourceURL == o.sourceURL
        && hotCues == o.hotCues && hotCueNames == o.hotCueNames;
}

} // namespace orvantis
