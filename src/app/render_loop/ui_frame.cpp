#include "app/render_loop/internal/ui_frame.h"

#include <algorithm>
#include <cmath>

namespace nuvra::app::render_loop::internal {

float main_ui_logical_height(std::uint32_t width, std::uint32_t height, float window_scale) {
    if (width == 0 || height == 0) return 1080;
    const float scale = std::isnormal(window_scale) && window_scale > 0 ? window_scale : 1.0f;
    const float h = static_cast<float>(height);
    return std::max(h / std::max(h / 1080.0f, scale), 480.0f) / 1.125f;
}

void fill_pointer_slot(ui::UiContext& ctx, PointerCounters& seen, const WindowPointer& pointer) {
    ui::PointerSlot& slot = ctx.pointers[0];
    const bool is_pressed = pointer.presses != seen.presses;
    const bool is_released = pointer.releases != seen.releases;
    bool is_held = slot.flags & ui::pointer_flag::Held;
    if (is_released)
        is_held = false;
    else if (is_pressed)
        is_held = true;
    slot.is_present = pointer.is_inside;
    slot.x = static_cast<float>(pointer.x);
    slot.y = static_cast<float>(pointer.y);
    slot.flags = (slot.flags & 0xFF000000u) | (is_held ? ui::pointer_flag::Held : 0) |
                 (is_pressed ? ui::pointer_flag::Pressed : 0) | (is_released ? ui::pointer_flag::Released : 0);
    if (pointer.double_clicks != seen.double_clicks) ctx.flags.input_edge[0] = true;
    seen = {pointer.presses, pointer.releases, pointer.double_clicks};
}

}  // namespace nuvra::app::render_loop::internal
