// Depth painting: the items of the depth operation (painted strokes, and masked areas with a depth
// effect), their JSON form inside the edit stack, and the change key that tells the edit chain to
// draw painted depth again. Values and pure functions; any thread. The reader logs skipped items
// at warning level under nuvra::editor::depth.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/json/json.h"
#include "editor/mask_list/mask_list.h"

namespace nuvra::editor::depth {

using json::Conversion;
using json::Json;
using mask_list::Mask;
using mask_list::Point;

enum class DepthTool : std::uint8_t { Nearer, Farther, Push, Grow, Shrink, Smooth, Restore };

struct DepthStroke {
    DepthTool tool = DepthTool::Nearer;
    float size = 0.06f;
    float feather = 0.6f;
    float strength = 0.5f;
    bool auto_mask = false;
    std::vector<Point> points;  // stored as a packed stroke path
    bool operator==(const DepthStroke&) const = default;
};

struct SetEffect {
    float value = 0;
    bool operator==(const SetEffect&) const = default;
};
struct ShiftEffect {
    float amount = 0;
    bool operator==(const ShiftEffect&) const = default;
};
struct RampEffect {
    Point from{};
    float from_value = 0;
    Point to{};
    float to_value = 0;
    bool operator==(const RampEffect&) const = default;
};
struct FitEffect {
    bool operator==(const FitEffect&) const = default;
};
using AreaEffect = std::variant<SetEffect, ShiftEffect, RampEffect, FitEffect>;  // "set", "shift", "ramp", "fit"

// One masked area: the mask (at most six parts), how far it grows and softens, and its effect.
struct AreaRepr {
    Mask mask;
    float expand = 0;
    float soft = 0;
    AreaEffect effect = ShiftEffect{};
    bool operator==(const AreaRepr&) const = default;
};

using DepthItem = std::variant<DepthStroke, AreaRepr>;

// A stroke as {"auto-mask", "feather", "points", "size", "strength", "tool"}; an area as
// {"area": {"effect", the effect's keys, "expand", "parts", "soft"}}.
Json serialize_depth_items(std::span<const DepthItem> items);

// The items of a "strokes" array (else "invalid type: ..., expected a sequence"). An object with
// the key "area" is an area, any other object a stroke; an item that does not read is logged
// ("editor: depth item {position} rejected ({error}); skipping") and skipped.
Conversion<std::vector<DepthItem>> read_depth_items(const Json& value);
Conversion<AreaRepr> read_area_repr(const Json& value);
Conversion<DepthTool> read_depth_tool(const Json& value);

// 0 for no items; otherwise FNV-1a 64 over each stroke's fields and points and each area's
// compact key text, never 0.
std::uint64_t depth_items_key(std::span<const DepthItem> items);

}  // namespace nuvra::editor::depth
