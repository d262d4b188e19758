/*
 * Checks the program's fixed strings and its list of export formats. `exportFormats` is built
 * before main, so a running test cannot change what went into it. The last test therefore starts
 * this same program again as a child under a changed PATH, and the print test, which skips in a
 * normal run, sends the child's list back as one line of output.
 */
#include "mix/AacEncoder.h"
#include "ui/Globals.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using orvantis::test::ScopedEnv;
using orvantis::test::ScopedTempFolder;

TEST (Globals, FixedStrings)
{
    EXPECT_EQ (orvantis::OnlineMusic::userAgent, "Orvantis/0.1 (Windows, Ubuntu and Mac DJ app)");
    EXPECT_EQ (orvantis::OnlineMusic::bbcLicenceName, "RemArc");
    EXPECT_TRUE (orvantis::OnlineMusic::bbcLicenceURL.startsWith ("https://"));
    EXPECT_TRUE (orvantisSite.startsWith ("https://"));
    EXPECT_FALSE (orvantisSite.endsWithChar ('/'));
    EXPECT_EQ (juce::URL (orvantisSite).getSubPath(), "") << "scheme and host only";
}

TEST (Globals, ExportFormatsOfferAacOnlyWithFfmpeg)
{
    using F = MixExporter::Format;
    EXPECT_EQ (orvantis::exportFormatsFor (false), (std::vector<F> { F::WAV, F::AIFF, F::FLAC }));
    EXPECT_EQ (orvantis::exportFormatsFor (true), (std::vector<F> { F::WAV, F::AIFF, F::FLAC, F::AAC }));
    EXPECT_EQ (orvantis::exportFormats, orvantis::exportFormatsFor (AacEncoder::isAvailable()));
}

// Prints the list built before main; run by the test below in a child process.
TEST (Globals, PrintExportFormatsForParent)
{
    if (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_PRINT_EXPORT_FORMATS", {}) != "1")
        GTEST_SKIP() << "only runs as the child of ExportFormatsAreDecidedAtStart";
    juce::String line = "formats:";
    for (auto f : orvantis::exportFormats)
        line << " " << (int) f;
    std::printf ("%s\n", line.toRawUTF8());
}

TEST (Globals, ExportFormatsAreDecidedAtStart)
{
    ScopedTempFolder temp;
    const auto bin = temp / "bin";
    bin.createDirectory();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ScopedEnv print ("ORVANTIS_PRINT_EXPORT_FORMATS", "1");

    const auto formatsWithPath = [&] (const juce::String& path) {
        // PATH is replaced, not extended, so an ffmpeg installed on the machine cannot turn up.
        // The child still starts because `self` is a full path.
        ScopedEnv env ("PATH", path);
        juce::String out;
        orvantis::test::runProgram ({ self, "--gtest_filter=Globals.PrintExportFormatsForParent" }, &out);
        // The child's test runner prints lines of its own, so the list is found by its prefix.
        // Without a match the whole output is returned and shows up in the failed comparison.
        for (auto& l : juce::StringArray::fromLines (out))
            if (l.startsWith ("formats:"))
                return l;
        return juce::String ("no output: ") + out;
    };

    // The folder is still empty here, so AAC (3) is missing.
    EXPECT_EQ (formatsWithPath (bin.getFullPathName()), "formats: 0 1 2");

    const auto ffmpeg = bin.getChildFile ("ffmpeg");
    ffmpeg.replaceWithText ("#!/bin/sh\nexit 0\n", false, false, "\n");
    ffmpeg.setExecutePermission (true);
    EXPECT_EQ (formatsWithPath (bin.getFullPathName()), "formats: 0 1 2 3");
}
