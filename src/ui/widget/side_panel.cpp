#include "ui/widget/side_panel.h"

#include <algorithm>
#include <cmath>

namespace nuvra::ui {

float side_panel_width(float window_width, std::optional<float> stored_width) {
    const float half = window_width / 2;
    if (stored_width) return std::clamp(*stored_width, std::min(half, 340.0f), std::max(half, std::min(half, 340.0f)));
    const float fifth = std::clamp(0.2f * window_width, 340.0f, 440.0f);
    return std::isnan(half) ? fifth : std::min(fifth, half);
}

void editor_side_panel_frame(UiContext& ctx, Instant now, const SidePanelParams& params, ResizeHandleState& resize,
                             ResizeHandleResponse& resize_result, const std::function<void(Rect)>& content) {
    const float W = params.window_width;
    ctx_push_group(ctx, {.slide = params.slide});
    const float m = side_panel_width(W, params.stored_width);
    const float x = params.is_left ? 0 : W - m;
    const float top = params.is_compact ? 12.0f : 0.0f;
    const float height = params.is_compact ? std::max(params.height - 24, 0.0f) : params.height;
    ctx_add_interest_rect(ctx, {x + ctx_group(ctx).x_offset, top, m, height});
    const ResizeHandleParams handle{.x = params.is_left ? x + m : x,
                                    .y = 0,
                                    .height = params.height,
                                    .indicator_inset = 0,
                                    .value = m,
                                    .min = std::min(W / 2, 340.0f),
                                    .max = W / 2,
                                    .grows_right = params.is_left};
    const bool has_handle = params.is_open && !params.is_compact;
    if (has_handle) {
        resize_result = resize_handle(resize, ctx, now, handle);
    } else if (!params.is_compact) {
        resize.dragging_slot = kNoSlot;
        resize.is_active = false;
    }
    ctx_push_group(ctx, {.depth = 0.75f});
    ctx_push_group(ctx, {.alpha = std::clamp(params.fade, 0.0f, 1.0f)});
    ctx_push_group(ctx, {.is_interactive = params.is_open});
    const OpacityGroup group = ctx_group(ctx);
    if (group.is_interactive) ctx_add_blocking_rect(ctx, {x + group.x_offset, top, m, height});
    if (content) content({x, top, m, height});
    if (has_handle) resize_handle_indicator(resize.is_active, ctx, handle);
    for (int i = 0; i < 4; ++i) ctx_pop_group(ctx);
}

}  // namespace nuvra::ui
