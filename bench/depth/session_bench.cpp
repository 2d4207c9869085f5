// The cost our session layer adds to one model run: run_onnx_session (tensor over the caller's
// values, run, shape checks, timings, output stored as f32) against the minimal direct use of the
// runtime's C API (tensor, run, output copied out) on the same model file and input.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "depth/runtime/internal/ort_api.h"
#include "depth/runtime/onnx_runtime.h"
#include "depth/runtime/session.h"

namespace {

namespace fs = std::filesystem;
using namespace nuvra::depth;

const fs::path& model_file() {
    static const fs::path file = [] {
        std::string pattern = (fs::temp_directory_path() / "nuvra-depth-bench-XXXXXX").string();
        const fs::path folder = ::mkdtemp(pattern.data());
        const fs::path made = folder / "depth.onnx";
        const std::string command =
            std::string(NUVRA_TEST_PYTHON) + " '" + NUVRA_MAKE_DEPTH_MODEL + "' '" + made.string() + "'";
        if (std::system(command.c_str()) != 0) std::abort();
        return made;
    }();
    return file;
}

std::vector<float> picture(std::uint32_t size) {
    std::vector<float> values(3 * static_cast<std::size_t>(size) * size);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 997) / 997.0f;
    return values;
}

void BM_SessionRun(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    auto device = create_inference_device();
    if (!device) return state.SkipWithError(device.error().text.c_str());
    auto session = build_depth_session(*device, true, size, model_file());
    if (!session) return state.SkipWithError(session.error().text.c_str());
    auto estimator = make_depth_estimator(std::move(*session), size);
    if (!estimator) return state.SkipWithError(estimator.error().text.c_str());
    const auto input = picture(size);
    for (auto _ : state) {
        auto run = run_onnx_session(*estimator, input, true);
        if (!run) return state.SkipWithError(run.error().text.c_str());
        benchmark::DoNotOptimize(estimator->output.data());
    }
}

void BM_DirectRun(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const OnnxRuntime* runtime = onnx_runtime_environment();
    if (!runtime) return state.SkipWithError("no runtime");
    const ort::Api& api = *runtime->api;
    ort::OrtSessionOptions* options = nullptr;
    api.CreateSessionOptions(&options);
    api.AddFreeDimensionOverrideByName(options, "batch_size", 1);
    api.AddFreeDimensionOverrideByName(options, "height", size);
    api.AddFreeDimensionOverrideByName(options, "width", size);
    ort::OrtSession* session = nullptr;
    if (api.CreateSession(runtime->env, model_file().c_str(), options, &session)) return state.SkipWithError("session");
    ort::OrtMemoryInfo* memory = nullptr;
    api.CreateCpuMemoryInfo(ort::kArenaAllocator, ort::kMemTypeDefault, &memory);
    auto input = picture(size);
    const std::array<std::int64_t, 4> shape{1, 3, size, size};
    const char* input_name = "image";
    const char* output_name = "depth";
    std::vector<float> map(static_cast<std::size_t>(size) * size);
    for (auto _ : state) {
        ort::OrtValue* tensor = nullptr;
        api.CreateTensorWithDataAsOrtValue(memory, input.data(), input.size() * sizeof(float), shape.data(),
                                           shape.size(), ort::kElementFloat, &tensor);
        ort::OrtValue* output = nullptr;
        api.Run(session, nullptr, &input_name, &tensor, 1, &output_name, 1, &output);
        void* data = nullptr;
        api.GetTensorMutableData(output, &data);
        std::copy_n(static_cast<const float*>(data), map.size(), map.begin());
        benchmark::DoNotOptimize(map.data());
        api.ReleaseValue(output);
        api.ReleaseValue(tensor);
    }
    api.ReleaseMemoryInfo(memory);
    api.ReleaseSession(session);
    api.ReleaseSessionOptions(options);
}

BENCHMARK(BM_DirectRun)->Arg(256)->Arg(518)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionRun)->Arg(256)->Arg(518)->Unit(benchmark::kMicrosecond);

}  // namespace
