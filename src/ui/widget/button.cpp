#include "ui/widget/button.h"

#include <algorithm>
#include <cmath>

#include "ui/pointer.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

Rect inset(Rect rect, float x, float y) {
    return {rect.x + x, rect.y + y, std::max(rect.w - 2 * x, 0.0f), std::max(rect.h - 2 * y, 0.0f)};
}

// A press made while the button was not drawn in the previous frame of this context is forgotten.
void roll_stamps(ButtonState& state, const UiContext& ctx) {
    std::optional<FrameStamp> looked_at = state.current_stamp;
    if (!state.current_stamp || state.current_stamp->context != ctx.id) {
        looked_at = state.previous_stamp;
        state.previous_stamp = state.current_stamp;
    }
    const bool is_recent = looked_at && looked_at->context == ctx.id && looked_at->frame + 1 >= ctx.frame;
    if (!is_recent) state.pressed_inside = {};
    state.current_stamp = FrameStamp{ctx.id, ctx.frame};
}

struct PointerOutcome {
    bool is_clicked = false, is_held = false;
};

PointerOutcome apply_pointer_rule(ButtonState& state, UiContext& ctx, Rect rect, bool is_disabled) {
    PointerOutcome outcome;
    for (const TaggedSample& tagged : ctx_pointers(ctx)) {
        const PointerSample& p = tagged.sample;
        bool& armed = state.pressed_inside[tagged.slot];
        const bool is_inside = p.is_present && contains(rect, p.x, p.y);
        if (is_disabled) {
            if (p.is_released()) armed = false;
            continue;
        }
        bool take = false;
        if (p.is_pressed() && is_inside) {
            armed = true;
            take = true;
        }
        if (p.is_released()) {
            if (is_inside && armed) {
                outcome.is_clicked = true;
                take = true;
            }
            armed = false;
        }
        if (armed && p.is_held() && is_inside) {
            outcome.is_held = true;
            take = true;
        }
        if (take) ctx_take_pointer(ctx, tagged.slot);
    }
    return outcome;
}

}  // namespace

ButtonVisuals button_behaviour(ButtonState& state, UiContext& ctx, Instant now, Rect rect, bool is_disabled) {
    const ButtonStyle& style = state.style;
    const bool is_hovered = ctx_hover_claim(ctx, rect);
    roll_stamps(state, ctx);
    PointerOutcome pointer = apply_pointer_rule(state, ctx, rect, is_disabled);
    bool is_focused = false;
    if (!is_disabled) {
        const FocusResponse focus =
            ctx_focus_target(ctx, state.widget, inset(rect, style.inset_x, style.inset_y), style.corner_radius);
        is_focused = focus.is_focused;
        for (const KeyEvent& event : focus.key_events)
            if (event.code == named_key(key::Activate) || event.code == named_key(key::ActivateAlt))
                pointer.is_clicked = true;
    }

    Rgba fill = style.fill_disabled, icon = style.icon_disabled, border = style.border, text = style.text_disabled;
    float hover = 0, enabled = 0;
    if (!is_disabled) {
        const bool is_lit = is_hovered || pointer.is_held;
        fill = pointer.is_held ? style.fill_pressed : is_hovered ? style.fill_hovered : style.fill;
        icon = is_lit && style.icon_hovered ? *style.icon_hovered : style.icon;
        border = is_lit && style.border_hovered ? *style.border_hovered : style.border;
        text = is_lit && style.text_hovered ? *style.text_hovered : style.text;
        hover = is_hovered ? 1.0f : 0.0f;
        enabled = 1;
    }
    // The first call jumps every transition to its target; later calls restart changed ones.
    const bool was_initialised = state.is_initialised;
    const auto colour = [&](ColorTween& tween, Rgba target) {
        bool is_done = was_initialised;
        tween_retarget(tween, is_done, target, now, style.transition_ms, Easing::Smoothstep);
    };
    colour(state.fill, fill);
    colour(state.icon, icon);
    colour(state.border, border);
    colour(state.text, text);
    bool is_done = was_initialised;
    tween_retarget(state.enabled, is_done, enabled, now, style.transition_ms, Easing::Smoothstep);
    is_done = was_initialised;
    tween_retarget(state.hover, is_done, hover, now, 220, Easing::BackOut);
    state.is_initialised = true;

    return {.fill = tween_color_value(state.fill, now),
            .icon = tween_color_value(state.icon, now),
            .border = tween_color_value(state.border, now),
            .text = tween_color_value(state.text, now),
            .hover = tween_value(state.hover, now),
            .enabled = std::clamp(tween_value(state.enabled, now), 0.0f, 1.0f),
            .is_clicked = pointer.is_clicked,
            .is_highlighted = is_hovered || is_focused,
            .is_held = pointer.is_held};
}

