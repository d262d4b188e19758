// A stereo gain in decibels with a small editor: the one VST3 plug-in the host
// tests load. ORVANTIS_TEST_TINY_EDITOR=1 makes its editor 40 × 40, which the
// host must replace by a generic editor.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class GainEditor : public juce::AudioProcessorEditor
{
public:
    explicit GainEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        // Read once per editor, so the variable must be set in the plug-in's process before the
        // editor is created. Any value but exactly "1", or none, gives 300 x 180.
        const bool tiny = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_TEST_TINY_EDITOR", {}) == "1";
        setSize (tiny ? 40 : 300, tiny ? 40 : 180);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff1e5aa8));
        g.setColour (juce::Colours::white);
        g.setFont (22.0f);
        g.drawText ("Test gain", getLocalBounds(), juce::Justification::centred);
    }
};

class GainProcessor : public juce::AudioProcessor
{
public:
    GainProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        // The processor's base class owns the parameter; gainDb only points at it. The default of
        // 0 dB leaves the sound unchanged.
        addParameter (gainDb = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain",
                                                              juce::NormalisableRange<float> (-24.0f, 12.0f), 0.0f));
    }

    const juce::String getName() const override { return "Orvantis Test Gain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Both main buses must be stereo, so a mono or disabled one is refused.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
            && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // The gain is read once a block and applied in place to every channel, so a change takes
        // effect at a block boundary. For example, -6 dB multiplies samples by about 0.5 and the
        // lowest setting, -24 dB, by about 0.063.
        buffer.applyGain (juce::Decibels::decibelsToGain (gainDb->get()));
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new GainEditor (*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& data) override
    {
        // The state is one 4-byte float in decibels, not the normalised value. It replaces what
        // the block held, and the temporary stream trims the block to those 4 bytes when it is
        // destroyed at the end of the statement.
        juce::MemoryOutputStream (data, false).writeFloat (gainDb->get());
    }
    void setStateInformation (const void* data, int size) override
    {
        // Shorter data leaves the gain as it was, and bytes after the first four are ignored. The
        // assignment goes through the parameter, which limits the value to its range and tells the
        // host.
        if (size >= 4)
            *gainDb = juce::MemoryInputStream (data, (size_t) size, false).readFloat();
    }

private:
    juce::AudioParameterFloat* gainDb = nullptr;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GainProcessor();
}
