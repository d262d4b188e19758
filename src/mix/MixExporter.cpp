/*
 * Turns a rendered mix into a finished audio file in two passes, because the gain depends on the
 * loudness and peak of the whole render. The first pass pulls blocks from a source into a
 * temporary float WAV and feeds the same blocks to the meter; the second reads that file back,
 * applies one gain and writes the chosen container, with AAC taking an extra step through ffmpeg.
 * Temporary files belong to scoped objects, so early returns need no cleanup of their own. The
 * tracklist writer uses the same pattern of a hidden sibling file followed by a rename.
 */
#include "mix/MixExporter.h"

#include "mix/AacEncoder.h"
#include "mix/LoudnessMeter.h"
#include "mix/MixRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>

namespace
{
    constexpr int blockFrames = 32768;
    constexpr int streamBufferBytes = 16384;
    // Rendering fills progress from 0 to 0.8 and copying fills the rest. For AAC the copy stops at
    // 0.88, which leaves the remainder for ffmpeg.
    constexpr double renderShare = 0.8;
    constexpr double aacCopyEnd = 0.88;

    juce::String randomHex()
    {
        return juce::Uuid().toString(); // 32 lower-case hex digits
    }

    /** A file in the system temporary folder that is deleted when this goes. */
    struct ScopedTempFile
    {
        // Only picks the name; the file appears once a writer opens it.
        explicit ScopedTempFile (const juce::String& prefix)
            : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile (prefix + randomHex() + ".wav"))
        {
        }

        ~ScopedTempFile() { file.deleteFile(); }

        juce::File file;
        JUCE_DECLARE_NON_COPYABLE (ScopedTempFile)
    };

    /** The final file's stand-in beside the target: same folder (so the move is a
        rename), same extension (ffmpeg picks the container from it), hidden name. */
    juce::File partialFileFor (const juce::File& target)
    {
        // For "set.wav" the name is ".set.partial-", 32 hex digits and ".wav". The random part
        // keeps two exports to the same target apart.
        return target.getSiblingFile ("." + target.getFileNameWithoutExtension()
                                      + ".partial-" + randomHex() + target.getFileExtension());
    }

    std::unique_ptr<juce::AudioFormat> containerFor (MixExporter::Format format)
    {
        switch (format)
        {
            case MixExporter::Format::AIFF: return std::make_unique<juce::AiffAudioFormat>();
            case MixExporter::Format::FLAC: return std::make_unique<juce::FlacAudioFormat>();
            case MixExporter::Format::WAV:
            case MixExporter::Format::AAC:  break;
        }

        // AAC ends up here too: its samples go into a WAV intermediate that ffmpeg then encodes.
        return std::make_unique<juce::WavAudioFormat>();
    }

    std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, const juce::File& file,
                                                           double sampleRate, int bits)
    {
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream (streamBufferBytes));

        if (stream == nullptr)
            return {};

        // FLAC's default compression level: a fair trade of size against export time.
        const int quality = dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr ? 5 : 0;
        // The format takes over the stream only when it returns a writer, so on failure `stream`
        // still owns and frees it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), sampleRate, 2, bits, {}, quality));

        if (writer != nullptr)
            stream.release(); // the writer owns it now

        return writer;
    }

    // An unreadable file gives -1, which can never equal a real frame count, so the caller's
    // comparison fails as it should.
    juce::int64 framesIn (juce::AudioFormat& format, const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    /** Replaces `target` by `source` in one step (rename(2)), so there is never a
        moment without a complete target. */
    bool replaceAtomically (const juce::File& source, const juce::File& target)
    {
        return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }

    // Keeps the reported value from going backwards: `last` is shared by all stages of an export,
    // and a smaller value is raised to it.
    void report (const std::function<void (double)>& progress, double& last, double value)
    {
        value = juce::jmax (last, value);
        last = value;

        if (progress)
            progress (value);
    }
}

