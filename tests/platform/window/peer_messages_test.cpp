// Private messages between windows of one class on a private X display: another window of the
// class finds this one, asks it and posts to it; a message it does not accept, an asked window
// that never answers and a window that is gone are told apart.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "platform/window/window.h"
#include "support/xvfb_session.h"

namespace nuvra::platform::window {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kAsk = WM_APP + 12, kTell = WM_APP + 11, kRefused = WM_APP + 4;

// Answers the asking message with 7 and ends the loop once told.
struct Answering final : WindowProcedure {
    Window* window = nullptr;
    std::atomic<std::uint64_t> told{0};
    std::atomic<int> refused{0};
    std::int64_t handle(const Message& message) override {
        if (message.id == kAsk) return 7;
        if (message.id == kRefused) ++refused;
        if (message.id == kTell) {
            told = message.wparam;
            window->post_quit(0);
        }
        return window->default_procedure(message);
    }
};

TEST(PeerMessages, AnotherWindowOfTheClassAsksAndTellsThisOne) {
    test::XvfbSession x(800, 600);
    ASSERT_TRUE(x.ok());
    ::setenv("DISPLAY", x.display_name().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    auto first = Window::create({.title = "first", .class_name = "NuvraPeerTest", .peer_messages = {kAsk, kTell}});
    ASSERT_TRUE(first) << first.error().text();
    auto second = Window::create({.title = "second", .class_name = "NuvraPeerTest", .peer_messages = {kAsk, kTell}});
    ASSERT_TRUE(second) << second.error().text();
    (*first)->show(WindowOps::Show::Show);
    ASSERT_TRUE(x.wait_for_window("first", 10s));

    // Seen from the second: both windows, the first shown, the second (never shown) hidden.
    const auto peers = (*second)->windows_of_class();
    ASSERT_EQ(peers.size(), 2u);
    const auto first_peer = std::ranges::find_if(peers, [](const auto& p) { return !p.own; });
    const auto own_peer = std::ranges::find_if(peers, [](const auto& p) { return p.own; });
    ASSERT_NE(first_peer, peers.end());
    ASSERT_NE(own_peer, peers.end());
    EXPECT_FALSE(first_peer->hidden);
    EXPECT_TRUE(own_peer->hidden);
    EXPECT_EQ(first_peer->pid, static_cast<std::uint32_t>(::getpid()));
    const std::uint64_t target = first_peer->handle;

    // Only the first window's loop runs; the second asks from another thread, as another process would.
    Answering procedure;
    procedure.window = first->get();
    std::optional<std::int64_t> answer, unanswered;
    bool gone_failed = false;
    std::atomic<bool> finished{false};
    std::thread asker([&] {
        answer = (*second)->send_to_window(target, {.id = kAsk}, 2s);
        // Nobody runs the second window's loop: its question stays unanswered.
        unanswered = (*first)->send_to_window(own_peer->handle, {.id = kAsk}, 300ms);
        // Posts go out on the window thread, over the display connection that SDL uses.
        (*first)->port()->post_task([&] {
            (void)(*second)->post_to_window(target, {.id = kRefused});
            gone_failed = !(*second)->post_to_window(0x7FFFFF0, {.id = kTell, .wparam = 1});
            (void)(*second)->post_to_window(target, {.id = kTell, .wparam = 1});
        });
    });
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!finished && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        if (!finished) (*first)->port()->post_task([&] { (*first)->post_quit(1); });
    });
    const int code = (*first)->run(procedure);
    finished = true;
    asker.join();
    watchdog.join();
    EXPECT_EQ(code, 0) << "the told message never came";
    EXPECT_EQ(answer, std::optional<std::int64_t>(7));
    EXPECT_FALSE(unanswered.has_value());
    EXPECT_TRUE(gone_failed);
    EXPECT_EQ(procedure.told.load(), 1u);
    EXPECT_EQ(procedure.refused.load(), 0);  // not among the accepted messages
}

}  // namespace
}  // namespace nuvra::platform::window
