// SDL events to window messages. Pure apart from the state it is given, so tests can feed it
// hand-made SDL events without a display. Main thread.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/messages.h"

namespace nuvra::platform::window::internal {

// The virtual-key code of an SDL key (letters by the layout's symbol, falling back to the key's
// position; digits by position); 0xFF for a key without one.
inline constexpr std::uint16_t kUnmappedVirtualKey = 0xFF;
std::uint16_t virtual_key_for(SDL_Keycode symbol, SDL_Scancode scan_code);
// The Win32 scan code the program tests for: 0x2B for the key beside Enter, else 0.
std::uint8_t win32_scan_code_for(SDL_Scancode scan_code);
// The media command of a media key (APPCOMMAND_*), 0 for other keys.
std::uint16_t appcommand_for(SDL_Keycode symbol);
KeyModifiers modifiers_of(std::uint16_t sdl_mod);
// UTF-16 code units of UTF-8 text; invalid bytes become U+FFFD.
std::vector<std::uint16_t> utf16_units(const char* utf8);

// What the translator remembers between events.
struct TranslatorState {
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kActivationClickWindow{500};

    bool has_capture = false;              // set_capture was called and not yet released
    std::vector<std::string> drop_paths;   // files of the drop in progress
    bool composing = false;                // an input-method composition is open
    bool activation_click_possible = false;  // the window just gained the focus; no press since
    Clock::time_point focus_gained_at{};
};

// What the translator needs to know about the window at the time of the event.
struct WindowSnapshot {
    std::uint32_t client_width = 0, client_height = 0;
    bool maximized = false;
    KeyModifiers modifiers;  // the keyboard's modifiers now (for mouse and drop messages)
    TranslatorState::Clock::time_point now{};
};

// The messages an SDL event stands for, in order; none for events the layer does not use.
std::vector<Message> translate_event(const SDL_Event& event, TranslatorState& state, const WindowSnapshot& window);

}  // namespace nuvra::platform::window::internal
