// A DVD image named on the command line plays by the disc's own navigation: its first-play chain
// jumps to title 2 (red), although title 1 (blue) is the longest.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/program_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::test {
namespace {

constexpr const char* kTitle = "Nuvra Media Player";

bool make_mpeg(const fs::path& out, int seconds, const std::string& colour) {
    return run_ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":size=720x480:rate=30000/1001", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-target", "ntsc-dvd", "-g", "15",
                       out.string()});
}

bool is_red(Rgb c) { return c.r > 180 && c.g < 60 && c.b < 60; }
std::string describe(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

TEST(DvdOpen, AnImagePlaysTheTitleItsFirstPlayChainJumpsTo) {
    TempDir media;
    ASSERT_TRUE(make_mpeg(media.path() / "menu.mpg", 1, "green"));
    ASSERT_TRUE(make_mpeg(media.path() / "long.mpg", 40, "blue"));
    ASSERT_TRUE(make_mpeg(media.path() / "red.mpg", 30, "red"));
    std::ofstream(media.path() / "dvd.xml") << R"(<dvdauthor dest="disc">
<vmgm><fpc>jump title 2;</fpc><menus><pgc entry="title"><vob file="menu.mpg"/><post>jump title 1;</post></pgc></menus></vmgm>
<titleset><titles><pgc><vob file="long.mpg"/></pgc><pgc><vob file="red.mpg"/></pgc></titles></titleset></dvdauthor>)";
    setenv("VIDEO_FORMAT", "NTSC", 1);
    ASSERT_TRUE(run_tool({"dvdauthor", "-x", "dvd.xml"}, media.path()));
    const fs::path image = media.path() / "disc.iso";
    ASSERT_TRUE(run_tool({"genisoimage", "-quiet", "-dvd-video", "-udf", "-o", image.string(), (media.path() / "disc").string()}));

    XvfbSession x{1280, 720};
    ProgramFolders folders;
    const fs::path log = folders.root.path() / "nuvra.log";
    std::ofstream(folders.profile / "settings.json")
        << R"({"output_mode_windowed": "mono-left", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})";
    auto nuvra = start_logged({image.string()}, folders.env(x.display_name(), "info,nuvra::video=debug"), log);
    const auto window = x.wait_for_window(kTitle, 30s);
    ASSERT_TRUE(window) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "video: first-frame PTS", 30s)) << read_text(log);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!is_red(x.screenshot().at(window->x + 320, window->y + 180)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    const Screenshot shot = x.screenshot();
    shot.save_png(test_output_dir() / "dvd_open_first_play.png");
    EXPECT_TRUE(is_red(shot.at(window->x + 320, window->y + 180))) << describe(shot.at(window->x + 320, window->y + 180)) << "\n"
                                                                   << read_text(log);
    EXPECT_TRUE(wait_for_text(log, "opening DVD-Video disc", 1s)) << read_text(log);

    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(log);
}

}  // namespace
}  // namespace nuvra::test
