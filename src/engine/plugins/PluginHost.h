#pragma once

#include "engine/DeckEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The object behind the two deck insert slots: the plug-in formats (VST3, LV2
    and the built-in effects), the list of known plug-ins with its background
    scan and crash protection, loading into a slot and swapping into the
    running engine, bypass, removal, saving and restoring the slots, and the
    slots' editor windows.

    Threads: everything runs on the message thread except the scan, whose
    thread only adds to `knownPlugins` (which locks itself), and the audio
    thread, which reaches a slot only through the engine's `inserts`. A
    record or insert is freed only after the engine has let go of it, through
    the engine's late release when the device is stalled. Every asynchronous
    completion carries a weak reference to `alive` and does nothing once the
    host has gone. */
class PluginHost : public juce::ChangeBroadcaster
{
public:
    class Insert;
    class Window;
    class ScanThread;

    static constexpr int numSlots = 2;

    /** Reads Plugins.xml from the data folder; both slots start empty; no scan starts. */
    PluginHost (DeckEngine& engine, juce::PropertiesFile& settings);
    /** Stops a running scan (waiting for it however long a plug-in takes), closes
        the editors and takes both inserts out of the engine. Saves nothing. */
    ~PluginHost() override;

    // message thread ---------------------------------------------------------
    /** Starts a background scan unless one is running (then nothing, no message). */
    void refresh();
    /** The usable effect plug-ins among the known types, sorted by maker, name, format. */
    std::vector<juce::PluginDescription> available() const;
    /** The name of the plug-in in a slot, empty for an empty slot. */
    juce::String name (int slot) const;

    bool isScanning() const noexcept { return scanThread != nullptr; }
    bool hasScanned() const noexcept { return scanned; }
    bool isLoading (int slot) const noexcept { return loading[index (slot)]; }
    bool isBypassed (int slot) const noexcept { return bypassed[index (slot)]; }
    bool hasPlugin (int slot) const noexcept { return processors[index (slot)] != nullptr; }
    /** The slot's open editor window, null when none. */
    Window* window (int slot) const noexcept { return windows[index (slot)].get(); }
    /** The insert in a slot (null when empty); for tests and diagnostics. */
    Insert* insert (int slot) const noexcept { return processors[index (slot)].get(); }
    const juce::KnownPluginList& knownList() const noexcept { return knownPlugins; }
    /** The names of the plug-in formats, in the order they were registered. */
    juce::StringArray formatNames() const;

    /** Creates the plug-in asynchronously and swaps it into the slot. On success
        applies `state` (may be null), sets the bypass, saves the slot and calls
        `onDone`; on failure sets `lastError` and the slot keeps what it held. */
    void load (const juce::PluginDescription& description, int slot,
               std::function<void()> onDone = {}, const juce::MemoryBlock* state = nullptr,
               bool bypassed = false);
    /** Writes the slot into the settings ("plugin0"/"plugin1"); an empty slot writes nothing. */
    void save (int slot);
    /** Loads what both saved slots describe; gone or unreadable ones are skipped silently. */
    void restore();
    /** Shows the slot's editor (the plug-in's own, else a generic one). */
    void openEditor (int slot);
    /** Flips the bypass of a loaded slot and saves it. */
    void toggleBypass (int slot);
    /** Closes the editor (saving first), takes the insert out, forgets the saved slot. */
    void unload (int slot);

    /** The folders a scan searches for a format: its defaults plus each existing
        directory named in ORVANTIS_PLUGIN_PATH (split at ";"), each once. Any thread. */
    static juce::FileSearchPath searchPathFor (juce::AudioPluginFormat& format);

    /** True when `description` is an effect the slot menu offers. */
    static bool isUsableEffect (const juce::PluginDescription& description);

    /** The saved form of a slot: one line of XML without a declaration, the
        description and, when `state` is not empty, the state in JUCE's base-64. */
    static juce::String savedSlotText (const juce::PluginDescription& description, const juce::MemoryBlock& state,
                                       bool bypassed);

