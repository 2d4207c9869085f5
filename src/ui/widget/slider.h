// The horizontal slider: a rounded track, a fill from the start (or from zero) to the thumb and a
// round thumb that grows while hovered or in use. Dragged with either pointer, stepped with the
// focus keys and with a held analogue axis routed to it by hover, snapped to a step; it reports a
// double press and records its geometry as an anchor. The track may instead show a colour ramp or
// a warning zone (fill colour, then amber, then red away from a centre value). Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ui/draw.h"
#include "ui/tween.h"
#include "ui/widget/axis_repeat.h"
#include "ui/widget/button.h"

namespace nuvra::ui {

// Where the fill colour ends, where the colour is amber and where it is red, as distances in
// value units from the centre value.
struct WarningZone {
    float centre = 0;
    float first = 0, amber = 0, red = 0;
};

// A value u to a position along a track. Linear: offset + scale x u. Arcsinh-scaled (u in 0..1):
// offset + scale x (0.5 + 0.5 asinh((2u - 1) / g) / asinh(1 / g)).
struct ValueAxisMap {
    std::uint32_t kind = 0;  // 0 linear, 2 arcsinh-scaled
    float curvature = 0;
    float offset = 0;
    float scale = 1;
};
float value_axis_position(const ValueAxisMap& map, float u);

struct SliderParams {
    std::optional<float> step;
    std::uint64_t axis_target = 0;  // names the slider to the held-axis routing
    Rect rect;
    std::span<const Rgba> colour_stops;  // two or more: the track is a colour ramp
    std::optional<std::string_view> anchor;
    std::optional<WarningZone> warning_zone;
    float value = 0;
    float range_a = 0, range_b = 1;  // either order
    bool is_disabled = false;
};

struct SliderState {
    SliderState() : widget(new_widget_id()) {}

    TextWidthCache value_width;  // for the owning row's value column
    ColorTween track, fill, thumb;
    Tween thumb_scale{.from = 1, .to = 1};
    Tween key_pulse;
    AxisRepeatState axis_repeat;
    std::optional<Instant> last_press;
    std::uint64_t widget;
    Rgba track_colour{1, 1, 1, 0.1f}, track_active{1, 1, 1, 0.24f}, track_disabled{96.0f / 255, 96.0f / 255, 96.0f / 255, 0.03f};
    Rgba fill_colour = kAccent, fill_active = kAccent, fill_disabled{96.0f / 255, 96.0f / 255, 96.0f / 255, 0.03f};
    Rgba thumb_colour{1, 1, 1, 1}, thumb_hovered{1, 1, 1, 1}, thumb_active{1, 1, 1, 1}, thumb_disabled{1, 1, 1, 0.25f};
    std::uint64_t transition_ms = 150;
    float track_height = 6, thumb_size = 22, thumb_scale_hovered = 1.15f, thumb_scale_active = 1.25f;
    float grab_offset = 0;
    bool is_initialised = false;
    std::uint8_t dragging_slot = 2;  // 0 or 1: the pointer slot dragging the thumb; 2 none
};

struct SliderResponse {
    float value = 0;
    bool is_changed = false;       // differs from the value passed in
    bool is_active = false;        // dragged, receiving a held axis, or within 700 ms of a key step
    bool is_double_press = false;
};

SliderResponse slider_draw(SliderState& state, UiContext& ctx, Instant now, const SliderParams& params);

// The gradient of one side of a zone (side 1 below the centre, side 0 above) over `rect`.
Gradient warning_zone_style(const WarningZone& zone, Rgba base, int side, Rect rect, bool is_vertical,
                            const ValueAxisMap& map);
// The part of `rect` between the values `from` and `to`, split at the centre when it lies between.
void warning_zone_fill(const WarningZone& zone, UiContext& ctx, Rect rect, float radius, Rgba colour, float from,
                       float to, bool is_vertical, const ValueAxisMap& map);
// The whole track at 20 % alpha.
void warning_zone_track(const WarningZone& zone, UiContext& ctx, Rect rect, float radius, Rgba colour,
                        bool is_vertical, const ValueAxisMap& map);

}  // namespace nuvra::ui
