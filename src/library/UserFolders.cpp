#include "library/UserFolders.h"

namespace orvantis
{

juce::File userFolder (const juce::String& xdgKey, const juce::String& fallbackName)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const auto fromEnv = juce::SystemStats::getEnvironmentVariable (xdgKey, {}).trim();
    if (fromEnv.isNotEmpty() && juce::File::isAbsolutePath (fromEnv))
        return juce::File (fromEnv);

    const auto dirs = home.getChildFile (".config/user-dirs.dirs");
    if (dirs.existsAsFile() && dirs.getSize() < 64 * 1024)
    {
        juce::StringArray lines;
        dirs.readLines (lines);
        for (const auto& raw : lines)
        {
            const auto line = raw.trim();
            if (! line.startsWith (xdgKey + "="))
                continue;
            const auto path = line.fromFirstOccurrenceOf ("=", false, false)
                                  .trim()
                                  .unquoted()
                                  .replace ("$HOME", home.getFullPathName());
            if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
                return juce::File (path);
        }
    }
    return home.getChildFile (fallbackName);
}

juce::File downloadsRoot()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DOWNLOADS", {});
    if (env.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (env);
    return userFolder ("XDG_MUSIC_DIR", "Music").getChildFile ("Orvantis").getChildFile ("Downloads");
}

} // namespace orvantis
