// The loading card: a small frosted card near the bottom of the window with what is being opened
// and a thin progress bar, shown once an opening has taken 700 ms and faded in and out over
// 200 ms, so that quick opens never flash it. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/tween.h"
#include "ui/widget/progress.h"

namespace nuvra::ui {

// What the card shows this frame (the text already translated).
struct LoadingCardContent {
    std::string title;
    std::optional<float> progress;  // 0..1; absent while unknown (the bar sweeps)
    bool operator==(const LoadingCardContent&) const = default;
};

namespace card_visibility {
inline constexpr std::uint8_t Pending = 3, Hidden = 2, Shown = 4;
}

struct LoadingCardState {
    LoadingCardState() : bar_widget(new_widget_id()) {}

    std::uint8_t visibility = card_visibility::Hidden;
    std::optional<Instant> wanted_since;  // while pending
    Tween fade;
    std::optional<LoadingCardContent> shown;  // kept while the card fades out
    ProgressState bar;
    std::uint64_t bar_widget;
};

// Advances the card's show delay and fade with this frame's content and draws it on layer 2 when
// its opacity is at least 0.01. Logical width and height are the context's.
void loading_card_draw(LoadingCardState& state, UiContext& ctx, Instant now,
                       const std::optional<LoadingCardContent>& content);

// True while the card waits to show, is shown or fades: frames must keep coming.
bool loading_card_busy(const LoadingCardState& state, Instant now);

}  // namespace nuvra::ui
