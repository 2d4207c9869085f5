#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/shape.h>

#include <poll.h>

#include <array>
#include <atomic>
#include <memory>

#include <fmt/format.h>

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

// Errors of one request sequence, noted instead of ending the process: a window of another
// instance can vanish at any time. Main thread; one at a time.
std::atomic<bool> request_failed{false};
int note_request_error(::Display*, XErrorEvent*) {
    request_failed = true;
    return 0;
}

class CatchErrors {
public:
    explicit CatchErrors(::Display* display) : display_(display) {
        XSync(display_, False);
        request_failed = false;
        previous_ = XSetErrorHandler(note_request_error);
    }
    ~CatchErrors() {
        XSync(display_, False);  // errors of this sequence arrive before the handler goes back
        XSetErrorHandler(previous_);
    }
    // Waits for the requests made so far; true when one of them failed.
    bool failed() {
        XSync(display_, False);
        return request_failed.load();
    }
    CatchErrors(const CatchErrors&) = delete;
    CatchErrors& operator=(const CatchErrors&) = delete;

private:
    ::Display* display_;
    XErrorHandler previous_ = nullptr;
};

constexpr const char* kMessageAtom = "_NUVRA_PRIVATE_MESSAGE";
constexpr const char* kReplyAtom = "_NUVRA_PRIVATE_REPLY";

bool send_client_message(::Display* display, ::Window target, Atom type, const std::array<long, 4>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
    CatchErrors errors(display);
    // No event mask: the event goes to the client that made the window.
    const Status sent = XSendEvent(display, target, False, NoEventMask, &event);
    return sent != 0 && !errors.failed();
}

std::uint32_t window_pid(::Display* display, ::Window window) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    std::uint32_t pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success && data) {
        if (format == 32 && items == 1) pid = static_cast<std::uint32_t>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

}  // namespace

std::vector<ClassWindow> clients_of_class(const Connection& connection, const std::string& class_name) {
    std::vector<ClassWindow> found;
    ::Display* display = as_display(connection.display);
    if (!display) return found;
    CatchErrors errors(display);  // a window can go away while it is looked at
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, connection.root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = count; i-- > 0;) {  // XQueryTree lists the bottom of the stack first
        const auto client = client_of_class(display, children[i], class_name);
        if (!client) continue;
        XWindowAttributes attributes{};
        const bool known = XGetWindowAttributes(display, *client, &attributes) != 0;
        found.push_back({*client, window_pid(display, *client), known && attributes.map_state == IsViewable});
    }
    if (children) XFree(children);
    return found;
}

Result<void> post_private_message(const Connection& connection, unsigned long target, const PrivateMessage& message) {
    ::Display* display = as_display(connection.display);
    if (!display) return fail(ErrorKind::Unsupported, "no X11 display");
    const std::array<long, 4> data{static_cast<long>(message.id), static_cast<long>(message.wparam),
                                   static_cast<long>(message.reply_to), static_cast<long>(message.serial)};
    if (!send_client_message(display, target, XInternAtom(display, kMessageAtom, False), data))
        return fail(ErrorKind::NotFound, fmt::format("the window {:#x} is gone", target));
    return {};
}

std::optional<std::int64_t> send_private_message(const Connection& connection, unsigned long target,
                                                 std::uint32_t id, std::uint32_t wparam,
                                                 std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    ::Display* shared = as_display(connection.display);
    if (!shared) return std::nullopt;
    // A connection of its own, so that the answer is not taken by SDL's event loop.
    const std::unique_ptr<::Display, int (*)(::Display*)> display(XOpenDisplay(DisplayString(shared)), XCloseDisplay);
    if (!display) return std::nullopt;
    XSetWindowAttributes attributes{};
    const ::Window reply_window = XCreateWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 1, 1, 0, 0,
                                                InputOnly, CopyFromParent, 0, &attributes);
    static std::uint32_t next_serial = 0;
    const PrivateMessage message{id, wparam, reply_window, ++next_serial};
    const Atom reply_type = XInternAtom(display.get(), kReplyAtom, False);
    const std::array<long, 4> data{static_cast<long>(message.id), static_cast<long>(message.wparam),
                                   static_cast<long>(message.reply_to), static_cast<long>(message.serial)};
    if (!send_client_message(display.get(), target, XInternAtom(display.get(), kMessageAtom, False), data))
        return std::nullopt;
    for (;;) {
        while (XPending(display.get()) > 0) {
            XEvent event{};
            XNextEvent(display.get(), &event);
            if (event.type == ClientMessage && event.xclient.message_type == reply_type &&
                static_cast<std::uint32_t>(event.xclient.data.l[0]) == message.serial)
                return static_cast<std::int32_t>(event.xclient.data.l[1]);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd descriptor{ConnectionNumber(display.get()), POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(left)) < 0) return std::nullopt;
    }
}

