// Labels that show a search hit in semi-bold, stay inside their width with an ellipsis, and offer
// their full text as a tooltip when shortened. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/context.h"

namespace nuvra::ui {

struct TextSpan {
    std::uint8_t size_index = 4;
    std::string_view text;
};

// Three spans around a valid byte range (regular, semi-bold, regular; any may be empty), else one
// regular span of the whole text.
std::vector<TextSpan> match_spans(std::string_view text, std::optional<std::pair<std::uint64_t, std::uint64_t>> range);

// Draws the spans left to right within `width`; the span that does not fit is shortened with "…",
// those after it are dropped, and the joined full text is offered as a tooltip.
void draw_span_line(UiContext& ctx, float x, float y, Rgba colour, float width, const std::vector<TextSpan>& spans);

}  // namespace nuvra::ui
