#include "ui/tooltip_offer.h"

#include "ui/pointer.h"

namespace nuvra::ui {
namespace {

bool overlaps_strictly(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

void ctx_set_tooltip(UiContext& ctx, Rect rect, std::vector<TooltipLine> lines) {
    if (lines.empty()) return;
    const OpacityGroup group = ctx_group(ctx);
    const Rect anchor{rect.x + group.x_offset, rect.y, rect.w, rect.h};
    const bool is_hovered = ctx_is_hovered(ctx, rect);
    const bool is_wanted =
        is_hovered || (ctx.focus_ring.layer != 255 && overlaps_strictly(ctx.focus_ring.rect, anchor));
    if (!is_wanted) return;
    const std::uint8_t layer = ctx_current_layer(ctx);
    if (ctx.tooltip && layer < ctx.tooltip->layer) return;
    ctx.tooltip = OfferedTooltip{
        .lines = std::move(lines),
        .anchor = anchor,
        .bounds = ctx.groups.empty() ? std::nullopt : group.bounds,
        .layer = layer,
    };
}

void ctx_tooltip_if_shortened(UiContext& ctx, Rect rect, const ShortenedText& text) {
    if (text.shown == text.full) return;
    ctx_set_tooltip(ctx, rect, {TooltipLine{std::string(text.full), 0}});
}

}  // namespace nuvra::ui
