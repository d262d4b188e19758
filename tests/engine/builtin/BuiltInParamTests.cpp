// Parameters are what hosts, the generic editor and saved slots see of a
// built-in effect: a wrong default, text or range mapping changes the sound of
// every restored slot, and a state read too loosely lets one kind's state
// scramble another's.

#include "engine/builtin/BuiltInEffect.h"

#include <gtest/gtest.h>

using namespace builtin;

namespace
{
Param* find (Effect& effect, const juce::String& id)
{
    for (auto* p : effect.getParameters())
        if (auto* param = dynamic_cast<Param*> (p); param != nullptr && param->id == id)
            return param;
    return nullptr;
}
} // namespace

TEST (BuiltInParams, TableOfEveryKind)
{
    // The position in params is the expected parameter index, so moving an entry fails the test
    // even when its values stay the same.
    struct Row { Kind kind; std::vector<std::tuple<const char*, const char*, const char*, float, float, float>> params; };
    // id, name, label, min, max, default (in the unit)
    const Row rows[] = {
        { Kind::phaser, { { "rate", "Rate", "Hz", 0.02f, 5.0f, 0.25f }, { "depth", "Depth", "", 0.0f, 1.0f, 0.7f },
                          { "centre", "Centre", "Hz", 150.0f, 6000.0f, 1000.0f }, { "feedback", "Feedback", "", -0.95f, 0.95f, 0.5f },
                          { "mix", "Mix", "", 0.0f, 1.0f, 0.5f } } },
        { Kind::flanger, { { "rate", "Rate", "Hz", 0.02f, 5.0f, 0.2f }, { "depth", "Depth", "", 0.0f, 1.0f, 0.6f },
                           { "delay", "Delay", "ms", 1.0f, 5.0f, 2.0f }, { "feedback", "Feedback", "", -0.95f, 0.95f, 0.7f },
                           { "mix", "Mix", "", 0.0f, 1.0f, 0.5f } } },
        { Kind::chorus, { { "rate", "Rate", "Hz", 0.05f, 5.0f, 0.8f }, { "depth", "Depth", "", 0.0f, 1.0f, 0.35f },
                          { "delay", "Delay", "ms", 5.0f, 30.0f, 10.0f }, { "mix", "Mix", "", 0.0f, 1.0f, 0.4f } } },
        { Kind::filter, { { "mode", "Mode", "", 0.0f, 2.0f, 0.0f }, { "cutoff", "Cutoff", "Hz", 40.0f, 18000.0f, 1200.0f },
                          { "resonance", "Resonance", "", 0.0f, 1.0f, 0.6f }, { "drive", "Drive", "", 1.0f, 8.0f, 1.5f },
                          { "sweep", "Sweep rate", "Hz", 0.0f, 4.0f, 0.0f }, { "sweepDepth", "Sweep depth", "oct", 0.0f, 4.0f, 2.0f } } },
        { Kind::drive, { { "drive", "Drive", "dB", 0.0f, 36.0f, 12.0f }, { "tone", "Tone", "Hz", 800.0f, 20000.0f, 9000.0f },
                         { "output", "Output", "dB", -24.0f, 6.0f, -6.0f }, { "mix", "Mix", "", 0.0f, 1.0f, 1.0f } } },
        { Kind::compressor, { { "threshold", "Threshold", "dB", -60.0f, 0.0f, -18.0f }, { "ratio", "Ratio", ":1", 1.0f, 20.0f, 4.0f },
                              { "attack", "Attack", "ms", 0.1f, 100.0f, 5.0f }, { "release", "Release", "ms", 10.0f, 1000.0f, 120.0f },
                              { "makeup", "Make-up", "dB", 0.0f, 24.0f, 4.0f } } },
    };

    for (const auto& row : rows)
    {
        Effect effect (row.kind);
        SCOPED_TRACE (effect.getName());
        const auto& params = effect.getParameters();
        // Stops before the loop if the counts differ, since the loop indexes both lists by the
        // same i.
        ASSERT_EQ ((size_t) params.size(), row.params.size());
        for (size_t i = 0; i < row.params.size(); ++i)
        {
            const auto& [id, name, label, min, max, def] = row.params[i];
            SCOPED_TRACE (id);
            auto* p = dynamic_cast<Param*> (params[(int) i]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterIndex(), (int) i);
            EXPECT_EQ (p->getParameterID(), id);
            EXPECT_EQ (p->getName (100), name);
            EXPECT_EQ (p->getLabel(), label);
            EXPECT_FLOAT_EQ (p->range.start, min);
            EXPECT_FLOAT_EQ (p->range.end, max);
            // The tolerance grows with the default, to 0.012 Hz for a cutoff of 1200 Hz, because
            // converting through the range costs some float precision. The added 1e-6 keeps it
            // above zero for defaults of 0, such as mode and sweep.
            EXPECT_NEAR (p->get(), def, std::abs (def) * 1e-5f + 1e-6f);
            // Both sides are normalised here, unlike get above, which is in the unit. A new effect
            // must start at its defaults.
            EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue());
        }
    }

    // A name is cut to the length asked for.
    Effect filter (Kind::filter);
    EXPECT_EQ (find (filter, "sweepDepth")->getName (5), "Sweep");
}

