#include "native/shell/overlay.h"

#include <utility>

#include "i18n/i18n.h"
#include "logging/logging.h"
#include "native/shell/key_dispatch.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::native::shell {
namespace {

constexpr const char* kLogTarget = "nuvra::native::shell::overlay";
constexpr std::string_view kToastId = "overlay-passthrough";

void toast(SharedWindowState& state, std::string text, ui::toasts::ToastKind kind) {
    ui::toasts::push_toast(state.toast_queue, std::move(text), static_cast<std::uint8_t>(kind), kToastId);
}

}  // namespace

void toggle_click_through(platform::window::WindowOps& window, SharedWindowState& state) {
    const bool was_on = state.output.overlay_on;
    const bool on = !was_on;
    if (on && !state.output.screen_sharing) {
        NUVRA_LOG_INFO(kLogTarget, "click-through overlay: not switched on, no screen or window is shared");
        toast(state, i18n::tr("toast.overlay.requiresScreenCapture").str(), ui::toasts::ToastKind::Short);
        return;
    }
    if (auto switched = window.set_click_through(on); !switched) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"source", switched.error().text()}}), "overlay toggle input shape / always on top");
        toast(state, i18n::tr("toast.overlay.applyFailed").str(), ui::toasts::ToastKind::Long);
        return;
    }
    state.output.overlay_on = on;
    NUVRA_LOG_INFO(kLogTarget, "click-through overlay {}", on ? "on" : "off");
    if (on) {
        // The overlay would also keep the window out of screen captures; X11 has no such thing.
        static bool said = false;
        if (!std::exchange(said, true))
            NUVRA_LOG_INFO(kLogTarget, "capture exclusion: not available on this desktop; the overlay can be captured");
        toast(state, i18n::tr_with_args("toast.overlay.active", {{"hotkey", shortcut_text(state.hotkeys.overlay_hotkey)}}).str(),
              ui::toasts::ToastKind::Short);
        return;
    }
    window.bring_to_front();
    toast(state, i18n::tr("toast.overlay.inactive").str(), ui::toasts::ToastKind::Short);
}

}  // namespace nuvra::native::shell
