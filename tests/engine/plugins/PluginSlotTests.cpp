// Insert slots: loading, the swap into the running engine, bypass, removal,
// the saved form of a slot and its restore, and the insert's channel
// adaptation. Faults caught: a failed load that empties the slot, a restored
// slot that loses its parameters or bypass, a saved slot that is not what a
// later run can read, a mono plug-in that hears only one channel, and a
// plug-in's NaN reaching the master.

#include "PluginTestSupport.h"

#include "engine/builtin/BuiltInEffect.h"

#include <gtest/gtest.h>

using namespace orvantis::test;

namespace
{
// Fills both channels with noise in the range -0.4 to just under 0.4. The seed fixes the whole
// block, so a test can build the same input again later instead of keeping a copy. Channel 0 is
// filled before channel 1 from one generator, so the two differ and a swap or mix of channels
// would show.
juce::AudioBuffer<float> noiseBlock (int frames, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, 0.4f * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}

// Gives each channel its own steady level, so an expected output can be worked out by hand and
// read at nearly any sample. With left and right unequal, a mono mix, a copied channel and an
// untouched channel give different numbers.
juce::AudioBuffer<float> constantBlock (int frames, float left, float right)
{
    juce::AudioBuffer<float> b (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        b.setSample (0, i, left);
        b.setSample (1, i, right);
    }
    return b;
}

// Compares bit patterns, not values: 0.0 and -0.0 count as different, and a NaN equals only a NaN
// with the same bits. Both buffers must have at least two channels, as only the length is checked
// first.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

/** A plug-in made in the test: its channel counts are chosen, it records what it
    heard on channel 0 and writes what the test asks for. */
class FakePlugin : public juce::AudioPluginInstance
{
public:
    FakePlugin (int ins, int outs)
        : juce::AudioPluginInstance (makeBuses (ins, outs))
    {
    }

    // Static because it runs while the arguments for the base class are being made, before the
    // object exists. A count of zero adds no bus at all, which is how the "no outputs" case is
    // built. withInput and withOutput return a changed copy, hence the assignments.
    static BusesProperties makeBuses (int ins, int outs)
    {
        BusesProperties b;
        if (ins > 0)
            b = b.withInput ("In", juce::AudioChannelSet::canonicalChannelSet (ins), true);
        if (outs > 0)
            b = b.withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (outs), true);
        return b;
    }

    // What processBlock does to the buffer after recording it: heard leaves it alone, nan spoils
    // one sample, and leftPlusOne adds 1 to channel 0 and 2 to channel 1. The differing offsets
    // show which plug-in channel each output came from.
    enum class Writes { heard, nan, leftPlusOne };

    const juce::String getName() const override { return "Fake"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Records the input first and changes it afterwards, so heard holds what the insert handed
    // over, not what was returned. The processing is in place, as in a real plug-in: input and
    // output share the buffer.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        heardChannels = buffer.getNumChannels();
        heard.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        // With a one-channel buffer heardRight keeps its earlier contents, so a test must look at
        // heardChannels before reading it.
        if (buffer.getNumChannels() > 1)
            heardRight.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + buffer.getNumSamples());
        // One bad sample, in the middle of channel 0 only: index 256 of a 512-sample block. A
        // check that looked just at the ends of the block would miss it.
        if (writes == Writes::nan)
            buffer.setSample (0, buffer.getNumSamples() / 2, std::numeric_limits<float>::quiet_NaN());
        // The offset is 1 + ch, so a stereo 0.4 and 0.2 become 1.4 and 2.2.
        if (writes == Writes::leftPlusOne)
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, buffer.getSample (ch, i) + 1.0f + (float) ch);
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
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Fake"; }

    Writes writes = Writes::heard;
    int heardChannels = 0;
    std::vector<float> heard, heardRight;
};
} // namespace

