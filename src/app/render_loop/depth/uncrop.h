// Maps the worker's square maps back onto the whole picture: the model saw only the inference
// region of the picture, but every map the worker hands out covers all of it (the region's
// samples stretched over it, the edge samples repeated outside). Also the guide picture, the model
// input turned back into RGBA. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/render_loop/depth/worker.h"
#include "video/pipeline/refine/line_segments.h"

namespace nuvra::app::render_loop::depth {

struct AxisTap {
    std::uint32_t first = 0, second = 0;
    float weight = 0;
};
// The sampling table of one axis of n samples for a region starting at `origin` of `extent`.
std::vector<AxisTap> uncrop_axis(std::uint32_t n, float origin, float extent);

// An S x S plane of the region resampled to cover the whole picture; a plane that is not S x S
// (or S = 0) comes back unchanged.
std::vector<std::uint8_t> uncrop_plane_u8(std::span<const std::uint8_t> plane, std::uint32_t size, const Region& region);
// The same for float values; nothing when the map is not S x S.
std::vector<float> uncrop_plane_f32(std::span<const float> plane, std::uint32_t size, const Region& region);

// The 8-bit map shared: the plane itself for the whole picture, else uncropped.
std::shared_ptr<const std::vector<std::uint8_t>> uncrop_depth_u8(std::span<const std::uint8_t> map, std::uint32_t size,
                                                                 const Region& region);

// Channel c of the planar input as bytes (v x 48 + 128), uncropped unless the region is whole.
std::vector<std::uint8_t> guide_plane_from_input(std::span<const float> input, std::uint32_t size, const Region& region,
                                                 std::uint32_t channel);
// The RGBA guide picture; none unless the frame's size equals the estimator's and the input
// holds 3 x S x S values.
std::shared_ptr<const std::vector<std::uint8_t>> guide_picture_from_input(std::span<const float> input, std::uint32_t size,
                                                                          std::uint32_t estimator_size, const Region& region);
// The straight segments of an S x S guide picture, found in its luma; the guide already covers
// the whole frame, so they are in full-frame coordinates.
std::shared_ptr<const std::vector<video::pipeline::refine::LineSegment>> guide_segments(const std::vector<std::uint8_t>& rgba,
                                                                                        std::uint32_t size);

}  // namespace nuvra::app::render_loop::depth
