#include "ui/widget/slider.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/anchor.h"
#include "ui/pointer.h"

namespace nuvra::ui {
namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;

float clampf(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

// n steps of k from v's nearest step, clamped to the range.
float step_value(float v, float lo, float hi, float k, double n) {
    const double steps = std::round((static_cast<double>(v) - lo) / k) + n;
    return clampf(static_cast<float>(lo + steps * k), lo, hi);
}

Rgba mix(Rgba a, Rgba b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace

float value_axis_position(const ValueAxisMap& map, float u) {
    if (map.kind != 2) return map.offset + map.scale * u;
    const float g = std::max(map.curvature, 1e-6f);
    return map.offset + map.scale * (0.5f + 0.5f * std::asinh((2 * u - 1) / g) / std::asinh(1 / g));
}

namespace {
float value_axis_inverse(const ValueAxisMap& map, float position) {
    if (map.kind != 2) return (position - map.offset) / map.scale;
    const float g = std::max(map.curvature, 1e-6f);
    const float m = (position - map.offset) / map.scale;
    return 0.5f + (g / 2) * std::sinh(std::asinh(1 / g) * (2 * m - 1));
}
}  // namespace

Gradient warning_zone_style(const WarningZone& zone, Rgba base, int side, Rect rect, bool is_vertical,
                            const ValueAxisMap& map) {
    const float s = side == 1 ? -1.0f : 1.0f;
    const auto P = [&](float u) { return value_axis_position(map, u); };
    const float pc = P(zone.centre);
    const float dir = pc > P(zone.centre + s) ? -1.0f : 1.0f;
    const float da = std::fabs(P(zone.centre + s * zone.first) - pc);
    float db = std::fabs(P(zone.centre + s * zone.amber) - pc);
    float dc = std::fabs(P(zone.centre + s * zone.red) - pc);
    if (da < db) db = std::max(db, da + 8);
    dc = std::max(dc, db + 8);
    const float start = is_vertical ? rect.y : rect.x;
    const float q0 = pc + dir * da - start, q1 = pc + dir * db - start, q3 = pc + dir * dc - start;
    const Rgba red{1, 96.0f / 255, 96.0f / 255, base.a};
    const Rgba amber{1, 196.0f / 255, 64.0f / 255, base.a};
    Gradient g{.p0 = q0, .p1 = q1, .p2 = q1, .p3 = q3, .start = base, .middle = amber, .end = red};
    if (q3 < q0) {
        g.p0 = q3;
        g.start = red;
        g.p3 = q0;
        g.end = base;
    }
    return g;
}

void warning_zone_fill(const WarningZone& zone, UiContext& ctx, Rect rect, float radius, Rgba colour, float from,
                       float to, bool is_vertical, const ValueAxisMap& map) {
    const float lo = std::min(from, to), hi = std::max(from, to);
    const auto draw = [&](int side) {
        ctx_fill_gradient_rect(ctx, rect, warning_zone_style(zone, colour, side, rect, is_vertical, map), is_vertical,
                               radius);
    };
    if (lo < zone.centre && zone.centre < hi) {
        const auto clipped = [&](float a, float b, int side) {
            const float p0 = std::min(value_axis_position(map, a), value_axis_position(map, b));
            const float p1 = std::max(value_axis_position(map, a), value_axis_position(map, b));
            const Rect clip = is_vertical ? Rect{rect.x - 2, p0, rect.w + 4, p1 - p0} : Rect{p0, rect.y - 2, p1 - p0, rect.h + 4};
            ctx_push_clip(ctx, clip);
            draw(side);
            ctx_pop_clip(ctx);
        };
        clipped(lo, zone.centre, 1);
        clipped(zone.centre, hi, 0);
    } else {
        draw(lo < zone.centre ? 1 : 0);
    }
}

void warning_zone_track(const WarningZone& zone, UiContext& ctx, Rect rect, float radius, Rgba colour,
                        bool is_vertical, const ValueAxisMap& map) {
    if (std::fabs(map.scale) < 1e-6f) return;
    const float start = is_vertical ? rect.y : rect.x;
    const float size = is_vertical ? rect.h : rect.w;
    const float a = value_axis_inverse(map, start), b = value_axis_inverse(map, start + size);
    warning_zone_fill(zone, ctx, rect, radius, colour.with_alpha(0.2f), a, b, is_vertical, map);
}

namespace {

// The slider's measures this frame: its range (swapped into order; a range with a bound that is
// not finite is empty) and the track the thumb's centre travels, half a thumb in from each end.
struct SliderGeometry {
    Rect rect;
    float lo = 0, hi = 0, range = 0;
    float half = 0;    // half the thumb
    float length = 0;  // of the thumb's travel

    float fraction(float value) const { return range <= 0 ? 0.0f : clampf((value - lo) / range, 0, 1); }
    float thumb_x(float value) const { return rect.x + half + length * fraction(value); }
};

SliderGeometry measure(const SliderState& state, const SliderParams& params) {
    SliderGeometry g{.rect = params.rect};
    if (std::isfinite(params.range_a) && std::isfinite(params.range_b)) {
        g.lo = std::min(params.range_a, params.range_b);
        g.hi = std::max(params.range_a, params.range_b);
    }
    g.range = g.hi - g.lo;
    g.half = state.thumb_size / 2;
    g.length = std::max(params.rect.w - state.thumb_size, 0.0f);
    return g;
}

// The slider's anchor, with where its track runs on screen and its value.
void register_anchor(UiContext& ctx, const SliderParams& params, const SliderGeometry& g, float v) {
    if (!params.anchor || !ctx.anchors.output_path) return;
    const Rect r = g.rect;
    const float x_offset = ctx_group(ctx).x_offset;
    anchor_record(ctx.anchors, *params.anchor, ctx_screen_rect(ctx, r),
                  SliderFacts{.x0 = (r.x + g.half + x_offset) * ctx.scale + ctx.offset_x,
                              .x1 = (r.x + g.half + g.length + x_offset) * ctx.scale + ctx.offset_x,
                              .min = g.lo,
                              .max = g.hi,
                              .value = v});
}

// A press on the slider starts a drag with that pointer (a second press within 500 ms is a double
// press); a press on the thumb keeps where on the thumb it was grabbed.
void start_drag(SliderState& state, UiContext& ctx, SliderResponse& response, const SliderGeometry& g, float v,
                Instant now) {
    for (const TaggedSample& tagged : ctx_pointers(ctx)) {
        const PointerSample& p = tagged.sample;
        if (!p.is_present || !p.is_pressed() || !contains(g.rect, p.x, p.y)) continue;
        if (state.last_press && now - *state.last_press <= std::chrono::milliseconds(500)) {
            response.is_double_press = true;
            state.last_press.reset();
        } else {
            state.last_press = now;
        }
        state.dragging_slot = tagged.slot;
        const float centre = g.thumb_x(v);
        const float radius = g.half * tween_value(state.thumb_scale, now);
        state.grab_offset = std::fabs(p.x - centre) <= radius ? p.x - centre : 0.0f;
        break;
    }
}

// The dragged value: where the pointer holds the thumb, snapped to the step; a release ends the
// drag and keeps the value given.
float follow_drag(SliderState& state, UiContext& ctx, const SliderParams& params, const SliderGeometry& g, float v) {
    const std::uint8_t slot = state.dragging_slot;
    const PointerSample p = ctx_pointer(ctx, slot);
    if (p.is_released()) {
        state.dragging_slot = 2;
        state.grab_offset = 0;
        return v;
    }
    ctx_take_pointer(ctx, slot);
    if (!p.is_present) return v;
    const Rect r = g.rect;
    const float f = g.length <= kFloatEpsilon ? 0.0f : clampf((p.x - state.grab_offset - (r.x + g.half)) / g.length, 0, 1);
    v = g.lo + f * g.range;
    if (params.step && g.range > 0 && *params.step > 0) {
        const double step = *params.step;
        v = static_cast<float>(g.lo + std::round((static_cast<double>(v) - g.lo) / step) * step);
    }
    return clampf(v, g.lo, g.hi);
}

// A held analogue axis routed to the hovered slider steps the value, repeating while held. True
// when the slider took the axis this frame.
bool follow_held_axis(SliderState& state, UiContext& ctx, const SliderParams& params, const SliderGeometry& g,
                      bool is_hovered, float key_step, float& v, Instant now) {
    HeldAxisRoute& axis = ctx.axis;
    if (is_hovered) {
        axis.next = params.axis_target;
        axis.is_named = true;
    }
    float a = 0;
    bool is_taken = false;
    if (axis.value != 0 && !axis.is_taken && axis.current == params.axis_target) {
        a = axis.value;
        axis.is_taken = true;
        is_taken = true;
        if (!axis.is_named) axis.next = params.axis_target;
    }
    const std::int32_t n = axis_repeat_step(state.axis_repeat, a, now);
    if (g.range > 0 && n != 0) {
        v = step_value(v, g.lo, g.hi, key_step, n);
        ctx_take_pointer(ctx, 1);
    }
    return is_taken;
}

// The focused slider's keys step the value (a page is ten steps; First and Last go to the ends);
// a step lights the slider for 700 ms.
void handle_keys(SliderState& state, UiContext& ctx, const SliderGeometry& g, float key_step, float& v, Instant now) {
    const Rect r = g.rect;
    const Rect focus_rect{r.x, r.y + r.h / 2 - g.half - 2, r.w, state.thumb_size + 4};
    const FocusResponse focus = ctx_focus_target(ctx, state.widget, focus_rect, 2 + g.half, {1, 0, 1, 0});
    if (g.range <= 0 || state.dragging_slot != 2) return;
    const float before = v;
    for (const KeyEvent& event : focus.key_events) {
        if (event.code < kNamedKeyBase) continue;
        switch (event.code - kNamedKeyBase) {
            case key::Smaller: v = step_value(v, g.lo, g.hi, key_step, -1); break;
            case key::Larger: v = step_value(v, g.lo, g.hi, key_step, 1); break;
            case key::PageBack: v = step_value(v, g.lo, g.hi, key_step, 10); break;
            case key::PageForward: v = step_value(v, g.lo, g.hi, key_step, -10); break;
            case key::First: v = g.lo; break;
            case key::Last: v = g.hi; break;
            default: break;
        }
    }
    if (v != before) {
        state.key_pulse = {.start = now, .duration = std::chrono::milliseconds(700), .from = 1, .to = 0};
        redraw_deadline_extend(now + std::chrono::milliseconds(700));
    }
}

// The colours and thumb scale of the slider's look (disabled, active, hovered or at rest), eased.
void retarget_look(SliderState& state, bool is_disabled, bool is_active, bool is_hovered, Instant now) {
    Rgba track = state.track_colour, fill = state.fill_colour, thumb = state.thumb_colour;
    float scale = 1;
    if (is_disabled) {
        track = state.track_disabled, fill = state.fill_disabled, thumb = state.thumb_disabled;
    } else if (is_active) {
        track = state.track_active, fill = state.fill_active, thumb = state.thumb_active;
        scale = state.thumb_scale_active;
    } else if (is_hovered) {
        track = state.track_active, fill = state.fill_active, thumb = state.thumb_hovered;
        scale = state.thumb_scale_hovered;
    }
    const bool was_initialised = state.is_initialised;
    const auto retarget = [&](auto& tween, auto target) {
        bool is_done = was_initialised;
        tween_retarget(tween, is_done, target, now, state.transition_ms, Easing::Smoothstep);
    };
    retarget(state.track, track);
    retarget(state.fill, fill);
    retarget(state.thumb, thumb);
    retarget(state.thumb_scale, scale);
    state.is_initialised = true;
}

// A track of colour stops: 48 slices of the ramp (faded while disabled).
void draw_colour_ramp(UiContext& ctx, const SliderParams& params, Rect r, float track_y, float track_height) {
    const std::size_t stops = params.colour_stops.size();
    constexpr int kSlices = 48;
    for (int i = 0; i < kSlices; ++i) {
        const float u = std::min((static_cast<float>(i) + 0.5f) / kSlices, 1.0f) * static_cast<float>(stops - 1);
        const std::size_t j = std::min(static_cast<std::size_t>(u), stops - 2);
        Rgba c = mix(params.colour_stops[j], params.colour_stops[j + 1], u - static_cast<float>(j));
        if (params.is_disabled) c.a *= 0.35f;
        ctx_fill_rect(ctx, {r.x + static_cast<float>(i) * r.w / kSlices, track_y, r.w / kSlices + 0.5f, track_height}, c, 0,
                      0.5f);
    }
}

// The track and the fill from the start (or from zero when the range spans it) to the thumb, both
// in the warning zone's colours when there is one.
void draw_track_and_fill(const SliderState& state, UiContext& ctx, const SliderParams& params, const SliderGeometry& g,
                         float v, Instant now) {
    const Rect r = g.rect;
    const float centre_x = g.thumb_x(v);
    const float track_y = r.y + (r.h - state.track_height) / 2;
    const float radius = state.track_height / 2;
    if (params.colour_stops.size() >= 2) {
        draw_colour_ramp(ctx, params, r, track_y, state.track_height);
        return;
    }
    const Rgba fill_now = tween_color_value(state.fill, now);
    const ValueAxisMap map{.kind = 0, .curvature = 0, .offset = g.range > 0 ? r.x + g.half - g.lo * g.length / g.range : 0,
                           .scale = g.range > 0 ? g.length / g.range : 0};
    const bool is_zone = params.warning_zone && !params.is_disabled && g.range > 0;
    const Rect track_rect{r.x, track_y, r.w, state.track_height};
    if (is_zone) warning_zone_track(*params.warning_zone, ctx, track_rect, radius, fill_now, false, map);
    else ctx_fill_rect(ctx, track_rect, tween_color_value(state.track, now), radius, 0.5f);
    const bool from_zero = g.lo < 0 && 0 < g.hi;
    const float start = from_zero ? r.x + g.half + g.length * std::min(-g.lo / g.range, 1.0f) : r.x;
    if (centre_x - start == 0) return;
    const Rect fill_rect{std::min(start, centre_x), track_y, std::fabs(centre_x - start), state.track_height};
    if (is_zone)
        warning_zone_fill(*params.warning_zone, ctx, fill_rect, radius, fill_now, from_zero ? 0.0f : g.lo, v, false, map);
    else
        ctx_fill_rect(ctx, fill_rect, fill_now, radius, 0.5f);
}

// The round thumb at the value, with a shadow unless disabled.
void draw_thumb(const SliderState& state, UiContext& ctx, const SliderGeometry& g, float v, bool is_disabled, Instant now) {
    const float d = state.thumb_size * tween_value(state.thumb_scale, now);
    const Rect thumb_rect{g.thumb_x(v) - d / 2, g.rect.y + (g.rect.h - d) / 2, d, d};
    if (!is_disabled)
        ctx_draw_shadow(ctx, thumb_rect, d / 2, {.colour = {0, 0, 0, 0.25f}, .offset_x = 0, .offset_y = 1, .blur = 4});
    ctx_fill_rect(ctx, thumb_rect, tween_color_value(state.thumb, now), d / 2, 0.5f);
}

}  // namespace

SliderResponse slider_draw(SliderState& state, UiContext& ctx, Instant now, const SliderParams& params) {
    const bool is_disabled = params.is_disabled;
    const bool is_hovered = !is_disabled && ctx_is_hovered(ctx, params.rect);
    const SliderGeometry g = measure(state, params);
    float v = std::isfinite(params.value) ? clampf(params.value, g.lo, g.hi) : g.lo;
    register_anchor(ctx, params, g, v);

    SliderResponse response;
    bool is_axis_taken = false;
    const float key_step = params.step && std::isfinite(*params.step) && *params.step > 0 ? *params.step : 0.01f * g.range;
    if (is_disabled) {
        state.dragging_slot = 2;
        state.grab_offset = 0;
        state.axis_repeat = {};
    } else {
        if (state.dragging_slot == 2) start_drag(state, ctx, response, g, v, now);
        if (state.dragging_slot != 2) {
            v = follow_drag(state, ctx, params, g, v);
            state.axis_repeat = {};
        } else {
            is_axis_taken = follow_held_axis(state, ctx, params, g, is_hovered, key_step, v, now);
        }
        handle_keys(state, ctx, g, key_step, v, now);
    }
    const bool is_dragging = state.dragging_slot != 2;
    const bool is_active = tween_value(state.key_pulse, now) > 0 || is_axis_taken || is_dragging;

    retarget_look(state, is_disabled, is_active, is_hovered, now);
    draw_track_and_fill(state, ctx, params, g, v, now);
    draw_thumb(state, ctx, g, v, is_disabled, now);

    response.value = v;
    response.is_changed = v != params.value;
    response.is_active = is_active;
    return response;
}

}  // namespace nuvra::ui
