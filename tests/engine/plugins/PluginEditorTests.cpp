// Editor windows of the insert slots, under the test run's virtual display.
// Faults caught: a tiny or missing editor left as the only way to reach a
// plug-in's parameters, a window deleted from inside its own close callback,
// a close arriving after the host has gone, and a load that leaves the old
// plug-in's editor open. Screenshots land in ORVANTIS_SHOT_DIR when it is set.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis::test;

namespace
{
std::optional<juce::PluginDescription> gainDescription()
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    const auto bundle = juce::File (ORVANTIS_TEST_VST3).getParentDirectory().getParentDirectory().getParentDirectory();
    vst3.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
        return std::nullopt;
    return *found[0];
}

void shoot (juce::Component& c, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_SHOT_DIR", {});
    if (folder.isEmpty())
        return;
    const auto image = c.createComponentSnapshot (c.getLocalBounds());
    juce::File file = juce::File (folder).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** What the display shows of a window (a plug-in's own editor is a window of the
    plug-in's, which a component snapshot cannot see). */
void shootScreen (juce::Component& window, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_SHOT_DIR", {});
    if (folder.isEmpty())
        return;
    const auto r = window.getScreenBounds();
    runProgram ({ "import", "-window", "root", "-crop",
                  juce::String (r.getWidth()) + "x" + juce::String (r.getHeight()) + "+" + juce::String (r.getX()) + "+" + juce::String (r.getY()),
                  juce::File (folder).getChildFile (name + "-screen.png").getFullPathName() });
}

juce::String middleDot()
{
    return juce::String::fromUTF8 (" \xc2\xb7 ");
}
} // namespace

TEST (PluginEditors, BuiltInGetsTheGenericEditor)
{
    HostRig rig;
    rig.engine().getDeviceManager().closeAudioDevice();
    auto& host = rig.makeHost();
    ASSERT_TRUE (rig.loadAndWait (builtInDescription (builtin::Kind::filter), 1));
    host.openEditor (1);
    auto* window = host.window (1);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Deck B" + middleDot() + "Resonant filter");
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff292929));
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isVisible());
    auto* editor = dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_GE (editor->getWidth(), 520);
    EXPECT_GE (editor->getHeight(), 380);
    EXPECT_LE (editor->getHeight(), 600);
    EXPECT_EQ (window->isResizable(), editor->isResizable());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    shoot (*editor, "editor-builtin-filter");

    // Opening again brings the same window forward.
    host.openEditor (1);
    EXPECT_EQ (host.window (1), window);

    // Closing posts the close: the window goes after the call returns, and the
    // slot is saved with what the user changed.
    host.insert (1)->plugin->getParameters()[1]->setValue (0.125f);
    window->closeButtonPressed();
    EXPECT_EQ (host.window (1), window);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return host.window (1) == nullptr; }));
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (juce::parseXML (rig.settings->getValue ("plugin1"))->getChildByName ("STATE")->getAllSubText()));
    EXPECT_TRUE (juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->getStringAttribute ("cutoff").startsWith ("0.125"));
}

TEST (PluginEditors, Vst3ShowsItsOwnEditorAndATinyOneIsReplaced)
{
    // JUCE's VST3 host run loop can unregister one descriptor twice: when the
    // plug-in drops a descriptor inside a dispatch round that still has its
    // callback queued, that callback re-creates an empty entry for it, and the
    // run loop's destructor unregisters it again. Harmless (the descriptor is
    // simply not found) and only asserted in JUCE's checks; nothing we call
    // decides it, as the plug-in changes its own descriptor set.
    const orvantis::test::ScopedKnownJuceAssertion runLoopTwice ("juce_linux_Messaging.cpp:165");
    const auto description = gainDescription();
    ASSERT_TRUE (description.has_value());

    for (bool tiny : { false, true })
    {
        SCOPED_TRACE (tiny ? "40 x 40 editor" : "own editor");
        ScopedEnv env ("ORVANTIS_TEST_TINY_EDITOR", tiny ? "1" : "0");
        HostRig rig;
        rig.engine().getDeviceManager().closeAudioDevice();
        auto& host = rig.makeHost();
        ASSERT_TRUE (rig.loadAndWait (*description, 0));
        ASSERT_TRUE (host.hasPlugin (0)) << host.lastError;
        host.openEditor (0);
        auto* window = host.window (0);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Deck A" + middleDot() + "Orvantis Test Gain");
        auto* content = window->getContentComponent();
        ASSERT_NE (content, nullptr);
        auto* generic = dynamic_cast<juce::GenericAudioProcessorEditor*> (content);
        if (tiny)
        {
            ASSERT_NE (generic, nullptr);
            EXPECT_GE (content->getWidth(), 520);
            EXPECT_GE (content->getHeight(), 380);
        }
        else
        {
            EXPECT_EQ (generic, nullptr);
            EXPECT_EQ (content->getWidth(), 300);
            EXPECT_EQ (content->getHeight(), 180);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        shoot (*content, tiny ? "editor-vst3-tiny-fallback" : "editor-vst3-own");
        shootScreen (*window, tiny ? "editor-vst3-tiny-fallback" : "editor-vst3-own");

        // Loading into the slot while its editor is open saves the outgoing
        // plug-in and closes the window; the new one's editor stays closed.
        ASSERT_TRUE (rig.loadAndWait (builtInDescription (builtin::Kind::drive), 0));
        EXPECT_EQ (host.window (0), nullptr);
        EXPECT_EQ (host.name (0), "Drive");
    }
}

TEST (PluginEditors, CloseAfterTheHostHasGoneDoesNothing)
{
    HostRig rig;
    rig.engine().getDeviceManager().closeAudioDevice();
    auto& host = rig.makeHost();
    ASSERT_TRUE (rig.loadAndWait (builtInDescription (builtin::Kind::chorus), 0));
    host.openEditor (0);
    ASSERT_NE (host.window (0), nullptr);
    const auto savedBefore = rig.settings->getValue ("plugin0");

    host.window (0)->closeButtonPressed();   // posted, not yet run
    rig.host.reset();                          // deletes the window without saving
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rig.settings->getValue ("plugin0"), savedBefore);

    // An empty slot has no editor to open.
    auto& again = rig.makeHost();
    again.openEditor (1);
    EXPECT_EQ (again.window (1), nullptr);
}
