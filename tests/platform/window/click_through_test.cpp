// Click-through on a private X display: while it is on, a click on the window reaches the window
// below it; switched off, the window takes its clicks again.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/window/window.h"
#include "support/session_bus.h"
#include "support/xvfb_session.h"

namespace nuvra::platform::window {
namespace {

using namespace std::chrono_literals;

// A plain X window below the one under test that notes the clicks it gets.
struct WindowBelow {
    ::Display* display = nullptr;
    ::Window window = 0;
    explicit WindowBelow(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        if (!display) return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 400, 0, 0, 0xFFFFFF);
        XSelectInput(display, window, ButtonPressMask);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~WindowBelow() {
        if (display) XCloseDisplay(display);
    }
    // Whether a button press reached the window within `limit`.
    bool clicked_within(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        XEvent event;
        while (std::chrono::steady_clock::now() < deadline) {
            if (XCheckWindowEvent(display, window, ButtonPressMask, &event)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
};

bool click_at(const test::XvfbSession& x, int px, int py) {
    return test::tool_output({"env", "DISPLAY=" + x.display_name(), "xdotool", "mousemove", std::to_string(px),
                              std::to_string(py), "click", "1"})
        .has_value();
}

TEST(ClickThrough, ClicksFallThroughWhileOnAndReturnWhenOff) {
    test::XvfbSession x(800, 600);
    ASSERT_TRUE(x.ok());
    ::setenv("DISPLAY", x.display_name().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    WindowBelow below(x.display_name());
    ASSERT_TRUE(below.display);
    auto made = Window::create({.title = "click-through", .class_name = "NuvraClickThroughTest", .client_width = 200,
                                .client_height = 200, .position = std::pair{50, 50}});
    ASSERT_TRUE(made) << made.error().text();
    Window& window = **made;
    window.show(WindowOps::Show::Show);
    ASSERT_TRUE(x.wait_for_window("click-through", 10s));

    ASSERT_TRUE(click_at(x, 150, 150));
    EXPECT_FALSE(below.clicked_within(500ms));  // the window above takes it
    ASSERT_TRUE(click_at(x, 350, 350));
    EXPECT_TRUE(below.clicked_within(2s));  // beside the window: the check can see clicks at all

    ASSERT_TRUE(window.set_click_through(true));
    ASSERT_TRUE(click_at(x, 150, 150));
    EXPECT_TRUE(below.clicked_within(2s));

    ASSERT_TRUE(window.set_click_through(false));
    ASSERT_TRUE(click_at(x, 150, 150));
    EXPECT_FALSE(below.clicked_within(500ms));
}

}  // namespace
}  // namespace nuvra::platform::window
