// The plug-in host's list of known plug-ins, its scan and the effects it
// offers. Faults caught: a scan that lists instruments or input-less plug-ins
// as effects, a search path that scans a folder twice or follows a bogus
// entry, a host that writes a half-made list when destroyed mid-scan, and
// stored XML read without its guard.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis::test;

namespace
{
juce::PluginDescription type (const juce::String& format, const juce::String& maker, const juce::String& name,
                              const juce::String& category, bool instrument, int inputs)
{
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.manufacturerName = maker;
    d.name = name;
    d.category = category;
    d.isInstrument = instrument;
    d.numInputChannels = inputs;
    d.numOutputChannels = 2;
    d.fileOrIdentifier = "/plugins/" + format + "/" + maker + "/" + name;
    d.uniqueId = (int) d.fileOrIdentifier.hashCode();
    return d;
}

void writeKnownList (const juce::File& file, const std::vector<juce::PluginDescription>& types)
{
    juce::XmlElement root ("KNOWNPLUGINS");
    for (const auto& d : types)
        root.addChildElement (d.createXml().release());
    ASSERT_TRUE (root.writeTo (file));
}
} // namespace

TEST (PluginHostList, AvailableKeepsEffectsOnlyAndSorts)
{
    HostRig rig;
    const std::vector<juce::PluginDescription> types = {
        type ("VST3", "zeta", "Delay", "Fx|Delay", false, 2),          // kept
        type ("VST3", "Zeta", "Chorus", "fX", false, 2),               // kept: case of "Fx" does not matter
        type ("VST3", "Acme", "Synth", "Instrument|Synth", false, 0),  // dropped: no "Fx"
        type ("VST3", "Acme", "Keys", "Fx", true, 2),                  // dropped: instrument
        type ("LV2", "Acme", "Metro", "Generator", false, 0),          // dropped: no input
        type ("LV2", "Acme", "Amp", "Amplifier", false, 1),            // kept
        type ("LV2", "Acme", "Piano", "Instrument", true, 0),          // dropped: instrument
        type ("VST3", "acme", "Amp", "Fx", false, 2),                  // kept; same maker and name as the LV2
        type ("Other", "Beta", "Odd", "", false, 1),                   // kept: any other format with inputs
        type ("AudioUnit", "Beta", "Unit", "Effect", true, 0),         // kept: AU effects by category alone
        type ("AudioUnit", "Beta", "Gen", "Generator", false, 2),      // dropped
    };
    writeKnownList (rig.engineRig.data / "Plugins.xml", types);
    auto& host = rig.makeHost();
    ASSERT_EQ (host.knownList().getNumTypes(), (int) types.size());

    juce::StringArray got;
    for (const auto& d : host.available())
        got.add (d.manufacturerName + "/" + d.name + "/" + d.pluginFormatName);
    EXPECT_EQ (got.joinIntoString (", "),
               "Acme/Amp/LV2, acme/Amp/VST3, Beta/Odd/Other, Beta/Unit/AudioUnit, Zeta/Chorus/VST3, zeta/Delay/VST3");
}