namespace
{
    class RendererSource : public MixExporter::Source
    {
    public:
        // Holds a reference only, so the renderer has to outlive this object.
        explicit RendererSource (MixRenderer& r) : renderer (r) {}
        int render (juce::AudioBuffer<float>& buffer, int startSample, int sampleCount) override
        {
            return renderer.render (buffer, startSample, sampleCount);
        }
        double positionSeconds() const override { return renderer.position(); }

    private:
        MixRenderer& renderer;
    };
}

juce::String MixExporter::invalidOptions (const Options& options)
{
    // Options can come from stored settings: a rate of 0 would write a 0 Hz file
    // and a NaN target a file of NaN samples, both reported as success.
    const auto format = (int) options.format;
    // The enum has int as its underlying type and can hold any stored number. The check relies on
    // WAV being the first value and AAC the last, so a new format has to keep the range contiguous
    // and move the upper bound.
    if (format < (int) Format::WAV || format > (int) Format::AAC)
        return "Unknown export format";
    if (! std::isfinite (options.sampleRate) || options.sampleRate < minSampleRate || options.sampleRate > maxSampleRate)
        return "The sample rate must be between 8000 and 384000 Hz";
    // The target is checked only when it will be used; without normalisation any value passes.
    if (options.normalise && (! std::isfinite (options.targetLUFS) || options.targetLUFS < -70.0 || options.targetLUFS > 0.0))
        return "The loudness target must be between -70 and 0 LUFS";
    return {};
}

std::optional<MixExporter::Result> MixExporter::run (const orvantis::MixTimeline& timeline,
                                                     const std::map<std::string, juce::File>& trackFiles,
                                                     const juce::File& output,
                                                     const Options& options,
                                                     const std::function<void (double)>& progress,
                                                     const std::function<bool()>& cancelled,
                                                     juce::String& error)
{
    constexpr double exportTail = 2.0;
    // Checked here as well as in the other `run`, because the renderer below is already built with
    // the sample rate.
    if (const auto problem = invalidOptions (options); problem.isNotEmpty())
    {
        error = problem;
        return std::nullopt;
    }

    MixRenderer renderer (timeline, trackFiles, options.sampleRate);
    renderer.setTail (exportTail);
    RendererSource source (renderer);
    // Includes the tail, so that progress is measured against the full length of the render.
    const double end = timeline.seconds (timeline.totalBars()) + exportTail;
    return run (source, end, output, options, progress, cancelled, error);
}

// Takes the smaller of the wanted gain and the headroom below -1 dBFS. From -20 to -14 LUFS wants
// 6 dB: a peak of 0.25 allows 11.04, so 6 is used, while a peak of 0.8 allows only 0.94, so the
// result stays quieter than the target.
double MixExporter::gainDb (double loudnessLUFS, float peak, const Options& options)
{
    double p = peak;
    double g = 0.0;

    if (options.normalise && std::isfinite (loudnessLUFS))
    {
        g = options.targetLUFS - loudnessLUFS;
        // Keeps the logarithm below finite should the peak be 0.
        p = std::max (p, 1e-9);
    }
    else if (p < 1e-9)
    {
        // Near silence with no loudness to aim for is left alone; the cap alone could not raise
        // it, as `g` is 0 here.
        return 0.0;
    }

    // Also applies without normalisation, where it can only lower the level: a peak of 1.0 gives
    // -1 dB.
    const double cap = -1.0 - 20.0 * std::log10 (p);
    return std::min (g, cap);
}

