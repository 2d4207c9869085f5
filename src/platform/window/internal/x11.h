// The X11 calls the window layer makes beside SDL: the window class, other windows of a class,
// passive key grabs for global hotkeys and the desktop's resource settings. No Xlib header here
// (its macros clash with ordinary names); handles travel as integers. Main thread unless noted.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/window/displays.h"
#include "platform/window/window.h"

namespace nuvra::platform::window::internal::x11 {

// SDL's connection and window, from SDL_GetWindowWMInfo.
struct Connection {
    void* display = nullptr;  // Display*
    unsigned long window = 0;
    unsigned long root = 0;
};

// Sets WM_CLASS (instance "nuvra", class `class_name`); call before the window is mapped.
void set_window_class(const Connection& connection, const std::string& class_name);

// The client rectangles (as `Window::window_rect` gives them) of the mapped top-level windows
// of class `class_name`, leaving out `connection.window`.
std::vector<Rect> windows_of_class(const Connection& connection, const std::string& class_name);

// A top-level client window of a class, as other instances see it.
struct ClassWindow {
    unsigned long window = 0;
    std::uint32_t pid = 0;  // _NET_WM_PID; 0 when unset
    bool viewable = false;  // mapped and shown (a minimised window is unmapped)
};
// The client windows of class `class_name` among the root's children (or their children, a
// window manager's frames), from the top of the stacking order down; `connection.window` included.
std::vector<ClassWindow> clients_of_class(const Connection& connection, const std::string& class_name);

// A private message between windows of the program's class: a ClientMessage carrying the message
// id, a 32-bit wParam and, when the sender waits for the answer, its reply window and a serial.
struct PrivateMessage {
    std::uint32_t id = 0;
    std::uint32_t wparam = 0;
    unsigned long reply_to = 0;  // 0: posted, nobody waits
    std::uint32_t serial = 0;
};
// Sends the message to the client that owns `target`. Error: the window is gone.
Result<void> post_private_message(const Connection& connection, unsigned long target, const PrivateMessage& message);
// Sends the message from a connection of its own and waits at most `timeout` for the answer;
// absent when none came. Main thread.
std::optional<std::int64_t> send_private_message(const Connection& connection, unsigned long target,
                                                 std::uint32_t id, std::uint32_t wparam,
                                                 std::chrono::milliseconds timeout);
// The private message this X event (an XEvent*) carries to the connection's window, if any.
std::optional<PrivateMessage> private_message_of(const void* xevent, const Connection& connection);
// Answers a sent message; an asker that gave up meanwhile is ignored.
void answer_private_message(const Connection& connection, const PrivateMessage& message, std::int64_t result);

// The keysym of a virtual-key code that can be a hotkey (F-keys, letters, digits); 0 otherwise.
unsigned long keysym_for_virtual_key(std::uint16_t virtual_key);

// A step of a drag that another client (a file manager) runs over the window by the XDND protocol.
struct DragStep {
    enum class Kind : std::uint8_t { Enter, Position, Leave, Drop } kind = Kind::Enter;
    int root_x = 0, root_y = 0;  // Position only
    bool offers_files = false;   // Enter only: the source offers a file list or text
};
// The drag step this X event (an XEvent*) brings to the connection's window, if any.
std::optional<DragStep> drag_step_of(const void* xevent, const Connection& connection);

// Watches the window for its destruction by another client (a window manager's or a tool's
// XDestroyWindow): from now on X errors about it are ignored on every connection of the process
// instead of ending it, and noted. Once per window; main thread.
void watch_window_destruction(const Connection& connection);
// True once the watched window is known to be gone (an error about it, or its DestroyNotify).
bool watched_window_gone();
// Whether this X event (an XEvent*) says the connection's window was destroyed; notes it.
bool is_destroy_notify_of(const void* xevent, const Connection& connection);

// On: the window's input shape becomes empty, so that pointer events go to the windows below;
// off: the default input shape (the whole window) again.
Result<void> set_input_passthrough(const Connection& connection, bool on);

// Passive grabs on the root window, one per hotkey id, for every lock-key combination.
class HotkeyGrabs {
public:
    Result<void> grab(const Connection& connection, int id, const HotkeyChord& chord);
    void release(const Connection& connection, int id);
    // The id of a grabbed chord that this X event (an XEvent*) presses, if any.
    std::optional<int> match(const void* xevent, const Connection& connection) const;
    bool empty() const { return grabs_.empty(); }

private:
    struct Grab {
        unsigned int keycode = 0;
        unsigned int modifiers = 0;  // X modifier mask
    };
    std::map<int, Grab> grabs_;
};

// A resource of the desktop (the RESOURCE_MANAGER property of the root window), read fresh;
// absent when unset. Any thread, with its own display connection.
std::optional<std::string> read_resource(void* display, std::string_view name);

// The value of `name` in a resource database text ("Xft.dpi:\t144\n..."); absent when missing.
std::optional<std::string> resource_value(std::string_view database, std::string_view name);

}  // namespace nuvra::platform::window::internal::x11

struct SDL_Window;
union SDL_Event;

namespace nuvra::platform::window::internal::x11 {

// SDL's X11 connection of the window; empty when SDL does not run on X11.
Connection connection_of(SDL_Window* window);
// The XEvent* carried by an SDL_SYSWMEVENT, null for any other event or display system.
const void* x_event_of(const SDL_Event& event);

}  // namespace nuvra::platform::window::internal::x11
