/*
 * Checks the wrapper around the ONNX stem model: what it refuses to load, how it reports errors,
 * where its output lands in the caller's buffers and how a run is stopped. Test models from
 * stemModelFolder() take the place of the real export, and the passthrough ones give each source a
 * known share of the input, so results can be worked out in advance. Failures come out as
 * std::runtime_error texts. The test that needs another runtime library starts this same
 * executable again as a child, steered by environment variables.
 */
#include "stems/DemucsSeparator.h"
#include "stems/OnnxRuntime.h"
#include "stems/StemModel.h"
#include "stems/StemTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace orvantis;
using namespace orvantis::test;
using Sep = DemucsSeparator;

namespace
{
    // Builds a model only to collect the text of its std::runtime_error. An empty string means the
    // model loaded; exceptions of other types pass through and fail the test.
    juce::String buildError (const juce::File& file, int count)
    {
        try
        {
            StemModel model (file, count);
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return {};
    }

    // Input and output arrays for one segment. The mix holds two channels one after the other and
    // the spectrum four planes, two per channel; each output repeats that layout once per source.
    // Outputs start at -1 so that a place left unwritten is unlikely to pass for a result.
    struct Buffers
    {
        explicit Buffers (int sources)
            : mix ((size_t) 2 * Sep::segmentLength, 0.0f),
              spec ((size_t) 4 * Sep::bins * Sep::frames, 0.0f),
              specOut ((size_t) sources * spec.size(), -1.0f),
              waveOut ((size_t) sources * mix.size(), -1.0f)
        {
        }

        std::vector<float> mix, spec, specOut, waveOut;
    };

    const juce::String notTheExport = "The stem model file isn't the HTDemucs export Orvantis expects (tools/convert_htdemucs_onnx).";
}

TEST (StemModel, RuntimeIsInstalled)
{
    // Every other session test needs it: scripts/fetch-onnxruntime.sh puts it in place.
    ASSERT_NE (ort::runtime().api, nullptr) << ort::runtime().error;
    // The version is compared exactly, so moving to another runtime means changing this string
    // too.
    EXPECT_EQ (StemModel::runtimeVersion(), "1.30.0");
}

TEST (StemModel, RefusesWhatIsNotTheExport)
{
    const auto& models = stemModelFolder();
    struct Case { const char* file; int count; juce::String message; bool prefixOnly; };
    // `count` is what the caller asks for, while the file decides what it really separates. Texts
    // are compared in full except where the runtime adds its own words after a fixed start.
    const Case cases[] = {
        { "missing.onnx", 4, "The stem separation model isn't installed.", false },
        { "not_a_model.onnx", 4, "Couldn't load the stem model: ", true },
        { "three_outputs.onnx", 4, notTheExport, false },
        { "passthrough4.onnx", 6, "passthrough4.onnx separates 4 stems, not 6.", false },
        { "passthrough6.onnx", 4, "passthrough6.onnx separates 6 stems, not 4.", false },
        { "dynamic.onnx", 6, "dynamic.onnx separates 4 stems, not 6.", false },  // a symbolic source count reads as 4
    };

    for (const auto& c : cases)
    {
        const auto message = buildError (models.getChildFile (c.file), c.count);
        if (c.prefixOnly)
        {
            EXPECT_TRUE (message.startsWith (c.message)) << c.file << ": " << message;
            EXPECT_GT (message.length(), c.message.length()) << "the runtime's own text follows";
        }
        else
        {
            EXPECT_EQ (message, c.message) << c.file;
        }
    }
}

TEST (StemModel, ReadsTheSourceCountAndUsesAllButOneCore)
{
    const auto& models = stemModelFolder();
    for (int count : { 4, 6 })
    {
        StemModel model (models.getChildFile ("passthrough" + juce::String (count) + ".onnx"), count);
        EXPECT_EQ (model.sources, count);
        EXPECT_EQ (model.provider, "CPU");
        EXPECT_FALSE (model.accelerated);
        // One physical core is left free, with a floor of one thread. The table below tries the
        // rule with fixed numbers: 8 cores give 7 threads, while 1 core, or a reported 0, still
        // gives 1.
        EXPECT_EQ (model.intraOpThreads(), std::max (1, juce::SystemStats::getNumPhysicalCpus() - 1));
    }

    StemModel dynamic (models.getChildFile ("dynamic.onnx"), 4);
    EXPECT_EQ (dynamic.sources, 4);

    const std::pair<int, int> cores[] = { { 1, 1 }, { 2, 1 }, { 4, 3 }, { 8, 7 }, { 0, 1 } };
    for (auto [physical, threads] : cores)
        EXPECT_EQ (StemModel::intraOpThreadsFor (physical), threads) << physical << " cores";
}

TEST (StemModel, RunWritesIntoTheCallersBuffers)
{
    StemModel model (stemModelFolder().getChildFile ("passthrough6.onnx"), 6);
    Buffers b (6);
    // A ramp that restarts every 1000 values, from 0 up to 5.994, makes neighbouring places
    // differ, so a small offset error changes the result. Index 12345, for instance, holds 345 *
    // 0.006 = 2.07.
    for (size_t i = 0; i < b.spec.size(); ++i)
        b.spec[i] = (float) (i % 1000) * 0.006f;
    for (size_t i = 0; i < b.mix.size(); ++i)
        b.mix[i] = 0.5f;

    model.run (b.mix.data(), b.spec.data(), b.specOut.data(), b.waveOut.data());

    // Each source its own share of each channel: a source or plane read from the
    // wrong place would show here.
    const size_t all = b.spec.size(), plane = all / 4, length = b.mix.size() / 2;
    for (int s = 0; s < 6; ++s)
    {
        // The points touch each of the four planes. Dividing the index by the plane size gives 0
        // to 3, and halving that gives the channel: plane + 7 is plane 1, channel 0, while 2 *
        // plane + 99 is plane 2, channel 1.
        for (size_t i : { (size_t) 0, (size_t) 12345, plane + 7, 2 * plane + 99, all - 1 })
        {
            const auto share = (float) (stemSpectrumPart * stemShare (6, s, (int) (i / plane) / 2));
            EXPECT_FLOAT_EQ (b.specOut[(size_t) s * all + i], b.spec[i] * share) << "source " << s << ", value " << i;
        }
        for (int c = 0; c < 2; ++c)
        {
            // A source's share is divided between the two outputs: stemSpectrumPart goes to the
            // spectrum and the rest to the waveform, so the two parts add up to stemShare.
            const auto share = (float) ((1.0 - stemSpectrumPart) * stemShare (6, s, c));
            // The waveform output is ordered by source, then channel, then sample. One sample is
            // enough because the mix is constant.
            EXPECT_FLOAT_EQ (b.waveOut[((size_t) s * 2 + (size_t) c) * length + 100], 0.5f * share) << "source " << s;
        }
    }
}

TEST (StemModel, RunFailuresCarryTheRuntimeMessage)
{
    // Built outside the try block: this model loads, and its wrong names matter only when it runs.
    StemModel wrongNames (stemModelFolder().getChildFile ("wrong_names.onnx"), 4);
    Buffers b (4);
    try
    {
        wrongNames.run (b.mix.data(), b.spec.data(), b.specOut.data(), b.waveOut.data());
        FAIL() << "a model without a \"mix\" input must not run";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_TRUE (juce::String (e.what()).startsWith ("The stem model failed: ")) << e.what();
    }

    // The terminate flag stops every run until it is cleared.
    StemModel model (stemModelFolder().getChildFile ("passthrough4.onnx"), 4);
    model.setTerminate();
    EXPECT_THROW (model.run (b.mix.data(), b.spec.data(), b.specOut.data(), b.waveOut.data()), std::runtime_error);
    model.clearTerminate();
    EXPECT_NO_THROW (model.run (b.mix.data(), b.spec.data(), b.specOut.data(), b.waveOut.data()));
}

// Cancelling a split must not wait for a whole segment's inference: the flag set
// from another thread ends a run in flight.
TEST (StemModel, TerminateEndsARunInFlight)
{
    StemModel model (stemModelFolder().getChildFile ("slow.onnx"), 4);
    Buffers b (4);
    // Atomic because two threads use it at once. `message` needs no lock, as the worker writes it
    // and the test reads it only after join().
    std::atomic<bool> started { false };
    juce::String message;

    std::thread worker ([&]
    {
        started = true;
        try
        {
            model.run (b.mix.data(), b.spec.data(), b.specOut.data(), b.waveOut.data());
        }
        catch (const std::runtime_error& e)
        {
            message = e.what();
        }
    });

    while (! started)
        std::this_thread::yield();
    // `started` is set just before run() is entered, so this pause gives the worker time to get
    // into the inference. Setting the flag too early would test a run refused at its start, not
    // one in flight.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    model.setTerminate();
    worker.join();

    EXPECT_TRUE (message.startsWith ("The stem model failed: ")) << message;
    // Tells a run ended by the flag from some other failure with the same prefix.
    EXPECT_TRUE (message.containsIgnoreCase ("terminate")) << message;
}

// A machine without ONNX Runtime, or with one older than the program needs, must
// start and report the model as unloadable. Run in a child process, because the
// runtime is loaded once per process.
TEST (StemModel, MissingOrOldRuntimeIsAClearError)
{
    ScopedTempFolder temp;
    auto fake = temp / "libonnxruntime_old.so";
    auto source = temp / "old.c";
    // A fake library that exports only OrtGetApiBase. Its table has the runtime's two entries in
    // order, the API getter and the version text. The getter returns NULL whatever version is
    // asked for, as a runtime too old for its caller does.
    source.replaceWithText ("#include <stdint.h>\n#include <stddef.h>\n"
                            "static const void* getApi (uint32_t v) { (void) v; return NULL; }\n"
                            "static const char* version (void) { return \"1.16.0\"; }\n"
                            "static const struct { const void* (*a) (uint32_t); const char* (*b) (void); } base = { getApi, version };\n"
                            "const void* OrtGetApiBase (void) { return &base; }\n");
    // Needs a C compiler named cc on the test machine; without one the test stops here.
    ASSERT_EQ (runProgram ({ "cc", "-shared", "-fPIC", "-o", fake.getFullPathName(), source.getFullPathName() }), 0);

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto model = stemModelFolder().getChildFile ("passthrough4.onnx").getFullPathName();

    struct Case { juce::String library; juce::String expected; };
    const Case cases[] = {
        { fake.getFullPathName(), "Couldn't load the stem model: ONNX Runtime 1.16.0 is too old" },
        { (temp / "nothing-here.so").getFullPathName(), "Couldn't load the stem model: ONNX Runtime (libonnxruntime.so.1) isn't installed" },
    };

    for (const auto& c : cases)
    {
        // The child looks only where it is told: no cache folder, nothing beside it on the system path.
        ScopedEnv library ("ORVANTIS_ONNXRUNTIME", c.library);
        ScopedEnv cache ("XDG_CACHE_HOME", (temp / "empty-cache").getFullPathName());
        // The same model loads in the tests above, so a failure in the child points to the
        // runtime.
        ScopedEnv childModel ("ORVANTIS_TEST_CHILD_MODEL", model);
        juce::String output;
        // The filter picks one test that ordinary runs skip because of its DISABLED_ prefix. The
        // exit code is ignored; the printed text is what counts.
        runProgram ({ self, "--gtest_filter=StemModelChild.DISABLED_ReportsLoadFailure", "--gtest_also_run_disabled_tests" }, &output);
        EXPECT_TRUE (output.contains ("[message] " + c.expected)) << output;
    }
}

// Meant to run as the child of the test above. It prints the load error behind a "[message] "
// marker, so that the parent can find it among GoogleTest's own output.
TEST (StemModelChild, DISABLED_ReportsLoadFailure)
{
    const auto model = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_TEST_CHILD_MODEL", {});
    ASSERT_TRUE (model.isNotEmpty());
    std::printf ("[message] %s\n", buildError (juce::File (model), 4).toRawUTF8());
}
