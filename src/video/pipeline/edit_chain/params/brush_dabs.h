// Brush strokes as the round dabs the brush passes draw: dab placement at a quarter of the
// brush radius along each stroke, the radii through the picture transform, and the decision
// whether a layer's dabs are unchanged, only appended to, or must be drawn anew. Values and pure
// functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "editor/mask_list/mask_list.h"
#include "video/pipeline/edit_chain/params/view_transform.h"

namespace nuvra::video::pipeline::edit_chain {

using editor::mask_list::BrushStroke;

// One dab in layer coordinates (0 to 1) with its radii along x and y.
struct BrushDab {
    float x = 0, y = 0, rx = 0, ry = 0;
    float hardness = 0;  // 1 - clamp(feather, 0, 1)
    float alpha = 0;     // 1 - (1 - clamp(flow, 0, 1))^0.125
    std::uint8_t erase = 0;
    std::uint8_t auto_mask = 0;
    bool operator==(const BrushDab&) const = default;
};

// The GPU form of a dab (32 bytes): x, y, rx, ry, hardness, alpha, erase, auto-mask.
struct DabInstance {
    std::array<float, 8> values{};
};
DabInstance dab_instance(const BrushDab& dab);

// An 8-bit seed raster of a brush layer.
struct BrushSeed {
    std::vector<std::uint8_t> bytes;  // row by row, `width` bytes a row
    std::uint64_t revision = 0;       // a new raster comes with a new value
    std::uint32_t width = 0, height = 0;
};

// The strokes of one brush mask, its optional seed and its key. Several items may share a key;
// only the first with a key is drawn.
struct BrushItem {
    std::vector<BrushStroke> strokes;
    std::optional<BrushSeed> seed;
    std::uint64_t key = 0;
};

// The dabs of a brush's strokes in the layer of `transform` (the picture transform the layer is
// drawn through; its aspect scales x): one at each stroke's first point, then one every quarter
// of the brush radius along the stroke, the spacing carried across its points.
std::vector<BrushDab> place_dabs(std::span<const BrushStroke> strokes, const PictureTransform& transform);

// What a layer holds, as the brush passes remember it.
struct BrushLayerCache {
    enum class Kind : std::uint8_t { Plain = 0, Guided = 1, Empty = 2 };
    Kind kind = Kind::Empty;
    std::uint64_t guide_generation = 0;
    bool seeded = false;
    std::uint64_t seed_revision = 0;
    std::vector<BrushDab> dabs;
    std::uint64_t key = 0;
};

struct LayerDecision {
    enum class Kind : std::uint8_t { Unchanged, Append, Full };
    Kind kind = Kind::Full;
    std::size_t from = 0;  // Append: the first new dab
};
LayerDecision decide_layer(const BrushLayerCache& cache, std::uint64_t key, std::span<const BrushDab> dabs, bool uses_guide,
                           std::uint64_t guide_generation, const std::optional<BrushSeed>& seed);

// The size of the picture guide for an aspect: 2048 on the long side (aspect at least 0.001).
std::array<std::uint32_t, 2> brush_guide_size(float aspect);
// The size of the chain's own brush layers: the picture's, scaled to 4096 on the long side when
// it is longer.
std::array<std::uint32_t, 2> brush_layer_size(std::uint32_t width, std::uint32_t height);

}  // namespace nuvra::video::pipeline::edit_chain
