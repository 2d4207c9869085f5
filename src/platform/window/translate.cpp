#include "platform/window/internal/translate.h"

#include <cmath>

#include "core/utf8.h"

namespace nuvra::platform::window::internal {
namespace {

bool is_alt_key(std::uint16_t virtual_key) { return virtual_key == vk::MENU; }

// Win32 reports a key as a system key while Alt is held, for F10, and for Alt itself.
std::uint32_t key_message(bool alt, std::uint16_t virtual_key, bool release) {
    const bool system = alt || virtual_key == vk::F10 || is_alt_key(virtual_key);
    if (release) return system ? WM_SYSKEYUP : WM_KEYUP;
    return system ? WM_SYSKEYDOWN : WM_KEYDOWN;
}

Message make(std::uint32_t id, std::uint64_t wparam, std::int64_t lparam, KeyModifiers modifiers) {
    Message message;
    message.id = id;
    message.wparam = wparam;
    message.lparam = lparam;
    message.modifiers = modifiers;
    return message;
}

void translate_window_event(const SDL_WindowEvent& event, TranslatorState& state, const WindowSnapshot& window,
                            std::vector<Message>& out) {
    const KeyModifiers mods = window.modifiers;
    switch (event.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.push_back(make(WM_SIZE, window.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                               size_lparam(static_cast<std::uint32_t>(std::max(event.data1, 0)),
                                           static_cast<std::uint32_t>(std::max(event.data2, 0))),
                               mods));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            out.push_back(make(WM_SIZE, SIZE_MINIMIZED, size_lparam(0, 0), mods));
            break;
        case SDL_WINDOWEVENT_RESTORED:  // the size may be unchanged, so no SIZE_CHANGED follows
            out.push_back(make(WM_SIZE, SIZE_RESTORED, size_lparam(window.client_width, window.client_height), mods));
            break;
        case SDL_WINDOWEVENT_MOVED:
            out.push_back(make(WM_EXITSIZEMOVE, 0, 0, mods));
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            state.activation_click_possible = true;
            state.focus_gained_at = window.now;
            out.push_back(make(WM_ACTIVATEAPP, 1, 0, mods));
            out.push_back(make(WM_SETFOCUS, 0, 0, mods));
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            state.activation_click_possible = false;
            if (state.has_capture) {  // another window took the mouse: the held buttons are gone
                state.has_capture = false;
                out.push_back(make(WM_CAPTURECHANGED, 0, 0, mods));
            }
            out.push_back(make(WM_KILLFOCUS, 0, 0, mods));
            out.push_back(make(WM_ACTIVATEAPP, 0, 0, mods));
            break;
        case SDL_WINDOWEVENT_LEAVE:
            out.push_back(make(WM_MOUSELEAVE, 0, 0, mods));
            break;
        case SDL_WINDOWEVENT_CLOSE:
            out.push_back(make(WM_CLOSE, 0, 0, mods));
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            out.push_back(make(WM_PAINT, 0, 0, mods));
            break;
        default:
            break;
    }
}

void translate_button(const SDL_MouseButtonEvent& event, bool pressed, TranslatorState& state,
                      const WindowSnapshot& window, std::vector<Message>& out) {
    const std::int64_t point = point_lparam(event.x, event.y);
    const bool double_click = pressed && event.clicks >= 2 && event.clicks % 2 == 0;
    std::uint32_t id = 0;
    switch (event.button) {
        case SDL_BUTTON_LEFT:
            id = !pressed ? WM_LBUTTONUP : double_click ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
            break;
        case SDL_BUTTON_RIGHT:
            id = !pressed ? WM_RBUTTONUP : double_click ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
            break;
        case SDL_BUTTON_MIDDLE:
            id = pressed ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            break;
        default:
            return;
    }
    if (pressed) {
        // The first left press right after the window gained the focus is the click that
        // activated it.
        const bool activating = id == WM_LBUTTONDOWN && state.activation_click_possible &&
                                window.now - state.focus_gained_at <= TranslatorState::kActivationClickWindow;
        state.activation_click_possible = false;
        if (activating) out.push_back(make(WM_MOUSEACTIVATE, 0, kClientLeftPressActivation, window.modifiers));
    }
    out.push_back(make(id, 0, point, window.modifiers));
}

void translate_wheel(const SDL_MouseWheelEvent& event, const WindowSnapshot& window, std::vector<Message>& out) {
    // As the desktop reports it: a "natural scrolling" setting stays applied.
    const float notches = event.preciseY != 0.0f ? event.preciseY : static_cast<float>(event.y);
    const int delta = static_cast<int>(std::lround(notches * kWheelDelta));
    if (delta == 0) return;
    out.push_back(make(WM_MOUSEWHEEL, wheel_wparam(delta), point_lparam(event.mouseX, event.mouseY), window.modifiers));
}

void translate_key(const SDL_KeyboardEvent& event, bool pressed, std::vector<Message>& out) {
    const KeyModifiers mods = modifiers_of(event.keysym.mod);
    if (const std::uint16_t command = appcommand_for(event.keysym.sym)) {
        if (pressed) out.push_back(make(WM_APPCOMMAND, 0, appcommand_lparam(command), mods));
        return;
    }
    const std::uint16_t virtual_key = virtual_key_for(event.keysym.sym, event.keysym.scancode);
    const std::int64_t lparam = key_lparam(win32_scan_code_for(event.keysym.scancode), mods.alt,
                                           pressed ? event.repeat != 0 : true, !pressed);
    out.push_back(make(key_message(mods.alt, virtual_key, !pressed), virtual_key, lparam, mods));
}

void translate_text(const char* text, const WindowSnapshot& window, std::vector<Message>& out) {
    for (const std::uint16_t unit : utf16_units(text)) out.push_back(make(WM_CHAR, unit, 1, window.modifiers));
}

}  // namespace

KeyModifiers modifiers_of(std::uint16_t sdl_mod) {
    return {.shift = (sdl_mod & KMOD_SHIFT) != 0,
            .ctrl = (sdl_mod & KMOD_CTRL) != 0,
            .alt = (sdl_mod & KMOD_ALT) != 0,
            .win = (sdl_mod & KMOD_GUI) != 0};
}

std::uint16_t virtual_key_for(SDL_Keycode symbol, SDL_Scancode scan_code) {
    if (symbol >= SDLK_a && symbol <= SDLK_z) return static_cast<std::uint16_t>('A' + (symbol - SDLK_a));
    if (scan_code >= SDL_SCANCODE_A && scan_code <= SDL_SCANCODE_Z && (symbol < 0x20 || symbol > 0x7E))
        return static_cast<std::uint16_t>('A' + (scan_code - SDL_SCANCODE_A));  // a non-Latin layout
    if (scan_code >= SDL_SCANCODE_1 && scan_code <= SDL_SCANCODE_9)
        return static_cast<std::uint16_t>('1' + (scan_code - SDL_SCANCODE_1));
    if (scan_code == SDL_SCANCODE_0) return '0';
    if (symbol >= SDLK_F1 && symbol <= SDLK_F12) return static_cast<std::uint16_t>(vk::F1 + (symbol - SDLK_F1));
    switch (symbol) {
        case SDLK_BACKSPACE: return vk::BACK;
        case SDLK_TAB: return vk::TAB;
        case SDLK_RETURN: case SDLK_KP_ENTER: return vk::RETURN;
        case SDLK_LSHIFT: case SDLK_RSHIFT: return vk::SHIFT;
        case SDLK_LCTRL: case SDLK_RCTRL: return vk::CONTROL;
        case SDLK_LALT: case SDLK_RALT: return vk::MENU;
        case SDLK_LGUI: return vk::LWIN;
        case SDLK_RGUI: return vk::RWIN;
        case SDLK_ESCAPE: return vk::ESCAPE;
        case SDLK_SPACE: return vk::SPACE;
        case SDLK_PAGEUP: return vk::PRIOR;
        case SDLK_PAGEDOWN: return vk::NEXT;
        case SDLK_END: return vk::END;
        case SDLK_HOME: return vk::HOME;
        case SDLK_LEFT: return vk::LEFT;
        case SDLK_UP: return vk::UP;
        case SDLK_RIGHT: return vk::RIGHT;
        case SDLK_DOWN: return vk::DOWN;
        case SDLK_DELETE: return vk::DELETE_KEY;
        case SDLK_KP_0: return vk::NUMPAD0;
        case SDLK_KP_PLUS: return vk::ADD;
        case SDLK_KP_MINUS: return vk::SUBTRACT;
        case SDLK_EQUALS: case SDLK_PLUS: return vk::OEM_PLUS;
        case SDLK_MINUS: return vk::OEM_MINUS;
        case SDLK_COMMA: return vk::OEM_COMMA;
        case SDLK_PERIOD: return vk::OEM_PERIOD;
        case SDLK_BACKSLASH: return vk::OEM_5;
        default: return kUnmappedVirtualKey;
    }
}

std::uint8_t win32_scan_code_for(SDL_Scancode scan_code) {
    return scan_code == SDL_SCANCODE_BACKSLASH || scan_code == SDL_SCANCODE_NONUSHASH ? kOemKeyScanCode : 0;
}

std::uint16_t appcommand_for(SDL_Keycode symbol) {
    switch (symbol) {
        case SDLK_AUDIOPLAY: return APPCOMMAND_MEDIA_PLAY_PAUSE;
        case SDLK_AUDIOSTOP: return APPCOMMAND_MEDIA_STOP;
        case SDLK_AUDIONEXT: return APPCOMMAND_MEDIA_NEXTTRACK;
        case SDLK_AUDIOPREV: return APPCOMMAND_MEDIA_PREVIOUSTRACK;
        default: return 0;
    }
}

std::vector<std::uint16_t> utf16_units(const char* text) {
    if (!text) return {};
    const std::u16string units = utf8::to_utf16(text);
    return std::vector<std::uint16_t>(units.begin(), units.end());
}

std::vector<Message> translate_event(const SDL_Event& event, TranslatorState& state, const WindowSnapshot& window) {
    std::vector<Message> out;
    switch (event.type) {
        case SDL_WINDOWEVENT: translate_window_event(event.window, state, window, out); break;
        case SDL_DISPLAYEVENT: out.push_back(make(WM_DISPLAYCHANGE, 0, 0, window.modifiers)); break;
        case SDL_MOUSEMOTION:
            out.push_back(make(WM_MOUSEMOVE, 0, point_lparam(event.motion.x, event.motion.y), window.modifiers));
            break;
        case SDL_MOUSEBUTTONDOWN: translate_button(event.button, true, state, window, out); break;
        case SDL_MOUSEBUTTONUP: translate_button(event.button, false, state, window, out); break;
        case SDL_MOUSEWHEEL: translate_wheel(event.wheel, window, out); break;
        case SDL_KEYDOWN: translate_key(event.key, true, out); break;
        case SDL_KEYUP: translate_key(event.key, false, out); break;
        case SDL_TEXTINPUT: translate_text(event.text.text, window, out); break;
        case SDL_TEXTEDITING: {
            const bool has_text = event.edit.text[0] != '\0';
            if (has_text && !state.composing) out.push_back(make(WM_IME_STARTCOMPOSITION, 0, 0, window.modifiers));
            state.composing = has_text;
            break;
        }
        case SDL_DROPBEGIN: state.drop_paths.clear(); break;
        case SDL_DROPFILE:
            if (event.drop.file) state.drop_paths.emplace_back(event.drop.file);
            break;
        case SDL_DROPCOMPLETE: {
            if (state.drop_paths.empty()) break;
            Message drop = make(WM_DROPFILES, 0, 0, window.modifiers);
            drop.payload = DroppedFiles{std::move(state.drop_paths)};
            state.drop_paths.clear();
            out.push_back(std::move(drop));
            break;
        }
        case SDL_QUIT: out.push_back(make(WM_CLOSE, 0, 0, window.modifiers)); break;  // a signal asked to end
        default: break;
    }
    return out;
}

}  // namespace nuvra::platform::window::internal
