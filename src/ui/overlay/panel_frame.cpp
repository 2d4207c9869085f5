#include "ui/overlay/panel_frame.h"

#include <algorithm>

#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

constexpr float kGap = 8;

bool is_left(PanelSide side) { return (static_cast<std::uint8_t>(side) & 1) != 0; }

// The frame's own buttons, after the panel's: none when floating, only dock while detached.
std::vector<FrameButton> frame_buttons(const PanelFrameParams& params) {
    if (params.side == PanelSide::Floating) return {};
    if (params.is_detached) return {FrameButton::DetachOrDock};
    std::vector<FrameButton> buttons;
    if (params.has_put_away) buttons.push_back(FrameButton::PutAway);
    buttons.push_back(FrameButton::SwitchSide);
    if (params.has_detach) buttons.push_back(FrameButton::DetachOrDock);
    return buttons;
}

std::uint32_t frame_button_icon(FrameButton button, const PanelFrameParams& params) {
    const bool left = is_left(params.side);
    switch (button) {
    case FrameButton::PutAway: return left ? panel_icon::ChevronLeft : panel_icon::ChevronRight;
    case FrameButton::SwitchSide: return left ? panel_icon::SidebarRight : panel_icon::SidebarLeft;
    case FrameButton::DetachOrDock:
        if (!params.is_detached) return panel_icon::Detach;
        return left ? panel_icon::SidebarRight : panel_icon::SidebarLeft;
    case FrameButton::None: break;
    }
    return kNoIcon;
}

void run_open_transition(PanelFrameState& state, UiContext&, Instant now, const PanelFrameParams& params) {
    const float target = params.is_open ? 1.0f : 0.0f;
    if (params.is_detached) {
        state.open = {.start = now, .duration = Duration{0}, .from = target, .to = target, .easing = Easing::Smoothstep};
        return;
    }
    bool is_done = true;
    tween_retarget(state.open, is_done, target, now, params.is_open ? state.style.open_ms : state.style.close_ms,
                   Easing::Smoothstep);
}

ButtonStyle icon_button_style(bool is_active) {
    ButtonStyle s;
    s.backdrop.reset();
    s.fill = is_active ? Rgba{1, 1, 1, 0.18f} : Rgba{1, 1, 1, 0.06f};
    s.fill_hovered = is_active ? Rgba{1, 1, 1, 0.18f} : Rgba{1, 1, 1, 0.14f};
    s.icon = is_active ? kAccent : Rgba{1, 1, 1, 0.95f};
    s.fill_pressed = {1, 1, 1, 0.14f};
    s.fill_disabled = {0, 0, 0, 0};
    s.text = {1, 1, 1, 0.95f};
    s.text_disabled = {1, 1, 1, 0.25f};
    s.icon_disabled = {1, 1, 1, 0.25f};
    s.border = {0, 0, 0, 0};
    s.transition_ms = 150;
    s.inset_x = s.inset_y = 0;
    s.text_hovered = s.icon_hovered = s.border_hovered = std::nullopt;
    s.border_width = 0;
    s.corner_radius = 6;
    s.icon_size = 20;
    s.left_margin = 18;
    s.is_centred = false;
    s.has_shadow = false;
    s.font_size = 6;
    return s;
}

}  // namespace

TitleBarResponse title_bar_draw(ButtonState& close, std::span<ButtonState> buttons, UiContext& ctx, Instant now,
                                const PanelStyle& style, const TitleBarParams& params) {
    TitleBarResponse response;
    const Rect& r = params.rect;
    const float h = params.height;
    const float n = static_cast<float>(params.icons.size());
    const float c = params.title ? 1.0f : 0.0f;
    if (style.title_bar.a > 0) ctx_fill_rect(ctx, {r.x, r.y, r.w, h}, style.title_bar, 0, 0.5f);
    const float b = std::max(h - 16, 0.0f);
    const float button_y = r.y + (h - b) / 2;
    const auto icon_x = [&](float i) { return r.x + r.w - kGap - (c + i + 1) * b - (c + i) * kGap; };

    float title_end = r.x + params.inset;
    if (params.title) {
        const float text_x = r.x + params.inset + 4;
        const float room_end = r.x + r.w - kGap - (n + 1) * b - n * kGap - kGap;
        const std::string title = ctx_ellipsize_text(ctx, 7, *params.title, std::max(room_end - text_x, 0.0f));
        ctx_draw_text(ctx, text_x, r.y + (h - 22) / 2 - 4.714286f + 1.98f, 7, style.title, title);
        title_end = text_x + ctx_measure_text(ctx, 7, title);

        response.close_rect = {r.x + r.w - kGap - b, button_y, b, b};
        const ButtonResponse closed =
            button_draw(close, ctx, now, {.rect = response.close_rect, .icon = panel_icon::Close});
        response.is_close_highlighted = closed.is_highlighted;
        response.is_close_clicked = closed.is_clicked;
    }
    const std::size_t drawn = std::min(params.icons.size(), buttons.size());
    for (std::size_t i = 0; i < drawn; ++i) {
        ButtonState& button = buttons[i];
        button.style = icon_button_style(params.active == i);
        const Rect rect{icon_x(static_cast<float>(i)), button_y, b, b};
        const ButtonResponse pressed = button_draw(button, ctx, now, {.rect = rect, .icon = params.icons[i]});
        if (pressed.is_clicked) response.clicked = i;
        if (pressed.is_highlighted) response.hovered = IndexedRect{i, rect};
    }
    ctx_fill_rect(ctx, {r.x, r.y + h - 1, r.w, 1}, style.separator, 0, 0.5f);

    const float x0 = params.title ? title_end + 16 : r.x + params.inset;
    float strip_end = r.x + r.w;
    if (drawn > 0)
        strip_end = icon_x(static_cast<float>(drawn - 1)) - kGap;
    else if (params.title)
        strip_end = response.close_rect.x - kGap;
    response.free_strip = {x0, r.y, std::max(strip_end - kGap - x0, 0.0f), h};
    return response;
}

