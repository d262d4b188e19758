/*
 * Loads a stem separation model into an ONNX Runtime CPU session and runs it on buffers the caller
 * owns. The constructor gathers the runtime objects, creates the session, then reads the stem
 * count from the model's second output and refuses a file whose shape or count doesn't fit. run()
 * wraps the caller's arrays as tensors without copying them, and setTerminate() and
 * clearTerminate() act on the run options that it passes along. Sessions share one process-wide
 * environment, which counts them so that it isn't released under a live one. Failures in loading
 * and running are thrown as std::runtime_error with a readable message.
 */
#include "stems/StemModel.h"

#include "stems/DemucsSeparator.h"
#include "stems/OnnxRuntime.h"

#include <array>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace orvantis::ort;

namespace
{
    /** One environment per process, shared by every session. It is released when
        the program exits, so the runtime's own bookkeeping is freed too, unless a
        session still lives then (one on a thread that outlives main): a session
        must never outlive its environment. */
    class SharedEnv
    {
    public:
        static SharedEnv& instance()
        {
            static SharedEnv shared;
            return shared;
        }

        /** The environment (made on the first call), with one more session counted
            against it; null with the reason in `error` when it cannot be made. Any thread. */
        OrtEnv* acquire (const Api& api, juce::String& error)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Creation is tried once per process. After a failure, later calls return the stored
            // reason without asking the runtime again.
            if (env == nullptr && ! tried)
            {
                tried = true;
                if (auto* s = api.createEnv (loggingError, "Orvantis", &env))
                {
                    env = nullptr;
                    failure = takeMessage (api, s);
                }
                else
                {
                    // Kept for the destructor, which has no Api passed to it.
                    owner = &api;
                    if (auto* p = api.setLanguageProjection (env, projectionCpp))
                        takeMessage (api, p);  // only a label in the runtime's telemetry; harmless to miss
                }
            }
            if (env == nullptr)
            {
                error = failure;
                return nullptr;
            }
            // Counted before the caller has a session, so the count must be given back even when
            // creating that session fails.
            ++sessions;
            return env;
        }

        /** A session counted by `acquire` has been released. Any thread. */
        void release() noexcept
        {
            const std::lock_guard<std::mutex> lock (mutex);
            --sessions;
        }

    private:
        SharedEnv() = default;

        // Made after the runtime library was loaded, so this runs before the
        // library's own static objects go.
        ~SharedEnv()
        {
            // With a session still counted, the environment is deliberately left unreleased, since
            // that session goes on using it.
            const std::lock_guard<std::mutex> lock (mutex);
            if (env != nullptr && sessions == 0)
                owner->releaseEnv (env);
        }

        std::mutex mutex;
        const Api* owner = nullptr;
        OrtEnv* env = nullptr;
        juce::String failure;
        bool tried = false;
        int sessions = 0;
    };
}

// Owns the runtime objects of one model. StemModel holds it by unique_ptr, so if the constructor
// throws halfway, this destructor still runs and releases what had been made; the null checks are
// there for that case.
struct StemModel::Runtime
{
    const Api* api = nullptr;
    OrtSession* session = nullptr;
    OrtRunOptions* runOptions = nullptr;
    OrtMemoryInfo* memoryInfo = nullptr;
    bool countedByEnv = false;

    ~Runtime()
    {
        if (api == nullptr)
            return;
        if (memoryInfo != nullptr) api->releaseMemoryInfo (memoryInfo);
        if (runOptions != nullptr) api->releaseRunOptions (runOptions);
        if (session != nullptr)    api->releaseSession (session);
        // Comes after releaseSession(), so the count falls only once the session is really gone.
        if (countedByEnv)
            SharedEnv::instance().release();
    }
};

namespace
{
    const juce::String notTheExport = "The stem model file isn't the HTDemucs export Orvantis expects (tools/convert_htdemucs_onnx).";

    [[noreturn]] void failLoad (const juce::String& why)
    {
        throw std::runtime_error (("Couldn't load the stem model: " + why).toStdString());
    }

    const Api& loadedApi()
    {
        const auto& rt = orvantis::ort::runtime();
        if (rt.api == nullptr)
            failLoad (rt.error);
        return *rt.api;
    }

    // Throws the load failure for a non-null status.
    void checkLoad (const Api& api, OrtStatus* status)
    {
        if (status != nullptr)
            failLoad (takeMessage (api, status));
    }

