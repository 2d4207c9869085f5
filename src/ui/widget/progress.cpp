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

// The owner's value as the bar shows it this frame, and whether there is a fill at all.
struct Shown {
    float value = 0;
    bool has_fill = false;
};

// What the pointer did to the bar this frame.
struct PointerOutcome {
    bool is_hovered = false;
    std::optional<float> drag_value;  // where the drag stands (snapped to a mark)
};

// The track inside the bar's inset: a vertical bar runs from the bottom up.
Track track_of(const ProgressParams& params, const ProgressStyle& style) {
    const Rect r = params.rect;
    const float thickness = params.is_vertical ? r.w : r.h;
    const float pad = std::min(style.inset, std::max(thickness / 2 - 1, 0.0f));
    Track track{.rect = {r.x + pad, r.y + pad, std::max(r.w - 2 * pad, 0.0f), std::max(r.h - 2 * pad, 0.0f)}, .pad = pad};
    track.is_vertical = params.is_vertical;
    track.length = params.is_vertical ? track.rect.h : track.rect.w;
    track.start = track.rect.x;
    return track;
}

// A bar that was not drawn in the previous frame forgets its drag.
void forget_stale_drag(ProgressState& state, const UiContext& ctx) {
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
}

// Reports a seek to the owner; the bar shows it until the owner's value follows (30 frames at most).
void report(ProgressResponse& response, ProgressState& state, float value, std::optional<std::size_t> mark) {
    response.is_changed = true;
    response.value = value;
    response.is_seek_to_mark = mark.has_value();
    state.pending = value;
    state.pending_frames = 30;
}

// A press on the bar starts a drag with that pointer.
void start_drag(ProgressState& state, UiContext& ctx, ProgressResponse& response, const ProgressParams& params,
                const Track& track, Instant now) {
    for (const TaggedSample& t : ctx_pointers(ctx)) {
        const PointerSample& p = t.sample;
        if (!p.is_present || !p.is_pressed() || !contains(params.rect, p.x, p.y)) continue;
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

// The drag: its value follows the pointer (snapped to a mark within 2 pixels) and is reported on
// release, or once the pointer rested 300 ms; the drag ends when the pointer is let go. The
// value while dragging, if any.
std::optional<float> follow_drag(ProgressState& state, UiContext& ctx, ProgressResponse& response,
                                 const ProgressParams& params, const Track& track, Instant now) {
    std::optional<float> drag_value;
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
            if (!state.is_reported) report(response, state, value, state.snapped_mark);
        } else if (!state.is_reported && now - state.press_instant >= std::chrono::milliseconds(300)) {
            report(response, state, value, state.snapped_mark);
            state.is_reported = true;
        }
    }
    response.snapped_mark = state.snapped_mark;
    if (p.is_released() || !p.is_held()) {
        state.drag_slot = 2;
        state.snapped_mark.reset();
        drag_value.reset();
    }
    return drag_value;
}

// Hover, press and drag of an interactive bar; the hovered bar tells where a press would seek.
PointerOutcome handle_pointer(ProgressState& state, UiContext& ctx, ProgressResponse& response,
                              const ProgressParams& params, const Track& track, Instant now) {
    PointerOutcome outcome;
    outcome.is_hovered = ctx_hover_claim(ctx, params.rect);
    if (state.drag_slot == 2) start_drag(state, ctx, response, params, track, now);
    if (state.drag_slot != 2) outcome.drag_value = follow_drag(state, ctx, response, params, track, now);
    if (state.drag_slot == 2 && outcome.is_hovered) {
        const PointerSample p = ctx_pointer(ctx, 0).is_present ? ctx_pointer(ctx, 0) : ctx_pointer(ctx, 1);
        if (p.is_present) {
            response.hovered_mark = snap_mark(track, params.marks, p.x, p.y);
            response.hover_value = response.hovered_mark ? params.marks[*response.hovered_mark] : track.fraction(p.x, p.y);
        }
    }
    return outcome;
}

// The focused bar's keys step the value (a page is ten steps; First and Last go to the ends) and
// show it for 1.5 s where the hover value would be.
void handle_keys(ProgressState& state, UiContext& ctx, ProgressResponse& response, const ProgressParams& params,
                 float owner_value, bool is_hovered, Instant now) {
    const FocusResponse focus = ctx_focus_target(ctx, params.widget, params.rect, state.style.corner_radius, {1, 0, 1, 0});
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
        report(response, state, v, std::nullopt);
        state.preview_value = v;
        state.preview_opacity = {.start = now, .duration = std::chrono::milliseconds(1500), .from = 1, .to = 0};
        redraw_deadline_extend(now + std::chrono::milliseconds(1500));
    }
    if (tween_value(state.preview_opacity, now) > 0 && !is_hovered) response.hover_value = state.preview_value;
}

