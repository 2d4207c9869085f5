// Moving files to the freedesktop trash of a private data folder; the launcher button's progress on
// a private session bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <gio/gio.h>

#include <chrono>
#include <thread>

#include "platform/shell_services/shell_services.h"
#include "support/run_tool.h"
#include "support/session_bus.h"
#include "support/temp_dir.h"

namespace nuvra::platform::shell_services::test {
namespace {

namespace fs = std::filesystem;

// The trash lives under XDG_DATA_HOME, which GIO reads once per process: it is set before any test.
class PrivateDataHome : public ::testing::Environment {
public:
    void SetUp() override { ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1); }
    nuvra::test::TempDir root;
};
PrivateDataHome* const data_home =
    static_cast<PrivateDataHome*>(::testing::AddGlobalTestEnvironment(new PrivateDataHome));

TEST(ShellServices, AFileMovedToTheRecycleBinLandsInTheTrashWithItsInfo) {
    const fs::path folder = data_home->root.path() / "media";
    fs::create_directories(folder);
    const fs::path file = folder / "clip one.mkv";
    nuvra::test::write_file(file, "frames");

    auto outcome = move_to_recycle_bin(file.string());
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(*outcome, RecycleOutcome::Recycled);
    EXPECT_FALSE(fs::exists(file));
    const fs::path trash = data_home->root.path() / "data" / "Trash";
    EXPECT_EQ(nuvra::test::read_file_text(trash / "files" / "clip one.mkv"), "frames");
    const std::string info = nuvra::test::read_file_text(trash / "info" / "clip one.mkv.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
    EXPECT_NE(info.find("Path=" + (folder / "clip%20one.mkv").string()), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;

    // The same name again is kept beside the first, not over it.
    nuvra::test::write_file(file, "other frames");
    ASSERT_TRUE(move_to_recycle_bin(file.string()));
    EXPECT_EQ(nuvra::test::read_file_text(trash / "files" / "clip one.mkv"), "frames");
    EXPECT_EQ(std::distance(fs::directory_iterator(trash / "files"), fs::directory_iterator()), 2);
}

TEST(ShellServices, AMissingFileIsAnError) {
    auto outcome = move_to_recycle_bin((data_home->root.path() / "gone.mkv").string());
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().text().starts_with("move to recycle bin: ")) << outcome.error().text();
}

void on_update(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer seen) {
    gchar* text = g_variant_print(parameters, FALSE);
    static_cast<std::vector<std::string>*>(seen)->push_back(text);
    g_free(text);
}

TEST(ShellServices, LauncherProgressReachesTheSessionBus) {
    nuvra::test::SessionBus bus;
    ASSERT_TRUE(bus.running());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    GError* error = nullptr;
    GDBusConnection* listener = g_dbus_connection_new_for_address_sync(
        bus.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(listener) << error->message;
    std::vector<std::string> seen;
    g_dbus_connection_signal_subscribe(listener, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_update, &seen, nullptr);
    // A round trip, so that the bus has the listener's match rule before anything is sent.
    GVariant* id = g_dbus_connection_call_sync(listener, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                               "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (id) g_variant_unref(id);

    auto entry = LauncherEntry::open("application://nuvra.desktop");
    ASSERT_TRUE(entry) << entry.error().text();
    ASSERT_TRUE((*entry)->update(0.25, false));
    ASSERT_TRUE((*entry)->update(std::nullopt, true));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    g_object_unref(listener);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "('application://nuvra.desktop', {'progress': <0.25>, 'progress-visible': <true>, 'urgent': <false>})");
    EXPECT_EQ(seen[1], "('application://nuvra.desktop', {'progress': <0.0>, 'progress-visible': <false>, 'urgent': <true>})");
}

}  // namespace
}  // namespace nuvra::platform::shell_services::test
