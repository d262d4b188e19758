// Time to list the General tab of the Settings sheet, as every keystroke in
// its search field does: every section built afresh, the stem section walking
// a stem cache of 2,000 files. Goal: under 50 ms per listing on one core.

#include "app/AppState.h"
#include "live/AudioSettings.h"
#include "settings/SettingsWindow.h"
#include "settings/StemSettings.h"
#include "stems/StemCache.h"
#include "support/BenchSupport.h"
#include "ui/OrvantisLookAndFeel.h"

#include <cstdlib>

// Returns 1 only when the sheet did not open; the goal is just printed beside the medians and does
// not change the exit status.
int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    // createTempFile only picks an unused name; the next call makes the folder.
    const auto data = juce::File::createTempFile ("orvantis-settings-bench");
    data.createDirectory();
    // Set before StemCache::root() and AppState are used, so that the folder is already in place
    // when they look it up.
    setenv ("ORVANTIS_DATA", data.getFullPathName().toRawUTF8(), 1);
    setenv ("ORVANTIS_IMPORT", "", 1);
    setenv ("ORVANTIS_SCREEN", "", 1);

    // 400 split tracks of five stem files each.
    const auto root = orvantis::StemCache::root();
    // Each file holds the four bytes "flac", so 400 x 5 files come to 8,000 bytes.
    for (int t = 0; t < 400; ++t)
    {
        const auto folder = root.getChildFile ("TRACK-" + juce::String (t));
        folder.createDirectory();
        for (auto kind : { "vocals", "drums", "bass", "other", "guitar" })
            folder.getChildFile (juce::String (kind) + ".flac").replaceWithText ("flac");
    }

    {
        // Declared first so that it is destroyed last, after the components that draw with it.
        OrvantisLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        AppState app;
        StemSettings::registerSection();
        AudioSettings::registerSection();

        juce::Component window;
        window.setSize (1440, 900);
        SettingsWindow::show (window, app, "General");
        auto* sheet = SettingsWindow::getCurrent();
        if (sheet == nullptr)
            return 1;

        // Five unmeasured listings keep first-use costs out of the samples.
        for (int i = 0; i < 5; ++i)
            sheet->filter ("");

        std::vector<double> cpu, wall;
        for (int i = 0; i < 60; ++i)
        {
            const auto c0 = orvantis::bench::threadCpuSeconds();
            const auto w0 = orvantis::bench::wallSeconds();
            // Even and odd passes send different text, so from the second pass on no call repeats
            // the one before.
            sheet->filter (i % 2 == 0 ? "" : "   ");   // one keystroke: the whole tab again
            cpu.push_back ((orvantis::bench::threadCpuSeconds() - c0) * 1000.0);
            wall.push_back ((orvantis::bench::wallSeconds() - w0) * 1000.0);
        }
        std::printf ("[bench] sections listed: %d, stem cache: %lld bytes in 2000 files\n",
                     (int) sheet->sections.items.size(), (long long) orvantis::StemCache::sizeOnDisk());
        orvantis::bench::report ("settings General tab listing cpu median", orvantis::bench::percentile (cpu, 50), "ms");
        orvantis::bench::report ("settings General tab listing cpu p95", orvantis::bench::percentile (cpu, 95), "ms");
        orvantis::bench::report ("settings General tab listing wall median", orvantis::bench::percentile (wall, 50), "ms");
        orvantis::bench::report ("goal (cpu median)", 50.0, "ms");

        // The sheet was given both window and app, so it is closed while they still exist.
        SettingsWindow::closeNow();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    // The block above has ended, so app is gone before its folder is deleted.
    data.deleteRecursively();
    return 0;
}
