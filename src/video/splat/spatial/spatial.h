// src/video/splat/spatial/spatial.h: the spatial side of an installed scene: 63-bit Morton keys
// of the primitives, the padded box of a block of up to 256 primitives, the spatial index (the
// payload order cut into blocks of 256 with their boxes) and the ray query that finds how far
// along a ray the scene becomes opaque. Pure functions over read-only clouds; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fan/fan.h"
#include "video/splat/camera/camera.h"
#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat {

// Primitives per spatial block.
inline constexpr std::size_t kSplatBlockSize = 256;

// The padded box of one block: min x, y, z, 0, max x, y, z, 0. All zeros when no primitive of the
// block has a finite position.
struct SplatBlockBox {
    std::array<float, 3> min{};
    float pad0 = 0;
    std::array<float, 3> max{};
    float pad1 = 0;
    bool operator==(const SplatBlockBox&) const = default;
};
static_assert(sizeof(SplatBlockBox) == 32);

// The payload order of an installed scene and the box of every block of 256 consecutive slots
// (the last block may be shorter). Immutable once built; shared between threads by reference.
struct SplatSpatialIndex {
    std::vector<std::uint32_t> order;  // a permutation of 0 ... n - 1; position k is payload slot k
    std::vector<SplatBlockBox> block_boxes;
};

// The opacity boost of a stored opacity above 1: min(sqrt(0.9816844 (a - 1) + 0.7780676) -
// 0.8820814, 4); 4 for a NaN opacity.
float opacity_boost(float opacity);
// The largest of 0 and the absolute scale components (NaN components ignored).
float largest_scale(const Splat& splat);

// (key, index) of each primitive of `range`, in index order: the position (the bounds minimum when
// not finite) normalised per axis to 0..1 over `extent` from `minimum`, quantised to 21 bits, the
// bits interleaved x, y, z from bit 0.
std::vector<std::pair<std::uint64_t, std::uint32_t>> splat_morton_keys(std::span<const Splat> splats,
                                                                      const std::array<float, 3>& minimum,
                                                                      const std::array<float, 3>& extent,
                                                                      fan::ItemRange range);

// The box of the finite-position primitives of `indices` (at most 256), widened on every side by
// the largest footprint radius among them (largest absolute scale × 4 up to opacity 1, more for
// the boosted opacities above 1).
SplatBlockBox splat_block_bounds(std::span<const std::uint32_t> indices, std::span<const Splat> splats);
// The boxes of the blocks listed at positions `range` of `blocks`, in that order; block b covers
// the entries 256 b ... 256 b + 255 of `order` (the last block fewer).
std::vector<SplatBlockBox> splat_block_boxes(std::span<const std::uint32_t> order, std::span<const std::uint32_t> blocks,
                                             std::span<const Splat> splats, fan::ItemRange range);

struct RayHit {
    bool is_hit = false;
    float depth = 0;  // in units of the direction's length
};

// What the footprint test of one eye's pixel needs of its view (the same quantities as the
// SplatView of that eye).
struct ProbeView {
    Mat4f view{}, view_proj{};
    float eye_parallax = 0, inv_convergence = 0, near_limit = 0, eye_shift = 0;
    std::array<float, 2> focal{};     // pixels, y negated
    std::array<float, 2> viewport{};  // width, height in pixels
};
ProbeView probe_view_of(const SplatView& view, std::uint32_t width, std::uint32_t height);

// Walks the index along the ray origin + t·direction over (near, far] and composites the splats
// it meets front to back, starting from `transmittance`; a hit where the transmittance first falls
// to one half, its depth in units of the direction's length. With a view, each splat counts by
// its projected footprint at `pixel` of that eye's picture. A degenerate ray misses and leaves the
// transmittance alone.
RayHit spatial_ray_query(const SplatSpatialIndex& index, std::span<const Splat> splats,
                         const std::array<float, 3>& origin, const std::array<float, 3>& direction, float near,
                         float far, float& transmittance, const ProbeView* view = nullptr,
                         std::array<float, 2> pixel = {});

// The depth at which the scene becomes opaque through `pixel` of `eye`'s picture of width x height:
// the straight ray of the centre eye, or a stereo eye's ray bent where content nearer than the
// pop-out limit keeps its parallax; none when it meets nothing.
RayHit probe_rays_hit(std::array<float, 2> pixel, std::uint8_t eye, const StereoCamera& camera, std::uint32_t width,
                      std::uint32_t height, std::span<const Splat> splats, const SplatSpatialIndex& index,
                      const ProbeView& view);

}  // namespace nuvra::video::splat
