#pragma once

#include "mix/MixTimeline.h"
#include "support/AudioFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>

namespace orvantis::test
{

constexpr double pi = 3.14159265358979323846;

/** One click: a 3 ms broadband burst with a sharp attack (a fixed pseudo-random
    sign pattern in 1/8 ms steps under a decay). */
inline float clickShape (double since, float level)
{
    if (since < 0 || since > 0.003)
        return 0.0f;
    const int step = (int) (since * 8000.0);
    const float sign = ((step * 7 + 3) % 5) < 2 ? -1.0f : 1.0f;
    return (float) (level * sign * std::exp (-since * 1200.0));
}

/** A click on every beat from `firstBeat`. */
inline std::function<float (int, int)> clicks (double sampleRate, double bpm, double firstBeat, float level = 0.8f)
{
    return [=] (int frame, int)
    {
        const double t = frame / sampleRate - firstBeat;
        if (t < 0)
            return 0.0f;
        return clickShape (std::fmod (t, 60.0 / bpm), level);
    };
}

inline MixTimeline::Entry entry (const std::string& id, double duration, std::optional<double> bpm, double firstBeat)
{
    MixTimeline::Entry e;
    e.entryId = id;
    e.duration = duration;
    e.bpm = bpm;
    e.firstBeat = firstBeat;
    return e;
}

/** One point lane holding `gain` from the item's start. */
inline StemAutomation flatLane (double gain)
{
    return StemAutomation ({ StemAutomation::Point { 0.0, gain } });
}

} // namespace orvantis::test
