// The render window's private messages: what other threads (and the window thread itself) post to
// the window procedure, which carries them out on the window thread. Their ids start at WM_APP;
// tests feed them by id. Plain values, any thread.
#pragma once

#include <cstdint>

#include "platform/window/messages.h"

namespace nuvra::native::shell {

enum class AppMessage : std::uint32_t {
    // Refuses Leia SR fullscreen where it cannot run, then enters or leaves fullscreen.
    ToggleFullscreen = platform::window::WM_APP + 0,
    // Leaves fullscreen and enters it again, so that a changed output mode or display takes effect.
    ReapplyFullscreen = platform::window::WM_APP + 1,
    // Registers the global hotkeys again from the shared state's chords.
    RegisterHotkeys = platform::window::WM_APP + 3,
    UnregisterHotkeys = platform::window::WM_APP + 4,
    // wParam 1 minimises the window, 0 restores it.
    SetMinimized = platform::window::WM_APP + 7,
    // The failure path: shows the pending failure report, then closes the window. Handled even
    // before the shared state exists.
    FatalClose = platform::window::WM_APP + 8,
    // From another instance: wParam 1 switches the click-through overlay on, 0 off; nothing when
    // it already is so.
    SetClickThrough = platform::window::WM_APP + 11,
    // From another instance, which waits for the answer: 1 while the click-through overlay is on.
    QueryClickThrough = platform::window::WM_APP + 12,
    // From another instance: one press of the diagnostics chord, counted unless the UI is hidden.
    DiagnosticsChord = platform::window::WM_APP + 13,
    // wParam 1 enters fullscreen (staying in it when already there), 0 toggles it; frame-packed
    // output keeps its own fullscreen and ignores both.
    FullscreenRequest = platform::window::WM_APP + 9,
    // Moves an ordinary fullscreen to the current target display.
    RetargetFullscreen = platform::window::WM_APP + 10,
    // The launcher button's progress: wParam 1 indeterminate, 2 the value lParam per mille, 3
    // attention, anything else none.
    TaskbarProgress = platform::window::WM_APP + 18,
    // wParam 1 when typing starts in a text field, 0 when it stops.
    TypingChanged = platform::window::WM_APP + 20,
};

constexpr std::uint32_t message_id(AppMessage message) { return static_cast<std::uint32_t>(message); }

// The window-layer message that carries `message` with `wparam`.
inline platform::window::Message app_message(AppMessage message, std::uint64_t wparam = 0) {
    platform::window::Message out;
    out.id = message_id(message);
    out.wparam = wparam;
    return out;
}

}  // namespace nuvra::native::shell
