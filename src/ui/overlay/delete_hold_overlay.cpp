#include "ui/overlay/delete_hold_overlay.h"

#include <algorithm>
#include <vector>

#include "core/utf8.h"
#include "i18n/i18n.h"
#include "ui/draw.h"
#include "ui/text/text_draw.h"
#include "ui/tooltip_offer.h"

namespace nuvra::ui {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr float kMaxNameWidth = 560;
constexpr float kRing = 104, kCardHeight = 226;

}  // namespace

std::string shorten_middle(UiContext& ctx, std::string_view name, float max_width) {
    if (ctx_measure_text(ctx, 4, name) <= max_width) return std::string(name);
    std::vector<std::size_t> starts;  // byte offset of every character, then the end
    for (std::size_t i = 0; i < name.size();) {
        starts.push_back(i);
        utf8::next_code_point(name, i);
    }
    const std::size_t n = starts.size();
    starts.push_back(name.size());
    for (std::size_t k = n - 1; k >= 2; --k) {
        const std::size_t head = (k + 1) / 2, tail = k - head;
        std::string candidate(name.substr(0, starts[head]));
        candidate += kEllipsis;
        candidate += name.substr(starts[n - tail]);
        if (ctx_measure_text(ctx, 4, candidate) <= max_width) return candidate;
    }
    return std::string(kEllipsis);
}

void delete_hold_overlay_draw(const DeleteHoldState& state, UiContext& ctx, Instant now) {
    const float a = tween_value(state.fade, now);
    if (!(a >= 0.01f) || !state.name) return;
    ctx_enter_layer(ctx, layer::Toast);
    const std::string title = i18n::tr("overlay.holdToDelete").str();
    const float title_width = ctx_measure_text(ctx, 7, title);
    const std::string shown = shorten_middle(ctx, *state.name, kMaxNameWidth);
    const float name_width = ctx_measure_text(ctx, 4, shown);
    const float width = std::max(std::max(title_width, kRing), name_width) + 56;
    const float centre = ctx.logical_width / 2;
    const Rect card{centre - width / 2, (ctx.logical_height - kCardHeight) / 2, width, kCardHeight};

    ctx_push_group(ctx, {.alpha = a});
    ctx_draw_shadow(ctx, card, 18, {.colour = {0, 0, 0, 0.28f}, .offset_x = 0, .offset_y = 8, .blur = 32});
    ctx_draw_backdrop_panel(ctx, card, {12.0f / 255, 13.0f / 255, 17.0f / 255, 0.86f}, {}, 18, 1.0f,
                            {.amount = 0.85f, .offset = 0, .parameter = 0.5f});
    const Rect ring{centre - kRing / 2, card.y + 28, kRing, kRing};
    ctx_draw_ring(ctx, ring, {1, 1, 1, 0.25f}, 1, 8);
    ctx_draw_ring(ctx, ring, {1, 96.0f / 255, 96.0f / 255, 1}, state.progress, 8);
    const float title_y = card.y + 28 + kRing + 20;
    ctx_draw_text(ctx, centre - title_width / 2, title_y, 7, {1, 1, 1, 0.95f}, title);
    const Rect name_rect{centre - name_width / 2, title_y + 28, name_width, 22.5f};
    ctx_draw_text(ctx, name_rect.x, name_rect.y, 4, {1, 1, 1, 0.7f}, shown);
    if (shown != *state.name) ctx_set_tooltip(ctx, name_rect, {TooltipLine{*state.name, 0}});
    ctx_pop_group(ctx);
    ctx_leave_layer(ctx, layer::Toast);
}

}  // namespace nuvra::ui
