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

// The records of one layer. The renderer uploads shadows ahead of primitives and `icons_under`
// ahead of `icons`.
struct LayerLists {
    std::vector<PrimitiveRecord> primitives;
    std::vector<PrimitiveRecord> shadows;
    std::vector<IconRecord> icons_under;
    std::vector<IconRecord> icons;  // what ctx_draw_icon fills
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
