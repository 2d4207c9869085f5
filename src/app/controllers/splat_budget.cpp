#include "app/controllers/splat_budget.h"

#include <cstdlib>
#include <string>

namespace nuvra::app::controllers {
namespace {

// A budget given in the environment for trying the limits out on a card that has room to spare
// (megabytes of 1,000,000 bytes, free after the reserve); unset or unreadable: the card's answer.
std::optional<std::uint64_t> budget_override() {
    const char* text = std::getenv("NUVRA_SPLAT_VIDEO_BUDGET_MB");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const unsigned long long megabytes = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') return std::nullopt;
    return static_cast<std::uint64_t>(megabytes) * 1'000'000;
}

}  // namespace

VideoMemoryInfo query_video_memory(const gpu::Device& device) {
    VideoMemoryInfo info;
    for (const gpu::MemoryHeap& heap : device.memory_heaps()) {
        if (!heap.budget_bytes || !heap.usage_bytes) continue;
        auto& group = heap.is_device_local ? info.local : info.non_local;
        if (!group) group.emplace(0, 0);
        group->first += *heap.usage_bytes;
        group->second += *heap.budget_bytes;
    }
    return info;
}

GpuSplatBudget gpu_splat_budget(const gpu::Device& device) {
    GpuSplatBudget budget{.max_texture_side = device.limits().max_texture_dimension_2d};
    if (const auto forced = budget_override()) {
        budget.is_known = true;
        budget.free_bytes = *forced;
        return budget;
    }
    const VideoMemoryInfo memory = query_video_memory(device);
    if (!memory.local) return budget;
    const auto [usage, total] = *memory.local;
    const std::uint64_t free = total > usage ? total - usage : 0;
    budget.is_known = true;
    budget.free_bytes = free > kVideoMemoryReserve ? free - kVideoMemoryReserve : 0;
    return budget;
}

video::splat::SplatOpenLimits splat_open_limits(const GpuSplatBudget& budget) {
    video::splat::SplatOpenLimits limits;
    if (budget.is_known) limits.video_budget_bytes = budget.free_bytes;
    limits.texture_side = budget.max_texture_side;
    return limits;
}

}  // namespace nuvra::app::controllers