// Checks the rules by which an insert fits a stereo block to a plug-in's channels. If either side
// is mono, the plug-in hears the average of left and right on channel 0, and silence on channel 1
// if there is one. A single output is copied to both sides, and a plug-in without outputs leaves
// the block as it was.
TEST (PluginInsert, ChannelAdaptation)
{
    // A stereo block of L = 0.4, R = 0.2 through plug-ins of every channel shape.
    struct Case { const char* what; int ins, outs; float heardLeft, heardRight; float outLeft, outRight; };
    // Mono mix: (0.4 + 0.2) / 2 = 0.3. With one output, 0.3 + 1 = 1.3 goes to both sides. With
    // mono in and stereo out, channel 1 starts silent, so the right side is 0 + 2 = 2.0. Stereo in
    // with mono out also gets the mix, not the two separate channels.
    const Case cases[] = {
        { "stereo", 2, 2, 0.4f, 0.2f, 1.4f, 2.2f },
        { "mono in and out", 1, 1, 0.3f, 0.0f, 1.3f, 1.3f },
        { "mono in, stereo out", 1, 2, 0.3f, 0.0f, 1.3f, 2.0f },
        { "stereo in, mono out", 2, 1, 0.3f, 0.0f, 1.3f, 1.3f },
        { "no outputs", 2, 0, 0.4f, 0.2f, 0.4f, 0.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto fake = std::make_unique<FakePlugin> (c.ins, c.outs);
        fake->writes = FakePlugin::Writes::leftPlusOne;
        // The insert takes ownership in the next statement; this plain pointer is for looking
        // inside the plug-in and is valid only while the insert lives.
        auto* plugin = fake.get();
        PluginHost::Insert insert (std::move (fake), false);
        // Two is the value before preparation. prepareToPlay then works out the real width from
        // the buses, with a floor of one channel: 1 in and 2 out gives 2, 1 in and 1 out gives 1.
        EXPECT_EQ (insert.pluginChannels, 2);
        insert.prepareToPlay (44100.0, 512);
        EXPECT_EQ (insert.pluginChannels, std::max ({ 1, c.ins, c.outs }));

        // Half the prepared 512 frames: a shorter block must reach the plug-in at its own length,
        // which the 256 recorded samples confirm.
        auto block = constantBlock (256, 0.4f, 0.2f);
        juce::MidiBuffer midi;
        insert.processBlock (block, midi);
        ASSERT_EQ (plugin->heard.size(), 256u);
        EXPECT_FLOAT_EQ (plugin->heard[10], c.heardLeft);
        if (plugin->heardChannels > 1)
        {
            EXPECT_FLOAT_EQ (plugin->heardRight[10], c.heardRight);
        }
        EXPECT_FLOAT_EQ (block.getSample (0, 100), c.outLeft);
        EXPECT_FLOAT_EQ (block.getSample (1, 100), c.outRight);
    }
}

// Three ways in which a block must come out bit for bit as it went in. One insert and one plug-in
// serve all of them, so the counters and recordings at the end cover the whole sequence.
TEST (PluginInsert, BypassLongBlocksAndNaN)
{
    auto fake = std::make_unique<FakePlugin> (2, 2);
    auto* plugin = fake.get();
    PluginHost::Insert insert (std::move (fake), true);
    insert.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    // Bypassed: untouched, the plug-in never runs.
    const auto dry = noiseBlock (512, 1);
    auto block = dry;
    // Set so that a plug-in wrongly run during bypass would shift the samples by 1 or more and
    // could not go unnoticed.
    plugin->writes = FakePlugin::Writes::leftPlusOne;
    insert.processBlock (block, midi);
    EXPECT_TRUE (sameSamples (block, dry));
    EXPECT_TRUE (plugin->heard.empty());

    // Longer than the prepared block: untouched.
    insert.bypass = false;
    // 600 frames against the 512 given to prepareToPlay.
    auto longBlock = noiseBlock (600, 2);
    const auto longDry = longBlock;
    insert.processBlock (longBlock, midi);
    EXPECT_TRUE (sameSamples (longBlock, longDry));

    // A NaN anywhere in what the plug-in returns: the dry block goes on.
    plugin->writes = FakePlugin::Writes::nan;
    block = dry;
    insert.processBlock (block, midi);
    // Channel 1 is compared as well, although the NaN was on channel 0 alone: the block is
    // rejected whole, never one channel at a time.
    EXPECT_TRUE (sameSamples (block, dry));
    // Only the NaN block counts as rejected. The bypassed block and the overlong one passed
    // through without adding to the count.
    EXPECT_EQ (insert.rejectedBlocks.load(), 1);
    EXPECT_FALSE (plugin->heard.empty());
}

// Follows one slot through its whole life: load with a state, save, bypass, host destroyed,
// restore from disk, unload. The rendered audio before and after the restore must match exactly,
// which also catches a setting that reads back correctly but is not applied to the sound.
TEST (PluginSlots, BuiltInLoadSaveBypassRestoreAndRenderTheSame)
{
    HostRig rig;
    rig.engine().getDeviceManager().closeAudioDevice();   // nothing to wait for
    auto& host = rig.makeHost();

    // A compressor with its own settings, loaded with a state block.
    builtin::Effect source (builtin::Kind::compressor);
    // Two parameters are moved and the others stay at their defaults, so the later comparison with
    // this effect covers both kinds.
    source.getParameters()[0]->setValue (0.2f);
    source.getParameters()[4]->setValue (0.9f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    bool done = false;
    host.load (builtInDescription (builtin::Kind::compressor), 1, [&] { done = true; }, &state, false);
    // Loading finishes through the message loop, not inside load(), so the slot is still marked as
    // loading here and nothing about the plug-in may be checked until messages have been pumped.
    EXPECT_TRUE (host.isLoading (1));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! host.isLoading (1); }));
    EXPECT_TRUE (done);
    ASSERT_TRUE (host.hasPlugin (1));
    EXPECT_FALSE (host.hasPlugin (0));
    EXPECT_EQ (host.name (1), "Compressor");
    EXPECT_TRUE (host.name (0).isEmpty());
    // The engine holds the slot's record twice: an owning pointer, and an atomic one that can be
    // read while the slot is being changed. When a slot is settled, both name the same record.
    EXPECT_EQ (rig.engine().inserts[1].load(), rig.engine().insertOwners[1].get());
    EXPECT_EQ (rig.engine().inserts[1].load()->processor, host.insert (1));
    EXPECT_EQ (rig.engine().inserts[1].load()->buffer.getNumChannels(), 2);
    EXPECT_EQ (rig.engine().inserts[1].load()->buffer.getNumSamples(), 512);
    EXPECT_EQ (host.insert (1)->getSampleRate(), 44100.0);
    EXPECT_FLOAT_EQ (host.insert (1)->plugin->getParameters()[0]->getValue(), 0.2f);

    // The saved slot: one line, the description, the state in JUCE's base-64.
    const auto saved = rig.settings->getValue ("plugin1");
    EXPECT_TRUE (saved.startsWith ("<ORVANTISPLUGIN bypassed=\"0\"><PLUGIN ")) << saved;
    EXPECT_FALSE (saved.containsChar ('\n'));
    EXPECT_FALSE (saved.contains ("<?xml"));
    const auto xml = juce::parseXML (saved);
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("STATE"), nullptr);
    juce::MemoryBlock savedState;
    ASSERT_TRUE (savedState.fromBase64Encoding (xml->getChildByName ("STATE")->getAllSubText()));
    juce::MemoryBlock currentState;
    host.insert (1)->getStateInformation (currentState);
    // Nothing has touched the plug-in since the load, so asking it again for its state must give
    // the very bytes that were saved.
    EXPECT_EQ (savedState, currentState);
    EXPECT_TRUE (xml->getChildByName ("STATE")->getAllSubText().startsWith (juce::String ((int) currentState.getSize()) + "."));

    // Bypass: saved, and blocks pass untouched.
    host.toggleBypass (1);
    EXPECT_TRUE (host.isBypassed (1));
    EXPECT_TRUE (rig.settings->getValue ("plugin1").startsWith ("<ORVANTISPLUGIN bypassed=\"1\">"));
    auto block = noiseBlock (512, 5);
    const auto dry = block;
    ASSERT_TRUE (runInsert (rig.engine(), 1, block));
    EXPECT_TRUE (sameSamples (block, dry));
    host.toggleBypass (1);
    EXPECT_FALSE (host.isBypassed (1));

    // What the slot renders now, from a fresh start.
    host.insert (1)->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> rendered[4];
    // Four blocks in a row, seeded 100 to 103, so that what the compressor carries from one block
    // to the next is part of the comparison.
    for (int b = 0; b < 4; ++b)
    {
        rendered[b] = noiseBlock (512, 100 + b);
        runInsert (rig.engine(), 1, rendered[b]);
    }
    host.toggleBypass (1);   // saved bypassed
    // Must come before the settings are made anew, since they are read from the file and would
    // miss a change still held in memory.
    ASSERT_TRUE (rig.settings->saveIfNeeded());

    // Destroying the host takes the insert out of the engine and saves nothing more.
    rig.host.reset();
    EXPECT_EQ (rig.engine().inserts[1].load(), nullptr);
    EXPECT_EQ (rig.engine().insertOwners[1], nullptr);

    // A new host over a settings file read back from disk restores the same.
    rig.makeSettings();
    auto& again = rig.makeHost();
    again.restore();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! again.isLoading (0) && ! again.isLoading (1); }));
    EXPECT_FALSE (again.hasPlugin (0));
    ASSERT_TRUE (again.hasPlugin (1));
    EXPECT_TRUE (again.isBypassed (1));
    EXPECT_TRUE (again.insert (1)->bypass.load());
    // Exact equality with the source effect, not with 0.2 and 0.9: the value must survive the
    // state format without rounding.
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ (again.insert (1)->plugin->getParameters()[p]->getValue(), source.getParameters()[p]->getValue()) << p;
    // The slot came back bypassed; left so, it would return the plain noise and not the compressed
    // blocks.
    again.toggleBypass (1);
    for (int b = 0; b < 4; ++b)
    {
        auto input = noiseBlock (512, 100 + b);
        runInsert (rig.engine(), 1, input);
        EXPECT_TRUE (sameSamples (input, rendered[b])) << "block " << b;
    }

    // Unload: out of the engine, not bypassed, the key gone.
    again.unload (1);
    EXPECT_FALSE (again.hasPlugin (1));
    EXPECT_FALSE (again.isBypassed (1));
    EXPECT_EQ (rig.engine().inserts[1].load(), nullptr);
    EXPECT_FALSE (rig.settings->containsKey ("plugin1"));
}