TEST (PluginHostList, StoredListIsGuarded)
{
    struct Case { const char* what; juce::String text; int expectedTypes; };
    const auto good = type ("LV2", "Acme", "Amp", "Amplifier", false, 1).createXml()->toString (
        juce::XmlElement::TextFormat().withoutHeader());
    juce::String deep;
    for (int i = 0; i < 5000; ++i)
        deep << "<a>";
    const Case cases[] = {
        { "the list", "<KNOWNPLUGINS>" + good + "</KNOWNPLUGINS>", 1 },
        { "another root", "<PLUGINS>" + good + "</PLUGINS>", 0 },
        { "not XML", "KNOWNPLUGINS", 0 },
        { "a DOCTYPE", "<!DOCTYPE x [<!ENTITY a \"b\">]><KNOWNPLUGINS>" + good + "</KNOWNPLUGINS>", 0 },
        { "deep nesting", "<KNOWNPLUGINS>" + deep, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostRig rig;
        ASSERT_TRUE ((rig.engineRig.data / "Plugins.xml").replaceWithText (c.text));
        EXPECT_EQ (rig.makeHost().knownList().getNumTypes(), c.expectedTypes);
    }

    // A missing file is an empty list too.
    HostRig rig;
    EXPECT_EQ (rig.makeHost().knownList().getNumTypes(), 0);
}

TEST (PluginHostList, SearchPathFromTheEnvironment)
{
    ScopedTempFolder temp;
    const auto one = temp / "one", two = temp / "two", file = temp / "file.vst3";
    ASSERT_TRUE (one.createDirectory());
    ASSERT_TRUE (two.createDirectory());
    ASSERT_TRUE (file.replaceWithText ("x"));

    juce::LV2PluginFormat lv2;
    const auto defaults = lv2.getDefaultLocationsToSearch();
    ASSERT_GT (defaults.getNumPaths(), 0);
    const auto firstDefault = defaults[0].getFullPathName();

    struct Case { const char* what; juce::String value; juce::StringArray added; };
    const Case cases[] = {
        { "unset", {}, {} },
        { "empty pieces", ";;", {} },
        { "a missing folder", (temp / "missing").getFullPathName(), {} },
        { "a regular file", file.getFullPathName(), {} },
        { "a relative path", "one", {} },
        { "two folders", one.getFullPathName() + ";" + two.getFullPathName(), { one.getFullPathName(), two.getFullPathName() } },
        { "one folder twice", one.getFullPathName() + ";" + one.getFullPathName() + "/", { one.getFullPathName() } },
        { "a default location", firstDefault, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedEnv env ("ORVANTIS_PLUGIN_PATH", c.value);
        const auto path = PluginHost::searchPathFor (lv2);
        ASSERT_EQ (path.getNumPaths(), defaults.getNumPaths() + c.added.size());
        for (int i = 0; i < c.added.size(); ++i)
            EXPECT_EQ (path[defaults.getNumPaths() + i].getFullPathName(), c.added[i]);
    }
}

TEST (PluginHostScan, FindsLv2AndWritesTheList)
{
    HostRig rig;
    auto& host = rig.makeHost();
    int changes = 0, finished = 0;
    struct Counter : juce::ChangeListener
    {
        int& count;
        explicit Counter (int& c) : count (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter (changes);
    host.addChangeListener (&counter);
    host.onScanFinished = [&] { ++finished; EXPECT_TRUE ((rig.engineRig.data / "Plugins.xml").existsAsFile()); };

    EXPECT_FALSE (host.hasScanned());
    host.refresh();
    EXPECT_TRUE (host.isScanning());
    // A second refresh while scanning starts nothing and says nothing.
    host.refresh();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! host.isScanning(); }, std::chrono::seconds (60)));
    host.removeChangeListener (&counter);

    EXPECT_TRUE (host.hasScanned());
    EXPECT_EQ (finished, 1);
    // Scan started and scan handled; change messages coalesce when both wait in the queue.
    EXPECT_GE (changes, 1);
    EXPECT_LE (changes, 2);
    EXPECT_GT (host.lastScanSeconds, 0.0);

    EXPECT_TRUE (knownType (host, "Simple Amplifier").has_value());
    juce::StringArray availableNames;
    for (const auto& d : host.available())
        availableNames.add (d.name);
    EXPECT_TRUE (availableNames.contains ("Simple Amplifier"));
    EXPECT_FALSE (availableNames.contains ("Example Metronome"));   // no audio input
    // mda: effects in, synths out.
    EXPECT_TRUE (knownType (host, "MDA DX10").has_value());
    EXPECT_FALSE (availableNames.contains ("MDA DX10"));
    EXPECT_FALSE (availableNames.contains ("MDA JX10"));
    EXPECT_TRUE (availableNames.contains ("MDA Leslie"));
    EXPECT_TRUE (availableNames.contains ("MDA Stereo"));
    for (const auto& d : host.available())
        EXPECT_NE (d.pluginFormatName, "Orvantis");

    // The file holds the list as written by the list itself.
    const auto saved = juce::XmlDocument::parse (rig.engineRig.data / "Plugins.xml");
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "KNOWNPLUGINS");
    EXPECT_EQ (saved->getNumChildElements(), host.knownList().getNumTypes());
    EXPECT_TRUE ((rig.engineRig.data / "Plugins.xml").loadFileAsString().contains ("\r\n"));

    // A new host over the same folder reads it back.
    const int count = host.knownList().getNumTypes();
    rig.host.reset();
    EXPECT_EQ (rig.makeHost().knownList().getNumTypes(), count);
}
