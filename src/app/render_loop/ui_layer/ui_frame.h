// The main UI context's frame as the render loop begins it each iteration: the UI's logical
// height from the window, pointer slot 0 and the wheel from the window's counters, and the end
// of the frame. Render thread only.
#pragma once

#include <cstdint>

#include "ui/context.h"

namespace nuvra::app::render_loop::ui_layer {

// The main UI's logical height for a window `height` pixels high at the desktop's `window_scale`:
// 1080 for an empty window; else height / max(height / 1080, scale), at least 480, over 1.125.
// A scale that is not a positive normal number counts as 1.
float main_ui_logical_height(std::uint32_t width, std::uint32_t height, float window_scale);

// The window's pointer as the shared window state holds it this frame.
struct WindowPointer {
    bool is_inside = false;
    std::int32_t x = 0, y = 0;  // UI logical pixels, as the window procedure stores them
    std::uint32_t presses = 0;        // every left press
    std::uint32_t releases = 0;       // every left release (the UI's own counter)
    std::uint32_t double_clicks = 0;  // left double clicks
};

// The counters as last seen, so that each edge reaches the UI once.
struct PointerCounters {
    std::uint32_t presses = 0, releases = 0, double_clicks = 0;
};

// Fills pointer slot 0 of a context whose frame has just begun: present while the pointer is in
// the window, at its position; pressed and released when their counters moved;
// held from a new press without a new release until a new release; a double click sets the
// context's first input-edge byte.
void fill_pointer_slot(ui::UiContext& ctx, PointerCounters& seen, const WindowPointer& pointer);

// Whether the context holds anything to draw this frame.
bool ui_has_records(const ui::UiContext& ctx);

// The wheel in notches from the raw amount the window accumulated (120 a notch).
inline float wheel_notches(std::int32_t raw) { return static_cast<float>(raw) / 120.0f; }

}  // namespace nuvra::app::render_loop::ui_layer