TEST (PluginSlots, FailedLoadKeepsTheSlot)
{
    HostRig rig;
    rig.engine().getDeviceManager().closeAudioDevice();
    auto& host = rig.makeHost();
    ASSERT_TRUE (rig.loadAndWait (builtInDescription (builtin::Kind::drive), 0));
    const auto savedBefore = rig.settings->getValue ("plugin0");
    // Kept to prove identity: after a failed load the slot must hold this same insert, not a
    // reloaded plug-in of the same name.
    auto* before = host.insert (0);

    struct Case { const char* what; juce::String format, identifier; juce::String error; };
    const Case cases[] = {
        { "no such built-in", "Orvantis", "orvantis:reverb", "No compatible plug-in format exists for this plug-in" },
        { "no such format", "AudioUnit", "/x.component", "No compatible plug-in format exists for this plug-in" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::PluginDescription d;
        d.name = "Missing";
        d.pluginFormatName = c.format;
        d.fileOrIdentifier = c.identifier;
        bool done = false;
        host.load (d, 0, [&] { done = true; });
        // Waits on isLoading because the completion callback runs only on success; waiting for
        // done would time out in these cases.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! host.isLoading (0); }));
        EXPECT_FALSE (done);
        EXPECT_EQ (host.lastError, "Couldn't open Missing: " + c.error);
        EXPECT_EQ (host.insert (0), before);
        EXPECT_EQ (host.name (0), "Drive");
        EXPECT_EQ (rig.settings->getValue ("plugin0"), savedBefore);
        // Cleared so that the next case cannot pass on the text left by this one.
        host.lastError.clear();
    }

    // A later successful load empties the error.
    host.lastError = "old";
    ASSERT_TRUE (rig.loadAndWait (builtInDescription (builtin::Kind::phaser), 0));
    EXPECT_TRUE (host.lastError.isEmpty());
    EXPECT_EQ (host.name (0), "Phaser");
}

// A slot saved without a state leaves out the STATE element, and its restore brings back the
// plug-in with default parameters. Bypass is stored apart from the state and so still comes back.
TEST (PluginSlots, EmptyStateIsNeitherWrittenNorApplied)
{
    // JUCE's VST3 and LV2 hosts always return some state, so the rule is checked
    // on the saved form itself and on a restore of a slot saved without one.
    const auto description = builtInDescription (builtin::Kind::phaser);
    const auto text = PluginHost::savedSlotText (description, {}, true);
    EXPECT_TRUE (text.startsWith ("<ORVANTISPLUGIN bypassed=\"1\"><PLUGIN ")) << text;
    EXPECT_FALSE (text.contains ("STATE"));
    // Three bytes, so the encoded text opens with the byte count and a dot: "3.".
    juce::MemoryBlock three ("abc", 3);
    EXPECT_TRUE (PluginHost::savedSlotText (description, three, false).contains ("<STATE>3.")) ;

    HostRig rig;
    rig.engine().getDeviceManager().closeAudioDevice();
    rig.settings->setValue ("plugin0", text);
    auto& host = rig.makeHost();
    host.restore();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! host.isLoading (0); }));
    ASSERT_TRUE (host.hasPlugin (0));
    EXPECT_TRUE (host.isBypassed (0));
    for (auto* p : host.insert (0)->plugin->getParameters())
        EXPECT_EQ (p->getValue(), p->getDefaultValue());
}

