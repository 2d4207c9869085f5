// Helpers of the region passes (rectangles of one eye rendered at full resolution): the change key
// of a region's develop uniform, and the projection of a heal stroke into a view's pixels. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "editor/heal/heal.h"
#include "video/pipeline/edit_chain/params/depth_grids.h"
#include "video/pipeline/edit_chain/params/develop_params.h"

namespace nuvra::video::pipeline::edit_chain {

// The number of leading records of a region develop block that are on (0 to 8).
inline std::size_t active_region_count(const DevelopParams& block) { return active_local_count(block); }

// What the region's caller adds to its develop key.
struct RegionKeyRecord {
    std::uint64_t value = 0;
    struct Triple {
        std::uint32_t a = 0, b = 0;
        std::uint64_t c = 0;
    };
    std::optional<Triple> triple;
    std::array<std::optional<std::uint64_t>, 3> extra{};
};
// SipHash-1-3 of the active records' first 480 bytes, the aspect, the region rectangle, the depth
// flag and the caller's record; records beyond the active ones do not count.
std::uint64_t region_develop_key(const DevelopParams& block, const RegionKeyRecord& record);

// A heal stroke in a view's pixels: target points at most 128 aspect-corrected pixels apart,
// the source offset of each, and the footprint radius in pixels.
struct HealStrokeProjection {
    std::vector<Point2> targets;
    std::vector<Point2> offsets;  // source minus target
    float radius = 0.5f;
    float hardness = 0;
    std::uint32_t width = 0, height = 0;
    float pixel_aspect = 1;
    std::uint8_t blend = 1;  // 1 heal, 0 clone
};
HealStrokeProjection project_heal_stroke(const editor::heal::HealStroke& stroke, const PictureTransform& transform,
                                         bool other_view, const DisparityGrid* grid, std::uint32_t width,
                                         std::uint32_t height, float pixel_aspect);

}  // namespace nuvra::video::pipeline::edit_chain
