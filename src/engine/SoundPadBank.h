#pragma once

#include "engine/SoundPads.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

/** Which sound each of the six sound pads holds (a built-in sound or an audio
    file) and the name shown on it, kept with the pads' level in the settings
    file under "soundPads" (a one-line JSON array of six objects) and
    "soundPadLevel". Loads them into the pads when built, falls back to the
    built-in sounds when a file cannot be used, and broadcasts a change whenever
    an assignment changes. Message thread only. */
class SoundPadBank : public juce::ChangeBroadcaster
{
public:
    static constexpr int numPads = tesk::SoundPads::numPads;
    static constexpr int maxNameLength = 40;
    static constexpr double defaultLevel = 0.8;

    /** One pad's assignment: its built-in sound when set, else its file. */
    struct Slot
    {
        std::optional<tesk::BuiltInSound> builtIn;
        juce::String file;   // full path, empty when none
        juce::String name;   // shown on the pad

        bool operator== (const Slot& o) const { return builtIn == o.builtIn && file == o.file && name == o.name; }
    };
    using Slots = std::array<Slot, numPads>;

    /** Reads "soundPads" and "soundPadLevel" and applies all six pads. */
    SoundPadBank (tesk::SoundPads& pads, juce::PropertiesFile& settings);
    ~SoundPadBank() override;

    /** Pad i holds built-in sound i, named with its title. */
    static Slots defaults();

    /** Pushes a slot into the pads. A file that cannot be used silently gives
        the pad the built-in sound of its own number (not saved). */
    void apply (int pad);

    /** Gives a pad an audio file. False for a pad outside 0 … 5 (nothing
        changes), or when the file cannot be used: `lastError` then says why,
        a change message goes out and the pad keeps its sound. */
    bool assignFile (const juce::File& file, int pad);

    /** Opens a file chooser for a pad (asynchronous); a chosen file is assigned. */
    void chooseFile (int pad);

    /** Gives a pad a built-in sound, named with its title. */
    void chooseBuiltIn (int pad, tesk::BuiltInSound sound);

    /** Names a pad: the text trimmed and cut to 40 characters; empty changes nothing. */
    void rename (int pad, const juce::String& text);

    /** Releases held pads and gives every pad its default sound. */
    void resetAll();

    /** Stores the pads' level, clamped to 0 … 1, in the pads and the settings. */
    void setLevel (double value);
    double getLevel() const noexcept { return level; }

    /** Writes "soundPads" from the six slots and sends a change message. */
    void save();

    const Slot& slot (int pad) const { return slots[(size_t) juce::jlimit (0, numPads - 1, pad)]; }
    const Slots& getSlots() const noexcept { return slots; }

    /** The title of the chooser for a pad (pad 0 is "pad 1"). */
    static juce::String chooserTitle (int pad);
    /** The file patterns the chooser offers. */
    static constexpr const char* chooserPatterns = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.aac;*.caf;*.ogg";

    /** Text of the last failed file assignment; the hub shows it and empties it. */
    juce::String lastError;

    /** The chooser while it is open (kept alive while shown). */
    juce::FileChooser* getChooser() const noexcept { return chooser.get(); }

private:
    static bool validPad (int pad) noexcept { return pad >= 0 && pad < numPads; }
    void load();

    tesk::SoundPads& pads;
    juce::PropertiesFile& settings;
    Slots slots;
    double level = defaultLevel;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundPadBank)
};
