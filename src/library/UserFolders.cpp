/*
 * Finds the user's folders by trying sources in order of precedence: the environment, then the
 * desktop's settings file, then a folder in the home directory. Each call reads its sources
 * afresh, so nothing is cached or shared, and nothing is created on disk.
 */
#include "library/UserFolders.h"

namespace orvantis
{

juce::String userDirsEntry (const juce::String& key)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto dirs = home.getChildFile (".config/user-dirs.dirs");
    // A missing file, or one of 64 KiB or more, counts as having no entry, which limits how much
    // is read.
    if (! dirs.existsAsFile() || dirs.getSize() >= 64 * 1024)
        return {};

    juce::StringArray lines;
    dirs.readLines (lines);
    for (const auto& raw : lines)
    {
        const auto line = raw.trim();
        // The "=" is part of the match, so a key that is only the beginning of a longer one does
        // not match it.
        if (! line.startsWith (key + "="))
            continue;
        // With home /home/u, the line XDG_MUSIC_DIR="$HOME/Music" gives /home/u/Music.
        const auto path = line.fromFirstOccurrenceOf ("=", false, false)
                              .trim()
                              .unquoted()
                              .replace ("$HOME", home.getFullPathName());
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
            return path;
    }
    return {};
}

juce::File userFolder (const juce::String& xdgKey, const juce::String& fallbackName)
{
    const auto fromEnv = juce::SystemStats::getEnvironmentVariable (xdgKey, {}).trim();
    if (fromEnv.isNotEmpty() && juce::File::isAbsolutePath (fromEnv))
        return juce::File (fromEnv);

    const auto fromDirs = userDirsEntry (xdgKey);
    if (fromDirs.isNotEmpty())
        return juce::File (fromDirs);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackName);
}

juce::File downloadsRoot()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DOWNLOADS", {});
    if (env.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (env);
    return userFolder ("XDG_MUSIC_DIR", "Music").getChildFile ("Orvantis").getChildFile ("Downloads");
}

} // namespace orvantis
