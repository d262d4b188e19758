#include "app/AppState.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using orvantis::Library;
using orvantis::test::ScopedEnv;
using orvantis::test::ScopedTempFolder;

namespace
{
struct AppStateFixture : ::testing::Test
{
    ScopedTempFolder data;
    ScopedTempFolder music;
    ScopedEnv dataEnv { "ORVANTIS_DATA", data.folder().getFullPathName() };

    void TearDown() override { Library::autoCuesFlag() = true; }
};
} // namespace

TEST_F (AppStateFixture, ImportsTheStartUpFileOrFolder)
{
    music.folder().getChildFile ("DJ - One.wav").replaceWithText ("x");
    music.folder().getChildFile ("sub/Two.flac").create();
    music.folder().getChildFile ("readme.txt").create();

    struct Case { const char* name; juce::String value; int expected; };
    const Case cases[] = {
        { "unset", {}, 0 },
        { "empty", "", 0 },
        { "folder", music.folder().getFullPathName(), 2 },
        { "file", music.folder().getChildFile ("DJ - One.wav").getFullPathName(), 1 },
        { "nothing there", music.folder().getChildFile ("gone.wav").getFullPathName(), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        data.folder().getChildFile ("library.json").deleteFile();
        std::unique_ptr<ScopedEnv> env;
        if (juce::String (c.name) != "unset")
            env = std::make_unique<ScopedEnv> ("ORVANTIS_IMPORT", c.value);
        else
            ::unsetenv ("ORVANTIS_IMPORT");

        AppState state;
        EXPECT_EQ ((int) state.library.tracks.size(), c.expected);
        EXPECT_EQ (Library().tracks.size(), (size_t) c.expected) << "saved";
    }
}

TEST_F (AppStateFixture, RelativeImportPathIsTakenFromTheWorkingDirectory)
{
    music.folder().getChildFile ("Rel.wav").create();
    const auto previous = juce::File::getCurrentWorkingDirectory();
    music.folder().setAsCurrentWorkingDirectory();
    {
        ScopedEnv env ("ORVANTIS_IMPORT", "Rel.wav");
        AppState state;
        ASSERT_EQ (state.library.tracks.size(), 1u);
        EXPECT_EQ (state.library.tracks[0].path, music.folder().getChildFile ("Rel.wav").getFullPathName());
    }
    previous.setAsCurrentWorkingDirectory();
}

TEST_F (AppStateFixture, SettingsFileAndAutoCues)
{
    {
        AppState state;
        auto* settings = state.settings();
        ASSERT_NE (settings, nullptr);
        EXPECT_EQ (settings, state.settings());
        EXPECT_EQ (settings->getFile(), data.folder().getChildFile ("settings.xml"));
        EXPECT_TRUE (Library::autoCuesFlag()) << "default true";
        settings->setValue ("library.autoCues", false);
    }   // the destructor saves what is pending

    const auto xml = data.folder().getChildFile ("settings.xml");
    ASSERT_TRUE (xml.existsAsFile());
    EXPECT_TRUE (xml.loadFileAsString().contains ("library.autoCues"));

    AppState second;
    EXPECT_FALSE (Library::autoCuesFlag());
}

TEST_F (AppStateFixture, SettingsSaveThemselvesAfterAChange)
{
    AppState state;
    state.settings()->setValue ("ui.scale", 125);
    const auto xml = data.folder().getChildFile ("settings.xml");
    EXPECT_TRUE (orvantis::test::pumpMessagesUntil ([&] { return xml.existsAsFile(); }));
    EXPECT_TRUE (xml.loadFileAsString().contains ("ui.scale"));
}
