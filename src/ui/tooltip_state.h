// The delayed tooltip's state: what an owner (a panel, a bar, a dialog, the UI context itself)
// says is hovered each frame, and since when the anchor has rested. The bubble is drawn by the
// overlay area once the anchor rested 600 ms. Plain data and its update rule; render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/geometry.h"

namespace nuvra::ui {

struct TooltipLine {
    std::string text;
    std::uint8_t emphasis = 0;  // shown at font-size index 1 + emphasis
};

enum class TooltipPlacement : std::uint8_t { Above = 0, Below = 1, None = 2 };

struct TooltipRequest {
    std::vector<TooltipLine> lines;
    Rect anchor;
    TooltipPlacement placement = TooltipPlacement::None;
};

struct TooltipState {
    std::vector<TooltipLine> lines;        // the owner's own lines
    std::vector<TooltipLine> taken_lines;  // offered lines absorbed in this frame
    std::optional<Instant> set_at;         // when the anchor last changed
    std::optional<Rect> anchor;
    TooltipPlacement placement = TooltipPlacement::None;
    bool is_shown = false;                 // the bubble was drawn since the anchor last changed
};

// Placement None clears everything. A new anchor (any byte of its rect differing) restarts the
// delay with the request's placement; an unchanged one keeps the delay and the old placement.
// The lines are replaced when they differ.
void tooltip_set_lines(TooltipState& state, Instant now, TooltipRequest request);

struct TooltipTip {
    std::string text;
    Rect anchor;
    TooltipPlacement placement = TooltipPlacement::Above;
};
// A one-line request (emphasis 0), or placement None when `tip` is absent or says None.
void set_tooltip_text(TooltipState& state, Instant now, std::optional<TooltipTip> tip);

// The delay since the anchor was set, in whole milliseconds (0 when the clock went back); none
// without an anchor time.
std::optional<std::int64_t> tooltip_rest_ms(const TooltipState& state, Instant now);

}  // namespace nuvra::ui