// A held analogue axis routed to the hovered bar moves the value by a / 8 x |a| per second; the
// adjusted value is reported once the axis lets go.
void handle_held_axis(ProgressState& state, UiContext& ctx, ProgressResponse& response, const ProgressParams& params,
                      float owner_value, bool is_hovered, Instant now) {
    HeldAxisRoute& axis = ctx.axis;
    if (is_hovered) {
        axis.next = params.widget;
        axis.is_named = true;
    }
    const float dt =
        state.previous_call ? std::min(std::chrono::duration<float>(now - *state.previous_call).count(), 0.1f) : 0.0f;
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
        report(response, state, *state.adjust, std::nullopt);
        state.adjust.reset();
    }
}

// The value drawn: the drag, the axis adjustment, or a reported seek until the owner's value
// reaches it (within 0.003) or its frames run out; else the owner's.
Shown shown_value(ProgressState& state, float owner_value, bool is_indeterminate, std::optional<float> drag_value) {
    Shown shown{.value = owner_value, .has_fill = !is_indeterminate};
    if (drag_value) {
        shown = {*drag_value, true};
    } else if (state.adjust) {
        shown = {*state.adjust, true};
    } else if (state.pending) {
        if (std::fabs(owner_value - *state.pending) <= 0.003f || state.pending_frames == 0) {
            state.pending.reset();
        } else {
            shown = {*state.pending, true};
            --state.pending_frames;
        }
    }
    return shown;
}

// The track, fill and hover tweens towards this frame's targets; the hover amount 0..1.
float retarget_colours(ProgressState& state, const ProgressParams& params, bool is_lit, bool is_interactive, Instant now) {
    const ProgressStyle& style = state.style;
    const Rgba track_target = params.is_plain ? style.track_plain : is_lit ? style.track_highlighted : style.track;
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
    retarget(state.hover, (is_interactive && is_lit) ? 1.0f : 0.0f);
    state.is_initialised = true;
    return clamp01(tween_value(state.hover, now));
}

// The track: flat (bordered when the style has a border), or on glass with a shadow that grows
// with the hover.
void draw_track(const ProgressState& state, UiContext& ctx, const ProgressParams& params, float hover, Instant now) {
    const ProgressStyle& style = state.style;
    const Rect r = params.rect;
    const Rgba track_colour = tween_color_value(state.track, now);
    const BorderSpec border{style.border, style.border_width};
    if (params.is_plain || !style.has_shadow) {
        if (style.border_width > 0) ctx_fill_rect_bordered(ctx, r, track_colour, border, style.corner_radius, 0.5f);
        else ctx_fill_rect(ctx, r, track_colour, style.corner_radius, 0.5f);
    } else {
        ctx_draw_shadow(ctx, r, style.corner_radius,
                        {.colour = {0, 0, 0, 0.16f + 0.06f * hover}, .offset_x = 0, .offset_y = 2 + 2 * hover, .blur = 10 + 6 * hover});
        ctx_draw_backdrop_panel(ctx, r, track_colour, border, style.corner_radius, 0.5f, style.backdrop.value_or(BackdropSpec{}));
    }
}

// The fills: the second fill under everything, the value's gradient (with a glow unless plain or
// in the alternate colours) and, while indeterminate, a sweep travelling every 1.4 s.
void draw_fills(const ProgressState& state, UiContext& ctx, const ProgressParams& params, const Track& track,
                const Shown& shown, float hover, Instant now) {
    const ProgressStyle& style = state.style;
    const float inner_radius = std::max(style.corner_radius - track.pad, 0.0f);
    if (params.second_fill > 0)
        ctx_fill_rect(ctx, track.segment(0, clamp01(params.second_fill)), style.second_fill, inner_radius, 0.5f);
    const Rgba fill_start = tween_color_value(state.fill_start, now), fill_end = tween_color_value(state.fill_end, now);
    const auto draw_segment = [&](float a, float b) {
        if (b <= a) return;
        const Rect seg = track.segment(a, b);
        if (!params.is_plain && !params.has_alternate_colours)
            ctx_draw_shadow(ctx, seg, inner_radius,
                            {.colour = {0, 212.0f / 255, 1, 0.2f + 0.15f * hover}, .offset_x = 0, .offset_y = 0, .blur = 8 + 6 * hover});
        ctx_fill_gradient_rect(ctx, seg, {.p0 = 0, .p1 = 0, .p2 = 0, .p3 = params.is_vertical ? seg.h : seg.w,
                                          .start = fill_start, .middle = fill_start, .end = fill_end},
                               params.is_vertical, inner_radius);
    };
    if (shown.has_fill) draw_segment(0, clamp01(shown.value));
    if (params.value_mode == 1) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - state.epoch).count();
        const float t = static_cast<float>(((ms % 1400) + 1400) % 1400) / 1400.0f;
        const float a = 1.28f * t - 0.28f;
        draw_segment(std::max(a, 0.0f), std::min(a + 0.28f, 1.0f));
        redraw_deadline_extend(now + std::chrono::milliseconds(100));
    }
}

