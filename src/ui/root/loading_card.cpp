#include "ui/root/loading_card.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "i18n/i18n.h"

#include "ui/draw.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

constexpr auto kShowDelay = std::chrono::milliseconds(700);
constexpr auto kFade = std::chrono::milliseconds(200);
constexpr std::uint8_t kLoadingLayer = 2;
constexpr std::uint8_t kButtonFont = 4;
constexpr float kHeight = 60;

void fade_to(LoadingCardState& state, float target, Instant now) {
    if (state.fade.to == target) return;
    state.fade = {.start = now, .duration = kFade, .from = tween_value(state.fade, now), .to = target, .easing = Easing::Linear};
    redraw_deadline_extend(now + kFade);
}

std::vector<std::string> button_labels(CardButtons buttons) {
    switch (buttons) {
        case CardButtons::Abort: return {i18n::tr("overlay.abort").str()};
        case CardButtons::ReopenClose: return {i18n::tr("overlay.reopen").str(), i18n::tr("overlay.close").str()};
        case CardButtons::None: break;
    }
    return {};
}

// The buttons right-aligned along the card's right edge, vertically centred.
LoadingCardResponse draw_buttons(LoadingCardState& state, UiContext& ctx, Instant now, const std::vector<std::string>& labels,
                                 CardButtons kind, const Rect& card) {
    LoadingCardResponse response;
    float right = card.x + card.w - 14;
    for (std::size_t i = labels.size(); i-- > 0;) {
        const float w = ctx_measure_text(ctx, kButtonFont, labels[i]) + 28;
        const Rect rect{right - w, card.y + (card.h - 28) / 2, w, 28};
        right -= w + 8;
        ButtonState& button = state.buttons[i];
        button.style.font_size = kButtonFont;
        button.style.is_centred = true;
        button.style.left_margin = 0;
        if (!button_draw(button, ctx, now, {.label = labels[i], .rect = rect}).is_clicked) continue;
        if (kind == CardButtons::Abort) response.is_abort_clicked = true;
        else if (i == 0) response.is_reopen_clicked = true;
        else response.is_close_clicked = true;
    }
    return response;
}

}  // namespace

bool loading_card_busy(const LoadingCardState& state, Instant now) {
    return state.visibility != card_visibility::Hidden || tween_value(state.fade, now) >= 0.01f;
}

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
    const auto total = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 0);
    const std::int64_t h = total / 3600, m = total % 3600 / 60, s = total % 60;
    return h > 0 ? fmt::format("{}:{:02}:{:02}", h, m, s) : fmt::format("{}:{:02}", m, s);
}

LoadingCardResponse loading_card_draw(LoadingCardState& state, UiContext& ctx, Instant now,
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
    if (alpha < 0.01f || !state.shown) return {};

    const LoadingCardContent& card = *state.shown;
    const float W = ctx.logical_width, H = ctx.logical_height;
    const std::vector<std::string> labels = button_labels(card.buttons);
    float buttons_width = 0;
    for (const std::string& label : labels) buttons_width += ctx_measure_text(ctx, kButtonFont, label) + 28 + 8;
    const float column = std::max(ctx_measure_text(ctx, 4, card.title), 200.0f);
    const float width = std::min(column + 28 + buttons_width, W - 24);
    if (width - 28 <= 0) return {};
    const float height = card.detail ? kHeight + 18 : kHeight;
    const Rect rect{(W - width) / 2, H - height - 120, width, height};
    const float text_right = rect.x + rect.w - 14 - buttons_width;

    ctx_enter_layer(ctx, kLoadingLayer);
    ctx_push_group(ctx, {.alpha = alpha});
    ctx_add_blocking_rect(ctx, {rect.x + ctx_group(ctx).x_offset, rect.y, rect.w, rect.h});
    ctx_draw_shadow(ctx, rect, 12, {.colour = {0, 0, 0, 0.3f}, .offset_x = 0, .offset_y = 4, .blur = 12});
    ctx_draw_backdrop_panel(ctx, rect, {0.047f, 0.051f, 0.067f, 0.86f}, {{1, 1, 1, 0.3f}, 1}, 12, 0.5f, {0.85f, 0, 0.5f});
    ctx_draw_text(ctx, rect.x + 14, rect.y + 14 - 3.857143f + 1.62f, 4, {1, 1, 1, 0.95f}, card.title);
    float y = rect.y + 14;
    if (card.detail) {
        y += 18;
        ctx_draw_text(ctx, rect.x + 14, y - 3.857143f + 1.62f, 3, {1, 1, 1, 0.7f}, *card.detail);
    }
    if (card.started)
        ctx_draw_text_right(ctx, text_right, rect.y + 14 - 3.857143f + 1.62f, 3, {1, 1, 1, 0.5f},
                            i18n::tr_with_args("overlay.elapsed", {{"time", elapsed_text(now - *card.started)}}).str());
    ProgressResponse ignored;
    progress_draw(ignored, state.bar, ctx, now,
                  {.value_mode = card.progress ? 2u : 1u,
                   .value = card.progress.value_or(0),
                   .widget = state.bar_widget,
                   .rect = {rect.x + 14, rect.y + height - 16, std::max(text_right - rect.x - 14, 0.0f), 4},
                   .is_read_only = true});
    const LoadingCardResponse response = draw_buttons(state, ctx, now, labels, card.buttons, rect);
    ctx_pop_group(ctx);
    ctx_leave_layer(ctx, kLoadingLayer);
    return response;
}

}  // namespace nuvra::ui
