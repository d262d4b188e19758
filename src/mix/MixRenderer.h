#pragma once

#include "library/StemFile.h"
#include "mix/MixTimeline.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** Turns a mix timeline into stereo float audio, block by block, as fast as the
    machine allows. Each placed track is read from its file (or its stem files,
    mixed at the timeline's stem gains as a deck mixes them), time-stretched to
    the mix tempo at its own pitch, shaped by the item's gain and effect
    automation, and summed. Two lanes play the items
    (alternate items use alternate lanes), so a transition is two lanes at once;
    where a short entry makes items k and k + 2 overlap, the later one takes the
    lane and the earlier fades out within a few milliseconds.

    No limiter: peak control is the users' business. A renderer belongs to one
    thread at a time; only status() may be called from another. */
class MixRenderer
{
public:
    /** What one lane did in the last block of the last render() call. */
    struct LaneStatus
    {
        std::int32_t item = -1;  ///< timeline item, -1 when idle
        double rate = 1.0;       ///< playback rate of the item at the block
        double gain = 0.0;       ///< the lane's stem gain level
        double source = 0.0;     ///< seconds of source audio consumed
        double echo = 0.0;       ///< the lane's echo level
    };

    using StemLookup = std::function<std::optional<std::vector<orvantis::StemFile>> (const juce::File&)>;

    /** Installed once at start-up by the application: the stem files of the track
        whose audio file this is, or nothing. Empty means every track plays whole. */
    static StemLookup stemLookup;

    /** Takes the timeline and the audio file of each entry key; looks up stems (on
        the constructing thread) and opens no file. */
    MixRenderer (orvantis::MixTimeline timeline, std::map<std::string, juce::File> trackFiles, double sampleRate);
    ~MixRenderer();

    /** Writes up to `sampleCount` frames into channels 0 and 1 from `startSample`;
        returns the frames written: fewer in the call that reaches the end of the
        mix plus its tail, 0 after it. The buffer needs at least 2 channels. */
    int render (juce::AudioBuffer<float>& buffer, int startSample, int sampleCount);

    /** Render position on the mix time axis, seconds (0 = the timeline's origin bar).
        Set it before the first render() to start elsewhere. */
    double position() const noexcept { return positionSeconds; }
    void setPosition (double seconds) noexcept { positionSeconds = seconds; }

    /** Extra time rendered after the last item ends; 3 s unless set. */
    double tail() const noexcept { return tailSeconds; }
    void setTail (double seconds) noexcept { tailSeconds = seconds; }

    /** A copy of both lanes' status. Any thread. */
    std::array<LaneStatus, 2> status() const;

    /** Mean of the timeline's gains of `kinds` (the four basic stems when empty). */
    static double fullMixGain (const orvantis::MixTimeline& timeline, int item, double bar,
                               const std::vector<orvantis::StemKind>& kinds);

    /** The bars between which an item sounds. */
    static double firstBar (const orvantis::MixTimeline::Item& item) noexcept;
    static double lastBar (const orvantis::MixTimeline::Item& item) noexcept;

    double sampleRate() const noexcept { return rate; }

private:
    struct Lane;

    void assign (Lane& lane, int item, double bar);
    void fadeOut (Lane& lane, double bar);
    void processLane (Lane& lane, double bar, int numFrames);
    void mixStems (Lane& lane, int item, int numFrames, bool fromStart);
    void applyAutomation (Lane& lane, int item, double bar, float* left, float* right, int numFrames) noexcept;
    void runEcho (Lane& lane, float* left, float* right, int numFrames) noexcept;

    orvantis::MixTimeline timeline;
    double rate;
    double tailSeconds = 3.0;
    std::map<std::string, juce::File> trackFiles;
    std::map<std::string, std::vector<orvantis::StemFile>> stemFiles;
    std::vector<std::unique_ptr<Lane>> lanes;
    std::vector<double> startTimes;
    std::vector<double> firstBars, lastBars;
    juce::AudioBuffer<float> work { 2, 512 };
    double positionSeconds = 0.0;
    std::array<LaneStatus, 2> laneStatus;
    std::array<LaneStatus, 2> blockStatus;
    mutable juce::SpinLock statusLock;

    JUCE_DECLARE_NON_COPYABLE (MixRenderer)
};
