// The desktop's media controls of the running program on a private session bus: a client sees the
// open file's title and the playback status, and Next from the bus opens the playlist's next
// entry, as the next-entry key does. Without a release server in the build the update check says
// once that it is off.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/program_run.h"
#include "support/run_tool.h"
#include "support/session_bus.h"
#include "support/xdnd_drop.h"

namespace nuvra::test {
namespace {

constexpr const char* kName = "org.mpris.MediaPlayer2.nuvra";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

bool is_red(Rgb c) { return c.r > 200 && c.g < 40 && c.b < 40; }
bool is_blue(Rgb c) { return c.r < 50 && c.g < 50 && c.b > 200; }

struct ControlledRun : WindowedRun {
    SessionBus bus;

    explicit ControlledRun(const fs::path& file) {
        start(R"({"output_mode_windowed": "mono-left", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})",
              {file.string()}, "info", {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    }
    std::string get(const std::string& property) { return bus.property(kName, kPath, kPlayer, property).value_or("<failed>"); }
    bool wait_for_property(const std::string& property, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (get(property).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
    template <class Match>
    bool wait_for_colour(Match matches) {
        return wait_for_screen(window->x + 320, window->y + 180, matches);
    }
};

TEST(MediaControls, TheBusSeesTheOpenFileAndNextOpensTheNextEntry) {
    TempDir media;
    const fs::path folder = media.path() / "clips";
    fs::create_directory(folder);
    make_flat_clip(folder, "a.mkv", "red");
    make_flat_clip(folder, "b.mkv", "blue");
    const fs::path first = make_flat_clip(media.path(), "first.mkv", "yellow");
    ControlledRun run(first);
    ASSERT_TRUE(run.bus.running());
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "system media controls registered", 30s)) << read_text(run.log);

    EXPECT_TRUE(run.wait_for_property("Metadata", "'xesam:title': <'first.mkv'>")) << run.get("Metadata");
    EXPECT_EQ(run.get("PlaybackStatus"), "(<'Playing'>,)\n");
    EXPECT_EQ(run.get("CanGoNext"), "(<false>,)\n");  // one entry

    // The dropped folder's files join the playing list after first.mkv.
    ASSERT_TRUE(drop_files(run.x.display_name(), run.window->id, run.window->x + 320, run.window->y + 180, {folder.string()}));
    EXPECT_TRUE(run.wait_for_property("CanGoNext", "true"));
    ASSERT_TRUE(run.bus.call(kName, kPath, std::string(kPlayer) + ".Next"));
    ASSERT_TRUE(run.wait_for_colour(is_red)) << read_text(run.log);
    EXPECT_TRUE(run.wait_for_property("Metadata", "'a.mkv'")) << run.get("Metadata");

    ASSERT_TRUE(run.bus.call(kName, kPath, std::string(kPlayer) + ".Next"));
    const bool blue = run.wait_for_colour(is_blue);
    run.x.screenshot().save_png(test_output_dir() / "media_controls_next.png");
    EXPECT_TRUE(blue) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "opening playlist entry 3 of 3", 5s)) << read_text(run.log);
    EXPECT_TRUE(run.wait_for_property("Metadata", "'b.mkv'")) << run.get("Metadata");

    EXPECT_EQ(run.bus.call(kName, kPath, "org.mpris.MediaPlayer2.Raise"), std::optional<std::string>("()\n"));

    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
    // This build names no release server: the update check says once that it is off.
    const std::string text = read_text(run.log);
    const std::string off = "update check: off, this build names no release server";
    EXPECT_NE(text.find(off), std::string::npos);
    EXPECT_EQ(text.find(off), text.rfind(off));
    // The player left the bus with the program.
    EXPECT_FALSE(run.bus.property(kName, kPath, kPlayer, "PlaybackStatus"));
}

}  // namespace
}  // namespace nuvra::test
