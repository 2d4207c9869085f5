// The blocks of the shared window state that the window procedure writes on the main thread and
// the render thread reads once per frame: window size and placement, focus and pointer, mouse
// buttons, the wheel and the L key, held keys and the text queues. The few fields that another
// thread writes say so. Edge counters are u32 atomics
// that only the window procedure increments (wrapping); a reader keeps the value it saw last and
// counts the difference, so no edge is lost between two frames. Positions and flags are stored
// before the counter that announces them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/flag_set.h"
#include "core/point.h"

namespace nuvra::native::shell {

using Counter = std::atomic<std::uint32_t>;

struct WindowBlock {
    std::atomic<Extent> client_size{};          // pixels; width and height change together
    std::atomic<bool> client_size_zero{false};  // minimised
    Counter resize_requests{0};                 // one per resize to a non-zero size
    Counter resize_presented{0};                // render thread: last request presented at its size
    Counter paint_requests{0};                  // one per exposure: the window lost what it showed
    std::atomic<Point> window_position{};       // restored rectangle's left, top
    std::atomic<Extent> window_extent{};        // its width and height
    std::atomic<bool> window_maximized{false};
    std::atomic<bool> window_placement_known{false};
    std::atomic<bool> closing{false};           // the window is being destroyed
    std::atomic<bool> close_hold{false};        // render thread: a close only raises close_pending
    std::atomic<bool> close_pending{false};
    std::atomic<bool> block_screen_saver{false};  // render thread
};

// Which of the program's windows has the keyboard focus: the render window, none, or a detached
// panel's window (PanelWindow + its kind).
enum class FocusedWindow : std::uint8_t { RenderWindow = 0, None = 1, PanelWindow = 3 };

struct PointerBlock {
    std::atomic<FocusedWindow> keyboard_focus{FocusedWindow::RenderWindow};
    std::atomic<bool> app_active{true};
    std::atomic<bool> activation_click_pending{false};
    std::atomic<bool> left_press_activated{false};  // this left press only brought the window forward
    std::atomic<Point> pointer_pos{};               // UI coordinates
    std::atomic<bool> pointer_moved{false};         // raised on every move; its reader lowers it
    std::atomic<bool> pointer_inside{false};
    std::atomic<bool> click_gate{false};            // raised by the headset thread, lowered here
    std::atomic<Point> gate_anchor{};
    std::atomic<bool> pointer_lock{false};          // render thread: relative pointer mode wanted
    std::atomic<bool> pointer_lock_anchored{false};
    std::atomic<Point> locked_pointer_pos{};
};

struct ButtonBlock {
    Counter left_down_count{0};        // every left press, double clicks included
    Counter left_click_down_count{0};  // left presses that are not double clicks
    Counter left_double_count{0};
    Counter left_up_count{0};          // every left release, real or synthetic ...
    Counter left_release_count{0};     // ... counted twice, one counter per reader
    std::atomic<Point> left_press_pos{};
    std::atomic<Point> left_release_pos{};
    Counter right_down_count{0};
    Counter right_double_count{0};
    Counter right_up_count{0};
    std::atomic<Point> right_press_pos{};
    Counter middle_down_count{0};
    Counter middle_up_count{0};
    std::atomic<Point> middle_press_pos{};
};

// The wheel, and the L key that turns it into a value and mode adjuster while held.
struct WheelBlock {
    std::atomic<std::int32_t> wheel_delta{0};  // sum of raw deltas, 120 per notch
    std::atomic<bool> lkey_held{false};
    std::atomic<bool> lkey_wheel_used{false};
    std::atomic<std::int32_t> lkey_notch_rest{0};
    std::atomic<float> lkey_value{0.0f};       // 0..3 in steps of 0.5
    std::atomic<std::uint8_t> lkey_mode{0};    // 0..3, turned cyclically with Alt
};

// The keys that steer a camera while they are held (`nav_keys_held`).
enum class NavKey : std::uint8_t { W = 0, S = 1, A = 2, D = 3, E = 4, Q = 5, Left = 6, Right = 7, Up = 8, Down = 9, ShiftR = 10, R = 11 };
using NavKeys = FlagSet<NavKey>;

// F9's edges in the subtitle bar, taken by the render loop.
enum class KeyEdge : std::uint8_t { Press = 0, Release = 1 };

// One entry of the text-edit queue: a command with its payload, or pasted text.
enum class TextEditCommand : std::uint8_t {
    InsertChar = 0, DeleteBackward = 1, DeleteForward = 2, Left = 3, Right = 4, Up = 5, Down = 6, Home = 7,
    End = 8, SelectAll = 10, Copy = 11, Cut = 12, Enter = 13,
};
struct TextEdit {
    TextEditCommand command = TextEditCommand::InsertChar;
    char32_t character = 0;  // InsertChar
    bool shift = false;      // Left, Right, Home, End
    bool ctrl = false;       // Left, Right
    bool operator==(const TextEdit&) const = default;
};
using TextEditEntry = std::variant<TextEdit, std::string>;  // std::string: pasted text

// The named keys of the UI's key queue: focus movement, activation and the editing keys that the
// focused widget takes.
enum class UiKeyCode : std::uint8_t {
    Up = 0, Down = 1, Left = 2, Right = 3, PageUp = 4, PageDown = 5, Home = 6, End = 7, Enter = 8, Space = 9,
    Tab = 10, F6 = 11, Delete = 13, SelectAll = 14, AltUp = 15, AltDown = 16, ZoomIn = 17, ZoomOut = 18, ZoomReset = 19,
};
// One entry of the UI's key queue: a named key, or a character typed while the UI takes them.
struct UiKey {
    std::variant<UiKeyCode, char32_t> key;
    bool shift = false;
    bool ctrl = false;
    static UiKey named(UiKeyCode code, bool shift = false, bool ctrl = false) { return {code, shift, ctrl}; }
    static UiKey character(char32_t scalar) { return {scalar, false, false}; }
    bool operator==(const UiKey&) const = default;
};

// A lock-guarded queue that the render thread drains (leaf lock).
template <class T>
class LockedQueue {
public:
    void push(T item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    std::vector<T> take_all() {
        std::lock_guard lock(mutex_);
        return std::exchange(items_, {});
    }

private:
    std::mutex mutex_;
    std::vector<T> items_;
};

// Which keys go to the UI's key queue instead of the shortcuts (the UI's claim on the keyboard).
enum class KeyRouting : std::uint8_t {
    Off = 0,
    MenuKeys = 1,    // the arrows and Enter without Shift and Ctrl (a disc menu with buttons)
    Navigation = 2,  // every navigation key, with its modifiers (a focused widget)
    Full = 3,        // as Navigation, the editing keys and the typed characters too
};

struct KeyBlock {
    std::atomic<bool> shift_held{false}, alt_held{false}, control_held{false};
    AtomicFlagSet<NavKey> nav_keys_held;
    std::atomic<bool> delete_held{false}, space_held{false}, oem_key_held{false}, f9_held{false};
    AtomicFlagSet<KeyEdge> f9_edges;
    std::atomic<bool> calibration_compare_held{false};
    Counter key_press_count{0};                   // every key event that reaches the dispatcher
    std::atomic<bool> key_capture_escape{false};
    std::atomic<std::uint32_t> convergence_key_repeats{0};  // auto-repeats of Alt+Up/Down since the press
    LockedQueue<TextEditEntry> text_edit_queue;
    LockedQueue<UiKey> ui_key_queue;  // the render loop's controller input pushes its keys too
    // Render thread.
    std::atomic<bool> text_input_focused{false};
    std::atomic<bool> key_capture_active{false};  // a dialog takes every key
    std::atomic<KeyRouting> key_routing_mode{KeyRouting::Off};
};

// Which global chord the next chord pressed replaces (the settings panel asks for it).
enum class HotkeyCapture : std::uint8_t { None = 0, Overlay = 1, Diagnostics = 2 };

// The two global chords: bit 0 Ctrl, 1 Shift, 2 Alt, 3 Win, bits 4..9 the key (KeyCode 0..47;
// 48 or more means F11). The render loop mirrors the settings into them; the window thread
// stores a captured chord.
struct HotkeyBlock {
    std::atomic<std::uint32_t> overlay_hotkey{0xA3};      // Ctrl+Shift+F11
    std::atomic<std::uint32_t> diagnostics_hotkey{0x1B1};  // Ctrl+P
    std::atomic<HotkeyCapture> hotkey_capture{HotkeyCapture::None};  // the settings panel raises it
    Counter diagnostics_chord_count{0};
};

}  // namespace nuvra::native::shell