std::optional<PrivateMessage> private_message_of(const void* xevent, const Connection& connection) {
    const auto* event = static_cast<const XEvent*>(xevent);
    ::Display* display = as_display(connection.display);
    if (!event || !display || event->type != ClientMessage || event->xclient.window != connection.window ||
        event->xclient.format != 32 || event->xclient.message_type != XInternAtom(display, kMessageAtom, False))
        return std::nullopt;
    const long* data = event->xclient.data.l;
    return PrivateMessage{static_cast<std::uint32_t>(data[0]), static_cast<std::uint32_t>(data[1]),
                          static_cast<unsigned long>(data[2]), static_cast<std::uint32_t>(data[3])};
}

namespace {

// Whether a drag offers something a drop takes: a file list or text (an address).
bool offers_files(::Display* display, const XClientMessageEvent& enter) {
    const Atom uri_list = XInternAtom(display, "text/uri-list", False);
    const Atom plain = XInternAtom(display, "text/plain", False);
    const Atom utf8 = XInternAtom(display, "text/plain;charset=utf-8", False);
    const auto wanted = [&](Atom type) { return type == uri_list || type == plain || type == utf8; };
    if (!(enter.data.l[1] & 1)) {  // up to three types in the message itself
        for (int i = 2; i < 5; ++i)
            if (wanted(static_cast<Atom>(enter.data.l[i]))) return true;
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const ::Window source = static_cast<::Window>(enter.data.l[0]);
    if (XGetWindowProperty(display, source, XInternAtom(display, "XdndTypeList", False), 0, 1024, False, XA_ATOM, &type,
                           &format, &count, &after, &data) != Success || !data)
        return false;
    bool found = false;
    const auto* types = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = wanted(types[i]);
    XFree(data);
    return found;
}

}  // namespace

std::optional<DragStep> drag_step_of(const void* xevent, const Connection& connection) {
    const auto* event = static_cast<const XEvent*>(xevent);
    ::Display* display = as_display(connection.display);
    if (!event || !display || event->type != ClientMessage || event->xclient.window != connection.window ||
        event->xclient.format != 32)
        return std::nullopt;
    const XClientMessageEvent& message = event->xclient;
    const Atom type = message.message_type;
    if (type == XInternAtom(display, "XdndEnter", False))
        return DragStep{.kind = DragStep::Kind::Enter, .offers_files = offers_files(display, message)};
    if (type == XInternAtom(display, "XdndPosition", False)) {
        const auto packed = static_cast<unsigned long>(message.data.l[2]);
        return DragStep{.kind = DragStep::Kind::Position,
                        .root_x = static_cast<std::int16_t>((packed >> 16) & 0xFFFF),
                        .root_y = static_cast<std::int16_t>(packed & 0xFFFF)};
    }
    if (type == XInternAtom(display, "XdndLeave", False)) return DragStep{.kind = DragStep::Kind::Leave};
    if (type == XInternAtom(display, "XdndDrop", False)) return DragStep{.kind = DragStep::Kind::Drop};
    return std::nullopt;
}

void answer_private_message(const Connection& connection, const PrivateMessage& message, std::int64_t result) {
    ::Display* display = as_display(connection.display);
    if (!display || message.reply_to == 0) return;
    send_client_message(display, message.reply_to, XInternAtom(display, kReplyAtom, False),
                        {static_cast<long>(message.serial), static_cast<long>(result), 0, 0});
}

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
