// The next-track ranking as a pure function: the tempo window with half and
// double time, the key rule and its scores, the fixed scores without a tempo or
// key, the vocals filter and the order of equal scores.

#include "live/Suggest.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvantis;

namespace
{
// Builds a candidate or, since rank takes the same type for both, the reference. With the defaults
// the key is absent, the vocals are unmeasured and the energies match, so a case that varies just
// the tempo gets the full 0.2 energy term.
SuggestCandidate track (std::string id, std::optional<double> bpm, const char* key = nullptr, double energy = 0.5,
                        std::optional<double> vocals = std::nullopt)
{
    SuggestCandidate c;
    c.id = std::move (id);
    c.bpm = bpm;
    if (key != nullptr)
        c.key = MusicalKey::fromCamelot (key);
    c.energy = energy;
    c.vocals = vocals;
    return c;
}

// Returns nullopt when the ranking dropped the id. That differs from a score of 0, and the tests
// compare has_value() first to tell the two apart.
std::optional<double> scoreOf (const std::vector<std::pair<std::string, double>>& result, const std::string& id)
{
    for (const auto& [i, s] : result)
        if (i == id)
            return s;
    return std::nullopt;
}
} // namespace

TEST (Suggest, TempoWindowWithHalfAndDoubleTime)
{
    // No key on either side: key score 0.3; same energy: energy term 0.2.
    const auto reference = track ("R", 120.0);
    // In tempoScore, nullopt means the candidate must be missing from the result, while 0.0 means
    // it is listed with no tempo share. 127.2 and 127.3 sit on either side of that border.
    struct Case { double bpm; std::optional<double> tempoScore; };
    // The distance is a percentage of the reference tempo, taken after the best of plain, halved
    // and doubled tempo. For 61.5 the doubled value 123 is 3 BPM from 120, so 2.5 % away, and the
    // score is 1 - 2.5 / 6 = 0.583.
    const Case cases[] = {
        { 120.0, 1.0 },
        { 126.0, 1.0 - 5.0 / 6.0 },          // 5 % away
        { 113.0, 1.0 - (7.0 / 120.0 * 100.0) / 6.0 },
        { 127.2, 0.0 },                      // exactly 6 %
        { 127.3, std::nullopt },             // 6.08 %: dropped
        { 112.7, std::nullopt },
        { 60.0, 1.0 },                       // half time
        { 240.0, 1.0 },                      // double time
        { 61.5, 1.0 - 2.5 / 6.0 },
        { 0.0, std::nullopt },               // no usable tempo
    };
    std::vector<SuggestCandidate> candidates;
    for (size_t i = 0; i < std::size (cases); ++i)
        candidates.push_back (track ("c" + std::to_string (i), cases[i].bpm));
    candidates.push_back (track ("none", std::nullopt));

    const auto result = Suggest::rank (reference, candidates, {});
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].bpm);
        const auto score = scoreOf (result, "c" + std::to_string (i));
        // Has to be an ASSERT: the score formula below dereferences tempoScore, which is valid
        // only if both sides agree that there is a value.
        ASSERT_EQ (score.has_value(), cases[i].tempoScore.has_value());
        if (score)
        {
            // The weights are 0.45 for key, 0.35 for tempo and 0.2 for energy. For 126 BPM this
            // gives 0.135 + 0.35 x 0.1667 + 0.2 = 0.3933.
            EXPECT_NEAR (*score, 0.45 * 0.3 + 0.35 * *cases[i].tempoScore + 0.2, 1e-9);
        }
    }
    EXPECT_FALSE (scoreOf (result, "none")) << "a track without tempo drops out when the reference has one";
    EXPECT_NEAR (Suggest::tempoDistance (120.0, 126.0), 5.0, 1e-9);
}

TEST (Suggest, KeyRuleAndScores)
{
    // Without a reference tempo no candidate can drop out for its tempo, so presence in the result
    // depends on the key alone.
    const auto reference = track ("R", std::nullopt, "8A");
    struct Case { const char* key; std::optional<double> keyScore; };
    // Full score for the same key, 0.75 for one step round the circle or for the other letter at
    // the same number. 9B changes number and letter together and is dropped, and so is a candidate
    // without a key once the reference has one.
    const Case cases[] = {
        { "8A", 1.0 },  { "7A", 0.75 }, { "9A", 0.75 }, { "8B", 0.75 }, { "10A", std::nullopt },
        { "9B", std::nullopt }, { "1A", std::nullopt }, { nullptr, std::nullopt },
    };
    std::vector<SuggestCandidate> candidates;
    for (const auto& c : cases)
        candidates.push_back (track (c.key != nullptr ? c.key : "nokey", 100.0, c.key));
    const auto result = Suggest::rank (reference, candidates, {});
    for (const auto& c : cases)
    {
        const std::string id = c.key != nullptr ? c.key : "nokey";
        SCOPED_TRACE (id);
        const auto score = scoreOf (result, id);
        ASSERT_EQ (score.has_value(), c.keyScore.has_value());
        if (score)
        {
            // The reference has no tempo: 0.5 for a candidate with one.
            EXPECT_NEAR (*score, 0.45 * *c.keyScore + 0.35 * 0.5 + 0.2, 1e-9);
        }
    }

    // 12A and 1A are neighbours across the top of the circle.
    const auto twelve = Suggest::rank (track ("R", {}, "12A"), { track ("x", {}, "1A") }, {});
    // Neither track has a tempo here, so the fixed tempo score is 0.3 instead of the 0.5 used
    // above: 0.3375 + 0.105 + 0.2 = 0.6425.
    ASSERT_EQ (twelve.size(), 1u);
    EXPECT_NEAR (twelve[0].second, 0.45 * 0.75 + 0.35 * 0.3 + 0.2, 1e-9);
    // Positions count from 0, one less than the Camelot number, so stepping from 12 to 1 is a step
    // from 11 to 0.
    EXPECT_EQ (Suggest::circlePosition (*MusicalKey::fromCamelot ("8A")), 7);
    EXPECT_EQ (Suggest::circlePosition (*MusicalKey::fromCamelot ("12B")), 11);
}