TEST (BuiltInParams, LogRangeMiddles)
{
    struct Case { float min, max, middle; };
    // Each middle is the geometric mean of the two ends: for 40 to 18000 Hz it is the square root
    // of 720000, about 848.5. Half the travel then covers the same ratio on either side.
    const Case cases[] = { { 0.02f, 5.0f, 0.316f }, { 0.05f, 5.0f, 0.5f }, { 150.0f, 6000.0f, 948.7f },
                           { 40.0f, 18000.0f, 848.5f }, { 800.0f, 20000.0f, 4000.0f }, { 1.0f, 20.0f, 4.47f },
                           { 0.1f, 100.0f, 3.16f }, { 10.0f, 1000.0f, 100.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.min) + " to " + juce::String (c.max));
        const auto range = logRange (c.min, c.max);
        // The middles in the table are rounded, 4.47 for 4.4721 for instance, so 0.2 % is allowed.
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), c.middle, c.middle * 2e-3f);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), c.min);
        EXPECT_NEAR (range.convertFrom0to1 (1.0f), c.max, c.max * 1e-6f);
        // An interval of 0 means that values are not snapped to steps.
        EXPECT_EQ (range.interval, 0.0f);
        EXPECT_FALSE (range.symmetricSkew);
    }
    // JUCE's skew is log 0.5 / log ((middle - min) / (max - min)). With the middle at 0.3162 the
    // inner ratio is 0.2962 / 4.98 = 0.0595, which gives 0.2456.
    EXPECT_NEAR (logRange (0.02f, 5.0f).skew, 0.2456f, 1e-4f);
}

TEST (BuiltInParams, ChoiceTexts)
{
    Effect filter (Kind::filter);
    auto* mode = find (filter, "mode");
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->getNumSteps(), 3);
    EXPECT_TRUE (mode->isDiscrete());
    EXPECT_EQ (mode->getAllValueStrings(), juce::StringArray ({ "Low pass", "High pass", "Band pass" }));

    // The value is scaled to an index from 0 to 2. 0.25 gives 0.5 and must select index 0, while
    // 0.75 gives 1.5 and must select index 2, so ties go to the even index. Values outside 0 to 1
    // select the first or last choice.
    const std::pair<float, const char*> texts[] = { { 0.0f, "Low pass" }, { 0.5f, "High pass" }, { 1.0f, "Band pass" },
                                                    { 0.25f, "Low pass" }, { 0.75f, "Band pass" }, { -3.0f, "Low pass" },
                                                    { 7.0f, "Band pass" } };
    for (auto [value, text] : texts)
        EXPECT_EQ (mode->getText (value, 100), text) << value;

    EXPECT_FLOAT_EQ (mode->getValueForText ("High pass"), 0.5f);
    EXPECT_FLOAT_EQ (mode->getValueForText ("Band pass"), 1.0f);
    // Matching is by exact case, and a text that names no choice falls back to the first one.
    EXPECT_FLOAT_EQ (mode->getValueForText ("high pass"), 0.0f);
    EXPECT_FLOAT_EQ (mode->getValueForText ("Notch"), 0.0f);

    auto* cutoff = find (filter, "cutoff");
    // The largest 32-bit int is the step count JUCE uses by default for a continuous parameter.
    EXPECT_EQ (cutoff->getNumSteps(), 2147483647);
    EXPECT_FALSE (cutoff->isDiscrete());
    EXPECT_TRUE (cutoff->getAllValueStrings().isEmpty());
}

