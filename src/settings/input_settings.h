// The program's two system-wide hotkeys and the pointer's extra size and colour. Plain values.
#pragma once

#include <cstdint>

namespace nuvra::settings {

// Written "f1".."f12", "a".."z", "0".."9": the function keys, the letters, the main-row digits.
enum class HotkeyKey : std::uint8_t {
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
};

struct HotkeyBinding {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool win = false;  // the logo (Super) key
    HotkeyKey key = HotkeyKey::F1;
    bool operator==(const HotkeyBinding&) const = default;
};

enum class PointerColor : std::uint8_t { White, Yellow, Red, Green };

struct InputSettings {
    HotkeyBinding overlay_hotkey{.ctrl = true, .shift = true, .key = HotkeyKey::F11};  // click-through overlay
    HotkeyBinding diagnostics_hotkey{.ctrl = true, .key = HotkeyKey::P};               // copy diagnostics
    float pointer_extra_size = 0.0f;  // in steps of 0.5, [0, 3]
    PointerColor pointer_color = PointerColor::White;
    bool operator==(const InputSettings&) const = default;
};

}  // namespace nuvra::settings
