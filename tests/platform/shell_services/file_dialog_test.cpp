// The folder and save dialogs: answered by a portal service of the test's own on a private session
// bus, and without a portal by zenity on a private X display, driven with xdotool.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/shell_services/file_dialog.h"
#include "support/run_tool.h"
#include "support/session_bus.h"
#include "support/temp_dir.h"
#include "support/test_portal.h"
#include "support/xvfb_session.h"

namespace nuvra::platform::shell_services::test {
namespace {

namespace fs = std::filesystem;
using nuvra::test::SessionBus;

using nuvra::test::file_uri;
using nuvra::test::TestPortal;

// Points the program's session bus at `address` for the scope.
class BusAddress {
public:
    explicit BusAddress(const std::string& address) { ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); }
    ~BusAddress() { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
};

TEST(FileDialog, ThePortalsAnswerIsThePickedFolderWithTheCheckBox) {
    SessionBus bus;
    ASSERT_TRUE(bus.running());
    nuvra::test::TempDir root;
    const fs::path picked = root.path() / "holiday clips";
    fs::create_directories(picked);
    const fs::path record = root.path() / "asked.txt";
    TestPortal portal(bus, 0, file_uri(picked), "true", record);
    ASSERT_TRUE(TestPortal::ready(bus));
    BusAddress address(bus.address());

    auto answer = pick_folder({.title = "Open a folder",
                               .start_folder = root.path(),
                               .subfolder_label = "Include subfolders",
                               .owner = "x11:4a00003"});
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->route, DialogRoute::Portal);
    ASSERT_TRUE(answer->path);
    EXPECT_EQ(*answer->path, picked);
    EXPECT_TRUE(answer->include_subfolders);

    const std::string asked = nuvra::test::read_file_text(record);
    EXPECT_NE(asked.find("method=OpenFile"), std::string::npos) << asked;
    EXPECT_NE(asked.find("parent=x11:4a00003"), std::string::npos) << asked;
    EXPECT_NE(asked.find("title=Open a folder"), std::string::npos) << asked;
    EXPECT_NE(asked.find("'directory': <true>"), std::string::npos) << asked;
    EXPECT_NE(asked.find("'current_folder': <b'" + root.path().string() + "'>"), std::string::npos) << asked;
    EXPECT_NE(asked.find("('include_subfolders', 'Include subfolders', @a(ss) [], 'false')"), std::string::npos) << asked;
}

TEST(FileDialog, ACancelledPortalDialogGivesNoPath) {
    SessionBus bus;
    ASSERT_TRUE(bus.running());
    nuvra::test::TempDir root;
    TestPortal portal(bus, 1, "", "false", root.path() / "asked.txt");
    ASSERT_TRUE(TestPortal::ready(bus));
    BusAddress address(bus.address());

    auto answer = pick_folder({.title = "Open a folder"});
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->route, DialogRoute::Portal);
    EXPECT_FALSE(answer->path);
}

TEST(FileDialog, APortalFailureIsAnErrorNotAnotherDialog) {
    SessionBus bus;
    ASSERT_TRUE(bus.running());
    nuvra::test::TempDir root;
    TestPortal portal(bus, 2, "", "false", root.path() / "asked.txt");
    ASSERT_TRUE(TestPortal::ready(bus));
    BusAddress address(bus.address());

    auto answer = pick_folder({.title = "Open a folder"});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), "the desktop portal's dialog failed");
}

TEST(FileDialog, TheSaveDialogProposesTheNameFolderAndType) {
    SessionBus bus;
    ASSERT_TRUE(bus.running());
    nuvra::test::TempDir root;
    const fs::path chosen = root.path() / "out" / "scene one.ply";
    const fs::path record = root.path() / "asked.txt";
    TestPortal portal(bus, 0, file_uri(chosen), "false", record);
    ASSERT_TRUE(TestPortal::ready(bus));
    BusAddress address(bus.address());

    auto answer = pick_save_path(
        {.title = "Save", .start_folder = root.path(), .proposed_name = "clip.final.ply", .extension = "ply"});
    ASSERT_TRUE(answer) << answer.error().text();
    ASSERT_TRUE(answer->path);
    EXPECT_EQ(*answer->path, chosen);
    const std::string asked = nuvra::test::read_file_text(record);
    EXPECT_NE(asked.find("method=SaveFile"), std::string::npos) << asked;
    EXPECT_NE(asked.find("'current_name': <'clip.final.ply'>"), std::string::npos) << asked;
    EXPECT_NE(asked.find("'filters': <[('ply', [(uint32 0, '*.ply')])]>"), std::string::npos) << asked;
}

// Presses `key` in the dialog titled `title` on `display` until `stop` is set (the dialog may not
// take keys at once after it appears).
void press_in_dialog(const std::string& display, const std::string& title, const std::string& key,
                     const std::atomic<bool>& stop) {
    while (!stop) {
        auto found = nuvra::test::tool_output({"env", "DISPLAY=" + display, "xdotool", "search", "--name", title});
        if (found && !found->empty()) {
            const std::string id = found->substr(0, found->find('\n'));
            nuvra::test::run_tool({"env", "DISPLAY=" + display, "xdotool", "windowfocus", "--sync", id});
            nuvra::test::run_tool({"env", "DISPLAY=" + display, "xdotool", "key", key});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
}

bool have_program(const char* name) {
    return nuvra::test::tool_output({"sh", "-c", std::string("command -v ") + name}).has_value();
}

TEST(FileDialog, WithoutAPortalZenityAsks) {
    if (!have_program("zenity") || !have_program("xdotool")) GTEST_SKIP() << "zenity or xdotool is not installed";
    nuvra::test::XvfbSession x(1024, 768);
    ASSERT_TRUE(x.ok());
    SessionBus bus;  // a bus without a portal on it
    ASSERT_TRUE(bus.running());
    BusAddress address(bus.address());
    ::setenv("DISPLAY", x.display_name().c_str(), 1);
    nuvra::test::TempDir root;
    const fs::path start = root.path() / "start here";
    fs::create_directories(start);

    struct Case {
        const char* key;
        bool picked;
    };
    for (const Case c : {Case{"Return", true}, Case{"Escape", false}}) {
        SCOPED_TRACE(c.key);
        std::atomic<bool> stop{false};
        std::thread presser(press_in_dialog, x.display_name(), "Pick a test folder", c.key, std::cref(stop));
        auto answer = pick_folder({.title = "Pick a test folder", .start_folder = start});
        stop = true;
        presser.join();
        ASSERT_TRUE(answer) << answer.error().text();
        EXPECT_EQ(answer->route, DialogRoute::Zenity);
        if (c.picked) {
            ASSERT_TRUE(answer->path);
            EXPECT_EQ(*answer->path, start);
        } else {
            EXPECT_FALSE(answer->path);
        }
    }
    ::unsetenv("DISPLAY");
}

TEST(FileDialog, NeitherPortalNorZenityIsAClearError) {
    SessionBus bus;
    ASSERT_TRUE(bus.running());
    BusAddress address(bus.address());
    nuvra::test::TempDir empty;
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    auto answer = pick_folder({.title = "Open a folder"});
    ::setenv("PATH", saved_path.c_str(), 1);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, ErrorKind::Unsupported);
    EXPECT_EQ(answer.error().text(),
              "folder dialog: no dialog to show: the desktop portal is not running and zenity is not installed");
}

}  // namespace
}  // namespace nuvra::platform::shell_services::test
