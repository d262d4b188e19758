/*
 * Runs the mix exporter from start to finish with a generated sine in place of a rendered mix,
 * then decodes the result and measures it again. Further tests cover the gain rule, option checks,
 * cancelling, write failures and the AAC path through an external ffmpeg, which is often replaced
 * by a small shell script. Each export test works in its own output folder and its own TMPDIR, so
 * leftovers on either side can be counted. Failure tests place an earlier export at the target and
 * expect it to survive unchanged.
 */
#include "mix/AacEncoder.h"
#include "mix/LoudnessMeter.h"
#include "mix/MixExporter.h"

#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
    juce::File operator/ (const juce::File& folder, const juce::String& name) { return folder.getChildFile (name); }
}

#include <chrono>
#include <cmath>
#include <limits>

using orvantis::test::ScopedEnv;
using orvantis::test::ScopedTempFolder;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** A stereo 997 Hz sine standing in for the mix renderer. */
    class SineSource : public MixExporter::Source
    {
    public:
        // The length is fixed in whole frames up front, so tests can compare the exported frame
        // count exactly.
        SineSource (double rate, double seconds, double amplitude)
            : sampleRate (rate), totalFrames ((juce::int64) std::llround (rate * seconds)), gain (amplitude) {}

        int render (juce::AudioBuffer<float>& buffer, int start, int count) override
        {
            // Past the end this comes to zero, so the caller sees a short or empty block as the
            // end of the source. Nothing rewinds the source, which is why each run below gets a
            // fresh one.
            const int n = (int) std::min<juce::int64> (count, totalFrames - frame);
            for (int i = 0; i < n; ++i)
            {
                // The phase comes from the absolute frame number, so the sine runs on without a
                // jump whatever block sizes are asked for.
                const auto v = (float) (gain * std::sin (2.0 * pi * 997.0 * (double) (frame + i) / sampleRate));
                buffer.setSample (0, start + i, v);
                buffer.setSample (1, start + i, v);
            }
            frame += std::max (0, n);
            return std::max (0, n);
        }

        double positionSeconds() const override { return (double) frame / sampleRate; }

        double sampleRate;
        juce::int64 totalFrames, frame = 0;
        double gain;
    };

    // All fields stay zero when a file cannot be opened, so a test expecting 24 bits or a given
    // length fails instead of crashing.
    struct Decoded
    {
        int bits = 0;
        double rate = 0;
        juce::int64 frames = 0;
        float peak = 0;
        double lufs = 0;
    };

    Decoded decode (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        Decoded d;
        if (reader == nullptr)
            return d;

        d.bits = (int) reader->bitsPerSample;
        d.rate = reader->sampleRate;
        d.frames = reader->lengthInSamples;
        // The whole file is held in memory as stereo, which suits exports of a few seconds.
        // Loudness and peak are then measured from the decoded samples, independently of what the
        // exporter reported.
        juce::AudioBuffer<float> buffer (2, (int) d.frames);
        reader->read (&buffer, 0, (int) d.frames, 0, true, true);
        orvantis::LoudnessMeter meter (d.rate, 2);
        meter.process (buffer.getArrayOfReadPointers(), 2, (int) d.frames);
        d.peak = meter.peak();
        d.lufs = meter.integratedLoudness();
        return d;
    }

    /** A temporary folder that is also the process's TMPDIR, so the exporter's
        temporaries can be counted without seeing other tests'. */
    struct ExportFolders
    {
        // Members are initialised in this order, and each later one needs the root folder. The
        // output folder is only named here, not created, so a test that does not create it also
        // checks that the exporter does.
        ScopedTempFolder root { "orvantis-export-test" };
        juce::File tmp = root / "tmp";
        juce::File out = root / "out";
        // The comma expression creates the folder first and then yields its path, so TMPDIR never
        // points at a folder that does not exist yet.
        ScopedEnv tmpdir { "TMPDIR", (tmp.createDirectory(), tmp.getFullPathName()) };

        int temporariesLeft() const { return tmp.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"); }

        /** Everything in the output folder, hidden files included. */
        juce::StringArray outputNames() const
        {
            juce::StringArray names;
            for (auto& f : out.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                names.add (f.getFileName());
            // Directory listings come in no fixed order; sorting makes the comparisons with
            // literal lists stable.
            names.sort (false);
            return names;
        }
    };

    juce::File writeScript (const juce::File& folder, const juce::String& name, const juce::String& body)
    {
        folder.createDirectory();
        auto f = folder.getChildFile (name);
        // JUCE writes CRLF by default. A carriage return after /bin/bash would be taken as part of
        // the interpreter's name and the script would not start, so plain LF is requested.
        f.replaceWithText ("#!/bin/bash\n" + body, false, false, "\n");
        f.setExecutePermission (true);
        return f;
    }
}

TEST (MixExporter, GainCases)
{
    // The gain is the smaller of two figures: what loudness asks for, which is the target minus
    // the measured value or 0 dB without normalising, and what keeps the peak at -1 dBFS. At -20
    // LUFS and peak 0.5 the first is +6 and the second is -1 + 6.02 = 5.02, so 5.02 wins.
    struct Case { bool normalise; double lufs; float peak; double expected; };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] {
        { true, -20.0, 0.5f, -1.0 - 20.0 * std::log10 (0.5) }, // +6 wanted, capped at 5.0206
        { true, -20.0, 0.1f, 6.0 },                             // room to spare
        { true, -10.0, 0.9f, -4.0 },                            // turned down to the target
        { false, -20.0, 1.2f, -1.0 - 20.0 * std::log10 ((double) 1.2f) }, // -2.584: capped without normalising
        { false, -20.0, 0.7f, 0.0 },
        { true, -inf, 0.0f, 0.0 },                              // silence: nothing to do
        { true, -inf, 1.2f, -1.0 - 20.0 * std::log10 ((double) 1.2f) }, // unmeasurable: only the cap
        { false, -inf, 1e-10f, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.normalise << " " << c.lufs << " " << c.peak);
        MixExporter::Options options;
        options.normalise = c.normalise;
        options.targetLUFS = -14.0;
        EXPECT_NEAR (MixExporter::gainDb (c.lufs, c.peak, options), c.expected, 1e-9);
    }

    MixExporter::Options options;
    // Untouched default options normalise as well, and the cap gives the same result as in the
    // first case.
    EXPECT_NEAR (MixExporter::gainDb (-20.0, 0.5f, options), 5.0206, 1e-4);
    options.normalise = false;
    EXPECT_NEAR (MixExporter::gainDb (-20.0, 1.2f, options), -2.584, 1e-3);
}

