// Finding a dialog by its UTF-8 title and answering it with a key, for e2e tests of questions the
// program asks. The harness's window lookup reads WM_NAME as Latin-1; SDL's message boxes name
// themselves in UTF-8 (_NET_WM_NAME), so they are looked up here.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "support/xvfb_session.h"

namespace nuvra::test {

// The first top-level window whose _NET_WM_NAME begins with `title_prefix`.
inline std::optional<WindowInfo> wait_for_dialog(const std::string& display_name, const std::string& title_prefix,
                                                 std::chrono::milliseconds timeout) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return std::nullopt;
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    std::optional<WindowInfo> found;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        for (unsigned int i = 0; i < count && !found; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* name = nullptr;
            if (XGetWindowProperty(display, children[i], net_wm_name, 0, 1024, False, utf8, &type, &format, &items,
                                   &after, &name) == Success && name) {
                if (std::string(reinterpret_cast<const char*>(name)).starts_with(title_prefix))
                    found = WindowInfo{children[i]};
                XFree(name);
            }
        }
        if (children) XFree(children);
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XCloseDisplay(display);
    return found;
}

// Sends a press and release of `key` to `window`.
inline bool press_key(const std::string& display_name, const WindowInfo& window, KeySym key) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    XEvent event{};
    event.xkey.display = display;
    event.xkey.window = window.id;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.keycode = XKeysymToKeycode(display, key);
    event.xkey.same_screen = True;
    for (int type : {KeyPress, KeyRelease}) {
        event.type = type;
        XSendEvent(display, window.id, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display);
    XCloseDisplay(display);
    return true;
}

}  // namespace nuvra::test
