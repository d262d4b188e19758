#include "mix/AutoMixer.h"

#include <gtest/gtest.h>

using namespace orvantis;

namespace
{
    MixCandidate candidate (std::string id, std::optional<double> bpm, const char* camelot, double energy)
    {
        return { std::move (id), bpm, camelot != nullptr ? MusicalKey::fromCamelot (camelot) : std::nullopt, energy };
    }

    std::vector<std::string> ids (const std::vector<MixCandidate>& list)
    {
        std::vector<std::string> out;
        for (const auto& c : list)
            out.push_back (c.id);
        return out;
    }

    const std::vector<MixCandidate> fourTracks {
        candidate ("A", 122.0, "8A", 0.5),
        candidate ("B", 128.0, "8A", 0.7),
        candidate ("C", 120.0, "3B", 0.4),
        candidate ("D", std::nullopt, nullptr, 0.2),
    };

    using Strings = std::vector<std::string>;
}

TEST (AutoMixer, WorkedExamples)
{
    const auto& A = fourTracks[0];
    const auto& B = fourTracks[1];
    const auto& C = fourTracks[2];
    const auto& D = fourTracks[3];

    // From the slowest track: C, then D (6.8) over A (12.820) and B (15.125); from D,
    // A and B both cost 6, so the earlier one.
    EXPECT_NEAR (AutoMixer::cost (C, A), 12.820, 1e-3);
    EXPECT_NEAR (AutoMixer::cost (C, B), 15.125, 1e-3);
    EXPECT_NEAR (AutoMixer::cost (C, D), 6.8, 1e-9);
    EXPECT_NEAR (AutoMixer::cost (D, A), 6.0, 1e-9);
    EXPECT_NEAR (AutoMixer::cost (D, B), 6.0, 1e-9);
    EXPECT_EQ (ids (AutoMixer::order (fourTracks)), (Strings { "C", "D", "A", "B" }));

    // From B: A (3.259), then D (7.2) before C (13.233).
    EXPECT_NEAR (AutoMixer::cost (B, A), 3.259, 1e-3);
    EXPECT_NEAR (AutoMixer::cost (A, D), 7.2, 1e-9);
    EXPECT_NEAR (AutoMixer::cost (A, C), 13.233, 1e-3);
    EXPECT_EQ (ids (AutoMixer::order (fourTracks, std::string ("B"))), (Strings { "B", "A", "D", "C" }));

    // A start id that matches nothing falls back to the slowest.
    EXPECT_EQ (ids (AutoMixer::order (fourTracks, std::string ("b"))), (Strings { "C", "D", "A", "B" }));
}

TEST (AutoMixer, CostReferenceValues)
{
    struct Case { const char* what; MixCandidate from; MixCandidate to; double expected; };
    const Case cases[] = {
        { "same key", candidate ("x", 120.0, "8A", 0.5), candidate ("y", 120.0, "8A", 0.5), 0.0 },
        { "relative major", candidate ("x", 120.0, "8A", 0.5), candidate ("y", 120.0, "8B", 0.5), 2.0 },
        { "neighbour", candidate ("x", 120.0, "8A", 0.5), candidate ("y", 120.0, "9A", 0.5), 2.0 },
        { "neighbour other mode", candidate ("x", 120.0, "8A", 0.5), candidate ("y", 120.0, "9B", 0.5), 4.0 },
        { "across the wheel", candidate ("x", 120.0, "1A", 0.5), candidate ("y", 120.0, "7B", 0.5), 14.0 },
        { "wraps round", candidate ("x", 120.0, "12A", 0.5), candidate ("y", 120.0, "1A", 0.5), 2.0 },
        { "faster track", candidate ("x", 120.0, "8A", 0.5), candidate ("y", 126.0, "8A", 0.5), 50.0 * (1.0 - 120.0 / 126.0) },
        { "half tempo is free", candidate ("x", 120.0, "8A", 0.5), candidate ("y", 60.0, "8A", 0.5), 0.0 },
        { "energy drop", candidate ("x", 120.0, "8A", 0.8), candidate ("y", 120.0, "8A", 0.5), 1.2 },
        { "energy rise is free", candidate ("x", 120.0, "8A", 0.2), candidate ("y", 120.0, "8A", 0.9), 0.0 },
        { "unknown key and tempo", candidate ("x", std::nullopt, nullptr, 0.5), candidate ("y", 120.0, "8A", 0.5), 6.0 },
        { "zero tempo counts as unknown", candidate ("x", 0.0, "8A", 0.5), candidate ("y", 120.0, "8A", 0.5), 3.0 },
        { "negative tempo counts as unknown", candidate ("x", 120.0, "8A", 0.5), candidate ("y", -90.0, "8A", 0.5), 3.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (AutoMixer::cost (c.from, c.to), c.expected, 1e-9) << c.what;
}

TEST (AutoMixer, StartAndTies)
{
    EXPECT_TRUE (AutoMixer::order ({}).empty());
    EXPECT_EQ (ids (AutoMixer::order ({ candidate ("solo", std::nullopt, nullptr, 0.1) }, std::string ("x"))),
               (Strings { "solo" }));

    // Same tempo: lower energy starts; same energy too: the earlier one.
    EXPECT_EQ (ids (AutoMixer::order ({ candidate ("hi", 120.0, "8A", 0.9), candidate ("lo", 120.0, "8A", 0.3) }))[0], "lo");
    EXPECT_EQ (ids (AutoMixer::order ({ candidate ("p", 120.0, "8A", 0.5), candidate ("q", 120.0, "8A", 0.5) }))[0], "p");

    // Only tracks without tempo: the lowest energy starts, then every step costs 6
    // plus the energy drop; equal costs go to the earliest remaining candidate.
    const auto noTempo = AutoMixer::order ({ candidate ("m", std::nullopt, nullptr, 0.5),
                                             candidate ("l", std::nullopt, nullptr, 0.1),
                                             candidate ("h", std::nullopt, nullptr, 0.9),
                                             candidate ("n", std::nullopt, nullptr, 0.5) });
    EXPECT_EQ (ids (noTempo), (Strings { "l", "m", "h", "n" }));

    // A tempo of zero counts as unknown, so it does not start the mix as "slowest".
    EXPECT_EQ (ids (AutoMixer::order ({ candidate ("z", 0.0, "8A", 0.5), candidate ("r", 125.0, "8A", 0.5) }))[0], "r");

    // Repeated ids are separate candidates, each placed once; the first match starts.
    const auto twice = AutoMixer::order ({ candidate ("t", 130.0, "8A", 0.5), candidate ("u", 120.0, "8A", 0.5),
                                           candidate ("t", 125.0, "8A", 0.5) }, std::string ("t"));
    ASSERT_EQ (twice.size(), 3u);
    EXPECT_EQ (*twice[0].bpm, 130.0);
}
