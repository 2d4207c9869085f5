// The status card: a small frosted card near the bottom of the window with what is being opened
// (or that a seek is under way, or that playback waits for a slow drive), how long it has taken,
// a thin progress bar and its buttons (Cancel an opening; Try again or Close a drive wait),
// shown once its content has lasted 700 ms and faded in and out over 200 ms, so that quick opens
// never flash it. Render thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/tween.h"
#include "ui/widget/button.h"
#include "ui/widget/progress.h"

namespace nuvra::ui {

// The buttons a card offers.
enum class CardButtons : std::uint8_t { None, Abort, ReopenClose };

// What the card shows this frame (the texts already translated).
struct LoadingCardContent {
    std::string title;
    std::optional<std::string> detail;  // a second line (the drive's state)
    std::optional<float> progress;  // 0..1; absent while unknown (the bar sweeps)
    std::optional<Instant> started;  // when the work began: the elapsed line
    CardButtons buttons = CardButtons::None;
    bool operator==(const LoadingCardContent&) const = default;
};

struct LoadingCardResponse {
    bool is_abort_clicked = false;
    bool is_reopen_clicked = false;
    bool is_close_clicked = false;
};

// "m:ss" below an hour, "h:mm:ss" from an hour on.
std::string elapsed_text(std::chrono::nanoseconds elapsed);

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
    std::array<ButtonState, 2> buttons;  // Cancel or Try again, and Close
};

// Advances the card's show delay and fade with this frame's content and draws it on layer 2 when
// its opacity is at least 0.01. Logical width and height are the context's.
LoadingCardResponse loading_card_draw(LoadingCardState& state, UiContext& ctx, Instant now,
                                      const std::optional<LoadingCardContent>& content);

// True while the card waits to show, is shown or fades: frames must keep coming.
bool loading_card_busy(const LoadingCardState& state, Instant now);

}  // namespace nuvra::ui