TEST (Suggest, EnergyTermAndTheReferenceItself)
{
    const auto reference = track ("R", {}, nullptr, 0.8);
    // The energy term is 0.2 x (1 - gap). "near" has a gap of 0.2 and gets 0.16; "far" has a gap
    // of 1.3, where the term stops at 0 instead of turning negative.
    const auto result = Suggest::rank (reference, { track ("R", {}), track ("near", {}, nullptr, 0.6),
                                                    track ("far", {}, nullptr, -0.5) }, {});
    ASSERT_EQ (result.size(), 2u) << "the reference's own id is skipped";
    EXPECT_EQ (result[0].first, "near");
    EXPECT_NEAR (result[0].second, 0.45 * 0.3 + 0.35 * 0.3 + 0.2 * 0.8, 1e-9);
    EXPECT_NEAR (result[1].second, 0.45 * 0.3 + 0.35 * 0.3, 1e-9) << "an energy gap of 1 or more adds nothing";
}

TEST (Suggest, VocalsFilter)
{
    // The candidates differ in vocals alone and so score the same, which leaves the id order to
    // decide. That is why the expected lists can be compared as fixed sequences.
    const auto reference = track ("R", {});
    const std::vector<SuggestCandidate> candidates {
        track ("unmeasured", {}), track ("v0", {}, nullptr, 0.5, 0.0), track ("v09", {}, nullptr, 0.5, 0.09),
        track ("v10", {}, nullptr, 0.5, 0.1), track ("v25", {}, nullptr, 0.5, 0.25), track ("v80", {}, nullptr, 0.5, 0.8),
    };
    const auto ids = [&] (int filter)
    {
        std::vector<std::string> v;
        for (const auto& r : Suggest::rank (reference, candidates, { filter }))
            v.push_back (r.first);
        return v;
    };
    EXPECT_EQ (ids (0), (std::vector<std::string> { "unmeasured", "v0", "v09", "v10", "v25", "v80" }));
    // Filter 1 includes its border value 0.25, and filter 2 takes 0.09 but not 0.1. A track at 0.1
    // passes neither, and an unmeasured one passes only when no known filter is set.
    EXPECT_EQ (ids (1), (std::vector<std::string> { "v25", "v80" }));
    EXPECT_EQ (ids (2), (std::vector<std::string> { "v0", "v09" }));
    EXPECT_EQ (ids (7), ids (0)) << "an unknown filter lets every track through";
}

TEST (Suggest, BestFirstThenIdBytes)
{
    const auto reference = track ("R", 120.0, "8A");
    // The three equal tracks go in as b, B, a, which is not the expected order, so a sort that
    // merely kept the input order would fail.
    std::vector<SuggestCandidate> candidates {
        track ("b", 120.0, "8A"), track ("B", 120.0, "8A"), track ("a", 120.0, "8A"),
        track ("worse", 124.0, "8A"), track ("best-but-9A", 120.0, "9A"),
    };
    const auto result = Suggest::rank (reference, candidates, {});
    ASSERT_EQ (result.size(), 5u);
    EXPECT_EQ (result[0].first, "B") << "upper case sorts before lower case by bytes";
    EXPECT_EQ (result[1].first, "a");
    EXPECT_EQ (result[2].first, "b");
    // A perfect match reaches the sum of the weights, 0.45 + 0.35 + 0.2.
    EXPECT_NEAR (result[0].second, 1.0, 1e-12);
    EXPECT_EQ (result[3].first, "best-but-9A");   // 0.45 x 0.75 + 0.35 + 0.2 = 0.8875
    EXPECT_EQ (result[4].first, "worse");         // 0.45 + 0.35 x (1 - 3.33 / 6) + 0.2 = 0.8056
    EXPECT_NEAR (result[4].second, 0.45 + 0.35 * (1.0 - (4.0 / 120.0 * 100.0) / 6.0) + 0.2, 1e-9);
}
