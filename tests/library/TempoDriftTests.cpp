#include "AnalysisFixtures.h"

#include "library/BeatDetector.h"
#include "library/TempoDrift.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvantis;
using namespace orvantis::test;

namespace
{
    constexpr double rate = 44100.0;

    // Click times of a tempo rising linearly in time from b0 to b1 over `seconds`.
    std::vector<double> rampBeats (double b0, double b1, double seconds, double offset)
    {
        const double a = (b1 - b0) / (120.0 * seconds);  // phase = b0 t / 60 + a t^2
        const double v = b0 / 60.0;
        std::vector<double> times;
        for (int k = 0;; ++k)
        {
            const double t = (-v + std::sqrt (v * v + 4.0 * a * k)) / (2.0 * a);
            if (offset + t >= seconds - 0.05)
                break;
            times.push_back (offset + t);
        }
        return times;
    }

    struct Analysed
    {
        std::vector<float> envelope;
        BeatGrid grid;
    };

    Analysed analyse (const std::vector<float>& mono)
    {
        Analysed a;
        a.envelope = BeatDetector::onsetEnvelope (mono);
        a.grid = BeatDetector::detectGrid (a.envelope, rate).value_or (BeatGrid {});
        return a;
    }
}

TEST (TempoDrift, SteadyTracksGetNoAnchors)
{
    for (double bpm : { 96.0, 124.0, 150.0 })
    {
        SCOPED_TRACE (bpm);
        const auto a = analyse (clicksAt (steadyBeats (bpm, 30.0, 0.25), 30.0));
        EXPECT_TRUE (TempoDrift::anchors (a.envelope, rate, a.grid).empty());
    }

    // A sox-made kick track too.
    const auto file = analysisFixture ("kick-126.00-0.20.wav", "kick", { "126", "44100", "20", "0.2" });
    const auto a = analyse (readMonoFile (file));
    EXPECT_TRUE (TempoDrift::anchors (a.envelope, rate, a.grid).empty());
}

TEST (TempoDrift, RisingTempoIsFollowedWithinTenMilliseconds)
{
    for (double offset : { 0.3, 0.05 })
    {
        SCOPED_TRACE (offset);
        const auto clicks = rampBeats (120.0, 126.0, 30.0, offset);
        const auto a = analyse (clicksAt (clicks, 30.0));
        const auto anchors = TempoDrift::anchors (a.envelope, rate, a.grid);
        ASSERT_GE (anchors.size(), 3u);

        double previousBeat = 0.0, previousTime = a.grid.firstBeat;
        for (const auto& anchor : anchors)
        {
            EXPECT_EQ (std::fmod (anchor.beat, 8.0), 0.0);
            EXPECT_GT (anchor.beat, previousBeat);
            EXPECT_GT (anchor.time, previousTime);
            previousBeat = anchor.beat;
            previousTime = anchor.time;
        }

        BeatGrid bent = a.grid;
        bent.anchors = anchors;
        auto offBy = [] (const BeatGrid& g, double t) { return t - g.beatTime (std::round (g.beatAt (t))); };

        // Between its anchors the bent grid holds every click at one constant
        // offset (the onset envelope marks a beat at the start of the first frame
        // that hears it, some 20 ms early) give or take 10 ms. Beat 0 and the beats
        // after the last anchor keep the constant grid's phase and the last
        // segment's tempo, so the comparison starts once the tracker has locked
        // (from the second anchor) and ends at the last anchor.
        std::vector<double> errors;
        double worstConstant = 0.0;
        for (auto t : clicks)
        {
            worstConstant = std::max (worstConstant, std::abs (offBy (a.grid, t)));
            if (t >= anchors[1].time - 0.05 && t <= anchors.back().time + 0.05)
                errors.push_back (offBy (bent, t));
        }
        ASSERT_GE (errors.size(), 16u);
        auto sorted = errors;
        std::sort (sorted.begin(), sorted.end());
        const double constantOffset = sorted[sorted.size() / 2];
        EXPECT_LT (std::abs (constantOffset), 0.025);
        for (auto e : errors)
            EXPECT_NEAR (e, constantOffset, 0.010);
        EXPECT_GT (worstConstant, 0.03);  // the constant grid alone cannot follow the ramp
    }
}

TEST (TempoDrift, TooFewOrTooUncertainBeatsGiveNothing)
{
    // Under 32 tracked beats.
    const auto shortTrack = analyse (clicksAt (steadyBeats (120, 14.0, 0.1), 14.0));
    EXPECT_TRUE (TempoDrift::anchors (shortTrack.envelope, rate, shortTrack.grid).empty());

    // Silence, a tiny envelope, a grid without tempo.
    EXPECT_TRUE (TempoDrift::anchors (std::vector<float> (5000, 0.0f), rate, { 120.0, 0.0, {} }).empty());
    EXPECT_TRUE (TempoDrift::anchors (std::vector<float> (63, 1.0f), rate, { 120.0, 0.0, {} }).empty());
    EXPECT_TRUE (TempoDrift::anchors (std::vector<float> (5000, 1.0f), rate, { 0.0, 0.0, {} }).empty());

    // A ramp whose clicks mostly vanish: under a third detected.
    auto sparse = rampBeats (120.0, 126.0, 30.0, 0.3);
    std::vector<double> few;
    for (size_t k = 0; k < sparse.size(); ++k)
        if (k % 5 == 0)
            few.push_back (sparse[k]);
    const auto fewAnalysed = analyse (clicksAt (few, 30.0));
    const BeatGrid grid { 123.0, 0.3, {} };
    EXPECT_TRUE (TempoDrift::anchors (fewAnalysed.envelope, rate, grid).empty());
}

TEST (TempoDrift, SmallJitterAroundAConstantGridIsNotDrift)
{
    // +-4 ms of alternating jitter: the median deviation stays under 12 ms.
    auto beats = steadyBeats (128.0, 30.0, 0.2);
    for (size_t k = 0; k < beats.size(); ++k)
        beats[k] += (k % 2 == 0 ? 0.004 : -0.004);
    const auto a = analyse (clicksAt (beats, 30.0));
    EXPECT_TRUE (TempoDrift::anchors (a.envelope, rate, a.grid).empty());
}
