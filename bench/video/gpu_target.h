// A GPU device for the benchmarks: the machine's first GPU, else the CPU Vulkan device.
#pragma once

#include <optional>
#include <string>

#include "gpu/device.h"

namespace nuvra::bench {

struct BenchDevice {
    gpu::Instance instance;
    gpu::Device device;
};

inline std::optional<BenchDevice> open_bench_device(std::string& error) {
    auto instance = gpu::Instance::create();
    if (!instance) {
        error = instance.error().message;
        return std::nullopt;
    }
    const gpu::Adapter* chosen = nullptr;
    for (const gpu::Adapter& adapter : instance->adapters())
        if (!chosen || (chosen->info().kind == gpu::AdapterKind::Cpu && adapter.info().kind != gpu::AdapterKind::Cpu)) chosen = &adapter;
    if (!chosen) {
        error = "no Vulkan adapter";
        return std::nullopt;
    }
    auto device = chosen->request_device({.label = "bench"});
    if (!device) {
        error = device.error().message;
        return std::nullopt;
    }
    return BenchDevice{std::move(*instance), std::move(*device)};
}

}  // namespace nuvra::bench
