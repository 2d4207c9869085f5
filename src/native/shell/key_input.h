// The program's keys: the one-byte KeyCode, the KeyEvent handed to the keyboard dispatcher, and
// the window procedure's key handling before the dispatcher (which key messages become events,
// key releases, typed characters). Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "native/shell/shared_window_state.h"
#include "platform/window/messages.h"

namespace nuvra::native::shell {

enum class KeyCode : std::uint8_t {
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,                       // 0..11
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,  // 12..37
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,  // 38..47 (top row)
    Escape = 48, Space = 49, Enter = 50, Tab = 51, Backspace = 52, Delete = 53,
    Left = 54, Right = 55, Up = 56, Down = 57, PageUp = 58, PageDown = 59, Home = 60, End = 61,
    Shift = 62, Alt = 63, Control = 64, NumPlus = 65, NumMinus = 66, Num0 = 67,
    Plus = 68, Minus = 69, Comma = 70, Period = 71, BracketOpen = 72, BracketClose = 73, Other = 75,
};

constexpr KeyCode f_key(int n) { return static_cast<KeyCode>(n - 1); }         // F1..F12
constexpr KeyCode letter(char c) { return static_cast<KeyCode>(12 + (c - 'A')); }  // 'A'..'Z'
constexpr KeyCode digit(int d) { return static_cast<KeyCode>(38 + d); }
// F-keys, letters and digits: the keys a hotkey chord can use.
constexpr bool is_chord_key(KeyCode key) { return static_cast<std::uint8_t>(key) < 48; }
constexpr bool is_arrow(KeyCode key) { return key >= KeyCode::Left && key <= KeyCode::Down; }

struct KeyEvent {
    bool repeat = false;  // the key was already down
    bool shift = false, ctrl = false, alt = false, win = false;
    bool oem_key = false;  // the key beside Enter (ISO), backslash (US)
    KeyCode key = KeyCode::Other;
    bool operator==(const KeyEvent&) const = default;
};

// The KeyCode of a virtual-key code.
KeyCode vk_to_key(std::uint16_t virtual_key);

// What a key-down message gives: a key event or none, and whether the message also goes to
// default processing.
struct KeyDownResult {
    std::optional<KeyEvent> event;
    bool pass_to_default = false;
};
// `state` may be null (then no key is Alt-proof).
KeyDownResult classify_key_down(const platform::window::Message& message, const SharedWindowState* state);

// A key release: clears the held-key fields of its key.
void release_key(SharedWindowState& state, std::uint16_t virtual_key, std::int64_t lparam);

// Clears every held-key field (focus loss).
void clear_held_keys(SharedWindowState& state);

// Typed characters arrive as UTF-16 units; a high surrogate waits here for its low half.
struct CharInput {
    std::optional<std::uint16_t> pending_high_surrogate;
};

// What `on_char` did with a unit.
struct CharResult {
    bool consumed = false;
    std::optional<KeyEvent> bracket_key;  // `[` or `]` outside a text field, for the dispatcher
};
CharResult on_char(SharedWindowState& state, CharInput& input, std::uint16_t unit, std::int64_t lparam);

// "F1".."F12", "A".."Z", "0".."9"; "?" for other keys.
std::string key_name(KeyCode key);

}  // namespace nuvra::native::shell