void button_paint(const ButtonState& state, UiContext& ctx, Rect rect, const ButtonVisuals& visuals) {
    const ButtonStyle& style = state.style;
    const Rect r = inset(rect, style.inset_x, style.inset_y);
    const float e = visuals.enabled;
    if (style.has_shadow) {
        const float h = std::clamp(visuals.hover, 0.0f, 1.0f);
        const float alpha = (0.16f + 0.06f * h) * e;
        if (alpha > 0)
            ctx_draw_shadow(ctx, r, style.corner_radius,
                            {.colour = {0, 0, 0, alpha}, .offset_x = 0, .offset_y = 2 + 2 * h, .blur = 10 + 6 * h});
    }
    const BorderSpec border{visuals.border, style.border_width};
    if (style.backdrop && e > 0) {
        const BackdropSpec b{style.backdrop->amount * e, style.backdrop->offset, style.backdrop->parameter * e};
        ctx_draw_backdrop_panel(ctx, r, visuals.fill, border, style.corner_radius, 0.5f, b);
    } else if (style.border_width > 0) {
        ctx_fill_rect_bordered(ctx, r, visuals.fill, border, style.corner_radius, 0.5f);
    } else {
        ctx_fill_rect(ctx, r, visuals.fill, style.corner_radius, 0.5f);
    }
}

ButtonResponse button_draw(ButtonState& state, UiContext& ctx, Instant now, const ButtonParams& params) {
    const ButtonStyle& style = state.style;
    const Rect rect = params.rect;
    const ButtonVisuals visuals = button_behaviour(state, ctx, now, rect, params.is_disabled);
    button_paint(state, ctx, rect, visuals);

    const bool has_icon = params.icon != kNoIcon;
    const bool has_label = !params.label.empty();
    const float size = style.icon_size;
    float x = rect.x + style.left_margin;
    if (has_label && style.is_centred) {
        const float icon_part = has_icon ? size + 12 : 0;
        const float centred = rect.x + (rect.w - (ctx_measure_text(ctx, style.font_size, params.label) + icon_part)) / 2;
        x = std::isnan(x) ? centred : std::max(x, centred);
    }
    if (has_icon && has_label) {
        ctx_draw_icon(ctx, {x, rect.y + rect.h / 2 + 0.6f - size / 2, size, size}, static_cast<std::int32_t>(params.icon),
                      visuals.icon);
        x += size + 12;
    } else if (has_icon) {
        ctx_draw_icon(ctx, {rect.x + (rect.w - size) / 2, rect.y + rect.h / 2 - size / 2, size, size},
                      static_cast<std::int32_t>(params.icon), visuals.icon);
    }
    if (has_label) {
        const float s = font_size_row(style.font_size).size_px;
        ctx_draw_text(ctx, x, rect.y + (rect.h - s) / 2 + 0.09f * s - 3 * s / 14, style.font_size, visuals.text,
                      params.label);
    }
    return {visuals.is_clicked, visuals.is_highlighted, visuals.is_held};
}

bool reset_button_draw(ResetButtonState& state, UiContext& ctx, Instant now, const ResetButtonParams& params) {
    tween_retarget(state.alpha, state.is_initialised, params.is_enabled ? 1.0f : 0.25f, now, 200, Easing::Smoothstep);
    const float alpha = tween_value(state.alpha, now);
    const Rect square{params.centre_x - 14, params.centre_y - 14, 28, 28};
    const bool is_hovered = params.is_enabled && ctx_is_hovered(ctx, square);
    bool is_clicked = false, is_focused = false;
    for (const TaggedSample& tagged : ctx_pointers(ctx)) {
        const PointerSample& p = tagged.sample;
        bool& armed = state.pressed_inside[tagged.slot];
        const bool is_inside = p.is_present && contains(square, p.x, p.y);
        const bool take = is_inside && (p.is_pressed() || p.is_released());
        if (params.is_enabled) {
            if (p.is_pressed() && is_inside) armed = true;
            if (p.is_released() && is_inside && armed) is_clicked = true;
            if (p.is_released()) armed = false;
        } else {
            armed = false;
        }
        if (take) ctx_take_pointer(ctx, tagged.slot);
    }
    if (params.is_enabled) {
        const FocusResponse focus = ctx_focus_target(ctx, state.widget, square, 6);
        is_focused = focus.is_focused;
        for (const KeyEvent& event : focus.key_events)
            if (event.code == named_key(key::Activate) || event.code == named_key(key::ActivateAlt)) is_clicked = true;
    }
    if (is_hovered || is_focused) ctx_fill_rect(ctx, square, {1, 1, 1, 0.14f * alpha}, 6, 0.5f);
    const Rgba tint = params.is_enabled ? kAccent.with_alpha(alpha) : Rgba{1, 1, 1, 0.5f * alpha};
    ctx_draw_icon(ctx, {params.centre_x - 7, params.centre_y - 7, 14, 14}, 10, tint);
    return is_clicked;
}

