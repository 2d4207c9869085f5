// The program opens its window, shows its colour, and exits 0 when the window is closed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "main/skeleton_window.h"
#include "support/xvfb_session.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

bool close_to(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

TEST(SkeletonWindow, ShowsItsColourAndExitsCleanlyWhenClosed) {
    XvfbSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    // Own folders for everything the program writes (profile, desktop integration, runtime).
    const auto profile = make_temp_dir("nuvra-e2e-profile");
    ChildProcess nuvra(NUVRA_BINARY, {},
                       {"DISPLAY=" + x.display_name(), "NUVRA_PROFILE_DIR=" + profile.string(),
                        "XDG_CONFIG_HOME=" + (profile / "config").string(),
                        "XDG_DATA_HOME=" + (profile / "data").string(), "XDG_RUNTIME_DIR=" + profile.string(),
                        "SDL_VIDEODRIVER=x11"});
    ASSERT_TRUE(nuvra.started());

    const auto window = x.wait_for_window("Nuvra", 30s);
    ASSERT_TRUE(window) << "no window titled Nuvra appeared";

    const main::SkeletonColour expected_colour;
    const Rgb expected{expected_colour.r, expected_colour.g, expected_colour.b};
    const int cx = window->x + window->width / 2, cy = window->y + window->height / 2;
    Screenshot shot;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {  // the first frames may still be on their way to the screen
        shot = x.screenshot();
    } while (!close_to(shot.at(cx, cy), expected) && std::chrono::steady_clock::now() < deadline &&
             (std::this_thread::sleep_for(100ms), true));
    shot.save_png(test_output_dir() / "skeleton_window.png");

    for (auto [px, py] : {std::pair{cx, cy}, {window->x + 5, window->y + 5},
                          {window->x + window->width - 6, window->y + window->height - 6}}) {
        const Rgb seen = shot.at(px, py);
        EXPECT_TRUE(close_to(seen, expected)) << "pixel " << px << "," << py << " is " << int(seen.r)
                                              << "," << int(seen.g) << "," << int(seen.b);
    }
    // Outside the window the screen stays black: the colour comes from the window, not the server.
    EXPECT_FALSE(close_to(shot.at(0, 0), expected));

    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(nuvra.wait_exit(20s), std::optional<int>(0));
    std::filesystem::remove_all(profile);
}

}  // namespace
}  // namespace nuvra::test
