// Row labels of the settings window and the panels: a label line with an optional icon and a
// faint leader line, and amber marks behind the parts of a label that match the settings search.
// Text at font-size index 4; coordinates logical. Render thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "ui/context.h"

namespace nuvra::ui {

// Draws the label (shortened to the width, its full text offered as a tooltip when shortened),
// its icon (-1: none) and the leader line; returns the y just below the label line (y + 42).
float settings_row_label(UiContext& ctx, float x, float width, float y, std::int32_t icon, std::string_view label,
                         bool is_dimmed);

// Marks the hit ranges (byte offsets into `text`) that fall inside the part of the text drawn from
// x, `shown` being that part's byte range. Ranges outside the text or splitting a character are
// skipped.
void search_hits_draw(UiContext& ctx, float x, float y, std::string_view text,
                      std::pair<std::uint64_t, std::uint64_t> shown,
                      std::span<const std::pair<std::uint64_t, std::uint64_t>> hits);

}  // namespace nuvra::ui
