#include "library/Structure.h"

#include <gtest/gtest.h>

using namespace orvantis;
using Section = Structure::Section;

namespace
{
    // 120 BPM from 0 s: a bar lasts 2 s, 100 columns at 50 per second.
    const BeatGrid grid120 { 120.0, 0.0, {} };

    // One value per 8-bar block, the same in the low and mid bands.
    Waveform blocks (const std::vector<float>& levels)
    {
        Waveform w;
        for (auto level : levels)
        {
            const size_t columns = 8 * 100;
            w.low.insert (w.low.end(), columns, level);
            w.mid.insert (w.mid.end(), columns, level);
            w.high.insert (w.high.end(), columns, 0.0f);
        }
        return w;
    }

    std::vector<std::string> names (const std::vector<Structure::Cue>& cues)
    {
        std::vector<std::string> n;
        for (auto& c : cues)
            n.push_back (c.second);
        return n;
    }

    constexpr float high = 1.0f, medium = 0.6f, low = 0.1f;
}

TEST (Structure, SilenceAndFlatTracksAreOneSection)
{
    const std::vector<Section> single { { 0.25, 0, Section::other } };
    const BeatGrid late { 120.0, 0.25, {} };

    EXPECT_EQ (Structure::sections (blocks ({ 0, 0, 0, 0 }), late), single);
    EXPECT_EQ (names (Structure::autoCues (blocks ({ 0, 0, 0, 0 }), late, 4)), std::vector<std::string> { "Start" });

    // Every block has three loud bars and five silent ones: the reference is the
    // loud level, and no block's mean reaches 75 % of it.
    Waveform sparse;
    for (int bar = 0; bar < 32; ++bar)
    {
        const float v = (bar % 8) < 3 ? 1.0f : 0.0f;
        sparse.low.insert (sparse.low.end(), 100, v);
        sparse.mid.insert (sparse.mid.end(), 100, v);
        sparse.high.insert (sparse.high.end(), 100, 0.0f);
    }
    EXPECT_EQ (Structure::sections (sparse, late), single);

    EXPECT_TRUE (Structure::sections ({}, grid120).empty());
    EXPECT_TRUE (Structure::sections (blocks ({ high }), { 0.0, 0.0, {} }).empty());
    EXPECT_TRUE (Structure::autoCues (blocks ({ high }), { 0.0, 0.0, {} }, 4).empty());
}

TEST (Structure, IntroDropBreakDropOutro)
{
    const auto w = blocks ({ low, high, high, low, high, high, low });
    const std::vector<Section> expected {
        { 0.0, 0, Section::intro }, { 16.0, 8, Section::drop }, { 48.0, 24, Section::breakdown },
        { 64.0, 32, Section::drop }, { 96.0, 48, Section::outro },
    };
    EXPECT_EQ (Structure::sections (w, grid120), expected);  // two high blocks in a row: one drop

    const auto cues = Structure::autoCues (w, grid120, 8);
    EXPECT_EQ (names (cues), (std::vector<std::string> { "Start", "Drop", "Break", "Drop 2", "Outro" }));
    EXPECT_EQ (cues[3].first, 64.0);
    EXPECT_EQ (names (Structure::autoCues (w, grid120, 4)), (std::vector<std::string> { "Start", "Drop", "Break", "Outro" }));
    EXPECT_EQ (names (Structure::autoCues (w, grid120, 2)), (std::vector<std::string> { "Start", "Outro" }));
    EXPECT_EQ (names (Structure::autoCues (w, grid120, 0)), std::vector<std::string> {});
}

TEST (Structure, FullEnergyStartIsNoDropAndDropsNeedABreak)
{
    // Starts high: kind other; medium is other; the high block after it is still
    // no drop (no break since the start); the high block after the break is.
    const auto w = blocks ({ high, medium, high, low, high });
    const std::vector<Section> expected {
        { 0.0, 0, Section::other }, { 48.0, 24, Section::breakdown }, { 64.0, 32, Section::drop },
    };
    EXPECT_EQ (Structure::sections (w, grid120), expected);
    // The section at bar 0 gives no cue of its own.
    EXPECT_EQ (names (Structure::autoCues (w, grid120, 4)), (std::vector<std::string> { "Start", "Break", "Drop" }));
}

TEST (Structure, ShortLastBarsAndAnchoredGrids)
{
    // The waveform ends inside bar 8: a bar counts only when its middle lies inside.
    auto w = blocks ({ low, high });
    w.low.resize (w.low.size() + 49, high);
    w.mid.resize (w.low.size(), high);
    w.high.resize (w.low.size(), 0.0f);
    const auto s = Structure::sections (w, grid120);
    ASSERT_EQ (s.size(), 2u);
    EXPECT_EQ (s[1].bar, 8);

    // Section times follow the grid's anchors.
    BeatGrid bent = grid120;
    bent.anchors = { { 32.0, 15.0 }, { 64.0, 32.0 } };
    const auto t = Structure::sections (blocks ({ low, high, high }), bent);
    ASSERT_FALSE (t.empty());
    for (const auto& section : t)
        EXPECT_DOUBLE_EQ (section.time, bent.beatTime (4.0 * section.bar));
}

TEST (BeatMarkers, OnsetNear)
{
    Waveform one;
    one.low = { 1.0f };
    one.mid = { 0.0f };
    one.high = { 0.0f };
    EXPECT_FALSE (BeatMarkers::onsetNear (one, 0.0, 1.0).has_value());

    Waveform w;
    w.low.assign (200, 0.1f);
    w.mid.assign (200, 0.0f);
    w.high.assign (200, 0.0f);
    w.low[100] = 0.9f;  // a rise at column 100 (2.0 s)
    const auto hit = BeatMarkers::onsetNear (w, 2.02, 0.06);
    ASSERT_TRUE (hit.has_value());
    EXPECT_DOUBLE_EQ (*hit, 2.0);
    EXPECT_FALSE (BeatMarkers::onsetNear (w, 3.0, 0.06).has_value());  // nothing rises there

    // Two equal rises (columns 100 and 104): the one closer to t wins; at equal
    // distance the earlier one stays.
    w.low[104] = 0.9f;
    EXPECT_DOUBLE_EQ (*BeatMarkers::onsetNear (w, 2.07, 0.1), 2.08);
    EXPECT_DOUBLE_EQ (*BeatMarkers::onsetNear (w, 2.03, 0.1), 2.0);
    EXPECT_DOUBLE_EQ (*BeatMarkers::onsetNear (w, 2.04, 0.1), 2.0);

    w.pointsPerSecond = 0.0;
    EXPECT_FALSE (BeatMarkers::onsetNear (w, 2.0, 0.1).has_value());
}
