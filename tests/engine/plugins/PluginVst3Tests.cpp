// Real VST3 plug-ins: the test gain the build makes, and a bundle whose factory
// aborts. Faults caught: a VST3 that scans but will not load or process, and a
// plug-in that crashed one scan being examined again at the next (crashing
// every start of the program).

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis::test;

namespace
{
juce::File gainBundle()
{
    // .../Orvantis Test Gain.vst3/Contents/x86_64-linux/Orvantis Test Gain.so
    return juce::File (ORVANTIS_TEST_VST3).getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::File crashBundle()
{
    return juce::File (ORVANTIS_CRASH_VST3_DIR).getChildFile ("CrashOnScan.vst3");
}

std::optional<juce::PluginDescription> gainDescription()
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile (found, gainBundle().getFullPathName());
    if (found.isEmpty())
        return std::nullopt;
    return *found[0];
}
} // namespace

TEST (PluginVst3, ScanListsTheTestGainAsAnEffect)
{
    ASSERT_TRUE (gainBundle().isDirectory()) << gainBundle().getFullPathName();
    HostRig rig;
    ScopedEnv path ("ORVANTIS_PLUGIN_PATH", gainBundle().getParentDirectory().getFullPathName());
    auto& host = rig.makeHost();
    ASSERT_TRUE (rig.scanAndWait());

    const auto gain = knownType (host, "Orvantis Test Gain");
    ASSERT_TRUE (gain.has_value());
    EXPECT_EQ (gain->pluginFormatName, "VST3");
    EXPECT_TRUE (gain->category.containsIgnoreCase ("Fx")) << gain->category;
    bool offered = false;
    for (const auto& d : host.available())
        offered = offered || d.name == "Orvantis Test Gain";
    EXPECT_TRUE (offered);
    EXPECT_TRUE (knownType (host, "Simple Amplifier").has_value());
    EXPECT_TRUE (host.knownList().getBlacklistedFiles().isEmpty());
}

TEST (PluginVst3, LoadsProcessesAndRestoresState)
{
    const auto description = gainDescription();
    ASSERT_TRUE (description.has_value());
    HostRig rig;
    auto& host = rig.makeHost();
    rig.device().runFreely (512);
    ASSERT_TRUE (rig.loadAndWait (*description, 0));
    rig.device().stopRunning();
    ASSERT_TRUE (host.hasPlugin (0)) << host.lastError;
    EXPECT_EQ (host.name (0), "Orvantis Test Gain");
    EXPECT_EQ (host.insert (0)->pluginChannels, 2);

    auto* gain = host.insert (0)->plugin->getParameters()[0];
    const float minus12 = gain->getValueForText ("-12");
    gain->setValue (minus12);
    juce::AudioBuffer<float> block (2, 512);
    for (int i = 0; i < 512; ++i)
    {
        block.setSample (0, i, 0.5f);
        block.setSample (1, i, -0.25f);
    }
    ASSERT_TRUE (runInsert (rig.engine(), 0, block));
    EXPECT_NEAR (block.getSample (0, 200), 0.5f * 0.251189f, 1e-3f);
    EXPECT_NEAR (block.getSample (1, 200), -0.25f * 0.251189f, 1e-3f);

    // The state goes into the saved slot and comes back in a new host.
    host.save (0);
    EXPECT_TRUE (rig.settings->getValue ("plugin0").contains ("<STATE>"));
    rig.host.reset();
    auto& again = rig.makeHost();
    again.restore();
    rig.device().runFreely (512);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! again.isLoading (0); }, std::chrono::seconds (20)));
    rig.device().stopRunning();
    ASSERT_TRUE (again.hasPlugin (0));
    EXPECT_NEAR (again.insert (0)->plugin->getParameters()[0]->getValue(), minus12, 1e-3f);
}

// Run by PluginScanCrash in a child process: scans until the crashing bundle
// takes the process down.
TEST (PluginScanChild, DISABLED_ScanUntilTheCrash)
{
    DeckEngine engine (DeckEngine::AudioDevices::callerSupplied);
    juce::PropertiesFile settings (juce::File (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DATA", {}))
                                       .getChildFile ("settings.xml"),
                                   {});
    PluginHost host (engine, settings);
    host.refresh();
    pumpMessagesUntil ([&] { return ! host.isScanning(); }, std::chrono::seconds (60));
    std::printf ("[child] scan finished\n");
}

TEST (PluginScanCrash, CrashingBundleIsBlacklistedAtTheNextScan)
{
    ASSERT_TRUE (crashBundle().isDirectory());
    HostRig rig;   // points ORVANTIS_DATA at its own folder; the child inherits it
    ScopedEnv path ("ORVANTIS_PLUGIN_PATH", crashBundle().getParentDirectory().getFullPathName() + ";"
                                                + gainBundle().getParentDirectory().getFullPathName());

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::String output;
    // (juce::ChildProcess reports 0 for a child ended by a signal: the output tells.)
    runProgram ({ self, "--gtest_filter=PluginScanChild.DISABLED_ScanUntilTheCrash",
                  "--gtest_also_run_disabled_tests" }, &output);
    EXPECT_FALSE (output.contains ("[child] scan finished")) << output;

    // The culprit stays in the crash file; the scan never completed, so no list was written.
    const auto crashFile = rig.engineRig.data / "PluginScanCrash.txt";
    ASSERT_TRUE (crashFile.existsAsFile());
    EXPECT_TRUE (crashFile.loadFileAsString().contains (crashBundle().getFullPathName()));
    EXPECT_FALSE ((rig.engineRig.data / "Plugins.xml").existsAsFile());

    // The next scan blacklists it without loading it, lists the rest and saves the blacklist.
    auto& host = rig.makeHost();
    ASSERT_TRUE (rig.scanAndWait());
    EXPECT_TRUE (host.knownList().getBlacklistedFiles().contains (crashBundle().getFullPathName()));
    EXPECT_TRUE (knownType (host, "Orvantis Test Gain").has_value());
    EXPECT_TRUE (knownType (host, "Simple Amplifier").has_value());
    const auto saved = juce::XmlDocument::parse (rig.engineRig.data / "Plugins.xml");
    ASSERT_NE (saved, nullptr);
    bool blacklisted = false;
    for (auto* e : saved->getChildWithTagNameIterator ("BLACKLISTED"))
        blacklisted = blacklisted || e->getStringAttribute ("id") == crashBundle().getFullPathName();
    EXPECT_TRUE (blacklisted);

    // And a host started afterwards still skips it.
    rig.host.reset();
    EXPECT_TRUE (rig.makeHost().knownList().getBlacklistedFiles().contains (crashBundle().getFullPathName()));
}

TEST (PluginScanCrash, DestroyingMidScanLeavesTheListAsItWas)
{
    HostRig rig;
    ScopedEnv path ("ORVANTIS_PLUGIN_PATH", gainBundle().getParentDirectory().getFullPathName());
    const auto listFile = rig.engineRig.data / "Plugins.xml";
    const juce::String before = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KNOWNPLUGINS/>\r\n";
    ASSERT_TRUE (listFile.replaceWithText (before));

    int finished = 0;
    auto& host = rig.makeHost();
    host.onScanFinished = [&] { ++finished; };
    host.refresh();
    rig.host.reset();   // returns once the scan thread has stopped
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);   // a stray completion would run here
    EXPECT_EQ (finished, 0);
    EXPECT_EQ (listFile.loadFileAsString(), before);
}
