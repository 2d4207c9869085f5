// Tooltip drawing: the delayed bubble that an owner's `TooltipState` shows 600 ms after its
// anchor came to rest (absorbing the tooltip controls offered over that anchor), the context's
// own delayed tooltip fed from the offers, the control bar's immediate bubble with its optional
// title and preview picture, and an icon button that collects its tooltip for its owner.
// Render thread only, inside the UI pass (the context's own step runs when the frame is prepared).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/context.h"
#include "ui/tooltip_state.h"
#include "ui/widget/button.h"

namespace nuvra::ui {

// Absorbs an offered tooltip overlapping the anchor and, once the anchor rested 600 ms, draws
// the bubble on layer 8 above or below the anchor, inside the group's bounds (else the UI).
void draw_tooltip(TooltipState& state, UiContext& ctx, Instant now);

// The context's own tooltip: takes this frame's offer (keeping its bounds for later frames),
// updates `ctx.own_tooltip` with placement Below, and draws it. Once per frame.
void draw_context_tooltip(UiContext& ctx, Instant now);

enum class BubbleMode : std::uint8_t { AlongBar = 0, BesideAnchor = 1 };

struct TooltipBubbleParams {
    Rect anchor;
    std::optional<std::string_view> title;
    std::string_view text;
    float fraction = 0;  // along the anchor: x for a bar, from the bottom beside an anchor
    float top = 0;       // the bar's top: the bubble sits above it
    BubbleMode mode = BubbleMode::AlongBar;
    bool wants_preview = false;  // show the renderer's 160 x 90 preview tile when it has one
};

// The control bar's bubble, drawn at once on layer 7.
void tooltip_draw(UiContext& ctx, const TooltipBubbleParams& params);

// What an owner of many icon buttons keeps for one frame: the highlighted button's rect and its
// translated tooltip.
struct TooltipCollector {
    UiContext& ctx;
    Instant now;
    Rect rect;
    std::string text;
};

// An icon button recorded as the UI anchor `key` (when anchors are written); when highlighted,
// its translated key and rect go into the collector.
ButtonResponse tip_icon_button(TooltipCollector& collector, ButtonState& state, Rect rect, std::uint32_t icon,
                               bool is_disabled, std::string_view key);

}  // namespace nuvra::ui
