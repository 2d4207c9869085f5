#include "depth/runtime/onnx_runtime.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "depth/runtime/internal/ort_api.h"
#include "logging/logging.h"

namespace nuvra::depth {
namespace {

namespace fs = std::filesystem;
constexpr const char* kLog = "nuvra::depth";

// Every runtime message becomes one event of the program's log.
void log_bridge(void*, ort::OrtLoggingLevel severity, const char*, const char*, const char* code_location,
                const char* message) {
    const auto level = severity == ort::kLogVerbose   ? log::Level::Trace
                       : severity == ort::kLogInfo    ? log::Level::Debug
                       : severity == ort::kLogWarning ? log::Level::Warn
                                                      : log::Level::Error;
    NUVRA_LOG_AT_(level, kLog, {}, "ONNX Runtime: {} ({})", message ? message : "", code_location ? code_location : "");
}

bool is_plain_file(const fs::path& file) {
    struct stat info{};
    return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string status_text(const ort::Api& api, ort::OrtStatus* status) {
    std::string text = api.GetErrorMessage(status);
    api.ReleaseStatus(status);
    return text;
}

std::vector<std::string> available_providers(const ort::Api& api) {
    char** names = nullptr;
    int count = 0;
    std::vector<std::string> providers;
    if (ort::OrtStatus* status = api.GetAvailableProviders(&names, &count)) {
        api.ReleaseStatus(status);
        return providers;
    }
    for (int i = 0; i < count; ++i) providers.emplace_back(names[i]);
    if (ort::OrtStatus* status = api.ReleaseAvailableProviders(names, count)) api.ReleaseStatus(status);
    return providers;
}

}  // namespace

std::vector<fs::path> onnx_runtime_candidates() {
    std::vector<fs::path> candidates;
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length > 0)
        candidates.push_back(fs::path(std::string(buffer.data(), static_cast<std::size_t>(length))).parent_path() /
                             "libonnxruntime.so.1");
    else
        NUVRA_LOG_DEBUG(kLog, "cannot locate the running executable ({}) - no staged library is reachable",
                        std::strerror(errno));
#ifdef NUVRA_ONNXRUNTIME_LIBRARY
    candidates.emplace_back(NUVRA_ONNXRUNTIME_LIBRARY);
#endif
    return candidates;
}

const OnnxRuntime* onnx_runtime_environment() {
    static const OnnxRuntime* const runtime = detail::load_onnx_runtime(onnx_runtime_candidates());
    return runtime;
}

DepthResult<std::shared_ptr<const InferenceDevice>> create_inference_device() {
    const OnnxRuntime* runtime = onnx_runtime_environment();
    if (!runtime) return std::unexpected(DepthError::runtime_unavailable());
    auto device = std::make_shared<InferenceDevice>(InferenceDevice{
        .adapter_name = "CPU", .adapter_id = "cpu", .provider = "CPUExecutionProvider"});
    NUVRA_LOG_INFO_F(kLog, ({{"offered", fmt::format("{}", fmt::join(runtime->providers, ", "))}}),
                     "depth models run on {} ({})", device->provider, device->adapter_name);
    return device;
}

namespace detail {

const OnnxRuntime* load_onnx_runtime(std::span<const fs::path> candidates) {
    const fs::path* library = nullptr;
    for (const fs::path& candidate : candidates)
        if (is_plain_file(candidate)) {
            library = &candidate;
            break;
        }
    if (!library) {
        NUVRA_LOG_ERROR(kLog, "libonnxruntime.so.1 not loaded: it is not staged with the executable");
        return nullptr;
    }
    // The library stays loaded for the life of the process: sessions and the environment need it.
    void* handle = ::dlopen(library->c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto get_base = handle ? reinterpret_cast<ort::GetApiBaseFunction>(::dlsym(handle, "OrtGetApiBase"))
                                 : nullptr;
    const ort::OrtApiBase* base = get_base ? get_base() : nullptr;
    const ort::OrtApi* table = base ? base->GetApi(ort::kRequestedApiVersion) : nullptr;
    if (!table) {
        const char* reason = ::dlerror();
        NUVRA_LOG_ERROR(kLog, "libonnxruntime.so.1 failed to load: {} ({})", library->string(),
                        reason ? reason : "no usable OrtGetApiBase");
        if (handle) ::dlclose(handle);
        return nullptr;
    }
    auto* api = new ort::Api{};
    ort::bind_api(table, *api);
    ort::OrtEnv* env = nullptr;
    if (ort::OrtStatus* status = api->CreateEnvWithCustomLogger(log_bridge, nullptr, ort::kLogVerbose, "default", &env)) {
        NUVRA_LOG_ERROR(kLog, "ONNX Runtime loaded from {} but refused to create its environment: {}",
                        library->string(), status_text(*api, status));
        delete api;
        return nullptr;
    }
    if (ort::OrtStatus* status = api->DisableTelemetryEvents(env)) api->ReleaseStatus(status);
    auto* runtime = new OnnxRuntime{.library = *library,
                                    .version = base->GetVersionString(),
                                    .providers = available_providers(*api),
                                    .api = api,
                                    .env = env};
    NUVRA_LOG_INFO(kLog, "loaded ONNX Runtime {} from {}", runtime->version, library->string());
    return runtime;
}

}  // namespace detail

}  // namespace nuvra::depth
