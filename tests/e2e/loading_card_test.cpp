// The loading card in the real window: a stream whose server never answers keeps the opening
// under way, and after its show delay the card with its title and a sweeping bar is on screen.
#include <gtest/gtest.h>

#include "e2e/program_run.h"
#include "support/loopback_listener.h"

namespace nuvra::test {
namespace {

constexpr const char* kTitle = "Nuvra Media Player";

// A loopback port that takes connections (the kernel completes them) and never says anything.
using SilentServer = LoopbackListener;

struct CardPixels {
    int accent = 0;  // the bar's sweep
    int text = 0;    // the title
};

// The card sits centred near the bottom of the window.
CardPixels card_pixels(const Screenshot& shot, const WindowInfo& w) {
    CardPixels count;
    for (int y = w.y + w.height / 2; y < w.y + w.height - 20; ++y)
        for (int x = w.x + w.width / 5; x < w.x + w.width * 4 / 5; ++x) {
            const Rgb p = shot.at(x, y);
            if (p.r < 90 && p.g > 150 && p.b > 200) ++count.accent;
            if (p.r > 180 && p.g > 180 && p.b > 180) ++count.text;
        }
    return count;
}

TEST(LoadingCard, AStreamThatDoesNotAnswerShowsTheCardWithItsSweepingBar) {
    SilentServer server;
    ASSERT_GT(server.port(), 0);
    XvfbSession x;
    ASSERT_TRUE(x.ok());
    ProgramFolders folders;
    std::ofstream(folders.profile / "settings.json")
        << R"({"window_x": 200, "window_y": 150, "window_w": 640, "window_h": 400})";
    const fs::path log = folders.root.path() / "nuvra.log";
    const std::string locator = "http://127.0.0.1:" + std::to_string(server.port()) + "/live.mp4";
    auto nuvra = start_logged({locator}, folders.env(x.display_name()), log);
    const auto window = x.wait_for_window(kTitle, 30s);
    ASSERT_TRUE(window) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "render loop: first frame presented", 30s)) << read_text(log);

    std::optional<Screenshot> shown;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        Screenshot shot = x.screenshot();
        const CardPixels seen = card_pixels(shot, *window);
        if (seen.accent > 10 && seen.text > 40) {
            shown = std::move(shot);
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    x.screenshot().save_png(test_output_dir() / "loading_card.png");
    ASSERT_TRUE(shown) << read_text(log);
    // The bar sweeps: a later picture has its accent elsewhere.
    std::this_thread::sleep_for(350ms);
    const Screenshot later = x.screenshot();
    int moved = 0;
    for (int y = window->y + window->height / 2; y < window->y + window->height - 20; ++y)
        for (int x0 = window->x + window->width / 5; x0 < window->x + window->width * 4 / 5; ++x0) {
            const Rgb a = shown->at(x0, y), b = later.at(x0, y);
            moved += (a.b > 200 && a.r < 90) != (b.b > 200 && b.r < 90);
        }
    EXPECT_GT(moved, 4);

    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(log);
}

}  // namespace
}  // namespace nuvra::test
