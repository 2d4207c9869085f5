#include "ui/widget/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/pointer.h"

namespace nuvra::ui {
namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

struct Track {
    Rect rect;
    float pad = 0, length = 0, start = 0;
    bool is_vertical = false;

    float fraction(float x, float y) const {
        if (length <= 0) return 0;
        return is_vertical ? clamp01((rect.y + rect.h - y) / length) : clamp01((x - start) / length);
    }
    float position(float x, float y) const { return is_vertical ? y : x; }
    // The pixel position of a fraction along the axis.
    float at(float f) const { return is_vertical ? rect.y + rect.h - f * length : start + f * length; }
    // The rect covering fractions a..b.
    Rect segment(float a, float b) const {
        if (is_vertical) return {rect.x, rect.y + rect.h - b * length, rect.w, (b - a) * length};
        return {start + a * length, rect.y, (b - a) * length, rect.h};
    }
};

std::optional<std::size_t> snap_mark(const Track& track, std::span<const float> marks, float x, float y) {
    std::optional<std::size_t> best;
    float best_distance = 0;
    const float p = track.position(x, y);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const float m = marks[i];
        if (!(m > 0 && m < 1)) continue;
        const float d = std::fabs(track.at(m) - p);
        if (d <= 2 && (!best || d < best_distance)) best = i, best_distance = d;
    }
    return best;
}

}  // namespace

