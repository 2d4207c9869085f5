// The open-folder and open-file keys with the system's dialogs chosen: the running program asks
// the desktop portal (a test portal on a private session bus) for a folder or files; what it
// answers with joins the playing list like any handed-in batch, and the next key plays its clip.
#include <gtest/gtest.h>

#include "e2e/program_run.h"
#include "support/run_tool.h"
#include "support/session_bus.h"
#include "support/test_portal.h"

namespace nuvra::test {
namespace {

bool is_red(Rgb c) { return c.r > 200 && c.g < 40 && c.b < 40; }
bool is_yellow(Rgb c) { return c.r > 200 && c.g > 200 && c.b < 60; }
bool is_blue(Rgb c) { return c.r < 50 && c.g < 50 && c.b > 200; }

struct PortalRun : WindowedRun {
    SessionBus bus;
    TempDir media;
    fs::path folder = media.path() / "picked clips";
    fs::path record = media.path() / "asked.txt";
    std::optional<TestPortal> portal;

    // The portal answers with the folder, or with one file when `pick_file`.
    explicit PortalRun(bool pick_file = false) {
        fs::create_directories(folder / "deeper");
        make_flat_clip(folder / "deeper", "a.mkv", "red");  // found only with the sub-folders
        const fs::path picked = make_flat_clip(media.path(), "picked.mkv", "blue");
        const fs::path first = make_flat_clip(media.path(), "first.mkv", "yellow");
        portal.emplace(bus, 0, file_uri(pick_file ? picked : folder), pick_file ? "false" : "true", record);
        start(R"({"output_mode_windowed": "mono-left", "file_dialog": "system", "window_x": 100, "window_y": 100,
                  "window_w": 640, "window_h": 360})",
              {first.string()}, "info", {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    }
    bool press(const std::string& keys) {
        const std::string display = "DISPLAY=" + x.display_name();
        const std::string id = std::to_string(window->id);
        return run_tool({"env", display, "xdotool", "windowfocus", "--sync", id}) &&
               run_tool({"env", display, "xdotool", "key", "--clearmodifiers", keys});
    }
};

TEST(FolderDialog, CtrlFOpensThePortalsFolderWithItsSubfolders) {
    PortalRun run;
    ASSERT_TRUE(run.bus.running());
    ASSERT_TRUE(TestPortal::ready(run.bus));
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(run.wait_for_screen(run.window->x + 320, run.window->y + 180, is_yellow)) << read_text(run.log);

    ASSERT_TRUE(run.press("ctrl+f"));
    ASSERT_TRUE(wait_for_text(run.log, "folder picked", 30s)) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "playlist: appended 1 entry/entries (total: 2)", 10s)) << read_text(run.log);
    ASSERT_TRUE(run.press("Next"));
    const bool red = run.wait_for_screen(run.window->x + 320, run.window->y + 180, is_red);
    run.x.screenshot().save_png(test_output_dir() / "folder_dialog_picked.png");
    EXPECT_TRUE(red) << read_text(run.log);
    const std::string asked = read_text(run.record);
    EXPECT_NE(asked.find("'directory': <true>"), std::string::npos) << asked;
    EXPECT_NE(asked.find("'Include subfolders'"), std::string::npos) << asked;

    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

TEST(FolderDialog, CtrlOOpensThePortalsFiles) {
    PortalRun run(true);
    ASSERT_TRUE(run.bus.running());
    ASSERT_TRUE(TestPortal::ready(run.bus));
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(run.wait_for_screen(run.window->x + 320, run.window->y + 180, is_yellow)) << read_text(run.log);

    ASSERT_TRUE(run.press("ctrl+o"));
    ASSERT_TRUE(wait_for_text(run.log, "files picked", 30s)) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "playlist: appended 1 entry/entries (total: 2)", 10s)) << read_text(run.log);
    ASSERT_TRUE(run.press("Next"));
    const bool blue = run.wait_for_screen(run.window->x + 320, run.window->y + 180, is_blue);
    run.x.screenshot().save_png(test_output_dir() / "file_dialog_picked.png");
    EXPECT_TRUE(blue) << read_text(run.log);
    const std::string asked = read_text(run.record);
    EXPECT_NE(asked.find("'multiple': <true>"), std::string::npos) << asked;
    EXPECT_EQ(asked.find("'directory'"), std::string::npos) << asked;

    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

}  // namespace
}  // namespace nuvra::test