ToggleResponse toggle_draw(ToggleState& state, UiContext& ctx, Instant now, const ToggleParams& params) {
    const Rect rect = params.rect;
    const bool is_hovered = !params.is_disabled && ctx_is_hovered(ctx, rect);
    ToggleResponse response{params.is_on, false};
    Rgba track = state.track_disabled;
    if (params.is_disabled) {
        for (const TaggedSample& tagged : ctx_pointers(ctx))
            if (tagged.sample.is_released()) state.pressed_inside[tagged.slot] = false;
    } else {
        bool is_clicked = false;
        for (const TaggedSample& tagged : ctx_pointers(ctx)) {
            const PointerSample& p = tagged.sample;
            bool& armed = state.pressed_inside[tagged.slot];
            const bool is_inside = p.is_present && contains(rect, p.x, p.y);
            if (p.is_pressed() && is_inside) armed = true;
            if (p.is_released()) {
                if (is_inside && armed) is_clicked = true;
                armed = false;
            }
        }
        const FocusResponse focus = ctx_focus_target(ctx, state.widget, rect, rect.h / 2);
        for (const KeyEvent& event : focus.key_events)
            if (event.code == named_key(key::Activate) || event.code == named_key(key::ActivateAlt)) is_clicked = true;
        response.is_changed = is_clicked;
        response.value = params.is_on != is_clicked;
        track = response.value ? (is_hovered ? state.track_on_hovered : state.track_on)
                               : (is_hovered ? state.track_off_hovered : state.track_off);
    }
    const bool was_initialised = state.is_initialised;
    bool is_done = was_initialised;
    tween_retarget(state.track, is_done, track, now, state.transition_ms, Easing::Smoothstep);
    is_done = was_initialised;
    tween_retarget(state.knob, is_done, response.value ? 1.0f : 0.0f, now, 220, Easing::BackOut);
    state.is_initialised = true;

    ctx_fill_rect(ctx, rect, tween_color_value(state.track, now), rect.h / 2, 0.5f);
    const float d = std::max(rect.h - 2 * state.knob_margin, 0.0f);
    const float k = d / 2;
    const float left = rect.x + state.knob_margin + k, right = rect.x + rect.w - state.knob_margin - k;
    const float centre = left + (right - left) * tween_value(state.knob, now);
    const Rect knob{centre - k, rect.y + rect.h / 2 - k, d, d};
    if (params.is_disabled) {
        ctx_fill_rect(ctx, knob, state.knob_disabled, k, 0.5f);
    } else {
        ctx_draw_shadow(ctx, knob, k, {.colour = {0, 0, 0, 0.25f}, .offset_x = 0, .offset_y = 1, .blur = 4});
        ctx_fill_rect(ctx, knob, state.knob_colour, k, 0.5f);
    }
    return response;
}

float max_text_width_cached(TextWidthCache& cache, UiContext& ctx, std::string_view a, std::string_view b) {
    constexpr std::uint8_t kSize = 4;
    if (cache.texts && cache.size_index == kSize && cache.texts->first == a && cache.texts->second == b)
        return cache.width;
    const float wa = ctx_measure_text(ctx, kSize, a), wb = ctx_measure_text(ctx, kSize, b);
    cache.width = std::isnan(wb) ? wa : std::max(wa, wb);
    cache.texts.emplace(std::string(a), std::string(b));
    cache.size_index = kSize;
    return cache.width;
}

}  // namespace nuvra::ui
