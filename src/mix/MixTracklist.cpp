/*
 * Builds two plain-text track lists for an exported mix, a CUE sheet and a readable list, as
 * strings that the caller stores. Both walk the tracks in order and look up start times by index
 * through timeAt, so the two vectors are matched by position alone. Titles and artists pass
 * through oneLine, and in the sheet also through quoted, so that one field can't spill into
 * another line or command. Times are rounded to CD frames in the sheet but cut to whole seconds in
 * the list.
 */
#include "mix/MixTracklist.h"

#include <cmath>
#include <cstdio>

namespace orvantis
{

namespace
{
    // A line break inside a title would start a new line in both formats, which a
    // CUE reader takes for a command and a reader of the text list for a new track.
    // Every run of CR/LF (and the other control characters) becomes one space.
    std::string oneLine (const std::string& s)
    {
        std::string out;
        out.reserve (s.size());
        bool lastWasBreak = false;

        for (unsigned char ch : s)
        {
            if (ch < 0x20 || ch == 0x7f)
            {
                if (! lastWasBreak)
                    out.push_back (' ');
                lastWasBreak = true;
                continue;
            }

            lastWasBreak = false;
            out.push_back ((char) ch);
        }

        return out;
    }

    // The result holds exactly two double quotes, the outer ones: an inner one would end the field
    // early, so it turns into an apostrophe.
    std::string quoted (const std::string& s)
    {
        std::string out = "\"";
        for (char ch : oneLine (s))
            out.push_back (ch == '"' ? '\'' : ch);
        out.push_back ('"');
        return out;
    }

    // A times list shorter than the track list gives 0.0 here instead of a read past its end.
    double timeAt (const std::vector<double>& times, size_t i)
    {
        return i < times.size() ? times[i] : 0.0;
    }

    bool endsWithM4a (const std::string& name)
    {
        // Without this check, size() - 4 would wrap around for short names and substr would throw.
        if (name.size() < 4)
            return false;

        std::string tail = name.substr (name.size() - 4);
        for (auto& ch : tail)
            if (ch >= 'A' && ch <= 'Z')
                ch = (char) (ch - 'A' + 'a');

        return tail == ".m4a";
    }

    template <typename... Args>
    std::string format (const char* pattern, Args... args)
    {
        // Three long long values of at most 20 characters each, two colons and the terminator fit;
        // anything longer would be cut by snprintf, not overflow.
        char buffer[96];
        std::snprintf (buffer, sizeof (buffer), pattern, args...);
        return buffer;
    }
}

std::string MixTracklist::cueSheet (const std::string& mixTitle,
                                    const std::string& audioFileName,
                                    const std::vector<MixTrackInfo>& tracks,
                                    const std::vector<double>& startTimes)
{
    std::string out;
    out += "PERFORMER \"Orvantis\"\n";
    out += "TITLE " + quoted (mixTitle) + "\n";
    out += "FILE " + quoted (audioFileName) + (endsWithM4a (audioFileName) ? " MP4" : " WAVE") + "\n";

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        char number[32];
        std::snprintf (number, sizeof (number), "%02d", (int) (i + 1));

        // CD frames of 1/75 s; std::llround takes halves away from zero.
        const long long f = std::llround (timeAt (startTimes, i) * 75.0);
        // 125.5 s is 9412.5 frames, rounded to 9413: 2 minutes, 125 - 120 = 5 seconds and 38
        // frames, written 02:05:38. There is no hour field, so minutes run on past 59.
        const long long minutes = f / 4500;
        const long long seconds = f / 75 - minutes * 60;
        const long long frames = f % 75;

        out += std::string ("  TRACK ") + number + " AUDIO\n";
        out += "    TITLE " + quoted (tracks[i].title) + "\n";
        out += "    PERFORMER " + quoted (tracks[i].artist) + "\n";
        out += "    INDEX 01 " + format ("%02lld:%02lld:%02lld", minutes, seconds, frames) + "\n";
    }

    return out;
}

std::string MixTracklist::text (const std::vector<MixTrackInfo>& tracks,
                                const std::vector<double>& startTimes)
{
    std::string out;

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto s = (long long) timeAt (startTimes, i); // truncation toward zero

        if (i > 0)
            out += "\n";

        // 3599 s still prints as 59:59, while 3725 s prints as 1:02:05.
        if (s > 3599)
            out += format ("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
        else
            out += format ("%02lld:%02lld", s / 60, s % 60);

        // The escaped bytes are a UTF-8 en dash, spelled out so that the output doesn't depend on
        // the source encoding.
        out += " " + oneLine (tracks[i].artist) + " \xe2\x80\x93 " + oneLine (tracks[i].title);
    }

    return out;
}

} // namespace orvantis