PanelFrameResponse panel_frame_draw(PanelFrameState& state, UiContext& ctx, Instant now,
                                    const PanelFrameParams& params) {
    PanelFrameResponse response;
    run_open_transition(state, ctx, now, params);
    const float g = std::clamp(tween_value(state.open, now), 0.0f, 1.0f);
    const Rect& full = params.rect;
    const float hidden_offset = is_left(params.side) ? -std::max(full.x + full.w, 0.0f)
                                                     : std::max(ctx.logical_width - full.x, 0.0f);
    const Rect rect{full.x + (1 - g) * hidden_offset, full.y, full.w, full.h};
    response.rect = rect;

    const bool has_handle = params.is_resizable && params.is_open && !params.is_detached;
    const ResizeHandleParams handle{.x = is_left(params.side) ? rect.x + rect.w : rect.x,
                                    .y = rect.y,
                                    .height = rect.h,
                                    .indicator_inset = state.style.box.corner_radius,
                                    .value = full.w,
                                    .min = params.min_width,
                                    .max = params.max_width,
                                    .grows_right = is_left(params.side)};
    if (has_handle) {
        response.resize = resize_handle(state.resize, ctx, now, handle);
    } else {
        state.resize.dragging_slot = kNoSlot;
        state.resize.is_active = false;
        response.resize = {.value = full.w};
    }
    if (!params.is_open && g < 0.001f) return response;

    const std::vector<FrameButton> frame = frame_buttons(params);
    std::vector<std::uint32_t> icons(params.icons.begin(), params.icons.end());
    for (const FrameButton button : frame) icons.push_back(frame_button_icon(button, params));
    while (state.buttons.size() < icons.size()) state.buttons.emplace_back();

    ctx_push_group(ctx, {.alpha = g * g});
    ctx_push_group(ctx, {.is_interactive = params.is_open});
    if (params.is_detached)
        ctx_fill_rect(ctx, rect, {10.0f / 255, 10.0f / 255, 14.0f / 255, 1}, 0, 0.5f);
    else
        box_style_draw(ctx, state.style.box, rect);
    const OpacityGroup group = ctx_group(ctx);
    if (group.is_interactive) ctx_add_blocking_rect(ctx, {rect.x + group.x_offset, rect.y, rect.w, rect.h});
    if (has_handle) resize_handle_indicator(state.resize.is_active, ctx, handle);

    if (params.title) {
        const TitleBarResponse bar = title_bar_draw(
            state.close, state.buttons, ctx, now, state.style,
            {.rect = rect,
             .title = params.is_detached ? std::nullopt : params.title,
             .inset = state.style.title_inset,
             .height = state.style.title_bar_height,
             .icons = icons,
             .active = params.active_button});
        const std::size_t own = params.icons.size();
        if (bar.clicked) {
            if (*bar.clicked < own) response.clicked_button = bar.clicked;
            else response.clicked_frame_button = frame[*bar.clicked - own];
        }
        if (bar.hovered) {
            if (bar.hovered->index < own) {
                response.hovered_button = bar.hovered;
            } else {
                response.hovered_frame_button = frame[bar.hovered->index - own];
                response.hovered_frame_rect = bar.hovered->rect;
            }
        }
        response.free_strip = bar.free_strip;
        response.is_close_highlighted = bar.is_close_highlighted;
        response.close_rect = bar.close_rect;
        response.is_close_clicked = bar.is_close_clicked;
    }
    ctx_pop_group(ctx);
    ctx_pop_group(ctx);
    response.content_alpha = g * g;
    response.is_drawn = true;
    return response;
}

}  // namespace nuvra::ui