TEST (PluginSlots, RestoreSkipsWhatItCannotLoad)
{
    HostRig rig;
    rig.engine().getDeviceManager().closeAudioDevice();

    auto slotText = [] (const juce::String& format, const juce::String& identifier) {
        juce::PluginDescription d;
        d.name = "Gone";
        d.pluginFormatName = format;
        d.fileOrIdentifier = identifier;
        juce::XmlElement root ("ANYROOT");   // any root name is read
        // release() hands the element to the root, which deletes its children.
        root.addChildElement (d.createXml().release());
        return root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    };

    struct Case { const char* what; juce::String text; bool loads; };
    // Identifiers are matched by case: "orvantis:chorus" loads and "orvantis:Chorus" does not. The
    // DOCTYPE case wraps a slot that would otherwise load, so the DOCTYPE alone is what turns it
    // away.
    const Case cases[] = {
        { "a built-in under another root", slotText ("Orvantis", "orvantis:chorus"), true },
        { "a VST3 file that has gone", slotText ("VST3", "/nowhere/Gone.vst3"), false },
        { "a format this host lacks", slotText ("AudioUnit", "x"), false },
        { "an unknown built-in", slotText ("Orvantis", "orvantis:Chorus"), false },
        { "no PLUGIN child", "<ORVANTISPLUGIN bypassed=\"1\"/>", false },
        { "not XML", "plugin", false },
        { "a DOCTYPE", "<!DOCTYPE a [<!ENTITY e \"x\">]>" + slotText ("Orvantis", "orvantis:chorus"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig.settings->setValue ("plugin0", c.text);
        auto& host = rig.makeHost();
        host.restore();
        pumpMessagesUntil ([&] { return ! host.isLoading (0); });
        EXPECT_EQ (host.hasPlugin (0), c.loads);
        EXPECT_FALSE (host.hasPlugin (1));
        if (! c.loads)
        {
            EXPECT_EQ (rig.settings->getValue ("plugin0"), c.text);   // left as it was
        }
        // A failed restore is silent, whereas a load that fails reports its reason in lastError.
        EXPECT_TRUE (host.lastError.isEmpty());
        rig.host.reset();
    }
}

// Runs a real mono LV2 plug-in through the engine, where the channel test above used a fake one.
TEST (PluginSlots, Lv2AmpHearsTheMonoMixOnBothChannels)
{
    HostRig rig (48000.0);
    auto& host = rig.makeHost();
    juce::LV2PluginFormat lv2;
    juce::OwnedArray<juce::PluginDescription> found;
    lv2.findAllTypesForFile (found, "http://lv2plug.in/plugins/eg-amp");
    ASSERT_EQ (found.size(), 1);

    rig.device().runFreely (512);
    ASSERT_TRUE (rig.loadAndWait (*found[0], 0));
    // Stopped before the test renders by itself, so that the device's thread is not running the
    // same insert at the same time.
    rig.device().stopRunning();
    ASSERT_TRUE (host.hasPlugin (0)) << host.lastError;
    EXPECT_EQ (host.insert (0)->getSampleRate(), 48000.0);
    EXPECT_EQ (host.insert (0)->pluginChannels, 1);

    auto& plugin = *host.insert (0)->plugin;
    juce::AudioProcessorParameter* gain = nullptr;
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == "Gain")
            gain = p;
    ASSERT_NE (gain, nullptr);
    // setValue takes the normalised 0 to 1 value, so the plug-in's own text conversion turns -6 dB
    // into it.
    gain->setValue (gain->getValueForText ("-6"));

    auto block = constantBlock (512, 0.5f, 0.1f);
    ASSERT_TRUE (runInsert (rig.engine(), 0, block));
    // The mix is 0.3 and -6 dB is a factor of 10^(-6/20) = 0.501187, giving about 0.1504 on both
    // sides. Hearing only the left channel would give about 0.2506.
    const float expected = (0.5f + 0.1f) / 2.0f * 0.501187f;
    EXPECT_NEAR (block.getSample (0, 300), expected, 2e-4f);
    EXPECT_NEAR (block.getSample (1, 300), expected, 2e-4f);

    // Saved and restored through its own state, the gain stays.
    host.save (0);
    rig.host.reset();
    auto& again = rig.makeHost();
    again.restore();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! again.isLoading (0); }));
    ASSERT_TRUE (again.hasPlugin (0));
    auto restored = constantBlock (512, 0.5f, 0.1f);
    ASSERT_TRUE (runInsert (rig.engine(), 0, restored));
    EXPECT_NEAR (restored.getSample (1, 300), expected, 2e-4f);
}

