// The drawing records of one UI frame as the renderer reads them: the per-layer lists of shape
// and icon records (GPU formats, uploaded as they stand) and the queued text. Plain values.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ui/geometry.h"
#include "ui/text_layout.h"

namespace nuvra::ui {

// Layers 0..9; a higher layer covers a lower one. Layer 1, the base, has no counter.
inline constexpr std::size_t kLayerCount = 10;
namespace layer {
inline constexpr std::uint8_t Under = 0, Base = 1, Overlay = 2, Toolbar = 3, EditorToolbar = 4, Panel = 5,
                              Dialog = 6, Popup = 7, Tooltip = 8, Toast = 9;
}

// One rounded rect, shadow, backdrop panel, ring or gradient: a GPU record read as it stands.
struct PrimitiveRecord {
    float x = 0, y = 0, w = 0, h = 0;  // physical pixels
    Rgba fill;                         // alpha multiplied by the group alpha
    Rgba border;                       // gradients: the middle colour
    float corner_radius = 0;
    float softness = 0;                // width of the anti-aliased edge
    float border_width = 0;            // gradients: the fourth position
    float depth = 0;
    Rgba fill2;                        // progress fills and gradients: the end colour
    Corners clip = kUnclipped;         // physical pixels
    std::array<float, 3> params{};     // by kind
    float kind = 0;
};
static_assert(sizeof(PrimitiveRecord) == 112);

namespace primitive_kind {
inline constexpr float Rect = 0, Backdrop = 1, Shadow = 2, Ring = 3, GradientH = 4, GradientV = 5;
}

struct IconRecord {
    float x = 0, y = 0, w = 0, h = 0;  // physical pixels
    Rgba tint;
    float icon = 0;                    // layer of the icon atlas
    std::array<float, 2> zero{};
    float depth = 0;
    Corners clip = kUnclipped;
};
static_assert(sizeof(IconRecord) == 64);

// A picture drawn whole from a fixed texture: the control bar's 160 x 90 hover preview tile, or
// the stereo picture of the render loop (whose eye the shader picks).
struct TileRecord {
    float x = 0, y = 0, w = 0, h = 0;  // physical pixels
    float depth = 0;
    float alpha = 1;
    std::array<float, 2> zero{};
};
static_assert(sizeof(TileRecord) == 32);

// A texture rect: origin and size in the bound texture's normalised coordinates.
struct UvRect {
    float u = 0, v = 0, du = 0, dv = 0;
    bool operator==(const UvRect&) const = default;
};

// One picture of a picture batch (a thumbnail atlas's tile, or a picture a batch's owner binds).
struct PictureRecord {
    float x = 0, y = 0, w = 0, h = 0;  // physical pixels
    UvRect left;
    float depth = 0;
    float alpha = 1;
    float corner_radius = 0;           // physical pixels
    float zero = 0;
    Corners clip = kUnclipped;         // physical pixels
    UvRect right;                      // the left rect again for a flat picture
};
static_assert(sizeof(PictureRecord) == 80);

// The four picture batches: two the renderer's owners bind (the second samples its picture as
// linear light), then one per thumbnail atlas.
inline constexpr std::size_t kPictureBatchCount = 4;
namespace picture_batch {
inline constexpr std::uint8_t Own = 0, OwnLinear = 1, LineThumbs = 2, FileThumbs = 3;
}

// The records of one layer. The renderer uploads shadows ahead of primitives and `icons_under`
// ahead of `icons`.
struct LayerLists {
    std::vector<PrimitiveRecord> primitives;
    std::vector<PrimitiveRecord> shadows;
    std::vector<IconRecord> icons_under;
    std::vector<IconRecord> icons;  // what ctx_draw_icon fills
    std::vector<TileRecord> previews;
    std::vector<TileRecord> stereo_pictures;
    std::array<std::vector<PictureRecord>, kPictureBatchCount> pictures;
};

// One queued text, positioned and clipped in physical pixels.
struct TextEntry {
    TextLayout layout;                        // laid out at the context's UI scale
    bool is_clipped = false;
    std::array<std::int32_t, 4> clip{};       // left, top, right, bottom
    float x = 0, y = 0;                       // top-left of the layout
    float depth = 0;
    std::uint32_t colour = 0;                 // ARGB, 8 bits each
};

}  // namespace nuvra::ui
