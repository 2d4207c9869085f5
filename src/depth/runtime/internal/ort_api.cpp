#include "depth/runtime/internal/ort_api.h"

namespace nuvra::depth::ort {
namespace {

template <class Function>
void take(const void* const* entries, std::size_t place, Function& slot) {
    slot = reinterpret_cast<Function>(const_cast<void*>(entries[place]));
}

}  // namespace

void bind_api(const OrtApi* table, Api& api) {
    const auto* entries = reinterpret_cast<const void* const*>(table);
    take(entries, 2, api.GetErrorMessage);
    take(entries, 4, api.CreateEnvWithCustomLogger);
    take(entries, 6, api.DisableTelemetryEvents);
    take(entries, 7, api.CreateSession);
    take(entries, 9, api.Run);
    take(entries, 10, api.CreateSessionOptions);
    take(entries, 30, api.SessionGetInputCount);
    take(entries, 31, api.SessionGetOutputCount);
    take(entries, 33, api.SessionGetInputTypeInfo);
    take(entries, 34, api.SessionGetOutputTypeInfo);
    take(entries, 36, api.SessionGetInputName);
    take(entries, 37, api.SessionGetOutputName);
    take(entries, 49, api.CreateTensorWithDataAsOrtValue);
    take(entries, 51, api.GetTensorMutableData);
    take(entries, 55, api.CastTypeInfoToTensorInfo);
    take(entries, 56, api.GetOnnxTypeFromTypeInfo);
    take(entries, 60, api.GetTensorElementType);
    take(entries, 61, api.GetDimensionsCount);
    take(entries, 62, api.GetDimensions);
    take(entries, 64, api.GetTensorShapeElementCount);
    take(entries, 65, api.GetTensorTypeAndShape);
    take(entries, 69, api.CreateCpuMemoryInfo);
    take(entries, 76, api.AllocatorFree);
    take(entries, 78, api.GetAllocatorWithDefaultOptions);
    take(entries, 92, api.ReleaseEnv);
    take(entries, 93, api.ReleaseStatus);
    take(entries, 94, api.ReleaseMemoryInfo);
    take(entries, 95, api.ReleaseSession);
    take(entries, 96, api.ReleaseValue);
    take(entries, 98, api.ReleaseTypeInfo);
    take(entries, 99, api.ReleaseTensorTypeAndShapeInfo);
    take(entries, 100, api.ReleaseSessionOptions);
    take(entries, 124, api.AddFreeDimensionOverrideByName);
    take(entries, 125, api.GetAvailableProviders);
    take(entries, 126, api.ReleaseAvailableProviders);
}

}  // namespace nuvra::depth::ort