TEST (BuiltInParams, NumberTexts)
{
    Effect drive (Kind::drive), compressor (Kind::compressor), phaser (Kind::phaser);
    auto* output = find (drive, "output");
    auto* tone = find (drive, "tone");
    auto* threshold = find (compressor, "threshold");

    // The texts carry no unit, which is in the label. The strings are compared exactly, down to
    // "-6.00" for one dB parameter and "-18" for another, so a change in the formatting or in the
    // range arithmetic shows up here.
    EXPECT_EQ (output->getText (output->getDefaultValue(), 100), "-6.00");
    EXPECT_EQ (tone->getText (tone->getDefaultValue(), 100), "9000");
    EXPECT_EQ (tone->getText (tone->getDefaultValue(), 2), "9000");   // no cut
    EXPECT_EQ (threshold->getText (threshold->getDefaultValue(), 100), "-18");
    EXPECT_EQ (find (phaser, "depth")->getText (0.7f, 100), "0.70");
    // A normalised value below 0 or above 1 is held at the end of the range before it is turned
    // into text.
    EXPECT_EQ (find (phaser, "centre")->getText (-1.0f, 100), "150");
    EXPECT_EQ (find (phaser, "centre")->getText (3.0f, 100), "6000");
    EXPECT_EQ (tone->getText (tone->range.convertTo0to1 (1234.567f), 100), "1234.57");

    struct Case { const char* text; float real; };
    // The leading number is read, spaces before it are skipped and the unit after it is ignored.
    // -100 is held at the minimum of -60 and +7 at the maximum of 0. Texts without a usable number
    // count as 0 dB, which for this parameter is the top of the range and not the bottom.
    const Case cases[] = { { "-30 dB", -30.0f }, { "  -12.5dB", -12.5f }, { "-100", -60.0f }, { "+7", 0.0f },
                           { "dB", 0.0f }, { "", 0.0f }, { "nan", 0.0f }, { "-45", -45.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // getValueForText returns the normalised value, so the expected dB figure is converted
        // first.
        EXPECT_NEAR (threshold->getValueForText (c.text), threshold->range.convertTo0to1 (c.real), 1e-6f);
    }
    EXPECT_FLOAT_EQ (threshold->getValueForText ("-100 dB"), 0.0f);
    EXPECT_FLOAT_EQ (threshold->getValueForText ("12 dB"), 1.0f);
}

TEST (BuiltInParams, SetValueClampsAndKeepsOnNaN)
{
    Effect phaser (Kind::phaser);
    auto* mix = find (phaser, "mix");
    mix->setValue (1.7f);
    EXPECT_FLOAT_EQ (mix->getValue(), 1.0f);
    mix->setValue (-0.2f);
    EXPECT_FLOAT_EQ (mix->getValue(), 0.0f);
    mix->setValue (0.3f);
    // Comparisons with NaN are false, so limiting to 0 and 1 need not remove it. The setter has to
    // leave the stored 0.3 alone.
    mix->setValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (mix->getValue(), 0.3f);
    // mix runs from 0 to 1, so its value in the unit equals the normalised one.
    EXPECT_FLOAT_EQ (mix->get(), 0.3f);
}

TEST (BuiltInEffectShell, ProcessorOperations)
{
    for (auto kind : allKinds)
    {
        Effect effect (kind);
        SCOPED_TRACE (effect.getName());
        // The conditional binds last, so this reads as 0.05 s for the flanger or the chorus and 0
        // for the other kinds.
        EXPECT_EQ (effect.getTailLengthSeconds(), kind == Kind::flanger || kind == Kind::chorus ? 0.05 : 0.0);
        EXPECT_FALSE (effect.acceptsMidi());
        EXPECT_FALSE (effect.producesMidi());
        EXPECT_FALSE (effect.hasEditor());
        EXPECT_EQ (effect.createEditor(), nullptr);
        EXPECT_EQ (effect.getNumPrograms(), 1);
        EXPECT_EQ (effect.getCurrentProgram(), 0);
        EXPECT_TRUE (effect.getProgramName (3).isEmpty());
        EXPECT_EQ (effect.getTotalNumInputChannels(), 2);
        EXPECT_EQ (effect.getTotalNumOutputChannels(), 2);
        EXPECT_EQ (effect.getBus (true, 0)->getName(), "In");
        EXPECT_EQ (effect.getBus (false, 0)->getName(), "Out");

        using Set = juce::AudioChannelSet;
        struct Layout { Set in, out; bool ok; };
        // Stereo on both sides is the one layout accepted here. The mixed rows make sure that
        // input and output are checked separately.
        const Layout layouts[] = { { Set::stereo(), Set::stereo(), true }, { Set::mono(), Set::mono(), false },
                                   { Set::stereo(), Set::mono(), false }, { Set::mono(), Set::stereo(), false },
                                   { Set::create5point1(), Set::stereo(), false } };
        for (const auto& l : layouts)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (l.in);
            layout.outputBuses.add (l.out);
            EXPECT_EQ (effect.checkBusesLayoutSupported (layout), l.ok);
        }
    }
}

