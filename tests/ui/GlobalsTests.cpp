#include "platform/OnnxApiTable.h"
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
    using namespace orvantis;
    EXPECT_EQ (exportFormatsFor (false), (std::vector<int> { exportWAV, exportAIFF, exportFLAC }));
    EXPECT_EQ (exportFormatsFor (true), (std::vector<int> { exportWAV, exportAIFF, exportFLAC, exportAAC }));
    // Built before main from this process's search path.
    EXPECT_EQ (exportFormats, exportFormatsFor (findOnSearchPath ("ffmpeg").isNotEmpty()));
    EXPECT_EQ (ffmpegAvailableAtStart(), exportFormats.size() == 4);
}

TEST (Globals, SearchPathRules)
{
    ScopedTempFolder temp;
    const auto empty = temp / "empty";
    const auto bin = temp / "bin";
    empty.createDirectory();
    bin.createDirectory();
    bin.getChildFile ("ffmpeg").createDirectory();                  // a folder named ffmpeg is not a program
    const auto real = temp / "real";
    real.createDirectory();
    const auto notExecutable = real.getChildFile ("ffmpeg");
    notExecutable.replaceWithText ("#!/bin/sh\n");
    const auto later = temp / "later";
    later.createDirectory();
    const auto program = later.getChildFile ("ffmpeg");
    program.replaceWithText ("#!/bin/sh\n");
    program.setExecutePermission (true);

    {
        ScopedEnv path ("PATH", "::" + empty.getFullPathName() + ":" + bin.getFullPathName() + ":"
                                + real.getFullPathName() + "::" + later.getFullPathName());
        EXPECT_EQ (orvantis::findOnSearchPath ("ffmpeg"), program.getFullPathName());
    }
    {
        ScopedEnv path ("PATH", empty.getFullPathName());
        EXPECT_EQ (orvantis::findOnSearchPath ("ffmpeg"), "");
    }
}

TEST (Globals, OnnxTableIsNullUntilInstalled)
{
    EXPECT_EQ (orvantis::onnxApiTable(), nullptr);
    static const int fakeTable = 22;
    orvantis::setOnnxApiTable (&fakeTable);
    EXPECT_EQ (orvantis::onnxApiTable(), &fakeTable);
    orvantis::setOnnxApiTable (nullptr);
    EXPECT_EQ (orvantis::onnxApiTable(), nullptr);
}
