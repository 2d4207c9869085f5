// The window messages this layer delivers to a window procedure: Win32-style ids, parameters and
// virtual-key codes, so that the program's window procedure keeps one shape on every platform
// and can be tested by feeding it messages. Only the ids that the layer produces or the program
// posts are defined. Plain values, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace nuvra::platform::window {

// Message ids (the values Win32 gives them).
inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_SIZE = 0x0005;
inline constexpr std::uint32_t WM_SETFOCUS = 0x0007;
inline constexpr std::uint32_t WM_PAINT = 0x000F;  // the window lost what it showed (an exposure)
inline constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_ACTIVATEAPP = 0x001C;
inline constexpr std::uint32_t WM_MOUSEACTIVATE = 0x0021;
inline constexpr std::uint32_t WM_COPYDATA = 0x004A;
inline constexpr std::uint32_t WM_DISPLAYCHANGE = 0x007E;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
inline constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr std::uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr std::uint32_t WM_CAPTURECHANGED = 0x0215;
inline constexpr std::uint32_t WM_EXITSIZEMOVE = 0x0232;
inline constexpr std::uint32_t WM_DROPFILES = 0x0233;
inline constexpr std::uint32_t WM_MOUSELEAVE = 0x02A3;
// The layer's own messages (Win32 tells a drop target through COM calls instead): files are being
// dragged over the window at the client point of lParam, wParam 1 when the drag carries files or
// an address a drop takes; and the drag left the window or was dropped.
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_DRAGHOVER = WM_USER + 1;
inline constexpr std::uint32_t WM_DRAGLEAVE = WM_USER + 2;
inline constexpr std::uint32_t WM_HOTKEY = 0x0312;
inline constexpr std::uint32_t WM_APPCOMMAND = 0x0319;
// First id of the program's private messages (WM_APP + n).
inline constexpr std::uint32_t WM_APP = 0x8000;

// WM_SIZE wParam.
inline constexpr std::uint64_t SIZE_RESTORED = 0;
inline constexpr std::uint64_t SIZE_MINIMIZED = 1;
inline constexpr std::uint64_t SIZE_MAXIMIZED = 2;

// WM_MOUSEACTIVATE lParam of a left press on the client area: HTCLIENT | WM_LBUTTONDOWN << 16.
inline constexpr std::int64_t kClientLeftPressActivation = 0x02010001;

// One wheel notch in WM_MOUSEWHEEL deltas.
inline constexpr int kWheelDelta = 120;

// WM_APPCOMMAND command numbers (carried in bits 16..27 of lParam).
inline constexpr std::uint16_t APPCOMMAND_MEDIA_NEXTTRACK = 11;
inline constexpr std::uint16_t APPCOMMAND_MEDIA_PREVIOUSTRACK = 12;
inline constexpr std::uint16_t APPCOMMAND_MEDIA_STOP = 13;
inline constexpr std::uint16_t APPCOMMAND_MEDIA_PLAY_PAUSE = 14;
inline constexpr std::uint16_t APPCOMMAND_MEDIA_PLAY = 46;
inline constexpr std::uint16_t APPCOMMAND_MEDIA_PAUSE = 47;

// Virtual-key codes (the values Win32 gives them); letters are 'A'..'Z', digits '0'..'9'.
namespace vk {
inline constexpr std::uint16_t BACK = 0x08, TAB = 0x09, RETURN = 0x0D, SHIFT = 0x10, CONTROL = 0x11,
                               MENU = 0x12, ESCAPE = 0x1B, SPACE = 0x20, PRIOR = 0x21, NEXT = 0x22,
                               END = 0x23, HOME = 0x24, LEFT = 0x25, UP = 0x26, RIGHT = 0x27, DOWN = 0x28,
                               DELETE_KEY = 0x2E, LWIN = 0x5B, RWIN = 0x5C, NUMPAD0 = 0x60, ADD = 0x6B,
                               SUBTRACT = 0x6D, F1 = 0x70, F10 = 0x79, F12 = 0x7B, OEM_PLUS = 0xBB,
                               OEM_COMMA = 0xBC, OEM_MINUS = 0xBD, OEM_PERIOD = 0xBE, OEM_5 = 0xDC;
}  // namespace vk

// The hardware scan code (bits 16..23 of a key message's lParam) of the key beside Enter on ISO
// keyboards, backslash on US ones.
inline constexpr std::uint8_t kOemKeyScanCode = 0x2B;

// Modifier keys held when the message was made: what GetKeyState would report at that time.
struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool win = false;  // either logo (Super) key
    bool operator==(const KeyModifiers&) const = default;
};

// WM_DROPFILES: the dropped files, in the order the drop listed them.
struct DroppedFiles {
    std::vector<std::string> paths;  // UTF-8
};

// WM_COPYDATA: a tagged block of bytes from another process.
struct CopyData {
    std::uint64_t tag = 0;  // dwData
    std::vector<std::uint8_t> bytes;
};

struct Message {
    std::uint32_t id = WM_NULL;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    KeyModifiers modifiers;  // at the time the message was made
    std::variant<std::monostate, DroppedFiles, CopyData> payload;
};

// Packs a client point as mouse messages carry it: x in the low, y in the high signed 16 bits.
constexpr std::int64_t point_lparam(int x, int y) {
    return static_cast<std::int64_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(x))) |
           (static_cast<std::int64_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(y))) << 16);
}
constexpr int lparam_x(std::int64_t lparam) { return static_cast<std::int16_t>(lparam & 0xFFFF); }
constexpr int lparam_y(std::int64_t lparam) { return static_cast<std::int16_t>((lparam >> 16) & 0xFFFF); }
// WM_SIZE: width in the low, height in the high unsigned 16 bits.
constexpr std::int64_t size_lparam(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::int64_t>((width & 0xFFFF) | ((height & 0xFFFF) << 16));
}
// WM_MOUSEWHEEL: the signed delta in the high word of wParam.
constexpr std::uint64_t wheel_wparam(int delta) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(delta))) << 16;
}
constexpr int wheel_delta(std::uint64_t wparam) { return static_cast<std::int16_t>((wparam >> 16) & 0xFFFF); }
// Key messages: repeat count 1, the scan code, Alt in bit 29, the previous key state in bit 30
// and, for releases, the transition bit 31.
constexpr std::int64_t key_lparam(std::uint8_t scan_code, bool alt, bool was_down, bool is_release) {
    return 1 | (static_cast<std::int64_t>(scan_code) << 16) | (alt ? (1LL << 29) : 0) |
           (was_down ? (1LL << 30) : 0) | (is_release ? (1LL << 31) : 0);
}
constexpr bool key_was_down(std::int64_t lparam) { return (lparam >> 30) & 1; }
constexpr std::uint8_t key_scan_code(std::int64_t lparam) { return static_cast<std::uint8_t>((lparam >> 16) & 0xFF); }
constexpr std::int64_t appcommand_lparam(std::uint16_t command) { return static_cast<std::int64_t>(command) << 16; }
constexpr std::uint16_t appcommand_of(std::int64_t lparam) { return static_cast<std::uint16_t>((lparam >> 16) & 0x0FFF); }

}  // namespace nuvra::platform::window
