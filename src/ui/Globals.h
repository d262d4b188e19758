#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Process-wide values that hold from before main() to the end of the process.
// They are constants: none of them reads the environment, a file or the settings,
// except the export format list, which looks for ffmpeg once.

/** The product web site: https scheme and host, no trailing slash. Help pages
    live below it ("/getting-started", "/privacy", ...). */
extern const juce::String orvantisSite;

namespace orvantis::OnlineMusic
{
/** The licence name given to every BBC Sound Effects result. */
extern const juce::String bbcLicenceName;

/** The BBC Sound Effects licensing page. */
extern const juce::String bbcLicenceURL;

/** Sent with every catalogue request after "User-Agent: ". Fixed text: it names
    version 0.1 and the three desktop platforms whatever this build is. */
extern const juce::String userAgent;
} // namespace orvantis::OnlineMusic

namespace orvantis
{
/** Export formats by their MixExporter::Format values. */
enum ExportFormatValue : int { exportWAV = 0, exportAIFF = 1, exportFLAC = 2, exportAAC = 3 };

/** The formats the export sheet offers, in order: WAV, AIFF, FLAC, and AAC
    when an ffmpeg program was on the search path at start. Built before main(). */
extern const std::vector<int> exportFormats;

/** The list above for a given AAC availability. */
std::vector<int> exportFormatsFor (bool aacAvailable);

/** The full path of the first executable file of that name in the folders of
    PATH (empty entries skipped; "/usr/local/bin:/usr/bin:/bin" when PATH is
    unset); empty when there is none. // any thread */
juce::String findOnSearchPath (const juce::String& programName);

/** Whether ffmpeg was on the search path when the process started; decided on
    the first call and kept for the life of the process. // any thread */
bool ffmpegAvailableAtStart();
} // namespace orvantis
