#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/*  ONNX Runtime, reached through its C API table without the official header.
    The shared library is opened with dlopen on first use, so a machine without
    it still starts and only stem separation reports the runtime as missing. */

namespace orvantis::ort
{

struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtMemoryInfo;
struct OrtValue;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;

/** The API version the program is written against; older runtimes are refused. */
constexpr std::uint32_t apiVersion = 22;

enum : int
{
    loggingError = 3,
    elementFloat = 1,
    allocatorArena = 1,
    memoryDefault = 0,
    graphOptimiseAll = 99,
    projectionCpp = 1
};

/** Typed entries of the API table that the program uses. */
struct Api
{
    const char* (*getErrorMessage) (const OrtStatus*);
    OrtStatus* (*createEnv) (int level, const char* logId, OrtEnv** out);
    OrtStatus* (*createSession) (const OrtEnv*, const char* path, const OrtSessionOptions*, OrtSession** out);
    OrtStatus* (*run) (OrtSession*, const OrtRunOptions*, const char* const* inputNames, const OrtValue* const* inputs,
                       std::size_t inputCount, const char* const* outputNames, std::size_t outputCount, OrtValue** outputs);
    OrtStatus* (*createSessionOptions) (OrtSessionOptions** out);
    OrtStatus* (*setGraphOptimizationLevel) (OrtSessionOptions*, int level);
    OrtStatus* (*setIntraOpNumThreads) (OrtSessionOptions*, int threads);
    OrtStatus* (*sessionGetInputCount) (const OrtSession*, std::size_t* out);
    OrtStatus* (*sessionGetOutputCount) (const OrtSession*, std::size_t* out);
    OrtStatus* (*sessionGetOutputTypeInfo) (const OrtSession*, std::size_t index, OrtTypeInfo** out);
    OrtStatus* (*createRunOptions) (OrtRunOptions** out);
    OrtStatus* (*runOptionsSetTerminate) (OrtRunOptions*);
    OrtStatus* (*runOptionsUnsetTerminate) (OrtRunOptions*);
    OrtStatus* (*createTensorWithDataAsOrtValue) (const OrtMemoryInfo*, void* data, std::size_t bytes, const std::int64_t* shape,
                                                  std::size_t shapeLength, int elementType, OrtValue** out);
    OrtStatus* (*getTensorMutableData) (OrtValue*, void** out);
    OrtStatus* (*castTypeInfoToTensorInfo) (const OrtTypeInfo*, const OrtTensorTypeAndShapeInfo** out);
    OrtStatus* (*getDimensionsCount) (const OrtTensorTypeAndShapeInfo*, std::size_t* out);
    OrtStatus* (*getDimensions) (const OrtTensorTypeAndShapeInfo*, std::int64_t* dims, std::size_t length);
    OrtStatus* (*createCpuMemoryInfo) (int allocatorType, int memoryType, OrtMemoryInfo** out);
    void (*releaseEnv) (OrtEnv*);
    void (*releaseStatus) (OrtStatus*);
    void (*releaseMemoryInfo) (OrtMemoryInfo*);
    void (*releaseSession) (OrtSession*);
    void (*releaseValue) (OrtValue*);
    void (*releaseRunOptions) (OrtRunOptions*);
    void (*releaseTypeInfo) (OrtTypeInfo*);
    void (*releaseSessionOptions) (OrtSessionOptions*);
    OrtStatus* (*setLanguageProjection) (const OrtEnv*, int projection);
};

/** The loaded runtime, or why there is none. Loaded once per process. */
struct Runtime
{
    const Api* api = nullptr;   // null when unavailable
    juce::String version;       // "1.30.0"; empty when unavailable
    juce::String error;         // user-facing reason when unavailable
};

/** Loads the runtime on the first call and returns it. Any thread. */
const Runtime& runtime();

/** Where the runtime library is looked for, in order: the file named by
    ORVANTIS_ONNXRUNTIME, beside the executable, the per-user cache folder that
    scripts/fetch-onnxruntime.sh fills, then the system's library path. */
juce::StringArray librarySearchPaths();

/** Turns a non-null status into its message and releases it. */
juce::String takeMessage (const Api& api, OrtStatus* status);

} // namespace orvantis::ort
