// Small helpers that widgets and the control bar share: a held analogue value turned into
// discrete steps, the type-ahead prefix of lists, and control-bar labels drawn on one or two
// lines. Render thread only (the helpers that take no context are pure).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/context.h"

namespace nuvra::ui {

// Absent while no axis is held: the next non-zero value steps at once.
struct AxisRepeatState {
    std::optional<Instant> next_step;
};

// +1, -1 or 0: the first step of a newly held axis at once, then one step per interval, the
// interval shrinking from 300 ms at the least deflection to 45 ms at full deflection (|value| >= 1).
// The next due instant is measured from `now`, so late frames do not cause bursts.
std::int32_t axis_repeat_step(AxisRepeatState& state, float value, Instant now);

struct TypeAheadBuffer {
    std::string prefix;  // lower case
    std::optional<Instant> last_key;
};

// Appends the lower-cased character, after starting a new prefix when a second or more passed
// since the last keystroke. Returns the prefix.
std::string_view type_ahead_push(TypeAheadBuffer& buffer, char32_t character, Instant now);

// The text split at its first " / " (the separator dropped), or the whole text.
std::pair<std::string_view, std::optional<std::string_view>> split_text_lines(std::string_view text);

struct LabelPlacement {
    std::uint32_t present = 0;  // 1: draw
    float x = 0, y = 0, width = 0;
};

// A control-bar label at font-size index 9: one run at (x, y), or with `split` the two pieces of
// `split_text_lines`, each centred in the width, 27.5 apart.
void text_draw_lines(UiContext& ctx, const LabelPlacement& placement, std::string_view text, Rgba colour,
                     bool split);

}  // namespace nuvra::ui
