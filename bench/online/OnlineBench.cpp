// Catalogue client figures:
// - a 100 MB download over HTTPS on loopback (a local test server with a
//   throwaway CA). Goal on one core: at least 30 MB/s, peak memory growth
//   under 10 MB (the body streams through fixed buffers);
// - parseArchiveItem of a generated 4 MB item metadata with 12,000 files.
//   Goal: under 100 ms.

#include "support/BenchServer.h"
#include "support/BenchSupport.h"

#include "library/JsonReader.h"
#include "online/OnlineMusic.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace orvantis;

namespace
{
// Routes for a local HTTPS server answering /big.bin with `mib` MiB of distinct bytes.
juce::var bigFileRoutes (int mib)
{
    // One random MiB is made and the route asks for it `mib` times, so the description carries
    // about 1.3 MiB of Base64 instead of the whole body. The size check after the download
    // confirms the repeats.
    juce::MemoryBlock block (1024 * 1024);
    juce::Random r (5);
    r.fillBitsRandomly (block.getData(), block.getSize());
    // The raw pointers need no delete: `DynamicObject` is reference counted, and wrapping each one
    // in a `juce::var` below takes hold of it.
    auto* route = new juce::DynamicObject();
    route->setProperty ("body_b64", juce::Base64::toBase64 (block.getData(), block.getSize()));
    route->setProperty ("repeat", mib);
    route->setProperty ("chunk_size", 65536);
    auto* small = new juce::DynamicObject();
    small->setProperty ("body", "warm-up");
    auto* routes = new juce::DynamicObject();
    routes->setProperty ("/big.bin", juce::var (route));
    routes->setProperty ("/small.bin", juce::var (small));
    return juce::var (routes);
}

// Resident set size now, in megabytes.
double residentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        // The second field of `statm` is the resident size in pages. With 4,096-byte pages, 2,560
        // of them give 10 MB. If the file cannot be opened or read, the result is 0.
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// The highest resident size while it runs, sampled every 2 ms.
struct ResidentPeak
{
    std::atomic<bool> stop { false };
    std::atomic<double> peak { 0.0 };
    // Has to stay the last member. The thread starts while the struct is being constructed and
    // uses `stop` and `peak` at once, and members are initialised in the order they are declared.
    std::thread sampler { [this]
    {
        while (! stop)
        {
            // This thread is the sole writer of `peak`, so a separate compare and store cannot
            // lose a higher value.
            const auto now = residentMB();
            if (now > peak)
                peak = now;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    } };

    // Has to be called once before the struct is destroyed, because destroying a `std::thread`
    // that was not joined ends the program. Joining before the read also means that the last
    // sample is included.
    double finish()
    {
        stop = true;
        sampler.join();
        return peak;
    }
};

juce::String generatedItem (int numFiles)
{
    // Three copies per recording (the uploaded FLAC, the derived MP3 and its
    // spectrogram), with the checksums and sizes the archive lists per file.
    juce::Random r (11);
    juce::String json;
    // Reserves more than the expected 4 MB up front, so the many small appends do not keep
    // reallocating the text.
    json.preallocateBytes (5 * 1024 * 1024);
    json << R"({"created": 1700000000, "metadata": {"identifier": "bench_item", "title": "Bench Item", )"
         << R"("licenseurl": "https://creativecommons.org/licenses/by-sa/4.0/"}, "files": [)";
    // Draws from the same generator by reference, so checksums differ from file to file yet repeat
    // from run to run.
    auto hex = [&r] (int digits)
    {
        juce::String s;
        for (int i = 0; i < digits; ++i)
            s += "0123456789abcdef"[r.nextInt (16)];
        return s;
    };
    const char* formats[] = { "Flac", "VBR MP3", "PNG" };
    const char* extensions[] = { "flac", "mp3", "png" };
    for (int i = 0; i < numFiles; ++i)
    {
        // Three consecutive files share a recording. File 301 is recording 100, copy 1, named
        // "disc 2/00100 Track title number 100.mp3" and marked as a derivative.
        const int recording = i / 3, copy = i % 3;
        if (i > 0)
            json << ",";
        json << R"({"name": "disc )" << (recording / 100 + 1) << "/" << juce::String (recording).paddedLeft ('0', 5)
             << " Track title number " << recording << "." << extensions[copy]
             << R"(", "source": ")" << (copy == 0 ? "original" : "derivative")
             << R"(", "format": ")" << formats[copy]
             << R"(", "title": "Track title number )" << recording
             << R"(", "creator": "Bench Artist", "track": ")" << (r.nextInt (40) + 1) << "/40"
             << R"(", "length": ")" << (r.nextInt (9) + 1) << ":" << juce::String (r.nextInt (60)).paddedLeft ('0', 2)
             << R"(", "mtime": ")" << (1600000000 + r.nextInt (100000000))
             << R"(", "size": ")" << (1000000 + r.nextInt (50000000))
             << R"(", "md5": ")" << hex (32) << R"(", "crc32": ")" << hex (8) << R"(", "sha1": ")" << hex (40) << "\"}";
    }
    json << "]}";
    return json;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orvantis-online-bench", {}, false);
    folder.createDirectory();
    int status = 0;

