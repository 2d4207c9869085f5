// The render window's private messages (AppMessage), its global hotkeys and the media keys.
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "native/shell/app_message.h"
#include "native/shell/instance_relay.h"
#include "native/shell/overlay.h"
#include "native/shell/player_command.h"
#include "native/shell/wnd_proc.h"
#include "ui/toasts/toasts.h"

namespace nuvra::native::shell {
namespace pw = platform::window;

namespace {

constexpr const char* kLogTarget = "nuvra::native::shell::wnd_proc";
constexpr int kOverlayHotkeyId = 1, kDiagnosticsHotkeyId = 2;

// The window-layer chord of a stored hotkey chord.
pw::HotkeyChord layer_chord(std::uint32_t chord) {
    const auto key = static_cast<std::uint8_t>(chord_key(chord));
    std::uint16_t virtual_key = 0;
    if (key < 12) virtual_key = static_cast<std::uint16_t>(pw::vk::F1 + key);
    else if (key < 38) virtual_key = static_cast<std::uint16_t>('A' + key - 12);
    else virtual_key = static_cast<std::uint16_t>('0' + key - 38);
    return {virtual_key, {.shift = (chord & 2) != 0, .ctrl = (chord & 1) != 0, .alt = (chord & 4) != 0, .win = (chord & 8) != 0}};
}

std::optional<MediaCommand> media_key_of(std::uint16_t command) {
    switch (command) {
        case pw::APPCOMMAND_MEDIA_PLAY_PAUSE: return MediaCommand::PlayPause;
        case pw::APPCOMMAND_MEDIA_PLAY: return MediaCommand::Play;
        case pw::APPCOMMAND_MEDIA_PAUSE: return MediaCommand::Pause;
        case pw::APPCOMMAND_MEDIA_STOP: return MediaCommand::Stop;
        case pw::APPCOMMAND_MEDIA_NEXTTRACK: return MediaCommand::Next;
        case pw::APPCOMMAND_MEDIA_PREVIOUSTRACK: return MediaCommand::Previous;
        default: return std::nullopt;
    }
}

}  // namespace

std::int64_t RenderWndProc::private_message(const pw::Message& message, SharedWindowState& state) {
    if (message.id >= pw::WM_APP) return on_app_message(message, state);
    switch (message.id) {
        case pw::WM_HOTKEY: on_hotkey(message.wparam, state); return 0;
        case pw::WM_APPCOMMAND:
            if (!media_key_of(pw::appcommand_of(message.lparam))) return window_.default_procedure(message);
            media_key(pw::appcommand_of(message.lparam), state);
            return 1;
        default: return window_.default_procedure(message);
    }
}

std::int64_t RenderWndProc::on_app_message(const pw::Message& message, SharedWindowState& state) {
    switch (static_cast<AppMessage>(message.id)) {
        case AppMessage::ToggleFullscreen: fullscreen_.toggle_on_window_thread(&state); return 0;
        case AppMessage::ReapplyFullscreen: fullscreen_.reapply(&state); return 0;
        case AppMessage::RegisterHotkeys: register_hotkeys(state); return 0;
        case AppMessage::UnregisterHotkeys: unregister_hotkeys(); return 0;
        case AppMessage::SetMinimized:
            window_.show(message.wparam != 0 ? pw::WindowOps::Show::Minimize : pw::WindowOps::Show::Restore);
            return 0;
        case AppMessage::FullscreenRequest: set_fullscreen_request(&state, message.wparam == 1); return 0;
        case AppMessage::RetargetFullscreen: fullscreen_.retarget(&state); return 0;
        case AppMessage::SetClickThrough:
            if (state.output.overlay_on != (message.wparam == 1)) toggle_overlay(state);
            return 0;
        case AppMessage::QueryClickThrough: return state.output.overlay_on ? 1 : 0;
        case AppMessage::DiagnosticsChord: count_diagnostics_chord(state); return 0;
        case AppMessage::TaskbarProgress: taskbar_.set(taskbar_progress_of(message.wparam, message.lparam, &state)); return 0;
        case AppMessage::TypingChanged:
            // SDL keeps text input (and with it the input method) on for the whole window; what
            // follows the typing state is where the method places its windows.
            NUVRA_LOG_DEBUG_F("nuvra::native::shell::wnd_proc::ime", ({{"typing", message.wparam != 0}}),
                              "input method: switched for the window");
            return 0;
        case AppMessage::FatalClose: break;  // handled before the shared state is needed
    }
    return window_.default_procedure(message);
}

void RenderWndProc::set_fullscreen_request(SharedWindowState* state, bool want) {
    if (state && !state->calibration.calibration_active &&
        state->output.fullscreen_output_mode == OutputMode::FramePacked && fullscreen_.active())
        return;  // frame-packed output keeps its own fullscreen; entering it tries the transport mode
    if (!fullscreen_.active()) return fullscreen_.toggle_on_window_thread(state);
    if (want) return;
    if (state && state->output.output_mode == OutputMode::LeiaSr) {
        state->output.output_mode = OutputMode::Sbs;
        return fullscreen_.set_fullscreen(state);
    }
    fullscreen_.toggle_on_window_thread(state);
}

void RenderWndProc::media_key(std::uint16_t command, SharedWindowState& state) {
    apply_media_command(*media_key_of(command), state);
}

void RenderWndProc::register_hotkeys(SharedWindowState& state) {
    unregister_hotkeys();
    struct Wanted {
        int id;
        std::uint32_t chord;
        const char* warning;
        std::string_view toast_id;
    };
    std::vector<Wanted> wanted{{kOverlayHotkeyId, state.hotkeys.overlay_hotkey, "overlay hotkey register failed for ",
                                "hotkey-overlay"}};
    if (state.output.overlay_on)
        wanted.push_back({kDiagnosticsHotkeyId, state.hotkeys.diagnostics_hotkey, "diagnostics hotkey register failed for ",
                          "hotkey-diagnostics"});
    for (const Wanted& hotkey : wanted) {
        const auto registered = window_.register_hotkey(hotkey.id, layer_chord(hotkey.chord));
        if (registered) continue;
        if (registered.error().kind == ErrorKind::PermissionDenied && other_instance_running(window_)) {
            // The other instance holds the chord and hands this one its presses.
            NUVRA_LOG_DEBUG(kLogTarget, "{}{}: held by another Nuvra instance", hotkey.warning, shortcut_text(hotkey.chord));
            continue;
        }
        if (registered.error().kind == ErrorKind::Unsupported) {
            if (!std::exchange(hotkeys_unsupported_logged_, true))
                NUVRA_LOG_INFO(kLogTarget, "global hotkeys are off: {}", registered.error().text());
            return;
        }
        const std::string text = shortcut_text(hotkey.chord);
        NUVRA_LOG_WARN_F(kLogTarget, ({{"e", registered.error().text()}}), "{}{}", hotkey.warning, text);
        ui::toasts::push_toast(state.toast_queue,
                               i18n::tr_with_args("toast.overlay.hotkeyRebindFailed", {{"hotkey", text}}).str(), 1,
                               hotkey.toast_id);
    }
}

void RenderWndProc::unregister_hotkeys() {
    window_.unregister_hotkey(kOverlayHotkeyId);
    window_.unregister_hotkey(kDiagnosticsHotkeyId);
}

void RenderWndProc::toggle_overlay(SharedWindowState& state) {
    const bool was_on = state.output.overlay_on;
    toggle_click_through(window_, state);
    register_hotkeys(state);  // the diagnostics chord is grabbed only while the overlay is on
    // Another instance may take over the chords this one no longer needs.
    if (was_on && !state.output.overlay_on) ask_instances_to_reregister_hotkeys(window_);
}

void RenderWndProc::count_diagnostics_chord(SharedWindowState& state) {
    if (!state.ui.ui_hidden) ++state.hotkeys.diagnostics_chord_count;
}

void RenderWndProc::on_hotkey(std::uint64_t id, SharedWindowState& state) {
    if (id == kDiagnosticsHotkeyId)
        route_diagnostics_chord(window_, state.output.overlay_on, [&] { count_diagnostics_chord(state); });
    else if (id == kOverlayHotkeyId)
        route_click_through_chord(window_, state.output.overlay_on, [&] { toggle_overlay(state); });
}

}  // namespace nuvra::native::shell
