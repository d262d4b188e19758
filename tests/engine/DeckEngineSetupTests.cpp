// Engine set-up: the saved device file, running without any device, decks
// playing through the render, and sync.

#include "AllocationCounter.h"
#include "EngineTestSupport.h"
#include "support/AudioFixtures.h"

#include "engine/Deck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace orvantis::test;

namespace
{
// Drives a whole engine from outside: settings go in through atomics, deck commands and the saved
// device file, a test device is stepped by hand to render blocks, and results are read from its
// last output or from engine fields. The helpers write a short tone, wait until a deck has decoded
// it completely and start playback through the command queue. Level checks depend on that order:
// load, wait, play, then step enough blocks for gain ramps to end before a peak is compared. The
// parameterised suites run one body over tables of saved files, tempos, phases and channel counts.
juce::File writeTone (const juce::File& file, double seconds, double hz, float amplitude = 0.5f, double rate = 44100.0)
{
    const auto tone = sine (hz, (int) (seconds * rate), rate, amplitude);
    writeWav (file, rate, { tone, tone }, 16);
    return file;
}

/** Waits until the deck's media is ready and fully decoded (playback reads
    silence beyond the decoded part, which would make levels depend on timing). */
bool waitUntilLoaded (Deck& deck)
{
    // isLoaded() is asked first so that the media pointer is not followed while it is false. A
    // file that fails to load does not satisfy this, so the wait runs to its limit and returns
    // false.
    const auto done = [&]
    {
        return deck.isLoaded() && deck.media->decodedFrames.load() == deck.media->frames.load();
    };
    // Gives up after 10000 sleeps of at least 1 ms, roughly ten seconds. The condition is
    // evaluated once more on return, so a decode that finishes during the last sleep still counts.
    for (int i = 0; i < 10000 && ! done(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return done();
}

void play (Deck& deck)
{
    Deck::Command c;
    c.kind = Deck::Command::play;
    deck.post (c);
    deck.pendingPlaying = true;
    // Read after post() so that the count includes the play command just queued; taken earlier, it
    // would describe the commands before it.
    deck.pendingCount = deck.posted.load();
}

// There is no bounds check: frames must not exceed the channel's length. Callers pass the size of
// the block they last stepped, and zero frames gives 0.
float peak (const std::vector<float>& channel, int frames)
{
    float p = 0.0f;
    for (int i = 0; i < frames; ++i)
        p = std::max (p, std::abs (channel[(size_t) i]));
    return p;
}
} // namespace

//==============================================================================
TEST (DeckEngineSetup, RunsWithoutAnyDevice)
{
    ScopedDataFolder data;
    DeckEngine engine (DeckEngine::AudioDevices::callerSupplied);
    engine.getDeviceManager().closeAudioDevice();  // harmless with nothing open

    EXPECT_FALSE (engine.running.load());
    EXPECT_DOUBLE_EQ (engine.deviceRate.load(), 44100.0);
    engine.cueChannel.store (2);
    // Choosing a cue pair is not enough: without an open device the cue does not count as running.
    EXPECT_FALSE (engine.cueRunning());
    EXPECT_EQ (engine.callbackCount.load(), 0);

    // Everything the controllers do must still be harmless.
    auto source = std::make_shared<ConstantSource> (0.1f, 0.1f);
    engine.addSource (source);
    // Adding a source prepares nothing here, because no device has supplied a rate to prepare it
    // with.
    EXPECT_EQ (source->prepares, 0);
    engine.setCrossfader (0.3);
    engine.setMasterTap ([] (const juce::AudioBuffer<float>&, juce::int64) {});
    engine.setMasterTap ({});
    engine.stopRecording();
    // With no callbacks running there is nothing to wait for, and the call must report success
    // instead of timing out.
    EXPECT_TRUE (engine.waitForCallback());
    EXPECT_FALSE (engine.sync (0, 1, 8.0).has_value());
    // Nothing waits for this load, so the engine is torn down while it may still be in progress.
    engine.deck (0).load (data.folder().getChildFile ("missing.wav"));
}

TEST (DeckEngineSetup, DeviceChangesRewriteTheDeviceFile)
{
    EngineWithTestDevice rig (48000.0, 256, juce::BigInteger (0b11), 4);
    ASSERT_NE (rig.device, nullptr);
    const auto file = rig.data.folder().getChildFile ("audio-device.xml");

    // Change broadcasts arrive on the message thread.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return file.existsAsFile(); }));
    auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "DEVICESETUP");
    EXPECT_EQ (xml->getStringAttribute ("deviceType"), TestAudioDeviceType::typeName);
    EXPECT_EQ (xml->getDoubleAttribute ("audioDeviceRate"), 48000.0);
    // Compared as raw text because a parser would accept other line endings and header spellings;
    // this pins the CRLF too.
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    // Starts from the current set-up and changes the rate alone, so the same device and channels
    // stay selected.
    auto setup = rig.engine->getDeviceManager().getAudioDeviceSetup();
    setup.sampleRate = 44100.0;
    ASSERT_TRUE (rig.engine->getDeviceManager().setAudioDeviceSetup (setup, true).isEmpty());
    // The file exists already with 48000 in it, so only its content can show the rewrite. A failed
    // parse counts as "not yet" and is tried again.
    ASSERT_TRUE (pumpMessagesUntil ([&]
    {
        auto again = juce::XmlDocument::parse (file);
        return again != nullptr && again->getDoubleAttribute ("audioDeviceRate") == 44100.0;
    }));
    EXPECT_DOUBLE_EQ (rig.engine->deviceRate.load(), 44100.0);
}

struct SavedFileCase
{
    // Becomes the suffix of the generated test name, so it must be unique in the table and limited
    // to characters GoogleTest allows there.
    const char* name;
    const char* text;
    bool accepted;
};

class SavedDeviceFile : public ::testing::TestWithParam<SavedFileCase> {};

// A saved set-up is taken when its root is DEVICESETUP in any letter case;
// anything else (or a document with entity tricks) means the default device.
TEST_P (SavedDeviceFile, AcceptedOnlyWhenItIsADeviceSetup)
{
    const auto c = GetParam();
    ScopedDataFolder data;
    // Has to be written before the engine is constructed, since the result is inspected straight
    // after construction.
    data.folder().getChildFile ("audio-device.xml").replaceWithText (c.text);
    DeckEngine engine;
    // JUCE returns no state while the manager runs on defaults instead of explicit settings, so a
    // non-null result means the file was taken.
    EXPECT_EQ (engine.getDeviceManager().createStateXml() != nullptr, c.accepted);
}

// The accepted rows name an output that need not exist, so acceptance hangs on the root tag and
// not on the device opening. The last row has the right root tag and is turned down for its entity
// declaration.
INSTANTIATE_TEST_SUITE_P (DeckEngineSetup, SavedDeviceFile, ::testing::Values (
    SavedFileCase { "Upper", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"nothing here\"/>", true },
    SavedFileCase { "Lower", "<devicesetup deviceType=\"ALSA\" audioOutputDeviceName=\"nothing here\"/>", true },
    SavedFileCase { "Foreign", "<SOMETHING deviceType=\"ALSA\"/>", false },
    SavedFileCase { "Garbage", "not xml", false },
    SavedFileCase { "Entities", "<!DOCTYPE d [<!ENTITY a \"aaaa\">]><DEVICESETUP deviceType=\"&a;\"/>", false }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// A deck playing a track reaches the master through trim, fader and crossfader,
// the headphones pre-fader, and its meter.
TEST (DeckEngineDecks, PlayingDeckReachesMasterHeadphonesAndMeter)
{
    // Four channel bits are set because the headphones are sent to channel 2 below, next to the
    // master on channel 0.
    EngineWithTestDevice rig (44100.0, 512, juce::BigInteger (0b1111), 4);
    ASSERT_NE (rig.device, nullptr);
    auto& engine = *rig.engine;
    auto& deckA = engine.deck (0);
    deckA.keyLock.store (false);
    deckA.load (writeTone (rig.data.folder().getChildFile ("tone.wav"), 3.0, 441.0, 0.5f));
    ASSERT_TRUE (waitUntilLoaded (deckA));
    play (deckA);
    engine.cueChannel.store (2);
    engine.cue[0].store (true);
    engine.cueVolume.store (1.0f);
    deckA.volume.store (1.0f);

    // Eight blocks let the gains settle. At 44100 Hz a 441 Hz tone repeats every 100 frames, so
    // each 512-frame block holds five full cycles and its peak shows the true amplitude.
    for (int i = 0; i < 8; ++i)
        rig.device->step (512);
    // Bound once and read again after later steps, so it has to refer to storage that the device
    // refills.
    const auto& out = rig.device->lastOutput();
    EXPECT_NEAR (peak (out[0], 512), 0.5f, 0.01f);
    EXPECT_NEAR (peak (out[2], 512), 0.5f, 0.01f);
    EXPECT_NEAR (deckA.meter.load(), 0.5f, 0.01f);
    EXPECT_TRUE (deckA.isPlaying());

    // Crossfader fully to B: the master loses deck A, the cue (pre-fader) keeps it.
    engine.setCrossfader (1.0);
    rig.device->step (512);  // the fader ramps down over this block
    rig.device->step (512);
    // Exact zero is fair here: the ramp ended in the block before, so this whole block is
    // multiplied by a gain of 0.
    EXPECT_EQ (peak (out[0], 512), 0.0f);
    EXPECT_NEAR (peak (out[2], 512), 0.5f, 0.01f);

    // Trim scales everything after it, cue included; the meter follows the fader.
    engine.setCrossfader (0.0);
    deckA.trim.store (0.5f);
    // Crossfader and trim both ramp in this block; the next one is steady at 0.5 x 0.5 = 0.25.
    rig.device->step (512);
    rig.device->step (512);
    EXPECT_NEAR (peak (out[0], 512), 0.25f, 0.01f);
    EXPECT_NEAR (peak (out[2], 512), 0.25f, 0.01f);
}

TEST (DeckEngineDecks, TrimAndFaderRampAcrossTheBlock)
{
    EngineWithTestDevice rig (44100.0, 512, juce::BigInteger (0b11), 2);
    auto& engine = *rig.engine;
    auto& deckA = engine.deck (0);
    deckA.keyLock.store (false);
    // A constant (DC) track makes the ramp visible sample by sample.
    const auto file = rig.data.folder().getChildFile ("dc.wav");
    ASSERT_TRUE (writeWav (file, 44100.0, { std::vector<float> (44100, 0.5f), std::vector<float> (44100, 0.5f) }, 16));
    deckA.load (file);
    ASSERT_TRUE (waitUntilLoaded (deckA));
    deckA.volume.store (1.0f);
    play (deckA);
    // Brings the gain to rest at 1.0, so that the ramp measured next has a known starting point.
    for (int i = 0; i < 4; ++i)
        rig.device->step (512);

    deckA.volume.store (0.5f);
    // Exactly one block: the ramp is finished within it, and a second step would overwrite the
    // samples to be checked.
    rig.device->step (512);
    const auto& out = rig.device->lastOutput();
    // 0.5 x 32767 is 16383.5 and the fraction is dropped, which leaves about 0.49998.
    const float sample = 16383.0f / 32767.0f;  // 0.5 stored in 16 bits
    // Probes six frames from 0 to 485. The expected gain is 1.0 at frame 0 and 1 - 0.5 x 485 /
    // 512, about 0.526, at frame 485.
    for (int i = 0; i < 512; i += 97)
        EXPECT_NEAR (out[0][(size_t) i], sample * (1.0f - 0.5f * (float) i / 512.0f), 1e-4f) << i;
    // The ramp divides by 512, so it would reach 0.5 at frame 512, which is the first frame of
    // this next block.
    rig.device->step (512);
    EXPECT_NEAR (out[0][0], sample * 0.5f, 1e-4f);
}

//==============================================================================
struct SyncCase
{
    double ownBpm, refBpm, maxPercent, rate;
};

class DeckSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P (DeckSync, MatchesTempoWithinTheLimit)
{
    const auto c = GetParam();
    EngineWithTestDevice rig;
    auto& engine = *rig.engine;
    const auto file = writeTone (rig.data.folder().getChildFile ("t.wav"), 1.0, 100.0);
    orvantis::BeatGrid own, ref;
    own.bpm = c.ownBpm;
    ref.bpm = c.refBpm;
    engine.deck (0).load (file, {}, own);
    engine.deck (1).load (file, {}, ref);

    // Called right after the loads with no wait for decoding, so the tempos have to come from the
    // grids handed to load().
    const auto result = engine.sync (0, 1, c.maxPercent);
    ASSERT_TRUE (result.has_value());
    // The returned rate, the deck's live rate and its tempo must all agree, or the caller and the
    // deck would drift apart.
    EXPECT_NEAR (result->rate, c.rate, 1e-9);
    EXPECT_NEAR (engine.deck (0).rate.load(), c.rate, 1e-9);
    EXPECT_NEAR (engine.deck (0).tempo, c.rate, 1e-9);
}

// 128 / 124 is about 1.0323, a change of 3.2 percent. That fits a limit of 8 and is used as it is;
// with a limit of 2 it is held at 1.02.
INSTANTIATE_TEST_SUITE_P (DeckEngine, DeckSync, ::testing::Values (
    SyncCase { 124.0, 128.0, 8.0, 128.0 / 124.0 },
    SyncCase { 124.0, 128.0, 2.0, 1.02 }));

TEST (DeckSync, DeckWithoutGridIsLeftAlone)
{
    EngineWithTestDevice rig;
    auto& engine = *rig.engine;
    const auto file = writeTone (rig.data.folder().getChildFile ("t.wav"), 1.0, 100.0);
    orvantis::BeatGrid ref;
    ref.bpm = 128.0;
    engine.deck (0).load (file);
    engine.deck (1).load (file, {}, ref);
    // A value that is neither the neutral 1.0 nor a tempo match, so any write by the refused sync
    // would show.
    engine.deck (0).rate.store (0.9);
    EXPECT_FALSE (engine.sync (0, 1, 8.0).has_value());
    EXPECT_DOUBLE_EQ (engine.deck (0).rate.load(), 0.9);
}

struct PhaseCase
{
    double refAheadBeats, expectedNudgeBeats;
};

class DeckSyncPhase : public ::testing::TestWithParam<PhaseCase> {};

TEST_P (DeckSyncPhase, NudgesOntoTheReferenceBeat)
{
    const auto c = GetParam();
    EngineWithTestDevice rig;
    auto& engine = *rig.engine;
    const auto file = writeTone (rig.data.folder().getChildFile ("t.wav"), 20.0, 100.0);
    orvantis::BeatGrid grid;
    // Both decks share this grid, so the tempo match leaves the rate at 1 and only the phase has
    // to move.
    grid.bpm = 120.0;  // half a second per beat
    auto& own = engine.deck (0);
    auto& ref = engine.deck (1);
    own.keyLock.store (false);
    ref.keyLock.store (false);
    own.load (file, {}, grid);
    ref.load (file, {}, grid);
    ASSERT_TRUE (waitUntilLoaded (own));
    ASSERT_TRUE (waitUntilLoaded (ref));
    own.seek (4.0);
    // Beats become seconds at 0.5 s each: 0.25 beats ahead puts the reference at 4.125 s.
    ref.seek (4.0 + c.refAheadBeats * 0.5);
    play (own);
    play (ref);
    // Lets both decks take in their load, seek and play commands. They advance by the same 512
    // frames, so the distance between them is kept.
    rig.device->step (512);
    const double before = own.position();

    ASSERT_TRUE (engine.sync (0, 1, 8.0).has_value());
    // The nudge is pending until the next callback; the query answers with it at once.
    EXPECT_NEAR (own.position() - before, c.expectedNudgeBeats * 0.5, 1e-6);
}

// The nudge takes the shorter way to a beat and ignores whole beats: 0.75 ahead becomes 0.25 back,
// which is -0.125 s, and 2.25 ahead counts as 0.25.
INSTANTIATE_TEST_SUITE_P (DeckEngine, DeckSyncPhase, ::testing::Values (
    PhaseCase { 0.25, 0.25 }, PhaseCase { 0.75, -0.25 }, PhaseCase { 2.25, 0.25 }));

//==============================================================================
namespace
{
/** Halves channels 0 and 1 and records what arrived on the others. */
class HalvingProcessor : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "Halve"; }
    void prepareToPlay (double rate, int block) override { preparedRate = rate; preparedBlock = block; }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& midi) override
    {
        lastFrames = b.getNumSamples();
        lastChannels = b.getNumChannels();
        midiEvents = midi.getNumEvents();
        // Keeps the maximum over all blocks, so a stale sample in an early block is not hidden by
        // later silence. With two channels the loop does not run and the value stays 0.
        for (int ch = 2; ch < b.getNumChannels(); ++ch)
            extraPeak = std::max (extraPeak, b.getMagnitude (ch, 0, b.getNumSamples()));
        b.applyGain (0, 0, b.getNumSamples(), 0.5f);
        b.applyGain (1, 0, b.getNumSamples(), 0.5f);
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    double preparedRate = 0.0;
    // midiEvents starts at -1 so that the expected 0 also proves that processBlock ran.
    int preparedBlock = 0, lastFrames = 0, lastChannels = 0, midiEvents = -1;
    float extraPeak = 0.0f;
};
} // namespace

// A plug-in with many channels (a surround or multi-bus processor) must run as
// allocation-free as a stereo one: a per-block buffer view over 32 or more
// channels allocates its channel list on the audio thread.
class InsertSlotChannels : public ::testing::TestWithParam<int> {};

TEST_P (InsertSlotChannels, RunsOnTheDeckWithoutAllocatingAndAnEmptySlotDoesNothing)
{
    const int channels = GetParam();
    EngineWithTestDevice rig (44100.0, 512, juce::BigInteger (0b11), 2);
    auto& engine = *rig.engine;
    auto& deckA = engine.deck (0);
    deckA.keyLock.store (false);
    deckA.volume.store (1.0f);
    deckA.load (writeTone (rig.data.folder().getChildFile ("tone.wav"), 3.0, 441.0, 0.5f));
    ASSERT_TRUE (waitUntilLoaded (deckA));
    play (deckA);
    // Settles playback and fixes the level without an insert, the baseline for the halved level
    // later.
    for (int i = 0; i < 4; ++i)
        rig.device->step (512);
    const auto& out = rig.device->lastOutput();
    EXPECT_NEAR (peak (out[0], 512), 0.5f, 0.01f);

    // Installed the way the plug-in host does it: owner first, then the live pointer.
    HalvingProcessor processor;
    auto slot = std::make_unique<DeckEngine::InsertSlot>();
    slot->processor = &processor;
    if (channels == 4)
    {
        // Sized by hand, as a host may: the buffer's length is taken as its room.
        slot->buffer.setSize (channels, 512);
        slot->midi.ensureSize (256);
    }
    else
    {
        slot->prepare (channels);
    }
    // Frame 10 lies inside the first block of 300 frames, so the processor would see the value if
    // it were left there.
    slot->buffer.setSample (channels - 1, 10, 1.0f);  // stale data the engine must clear
    slot->midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    processor.setRateAndBufferSizeDetails (44100.0, 512);
    engine.insertOwners[0] = std::move (slot);
    engine.inserts[0].store (engine.insertOwners[0].get());

    // Cleared after the slot is set up, since building it allocates.
    countedAllocations = 0;
    {
        // Arms the counter for this scope alone; the expectations stay outside because they may
        // allocate themselves.
        ArmAllocationCounter armed;
        // Goes from a part block to a full one, then a single frame and a full one again, so
        // growing back after a small block must not allocate either.
        for (int frames : { 300, 512, 1, 512 })
            rig.device->step (frames);
        rig.device->step (300);
    }
    EXPECT_EQ (countedAllocations.load(), 0);
    EXPECT_EQ (processor.lastFrames, 300);
    EXPECT_EQ (processor.lastChannels, channels);
    EXPECT_EQ (processor.midiEvents, 0);
    EXPECT_EQ (processor.extraPeak, 0.0f);
    // Half of the 0.5 tone. 300 frames still hold three full cycles, so the peak is reached.
    EXPECT_NEAR (peak (out[0], 300), 0.25f, 0.01f);

    // Restarting the device prepares the owned insert at the new rate and 512 frames.
    auto setup = engine.getDeviceManager().getAudioDeviceSetup();
    setup.sampleRate = 48000.0;
    // The checks follow without pumping messages, so the insert has to be prepared within this
    // call.
    engine.getDeviceManager().setAudioDeviceSetup (setup, true);
    EXPECT_DOUBLE_EQ (processor.preparedRate, 48000.0);
    EXPECT_EQ (processor.preparedBlock, 512);
    EXPECT_DOUBLE_EQ (processor.getSampleRate(), 48000.0);

    // The live pointer goes first and two blocks pass before the owner is released, so no callback
    // is left using the slot.
    engine.inserts[0].store (nullptr);
    rig.device->step (512);
    rig.device->step (512);
    EXPECT_NEAR (peak (out[0], 512), 0.5f, 0.01f);
    // The processor is a local declared after the rig and is destroyed before it, so the slot
    // holding its address must be gone by then.
    engine.insertOwners[0].reset();
}

INSTANTIATE_TEST_SUITE_P (DeckEngineDecks, InsertSlotChannels, ::testing::Values (2, 4, 32, 40));