    /** Parses XML the program stored itself (Plugins.xml, a saved slot) with the
        guard every stored XML file gets: size cap, no DOCTYPE or ENTITY, bounded nesting. */
    static std::unique_ptr<juce::XmlElement> parseStoredXml (const juce::String& text, size_t maxBytes);

    // Read and written by the owner on the message thread.
    std::function<void()> onScanFinished;   // after each completed scan
    double lastScanSeconds = 0.0;
    juce::String lastError;                 // the owner shows it, then empties it

private:
    struct Retired;

    /** Message thread: retired inserts waiting for their deletion message. */
    struct Pending
    {
        std::vector<std::unique_ptr<Insert>> inserts;
        std::unique_ptr<Insert> lastVst3;   // keeps JUCE's VST3 run loop alive
        void free (Insert* insert);
    };

    static size_t index (int slot) noexcept { return (size_t) (slot & 1); }
    double deviceRate() const;
    void scanFinished (double seconds);
    void takeOutOfEngine (int slot, std::unique_ptr<Insert> insert);
    void closeWindow (int slot, bool saveFirst);
    void loadFinished (int slot, std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error,
                       const juce::PluginDescription& description, const std::function<void()>& onDone,
                       const juce::MemoryBlock* state, bool bypass);

    DeckEngine& engine;
    juce::PropertiesFile& settings;
    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList knownPlugins;
    juce::File knownPluginsFile;
    juce::File crashFile;
    std::unique_ptr<ScanThread> scanThread;
    bool scanned = false;
    std::array<std::unique_ptr<Insert>, numSlots> processors;
    std::array<std::unique_ptr<Window>, numSlots> windows;
    std::array<bool, numSlots> bypassed { false, false };
    std::array<bool, numSlots> loading { false, false };
    std::shared_ptr<bool> alive;
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};

/** Stands in a deck's signal path and adapts the plug-in it owns to the deck's
    stereo block: a mono mix for a mono plug-in, its output back on both
    channels. A block the plug-in fills with NaN or infinity is dropped and the
    deck keeps the dry block. `prepareToPlay` runs on the message thread before
    the insert is swapped in; `processBlock` on the audio thread. */
class PluginHost::Insert : public juce::AudioProcessor
{
public:
    Insert (std::unique_ptr<juce::AudioPluginInstance> plugin, bool bypassed);
    ~Insert() override;

    const juce::String getName() const override { return plugin->getName(); }
    void prepareToPlay (double sampleRate, int maximumBlock) override;
    void releaseResources() override { plugin->releaseResources(); }
    /** Audio thread: no allocation, no lock. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return plugin->getTailLengthSeconds(); }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override { plugin->getStateInformation (destData); }
    void setStateInformation (const void* data, int size) override { plugin->setStateInformation (data, size); }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::atomic<bool> bypass;
    int pluginChannels = 2;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;

    /** Blocks the plug-in returned with NaN or infinity (passed dry instead). */
    std::atomic<int> rejectedBlocks { 0 };

private:
    bool mixToMono = false;      // first input bus mono, or a mono output
    int pluginOutputs = 2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Insert)
};

/** A slot's editor window. Closing it posts `onClose` instead of running it,
    so the window is never deleted from inside its own callback. */
class PluginHost::Window : public juce::DocumentWindow
{
public:
    Window (const juce::String& title, juce::Colour background);
    void closeButtonPressed() override;

    std::function<void()> onClose;
};

/** The background scan over the VST3 and LV2 folders. */
class PluginHost::ScanThread : public juce::Thread
{
public:
    explicit ScanThread (PluginHost& owner);
    void run() override;

    /** Examines the scanner's next file on the message thread and waits for it;
        false once nothing is left, or when asked to exit before it started. */
    bool scanNextOnMessageThread (juce::PluginDirectoryScanner& scanner);

    PluginHost& host;
    double seconds = 0.0;
    std::weak_ptr<bool> alive;
};
