// The window procedure's message table and its window messages: size and placement, focus and
// activation, keys, display changes and close.
#include "native/shell/wnd_proc.h"

#include <fmt/core.h>

#include "logging/logging.h"
#include "native/shell/instance_relay.h"
#include "native/shell/win32_shell.h"

namespace nuvra::native::shell {
namespace pw = platform::window;

namespace {

constexpr const char* kLogTarget = "nuvra::native::shell::wnd_proc";
constexpr auto kResizeWait = std::chrono::milliseconds(33);

std::string mode_text(const std::optional<pw::DisplayMode>& mode) {
    if (!mode) return "an unreadable mode";
    return fmt::format("{}x{}@{}Hz", mode->width, mode->height, mode->refresh_hz);
}

}  // namespace

RenderWndProc::RenderWndProc(pw::WindowOps& window, std::shared_ptr<ShellContext> context,
                             std::shared_ptr<Win32Shell> shell, WndProcServices services)
    : window_(window),
      context_(std::move(context)),
      shell_(std::move(shell)),
      services_(std::move(services)),
      fullscreen_(window, services_.outputs ? services_.outputs : [] { return std::vector<display::OutputDescription>{}; }),
      taskbar_(services_.taskbar_progress) {}

void RenderWndProc::set_display_snapshot(std::vector<pw::DisplayInfo> displays) { display_snapshot_ = std::move(displays); }

std::int64_t RenderWndProc::handle(const pw::Message& message) {
    SharedWindowState* state = context_->cell->get();
    switch (message.id) {
        case pw::WM_DISPLAYCHANGE:  // counted even before the state exists
            on_display_change(state);
            return window_.default_procedure(message);
        case pw::WM_COPYDATA: return on_copy_data(message, state);
        case message_id(AppMessage::FatalClose):  // the failure path: also without a state
            if (state) state->window.closing = true;
            if (services_.show_pending_fatal_message) services_.show_pending_fatal_message();
            return window_.default_procedure({.id = pw::WM_CLOSE});
        case pw::WM_DESTROY:  // also when another program destroyed the window: the render loop ends
            if (state) state->window.closing = true;
            unregister_hotkeys();
            ask_instances_to_reregister_hotkeys(window_);  // another instance may take the chords over
            window_.post_quit(0);
            return 0;
        default: break;
    }
    if (!state) return window_.default_procedure(message);
    if (message.id >= pw::WM_APP || message.id == pw::WM_HOTKEY || message.id == pw::WM_APPCOMMAND)
        return private_message(message, *state);
    if (message.id >= pw::WM_MOUSEMOVE && message.id <= pw::WM_MBUTTONUP) return pointer_message(message, *state);
    switch (message.id) {
        case pw::WM_MOUSEWHEEL: case pw::WM_CAPTURECHANGED: case pw::WM_MOUSELEAVE: case pw::WM_MOUSEACTIVATE:
            return pointer_message(message, *state);
        case pw::WM_KEYDOWN: case pw::WM_SYSKEYDOWN: case pw::WM_KEYUP: case pw::WM_SYSKEYUP: case pw::WM_CHAR:
        case pw::WM_IME_STARTCOMPOSITION:
            return key_message(message, *state);
        default: return window_message(message, *state);
    }
}

std::int64_t RenderWndProc::window_message(const pw::Message& message, SharedWindowState& state) {
    switch (message.id) {
        case pw::WM_SIZE: on_size(message, state); return 0;
        case pw::WM_PAINT: ++state.window.paint_requests; return 0;  // the render loop draws again
        case pw::WM_EXITSIZEMOVE: remember_window_placement(state); return 0;
        case pw::WM_SETFOCUS:
            state.pointer.keyboard_focus = FocusedWindow::RenderWindow;
            return window_.default_procedure(message);
        case pw::WM_KILLFOCUS: {
            clear_held_keys(state);
            FocusedWindow expected = FocusedWindow::RenderWindow;  // a move to another of our windows keeps its value
            state.pointer.keyboard_focus.compare_exchange_strong(expected, FocusedWindow::None);
            return window_.default_procedure(message);
        }
        case pw::WM_ACTIVATEAPP: set_app_active(state, message.wparam != 0); return 0;
        case pw::WM_DROPFILES: on_drop(message, state); return 0;
        case pw::WM_DRAGHOVER: on_drag_hover(message, state); return 0;
        case pw::WM_DRAGLEAVE:
            state.drag.drag_accepting = false;
            state.drag.drag_hover.set(std::nullopt);
            return 0;
        case pw::WM_CLOSE: on_close(state); return 0;
        default: return window_.default_procedure(message);
    }
}

std::int64_t RenderWndProc::key_message(const pw::Message& message, SharedWindowState& state) {
    switch (message.id) {
        case pw::WM_KEYDOWN: case pw::WM_SYSKEYDOWN: {
            const KeyDownResult result = classify_key_down(message, &state);
            if (result.event) dispatch(*result.event, state);
            return result.pass_to_default ? window_.default_procedure(message) : 0;
        }
        case pw::WM_KEYUP:
            release_key(state, static_cast<std::uint16_t>(message.wparam), message.lparam);
            return 0;
        case pw::WM_SYSKEYUP:
            release_key(state, static_cast<std::uint16_t>(message.wparam), message.lparam);
            return window_.default_procedure(message);
        case pw::WM_CHAR: {
            const CharResult result = on_char(state, char_input_, static_cast<std::uint16_t>(message.wparam), message.lparam);
            if (result.bracket_key) dispatch(*result.bracket_key, state);
            return result.consumed ? 0 : window_.default_procedure(message);
        }
        case pw::WM_IME_STARTCOMPOSITION: {
            const auto& caret = context_->ime_caret_rect;
            NUVRA_LOG_DEBUG_F("nuvra::native::shell::wnd_proc::ime", ({{"x", caret[0].load()}, {"y", caret[1].load()}}),
                              "input method: composition started");
            window_.set_text_input_area(pw::rect_at(caret[0], caret[1], std::max(caret[2].load(), 1), caret[3]));
            return window_.default_procedure(message);
        }
        default: return window_.default_procedure(message);
    }
}

void RenderWndProc::dispatch(const KeyEvent& event, SharedWindowState& state) {
    DispatchContext dispatch_context{state, *shell_, window_, services_.open_help};
    dispatch_key(event, dispatch_context);
}

void RenderWndProc::on_size(const pw::Message& message, SharedWindowState& state) {
    const auto width = static_cast<std::uint32_t>(message.lparam & 0xFFFF);
    const auto height = static_cast<std::uint32_t>((message.lparam >> 16) & 0xFFFF);
    state.window.client_size = Extent{width, height};
    state.window.client_size_zero = width == 0 && height == 0;
    remember_window_placement(state);
    if (width == 0 || height == 0 || state.output.popup_owns_input) return;
    // The resize handshake: keep the window's messages flowing for a moment while the render
    // thread presents a frame at the new size, so a live resize shows matching frames.
    const std::uint32_t target = ++state.window.resize_requests;
    window_.pump_until(std::chrono::steady_clock::now() + kResizeWait,
                       [&state, target] { return state.window.resize_presented.load() >= target; });
}

void RenderWndProc::remember_window_placement(SharedWindowState& state) {
    if (!window_.has_frame() || window_.is_minimized()) return;  // never the borderless fullscreen look
    if (window_.is_maximized()) {
        state.window.window_maximized = true;
    } else {
        const pw::Rect rect = window_.window_rect();
        if (rect.width() <= 0 || rect.height() <= 0) return;
        state.window.window_position = Point{rect.left, rect.top};
        state.window.window_extent = Extent{static_cast<std::uint32_t>(rect.width()), static_cast<std::uint32_t>(rect.height())};
        state.window.window_maximized = false;
    }
    state.window.window_placement_known = true;
}

void RenderWndProc::set_app_active(SharedWindowState& state, bool active) {
    state.pointer.app_active = active;
    if (active) taskbar_.clear_attention();
}

void RenderWndProc::on_close(SharedWindowState& state) {
    if (state.window.close_hold) {  // the render thread decides
        state.window.close_pending = true;
        return;
    }
    state.window.closing = true;
    window_.default_procedure({.id = pw::WM_CLOSE});
}

void RenderWndProc::on_display_change(SharedWindowState* state) {
    ++context_->display_change_count;
    std::vector<pw::DisplayInfo> now = window_.displays();
    const bool fullscreen = state && state->output.fullscreen;
    for (const pw::DisplayInfo& display : now) {
        const auto before = std::find_if(display_snapshot_.begin(), display_snapshot_.end(),
                                         [&](const pw::DisplayInfo& d) { return d.name == display.name; });
        if (before == display_snapshot_.end()) {
            NUVRA_LOG_INFO_F(kLogTarget, ({{"fullscreen", fullscreen}}), "display mode changed: {} now runs {}, not seen before",
                             display.name, mode_text(display.mode));
        } else if (before->mode != display.mode) {
            NUVRA_LOG_INFO_F(kLogTarget, ({{"fullscreen", fullscreen}}), "display mode changed: {} now runs {}, was {}",
                             display.name, mode_text(display.mode), mode_text(before->mode));
        }
    }
    display_snapshot_ = std::move(now);
}

void RenderWndProc::post_to_self(AppMessage message, std::uint64_t wparam) {
    window_.post(app_message(message, wparam));  // a window that is going away drops it
}

}  // namespace nuvra::native::shell
