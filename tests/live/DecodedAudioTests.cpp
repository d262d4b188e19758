// The controller against decoded click tracks: slip mode returns where the
// track would be, and a start on the next beat lands on the other deck's click.

#include "LiveTestSupport.h"

#include "engine/DeckEngine.h"

using namespace orvantis::test;

namespace
{
    constexpr int blockFrames = 4410;   // 100 ms at 44.1 kHz

    /** Index of the first sample above the click threshold, or -1. */
    int firstOnset (const std::vector<float>& x, int from = 0)
    {
        for (int i = std::max (0, from); i < (int) x.size(); ++i)
            if (std::abs (x[(size_t) i]) > 0.05f)
                return i;
        return -1;
    }

    /** The lag (samples, b relative to a) within ±maxLag where a and b correlate most. */
    int bestLag (const std::vector<float>& a, const std::vector<float>& b, int maxLag)
    {
        int best = 0;
        double bestSum = -1.0;
        for (int lag = -maxLag; lag <= maxLag; ++lag)
        {
            double sum = 0.0;
            for (int i = std::max (0, -lag); i < (int) a.size() && i + lag < (int) b.size(); ++i)
                sum += (double) a[(size_t) i] * (double) b[(size_t) (i + lag)];
            if (sum > bestSum)
            {
                bestSum = sum;
                best = lag;
            }
        }
        return best;
    }
}

TEST (LiveDecodedAudio, SlipLoopAtThirtySecondsLeftEightSecondsLaterResumesAtThirtyEight)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& D = rig.deck (0);
    rig.put (0, "A120");
    live.toggleKeyLock (0);   // plain resampling: sample-exact positions

    D.seek (30.0);
    live.togglePlay (0);
    live.toggleSlip (0);
    live.toggleLoop (0, 4);
    ASSERT_TRUE (rig.state (0).slipAnchor.active);
    EXPECT_EQ (rig.state (0).slipAnchor.position, 30.0);
    EXPECT_EQ (*rig.state (0).loopStart, 30.0);

    // Eight seconds of audio and of the clock.
    for (int i = 0; i < 80; ++i)
    {
        rig.step (blockFrames, blockFrames);
        rig.advance (100);
    }
    EXPECT_GE (D.loopWraps.load(), 3) << "the 2 s loop played round";
    EXPECT_GE (D.position(), 30.0);
    EXPECT_LT (D.position(), 32.0);

    live.leaveLoop (0);
    EXPECT_DOUBLE_EQ (D.position(), 38.0);

    // The next block starts at 38 s, beat 76: on a click.
    rig.step (blockFrames, blockFrames);
    EXPECT_DOUBLE_EQ (D.position(), 38.0);
    const int onset = firstOnset (rig.output (0));
    EXPECT_GE (onset, 0);
    EXPECT_LE (onset, 88) << "the click at 38 s opens the block";
    EXPECT_LT (firstOnset (rig.output (0), onset + 1000), 0) << "one click per half second";

    rig.step (blockFrames, blockFrames);
    EXPECT_NEAR (D.position(), 38.1, 1e-9) << "and plays on from there";
}

TEST (LiveDecodedAudio, PlayOnNextBeatStartsOnTheOtherDecksClick)
{
    struct Case { bool bar; double ownStart; double leaderFrom; };
    const Case cases[] = { { false, 5.1, 0.13 }, { true, 5.2, 0.37 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bar ? "bar" : "beat");
        LiveRig rig (standardTracks(), 4);
        auto& live = *rig.live;
        rig.put (0, "A120");
        rig.put (1, "B120");
        live.toggleKeyLock (0);
        live.toggleKeyLock (1);

        // Deck A only in the headphones (channels 3-4), deck B only on the master.
        live.setCueChannel (2);
        live.toggleCue (0);
        rig.state (0).fader = 0.0;
        live.applyMixer (0);

        rig.deck (1).seek (c.leaderFrom);
        live.togglePlay (1);
        for (int i = 0; i < 13; ++i)
            rig.step (blockFrames, blockFrames);

        rig.deck (0).seek (c.ownStart);   // off the beat: the start snaps to it
        live.playOnNextBeat (0, c.bar);
        ASSERT_TRUE (rig.state (0).playArmed);

        std::vector<float> master, cue;
        for (int i = 0; i < 30; ++i)
        {
            rig.step (blockFrames, blockFrames);
            const auto m = rig.output (0), c2 = rig.output (2);
            master.insert (master.end(), m.begin(), m.end());
            cue.insert (cue.end(), c2.begin(), c2.end());
        }
        live.tick (0.016);
        EXPECT_TRUE (rig.deck (0).isPlaying());
        EXPECT_FALSE (rig.state (0).playArmed) << "tick ends the arm once the deck plays";

        // The first click of deck A lies on a click of deck B ...
        const int own = firstOnset (cue);
        ASSERT_GE (own, 0) << "deck A started";
        int leader = firstOnset (master, own - 2000);
        ASSERT_GE (leader, 0);
        EXPECT_LE (std::abs (own - leader), 88) << "within 2 ms";

        // ... and on the beat or bar the look-ahead aimed at: the leader's next
        // beat (or downbeat) after 60 ms past its position when armed.
        const double armedAt = c.leaderFrom + 12 * blockFrames / 44100.0;
        const double unit = c.bar ? 2.0 : 0.5;
        const double aimed = std::ceil ((armedAt + 0.06) / unit) * unit;
        const double startedAt = armedAt + blockFrames / 44100.0 + own / 44100.0;
        EXPECT_NEAR (startedAt, aimed, 0.002);

        // Over the whole stretch the two click trains line up.
        const auto window = std::min<size_t> (44100, cue.size() - (size_t) own);
        std::vector<float> a (cue.begin() + own, cue.begin() + own + (long) window);
        std::vector<float> b (master.begin() + own, master.begin() + own + (long) window);
        EXPECT_LE (std::abs (bestLag (a, b, 1000)), 88);
        EXPECT_NEAR (rig.deck (0).position(), std::round ((c.ownStart * 2.0) / (c.bar ? 4.0 : 1.0)) * (c.bar ? 2.0 : 0.5)
                                                   + (30 * blockFrames - own) / 44100.0 - blockFrames / 44100.0, 0.003);
    }
}