std::optional<MixExporter::Result> MixExporter::run (Source& source,
                                                     double endSeconds,
                                                     const juce::File& output,
                                                     const Options& options,
                                                     const std::function<void (double)>& progress,
                                                     const std::function<bool()>& cancelled,
                                                     juce::String& error)
{
    if (const auto problem = invalidOptions (options); problem.isNotEmpty())
    {
        error = problem;
        return std::nullopt;
    }

    // An empty callback means the export cannot be cancelled.
    auto isCancelled = [&] { return cancelled && cancelled(); };
    double lastProgress = 0.0;
    const double sampleRate = options.sampleRate;

    // 1. Render into a 32-bit float temporary file, measuring as we go.
    ScopedTempFile render ("orvantis-render-");
    orvantis::LoudnessMeter meter (sampleRate, 2);
    {
        juce::WavAudioFormat wav;
        auto writer = createWriter (wav, render.file, sampleRate, 32);

        if (writer == nullptr)
        {
            error = "Couldn't create a temporary file";
            return {};
        }

        juce::AudioBuffer<float> buffer (2, blockFrames);

        // The source decides when the mix ends, by returning 0; `endSeconds` serves progress only.
        for (;;)
        {
            if (isCancelled())
            {
                error = "Cancelled";
                return {};
            }

            const int m = source.render (buffer, 0, blockFrames);

            if (m <= 0)
                break;

            // Only the `m` frames just rendered are measured, as the rest of the buffer may hold
            // older audio.
            meter.process (buffer.getArrayOfReadPointers(), 2, m);

            if (! writer->writeFromAudioSampleBuffer (buffer, 0, m))
            {
                error = "Couldn't write the temporary file (disk full?)";
                return {};
            }

            // At 90 of 120 seconds this reports 0.6. A length of 0 or less counts as done, which
            // avoids the division, and the minimum holds a source that runs past its stated end at
            // 0.8.
            const double fraction = endSeconds > 0 ? source.positionSeconds() / endSeconds : 1.0;
            report (progress, lastProgress, std::min (renderShare, renderShare * fraction));
        }

        writer.reset(); // flushes and finishes the header

        if (! render.file.existsAsFile())
        {
            error = "Couldn't write the temporary file (disk full?)";
            return {};
        }
    }

    // 2. One gain for the whole mix.
    const double loudness = meter.integratedLoudness();
    const double g = gainDb (loudness, meter.peak(), options);
    // Decibels to a linear factor: 6 dB is about 1.995, -1 dB about 0.891.
    const float k = (float) std::pow (10.0, g / 20.0);

    // 3. Copy with the gain into the final container.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (render.file.createInputStream().release(), true));

    if (reader == nullptr)
    {
        error = "Couldn't read the rendered audio back";
        return {};
    }

    const auto name = output.getFileName();
    const bool aac = options.format == Format::AAC;
    // The result is not checked here; if the folder is still missing, creating or encoding the
    // file in it fails further down.
    output.getParentDirectory().createDirectory();

    // The intermediate for AAC lives in the temporary folder; every other format is
    // written under a temporary name beside the target and renamed at the end.
    std::unique_ptr<ScopedTempFile> aacIntermediate;
    juce::File partial = partialFileFor (output);
    // Deletes the partial file on every way out of the function. After a successful rename nothing
    // is left under that name, so it has no effect then. It refers to `partial`, which therefore
    // has to be declared first.
    struct PartialCleaner
    {
        juce::File& file;
        ~PartialCleaner() { file.deleteFile(); }
    } partialCleaner { partial };

    juce::File copyTarget = partial;
    if (aac)
    {
        aacIntermediate = std::make_unique<ScopedTempFile> ("orvantis-aac-");
        copyTarget = aacIntermediate->file;
    }

    const auto totalFrames = reader->lengthInSamples;
    {
        auto container = containerFor (options.format);
        // Integer samples cannot go above full scale, unlike the float render; the capped gain
        // keeps the peaks within range.
        auto writer = createWriter (*container, copyTarget, sampleRate, 24);

        if (writer == nullptr)
        {
            error = "Couldn't create " + name;
            return {};
        }

        juce::AudioBuffer<float> buffer (2, blockFrames);
        const double copyEnd = aac ? aacCopyEnd : 1.0;

        // With an empty render the body does not run, so the division by `totalFrames` below never
        // sees 0.
        for (juce::int64 copied = 0; copied < totalFrames;)
        {
            if (isCancelled())
            {
                error = "Cancelled";
                return {};
            }

            // The last block is usually shorter: 100000 frames are three blocks of 32768 and one
            // of 1696.
            const int n = (int) std::min<juce::int64> (blockFrames, totalFrames - copied);

            if (! reader->read (&buffer, 0, n, copied, true, true))
            {
                error = "Couldn't read the rendered audio back";
                return {};
            }

            buffer.applyGain (0, n, k);

            if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            {
                error = "Couldn't write " + name;
                return {};
            }

            copied += n;
            // Halfway through the copy this gives 0.9, or 0.84 for AAC.
            report (progress, lastProgress,
                    renderShare + (copyEnd - renderShare) * (double) copied / (double) totalFrames);
        }

        // Has to come before the check below, since the writer completes the file's header when it
        // is destroyed.
        writer.reset();

        // A short write on close (disk full) is only visible by reading the file back.
        if (framesIn (*container, copyTarget) != totalFrames)
        {
            error = "Couldn't write " + name;
            return {};
        }
    }

    reader.reset();

    if (aac)
    {
        report (progress, lastProgress, aacCopyEnd);
        const auto program = AacEncoder::ffmpeg();

        if (program.isEmpty())
        {
            error = "AAC export needs ffmpeg (sudo apt install ffmpeg)";
            return {};
        }

        // An empty text means success. The encoder writes to the partial name, so the previous
        // target is still untouched at this point, and it gets the cancel callback because the
        // copy loop's own checks are over.
        const auto failure = AacEncoder::encode (program, aacIntermediate->file, partial, cancelled);

        if (failure.isNotEmpty())
        {
            error = failure;
            return {};
        }
    }

    // 4. Only a complete file replaces the target.
    if (! replaceAtomically (partial, output))
    {
        error = "Couldn't write " + name;
        return {};
    }

    // Reported only after the rename, so 1.0 means that the file is in place.
    report (progress, lastProgress, 1.0);

    Result result;
    result.file = output;
    // Taken from the frames written, not from `endSeconds`: 441000 frames at 44100 Hz are 10
    // seconds.
    result.seconds = (double) totalFrames / sampleRate;
    // The loudness before the gain, and minus infinity when nothing could be measured.
    result.measuredLUFS = loudness;
    result.gainDb = g;
    return result;
}

