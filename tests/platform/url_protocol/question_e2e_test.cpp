// The link question on a real X display: Enter and Escape both answer No, and so does closing
// the box; only the Yes button opens a link.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/url_protocol/url_protocol.h"
#include "e2e/dialog_input.h"
#include "support/child_process.h"
#include "support/xvfb_session.h"

namespace nuvra::platform::url_protocol {
namespace {

using namespace std::chrono_literals;
using test::exit_code_within;
using test::press_key;
using test::wait_for_dialog;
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

TEST(LinkQuestion, EnterEscapeAndClosingAllAnswerNo) {
    XvfbSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    for (const KeySym key : {KeySym{XK_Return}, KeySym{XK_Escape}, KeySym{NoSymbol}}) {
        const pid_t child = ask_in_child(x.display_name());
        const auto box = wait_for_dialog(x.display_name(), "Nuvra - Open Stream from Web?", 20s);
        ASSERT_TRUE(box) << "the question did not appear";
        if (key == NoSymbol) ASSERT_TRUE(x.request_close(*box));
        else ASSERT_TRUE(press_key(x.display_name(), *box, key));
        EXPECT_EQ(exit_code_within(child, 20s), std::optional<int>(0)) << "key " << key;
    }
}

}  // namespace
}  // namespace nuvra::platform::url_protocol
