#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/shape.h>

#include <array>
#include <atomic>

#include "platform/window/internal/x11.h"

namespace nuvra::platform::window::internal::x11 {
namespace {

::Display* as_display(void* display) { return static_cast<::Display*>(display); }

// Xlib reports a refused grab through the error handler, after a round trip. The flag is only
// touched between the handler's installation and removal around one grab, on the main thread.
std::atomic<bool> grab_refused{false};
int note_grab_error(::Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) grab_refused = true;
    return 0;
}

// The window whose destruction by another client is watched for, and whether it is gone. Every
// connection of the process shares Xlib's one error handler, so the watch is process-wide.
std::atomic<unsigned long> watched_window{0};
std::atomic<bool> window_gone{false};
XErrorHandler handler_before_watch = nullptr;

// Errors about a window that another client destroyed are expected from then on (SDL and the
// driver still address it until the window is released): they are noted and ignored. Every other
// error goes where it went before.
int ignore_errors_of_watched_window(::Display* display, XErrorEvent* error) {
    const unsigned long watched = watched_window.load();
    const bool about_watched = watched != 0 && error->resourceid == watched;
    if (about_watched && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        window_gone = true;
        return 0;
    }
    return handler_before_watch ? handler_before_watch(display, error) : 0;
}

// The lock keys that must not change whether a hotkey matches.
constexpr std::array<unsigned int, 4> kLockCombinations{0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned int kChordMask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

unsigned int x_modifiers(const KeyModifiers& modifiers) {
    return (modifiers.ctrl ? ControlMask : 0) | (modifiers.shift ? ShiftMask : 0) | (modifiers.alt ? Mod1Mask : 0) |
           (modifiers.win ? Mod4Mask : 0);
}

bool has_class(::Display* display, ::Window window, const std::string& class_name) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return false;
    const bool match = hint.res_class && class_name == hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
}

// The window itself or one of its children (a window manager's frame holds the client).
std::optional<::Window> client_of_class(::Display* display, ::Window top, const std::string& class_name) {
    if (has_class(display, top, class_name)) return top;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::optional<::Window> found;
    if (XQueryTree(display, top, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            if (has_class(display, children[i], class_name)) found = children[i];
        if (children) XFree(children);
    }
    return found;
}

}  // namespace

void set_window_class(const Connection& connection, const std::string& class_name) {
    ::Display* display = as_display(connection.display);
    if (!display) return;
    std::string instance = "nuvra";
    XClassHint hint{instance.data(), const_cast<char*>(class_name.c_str())};
    XSetClassHint(display, connection.window, &hint);
    XFlush(display);
}

std::vector<Rect> windows_of_class(const Connection& connection, const std::string& class_name) {
    std::vector<Rect> found;
    ::Display* display = as_display(connection.display);
    if (!display) return found;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, connection.root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        const auto client = client_of_class(display, children[i], class_name);
        if (!client || *client == connection.window) continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, *client, &attributes) || attributes.map_state != IsViewable) continue;
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, *client, connection.root, 0, 0, &x, &y, &child);
        found.push_back(rect_at(x, y, attributes.width, attributes.height));
    }
    if (children) XFree(children);
    return found;
}

unsigned long keysym_for_virtual_key(std::uint16_t virtual_key) {
    if (virtual_key >= vk::F1 && virtual_key <= vk::F12) return XK_F1 + (virtual_key - vk::F1);
    if (virtual_key >= 'A' && virtual_key <= 'Z') return XK_a + (virtual_key - 'A');
    if (virtual_key >= '0' && virtual_key <= '9') return XK_0 + (virtual_key - '0');
    return 0;
}

void watch_window_destruction(const Connection& connection) {
    if (!connection.display || !connection.window) return;
    watched_window = connection.window;
    window_gone = false;
    static const bool installed = [] {
        handler_before_watch = XSetErrorHandler(ignore_errors_of_watched_window);
        return true;
    }();
    (void)installed;
}

bool watched_window_gone() { return window_gone.load(); }

bool is_destroy_notify_of(const void* xevent, const Connection& connection) {
    const auto* event = static_cast<const XEvent*>(xevent);
    if (!event || event->type != DestroyNotify || event->xdestroywindow.window != connection.window) return false;
    window_gone = true;
    return true;
}

Result<void> set_input_passthrough(const Connection& connection, bool on) {
    ::Display* display = as_display(connection.display);
    int event_base = 0, error_base = 0;
    if (!XShapeQueryExtension(display, &event_base, &error_base))
        return fail(ErrorKind::Unsupported, "the X server has no shape extension");
    if (on) XShapeCombineRectangles(display, connection.window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    else XShapeCombineMask(display, connection.window, ShapeInput, 0, 0, None, ShapeSet);
    XSync(display, False);
    return {};
}

Result<void> HotkeyGrabs::grab(const Connection& connection, int id, const HotkeyChord& chord) {
    release(connection, id);
    ::Display* display = as_display(connection.display);
    const unsigned long keysym = keysym_for_virtual_key(chord.virtual_key);
    const unsigned int keycode = display && keysym ? XKeysymToKeycode(display, keysym) : 0;
    if (keycode == 0) return fail("the key has no key code on this keyboard");
    const unsigned int modifiers = x_modifiers(chord.modifiers);
    XSync(display, False);
    grab_refused = false;
    const auto previous = XSetErrorHandler(note_grab_error);
    for (const unsigned int locks : kLockCombinations)
        XGrabKey(display, static_cast<int>(keycode), modifiers | locks, connection.root, False, GrabModeAsync,
                 GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (grab_refused) {
        for (const unsigned int locks : kLockCombinations)
            XUngrabKey(display, static_cast<int>(keycode), modifiers | locks, connection.root);
        XFlush(display);
        return fail(ErrorKind::PermissionDenied, "another program holds the key combination");
    }
    grabs_[id] = {keycode, modifiers};
    return {};
}

void HotkeyGrabs::release(const Connection& connection, int id) {
    const auto it = grabs_.find(id);
    if (it == grabs_.end()) return;
    ::Display* display = as_display(connection.display);
    for (const unsigned int locks : kLockCombinations)
        XUngrabKey(display, static_cast<int>(it->second.keycode), it->second.modifiers | locks, connection.root);
    XFlush(display);
    grabs_.erase(it);
}

std::optional<int> HotkeyGrabs::match(const void* xevent, const Connection& connection) const {
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type != KeyPress || event->xkey.window != connection.root) return std::nullopt;
    for (const auto& [id, grab] : grabs_)
        if (event->xkey.keycode == grab.keycode && (event->xkey.state & kChordMask) == grab.modifiers) return id;
    return std::nullopt;
}

std::optional<std::string> resource_value(std::string_view database, std::string_view name) {
    std::size_t start = 0;
    while (start < database.size()) {
        std::size_t end = database.find('\n', start);
        if (end == std::string_view::npos) end = database.size();
        const std::string_view line = database.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || line.substr(0, colon) != name) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> read_resource(void* display_handle, std::string_view name) {
    ::Display* display = as_display(display_handle);
    if (!display) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, "RESOURCE_MANAGER", False);
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1 << 20, False, XA_STRING, &type,
                           &format, &items, &after, &data) != Success || !data)
        return std::nullopt;
    const std::string database(reinterpret_cast<const char*>(data), items);
    XFree(data);
    return resource_value(database, name);
}

}  // namespace nuvra::platform::window::internal::x11
