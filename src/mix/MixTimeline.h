#pragma once

#include "library/AutoParam.h"
#include "library/StemAutomation.h"
#include "library/StemKind.h"
#include "library/TempoMatcher.h"
#include "library/TransitionSpec.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvantis
{

/** The playable form of a mix: every track placed on one bar axis (a bar is four
    beats) with the transitions between neighbours, the tempo at every bar, the clock
    between bars and seconds, and the per-stem gains and effect values the renderer
    applies. Built once from entries and never edited: a plain value that each thread
    copies. Every query but `cueTimes` is const and allocation-free, so renderers may
    call them per block on their own thread. */
class MixTimeline
{
public:
    /** One entry to place, in play order. */
    struct Entry
    {
        std::string entryId;                    // unique key of the entry in this timeline
        double duration = 0.0;                  // seconds of audio in the file
        std::optional<double> bpm;              // the track's tempo; empty without a grid
        double firstBeat = 0.0;                 // seconds: the track's beat 0
        std::optional<TransitionSpec> transition;  // into the next entry; empty on the last
        std::int32_t offsetBars = 0;            // shift from where the previous transition puts it
        std::map<StemKind, double> stemGains;
        std::map<StemKind, StemAutomation> stemAutomation;
        std::map<AutoParam, StemAutomation> automation;
        std::optional<double> cueIn;            // track bars from the first beat
        std::optional<double> cueOut;
        bool joined = false;                    // continues the previous entry (a split)
    };

    /** One placed track. File time s sits at bar anchorBar + (s - anchorTime) x trackBPM / 240. */
    struct Item
    {
        std::string entryId;
        double startBar = 0.0;       // timeline bar of the file's time 0
        double lengthBars = 0.0;     // the whole file, at trackBPM
        double anchorBar = 0.0;      // timeline bar of the track's first beat
        std::int32_t lane = 0;       // 0 or 1, alternating
        double trackBPM = 0.0;       // the track's tempo, or the master tempo without one
        double anchorTime = 0.0;     // seconds in the file of the point at anchorBar
        std::optional<TempoMatcher::Result> match;  // fit to the master tempo; empty without a tempo
        std::map<StemKind, double> stemGains;
        std::map<StemKind, StemAutomation> stemAutomation;
        std::map<AutoParam, StemAutomation> automation;
        double cutInBar = -1.0e9;    // where it starts sounding; <= -1e8 means no cut
        double cutOutBar = 1.0e9;    // where it stops sounding; >= 1e8 means no cut
        bool joinedBefore = false;   // continues the previous item
        bool joinedAfter = false;    // the next item continues this one
    };

    /** The hand-over from item k to item k + 1 (region k). */
    struct TransitionRegion
    {
        std::string fromEntry;
        std::string toEntry;
        double startBar = 0.0;
        std::int32_t bars = 0;       // 0 between the halves of a split
        TransitionSpec spec;
    };

    double masterBPM = 124.0;
    bool followTempo = false;
    std::vector<Item> items;                // in entry order
    std::vector<TransitionRegion> regions;  // one fewer than items
    std::vector<double> secondsTable;       // seconds at every 1/16 bar from originBar; >= 2 values
    double originBar = 0.0;                 // the (whole) bar at time 0

    /** An empty timeline at 124 BPM. */
    MixTimeline();

    /** Places the entries. A master tempo that is not a positive number is taken as
        124 BPM, and a track tempo that is not a positive number as no tempo. */
    MixTimeline (const std::vector<Entry>& entries, double masterBPM, bool followTempo);

    /** The end of the timeline in bars; 0 without items. */
    double totalBars() const noexcept;

    /** The tempo in BPM at a bar. */
    double tempo (double bar) const noexcept;

    /** The time in seconds of a bar; before the origin always at the master tempo. */
    double seconds (double bar) const noexcept;

    /** The bar at a time in seconds (inverse of `seconds`). */
    double bar (double seconds) const noexcept;

    /** The playback rate of an item at a bar (0..2, fitting its tempo to the mix). */
    double rate (int item, double bar) const noexcept;

    /** The gain of one stem of an item at a bar: transition curves, stem level, drawn
        lane and the ramps at its cut bars. */
    double gain (int item, StemKind stem, double bar) const noexcept;

    /** An effect parameter of an item at a bar: volume and echo, reverb, crush 0..1,
        pan and filter -1..1; neutral without a drawn lane. */
    double param (int item, AutoParam param, double bar) const noexcept;

    /** Per item, the time in seconds at which it enters the mix. */
    std::vector<double> cueTimes() const;

    /** The longest stretch, in bars, the seconds table covers; past it the table's
        last step is extended. Guards against absurd cue values in a hand-edited
        library making a table of billions of entries. */
    static constexpr double maxTableBars = 100000.0;

private:
    // The tempo is piecewise: each span from `fromBar` up to the next span follows one
    // region's glide, or holds one item's tempo. Worked out once so that building the
    // seconds table and `tempo` do not walk every region for every bar.
    struct TempoSpan
    {
        double fromBar = 0.0;
        std::int32_t region = -1;  // >= 0: inside this region
        std::int32_t item = 0;     // otherwise: this item's tempo
    };
    std::vector<TempoSpan> tempoSpans;

    TempoSpan spanByWalkingRegions (double bar) const noexcept;
    double tempoOfSpan (const TempoSpan&, double bar) const noexcept;
    void buildTempoSpans();
    void buildSecondsTable();
};

} // namespace orvantis
