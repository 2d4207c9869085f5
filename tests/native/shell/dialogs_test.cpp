// The dialog threads against a test portal on a private session bus: one native dialog at a time,
// the fixed save folder and the export target's folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "native/shell/dialogs.h"
#include "native/shell/shared_window_state.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/test_portal.h"

namespace nuvra::native::shell::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nuvra::test::file_uri;
using nuvra::test::SessionBus;
using nuvra::test::TestPortal;

struct PortalFixture {
    SessionBus bus;
    nuvra::test::TempDir root;
    fs::path record = root.path() / "asked.txt";
    std::optional<TestPortal> portal;

    PortalFixture(int code, const fs::path& answer) {
        portal.emplace(bus, code, file_uri(answer), "false", record);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    }
    ~PortalFixture() { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
};

bool wait_closed(const SharedWindowState& state) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (state.ui.native_dialog_open.load()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(Dialogs, TheFixedSaveFolderPickerStoresThePickOnlyWhenNoOtherDialogIsOpen) {
    nuvra::test::TempDir media;
    const fs::path current = media.path() / "current", picked = media.path() / "picked";
    fs::create_directories(current);
    fs::create_directories(picked);
    PortalFixture portal(0, picked);
    ASSERT_TRUE(TestPortal::ready(portal.bus));
    auto state = std::make_shared<SharedWindowState>();
    state->save_folders.save_folder_fixed.set(current);

    state->ui.native_dialog_open = true;  // another dialog is open: nothing is asked
    EXPECT_FALSE(spawn_folder_picker(state));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(portal.record));
    state->ui.native_dialog_open = false;

    ASSERT_TRUE(spawn_folder_picker(state));
    ASSERT_TRUE(wait_closed(*state));
    EXPECT_EQ(state->save_folders.save_folder_fixed.get(), picked);
    EXPECT_EQ(state->save_folders.save_folder_fixed_changes.load(), 1u);
    const std::string asked = nuvra::test::read_file_text(portal.record);
    EXPECT_NE(asked.find("'current_folder': <b'" + current.string() + "'>"), std::string::npos) << asked;
}

TEST(Dialogs, TheExportTargetStartsInTheFixedFolderAndRemembersWhereItSaved) {
    nuvra::test::TempDir media;
    const fs::path fixed = media.path() / "fixed", chosen = media.path() / "elsewhere" / "clip_sbs.mp4";
    fs::create_directories(fixed);
    struct Case {
        int code;
        std::optional<fs::path> answer;
    };
    for (const Case& c : {Case{1, std::nullopt}, Case{0, chosen}}) {
        PortalFixture portal(c.code, chosen);
        ASSERT_TRUE(TestPortal::ready(portal.bus));
        auto state = std::make_shared<SharedWindowState>();
        state->save_folders.save_folder = settings::SaveFolderMode::Fixed;
        state->save_folders.save_folder_fixed.set(fixed);
        std::promise<std::optional<fs::path>> answered;
        ASSERT_TRUE(open_export_target_dialog(
            state, {.title = "Export", .proposed_name = "clip_sbs.mp4", .extension = "mp4", .source = media.path() / "clip.mp4"},
            [&answered](std::optional<fs::path> target) { answered.set_value(std::move(target)); }));
        auto future = answered.get_future();
        ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(future.get(), c.answer);
        ASSERT_TRUE(wait_closed(*state));
        EXPECT_EQ(state->save_folders.save_folder_last.get(),
                  c.answer ? std::optional(chosen.parent_path()) : std::nullopt);
        const std::string asked = nuvra::test::read_file_text(portal.record);
        EXPECT_NE(asked.find("'current_folder': <b'" + fixed.string() + "'>"), std::string::npos) << asked;
        EXPECT_NE(asked.find("'current_name': <'clip_sbs.mp4'>"), std::string::npos) << asked;
    }
}

}  // namespace
}  // namespace nuvra::native::shell::test
