#include "native/shell/key_input.h"

namespace nuvra::native::shell {
namespace pw = platform::window;

namespace {

bool is_high_surrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// L, the arrows, and the camera keys while a camera is steered, work with Alt held.
bool is_alt_proof(KeyCode key, const SharedWindowState* state) {
    if (!state) return false;
    if (key == letter('L') || is_arrow(key)) return true;
    if (!steers_camera(state->ui.nav_mode)) return false;
    for (const char c : {'A', 'D', 'E', 'Q', 'R', 'S', 'W'})
        if (key == letter(c)) return true;
    return false;
}

// The held navigation keys that a key's release clears.
NavKeys nav_key_mask(KeyCode key) {
    switch (key) {
        case letter('W'): return {NavKey::W};
        case letter('S'): return {NavKey::S};
        case letter('A'): return {NavKey::A};
        case letter('D'): return {NavKey::D};
        case letter('E'): return {NavKey::E};
        case letter('Q'): return {NavKey::Q};
        case KeyCode::Left: return {NavKey::Left};
        case KeyCode::Right: return {NavKey::Right};
        case KeyCode::Up: return {NavKey::Up};
        case KeyCode::Down: return {NavKey::Down};
        case letter('R'): return {NavKey::ShiftR, NavKey::R};
        default: return {};
    }
}

void push_character(SharedWindowState& state, char32_t scalar) {
    if (is_control_character(scalar) || state.keys.key_capture_active) return;
    if (state.keys.text_input_focused)
        state.keys.text_edit_queue.push(TextEdit{.command = TextEditCommand::InsertChar, .character = scalar});
    else if (state.keys.key_routing_mode == KeyRouting::Full)
        state.keys.ui_key_queue.push(UiKey::character(scalar));
}

}  // namespace

KeyCode vk_to_key(std::uint16_t virtual_key) {
    if (virtual_key >= pw::vk::F1 && virtual_key <= pw::vk::F12) return f_key(virtual_key - pw::vk::F1 + 1);
    if (virtual_key >= 'A' && virtual_key <= 'Z') return letter(static_cast<char>(virtual_key));
    if (virtual_key >= '0' && virtual_key <= '9') return digit(virtual_key - '0');
    switch (virtual_key) {
        case pw::vk::ESCAPE: return KeyCode::Escape;
        case pw::vk::SPACE: return KeyCode::Space;
        case pw::vk::RETURN: return KeyCode::Enter;
        case pw::vk::TAB: return KeyCode::Tab;
        case pw::vk::BACK: return KeyCode::Backspace;
        case pw::vk::DELETE_KEY: return KeyCode::Delete;
        case pw::vk::LEFT: return KeyCode::Left;
        case pw::vk::RIGHT: return KeyCode::Right;
        case pw::vk::UP: return KeyCode::Up;
        case pw::vk::DOWN: return KeyCode::Down;
        case pw::vk::PRIOR: return KeyCode::PageUp;
        case pw::vk::NEXT: return KeyCode::PageDown;
        case pw::vk::HOME: return KeyCode::Home;
        case pw::vk::END: return KeyCode::End;
        case pw::vk::SHIFT: return KeyCode::Shift;
        case pw::vk::MENU: return KeyCode::Alt;
        case pw::vk::CONTROL: return KeyCode::Control;
        case pw::vk::ADD: return KeyCode::NumPlus;
        case pw::vk::SUBTRACT: return KeyCode::NumMinus;
        case pw::vk::NUMPAD0: return KeyCode::Num0;
        case pw::vk::OEM_PLUS: return KeyCode::Plus;
        case pw::vk::OEM_MINUS: return KeyCode::Minus;
        case pw::vk::OEM_COMMA: return KeyCode::Comma;
        case pw::vk::OEM_PERIOD: return KeyCode::Period;
        default: return KeyCode::Other;
    }
}

KeyDownResult classify_key_down(const pw::Message& message, const SharedWindowState* state) {
    const KeyCode key = vk_to_key(static_cast<std::uint16_t>(message.wparam));
    const bool alt_down = message.modifiers.alt;
    const KeyEvent event{.repeat = pw::key_was_down(message.lparam),
                         .shift = message.modifiers.shift,
                         .ctrl = message.modifiers.ctrl,
                         .alt = alt_down,
                         .win = message.modifiers.win,
                         .oem_key = pw::key_scan_code(message.lparam) == pw::kOemKeyScanCode,
                         .key = key};
    if (message.id != pw::WM_SYSKEYDOWN) return {event, false};
    // F10 and the Alt key itself arrive as system keys without being Alt chords.
    const bool plain = !alt_down || key == KeyCode::Alt;
    const bool alt_proof = is_alt_proof(key, state);
    if (!plain && !alt_proof) return {std::nullopt, true};  // Alt+F4, Alt+Space: the system's
    return {event, plain && !alt_proof};
}

void release_key(SharedWindowState& state, std::uint16_t virtual_key, std::int64_t lparam) {
    KeyBlock& keys = state.keys;
    const KeyCode key = vk_to_key(virtual_key);
    const bool oem = pw::key_scan_code(lparam) == pw::kOemKeyScanCode;
    if (const NavKeys mask = nav_key_mask(key); !mask.empty()) keys.nav_keys_held.lower(mask);
    if (key == KeyCode::Delete) keys.delete_held = false;
    if (key == KeyCode::Shift) keys.shift_held = false;
    if (key == KeyCode::Alt) keys.alt_held = false;
    if (key == KeyCode::Control) keys.control_held = false;
    if (key == letter('L') && state.wheel.lkey_held.exchange(false) && !state.wheel.lkey_wheel_used) {
        state.wheel.lkey_value = 0.0f;  // a tap of L resets; a hold with the wheel adjusts
        state.wheel.lkey_mode = 0;
    }
    if (key == f_key(9) && keys.f9_held.exchange(false)) keys.f9_edges.raise({KeyEdge::Release});
    if (oem) {
        keys.oem_key_held = false;
        if (key == KeyCode::Space) keys.space_held = false;
        keys.calibration_compare_held = false;
    } else if (key == KeyCode::Space) {
        keys.space_held = false;
        keys.calibration_compare_held = false;
        return;
    }
    if (key == KeyCode::Left || key == KeyCode::Right) state.playback.item_step_latched = false;  // a new press may step again
}

void clear_held_keys(SharedWindowState& state) {
    KeyBlock& keys = state.keys;
    keys.shift_held = keys.alt_held = keys.control_held = false;
    keys.nav_keys_held.clear();
    keys.delete_held = keys.oem_key_held = keys.space_held = false;
    keys.calibration_compare_held = false;
    state.playback.item_step_latched = false;
    state.wheel.lkey_held = false;
}

CharResult on_char(SharedWindowState& state, CharInput& input, std::uint16_t unit, std::int64_t lparam) {
    if (!state.keys.text_input_focused && state.keys.key_routing_mode != KeyRouting::Full) {
        if (unit == '[' || unit == ']')
            return {true, KeyEvent{.repeat = pw::key_was_down(lparam),
                                   .key = unit == '[' ? KeyCode::BracketOpen : KeyCode::BracketClose}};
        return {};
    }
    if (is_high_surrogate(unit)) {
        input.pending_high_surrogate = unit;
        return {true, std::nullopt};
    }
    const auto high = std::exchange(input.pending_high_surrogate, std::nullopt);
    if (is_low_surrogate(unit)) {
        if (high) push_character(state, 0x10000 + ((static_cast<char32_t>(*high) - 0xD800) << 10) + (unit - 0xDC00));
        return {true, std::nullopt};  // an unpaired low surrogate is dropped
    }
    push_character(state, unit);
    return {true, std::nullopt};
}

std::string key_name(KeyCode key) {
    const auto code = static_cast<std::uint8_t>(key);
    if (code < 12) return "F" + std::to_string(code + 1);
    if (code < 38) return std::string(1, static_cast<char>('A' + code - 12));
    if (code < 48) return std::string(1, static_cast<char>('0' + code - 38));
    return "?";
}

}  // namespace nuvra::native::shell
