#include "ui/Globals.h"

#include <cstdlib>
#include <unistd.h>

const juce::String orvantisSite { "https://orvantis.app" };

namespace orvantis::OnlineMusic
{
const juce::String bbcLicenceName { "RemArc" };
const juce::String bbcLicenceURL { "https://sound-effects.bbcrewind.co.uk/licensing" };
const juce::String userAgent { "Orvantis/0.1 (Windows, Ubuntu and Mac DJ app)" };
} // namespace orvantis::OnlineMusic

namespace orvantis
{
juce::String findOnSearchPath (const juce::String& programName)
{
    const char* env = std::getenv ("PATH");
    const juce::String path = env != nullptr ? juce::String::fromUTF8 (env) : juce::String ("/usr/local/bin:/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        if (folder.isEmpty())
            continue;
        const auto candidate = juce::File::getCurrentWorkingDirectory().getChildFile (folder).getChildFile (programName);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName();
    }
    return {};
}

bool ffmpegAvailableAtStart()
{
    static const bool available = findOnSearchPath ("ffmpeg").isNotEmpty();
    return available;
}

std::vector<int> exportFormatsFor (bool aacAvailable)
{
    std::vector<int> formats { exportWAV, exportAIFF, exportFLAC };
    if (aacAvailable)
        formats.push_back (exportAAC);
    return formats;
}

const std::vector<int> exportFormats = exportFormatsFor (ffmpegAvailableAtStart());
} // namespace orvantis