// The counterpart of the mono case: a plug-in with two inputs and two outputs must receive left
// and right unmixed.
TEST (PluginSlots, StereoMdaEffectKeepsChannelsApart)
{
    HostRig rig;
    rig.engine().getDeviceManager().closeAudioDevice();
    auto& host = rig.makeHost();
    juce::LV2PluginFormat lv2;
    juce::OwnedArray<juce::PluginDescription> found;
    lv2.findAllTypesForFile (found, "http://drobilla.net/plugins/mda/Dither");
    ASSERT_EQ (found.size(), 1);
    ASSERT_TRUE (rig.loadAndWait (*found[0], 0));
    ASSERT_TRUE (host.hasPlugin (0)) << host.lastError;
    EXPECT_EQ (host.insert (0)->pluginChannels, 2);

    float left = 0.0f, right = 0.0f;
    for (int b = 0; b < 4; ++b)
    {
        // Opposite signs and unequal sizes: a mono mix would give 0.0625 on both sides, far
        // outside the tolerance.
        auto block = constantBlock (512, 0.25f, -0.125f);
        ASSERT_TRUE (runInsert (rig.engine(), 0, block));
        left = block.getSample (0, 400);
        right = block.getSample (1, 400);
    }
    // Dither adds a little noise by design, so the levels are compared loosely, and only in the
    // last of the four blocks.
    EXPECT_NEAR (left, 0.25f, 2e-3f);
    EXPECT_NEAR (right, -0.125f, 2e-3f);
}

