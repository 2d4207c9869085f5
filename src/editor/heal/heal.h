// The heal operation's strokes: each paints over what should disappear with a source area beside
// it, displaced by the stroke's offset, blended into the light around it (heal) or copied (clone).
// Their JSON form inside the edit stack, and the footprint outline that the UI draws for the
// selected stroke. Values and pure functions; any thread. The reader logs skipped strokes at
// warning level under nuvra::editor::heal.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace nuvra::editor::heal {

using json::Conversion;
using json::Json;
using Point = std::array<float, 2>;  // picture coordinates, 0 to 1 across width and height

enum class HealMode : std::uint8_t { Heal, Clone };

struct HealStroke {
    std::vector<Point> points;  // the centre line; one point is a spot
    Point offset{};             // the source of a point p is p + offset
    float size = 0.3f;          // footprint radius in picture heights
    float feather = 0.02f;
    HealMode mode = HealMode::Heal;
    bool operator==(const HealStroke&) const = default;
};

// [{"feather", "mode", "offset", "points" (plain [x, y] pairs), "size"}, ...]
Json serialize_heal_strokes(std::span<const HealStroke> strokes);

// The strokes of a "strokes" array (else "invalid type: ..., expected a sequence"); a stroke that
// does not read is logged ("editor: heal stroke {position} rejected ({error}); skipping") and
// skipped. Missing keys: offset [0, 0], size 0.3, feather 0.02, mode heal, no points.
Conversion<std::vector<HealStroke>> read_heal_strokes(const Json& value);

// "heal" or "clone", the index 0 or 1, or an object whose only key is one of the names with a
// null or empty value.
Conversion<HealMode> read_heal_mode(const Json& value);
Conversion<HealMode> heal_mode_from_name(std::string_view name);

// Points on the outline of the union of discs of radius r = clamp(size, 0.002, 0.3) around the
// stroke's centre line (resampled at most r / 2 apart), 32 per sample, in sample and direction
// order; `aspect` is the picture's width over height. Empty for a stroke without points.
std::vector<Point> heal_stroke_outline(const HealStroke& stroke, float aspect);

}  // namespace nuvra::editor::heal
