// The dropdown's drawing steps: the box, the popup's fade, its header buttons, rows and scroll bar.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "ui/anchor.h"
#include "ui/pointer.h"
#include "ui/text/text_draw.h"
#include "ui/tooltip_offer.h"
#include "ui/widget/internal/dropdown_frame.h"
#include "ui/widget/span_label.h"

namespace nuvra::ui::internal {
namespace {

constexpr Rgba kRule{1, 1, 1, 0.2f};

// The check list's header buttons, lit under either pointer.
void draw_header_buttons(const DropdownState& state, UiContext& ctx, const DropdownFrame& f, const Rect& popup,
                         float row_radius) {
    const std::array<Rect, 2> headers = header_buttons(popup);
    for (int b = 0; b < 2; ++b) {
        const Rect hb = headers[b];
        bool lit = false;
        for (std::uint8_t slot = 0; slot < 2 && !lit; ++slot) {
            const PointerSample p = ctx_pointer_on_layer(ctx, slot, std::nullopt, kPopupLayer);
            lit = p.is_present && contains(hb, p.x, p.y);
        }
        ctx_fill_rect(ctx, hb, lit ? state.highlight : state.selected_colour, row_radius, 0.5f);
        const std::string label = ctx_ellipsize_text(ctx, 4, f.check_list->header_labels[b], hb.w - 12);
        ctx_draw_text(ctx, hb.x + (hb.w - ctx_measure_text(ctx, 4, label)) / 2, popup.y + 4 + 10 - 3.857143f + 1.62f, 4,
                      state.text, label);
    }
}

// A separator row: a plain rule, or a section header followed by its rule.
void draw_separator_row(const DropdownState& state, UiContext& ctx, const std::string& label, const PopupPlacement& at,
                        float row_top) {
    const float px = at.popup.x, width = at.popup.w;
    if (label.empty()) {
        const float length = px + width - at.right_margin - (px + 12);
        if (length > 0) ctx_fill_rect(ctx, {px + 12, row_top + 5, length, 1}, kRule, 0, 0.5f);
        return;
    }
    const float ly = row_top + 6 + 4 - 3 + 1.26f;
    const std::string shown = ctx_ellipsize_text(ctx, 1, label, std::max(width - 12 - at.right_margin, 0.0f));
    ctx_draw_text(ctx, px + 12, ly, 1, state.text_disabled, shown);
    const float lw = ctx_measure_text(ctx, 1, shown);
    ctx_tooltip_if_shortened(ctx, {px + 12, ly, lw, 17.5f}, {shown, label});
    const float start = px + 12 + lw + 16, length = px + width - at.right_margin - start;
    if (length > 0) ctx_fill_rect(ctx, {start, row_top + 16.5f, length, 1}, kRule, 0, 0.5f);
}

// An option row: its anchor, the highlight or selection behind it, its icon or check mark, the
// label with the search hit in semi-bold, and its tooltip over the visible part of the row.
void draw_option_row(const DropdownState& state, UiContext& ctx, const DropdownResponse& response,
                     const DropdownFrame& f, const PopupPlacement& at, std::uint64_t i, float row_top,
                     float row_radius) {
    const float px = at.popup.x, width = at.popup.w;
    const bool enabled = option_enabled(f.disabled, i);
    if (f.anchor && ctx.anchors.output_path)
        anchor_record(ctx.anchors, fmt::format("{}.option.{}", *f.anchor, i), ctx_screen_rect(ctx, {px, row_top, width, kOptionHeight}));
    const Rect background{px + 4, row_top + 1, width - 8, 38};
    if (response.preview == i && enabled) ctx_fill_rect(ctx, background, state.highlight, row_radius, 0.5f);
    else if (!f.is_check && i == f.selected) ctx_fill_rect(ctx, background, state.selected_colour, row_radius, 0.5f);
    const Rgba row_colour = enabled ? state.text : state.text_disabled;
    std::optional<std::uint32_t> icon;
    if (f.is_check) {
        if (i < f.check_list->checked.size() && f.check_list->checked[i]) icon = 84;
    } else if (f.option_icons && i < f.option_icons->size()) {
        icon = (*f.option_icons)[i];
    }
    if (icon) ctx_draw_icon(ctx, {px + 12 + at.header_indent, row_top + 10, 20, 20}, static_cast<std::int32_t>(*icon), row_colour);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    if (f.match_ranges && i < f.match_ranges->size()) range = (*f.match_ranges)[i];
    draw_span_line(ctx, px + 12 + at.label_indent, row_top + 11 - 3.857143f + 1.62f, row_colour,
                   std::max(width - 12 - at.label_indent - at.right_margin, 0.0f), match_spans(f.labels[i], range));
    if (f.option_tooltips && i < f.option_tooltips->size() && !(*f.option_tooltips)[i].empty()) {
        const float t0 = std::max(row_top, at.list_top), t1 = std::min(row_top + kOptionHeight, at.list_bottom);
        if (t1 - t0 > 0) ctx_set_tooltip(ctx, {px, t0, width, t1 - t0}, (*f.option_tooltips)[i]);
    }
}

}  // namespace

// The check list's two header buttons across the top of the popup.
std::array<Rect, 2> header_buttons(const Rect& popup) {
    const float width = std::max((popup.w - 8 - 6) / 2, 0.0f);
    return {Rect{popup.x + 4, popup.y + 4, width, 38}, Rect{popup.x + 4 + width + 6, popup.y + 4, width, 38}};
}

// The box: its fill easing towards the state's colour, on glass when the state has a backdrop,
// then the arrow and the caption, the choice or only an icon.
void draw_box(DropdownState& state, UiContext& ctx, const DropdownFrame& f, bool is_box_hovered, Instant now) {
    const Rect box = f.box;
    const bool is_enabled = f.is_enabled;
    const Rgba target = !is_enabled ? state.box_disabled
                        : state.is_open ? state.box_open
                        : is_box_hovered ? state.box_hovered
                                         : state.box_fill;
    tween_retarget(state.colour, state.is_transition_initialised, target, now, state.transition_ms, Easing::Smoothstep);
    const Rect painted{box.x + state.inset_x, box.y + state.inset_y, std::max(box.w - 2 * state.inset_x, 0.0f),
                       std::max(box.h - 2 * state.inset_y, 0.0f)};
    const Rgba colour = tween_color_value(state.colour, now);
    const BorderSpec border{is_enabled ? state.border : state.border_disabled, state.box_border_width};
    if (!is_enabled || !state.backdrop) {
        if (state.box_border_width > 0) ctx_fill_rect_bordered(ctx, painted, colour, border, state.box_corner_radius, 0.5f);
        else ctx_fill_rect(ctx, painted, colour, state.box_corner_radius, 0.5f);
    } else {
        if (state.has_box_shadow)
            ctx_draw_shadow(ctx, painted, state.box_corner_radius, {.colour = {0, 0, 0, 0.16f}, .offset_x = 0, .offset_y = 2, .blur = 10});
        ctx_draw_backdrop_panel(ctx, painted, colour, border, state.box_corner_radius, 0.5f, *state.backdrop);
    }
    const Rgba icon_colour = is_enabled ? state.icon : state.icon_disabled;
    const Rgba caption_colour = !is_enabled ? state.text_disabled : state.caption_colour.value_or(state.text);
    const float text_y = box.y + (box.h - 18) / 2 - 3.857143f + 1.62f;
    const Rect arrow{box.x + box.w - 32, box.y + (box.h - 20) / 2, 20, 20};
    const auto draw_shortened = [&](std::string_view text, float x, float max_width) {
        const std::string shown = ctx_ellipsize_text(ctx, 6, text, std::max(max_width, 0.0f));
        ctx_draw_text(ctx, x, text_y, 6, caption_colour, shown);
        ctx_tooltip_if_shortened(ctx, {x, text_y, ctx_measure_text(ctx, 6, shown), 22.5f}, {shown, text});
    };
    const bool has_box_icon = f.box_icon != kNoIcon;
    if (has_box_icon && f.caption) {
        ctx_draw_icon(ctx, {box.x + 18, box.y + (box.h - 20) / 2, 20, 20}, static_cast<std::int32_t>(f.box_icon), icon_colour);
        ctx_draw_icon(ctx, arrow, 1, icon_colour);
        draw_shortened(*f.caption, box.x + 50, box.x + box.w - 32 - 6 - (box.x + 50));
    } else if (!has_box_icon) {
        ctx_draw_icon(ctx, arrow, 1, icon_colour);
        std::optional<std::string_view> text = f.caption;
        if (!text && f.is_check) text = f.check_list->caption;
        if (!text && f.selected < f.count) text = f.labels[f.selected];
        if (text) draw_shortened(*text, box.x + 12, box.w - 50);
        if (!f.caption && !f.is_check && f.option_tooltips && f.selected < f.option_tooltips->size() &&
            !(*f.option_tooltips)[f.selected].empty())
            ctx_set_tooltip(ctx, box, (*f.option_tooltips)[f.selected]);
    } else {
        ctx_draw_icon(ctx, {box.x + (box.w - 20) / 2, box.y + (box.h - 20) / 2, 20, 20},
                      static_cast<std::int32_t>(f.box_icon), icon_colour);
    }
}

// The popup's fade-in (180 ms, from where a closing left it); 0..1.
float advance_open_transition(DropdownState& state, Instant now) {
    if (state.is_open) {
        if (state.open_transition.to != 1) {
            state.open_transition = {.start = now, .duration = std::chrono::milliseconds(180),
                                     .from = tween_value(state.open_transition, now), .to = 1, .easing = Easing::CubicOut};
            redraw_deadline_extend(now + std::chrono::milliseconds(180));
        }
    } else {
        state.open_transition = {};
    }
    return std::clamp(tween_value(state.open_transition, now), 0.0f, 1.0f);
}

// The open popup on the popup layer: shadow and glass, the check list's header buttons, the
// visible rows inside the list's clip and the scroll bar, all faded in by `fade`.
void draw_popup(const DropdownState& state, UiContext& ctx, const DropdownResponse& response, const DropdownFrame& f,
                const PopupPlacement& at, const ScrollOutput& bar, float fade) {
    ctx_enter_layer(ctx, kPopupLayer);
    ctx_push_group(ctx, {.depth = state.popup_depth_step});
    ctx_push_group(ctx, {.alpha = fade});
    ctx_draw_shadow(ctx, at.popup, state.popup_corner_radius, {.colour = {0, 0, 0, 0.25f}, .offset_x = 0, .offset_y = 6, .blur = 24});
    ctx_draw_backdrop_panel(ctx, at.popup, state.popup_fill, {state.popup_border, state.popup_border_width},
                            state.popup_corner_radius, 0.5f, {0.85f, 0, 0.5f});
    const float row_radius = std::max(state.popup_corner_radius - 2, 0.0f);
    if (f.is_check) draw_header_buttons(state, ctx, f, at.popup, row_radius);
    ctx_push_clip(ctx, {at.popup.x, at.list_top, at.popup.w, at.list_height});
    float row_y = 0;
    for (std::uint64_t row = 0; row < f.rows.count(); ++row) {
        const float h = f.rows.height_of(row);
        const float row_top = at.list_top + row_y - bar.offset;
        row_y += h;
        if (row_y <= bar.offset) continue;
        if (row_top >= at.list_bottom) break;
        if (const auto sep = f.rows.separator_of(row)) draw_separator_row(state, ctx, f.rows.separators[*sep].label, at, row_top);
        else draw_option_row(state, ctx, response, f, at, f.rows.option_of(row), row_top, row_radius);
    }
    ctx_pop_clip(ctx);
    if (bar.scrolls) {
        ctx_fill_rect(ctx, {bar.bar_x, bar.track_top, 8, bar.track_height}, {1, 1, 1, 0.06f}, 4, 0.5f);
        const float alpha = bar.dragging_slot != kNoSlot ? 0.65f : bar.is_thumb_hovered ? 0.5f : 0.35f;
        ctx_fill_rect(ctx, {bar.bar_x, bar.thumb_top, 8, bar.thumb_height}, {1, 1, 1, alpha}, 4, 0.5f);
    }
    ctx_pop_group(ctx);
    ctx_pop_group(ctx);
    ctx_leave_layer(ctx, kPopupLayer);
}

}  // namespace nuvra::ui::internal
