// Toasts as users meet them in the real window: a key that answers with a notice shows a card
// with its text over the picture, and the card goes away once its time is up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/program_run.h"

namespace nuvra::test {
namespace {

constexpr const char* kTitle = "Nuvra Media Player";

// Pixels of the toast area (toasts stack upwards from three quarters of the height, centred) that differ from `settled` (the start screen as it stands without a
// toast) by more than a little.
int changed_pixels(const Screenshot& shot, const Screenshot& settled, const WindowInfo& w) {
    int count = 0;
    for (int y = w.y + w.height / 2; y < w.y + w.height * 9 / 10; ++y)
        for (int x = w.x + w.width / 10; x < w.x + w.width * 9 / 10; ++x) {
            const Rgb a = shot.at(x, y), b = settled.at(x, y);
            count += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60;
        }
    return count;
}

// Bright (text) pixels of the toast area, for the picture of the toast itself.
int bright_pixels(const Screenshot& shot, const WindowInfo& w) {
    int count = 0;
    for (int y = w.y + w.height / 2; y < w.y + w.height * 9 / 10; ++y)
        for (int x = w.x + w.width / 10; x < w.x + w.width * 9 / 10; ++x) {
            const Rgb p = shot.at(x, y);
            count += p.r > 170 && p.g > 170 && p.b > 170;
        }
    return count;
}

// Polls until the toast area differs from `settled` (or no longer does); the time it was seen.
std::optional<std::chrono::steady_clock::time_point> wait_for_toast(XvfbSession& x, const WindowInfo& w,
                                                                   const Screenshot& settled, bool present,
                                                                   std::chrono::seconds timeout,
                                                                   Screenshot* shot_out = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Screenshot shot = x.screenshot();
        const auto seen = std::chrono::steady_clock::now();
        const int changed = changed_pixels(shot, settled, w);
        if (present ? changed > 200 : changed < 30) {
            if (shot_out) *shot_out = std::move(shot);
            return seen;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// The start screen once it stands still: two pictures a second apart alike.
std::optional<Screenshot> settled_screen(XvfbSession& x, const WindowInfo& w, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Screenshot last = x.screenshot();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1s);
        Screenshot now = x.screenshot();
        if (changed_pixels(now, last, w) == 0) return now;
        last = std::move(now);
    }
    return std::nullopt;
}

TEST(Toasts, AToastRaisedByAKeyShowsItsTextAndGoesAwayAfterItsDuration) {
    XvfbSession x;
    ASSERT_TRUE(x.ok());
    ProgramFolders folders;
    std::ofstream(folders.profile / "settings.json")
        << R"({"window_x": 200, "window_y": 150, "window_w": 640, "window_h": 400})";
    const fs::path log = folders.root.path() / "nuvra.log";
    auto nuvra = start_logged({}, folders.env(x.display_name()), log);
    const auto window = x.wait_for_window(kTitle, 30s);
    ASSERT_TRUE(window) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "render loop: first frame presented", 30s)) << read_text(log);
    // The pointer off the window, so that no button lights up under it; whatever start-up had to
    // say is gone first, and the start screen stands still.
    run_on(x, "xdotool mousemove 0 0");
    const std::optional<Screenshot> settled = settled_screen(x, *window, 30s);
    ASSERT_TRUE(settled) << read_text(log);

    // F outside Ctrl answers with the notice that fullscreen moved to F11 (a short toast, 3 s).
    run_on(x, "xdotool windowfocus --sync " + std::to_string(window->id));
    const auto pressed = std::chrono::steady_clock::now();
    run_on(x, "xdotool key f");
    Screenshot shown;
    const auto appeared = wait_for_toast(x, *window, *settled, true, 10s, &shown);
    ASSERT_TRUE(appeared) << read_text(log);
    shown.save_png(test_output_dir() / "toast_shown.png");
    EXPECT_GT(bright_pixels(shown, *window), 100);

    const auto gone = wait_for_toast(x, *window, *settled, false, 15s);
    ASSERT_TRUE(gone) << read_text(log);
    // Its time starts once the render loop takes it, after the key: 200 ms fading in, then 3 s
    // fully shown. A busy machine only makes it later.
    EXPECT_GE(*gone - pressed, 3100ms);
    EXPECT_GT(*gone, *appeared);
    x.screenshot().save_png(test_output_dir() / "toast_gone.png");

    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(log);
}

}  // namespace
}  // namespace nuvra::test