namespace
{
    bool writeAtomically (const juce::File& target, const std::string& text)
    {
        // CUE readers on other systems expect CRLF line ends.
        juce::String body = juce::String::fromUTF8 (text.data(), (int) text.size()).replace ("\n", "\r\n");

        const auto temp = partialFileFor (target);
        bool ok = false;
        {
            std::unique_ptr<juce::FileOutputStream> out (temp.createOutputStream());

            if (out != nullptr && out->openedOk())
            {
                // A JUCE file stream starts at the end of an existing file, so these two calls
                // make sure that the text replaces any content.
                out->setPosition (0);
                out->truncate();
                ok = out->write (body.toRawUTF8(), body.getNumBytesAsUTF8());
                out->flush();
                // The status is read after the flush, because buffered data may fail only when it
                // reaches the disk.
                ok = ok && out->getStatus().wasOk();
            }
        }

        // The inner scope has closed the stream by now, so the file is complete when it is moved.
        ok = ok && replaceAtomically (temp, target);

        if (! ok)
            temp.deleteFile();

        return ok;
    }
}

bool MixExporter::writeTracklists (const juce::File& exportedFile,
                                   const juce::String& mixName,
                                   const std::vector<orvantis::MixTrackInfo>& tracks,
                                   const std::vector<double>& startTimes)
{
    // The sheet names the audio by file name alone, without its folder, so the two can be moved
    // together.
    const auto cue = orvantis::MixTracklist::cueSheet (mixName.toStdString(),
                                                       exportedFile.getFileName().toStdString(),
                                                       tracks, startTimes);
    const auto list = orvantis::MixTracklist::text (tracks, startTimes);

    // If this fails the text list is not attempted. If only the list fails, the new CUE sheet
    // stays in place although the result is false.
    if (! writeAtomically (exportedFile.withFileExtension ("cue"), cue))
        return false;

    return writeAtomically (exportedFile.withFileExtension ("txt"), list);
}

juce::String MixExporter::extension (Format format)
{
    switch (format)
    {
        case Format::AIFF: return "aiff";
        case Format::FLAC: return "flac";
        case Format::AAC:  return "m4a";
        case Format::WAV:  break;
    }

    // Outside the switch so that a value beyond the enum also yields an extension.
    return "wav";
}
