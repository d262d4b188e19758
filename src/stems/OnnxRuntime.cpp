/*
 * Finds the ONNX Runtime shared library, opens it and copies the entries the program needs from
 * its C function table into a typed Api, once per process. The first call of runtime() enters
 * load(), which tries the paths of librarySearchPaths() in order, asks the library's entry point
 * for the table of apiVersion and hands it to makeApi(). A failure on the way leaves Runtime::api
 * null and puts the reason in Runtime::error, so callers must test api before they call through
 * it. Later failures arrive as status objects, which takeMessage() turns into text and frees.
 */
#include "stems/OnnxRuntime.h"

#include <dlfcn.h>

namespace orvantis::ort
{

namespace
{
    constexpr const char* libraryName = "libonnxruntime.so.1";
    constexpr const char* cachedVersion = "1.30.0";

    // Mirrors the struct that OrtGetApiBase returns: the order of the two pointers is the binary
    // layout and must not change.
    struct ApiBase
    {
        const void* (*getApi) (std::uint32_t version);
        const char* (*getVersionString)();
    };

    // Slot numbers of the C API table (stable across releases: entries are only appended).
    template <typename Fn>
    void bind (Fn& target, const void* const* table, int slot)
    {
        // The table is read as a plain array of pointers, so slot 9 is the tenth entry. Nothing
        // checks the cast: the signature declared in Api has to match the function in that slot,
        // or the call itself goes wrong.
        target = reinterpret_cast<Fn> (const_cast<void*> (table[slot]));
    }

    Api makeApi (const void* const* t)
    {
        Api a {};
        bind (a.getErrorMessage, t, 2);
        bind (a.createEnv, t, 3);
        bind (a.createSession, t, 7);
        bind (a.run, t, 9);
        bind (a.createSessionOptions, t, 10);
        bind (a.setGraphOptimizationLevel, t, 23);
        bind (a.setIntraOpNumThreads, t, 24);
        bind (a.sessionGetInputCount, t, 30);
        bind (a.sessionGetOutputCount, t, 31);
        bind (a.sessionGetOutputTypeInfo, t, 34);
        bind (a.createRunOptions, t, 39);
        bind (a.runOptionsSetTerminate, t, 46);
        bind (a.runOptionsUnsetTerminate, t, 47);
        bind (a.createTensorWithDataAsOrtValue, t, 49);
        bind (a.getTensorMutableData, t, 51);
        bind (a.castTypeInfoToTensorInfo, t, 55);
        bind (a.getDimensionsCount, t, 61);
        bind (a.getDimensions, t, 62);
        bind (a.createCpuMemoryInfo, t, 69);
        bind (a.releaseEnv, t, 92);
        bind (a.releaseStatus, t, 93);
        bind (a.releaseMemoryInfo, t, 94);
        bind (a.releaseSession, t, 95);
        bind (a.releaseValue, t, 96);
        bind (a.releaseRunOptions, t, 97);
        bind (a.releaseTypeInfo, t, 98);
        bind (a.releaseSessionOptions, t, 100);
        bind (a.setLanguageProjection, t, 145);
        return a;
    }

    Runtime load()
    {
        Runtime r;
        void* handle = nullptr;
        juce::String lastError;

        // The first library that opens wins. One that exists but won't open doesn't end the
        // search; its reason is kept until a later failure replaces it.
        for (auto& path : librarySearchPaths())
        {
            // The bare name goes to the dynamic linker's own search; paths must exist.
            if (path.containsChar ('/') && ! juce::File (path).existsAsFile())
                continue;

            // RTLD_NOW resolves the functions the library needs here, so a missing dependency
            // fails at this point and not in the middle of a split. RTLD_LOCAL keeps its symbols
            // from being used by libraries loaded later.
            handle = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
            if (handle != nullptr)
                break;

            if (auto* e = dlerror())
                lastError = e;
        }

        if (handle == nullptr)
        {
            r.error = "ONNX Runtime (" + juce::String (libraryName) + ") isn't installed; run scripts/fetch-onnxruntime.sh.";
            if (lastError.isNotEmpty())
                r.error << " (" << lastError << ")";
            return r;
        }

        auto* getBase = reinterpret_cast<const ApiBase* (*)()> (dlsym (handle, "OrtGetApiBase"));
        const ApiBase* base = getBase != nullptr ? getBase() : nullptr;

        if (base == nullptr)
        {
            r.error = juce::String (libraryName) + " isn't an ONNX Runtime library.";
            return r;  // the handle stays open: unloading a half-understood library gains nothing
        }

        const juce::String version = base->getVersionString != nullptr ? juce::String (base->getVersionString()) : juce::String();
        // The library answers null for an API version it doesn't know: a 1.21 runtime asked for
        // version 22 ends in the error below.
        auto* table = static_cast<const void* const*> (base->getApi (apiVersion));

        if (table == nullptr)
        {
            r.error = "ONNX Runtime " + (version.isNotEmpty() ? version : juce::String ("(unknown version)"))
                      + " is too old; version 1." + juce::String ((int) apiVersion) + " or newer is needed.";
            return r;
        }

        // Static, because the Runtime returned here keeps only a pointer to it. The library handle
        // is never closed, so the copied function pointers stay valid until exit.
        static Api api = makeApi (table);
        r.api = &api;
        r.version = version;
        return r;
    }
}

juce::StringArray librarySearchPaths()
{
    juce::StringArray paths;

    // An override that names a missing file is skipped by load() and the search goes on with the
    // places below.
    auto overridePath = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_ONNXRUNTIME", {});
    if (overridePath.isNotEmpty())
        paths.add (overridePath);

    auto exeFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    paths.add (exeFolder.getChildFile (libraryName).getFullPathName());
    paths.add (exeFolder.getChildFile ("lib").getChildFile (libraryName).getFullPathName());

    // Only an absolute XDG_CACHE_HOME counts. When it is unset or relative, the path becomes
    // ~/.cache/orvantis/onnxruntime-1.30.0/libonnxruntime.so.1.
    auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    auto cache = cacheHome.startsWithChar ('/') ? juce::File (cacheHome)
                                                : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    paths.add (cache.getChildFile ("orvantis")
                    .getChildFile ("onnxruntime-" + juce::String (cachedVersion))
                    .getChildFile (libraryName)
                    .getFullPathName());

    paths.add (libraryName);
    return paths;
}

const Runtime& runtime()
{
    // Initialised once even when several threads arrive together. A failed load is kept as well,
    // so a library installed later is found only after a restart.
    static const Runtime r = load();
    return r;
}

juce::String takeMessage (const Api& api, OrtStatus* status)
{
    if (status == nullptr)
        return {};

    // The text belongs to the status, so it is copied before the status is released.
    juce::String message (juce::CharPointer_UTF8 (api.getErrorMessage (status)));
    api.releaseStatus (status);
    return message;
}

} // namespace orvantis::ort
