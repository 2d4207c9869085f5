#include "ui/overlay/target_reticle.h"

#include <array>
#include <cmath>

#include "ui/draw.h"

namespace nuvra::ui {
namespace {

void fade_to(Tween& fade, float target, Instant now, std::uint64_t duration_ms) {
    if (fade.to == target) return;
    bool is_done = true;
    tween_retarget(fade, is_done, target, now, duration_ms, Easing::CubicOut);
}

}  // namespace

void target_reticle_draw(TargetReticleState& state, UiContext& ctx, Instant now, const TargetReticleParams& params) {
    if (params.is_active) {
        state.taken_mark = -1;
        if (params.position) state.position = params.position;
        fade_to(state.fade, 1, now, 150);
        if (tween_value(state.fade, now) <= 0.01f) return;
    } else {
        fade_to(state.fade, 0, now, state.taken_mark == -1 ? 110 : 260);
        if (tween_value(state.fade, now) <= 0.01f) {
            state.position.reset();
            state.taken_mark = -1;
            return;
        }
    }
    if (!state.position || !std::isnormal(params.size) || params.size < 0) return;

    const float v = tween_value(state.fade, now), t = 1 - v;
    const bool is_taken = state.taken_mark != -1;
    const float zoom = is_taken ? (1 - 0.12f * t) * (1 + 0.35f * t) : 1 + 0.35f * t;
    const Rgba colour = is_taken ? Rgba{t, 212.0f / 255 + 0.1686274f * t, 1, 1} : kAccent;
    const float s = params.size * zoom, h = s / 2, l = 0.26f * s, c1 = 0.17f * s, c2 = 0.05f * s;
    const auto [cx, cy] = *state.position;
    const float left = cx - h, right = cx + h, top = cy - h, bottom = cy + h;
    const std::array<Rect, 12> bars{{
        {left, top - 1, l, 2}, {left - 1, top, 2, l},
        {right - l, top - 1, l, 2}, {right - 1, top, 2, l},
        {left, bottom - 1, l, 2}, {left - 1, bottom - l, 2, l},
        {right - l, bottom - 1, l, 2}, {right - 1, bottom - l, 2, l},
        {cx - c1, cy - 1, c1 - c2, 2}, {cx + c2, cy - 1, c1 - c2, 2},
        {cx - 1, cy - c1, 2, c1 - c2}, {cx - 1, cy + c2, 2, c1 - c2},
    }};
    ctx_enter_layer(ctx, layer::Overlay);
    ctx_push_group(ctx, {.depth = 2.5f});
    ctx_push_group(ctx, {.alpha = v});
    for (const Rect& bar : bars)
        ctx_fill_rect(ctx, {bar.x - 1, bar.y - 1, bar.w + 2, bar.h + 2}, {0, 0, 0, 0.55f}, 2, 0.75f);
    for (const Rect& bar : bars) ctx_fill_rect(ctx, bar, colour, 1, 0.5f);
    ctx_pop_group(ctx);
    ctx_pop_group(ctx);
    ctx_leave_layer(ctx, layer::Overlay);
}

}  // namespace nuvra::ui