    // Frees the options when the constructor ends or throws; they are needed only until the
    // session has been created.
    struct SessionOptions
    {
        const Api& api;
        OrtSessionOptions* options = nullptr;
        ~SessionOptions() { if (options != nullptr) api.releaseSessionOptions (options); }
    };

    // Also keeps alive the tensor description taken from `info`, which is borrowed and must not be
    // used after this is released.
    struct TypeInfo
    {
        const Api& api;
        OrtTypeInfo* info = nullptr;
        ~TypeInfo() { if (info != nullptr) api.releaseTypeInfo (info); }
    };
}

int StemModel::intraOpThreadsFor (int physicalCores) noexcept
{
    // Leaves one physical core for the rest of the program: 8 cores give 7 threads, while 1 core,
    // or a count of 0, gives 1.
    return juce::jmax (1, physicalCores - 1);
}

juce::String StemModel::runtimeVersion()
{
    return orvantis::ort::runtime().version;
}

StemModel::StemModel (const juce::File& modelFile, int stemCount)
    : runtime (std::make_unique<Runtime>())
{
    // A missing model is the more useful message, whatever the runtime's state.
    if (! modelFile.existsAsFile())
        throw std::runtime_error ("The stem separation model isn't installed.");

    const auto& api = loadedApi();
    runtime->api = &api;
    // setTerminate() and clearTerminate() work through these options, so they are made once here
    // and reused by each run().
    checkLoad (api, api.createRunOptions (&runtime->runOptions));
    checkLoad (api, api.createCpuMemoryInfo (allocatorArena, memoryDefault, &runtime->memoryInfo));

    SessionOptions options { api };
    checkLoad (api, api.createSessionOptions (&options.options));
    checkLoad (api, api.setGraphOptimizationLevel (options.options, graphOptimiseAll));
    threads = intraOpThreadsFor (juce::SystemStats::getNumPhysicalCpus());
    checkLoad (api, api.setIntraOpNumThreads (options.options, threads));
    provider = "CPU";

    juce::String envError;
    auto* env = SharedEnv::instance().acquire (api, envError);
    if (env == nullptr)
        failLoad (envError);
    // Set before createSession(), which may throw: the destructor of Runtime then still gives the
    // count back.
    runtime->countedByEnv = true;
    checkLoad (api, api.createSession (env, modelFile.getFullPathName().toRawUTF8(), options.options, &runtime->session));

    std::size_t inputs = 0, outputs = 0;
    checkLoad (api, api.sessionGetInputCount (runtime->session, &inputs));
    checkLoad (api, api.sessionGetOutputCount (runtime->session, &outputs));
    // run() binds two inputs and two outputs, so any other number can't be the expected export.
    if (inputs != 2 || outputs != 2)
        throw std::runtime_error (notTheExport.toStdString());

    {
        TypeInfo type { api };
        // Index 1 is the second output. run() gives the waveform the shape { 1, stems, 2, samples
        // }, so a tensor of rank 4 is expected, with the stem count in dims[1].
        checkLoad (api, api.sessionGetOutputTypeInfo (runtime->session, 1, &type.info));
        const OrtTensorTypeAndShapeInfo* tensor = nullptr;  // borrowed from `type`
        checkLoad (api, api.castTypeInfoToTensorInfo (type.info, &tensor));
        if (tensor == nullptr)
            failLoad ("the second output isn't a tensor.");

        std::size_t rank = 0;
        checkLoad (api, api.getDimensionsCount (tensor, &rank));
        if (rank == 4)
        {
            std::array<std::int64_t, 4> dims {};
            checkLoad (api, api.getDimensions (tensor, dims.data(), dims.size()));
            // A dimension that isn't fixed in the model is reported as a negative number and is
            // not taken as a count. The cap keeps the narrowing to int honest: 2^32 + 4 would
            // otherwise shrink to 4 and pass the check below, but becomes 1048576 and is refused.
            if (dims[1] > 0)
                sources = (int) juce::jmin<std::int64_t> (dims[1], 1 << 20);
        }
    }

    if (sources != 4 && sources != 6)
        throw std::runtime_error (notTheExport.toStdString());

    // The count read from the file decides how large the output buffers of run() must be, so a
    // caller expecting another number is stopped here and not at the first run.
    if (stemCount != sources)
        throw std::runtime_error ((modelFile.getFileName() + " separates " + juce::String (sources)
                                   + " stems, not " + juce::String (stemCount) + ".").toStdString());
}

