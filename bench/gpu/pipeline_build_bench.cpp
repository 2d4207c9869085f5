// Building 16 compute pipelines on the CPU Vulkan device, one after the other and in parallel
// on "pipeline-build" workers. Run from a Release build:
//   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- gpu_pipeline_build_bench
//   VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json build/bench/bench/gpu/gpu_pipeline_build_bench
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "bench/gpu/shaders/kernels.h"
#include "gpu/parallel_build.h"

namespace nuvra::gpu {
namespace {

struct CpuDevice {
    Instance instance;
    Device device;
    BindGroupLayout layout;

    CpuDevice() {
        instance = std::move(*Instance::create());
        for (const Adapter& adapter : instance.adapters())
            if (adapter.info().kind == AdapterKind::Cpu) device = std::move(*adapter.request_device());
        const BindGroupLayoutEntry entries[] = {{.binding = 0, .type = BindingType::UniformBuffer},
                                                {.binding = 1, .type = BindingType::StorageBuffer}};
        layout = std::move(*device.create_bind_group_layout({.label = "kernels-bgl", .entries = entries}));
    }
};

CpuDevice& cpu() {
    static CpuDevice device;
    return device;
}

const std::array<std::string_view, 16> kEntries = {"k0", "k1", "k2",  "k3",  "k4",  "k5",  "k6",  "k7",
                                                   "k8", "k9", "k10", "k11", "k12", "k13", "k14", "k15"};

void BM_BuildSixteenPipelinesSerially(benchmark::State& state) {
    Device& device = cpu().device;
    for (auto _ : state) {
        auto module = device.create_shader_module({.label = "kernels", .entries = bench_shaders::kernels().entries});
        const BindGroupLayout* layouts[] = {&cpu().layout};
        auto layout = device.create_pipeline_layout({.label = "kernels", .bind_group_layouts = layouts});
        for (std::string_view entry : kEntries) {
            auto pipeline = device.create_compute_pipeline(
                {.label = entry, .layout = &*layout, .module = &*module, .entry_point = entry});
            if (!pipeline) state.SkipWithError(pipeline.error().message.c_str());
            benchmark::DoNotOptimize(pipeline);
        }
    }
}

void BM_BuildSixteenPipelinesInParallel(benchmark::State& state) {
    Device& device = cpu().device;
    for (auto _ : state) {
        auto pipelines = build_pipelines_parallel(device, "kernels", cpu().layout, bench_shaders::kernels(), kEntries);
        if (pipelines.size() != kEntries.size()) state.SkipWithError("a pipeline failed");
        benchmark::DoNotOptimize(pipelines);
    }
}

BENCHMARK(BM_BuildSixteenPipelinesSerially)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildSixteenPipelinesInParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nuvra::gpu
