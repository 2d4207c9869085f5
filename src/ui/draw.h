// Drawing shapes into the UI context: plain and bordered rounded rects, soft shadows, frosted
// backdrop panels, icons, gradients and styled boxes. Each call appends one record to the list of
// the current layer, in physical pixels, with the group's alpha, offset and depth and the clip in
// force. Rects and lengths are logical. Render thread only.
#pragma once

#include <cstdint>

#include "ui/context.h"

namespace nuvra::ui {

struct ShadowSpec {
    Rgba colour;
    float offset_x = 0, offset_y = 0;  // logical pixels
    float blur = 0;                    // logical pixels
};

struct BorderSpec {
    Rgba colour;
    float width = 0;  // logical pixels
};

// A frosted-glass backdrop: how much of the blurred picture shows, its offset and a parameter the
// blur shader reads unscaled. The tooltip bubble uses {0.85, 0, 0.5}.
struct BackdropSpec {
    float amount = 0;
    float offset = 0;
    float parameter = 0;
};

// The style of a panel or box as `box_style_draw` reads it.
struct BoxStyle {
    std::optional<BackdropSpec> backdrop;  // present: frosted glass
    std::optional<ShadowSpec> shadow;
    Rgba fill;
    Rgba border;
    float border_width = 0;   // logical pixels
    float corner_radius = 0;  // logical pixels
};

// Four positions p0 <= p1 <= p2 <= p3 along a gradient rect (logical pixels from its left edge,
// or top edge when vertical) with the colours at p0, from p1 to p2, and at p3.
struct Gradient {
    float p0 = 0, p1 = 0, p2 = 0, p3 = 0;
    Rgba start, middle, end;
};

void ctx_fill_rect(UiContext& ctx, Rect rect, Rgba colour, float corner_radius, float softness);
void ctx_fill_rect_bordered(UiContext& ctx, Rect rect, Rgba fill, BorderSpec border, float corner_radius,
                            float softness);
// Into the layer's shadow list, which is drawn under the layer's other primitives. Does not
// count towards the content extent.
void ctx_draw_shadow(UiContext& ctx, Rect rect, float corner_radius, ShadowSpec shadow);
// Sets the context's backdrop-needed flag when the panel shows any of the blurred picture.
void ctx_draw_backdrop_panel(UiContext& ctx, Rect rect, Rgba tint, BorderSpec border, float corner_radius,
                             float softness, BackdropSpec backdrop);
void ctx_draw_icon(UiContext& ctx, Rect rect, std::int32_t icon, Rgba tint);
void ctx_fill_gradient_rect(UiContext& ctx, Rect rect, const Gradient& gradient, bool is_vertical,
                            float corner_radius);
void box_style_draw(UiContext& ctx, const BoxStyle& style, Rect rect);
// An annulus `thickness` wide inscribed in `rect`, filled along its circumference up to
// `progress` (clamped to 0..1) from `start` (a share of a turn clockwise from the top).
void ctx_draw_ring(UiContext& ctx, Rect rect, Rgba colour, float progress, float thickness, float start = 0);

// The part of `rect` visible on the surface, in physical pixels: inside the clip in force and the
// surface, with zero width or height when nothing is.
Rect ctx_screen_rect(const UiContext& ctx, Rect rect);

}  // namespace nuvra::ui
