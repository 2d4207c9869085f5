#include "ui/overlay/tooltip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "i18n/i18n.h"
#include "ui/draw.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

constexpr std::int64_t kDelayMs = 600;
constexpr float kLineHeight = 17.5f;

bool overlaps_strictly(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

Rect bounds_of(const UiContext& ctx) {
    const OpacityGroup group = ctx_group(ctx);
    if (!ctx.groups.empty() && group.bounds) return *group.bounds;
    return {0, 0, ctx.logical_width, ctx.logical_height};
}

void absorb_offer(TooltipState& state, UiContext& ctx, float x_offset) {
    state.taken_lines.clear();
    if (!ctx.tooltip || !state.anchor) return;
    const Rect anchor{state.anchor->x + x_offset, state.anchor->y, state.anchor->w, state.anchor->h};
    if (!overlaps_strictly(ctx.tooltip->anchor, anchor)) return;
    state.taken_lines = std::move(ctx.tooltip->lines);
    ctx.tooltip.reset();
}

struct ShownLine {
    const TooltipLine* line;
    float height;
    bool is_wrapped;
};

void draw_bubble_body(UiContext& ctx, Rect bubble, Rgba fill, float shadow_alpha) {
    ctx_draw_shadow(ctx, bubble, 6, {.colour = {0, 0, 0, shadow_alpha}, .offset_x = 0, .offset_y = 6, .blur = 24});
    ctx_draw_backdrop_panel(ctx, bubble, fill, {}, 6, 0.5f, {.amount = 0.85f, .offset = 0, .parameter = 0.5f});
}

}  // namespace

void draw_tooltip(TooltipState& state, UiContext& ctx, Instant now) {
    if (!state.anchor) return;
    const float o = ctx.groups.empty() ? 0.0f : ctx_group(ctx).x_offset;
    absorb_offer(state, ctx, o);
    const auto rested = tooltip_rest_ms(state, now);
    if (!rested || *rested < kDelayMs) return;

    std::vector<const TooltipLine*> lines;
    for (const auto* list : {&state.taken_lines, &state.lines})
        for (const TooltipLine& line : *list)
            if (!line.text.empty()) lines.push_back(&line);
    if (lines.empty()) return;

    const Rect bounds = bounds_of(ctx);
    const float wrap = std::max(std::min(bounds.w - 4, 560.0f) - 20, 1.0f);
    std::vector<ShownLine> shown;
    float widest = 0, total = 0;
    for (const TooltipLine* line : lines) {
        const std::uint8_t size = static_cast<std::uint8_t>(line->emphasis + 1);
        const float width = ctx_measure_text(ctx, size, line->text);
        const bool is_wrapped = width > wrap;
        const float height = is_wrapped ? ctx_text_height(ctx, size, line->text, wrap) : kLineHeight;
        widest = std::max(widest, std::min(width, wrap));
        total += height;
        shown.push_back({line, height, is_wrapped});
    }
    const float b = widest + 20;
    const float h = std::max(total - kLineHeight, 0.0f) + 28;
    const Rect& anchor = *state.anchor;
    const float right_limit = bounds.x - o + bounds.w - 2;
    float x = std::round(anchor.x + anchor.w / 2 - b / 2);
    if (x + b > right_limit) x = std::round(right_limit - b);
    x = std::max(x, bounds.x - o + 2);
    const float above = anchor.y - 6 - h, below = anchor.y + anchor.h + 6;
    float y = 0;
    if (state.placement == TooltipPlacement::Below)
        y = below + h > bounds.y + bounds.h - 2 ? above : below;
    else
        y = above < bounds.y + 2 ? below : above;

    ctx_enter_layer(ctx, layer::Tooltip);
    ctx_push_group(ctx, {.depth = 1.5f});
    draw_bubble_body(ctx, {x, y, b, h}, {12.0f / 255, 14.0f / 255, 18.0f / 255, 0.75f}, 0.18f);
    const float text_x = std::round(x + 10);
    float top = y + 7 - 3 + 1.26f;
    for (const ShownLine& line : shown) {
        const std::uint8_t size = static_cast<std::uint8_t>(line.line->emphasis + 1);
        if (line.is_wrapped) {
            ctx_draw_text_wrapped(ctx, text_x, top, size, {1, 1, 1, 0.95f}, line.line->text, wrap);
            top += line.height;
        } else {
            ctx_draw_text(ctx, text_x, top, size, {1, 1, 1, 0.95f}, line.line->text);
            top += kLineHeight;
        }
    }
    ctx_pop_group(ctx);
    ctx_leave_layer(ctx, layer::Tooltip);
    state.is_shown = true;
}

