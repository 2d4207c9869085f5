#include "ui/draw.h"

#include <algorithm>
#include <cmath>

namespace nuvra::ui {
namespace {

// What every record takes from the context: the group values, the layer and the clip.
struct Placement {
    OpacityGroup group;
    std::uint8_t layer = layer::Base;
    Corners clip = kUnclipped;
};

Placement place(UiContext& ctx) {
    Placement p{.group = ctx_group(ctx), .layer = ctx_current_layer(ctx)};
    if (const ClipEntry* clip = ctx_clip_in_force(ctx)) p.clip = to_physical(ctx, clip->clip);
    return p;
}

Rgba times_alpha(Rgba colour, float alpha) { return colour.with_alpha(colour.a * alpha); }

// A primitive's geometry and the fields every kind shares.
PrimitiveRecord primitive_at(const UiContext& ctx, const Placement& p, Rect rect) {
    PrimitiveRecord record;
    record.x = (rect.x + p.group.x_offset) * ctx.scale + ctx.offset_x;
    record.y = rect.y * ctx.scale + ctx.offset_y;
    record.w = rect.w * ctx.scale;
    record.h = rect.h * ctx.scale;
    record.depth = p.group.depth;
    record.clip = p.clip;
    return record;
}

void append(UiContext& ctx, const Placement& p, const PrimitiveRecord& record) {
    ctx.layers[p.layer].primitives.push_back(record);
}

}  // namespace

void ctx_fill_rect(UiContext& ctx, Rect rect, Rgba colour, float corner_radius, float softness) {
    ctx_extend_content(ctx, rect.y + rect.h);
    const Placement p = place(ctx);
    PrimitiveRecord record = primitive_at(ctx, p, rect);
    record.fill = times_alpha(colour, p.group.alpha);
    record.fill2 = record.fill;
    record.corner_radius = corner_radius * ctx.scale;
    record.softness = softness * ctx.scale;
    record.kind = primitive_kind::Rect;
    append(ctx, p, record);
}

void ctx_fill_rect_bordered(UiContext& ctx, Rect rect, Rgba fill, BorderSpec border, float corner_radius,
                            float softness) {
    ctx_extend_content(ctx, rect.y + rect.h);
    const Placement p = place(ctx);
    PrimitiveRecord record = primitive_at(ctx, p, rect);
    record.fill = times_alpha(fill, p.group.alpha);
    record.fill2 = record.fill;
    record.border = times_alpha(border.colour, p.group.alpha);
    record.border_width = std::max(border.width * ctx.scale, 0.0f);
    record.corner_radius = corner_radius * ctx.scale;
    record.softness = softness * ctx.scale;
    record.kind = primitive_kind::Rect;
    append(ctx, p, record);
}

void ctx_draw_shadow(UiContext& ctx, Rect rect, float corner_radius, ShadowSpec shadow) {
    const Placement p = place(ctx);
    const float b = std::max(shadow.blur * ctx.scale, 0.0f);
    PrimitiveRecord record = primitive_at(ctx, p, rect);
    record.x += shadow.offset_x * ctx.scale - b;
    record.y += shadow.offset_y * ctx.scale - b;
    record.w += 2 * b;
    record.h += 2 * b;
    record.fill = times_alpha(shadow.colour, p.group.alpha);
    record.fill2 = record.fill;
    record.corner_radius = corner_radius * ctx.scale + b / 2;
    record.softness = b / 2;
    record.params = {b / 2, 0, 0};
    record.kind = primitive_kind::Shadow;
    ctx.layers[p.layer].shadows.push_back(record);
}

void ctx_draw_backdrop_panel(UiContext& ctx, Rect rect, Rgba tint, BorderSpec border, float corner_radius,
                             float softness, BackdropSpec backdrop) {
    ctx_extend_content(ctx, rect.y + rect.h);
    const Placement p = place(ctx);
    const float a = std::clamp(p.group.alpha, 0.0f, 1.0f);
    PrimitiveRecord record = primitive_at(ctx, p, rect);
    record.fill = times_alpha(tint, a);
    record.fill2 = record.fill;
    record.border = times_alpha(border.colour, p.group.alpha);
    record.border_width = std::max(border.width * ctx.scale, 0.0f);
    record.corner_radius = corner_radius * ctx.scale;
    record.softness = softness * ctx.scale;
    record.params = {std::clamp(a * backdrop.amount, 0.0f, 1.0f), std::max(backdrop.offset * ctx.scale, 0.0f),
                     std::max(backdrop.parameter, 0.0f)};
    record.kind = primitive_kind::Backdrop;
    append(ctx, p, record);
    if (a * backdrop.amount > 0) ctx.flags.backdrop_needed = true;
}

void ctx_draw_icon(UiContext& ctx, Rect rect, std::int32_t icon, Rgba tint) {
    ctx_extend_content(ctx, rect.y + rect.h);
    const Placement p = place(ctx);
    const PrimitiveRecord geometry = primitive_at(ctx, p, rect);
    ctx.layers[p.layer].icons.push_back({
        .x = geometry.x,
        .y = geometry.y,
        .w = geometry.w,
        .h = geometry.h,
        .tint = times_alpha(tint, p.group.alpha),
        .icon = static_cast<float>(icon),
        .depth = p.group.depth,
        .clip = p.clip,
    });
}

void ctx_fill_gradient_rect(UiContext& ctx, Rect rect, const Gradient& gradient, bool is_vertical,
                            float corner_radius) {
    ctx_extend_content(ctx, rect.y + rect.h);
    const Placement p = place(ctx);
    PrimitiveRecord record = primitive_at(ctx, p, rect);
    record.fill = times_alpha(gradient.start, p.group.alpha);
    record.border = times_alpha(gradient.middle, p.group.alpha);
    record.fill2 = times_alpha(gradient.end, p.group.alpha);
    record.params = {gradient.p0 * ctx.scale, gradient.p1 * ctx.scale, gradient.p2 * ctx.scale};
    record.border_width = gradient.p3 * ctx.scale;
    record.corner_radius = corner_radius * ctx.scale;
    record.softness = 0.5f * ctx.scale;
    record.kind = is_vertical ? primitive_kind::GradientV : primitive_kind::GradientH;
    append(ctx, p, record);
}

void box_style_draw(UiContext& ctx, const BoxStyle& style, Rect rect) {
    if (style.shadow) ctx_draw_shadow(ctx, rect, style.corner_radius, *style.shadow);
    const BorderSpec border{style.border, style.border_width};
    if (style.backdrop)
        ctx_draw_backdrop_panel(ctx, rect, style.fill, border, style.corner_radius, 0.5f, *style.backdrop);
    else if (style.border_width > 0)
        ctx_fill_rect_bordered(ctx, rect, style.fill, border, style.corner_radius, 0.5f);
    else
        ctx_fill_rect(ctx, rect, style.fill, style.corner_radius, 0.5f);
}

void ctx_draw_ring(UiContext& ctx, Rect rect, Rgba colour, float progress, float thickness, float start) {
    ctx_extend_content(ctx, rect.y + rect.h);
    const Placement p = place(ctx);
    PrimitiveRecord record = primitive_at(ctx, p, rect);
    record.fill = times_alpha(colour, p.group.alpha);
    record.fill2 = record.fill;
    record.softness = 0.5f;
    const float turn = std::isfinite(start) ? start - std::floor(start) : 0.0f;
    record.params = {std::clamp(progress, 0.0f, 1.0f), std::max(thickness * ctx.scale, 0.0f), turn};
    record.kind = primitive_kind::Ring;
    append(ctx, p, record);
}

Rect ctx_screen_rect(const UiContext& ctx, Rect rect) {
    float x0 = (rect.x + ctx_group(ctx).x_offset) * ctx.scale + ctx.offset_x;
    float y0 = rect.y * ctx.scale + ctx.offset_y;
    float x1 = x0 + rect.w * ctx.scale;
    float y1 = y0 + rect.h * ctx.scale;
    const Corners clip = ctx_clip_in_force(ctx) ? to_physical(ctx, ctx_clip_in_force(ctx)->clip) : kUnclipped;
    x0 = max_keep(x0, clip.x0);
    y0 = max_keep(y0, clip.y0);
    x1 = min_keep(x1, clip.x1);
    y1 = min_keep(y1, clip.y1);
    x0 = std::max(x0, 0.0f);
    y0 = std::max(y0, 0.0f);
    x1 = std::min(x1, static_cast<float>(ctx.surface_width));
    y1 = std::min(y1, static_cast<float>(ctx.surface_height));
    return {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

}  // namespace nuvra::ui
