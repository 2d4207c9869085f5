// The link question on a real X display: Enter and Escape both answer No, and so does closing
// the box; only the Yes button opens a link.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/url_protocol/url_protocol.h"
#include "support/xvfb_session.h"

namespace nuvra::platform::url_protocol {
namespace {

using namespace std::chrono_literals;
using test::WindowInfo;
using test::XvfbSession;

// Asks the question in a child process; its exit code is 1 for Yes and 0 for No.
pid_t ask_in_child(const std::string& display) {
    const pid_t child = ::fork();
    if (child == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        const bool yes = confirm_protocol_invocation({"Nuvra - Open Stream from Web?", "body"}, nullptr);
        _exit(yes ? 1 : 0);
    }
    return child;
}

void press_key(const std::string& display_name, const WindowInfo& window, KeySym key) {
    Display* display = XOpenDisplay(display_name.c_str());
    ASSERT_NE(display, nullptr);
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
}

// The harness looks windows up by WM_NAME as a Latin-1 text; the question box names itself in
// UTF-8 (_NET_WM_NAME), so it is looked up here by that name among the root's children.
std::optional<WindowInfo> wait_for_box(const std::string& display_name, const std::string& title,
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
                if (title == reinterpret_cast<const char*>(name)) found = WindowInfo{children[i]};
                XFree(name);
            }
        }
        if (children) XFree(children);
        if (!found) std::this_thread::sleep_for(100ms);
    }
    XCloseDisplay(display);
    return found;
}

std::optional<int> exit_code_within(pid_t child, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

TEST(LinkQuestion, EnterEscapeAndClosingAllAnswerNo) {
    XvfbSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    for (const KeySym key : {KeySym{XK_Return}, KeySym{XK_Escape}, KeySym{NoSymbol}}) {
        const pid_t child = ask_in_child(x.display_name());
        const auto box = wait_for_box(x.display_name(), "Nuvra - Open Stream from Web?", 20s);
        ASSERT_TRUE(box) << "the question did not appear";
        if (key == NoSymbol) ASSERT_TRUE(x.request_close(*box));
        else press_key(x.display_name(), *box, key);
        EXPECT_EQ(exit_code_within(child, 20s), std::optional<int>(0)) << "key " << key;
    }
}

}  // namespace
}  // namespace nuvra::platform::url_protocol