StemModel::~StemModel() = default;

// Asks a run that is using these options to stop; that run() then throws. The request stays set,
// so later runs fail too until clearTerminate() is called. takeMessage() is used here only to free
// a possible status; its text is dropped.
void StemModel::setTerminate()
{
    if (runtime != nullptr && runtime->api != nullptr && runtime->runOptions != nullptr)
        takeMessage (*runtime->api, runtime->api->runOptionsSetTerminate (runtime->runOptions));
}

void StemModel::clearTerminate()
{
    if (runtime != nullptr && runtime->api != nullptr && runtime->runOptions != nullptr)
        takeMessage (*runtime->api, runtime->api->runOptionsUnsetTerminate (runtime->runOptions));
}

// The buffers must hold, in floats, 2 * L for `mix`, 4 * F * T for `spec`, S * 4 * F * T for
// `specOut` and S * 2 * L for `waveOut`. With 4 stems, `waveOut` is therefore 8 * L floats, or 32
// * L bytes. The arrays are used in place, so they must stay valid until the call returns.
void StemModel::run (const float* mix, const float* spec, float* specOut, float* waveOut)
{
    using Sep = orvantis::DemucsSeparator;
    const auto& api = *runtime->api;
    const std::int64_t S = sources, L = Sep::segmentLength, F = Sep::bins, T = Sep::frames;

    const std::int64_t mixShape[] = { 1, 2, L };
    const std::int64_t specShape[] = { 1, 4, F, T };
    const std::int64_t specOutShape[] = { 1, S, 4, F, T };
    const std::int64_t waveOutShape[] = { 1, S, 2, L };

    // Releases the tensor wrappers on return and on a throw alike, including when only some were
    // made. The sample data stays with the caller, because the wrappers only refer to it.
    struct Values
    {
        const Api& api;
        std::array<OrtValue*, 4> v {};
        ~Values() { for (auto* x : v) if (x != nullptr) api.releaseValue (x); }
    } values { api };

    auto fail = [&api] (OrtStatus* s)
    {
        throw std::runtime_error (("The stem model failed: " + takeMessage (api, s)).toStdString());
    };

    auto wrap = [&] (const float* data, std::int64_t count, const std::int64_t* shape, std::size_t rank, OrtValue** out)
    {
        // The runtime never writes an input tensor; the API just has no const overload.
        if (auto* s = api.createTensorWithDataAsOrtValue (runtime->memoryInfo, const_cast<float*> (data),
                                                          (std::size_t) count * sizeof (float), shape, rank,
                                                          elementFloat, out))
            fail (s);
    };

    // Slots 0 and 1 are the inputs, 2 and 3 the outputs. Each count is the product of its shape,
    // so a change to a shape above has to be made here as well.
    wrap (mix, 2 * L, mixShape, 3, &values.v[0]);
    wrap (spec, 4 * F * T, specShape, 4, &values.v[1]);
    wrap (specOut, S * 4 * F * T, specOutShape, 5, &values.v[2]);
    wrap (waveOut, S * 2 * L, waveOutShape, 4, &values.v[3]);

    // The runtime matches tensors by name, so these must be the names in the model file, and each
    // array must keep the order of its name list.
    const char* inputNames[] = { "mix", "spec" };
    const char* outputNames[] = { "spec_out", "wave_out" };
    const OrtValue* inputs[] = { values.v[0], values.v[1] };
    // Non-null entries tell the runtime to write into these tensors; with null ones it would
    // allocate its own.
    OrtValue* outputs[] = { values.v[2], values.v[3] };

    if (auto* s = api.run (runtime->session, runtime->runOptions, inputNames, inputs, 2, outputNames, 2, outputs))
        fail (s);

    // Outputs are written in place; a runtime that put its own buffer behind a value
    // would leave ours untouched, which must not pass as a result.
    for (int i = 0; i < 2; ++i)
    {
        void* data = nullptr;
        if (auto* s = api.getTensorMutableData (outputs[i], &data))
            fail (s);
        // Comparing addresses is enough: if the tensor still points at the caller's array, the
        // results were written there.
        if (data != (i == 0 ? (void*) specOut : (void*) waveOut))
            throw std::runtime_error ("The stem model failed: the outputs weren't written in place.");
    }
}
