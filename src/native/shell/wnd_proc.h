// The render window's window procedure. It draws nothing: it turns window messages into fields
// of the shared window state that the render thread reads once per frame, hands requests from
// outside (dropped files, a second launch, a nuvra: link) to the open-request inbox, keeps the
// window placement in step, and carries out the private messages (AppMessage) that the render
// thread and the failure path post. Main thread only. While the shared window state is not
// published every handler only does default processing.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "native/shell/taskbar_progress.h"
#include "native/shell/app_message.h"
#include "native/shell/fullscreen.h"
#include "native/shell/key_dispatch.h"
#include "native/shell/key_input.h"
#include "native/shell/shared_window_state.h"
#include "platform/window/window.h"

namespace nuvra::platform::url_protocol {
struct LinkQuestion;
}

namespace nuvra::native::shell {

class Win32Shell;

// The render window's values that the window procedure and its Win32Shell share (Win32 keeps
// them process-wide). Any thread.
struct ShellContext {
    SharedStateCell* cell = &shared_window_state_cell();
    std::atomic<std::uint32_t> display_change_count{0};
    std::array<std::atomic<std::int32_t>, 4> ime_caret_rect{};  // x, y, width, height; client pixels
    std::atomic<std::uint8_t> ime_enabled{2};                   // 2: neither asked for yet
    std::atomic<float> ui_scale{1.0f};                          // window DPI / 96
};

// What the window procedure asks of the rest of the program; replaceable in tests.
struct WndProcServices {
    // Shows the nuvra: link question; true only when the user agreed.
    std::function<bool(const platform::url_protocol::LinkQuestion&)> confirm_link;
    // Shows the pending failure report, if any (AppMessage::FatalClose).
    std::function<void()> show_pending_fatal_message;
    std::function<void()> open_help;                       // F1
    std::function<std::vector<display::OutputDescription>()> outputs;  // for the fullscreen target
    TaskbarButton::Apply taskbar_progress;  // none: the launcher entry of the session bus
};

class RenderWndProc final : public platform::window::WindowProcedure {
public:
    RenderWndProc(platform::window::WindowOps& window, std::shared_ptr<ShellContext> context,
                  std::shared_ptr<Win32Shell> shell, WndProcServices services);

    std::int64_t handle(const platform::window::Message& message) override;

    // The displays as the window procedure last compared them (WM_DISPLAYCHANGE).
    void set_display_snapshot(std::vector<platform::window::DisplayInfo> displays);
    const Fullscreen& fullscreen() const { return fullscreen_; }

private:
    std::int64_t window_message(const platform::window::Message& message, SharedWindowState& state);
    std::int64_t pointer_message(const platform::window::Message& message, SharedWindowState& state);
    std::int64_t key_message(const platform::window::Message& message, SharedWindowState& state);
    // Hotkeys, media keys and the private messages.
    std::int64_t private_message(const platform::window::Message& message, SharedWindowState& state);
    std::int64_t on_app_message(const platform::window::Message& message, SharedWindowState& state);

    void on_mouse_move(std::int32_t x, std::int32_t y, SharedWindowState& state);
    void on_button_press(const platform::window::Message& message, SharedWindowState& state);
    void on_button_release(const platform::window::Message& message, SharedWindowState& state);
    void on_capture_changed(SharedWindowState& state);
    void on_size(const platform::window::Message& message, SharedWindowState& state);
    void remember_window_placement(SharedWindowState& state);
    void on_close(SharedWindowState& state);
    void on_display_change(SharedWindowState* state);
    void on_drop(const platform::window::Message& message, SharedWindowState& state);
    // Files dragged over the window: where, while the drag carries something a drop takes.
    void on_drag_hover(const platform::window::Message& message, SharedWindowState& state);
    std::int64_t on_copy_data(const platform::window::Message& message, SharedWindowState* state);
    void on_handed_over_link(const std::string& link, SharedWindowState& state);
    void set_app_active(SharedWindowState& state, bool active);
    void set_fullscreen_request(SharedWindowState* state, bool want);
    void media_key(std::uint16_t command, SharedWindowState& state);
    void register_hotkeys(SharedWindowState& state);
    void unregister_hotkeys();
    void on_hotkey(std::uint64_t id, SharedWindowState& state);
    // Switches the own click-through overlay and the chords that go with it.
    void toggle_overlay(SharedWindowState& state);
    void count_diagnostics_chord(SharedWindowState& state);
    void dispatch(const KeyEvent& event, SharedWindowState& state);
    void post_to_self(AppMessage message, std::uint64_t wparam = 0);

    platform::window::WindowOps& window_;
    std::shared_ptr<ShellContext> context_;
    std::shared_ptr<Win32Shell> shell_;
    WndProcServices services_;
    Fullscreen fullscreen_;
    CharInput char_input_;
    std::vector<platform::window::DisplayInfo> display_snapshot_;
    bool left_held_ = false, middle_held_ = false, right_held_ = false;  // pressed here, release not seen
    struct PointerLockAnchor {
        bool anchored = false;
        std::int32_t anchor_x = 0, anchor_y = 0;  // client pixels
        std::int32_t virtual_x = 0, virtual_y = 0;
    } lock_anchor_;
    bool hotkeys_unsupported_logged_ = false;
    TaskbarButton taskbar_;
};

// Client pixels to UI coordinates (the UI may be drawn per eye and scaled); unchanged without a
// shared state.
Point client_to_ui(const SharedWindowState* state, float ui_scale, std::int32_t x, std::int32_t y);

// The click gate: holds pointer input back (after a headset session began) until the pointer
// really moved or a fresh button event came. `is_move` false: a button or wheel event.
bool pointer_gate(SharedWindowState& state, bool is_move, std::int32_t x, std::int32_t y);

// Adds a wheel delta: to `wheel_delta`, or to the L key's value (mode with Alt) while L is held.
void apply_wheel(SharedWindowState& state, std::int32_t delta);

// A second launch's hand-over wants the whole request queued (several items, or one with
// shuffle that is not a link).
bool wants_full_request(const std::vector<std::string>& items, bool shuffle);

}  // namespace nuvra::native::shell