TEST (BuiltInEffectState, RoundTripsOnlyIntoTheSameKind)
{
    Effect flanger (Kind::flanger);
    // Five different values, so two attributes written or read in the wrong order could not cancel
    // out.
    const float values[] = { 0.11f, 0.22f, 0.33f, 0.44f, 0.55f };
    for (int i = 0; i < 5; ++i)
        flanger.getParameters()[i]->setValue (values[i]);

    juce::MemoryBlock state;
    flanger.getStateInformation (state);

    // The wrapper: magic, text length, one line of XML with its header, a zero byte.
    ASSERT_GT (state.getSize(), 9u);
    // The size check above has to come first: it covers the eight header bytes read here and the
    // final byte.
    auto* bytes = static_cast<const juce::uint8*> (state.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    const auto textBytes = juce::ByteOrder::littleEndianInt (bytes + 4);
    // Eight bytes of header and one closing zero byte surround the text, hence the 9.
    EXPECT_EQ ((size_t) textBytes + 9, state.getSize());
    EXPECT_EQ (bytes[state.getSize() - 1], 0);
    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), (size_t) textBytes);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.containsChar ('\n'));
    // kind comes before the parameters, which follow in index order. The two position checks below
    // sample that order.
    EXPECT_TRUE (text.contains ("<ORVANTISFX kind=\"flanger\" rate=\""));
    EXPECT_LT (text.indexOf ("depth="), text.indexOf ("delay="));
    EXPECT_LT (text.indexOf ("feedback="), text.indexOf ("mix="));

    Effect again (Kind::flanger);
    again.setStateInformation (state.getData(), (int) state.getSize());
    // Exact equality: the attribute text must hold enough digits to give back the very same float.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (again.getParameters()[i]->getValue(), values[i]) << i;

    // A chorus shares four ids with the flanger but ignores the whole block.
    Effect chorus (Kind::chorus);
    chorus.setStateInformation (state.getData(), (int) state.getSize());
    // A new chorus stands at its defaults, so a single accepted attribute would show here.
    for (auto* p : chorus.getParameters())
        EXPECT_EQ (p->getValue(), p->getDefaultValue());

    // Not wrapped XML at all: nothing changes.
    const char junk[] = "ORVANTISFX kind=flanger";
    // sizeof counts the terminating zero too. The text names the right tag and kind, but without
    // the binary header it must not be read.
    again.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_EQ (again.getParameters()[0]->getValue(), values[0]);
}

TEST (BuiltInEffectState, PartialAndOddAttributes)
{
    Effect compressor (Kind::compressor);
    // 0.9 matches none of the values below or their clamped results, so a parameter that was not
    // touched can be recognised.
    for (auto* p : compressor.getParameters())
        p->setValue (0.9f);

    juce::XmlElement xml ("ORVANTISFX");
    xml.setAttribute ("kind", "compressor");
    xml.setAttribute ("threshold", 0.25);      // kept
    xml.setAttribute ("ratio", "fast");        // not a number: 0
    xml.setAttribute ("attack", 4.0);          // clamped to 1
    xml.setAttribute ("release", -2.0);        // clamped to 0
    xml.setAttribute ("unknown", 0.5);         // names no parameter
    juce::MemoryBlock block;
    // Wraps the element in JUCE's own binary form, so the block passes the header check and the
    // attributes themselves are put to the test.
    juce::AudioProcessor::copyXmlToBinary (xml, block);

    struct Listener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float v) override { seen.push_back ({ index, v }); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<std::pair<int, float>> seen;
    } listener;
    // Added after the loop that sets 0.9, so that the recording starts with the restore.
    for (auto* p : compressor.getParameters())
        p->addListener (&listener);

    compressor.setStateInformation (block.getData(), (int) block.getSize());
    const auto& params = compressor.getParameters();
    // Attributes hold normalised values, so 0.25 is a position in the threshold's range and not a
    // level in dB.
    EXPECT_FLOAT_EQ (params[0]->getValue(), 0.25f);
    EXPECT_FLOAT_EQ (params[1]->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (params[2]->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (params[3]->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (params[4]->getValue(), 0.9f);   // "makeup" missing: unchanged

    // Listeners hear the value read, in parameter order, once per attribute.
    ASSERT_EQ (listener.seen.size(), 4u);
    EXPECT_EQ (listener.seen[0], std::make_pair (0, 0.25f));
    // The listener gets 4.0 as read, although the parameter itself holds 1: JUCE's
    // setValueNotifyingHost passes on the value it was given, while the clamping happens inside
    // setValue. A listener that needs the stored value has to ask the parameter.
    EXPECT_EQ (listener.seen[2], std::make_pair (2, 4.0f));

    // The listener is declared after the compressor and so is destroyed first. Taking it off here
    // keeps the parameters from holding a pointer to a dead object.
    for (auto* p : compressor.getParameters())
        p->removeListener (&listener);
}
