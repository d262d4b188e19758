#pragma once

#include <string>
#include <vector>

namespace orvantis
{

/** One track of an exported mix as the tracklists name it (UTF-8). */
struct MixTrackInfo
{
    std::string title;
    std::string artist;
};

/** Formats the tracklists written beside an exported mix. Start times are seconds
    from the start of the mix, one per track; a track without a time starts at 0. */
namespace MixTracklist
{
    /** The CUE sheet, lines ended by "\n" (the last one too). */
    std::string cueSheet (const std::string& mixTitle,
                          const std::string& audioFileName,
                          const std::vector<MixTrackInfo>& tracks,
                          const std::vector<double>& startTimes);

    /** "mm:ss Artist – Title" per track (h:mm:ss from an hour on), joined by "\n"
        without a line end after the last line. */
    std::string text (const std::vector<MixTrackInfo>& tracks,
                      const std::vector<double>& startTimes);
}

} // namespace orvantis
