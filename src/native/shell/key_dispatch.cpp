#include "native/shell/key_dispatch.h"

#include <algorithm>
#include <cmath>

#include "native/shell/app_message.h"
#include "native/shell/internal/dispatch_stages.h"
#include "native/shell/win32_shell.h"
#include "platform/window/window.h"
#include "ui/toasts/notices.h"

namespace nuvra::native::shell {
namespace pw = platform::window;
using internal::ctrl_only;

namespace {

void push_ui_key(SharedWindowState& state, UiKeyCode code, bool shift, bool ctrl) {
    state.keys.ui_key_queue.push(UiKey::named(code, shift, ctrl));
}

void post_reregister_hotkeys(DispatchContext& context) {
    context.window.post(app_message(AppMessage::RegisterHotkeys));
}

bool capturing_chord(const SharedWindowState& state) {
    return state.hotkeys.hotkey_capture != HotkeyCapture::None;
}

void cancel_chord_capture(DispatchContext& context) {
    context.state.hotkeys.hotkey_capture = HotkeyCapture::None;
    post_reregister_hotkeys(context);  // the old chords are registered again
}

// Stage 5: the next chord pressed becomes the hotkey being set.
void capture_chord(const KeyEvent& event, DispatchContext& context) {
    if (event.key == KeyCode::Escape) return cancel_chord_capture(context);
    if (!is_chord_key(event.key)) return;
    HotkeyBlock& hotkeys = context.state.hotkeys;
    (hotkeys.hotkey_capture == HotkeyCapture::Overlay ? hotkeys.overlay_hotkey : hotkeys.diagnostics_hotkey) = chord_of(event);
    hotkeys.hotkey_capture = HotkeyCapture::None;
    post_reregister_hotkeys(context);
}

// Stage 3: a focused text field takes every key but Escape.
void text_field_key(const KeyEvent& e, DispatchContext& context) {
    SharedWindowState& state = context.state;
    auto edit = [&](TextEditCommand command, bool shift = false, bool ctrl = false) {
        state.keys.text_edit_queue.push(TextEdit{.command = command, .shift = shift, .ctrl = ctrl});
    };
    if (e.key == KeyCode::Tab && !e.alt && !e.ctrl) return push_ui_key(state, UiKeyCode::Tab, e.shift, false);
    if (e.key == f_key(6) && !e.alt && !e.ctrl) return push_ui_key(state, UiKeyCode::F6, e.shift, false);
    if (e.ctrl && is_chord_key(e.key)) {
        if (e.key == letter('A')) edit(TextEditCommand::SelectAll);
        else if (e.key == letter('C')) edit(TextEditCommand::Copy);
        else if (e.key == letter('X')) edit(TextEditCommand::Cut);
        else if (e.key == letter('V'))
            if (auto text = context.window.clipboard_text()) state.keys.text_edit_queue.push(std::move(*text));
        return;
    }
    switch (e.key) {
        case KeyCode::Enter: return edit(TextEditCommand::Enter);
        case KeyCode::Backspace: return edit(TextEditCommand::DeleteBackward);
        case KeyCode::Delete: return edit(TextEditCommand::DeleteForward);
        case KeyCode::Left: return edit(TextEditCommand::Left, e.shift, e.ctrl);
        case KeyCode::Right: return edit(TextEditCommand::Right, e.shift, e.ctrl);
        case KeyCode::Up:
            if (!e.alt && !e.ctrl) edit(TextEditCommand::Up);
            return;
        case KeyCode::Down:
            if (!e.alt && !e.ctrl) edit(TextEditCommand::Down);
            return;
        case KeyCode::Home: return edit(TextEditCommand::Home, e.shift);
        case KeyCode::End: return edit(TextEditCommand::End, e.shift);
        default: return;
    }
}

std::optional<UiKeyCode> navigation_code(KeyCode key) {
    switch (key) {
        case KeyCode::Up: return UiKeyCode::Up;
        case KeyCode::Down: return UiKeyCode::Down;
        case KeyCode::Left: return UiKeyCode::Left;
        case KeyCode::Right: return UiKeyCode::Right;
        case KeyCode::PageUp: return UiKeyCode::PageUp;
        case KeyCode::PageDown: return UiKeyCode::PageDown;
        case KeyCode::Home: return UiKeyCode::Home;
        case KeyCode::End: return UiKeyCode::End;
        case KeyCode::Enter: return UiKeyCode::Enter;
        case KeyCode::Space: return UiKeyCode::Space;
        case KeyCode::Tab: return UiKeyCode::Tab;
        case f_key(6): return UiKeyCode::F6;
        default: return std::nullopt;
    }
}

// KeyRouting::Full's extra codes, pushed without modifiers.
std::optional<UiKeyCode> editing_code(const KeyEvent& e) {
    if (e.key == KeyCode::Delete && !e.alt && !e.ctrl) return UiKeyCode::Delete;
    if (e.key == letter('A') && e.ctrl && !e.alt) return UiKeyCode::SelectAll;
    if (e.key == KeyCode::Up && e.alt) return UiKeyCode::AltUp;
    if (e.key == KeyCode::Down && e.alt) return UiKeyCode::AltDown;
    if (!e.ctrl) return std::nullopt;
    if (e.key == KeyCode::NumPlus || e.key == KeyCode::Plus) return UiKeyCode::ZoomIn;
    if (e.key == KeyCode::NumMinus || e.key == KeyCode::Minus) return UiKeyCode::ZoomOut;
    if (e.key == KeyCode::Num0 || e.key == digit(0)) return UiKeyCode::ZoomReset;
    return std::nullopt;
}

// Stage 4: keys routed to the UI's key queue; true when the key stops here.
bool routed_key(const KeyEvent& e, SharedWindowState& state) {
    const KeyRouting mode = state.keys.key_routing_mode;
    if (mode == KeyRouting::Off || e.key == KeyCode::Escape) return false;
    if (!e.alt) {
        if (const auto code = navigation_code(e.key)) {
            if (mode == KeyRouting::MenuKeys) {
                if (!(is_arrow(e.key) || e.key == KeyCode::Enter) || e.shift || e.ctrl) return false;
                if (e.repeat && e.key == KeyCode::Enter) return true;  // a held Enter presses a menu's button once
            }
            push_ui_key(state, *code, e.shift, e.ctrl);
            return true;
        }
    }
    if (mode != KeyRouting::Full) return false;
    if (const auto code = editing_code(e)) push_ui_key(state, *code, false, false);
    return true;  // characters arrive through WM_CHAR
}

bool repeat_allowed(KeyCode key) {
    return is_arrow(key) || key == KeyCode::NumPlus || key == KeyCode::NumMinus || key == KeyCode::Plus ||
           key == KeyCode::Minus || key == KeyCode::Comma || key == KeyCode::Period;
}

void step_calibration(std::atomic<float>& value, int direction) {
    float current = value.load();
    while (!value.compare_exchange_weak(
        current, std::clamp((std::round(current / 0.05f) + static_cast<float>(direction)) * 0.05f, 0.0f, 10.0f))) {
    }
}

// Stage 8: the display calibration screen takes every key.
void calibration_key(const KeyEvent& e, SharedWindowState& state) {
    CalibrationBlock& calibration = state.calibration;
    if (e.oem_key || e.key == KeyCode::Space) state.keys.calibration_compare_held = true;
    else if (e.key == KeyCode::Escape) ++calibration.calibration_cancel_count;
    else if (e.key == KeyCode::Enter) ++calibration.calibration_confirm_count;
    else if (e.key == KeyCode::Left) step_calibration(calibration.calibration_value, -1);
    else if (e.key == KeyCode::Right) step_calibration(calibration.calibration_value, +1);
}

// Stage 10: the keys that steer a camera; true when the key stops here.
bool navigation_key(const KeyEvent& e, SharedWindowState& state) {
    if (!steers_camera(state.ui.nav_mode) || e.ctrl) return false;
    NavKeys clear, set;
    switch (e.key) {
        case letter('W'): set = {NavKey::W}; break;
        case letter('S'): set = {NavKey::S}; break;
        case letter('A'): set = {NavKey::A}; break;
        case letter('D'): set = {NavKey::D}; break;
        case letter('E'): set = {NavKey::E}; break;
        case letter('Q'): set = {NavKey::Q}; break;
        case KeyCode::Left: set = {NavKey::Left}; break;
        case KeyCode::Right: set = {NavKey::Right}; break;
        case KeyCode::Up: set = {NavKey::Up}; break;
        case KeyCode::Down: set = {NavKey::Down}; break;
        case letter('R'):
            clear = {NavKey::ShiftR, NavKey::R};
            set = {e.shift ? NavKey::ShiftR : NavKey::R};
            break;
        default: return false;
    }
    state.keys.nav_keys_held.replace(clear, set);
    return true;
}

}  // namespace

std::uint32_t chord_of(const KeyEvent& e) {
    return (e.ctrl ? 1u : 0u) | (e.shift ? 2u : 0u) | (e.alt ? 4u : 0u) | (e.win ? 8u : 0u) |
           (static_cast<std::uint32_t>(e.key) << 4);
}

KeyCode chord_key(std::uint32_t chord) {
    const std::uint32_t key = (chord >> 4) & 0x3F;
    return key >= 48 ? KeyCode::F11 : static_cast<KeyCode>(key);
}

std::string shortcut_text(std::uint32_t chord) {
    std::string text;
    for (const auto& [bit, name] : {std::pair{1u, "Ctrl"}, {2u, "Shift"}, {4u, "Alt"}, {8u, "Win"}})
        if (chord & bit) text += std::string(name) + "+";
    return text + key_name(chord_key(chord));
}

bool key_is_global_in_editor(const KeyEvent& e) {
    switch (e.key) {
        case KeyCode::Escape: case KeyCode::PageUp: case KeyCode::PageDown: case KeyCode::F11: case KeyCode::F12:
        case letter('E'): case letter('H'): case letter('V'):
            return true;
        case letter('L'): return e.ctrl && !e.alt;
        default: return false;
    }
}

bool key_blocked_during_export(const KeyEvent& e) {
    switch (e.key) {
        case KeyCode::Space: case KeyCode::Backspace: case KeyCode::Delete: case KeyCode::Left: case KeyCode::Right:
        case KeyCode::NumPlus: case KeyCode::NumMinus: case KeyCode::Num0: case KeyCode::Plus: case KeyCode::Minus:
        case KeyCode::Comma: case KeyCode::Period: case KeyCode::BracketOpen: case KeyCode::BracketClose:
        case f_key(7): case letter('E'): case letter('R'): case letter('S'):
            return true;
        case KeyCode::Up: case KeyCode::Down: return e.alt && !e.ctrl && !e.shift;
        case KeyCode::PageUp: case KeyCode::PageDown: return e.shift && !e.ctrl && !e.alt;
        case letter('D'): return !e.ctrl || e.shift;
        case letter('G'): return e.ctrl;
        default: return false;
    }
}

void toggle_editor_tools(SharedWindowState& state, bool flag) {
    EditorBlock& editor = state.editor;
    if (!editor.editor_active) {
        if (flag) ++editor.toggle_count;
        return;
    }
    if (flag && !editor.tools_hidden) {
        ++editor.toggle_count;
    } else if (editor.tools_hidden) {
        editor.tools_hidden = false;
    } else if (!editor.panel_open || state.ui.modal_open) {
        editor.tools_hidden = true;
    }
}

void dispatch_key(const KeyEvent& e, DispatchContext& context) {
    SharedWindowState& state = context.state;
    if (state.keys.key_capture_active) {  // 1: a dialog captures every key
        if (e.key == KeyCode::Escape && !e.repeat) state.keys.key_capture_escape = true;
        return;
    }
    ++state.keys.key_press_count;  // 2
    if (e.key == KeyCode::Shift) state.keys.shift_held = true;
    if (e.key == KeyCode::Alt) state.keys.alt_held = true;
    if (e.key == KeyCode::Control) state.keys.control_held = true;
    const bool escape_from_text_field = state.keys.text_input_focused && e.key == KeyCode::Escape;
    if (escape_from_text_field && capturing_chord(state)) return cancel_chord_capture(context);
    if (state.keys.text_input_focused && !escape_from_text_field) return text_field_key(e, context);  // 3
    if (!escape_from_text_field) {
        if (routed_key(e, state)) return;  // 4
        if (capturing_chord(state)) return capture_chord(e, context);  // 5
    }
    if (e.repeat && !repeat_allowed(e.key)) return;  // 6
    const std::uint32_t diagnostics = state.hotkeys.diagnostics_hotkey;
    if (is_chord_key(e.key) && (chord_of(e) & 0xF) == (diagnostics & 0xF) && chord_key(diagnostics) == e.key) {  // 7
        if (!state.ui.ui_hidden) ++state.hotkeys.diagnostics_chord_count;
        return;
    }
    if (state.calibration.calibration_active) return calibration_key(e, state);  // 8
    if (e.key == f_key(6) && !e.ctrl && !e.alt) return push_ui_key(state, UiKeyCode::F6, e.shift, false);  // 9
    if (navigation_key(e, state)) return;  // 10
    if (state.ui.crop_mode && e.key != KeyCode::Escape && e.key != letter('C')) return;  // 11
    if (state.subtitle_bar.subtitle_bar_active && internal::subtitle_bar_key(e, state)) return;  // 12
    if (state.editor.editor_active && !key_is_global_in_editor(e)) {  // 13
        internal::editor_key(e, state);
        return;
    }
    if (state.ui.export_running && key_blocked_during_export(e)) {  // 14
        ui::toasts::toast_video_export_unavailable(state.toast_queue);
        return;
    }
    internal::player_key(e, context);  // 15
}

}  // namespace nuvra::native::shell
