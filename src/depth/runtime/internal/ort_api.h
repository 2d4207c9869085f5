// The part of ONNX Runtime's C API that the depth runtime calls, declared here from the API's
// published layout. The library hands out one table of function pointers (`OrtApi`) through its
// only exported symbol, OrtGetApiBase; the table only ever grows at its end, so an entry's place
// never changes and a table of a newer library serves an older request. Each entry below names its
// place in that table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuvra::depth::ort {

// Opaque objects of the runtime.
struct OrtStatus;
struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtRunOptions;
struct OrtValue;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtMemoryInfo;
struct OrtAllocator;
struct OrtApi;

// The API version this program asks for: every entry below exists from it on.
inline constexpr std::uint32_t kRequestedApiVersion = 3;

enum OrtLoggingLevel : int { kLogVerbose = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogFatal = 4 };
enum ElementType : int { kElementFloat = 1, kElementFloat16 = 10 };
enum ValueType : int { kValueTensor = 1 };
enum AllocatorType : int { kArenaAllocator = 1 };
enum MemType : int { kMemTypeDefault = 0 };

using LoggingFunction = void (*)(void* param, OrtLoggingLevel severity, const char* category, const char* logid,
                                 const char* code_location, const char* message);

// The two entries of the versionless base that OrtGetApiBase returns.
struct OrtApiBase {
    const OrtApi* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};
using GetApiBaseFunction = const OrtApiBase* (*)();

// The entries used, typed, with their places in the table.
struct Api {
    const char* (*GetErrorMessage)(const OrtStatus*);                                        // 2
    OrtStatus* (*CreateEnvWithCustomLogger)(LoggingFunction, void*, OrtLoggingLevel, const char*,
                                            OrtEnv**);                                       // 4
    OrtStatus* (*DisableTelemetryEvents)(const OrtEnv*);                                     // 6
    OrtStatus* (*CreateSession)(const OrtEnv*, const char*, const OrtSessionOptions*, OrtSession**);  // 7
    OrtStatus* (*Run)(OrtSession*, const OrtRunOptions*, const char* const*, const OrtValue* const*, std::size_t,
                      const char* const*, std::size_t, OrtValue**);                          // 9
    OrtStatus* (*CreateSessionOptions)(OrtSessionOptions**);                                 // 10
    OrtStatus* (*SessionGetInputCount)(const OrtSession*, std::size_t*);                     // 30
    OrtStatus* (*SessionGetOutputCount)(const OrtSession*, std::size_t*);                    // 31
    OrtStatus* (*SessionGetInputTypeInfo)(const OrtSession*, std::size_t, OrtTypeInfo**);    // 33
    OrtStatus* (*SessionGetOutputTypeInfo)(const OrtSession*, std::size_t, OrtTypeInfo**);   // 34
    OrtStatus* (*SessionGetInputName)(const OrtSession*, std::size_t, OrtAllocator*, char**);   // 36
    OrtStatus* (*SessionGetOutputName)(const OrtSession*, std::size_t, OrtAllocator*, char**);  // 37
    OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void*, std::size_t, const std::int64_t*,
                                                 std::size_t, ElementType, OrtValue**);      // 49
    OrtStatus* (*GetTensorMutableData)(OrtValue*, void**);                                   // 51
    OrtStatus* (*CastTypeInfoToTensorInfo)(const OrtTypeInfo*, const OrtTensorTypeAndShapeInfo**);  // 55
    OrtStatus* (*GetOnnxTypeFromTypeInfo)(const OrtTypeInfo*, ValueType*);                   // 56
    OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo*, ElementType*);      // 60
    OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo*, std::size_t*);        // 61
    OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo*, std::int64_t*, std::size_t);  // 62
    OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo*, std::size_t*);   // 64
    OrtStatus* (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo**);       // 65
    OrtStatus* (*CreateCpuMemoryInfo)(AllocatorType, MemType, OrtMemoryInfo**);              // 69
    OrtStatus* (*AllocatorFree)(OrtAllocator*, void*);                                       // 76
    OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator**);                            // 78
    void (*ReleaseEnv)(OrtEnv*);                                                              // 92
    void (*ReleaseStatus)(OrtStatus*);                                                        // 93
    void (*ReleaseMemoryInfo)(OrtMemoryInfo*);                                                // 94
    void (*ReleaseSession)(OrtSession*);                                                      // 95
    void (*ReleaseValue)(OrtValue*);                                                          // 96
    void (*ReleaseTypeInfo)(OrtTypeInfo*);                                                    // 98
    void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);                        // 99
    void (*ReleaseSessionOptions)(OrtSessionOptions*);                                        // 100
    OrtStatus* (*AddFreeDimensionOverrideByName)(OrtSessionOptions*, const char*, std::int64_t);  // 124
    OrtStatus* (*GetAvailableProviders)(char***, int*);                                      // 125
    OrtStatus* (*ReleaseAvailableProviders)(char**, int);                                    // 126
};

// Fills `api` from the table `table` returned by GetApi.
void bind_api(const OrtApi* table, Api& api);

}  // namespace nuvra::depth::ort