// The shimmer of value mode 2: a band of 16 stripes crossing the fill at 100 pixels a second,
// then a pause of two seconds.
void draw_shimmer(const ProgressState& state, UiContext& ctx, const ProgressParams& params, const Track& track,
                  float shown, Instant now) {
    const float elapsed = std::chrono::duration<float>(now - state.epoch).count();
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
            const Rect stripe = params.is_vertical ? Rect{track.rect.x, track.rect.y + track.rect.h - c - 3.75f, track.rect.w, 7.5f}
                                                   : Rect{track.start + c - 3.75f, track.rect.y, 7.5f, track.rect.h};
            if (alpha > 0) ctx_fill_rect(ctx, stripe, {1, 1, 1, alpha}, 0, 0.5f);
        }
        ctx_pop_clip(ctx);
    }
    redraw_deadline_extend(now + std::chrono::milliseconds(100));
}

// The marks across the track (dark on the fill, light beside it, at least 4 pixels apart).
void draw_marks(UiContext& ctx, const ProgressParams& params, const Track& track, const Shown& shown) {
    const float thickness = params.is_vertical ? params.rect.w : params.rect.h;
    std::optional<float> previous;
    for (const float m : params.marks) {
        if (!(m > 0 && m < 1)) continue;
        const float x = std::round(track.at(m));
        if (previous && std::fabs(x - *previous) < 4) continue;
        previous = x;
        const bool on_fill = shown.has_fill && m <= shown.value;
        const Rgba c = on_fill ? Rgba{0, 0, 0, 0.28f} : Rgba{1, 1, 1, 0.25f};
        const Rect line = params.is_vertical ? Rect{track.rect.x, x - 1, thickness - 2 * track.pad, 2}
                                             : Rect{x - 1, track.rect.y, 2, thickness - 2 * track.pad};
        ctx_fill_rect(ctx, line, c, 0, 0.5f);
    }
}

// The hovered or snapped mark: a white line across the bar with a step wedge at either edge.
void draw_mark_marker(UiContext& ctx, const ProgressParams& params, const Track& track, std::size_t mark) {
    const Rect r = params.rect;
    const float x = std::round(track.at(params.marks[mark]));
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

}  // namespace

void progress_draw(ProgressResponse& response, ProgressState& state, UiContext& ctx, Instant now,
                   const ProgressParams& params) {
    response = {};
    const Track track = track_of(params, state.style);
    const bool is_indeterminate = params.value_mode == 1;
    const float owner_value = is_indeterminate ? 0.0f : clamp01(params.value);
    forget_stale_drag(state, ctx);

    const bool is_interactive = !params.is_plain && !params.is_read_only;
    PointerOutcome pointer;
    if (is_interactive) pointer = handle_pointer(state, ctx, response, params, track, now);
    if (params.is_focusable && !params.is_read_only) handle_keys(state, ctx, response, params, owner_value, pointer.is_hovered, now);
    if (is_interactive) handle_held_axis(state, ctx, response, params, owner_value, pointer.is_hovered, now);
    state.previous_call = now;
    const Shown shown = shown_value(state, owner_value, is_indeterminate, pointer.drag_value);
    const bool is_dragging = state.drag_slot != 2;
    response.is_pointer_taken = is_dragging;

    const float hover = retarget_colours(state, params, pointer.is_hovered || is_dragging, is_interactive, now);
    draw_track(state, ctx, params, hover, now);
    draw_fills(state, ctx, params, track, shown, hover, now);
    if (params.value_mode == 2 && shown.value > 0 && track.length > 0) draw_shimmer(state, ctx, params, track, shown.value, now);
    if (!params.is_plain && track.length > 0) {
        draw_marks(ctx, params, track, shown);
        const std::optional<std::size_t> marker =
            response.hovered_mark ? response.hovered_mark : (is_dragging ? state.snapped_mark : std::nullopt);
        if (marker) draw_mark_marker(ctx, params, track, *marker);
    }
    if (is_dragging) ctx_take_pointer(ctx, state.drag_slot);
}

}  // namespace nuvra::ui
