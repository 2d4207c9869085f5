// Two full-window overlays over the picture, both on layer 2 and both fading over 200 ms: the
// notice card that says why no picture is shown (the file cannot be opened, a screen capture
// sends nothing, a running export hides its preview), drawn as texts straight over the scene, and
// the "Drop files here" overlay with its dashed frame while files are dragged over the window.
// Render thread only, inside the UI pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/context.h"
#include "ui/tween.h"

namespace nuvra::ui {

// Why the render loop shows no picture.
enum class MediaNotice : std::uint8_t { None, NoCaptureSignal, CannotOpen, ExportPreviewHidden };

// The failure of the open that could not be shown: its message and the key of a body text with
// a "{message}" placeholder.
struct CannotOpenError {
    std::string message;
    std::string body_key;
    bool operator==(const CannotOpenError&) const = default;
};

struct NoticeInputs {
    MediaNotice notice = MediaNotice::None;
    const CannotOpenError* error = nullptr;          // with CannotOpen, when known
    std::optional<std::string> display_name;         // the current media item's name
    bool is_screen_capture = false;                  // the current source captures a screen
    bool is_monitor_capture = false;                 // ... of a whole monitor (else a window)
    std::optional<std::string> capture_target;       // the captured monitor's or window's name
};

struct NoticeCardState {
    std::optional<std::string> detail;
    std::string body;
    std::string title_key;
    std::optional<std::int32_t> icon;
    Tween fade;
    bool is_active = false;
    bool has_texts = false;  // a notice was wanted at least once
    bool is_initialised = false;
};

// The notice of this frame: texts replaced while a notice is wanted (kept while the card fades
// out), the fade retargeted.
void notice_card_update(NoticeCardState& state, const NoticeInputs& inputs, Instant now);
// Draws the card while its fade is at least 0.01 and it has texts.
void notice_card_draw(NoticeCardState& state, UiContext& ctx, Instant now);

struct DropOverlayState {
    Tween fade;
    bool is_initialised = false;
};

// Fades towards `is_wanted` and draws the darkened window, the dashed accent frame and the label.
void drop_overlay_draw(DropOverlayState& state, UiContext& ctx, Instant now, bool is_wanted);

// Whether the overlay or the card still shows or fades (frames must keep coming).
bool notice_card_visible(const NoticeCardState& state, Instant now);
bool drop_overlay_visible(const DropOverlayState& state, Instant now);

}  // namespace nuvra::ui
