// Moving files to the freedesktop trash of a private data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/shell_services/shell_services.h"
#include "support/run_tool.h"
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

}  // namespace
}  // namespace nuvra::platform::shell_services::test
