#include "ui/root/loading_card.h"

#include <algorithm>
#include <chrono>

#include "ui/draw.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

constexpr auto kShowDelay = std::chrono::milliseconds(700);
constexpr auto kFade = std::chrono::milliseconds(200);
constexpr std::uint8_t kLoadingLayer = 2;

void fade_to(LoadingCardState& state, float target, Instant now) {
    if (state.fade.to == target) return;
    state.fade = {.start = now, .duration = kFade, .from = tween_value(state.fade, now), .to = target, .easing = Easing::Linear};
    redraw_deadline_extend(now + kFade);
}

}  // namespace

bool loading_card_busy(const LoadingCardState& state, Instant now) {
    return state.visibility != card_visibility::Hidden || tween_value(state.fade, now) >= 0.01f;
}

void loading_card_draw(LoadingCardState& state, UiContext& ctx, Instant now,
                       const std::optional<LoadingCardContent>& content) {
    if (content) {
        state.shown = content;
        if (state.visibility == card_visibility::Hidden) {
            state.visibility = card_visibility::Pending;
            state.wanted_since = now;
        }
        if (state.visibility == card_visibility::Pending && now - *state.wanted_since >= kShowDelay) {
            state.visibility = card_visibility::Shown;
            fade_to(state, 1, now);
        }
    } else {
        state.visibility = card_visibility::Hidden;
        state.wanted_since.reset();
        fade_to(state, 0, now);
    }
    const float alpha = std::clamp(tween_value(state.fade, now), 0.0f, 1.0f);
    if (alpha < 0.01f || !state.shown) return;

    const LoadingCardContent& card = *state.shown;
    const float W = ctx.logical_width, H = ctx.logical_height;
    const float width = std::min(std::max(ctx_measure_text(ctx, 4, card.title), 200.0f) + 28, W - 24);
    if (width - 28 <= 0) return;
    constexpr float kHeight = 60;
    const Rect rect{(W - width) / 2, H - kHeight - 120, width, kHeight};

    ctx_enter_layer(ctx, kLoadingLayer);
    ctx_push_group(ctx, {.alpha = alpha});
    ctx_draw_shadow(ctx, rect, 12, {.colour = {0, 0, 0, 0.3f}, .offset_x = 0, .offset_y = 4, .blur = 12});
    ctx_draw_backdrop_panel(ctx, rect, {0.047f, 0.051f, 0.067f, 0.86f}, {{1, 1, 1, 0.3f}, 1}, 12, 0.5f, {0.85f, 0, 0.5f});
    ctx_draw_text(ctx, rect.x + 14, rect.y + 14 - 3.857143f + 1.62f, 4, {1, 1, 1, 0.95f}, card.title);
    ProgressResponse ignored;
    progress_draw(ignored, state.bar, ctx, now,
                  {.value_mode = card.progress ? 2u : 1u,
                   .value = card.progress.value_or(0),
                   .widget = state.bar_widget,
                   .rect = {rect.x + 14, rect.y + kHeight - 16, width - 28, 4},
                   .is_read_only = true});
    ctx_pop_group(ctx);
    ctx_leave_layer(ctx, kLoadingLayer);
}

}  // namespace nuvra::ui
