// Tooltip offers: any control offers tooltip lines for its rect; of a frame's offers the one from
// the topmost layer whose rect is under the pointer (or the focus ring) is kept for the tooltip
// drawer. Render thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/context.h"

namespace nuvra::ui {

// What a caller keeps after shortening a label: the text it drew and the text it came from.
struct ShortenedText {
    std::string shown;
    std::string_view full;
};

// Keeps the offer when it is wanted (hovered, or overlapping this frame's focus ring) and no
// offer of a higher layer is pending; a later offer of the same or a higher layer replaces it.
void ctx_set_tooltip(UiContext& ctx, Rect rect, std::vector<TooltipLine> lines);
// Offers the full text as one line when the drawn text is a shortened form of it.
void ctx_tooltip_if_shortened(UiContext& ctx, Rect rect, const ShortenedText& text);

}  // namespace nuvra::ui
