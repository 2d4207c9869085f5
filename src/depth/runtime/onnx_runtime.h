// ONNX Runtime for the depth models: the shared library loaded once per process by absolute path
// (beside the executable, else where the build put it), its one environment, and the inference
// device that sessions run on. The runtime brings the CPU execution provider, on which the models
// run. Any thread; the first caller loads the library, later callers get the stored outcome.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "depth/error.h"

namespace nuvra::depth {

namespace ort {
struct Api;
struct OrtEnv;
}  // namespace ort

// The loaded library and its environment. Lives until the process ends.
struct OnnxRuntime {
    std::filesystem::path library;
    std::string version;
    std::vector<std::string> providers;  // the execution providers the library offers
    const ort::Api* api = nullptr;
    ort::OrtEnv* env = nullptr;
};

// The process's runtime, or null when it could not be loaded (logged once, at the first call).
const OnnxRuntime* onnx_runtime_environment();

// Where the library is looked for, in order: "libonnxruntime.so.1" beside the running executable,
// then the path the build was configured with.
std::vector<std::filesystem::path> onnx_runtime_candidates();

// The device sessions run on, shared by every session built on it.
struct InferenceDevice {
    std::string adapter_name;  // what the log and the status show: "CPU"
    std::string adapter_id;    // the key of the device in the session attempt store: "cpu"
    std::string provider;      // the execution provider: "CPUExecutionProvider"
};

// The inference device of the loaded runtime. Errors: RuntimeUnavailable.
DepthResult<std::shared_ptr<const InferenceDevice>> create_inference_device();

namespace detail {
// Loads from the first candidate that is a regular file (not a link). Each call makes a new
// runtime, never released (tests).
const OnnxRuntime* load_onnx_runtime(std::span<const std::filesystem::path> candidates);
}  // namespace detail

}  // namespace nuvra::depth
