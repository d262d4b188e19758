#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <stdexcept>

namespace orvantis
{

/** One result of an online catalogue search: a plain value. Moving leaves the
    moved-from texts empty; move-assignment exchanges the texts (juce::String's
    own move) and copies the rest. */
struct OnlineTrack
{
    /** The catalogue a result came from. Stored as an int (settings, demo hooks). */
    enum class Source : int
    {
        InternetArchive = 0,
        Jamendo = 1,
        AppleMusic = 2,       // the iTunes Search API; shown as "Apple Music"
        BBCSoundEffects = 3,
        Deezer = 4
    };

    juce::String id;                     // unique within its catalogue ("apple:", "bbc:", "deezer:" prefixes)
    Source source = Source::InternetArchive;
    juce::String title;
    juce::String artist;
    juce::String album;
    std::optional<double> duration;      // seconds; none when the catalogue gives none
    int year = 0;                        // 0 = not given
    juce::String genre;
    juce::String licenceName;            // short name shown to the user
    juce::String licenceUrl;
    juce::String pageUrl;                // the result's page on the catalogue's web site
    juce::String streamUrl;              // audio for previews; empty = none
    juce::String downloadUrl;            // empty = the catalogue does not allow downloading it
    juce::String artworkUrl;
    bool isItem = false;                 // an Internet Archive item still to be expanded into files
    juce::String format { "mp3" };       // extension of the downloaded file, without the dot
    juce::String price;                  // display price (iTunes results only)
};

/** The one exception of the catalogue clients. Its text is a finished sentence
    for the user, shown unchanged. */
class OnlineMusicError : public std::runtime_error
{
public:
    explicit OnlineMusicError (const juce::String& text);

    /** The sentence, decoded from the UTF-8 text of what(). */
    juce::String message() const;
};

} // namespace orvantis