TEST (PluginSlots, StalledDeviceFreesNothingUntilCallbacksResume)
{
    HostRig rig;
    auto& host = rig.makeHost();
    rig.device().runFreely (512);
    ASSERT_TRUE (rig.loadAndWait (builtInDescription (builtin::Kind::phaser), 0));
    ASSERT_EQ (rig.engine().pendingReleases(), 0);

    // The device hangs: the swap still happens, but the old record and insert
    // stay with the engine because a callback may still be inside them.
    rig.device().setStalled (true);
    ASSERT_TRUE (rig.loadAndWait (builtInDescription (builtin::Kind::flanger), 0));
    EXPECT_EQ (host.name (0), "Flanger");
    // The phaser waits here for release; unloading the flanger then makes it two.
    EXPECT_EQ (rig.engine().pendingReleases(), 1);
    host.unload (0);
    EXPECT_EQ (rig.engine().pendingReleases(), 2);

    // Callbacks resume: the next release lets both go.
    rig.device().setStalled (false);
    const auto count = rig.engine().callbackCount.load();
    // Waiting for three further callbacks makes sure that a callback which was under way during
    // the stall has ended before the release.
    while (rig.engine().callbackCount.load() < count + 3)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // Passing null retires nothing new; the call just collects what is already waiting.
    rig.engine().release (nullptr);
    EXPECT_EQ (rig.engine().pendingReleases(), 0);
}