TEST (MixExporter, LosslessFormatsReopenAt24BitsNormalised)
{
    struct Case { MixExporter::Format format; const char* name; double rate; };
    const Case cases[] {
        { MixExporter::Format::WAV, "mix.wav", 44100.0 },
        { MixExporter::Format::AIFF, "mix.aiff", 48000.0 },
        { MixExporter::Format::FLAC, "mix.flac", 44100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ExportFolders folders;
        SineSource source (c.rate, 3.0, 0.05); // about -26 LUFS, far below the cap
        // The fields in order are format, sample rate, normalise and loudness target.
        MixExporter::Options options { c.format, c.rate, true, -14.0 };

        std::vector<double> progress;
        juce::String error;
        const auto result = MixExporter::run (source, 3.0, folders.out / c.name, options,
                                              [&] (double p) { progress.push_back (p); }, {}, error);
        ASSERT_TRUE (result.has_value()) << error;

        // An amplitude of 0.05 is -26.02 dBFS, and the meter reads a stereo 997 Hz sine 0.26 dB
        // lower. The gain is then about 12.3 dB, well under the 25 dB the peak would allow.
        EXPECT_NEAR (result->measuredLUFS, -26.28, 0.05);
        EXPECT_NEAR (result->gainDb, -14.0 - result->measuredLUFS, 1e-9);
        EXPECT_DOUBLE_EQ (result->seconds, 3.0);

        const auto d = decode (folders.out / c.name);
        EXPECT_EQ (d.bits, 24);
        EXPECT_EQ (d.rate, c.rate);
        // The count must match to the frame, so neither a dropped last block nor padding at the
        // end would pass.
        EXPECT_EQ (d.frames, source.totalFrames);
        EXPECT_NEAR (d.lufs, -14.0, 0.02);

        ASSERT_FALSE (progress.empty());
        // Progress covers several stages, yet it must not step back between them and has to finish
        // at exactly 1.
        EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
        EXPECT_EQ (progress.back(), 1.0);
        EXPECT_EQ (folders.temporariesLeft(), 0);
        EXPECT_EQ (folders.outputNames(), juce::StringArray (c.name));
    }
}

TEST (MixExporter, PeakCapHoldsWithoutNormalisingAndSilenceStaysSilent)
{
    ExportFolders folders;
    {
        SineSource hot (44100.0, 2.0, 1.2);
        MixExporter::Options options { MixExporter::Format::WAV, 44100.0, false, -14.0 };
        juce::String error;
        const auto result = MixExporter::run (hot, 2.0, folders.out / "hot.wav", options, {}, {}, error);
        ASSERT_TRUE (result.has_value()) << error;
        // A peak of 1.2 is 1.584 dB above full scale, so the gain is -1 - 1.584. Had the samples
        // been clipped to 1.0 before measuring, the result would be -1 dB instead.
        EXPECT_NEAR (result->gainDb, -2.584, 1e-3);
        // The cap of -1 dBFS is about 0.891 as a sample value; the small margin covers float and
        // 24-bit rounding.
        EXPECT_LE (decode (folders.out / "hot.wav").peak, std::pow (10.0f, -1.0f / 20.0f) + 1e-6f);
    }
    {
        SineSource silent (44100.0, 2.0, 0.0);
        MixExporter::Options options { MixExporter::Format::FLAC, 44100.0, true, -14.0 };
        juce::String error;
        const auto result = MixExporter::run (silent, 2.0, folders.out / "silent.flac", options, {}, {}, error);
        ASSERT_TRUE (result.has_value()) << error;
        EXPECT_EQ (result->measuredLUFS, -std::numeric_limits<double>::infinity());
        // Silence measures as minus infinity, and target minus that would be an infinite gain, so
        // it has to be handled as 0 dB.
        EXPECT_EQ (result->gainDb, 0.0);
        const auto d = decode (folders.out / "silent.flac");
        EXPECT_EQ (d.frames, 88200);
        EXPECT_EQ (d.peak, 0.0f);
    }
}

TEST (MixExporter, CancelOrFailureKeepsThePreviousFileAndLeavesNoTemporaries)
{
    ExportFolders folders;
    const auto target = folders.out / "mix.wav";
    folders.out.createDirectory();
    ASSERT_TRUE (target.replaceWithText ("the previous export"));

    // Cancel during the render, then during the copy (after the render's progress).
    for (double cancelAt : { 0.3, 0.85 })
    {
        SCOPED_TRACE (cancelAt);
        SineSource source (44100.0, 4.0, 0.5);
        double last = 0;
        juce::String error;
        // The cancel callback looks at the last reported progress, not at a clock, so each pass
        // stops at the same stage on fast and slow machines.
        const auto result = MixExporter::run (source, 4.0, target, {},
                                              [&] (double p) { last = p; },
                                              [&] { return last >= cancelAt; }, error);
        EXPECT_FALSE (result.has_value());
        EXPECT_EQ (error, "Cancelled");
        // The earlier export must be intact even when the cancel comes late, so unfinished data
        // may not be written over it.
        EXPECT_EQ (target.loadFileAsString(), "the previous export");
        EXPECT_EQ (folders.temporariesLeft(), 0);
        EXPECT_EQ (folders.outputNames(), juce::StringArray ("mix.wav"));
    }

    // A target that is a folder cannot be written: an error, and nothing left beside it.
    const auto folderTarget = folders.out / "taken.wav";
    folderTarget.createDirectory();
    SineSource source (44100.0, 1.0, 0.5);
    juce::String error;
    EXPECT_FALSE (MixExporter::run (source, 1.0, folderTarget, {}, {}, {}, error).has_value());
    // The messages give only the file name, not the full path.
    EXPECT_EQ (error, "Couldn't write taken.wav");
    EXPECT_TRUE (folderTarget.isDirectory());
    EXPECT_EQ (folders.temporariesLeft(), 0);
    EXPECT_EQ (folders.outputNames(), juce::StringArray ({ "mix.wav", "taken.wav" }));

    // An output folder that cannot be created.
    const auto blocker = folders.out / "file";
    // An ordinary file stands where the parent folder would have to be, so creating that folder is
    // bound to fail.
    blocker.replaceWithText ("x");
    SineSource again (44100.0, 1.0, 0.5);
    EXPECT_FALSE (MixExporter::run (again, 1.0, blocker / "mix.wav", {}, {}, {}, error).has_value());
    EXPECT_EQ (error, "Couldn't create mix.wav");
    EXPECT_EQ (folders.temporariesLeft(), 0);
}

// Fault caught: a sample rate of 0 (or NaN, or a NaN loudness target) went
// straight into the writers, giving a 0 Hz or NaN-filled file reported as a
// successful export. Such options now fail at once with a clear text, before
// any file is touched.
TEST (MixExporter, InvalidOptionsFailClearlyBeforeTouchingAnyFile)
{
    // Each case edits one field of otherwise default options, so the expected message can only
    // come from that field.
    struct Case
    {
        const char* name;
        std::function<void (MixExporter::Options&)> edit;
        const char* error;
    };
    // Two of the lambdas capture this by reference, so it has to be declared before the table and
    // outlive it.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases {
        { "rate 0", [] (auto& o) { o.sampleRate = 0.0; }, "The sample rate must be between 8000 and 384000 Hz" },
        { "negative rate", [] (auto& o) { o.sampleRate = -44100.0; }, "The sample rate must be between 8000 and 384000 Hz" },
        { "NaN rate", [&] (auto& o) { o.sampleRate = nan; }, "The sample rate must be between 8000 and 384000 Hz" },
        { "rate too high", [] (auto& o) { o.sampleRate = 1.0e6; }, "The sample rate must be between 8000 and 384000 Hz" },
        { "NaN target", [&] (auto& o) { o.targetLUFS = nan; }, "The loudness target must be between -70 and 0 LUFS" },
        { "target above 0", [] (auto& o) { o.targetLUFS = 5.0; }, "The loudness target must be between -70 and 0 LUFS" },
        { "unknown format", [] (auto& o) { o.format = (MixExporter::Format) 7; }, "Unknown export format" },
    };

    ExportFolders folders;
    const auto target = folders.out / "mix.wav";
    folders.out.createDirectory();
    ASSERT_TRUE (target.replaceWithText ("the previous export"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MixExporter::Options options;
        c.edit (options);
        // The same text is expected from the check itself and from both forms of run, the one
        // taking a source and the one taking a timeline.
        EXPECT_EQ (MixExporter::invalidOptions (options), juce::String (c.error));

        SineSource source (44100.0, 1.0, 0.5);
        juce::String error;
        EXPECT_FALSE (MixExporter::run (source, 1.0, target, options, {}, {}, error).has_value());
        EXPECT_EQ (error, juce::String (c.error));
        // Cleared so that the second run has to set the message itself; the text left by the first
        // would otherwise satisfy the check.
        error = {};
        EXPECT_FALSE (MixExporter::run (orvantis::MixTimeline(), {}, target, options, {}, {}, error).has_value());
        EXPECT_EQ (error, juce::String (c.error));
        EXPECT_EQ (target.loadFileAsString(), "the previous export");
        EXPECT_EQ (folders.temporariesLeft(), 0);
    }

    // A NaN target does not matter when the export is not normalised, and the
    // rates the export sheet offers are fine.
    MixExporter::Options plain;
    plain.normalise = false;
    // NaN fails every range comparison, so this passes only if the target is left unchecked when
    // normalising is off.
    plain.targetLUFS = nan;
    EXPECT_TRUE (MixExporter::invalidOptions (plain).isEmpty());
    for (double rate : { 44100.0, 48000.0 })
    {
        MixExporter::Options o;
        o.sampleRate = rate;
        EXPECT_TRUE (MixExporter::invalidOptions (o).isEmpty());
    }
}

TEST (AacEncoder, FindsOnlyExecutableFilesInAbsolutePathEntries)
{
    ScopedTempFolder temp;
    const auto good = temp / "good";
    const auto notExecutable = temp / "plain";
    const auto folderNamed = temp / "dir";
    writeScript (good, "ffmpeg", "exit 0\n");
    notExecutable.createDirectory();
    (notExecutable / "ffmpeg").replaceWithText ("not a program");
    (folderNamed / "ffmpeg").createDirectory();

    {
        // The unusable entries come first: an empty one, a file without execute permission and a
        // folder named ffmpeg. A search that accepted any of them would return before reaching the
        // good one.
        ScopedEnv path ("PATH", ":" + notExecutable.getFullPathName() + ":" + folderNamed.getFullPathName()
                                    + ":" + good.getFullPathName());
        EXPECT_EQ (AacEncoder::ffmpeg(), (good / "ffmpeg").getFullPathName());
    }

    // A relative entry resolves against the current folder; it is never searched.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // From here the relative entry "good" really does lead to an executable ffmpeg, so an empty
    // result shows that it was skipped and not merely missing. The working directory belongs to
    // the whole process and is put back afterwards.
    temp.folder().setAsCurrentWorkingDirectory();
    {
        ScopedEnv path ("PATH", "good:.:" + notExecutable.getFullPathName());
        EXPECT_EQ (AacEncoder::ffmpeg(), "");
    }
    previous.setAsCurrentWorkingDirectory();
}

// Shares the folders and one AAC export call among the tests below. Each test fills bin with the
// ffmpeg it wants and reduces PATH to that folder, so an ffmpeg installed on the machine cannot be
// picked up by accident. The member order matters, since bin and target are derived from folders.
class AacExport : public testing::Test
{
protected:
    ExportFolders folders;
    juce::File bin = folders.root / "bin";
    juce::File target = folders.out / "mix.m4a";

    std::optional<MixExporter::Result> exportAac (juce::String& error,
                                                  const std::function<bool()>& cancelled = {},
                                                  std::vector<double>* progress = nullptr)
    {
        // A fresh two-second source for each call. Cancel and progress are optional: an empty
        // function never cancels, and a null vector drops the progress values.
        SineSource source (44100.0, 2.0, 0.3);
        MixExporter::Options options { MixExporter::Format::AAC, 44100.0, true, -14.0 };
        return MixExporter::run (source, 2.0, target, options,
                                 [progress] (double p) { if (progress != nullptr) progress->push_back (p); },
                                 cancelled, error);
    }
};

TEST_F (AacExport, RealEncodeDecodesWithFfprobe)
{
    const auto ffmpeg = juce::File ("/usr/bin/ffmpeg");
    const auto ffprobe = juce::File ("/usr/bin/ffprobe");
    if (! ffmpeg.existsAsFile() || ! ffprobe.existsAsFile())
        GTEST_SKIP() << "ffmpeg is not installed";

    bin.createDirectory();
    // A link puts the real program into the otherwise empty bin folder, so it is found through
    // PATH like the scripts in the other tests.
    ASSERT_TRUE (ffmpeg.createSymbolicLink (bin / "ffmpeg", true));
    ScopedEnv path ("PATH", bin.getFullPathName());

    std::vector<double> progress;
    juce::String error;
    const auto result = exportAac (error, {}, &progress);
    ASSERT_TRUE (result.has_value()) << error;
    EXPECT_EQ (result->file, target);
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    // The search compares doubles exactly, so 0.88 has to be reported as a step of its own on the
    // AAC path and not merely passed over.
    EXPECT_NE (std::find (progress.begin(), progress.end(), 0.88), progress.end());
    EXPECT_EQ (progress.back(), 1.0);

    juce::String probe;
    ASSERT_EQ (orvantis::test::runProgram ({ ffprobe.getFullPathName(), "-v", "error",
                                             "-show_entries", "stream=codec_name,sample_rate,channels:format=format_name,duration",
                                             "-of", "default=noprint_wrappers=1", target.getFullPathName() },
                                           &probe), 0) << probe;
    EXPECT_TRUE (probe.contains ("codec_name=aac")) << probe;
    EXPECT_TRUE (probe.contains ("sample_rate=44100")) << probe;
    EXPECT_TRUE (probe.contains ("channels=2")) << probe;
    EXPECT_TRUE (probe.contains ("mp4")) << probe;
    // AAC is coded in frames of 1024 samples, about 23 ms at 44.1 kHz, and adds padding, so the
    // length is only compared to within a tenth of a second.
    EXPECT_NEAR (probe.fromFirstOccurrenceOf ("duration=", false, false).getDoubleValue(), 2.0, 0.1) << probe;

    EXPECT_EQ (folders.temporariesLeft(), 0);
    EXPECT_EQ (folders.outputNames(), juce::StringArray ("mix.m4a"));
}

TEST_F (AacExport, MissingProgramFailsBeforeTouchingTheOutput)
{
    // The folder exists but holds nothing, so the search has a valid PATH entry and still finds no
    // program.
    bin.createDirectory();
    folders.out.createDirectory();
    target.replaceWithText ("previous");
    ScopedEnv path ("PATH", bin.getFullPathName());

    juce::String error;
    EXPECT_FALSE (exportAac (error).has_value());
    EXPECT_EQ (error, "AAC export needs ffmpeg (sudo apt install ffmpeg)");
    EXPECT_EQ (target.loadFileAsString(), "previous");
    EXPECT_EQ (folders.temporariesLeft(), 0);
    EXPECT_EQ (folders.outputNames(), juce::StringArray ("mix.m4a"));
}

// The fake encoder takes its last argument as the output path and writes there before failing, so
// a partial file really exists and has to be removed.
TEST_F (AacExport, FailureReportsTheEndOfItsOutputAndKeepsThePreviousFile)
{
    // Writes a partial file, 1000 characters of complaints ending in a marker, and fails.
    writeScript (bin, "ffmpeg",
                 "out=\"${@: -1}\"\n"
                 "echo partial > \"$out\"\n"
                 "for ((i = 1; i <= 99; i++)); do printf 'noise%04d ' $i >&2; done\n"
                 "printf 'the real reason: bad input  \\n' >&2\n"
                 "exit 3\n");
    folders.out.createDirectory();
    target.replaceWithText ("previous");
    ScopedEnv path ("PATH", bin.getFullPathName());

    juce::String error;
    EXPECT_FALSE (exportAac (error).has_value());
    ASSERT_TRUE (error.startsWith ("ffmpeg couldn't encode AAC: ")) << error;
    const auto tail = error.fromFirstOccurrenceOf ("AAC: ", false, false);
    // The message keeps the last 200 characters after trailing spaces and the line break are
    // trimmed. The reason takes 26, leaving 174: seventeen 10-character words, noise0083 to
    // noise0099, and the final "082 " of the word before.
    EXPECT_EQ (tail.length(), 200);
    EXPECT_TRUE (tail.startsWith ("082 noise0083")) << tail;
    EXPECT_TRUE (tail.endsWith ("noise0099 the real reason: bad input")) << tail;
    EXPECT_EQ (target.loadFileAsString(), "previous");
    EXPECT_EQ (folders.temporariesLeft(), 0);
    EXPECT_EQ (folders.outputNames(), juce::StringArray ("mix.m4a"));
}

TEST_F (AacExport, CancelKillsTheEncoderPromptly)
{
    // Leaves a partial output, announces itself and then hangs (in a child, so the
    // kill must reach the whole process group).
    const auto started = folders.root / "started";
    writeScript (bin, "ffmpeg",
                 "out=\"${@: -1}\"\n"
                 "echo partial > \"$out\"\n"
                 "echo started > '" + started.getFullPathName() + "'\n"
                 "/bin/sleep 60\n"
                 "exit 0\n");
    // PATH holds only bin, which is why the script calls sleep by its full path; echo is built
    // into bash.
    ScopedEnv path ("PATH", bin.getFullPathName());

    const auto begin = std::chrono::steady_clock::now();
    juce::String error;
    // Cancelling depends on the marker the script writes, so it takes effect only once the encoder
    // is running and never during the render.
    EXPECT_FALSE (exportAac (error, [&] { return started.existsAsFile(); }).has_value());
    const auto waited = std::chrono::steady_clock::now() - begin;

    EXPECT_EQ (error, "Cancelled");
    // A generous limit for slow machines that still fails if the export waits for the sleep to
    // end.
    EXPECT_LT (waited, std::chrono::seconds (30)); // far from the script's 60 s
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (folders.temporariesLeft(), 0);
    EXPECT_EQ (folders.outputNames(), juce::StringArray());
}

TEST (MixExporterMix, EmptyTimelineExportsTwoSecondsOfSilence)
{
    ExportFolders folders;
    juce::String error;
    MixExporter::Options options { MixExporter::Format::WAV, 48000.0, true, -14.0 };
    const auto result = MixExporter::run (orvantis::MixTimeline(), {}, folders.out / "empty.wav", options, {}, {}, error);
    ASSERT_TRUE (result.has_value()) << error;
    // Normalising is on, but silence has no measurable loudness, so the gain stays at zero.
    EXPECT_EQ (result->gainDb, 0.0);
    EXPECT_EQ (result->measuredLUFS, -std::numeric_limits<double>::infinity());
    EXPECT_GE (result->seconds, 2.0);
    // The length may exceed two seconds by less than 512 frames, about 10.7 ms. Two seconds are
    // 96000 frames or 187.5 blocks of 512, so rendering in whole blocks would give 188 of them,
    // 2.0053 s.
    EXPECT_LT (result->seconds, 2.0 + 512.0 / 48000.0);
    const auto d = decode (folders.out / "empty.wav");
    EXPECT_EQ (d.bits, 24);
    EXPECT_EQ (d.peak, 0.0f);
    EXPECT_EQ (folders.temporariesLeft(), 0);
}
