// Toasts as users meet them in the real window: a key that answers with a notice shows a card
// with its text over the picture, and the card goes away once its time is up.
#include <gtest/gtest.h>

#include "e2e/program_run.h"

namespace nuvra::test {
namespace {

constexpr const char* kTitle = "Nuvra Media Player";

// Text pixels: near-white, as toast titles are drawn; the start screen's picture is black.
int bright_pixels(const Screenshot& shot, const WindowInfo& w) {
    int count = 0;
    // Toasts stack upwards from three quarters of the height, centred.
    for (int y = w.y + w.height / 2; y < w.y + w.height * 9 / 10; ++y)
        for (int x = w.x + w.width / 10; x < w.x + w.width * 9 / 10; ++x) {
            const Rgb p = shot.at(x, y);
            if (p.r > 170 && p.g > 170 && p.b > 170) ++count;
        }
    return count;
}

// Polls until the toast area's text pixels are present (or absent); the time it was seen.
std::optional<std::chrono::steady_clock::time_point> wait_for_text_pixels(XvfbSession& x, const WindowInfo& w,
                                                                          bool present, std::chrono::seconds timeout,
                                                                          Screenshot* shot_out = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Screenshot shot = x.screenshot();
        const auto seen = std::chrono::steady_clock::now();
        if ((bright_pixels(shot, w) > 50) == present) {
            if (shot_out) *shot_out = std::move(shot);
            return seen;
        }
        std::this_thread::sleep_for(100ms);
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
    // Whatever start-up had to say is gone first.
    ASSERT_TRUE(wait_for_text_pixels(x, *window, false, 20s)) << read_text(log);

    // F outside Ctrl answers with the notice that fullscreen moved to F11 (a short toast, 3 s).
    run_on(x, "xdotool windowfocus --sync " + std::to_string(window->id));
    const auto pressed = std::chrono::steady_clock::now();
    run_on(x, "xdotool key f");
    Screenshot shown;
    const auto appeared = wait_for_text_pixels(x, *window, true, 10s, &shown);
    ASSERT_TRUE(appeared) << read_text(log);
    shown.save_png(test_output_dir() / "toast_shown.png");
    EXPECT_GT(bright_pixels(shown, *window), 200);

    const auto gone = wait_for_text_pixels(x, *window, false, 15s);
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