void progress_draw(ProgressResponse& response, ProgressState& state, UiContext& ctx, Instant now,
                   const ProgressParams& params) {
    response = {};
    const ProgressStyle& style = state.style;
    const Rect r = params.rect;
    const float thickness = params.is_vertical ? r.w : r.h;
    const float pad = std::min(style.inset, std::max(thickness / 2 - 1, 0.0f));
    Track track{.rect = {r.x + pad, r.y + pad, std::max(r.w - 2 * pad, 0.0f), std::max(r.h - 2 * pad, 0.0f)}, .pad = pad};
    track.is_vertical = params.is_vertical;
    track.length = params.is_vertical ? track.rect.h : track.rect.w;
    track.start = track.rect.x;
    const bool is_indeterminate = params.value_mode == 1;
    const float owner_value = is_indeterminate ? 0.0f : clamp01(params.value);

    // A bar that was not drawn in the previous frame forgets its drag.
    std::optional<FrameStamp> looked_at = state.current_stamp;
    if (!state.current_stamp || state.current_stamp->context != ctx.id) {
        looked_at = state.previous_stamp;
        state.previous_stamp = state.current_stamp;
    }
    if (!(looked_at && looked_at->context == ctx.id && looked_at->frame + 1 >= ctx.frame)) {
        state.drag_slot = 2;
        state.press_position = 0;
        state.press_instant = {};
        state.is_reported = false;
        state.snapped_mark.reset();
    }
    state.current_stamp = FrameStamp{ctx.id, ctx.frame};

    const auto report = [&](float value, std::optional<std::size_t> mark) {
        response.is_changed = true;
        response.value = value;
        response.is_seek_to_mark = mark.has_value();
        state.pending = value;
        state.pending_frames = 30;
    };
    const bool is_interactive = !params.is_plain && !params.is_read_only;
    bool is_hovered = false;
    std::optional<float> drag_value;
    if (is_interactive) {
        is_hovered = ctx_hover_claim(ctx, r);
        if (state.drag_slot == 2) {
            for (const TaggedSample& t : ctx_pointers(ctx)) {
                const PointerSample& p = t.sample;
                if (!p.is_present || !p.is_pressed() || !contains(r, p.x, p.y)) continue;
                state.drag_slot = t.slot;
                state.press_position = track.position(p.x, p.y);
                state.press_instant = now;
                state.is_reported = false;
                state.pending.reset();
                state.snapped_mark = snap_mark(track, params.marks, p.x, p.y);
                response.is_active = true;
                break;
            }
        }
        if (state.drag_slot != 2) {
            const PointerSample p = ctx_pointer(ctx, state.drag_slot);
            if (p.is_present) {
                state.snapped_mark = snap_mark(track, params.marks, p.x, p.y);
                const float value = state.snapped_mark ? params.marks[*state.snapped_mark] : track.fraction(p.x, p.y);
                drag_value = value;
                const float pos = track.position(p.x, p.y);
                if (std::fabs(pos - state.press_position) >= 1) {
                    state.press_position = pos;
                    state.press_instant = now;
                    if (!state.snapped_mark) state.is_reported = false;
                    response.is_active = true;
                }
                if (p.is_released()) {
                    if (!state.is_reported) report(value, state.snapped_mark);
                } else if (!state.is_reported && now - state.press_instant >= std::chrono::milliseconds(300)) {
                    report(value, state.snapped_mark);
                    state.is_reported = true;
                }
            }
            response.snapped_mark = state.snapped_mark;
            if (p.is_released() || !p.is_held()) {
                state.drag_slot = 2;
                state.snapped_mark.reset();
                drag_value.reset();
            }
        }
        if (state.drag_slot == 2 && is_hovered) {
            const PointerSample p = ctx_pointer(ctx, 0).is_present ? ctx_pointer(ctx, 0) : ctx_pointer(ctx, 1);
            if (p.is_present) {
                response.hovered_mark = snap_mark(track, params.marks, p.x, p.y);
                response.hover_value = response.hovered_mark ? params.marks[*response.hovered_mark] : track.fraction(p.x, p.y);
            }
        }
    }

    if (params.is_focusable && !params.is_read_only) {
        const FocusResponse focus = ctx_focus_target(ctx, params.widget, r, style.corner_radius, {1, 0, 1, 0});
        const float start = state.pending.value_or(owner_value);
        float v = start;
        for (const KeyEvent& e : focus.key_events) {
            if (e.code < kNamedKeyBase) continue;
            switch (e.code - kNamedKeyBase) {
                case key::Smaller: v -= params.step; break;
                case key::Larger: v += params.step; break;
                case key::PageBack: v += 10 * params.step; break;
                case key::PageForward: v -= 10 * params.step; break;
                case key::First: v = 0; break;
                case key::Last: v = 1; break;
                default: continue;
            }
            v = clamp01(v);
        }
        if (v != start) {
            report(v, std::nullopt);
            state.preview_value = v;
            state.preview_opacity = {.start = now, .duration = std::chrono::milliseconds(1500), .from = 1, .to = 0};
            redraw_deadline_extend(now + std::chrono::milliseconds(1500));
        }
        if (tween_value(state.preview_opacity, now) > 0 && !is_hovered) response.hover_value = state.preview_value;
    }

    if (!params.is_read_only && !params.is_plain) {
        HeldAxisRoute& axis = ctx.axis;
        if (is_hovered) {
            axis.next = params.widget;
            axis.is_named = true;
        }
        const float dt = state.previous_call
                             ? std::min(std::chrono::duration<float>(now - *state.previous_call).count(), 0.1f)
                             : 0.0f;
        if (axis.value != 0 && !axis.is_taken && axis.current == params.widget) {
            axis.is_taken = true;
            if (!axis.is_named) axis.next = params.widget;
            ctx_take_pointer(ctx, 1);
            const float a = axis.value;
            const float base = state.adjust.value_or(state.pending.value_or(owner_value));
            state.adjust = clamp01(base + std::max(dt, 0.0f) * a * std::fabs(a) * 0.125f);
            response.hover_value = state.adjust;
            response.is_active = true;
        } else if (state.adjust) {
            report(*state.adjust, std::nullopt);
            state.adjust.reset();
        }
    }
    state.previous_call = now;

    float shown = owner_value;
    bool has_fill = !is_indeterminate;
    if (drag_value) {
        shown = *drag_value, has_fill = true;
    } else if (state.adjust) {
        shown = *state.adjust, has_fill = true;
    } else if (state.pending) {
        if (std::fabs(owner_value - *state.pending) <= 0.003f || state.pending_frames == 0) {
            state.pending.reset();
        } else {
            shown = *state.pending, has_fill = true;
            --state.pending_frames;
        }
    }
    const bool is_dragging = state.drag_slot != 2;
    response.is_pointer_taken = is_dragging;

    // Colours.
    const Rgba track_target = params.is_plain ? style.track_plain
                              : (is_hovered || is_dragging) ? style.track_highlighted
                                                            : style.track;
    const Rgba start_target = params.is_plain ? style.fill_plain : params.has_alternate_colours ? style.fill_alternate : style.fill_start;
    const Rgba end_target = params.is_plain ? style.fill_plain : params.has_alternate_colours ? style.fill_alternate : style.fill_end;
    const bool was_initialised = state.is_initialised;
    const auto retarget = [&](auto& tween, auto target) {
        bool is_done = was_initialised;
        tween_retarget(tween, is_done, target, now, style.transition_ms, Easing::Smoothstep);
    };
    retarget(state.track, track_target);
    retarget(state.fill_start, start_target);
    retarget(state.fill_end, end_target);
    retarget(state.hover, (is_interactive && (is_hovered || is_dragging)) ? 1.0f : 0.0f);
    state.is_initialised = true;
    const float h = clamp01(tween_value(state.hover, now));
    const Rgba track_colour = tween_color_value(state.track, now);
    const BorderSpec border{style.border, style.border_width};
    if (params.is_plain || !style.has_shadow) {
        if (style.border_width > 0) ctx_fill_rect_bordered(ctx, r, track_colour, border, style.corner_radius, 0.5f);
        else ctx_fill_rect(ctx, r, track_colour, style.corner_radius, 0.5f);
    } else {
        ctx_draw_shadow(ctx, r, style.corner_radius,
                        {.colour = {0, 0, 0, 0.16f + 0.06f * h}, .offset_x = 0, .offset_y = 2 + 2 * h, .blur = 10 + 6 * h});
        ctx_draw_backdrop_panel(ctx, r, track_colour, border, style.corner_radius, 0.5f, style.backdrop.value_or(BackdropSpec{}));
    }
    const float inner_radius = std::max(style.corner_radius - pad, 0.0f);
    if (params.second_fill > 0)
        ctx_fill_rect(ctx, track.segment(0, clamp01(params.second_fill)), style.second_fill, inner_radius, 0.5f);

    const Rgba fill_start = tween_color_value(state.fill_start, now), fill_end = tween_color_value(state.fill_end, now);
    const auto draw_segment = [&](float a, float b) {
        if (b <= a) return;
        const Rect seg = track.segment(a, b);
        if (!params.is_plain && !params.has_alternate_colours)
            ctx_draw_shadow(ctx, seg, inner_radius, {.colour = {0, 212.0f / 255, 1, 0.2f + 0.15f * h}, .offset_x = 0, .offset_y = 0, .blur = 8 + 6 * h});
        ctx_fill_gradient_rect(ctx, seg, {.p0 = 0, .p1 = 0, .p2 = 0, .p3 = params.is_vertical ? seg.h : seg.w,
                                          .start = fill_start, .middle = fill_start, .end = fill_end},
                               params.is_vertical, inner_radius);
    };
    const float elapsed = std::chrono::duration<float>(now - state.epoch).count();
    if (has_fill) draw_segment(0, clamp01(shown));
    if (is_indeterminate) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - state.epoch).count();
        const float t = static_cast<float>(((ms % 1400) + 1400) % 1400) / 1400.0f;
        const float a = 1.28f * t - 0.28f;
        draw_segment(std::max(a, 0.0f), std::min(a + 0.28f, 1.0f));
        redraw_deadline_extend(now + std::chrono::milliseconds(100));
    }
    if (params.value_mode == 2 && shown > 0 && track.length > 0) {
        const float fill_length = shown * track.length;
        const float period = (fill_length + 120) / 100;
        const float q = std::fmod(elapsed, period + 2);
        if (q < period) {
            const Rect fill_rect = track.segment(0, clamp01(shown));
            ctx_push_clip(ctx, fill_rect);
            const float centre = 100 * q - 60;
            for (int k = 0; k < 16; ++k) {
                const float c = 100 * q - 60 - 60 + 3.75f + 7.5f * static_cast<float>(k);
                const float alpha = std::max(1 - std::fabs(c - centre) / 60, 0.0f) * 0.55f;
                const Rect stripe = params.is_vertical
                                        ? Rect{track.rect.x, track.rect.y + track.rect.h - c - 3.75f, track.rect.w, 7.5f}
                                        : Rect{track.start + c - 3.75f, track.rect.y, 7.5f, track.rect.h};
                if (alpha > 0) ctx_fill_rect(ctx, stripe, {1, 1, 1, alpha}, 0, 0.5f);
            }
            ctx_pop_clip(ctx);
        }
        redraw_deadline_extend(now + std::chrono::milliseconds(100));
    }
    if (!params.is_plain && track.length > 0) {
        std::optional<float> previous;
        for (const float m : params.marks) {
            if (!(m > 0 && m < 1)) continue;
            const float x = std::round(track.at(m));
            if (previous && std::fabs(x - *previous) < 4) continue;
            previous = x;
            const bool on_fill = has_fill && m <= shown;
            const Rgba c = on_fill ? Rgba{0, 0, 0, 0.28f} : Rgba{1, 1, 1, 0.25f};
            const Rect line = params.is_vertical ? Rect{track.rect.x, x - 1, thickness - 2 * pad, 2}
                                                 : Rect{x - 1, track.rect.y, 2, thickness - 2 * pad};
            ctx_fill_rect(ctx, line, c, 0, 0.5f);
        }
        const std::optional<std::size_t> marker = response.hovered_mark ? response.hovered_mark : (is_dragging ? state.snapped_mark : std::nullopt);
        if (marker) {
            const float x = std::round(track.at(params.marks[*marker]));
            const Rgba white{1, 1, 1, 1};
            if (params.is_vertical) {
                ctx_fill_rect(ctx, {r.x, x - 1, r.w, 2}, white, 0, 0.5f);
                for (int i = 0; i < 5; ++i) {
                    const float len = static_cast<float>(12 - 2 * i), depth = static_cast<float>(i + 1);
                    ctx_fill_rect(ctx, {r.x, x - len / 2, depth, len}, white, 0, 0.5f);
                    ctx_fill_rect(ctx, {r.x + r.w - depth, x - len / 2, depth, len}, white, 0, 0.5f);
                }
            } else {
                ctx_fill_rect(ctx, {x - 1, r.y, 2, r.h}, white, 0, 0.5f);
                for (int i = 0; i < 5; ++i) {
                    const float len = static_cast<float>(12 - 2 * i), depth = static_cast<float>(i + 1);
                    ctx_fill_rect(ctx, {x - len / 2, r.y, len, depth}, white, 0, 0.5f);
                    ctx_fill_rect(ctx, {x - len / 2, r.y + r.h - depth, len, depth}, white, 0, 0.5f);
                }
            }
        }
    }
    if (is_dragging) ctx_take_pointer(ctx, state.drag_slot);
}

}  // namespace nuvra::ui