        {
        constexpr int mib = 100;
        bench::LocalHttpsServer server (folder.getChildFile ("server"), bigFileRoutes (mib));
        // A server that failed to start sets the exit code, but the parsing part below still runs.
        if (server.port <= 0)
        {
            std::fprintf (stderr, "the HTTPS test server did not start\n");
            status = 1;
        }
        else
        {
            const auto url = "https://127.0.0.1:" + juce::String (server.port) + "/big.bin";
            const auto target = folder.getChildFile ("big.bin");

            // Warm-up: TLS libraries loaded and initialised outside the measurement.
            OnlineMusic::fetchData ("https://127.0.0.1:" + juce::String (server.port) + "/small.bin", 20000);

            // The baseline is read after the server start and the warm-up, so memory they took in
            // this process is not counted as growth by the download.
            const auto resident0 = residentMB();
            ResidentPeak peak;
            const auto c0 = bench::threadCpuSeconds();
            const auto w0 = bench::wallSeconds();
            // The error is caught here so that control still reaches `finish()`, which has to join
            // the sampler.
            try
            {
                OnlineMusic::download (url, target, 0, {});
            }
            catch (const OnlineMusicError& e)
            {
                std::fprintf (stderr, "download failed: %s\n", e.what());
                status = 1;
            }
            // Both clocks are read before `finish()`, so waiting for the sampler to wake and stop
            // does not count as download time.
            const auto wall = bench::wallSeconds() - w0;
            const auto cpu = bench::threadCpuSeconds() - c0;
            const auto peakMB = peak.finish();
            // Throughput uses decimal megabytes: 100 MiB is 104.86 MB, so a download of 3 s is
            // reported as about 35 MB/s. The memory figures divide by 1024 * 1024 instead.
            const auto megabytes = (double) target.getSize() / 1.0e6;
            // Compares against the exact byte count, so a truncated body fails the run even if no
            // exception was thrown.
            if (target.getSize() != (juce::int64) mib * 1024 * 1024)
            {
                std::fprintf (stderr, "downloaded %lld bytes\n", (long long) target.getSize());
                status = 1;
            }
            bench::report ("download 100 MiB over HTTPS, throughput (goal >= 30)", megabytes / wall, "MB/s");
            bench::report ("download 100 MiB over HTTPS, throughput per CPU second of the downloading thread", megabytes / cpu, "MB/s");
            bench::report ("download 100 MiB over HTTPS, peak memory growth (goal < 10)", peakMB - resident0, "MB");
            target.deleteFile();
        }
    }

    {
        const auto body = generatedItem (12000);
        OnlineTrack item;
        item.id = "bench_item";
        item.artist = "Bench Artist";

        std::vector<double> wall, cpu;
        size_t tracks = 0;
        for (int rep = 0; rep < 5; ++rep)
        {
            const auto c0 = bench::threadCpuSeconds();
            const auto w0 = bench::wallSeconds();
            // The count is overwritten on each pass, and the check below looks at the last one.
            // Wall and CPU time are kept apart, so time spent waiting shows up as a gap between
            // their medians.
            tracks = OnlineMusic::parseArchiveItem (body, item).size();
            wall.push_back ((bench::wallSeconds() - w0) * 1000.0);
            cpu.push_back ((bench::threadCpuSeconds() - c0) * 1000.0);
        }
        // The three copies of a recording are expected to come back as one track: 12,000 / 3 =
        // 4,000.
        if (tracks != 4000)
        {
            std::fprintf (stderr, "parsed %d tracks, expected 4000\n", (int) tracks);
            status = 1;
        }
        bench::report ("archive item size", (double) body.getNumBytesAsUTF8() / (1024.0 * 1024.0), "MB");
        {
            // Parses the same text into a plain `juce::var`, which shows how much of the
            // `parseArchiveItem` time goes into reading JSON. It is a single pass rather than a
            // median.
            const auto c0 = bench::threadCpuSeconds();
            juce::var parsed;
            parseJson (body.toRawUTF8(), parsed, 64);
            bench::report ("JSON parse alone of that item, CPU", (bench::threadCpuSeconds() - c0) * 1000.0, "ms");
        }
        bench::report ("parseArchiveItem, 12,000 files, median (goal < 100)", bench::percentile (wall, 50), "ms");
        bench::report ("parseArchiveItem, 12,000 files, CPU median", bench::percentile (cpu, 50), "ms");
    }

    // The server works in a subfolder of this one and was destroyed at the end of its own block,
    // so the folder is no longer in use by it here.
    folder.deleteRecursively();
    return status;
}