void draw_context_tooltip(UiContext& ctx, Instant now) {
    if (ctx.tooltip) {
        ctx.own_tooltip_bounds = ctx.tooltip->bounds;
        tooltip_set_lines(ctx.own_tooltip, now,
                          {.lines = std::move(ctx.tooltip->lines), .anchor = ctx.tooltip->anchor,
                           .placement = TooltipPlacement::Below});
        ctx.tooltip.reset();
    } else {
        tooltip_set_lines(ctx.own_tooltip, now, {});
    }
    ctx_push_group(ctx, {});
    ctx.groups.back().bounds = ctx.own_tooltip_bounds;
    draw_tooltip(ctx.own_tooltip, ctx, now);
    ctx_pop_group(ctx);
}

void tooltip_draw(UiContext& ctx, const TooltipBubbleParams& params) {
    const float t = ctx_measure_text(ctx, 4, params.text);
    const bool has_preview = params.wants_preview && ctx.is_hover_preview_available;
    std::string title;
    float title_width = 0, content = 24;
    if (params.title) {
        title = ctx_ellipsize_text(ctx, 5, *params.title, has_preview ? 152.0f : 320.0f);
        title_width = ctx_measure_text(ctx, 5, title);
        content = 46;
    }
    const float width = has_preview ? 168.0f : std::max(std::max(t, title_width) + 24, 60.0f);
    const float height = has_preview ? content + 90 : content;
    const Rect bounds = bounds_of(ctx);
    const float o = ctx.groups.empty() ? 0.0f : ctx_group(ctx).x_offset;
    const float h8 = height + 8;
    const Rect& a = params.anchor;
    float x = 0, y = 0;
    if (params.mode == BubbleMode::AlongBar) {
        x = std::round(a.x + params.fraction * a.w - width / 2);
        if (x + width > a.x + a.w) x = std::round(a.x + a.w - width);
        x = std::max(x, a.x);
        y = params.top - h8 - 8;
        if (y < bounds.y) y = a.y + a.h + 8;
    } else {
        y = a.y + a.h * (1 - params.fraction) - h8 / 2;
        y = std::max(std::min(y, bounds.y + bounds.h - h8), bounds.y);
        x = a.x + a.w + 8;
        if (x + width > bounds.x - o + bounds.w) x = a.x - 8 - width;
        x = std::round(x);
    }
    y = std::round(y);

    ctx_enter_layer(ctx, layer::Popup);
    ctx_push_group(ctx, {.depth = 1.5f});
    draw_bubble_body(ctx, {x, y, width, h8}, {14.0f / 255, 16.0f / 255, 22.0f / 255, 0.78f}, 0.25f);
    float inner_y = y + 4;
    if (has_preview) {
        const Rect tile{x + 4, inner_y, 160, 90};
        ctx_fill_rect(ctx, tile, {40.0f / 255, 40.0f / 255, 45.0f / 255, 1}, 2, 0.5f);
        const OpacityGroup group = ctx_group(ctx);
        ctx.layers[ctx_current_layer(ctx)].previews.push_back({
            .x = ctx.offset_x + (tile.x + group.x_offset) * ctx.scale,
            .y = ctx.offset_y + tile.y * ctx.scale,
            .w = tile.w * ctx.scale,
            .h = tile.h * ctx.scale,
            .depth = group.depth,
            .alpha = group.alpha,
        });
        inner_y += 90;
    }
    ctx_fill_rect(ctx, {x + 4, inner_y, width - 8, content}, {0, 0, 0, 0.7f}, 0, 0.5f);
    const Rgba text_colour{1, 1, 1, 0.95f};
    if (params.title) {
        ctx_draw_text(ctx, x + 4 + (width - 8 - title_width) / 2, inner_y + 2 - 3.857143f + 1.62f, 5, text_colour, title);
        inner_y += 22;
    }
    ctx_draw_text(ctx, x + 4 + (width - 8 - t) / 2, inner_y + 3 - 3.857143f + 1.62f, 4, text_colour, params.text);
    ctx_pop_group(ctx);
    ctx_leave_layer(ctx, layer::Popup);
}

ButtonResponse tip_icon_button(TooltipCollector& collector, ButtonState& state, Rect rect, std::uint32_t icon,
                               bool is_disabled, std::string_view key) {
    UiContext& ctx = collector.ctx;
    if (ctx.anchors.output_path) anchor_record(ctx.anchors, key, ctx_screen_rect(ctx, rect));
    const ButtonResponse response =
        button_draw(state, ctx, collector.now, {.rect = rect, .icon = icon, .is_disabled = is_disabled});
    if (response.is_highlighted) {
        collector.text = i18n::tr(key).str();
        collector.rect = rect;
    }
    return response;
}

}  // namespace nuvra::ui
