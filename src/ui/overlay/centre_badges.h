// Feedback in the middle of the picture: the round muted badge while the sound is muted, the short
// pause or play flash when playback is paused or resumed, and the buffering spinner in the centre
// of each eye view while the video waits for data. Each fades on its own timer and asks for a
// redraw at its end instead of drawing continuously; none takes input. Render thread only, inside
// the UI pass.
#pragma once

#include <chrono>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "ui/context.h"
#include "ui/tween.h"
#include "ui/widget/spinner.h"

namespace nuvra::ui {

inline constexpr std::int32_t kIconPause = 8, kIconPlay = 9, kIconMuted = 18;

struct FlashBadge {
    std::chrono::nanoseconds delay{0}, hold{0};
    std::optional<Instant> start;
    std::int32_t icon = kIconPause;
};

struct CentreBadgesState {
    Tween muted;
    bool is_muted_initialised = false;
    FlashBadge flash;
    std::optional<bool> paused_seen;  // the pause state the flash last followed
    std::array<SpinnerState, 2> spinners;
};

// The flash's opacity at `now`: 0 before start + delay, 1 during the hold, then x²(3 − 2x) with
// x = 1 − t / 350 ms over the fade after the hold, 0 afterwards or without a start.
float flash_badge_opacity(const FlashBadge& flash, Instant now);

// Follows the pause state: a change (while a source is open) restarts the flash with the pause
// symbol (after 320 ms when `delayed_pause`, held 1.5 s) or the play symbol (held 100 ms).
void flash_badge_follow(CentreBadgesState& state, bool paused, bool source_open, bool delayed_pause, Instant now);

// The muted badge fades towards `wanted` over 200 ms.
void muted_badge_draw(CentreBadgesState& state, UiContext& ctx, Instant now, bool wanted);
void flash_badge_draw(CentreBadgesState& state, UiContext& ctx, Instant now);

// A picture view's rectangle in logical pixels, where a spinner goes.
struct ViewRect {
    float x = 0, y = 0, w = 0, h = 0;
};
// One spinner, 0.05 x its view's height across, in the centre of each view (one or two).
void buffering_spinners_draw(CentreBadgesState& state, UiContext& ctx, Instant now, std::span<const ViewRect> views,
                             bool is_waiting);

}  // namespace nuvra::ui
