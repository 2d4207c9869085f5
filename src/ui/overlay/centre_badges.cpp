#include "ui/overlay/centre_badges.h"

#include <algorithm>

#include "ui/draw.h"

namespace nuvra::ui {
namespace {

using std::chrono::milliseconds;
constexpr auto kFadeOut = milliseconds(350);

void draw_round_badge(UiContext& ctx, float side, float shadow_radius, Rgba tint, float icon_side, std::int32_t icon,
                      float alpha, bool bordered) {
    const float cx = ctx.logical_width / 2, cy = ctx.logical_height / 2;
    const Rect plate{cx - side / 2, cy - side / 2, side, side};
    ctx_push_group(ctx, {.alpha = alpha});
    ctx_draw_shadow(ctx, plate, shadow_radius, {.colour = {0, 0, 0, 0.35f}, .blur = shadow_radius / 2});
    ctx_draw_backdrop_panel(ctx, plate, tint, bordered ? BorderSpec{{1, 1, 1, 0.45f}, 1} : BorderSpec{}, side / 2, 0.5f,
                            {});
    ctx_draw_icon(ctx, {cx - icon_side / 2, cy - icon_side / 2, icon_side, icon_side}, icon, {1, 1, 1, 1});
    ctx_pop_group(ctx);
}

}  // namespace

float flash_badge_opacity(const FlashBadge& flash, Instant now) {
    if (!flash.start) return 0;
    const Instant shown = *flash.start + flash.delay;
    if (now < shown) return 0;
    const Instant held = shown + flash.hold;
    if (now <= held) return 1;
    const double t = std::chrono::duration<double>(now - held).count();
    const double x = std::clamp(1.0 - t / std::chrono::duration<double>(kFadeOut).count(), 0.0, 1.0);
    return static_cast<float>(x * x * (3 - 2 * x));
}

void flash_badge_follow(CentreBadgesState& state, bool paused, bool source_open, bool delayed_pause, Instant now) {
    if (!source_open) {
        state.paused_seen = paused;
        return;
    }
    if (state.paused_seen == paused) return;
    const bool first = !state.paused_seen.has_value();
    state.paused_seen = paused;
    if (first) return;  // the state a source opens in is no change
    FlashBadge& f = state.flash;
    f = paused ? FlashBadge{.delay = delayed_pause ? milliseconds(320) : milliseconds(0), .hold = milliseconds(1500), .start = now,
                            .icon = kIconPause}
               : FlashBadge{.delay = milliseconds(0), .hold = milliseconds(100), .start = now, .icon = kIconPlay};
    redraw_deadline_extend(now + f.delay + f.hold + kFadeOut);
}

void muted_badge_draw(CentreBadgesState& state, UiContext& ctx, Instant now, bool wanted) {
    tween_retarget(state.muted, state.is_muted_initialised, wanted ? 1.0f : 0.0f, now, 200, Easing::Linear);
    const float value = tween_value(state.muted, now);
    if (value < 0.01f) return;
    draw_round_badge(ctx, 280, 140, {0.04f, 0.05f, 0.06f, 0.6f}, 168, kIconMuted, value, true);
}

void flash_badge_draw(CentreBadgesState& state, UiContext& ctx, Instant now) {
    const float opacity = flash_badge_opacity(state.flash, now);
    if (opacity < 0.01f) return;
    draw_round_badge(ctx, 200, 100, {0.04f, 0.05f, 0.06f, 0.55f}, 108, state.flash.icon, opacity, false);
}

void buffering_spinners_draw(CentreBadgesState& state, UiContext& ctx, Instant now, std::span<const ViewRect> views,
                             bool is_waiting) {
    for (std::size_t i = 0; i < state.spinners.size(); ++i) {
        const bool has_view = i < views.size();
        const ViewRect v = has_view ? views[i] : ViewRect{};
        loading_spinner_draw(ctx, state.spinners[i], now, v.x + v.w / 2, v.y + v.h / 2, 0.05f * v.h, is_waiting && has_view);
    }
}

}  // namespace nuvra::ui
