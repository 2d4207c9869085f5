// The video-memory budget of splat scenes: what the graphics card says of its memory, the
// renderer's budget (free local memory after a 512 MiB reserve, the largest texture side) and
// the limits a scene opening is fitted to. Depends on gpu and video/splat. Any thread that holds
// a device handle.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "gpu/device.h"
#include "video/splat/payload/payload.h"

namespace nuvra::app::controllers {

inline constexpr std::uint64_t kVideoMemoryReserve = 512ull << 20;

// (current usage, budget) of the card's local (device) memory and of the shared system memory it
// uses; a group the driver does not report is absent.
struct VideoMemoryInfo {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> local;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> non_local;
};
VideoMemoryInfo query_video_memory(const gpu::Device& device);

struct GpuSplatBudget {
    bool is_known = false;          // the card answered for its local memory
    std::uint64_t free_bytes = 0;   // budget - usage - reserve, at least 0; 0 when not known
    std::uint32_t max_texture_side = 0;
};
GpuSplatBudget gpu_splat_budget(const gpu::Device& device);

// What a scene opening is fitted to: the budget when known and the largest texture side.
video::splat::SplatOpenLimits splat_open_limits(const GpuSplatBudget& budget);

}  // namespace nuvra::app::controllers
