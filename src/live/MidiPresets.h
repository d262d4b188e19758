#pragma once

#include "live/MidiMapping.h"

#include <cstdint>
#include <vector>

namespace orvantis::midi
{

/** A ready-made mapping for a known DJ controller, how its device is recognised
    by name, and the SysEx messages it needs. */
struct Preset
{
    juce::String name;              // shown in the menu, stored in "midi.preset"
    juce::StringArray match;        // the device name contains one, ignoring case
    juce::StringArray exclude;      // ... and none of these
    Mapping mapping;
    std::vector<std::uint8_t> initSysEx;     // sent when the device connects; empty: none
    std::vector<std::uint8_t> repeatSysEx;   // sent again every `repeatMs`; empty: none
    int repeatMs = 0;

    /** The exclude list has no string in the name and the match list has one, ignoring case. */
    bool recognises (const juce::String& deviceName) const;
};

/** The built-in presets in menu order, built once on first use (thread-safe) and
    kept for the life of the process: callers may hold pointers to them. */
const std::vector<Preset>& presets();

/** The first preset that recognises a device name, or null. */
const Preset* presetFor (const juce::String& deviceName);

namespace presets_detail
{
    /** Accumulates a preset's mapping; a control is bound at most once. */
    struct Builder
    {
        Mapping mapping;

        /** Replaces any binding of the same control, then appends. */
        void add (Control control, Action::Type type, int deck, int param = 0, Encoding encoding = absolute,
                  bool invert = false);
        void note (int channel, int number, Action::Type type, int deck, int param = 0)
        {
            add ({ Control::note, channel, number }, type, deck, param);
        }
        void cc (int channel, int number, Action::Type type, int deck, int param = 0, Encoding encoding = absolute)
        {
            add ({ Control::cc, channel, number }, type, deck, param, encoding);
        }
    };

    /** The Pioneer full layout (DDJ-400, or the DDJ-FLX4 variant). */
    Mapping pioneer (const juce::String& name, bool flx4);
    /** The Hercules Inpulse 300 layout, or the 500 variant. */
    Mapping inpulse300or500 (bool inpulse500);
    /** The Pioneer deck block for both decks, the crossfader and optionally the headphone level. */
    void pioneerCommon (Builder& b, bool withHeadphoneLevel);
    void pioneerHotCuePads (Builder& b, int deck, int padChannel, int deleteChannel, int deleteBase);
    /** Loop pads from `loopBase` and the stem pads from note 48. */
    void loopAndStemPads (Builder& b, int deck, int channel, int loopBase);
}

} // namespace orvantis::midi