TEST (PluginSlots, SwapStressWhileTheDeviceRuns)
{
    // Loads, swaps, bypass flips and unloads on the message thread while the
    // device's own thread renders: a record freed under the callback, or an
    // insert prepared after it was published, shows here (and under TSan).
    const auto seconds = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_STRESS_SECONDS", "2").getDoubleValue();
    HostRig rig;
    auto& host = rig.makeHost();
    rig.device().runFreely (512);
    // A fixed seed repeats the same sequence of choices, though the number of rounds and the
    // timing against the device thread still vary.
    juce::Random random (11);
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    int loads = 0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const int slot = random.nextInt (2);
        // Half of the rounds load and a quarter each flip bypass or unload. Nothing waits for an
        // earlier load to finish, so a slot may be changed while its load is still pending, or
        // while it is empty.
        switch (random.nextInt (4))
        {
            case 0:
            case 1:
                host.load (builtInDescription (builtin::allKinds[(size_t) random.nextInt (6)]), slot);
                ++loads;
                break;
            case 2: host.toggleBypass (slot); break;
            default: host.unload (slot); break;
        }
        // Loads complete through messages, so without this turn of the loop none would finish
        // until the stress was over.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! host.isLoading (0) && ! host.isLoading (1); }));
    EXPECT_GT (loads, 10);
    // Once both slots are idle, the published pointer must agree with the host: the owned record
    // if there is a plug-in, null if not.
    for (int slot = 0; slot < 2; ++slot)
        EXPECT_EQ (rig.engine().inserts[(size_t) slot].load(),
                   host.hasPlugin (slot) ? rig.engine().insertOwners[(size_t) slot].get() : nullptr);
    // The device is still running at this point, so its callbacks can show that the old records
    // are out of use and nothing is left waiting. Stopping it first would test a different case.
    rig.host.reset();
    EXPECT_EQ (rig.engine().pendingReleases(), 0);
    rig.device().stopRunning();
}
