#include "ui/widget/spinner.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/draw.h"

namespace nuvra::ui {
namespace {

constexpr std::uint64_t kFadeMs = 200;
constexpr float kArcShare = 0.28f;  // of the circumference
constexpr auto kRedrawAhead = std::chrono::milliseconds(100);

}  // namespace

void loading_spinner_draw(UiContext& ctx, SpinnerState& state, Instant now, float centre_x, float centre_y, float size,
                          bool is_visible) {
    tween_retarget(state.fade, state.is_initialised, is_visible ? 1.0f : 0.0f, now, kFadeMs, Easing::Smoothstep);
    const float fade = tween_value(state.fade, now);
    if (fade < 0.01f || !(size > 0)) {
        if (!is_visible) state.started.reset();
        return;
    }
    if (!state.started) state.started = now;
    const double seconds = std::chrono::duration<double>(now - *state.started).count();
    const float turn = static_cast<float>(seconds - std::floor(seconds));
    const Rect rect{centre_x - size / 2, centre_y - size / 2, size, size};
    const float thickness = std::max(size * 0.12f, 2.0f);
    ctx_draw_ring(ctx, rect, {1, 1, 1, 0.18f * fade}, 1.0f, thickness);
    ctx_draw_ring(ctx, rect, {1, 1, 1, 0.92f * fade}, kArcShare, thickness, turn);
    redraw_deadline_extend(now + kRedrawAhead);  // the next turn step
}

}  // namespace nuvra::ui
