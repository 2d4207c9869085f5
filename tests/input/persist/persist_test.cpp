// Per-file records on real files: the extended attribute, the side file, commits of each group,
// and a file system that refuses extended attributes (a ramfs mounted in a private namespace).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>

#include "input/persist/persist.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::persist {
namespace {

namespace fs = std::filesystem;
using settings::PerFileStorage;
using test::read_file_text;
using test::write_file;

bool has_xattr(const fs::path& file) { return getxattr(file.c_str(), kXattrName, nullptr, 0) >= 0; }

class PerFile : public ::testing::Test {
protected:
    void SetUp() override { write_file(movie(), "not really a movie"); }
    fs::path movie() const { return dir_.path() / "movie.mkv"; }
    fs::path side() const { return dir_.path() / "movie.mkv.xmp"; }
    test::TempDir dir_;
};

TEST_F(PerFile, ConvergenceGoesToTheAttributeAndBackToDefaultRemovesIt) {
    test::LogCapture log;
    commit_convergence(movie(), PerFileStorage::AttachedToFile, 0.03f, 0.0f, {});
    EXPECT_TRUE(has_xattr(movie()));
    EXPECT_FALSE(fs::exists(side()));
    auto found = read_attached_override(movie());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, OverrideSource::AttachedToFile);
    EXPECT_EQ(found->second.convergence, 0.03f);

    commit_convergence(movie(), PerFileStorage::AttachedToFile, 0.00002f, 0.0f, {});
    EXPECT_FALSE(has_xattr(movie()));
    EXPECT_FALSE(read_attached_override(movie()));
    EXPECT_TRUE(log.has("persist: cleared convergence at " + movie().string() +
                        " (mode=AttachedToFile, field=Shift, value=0.0000, baseline=0.0000)"));
}

TEST_F(PerFile, SideFileModeWritesTheSideFileAndClearsTheAttributeCopy) {
    ASSERT_TRUE(write_ads(movie(), FileOverrides{.convergence = 0.1f, .edit_stack = "edits"}));
    commit_convergence(movie(), PerFileStorage::XmpSidecar, 0.5f, 0.0f,
                       {.kind = ConvergenceField::Kind::ScreenPlane, .follows = true});
    EXPECT_FALSE(has_xattr(movie()));
    auto found = read_attached_override(movie());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, OverrideSource::XmpSidecar);
    EXPECT_EQ(found->second, (FileOverrides{.screen_plane = 0.5f, .screen_plane_follows = true, .edit_stack = "edits"}));
    // The side file was written beside the movie and nothing else was left there.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"movie.mkv", "movie.mkv.xmp"}));
}

TEST_F(PerFile, ARecordTooLargeForAnAttributeFallsBackToTheSideFile) {
    // Attribute values are limited by the kernel (64 KiB) and often by the file system (a block).
    ASSERT_TRUE(write_sidecar(movie(), FileOverrides{.edit_stack = std::string(100'000, 'e')}));
    commit_convergence(movie(), PerFileStorage::AttachedToFile, 0.2f, 0.0f, {});
    EXPECT_FALSE(has_xattr(movie()));
    auto found = read_attached_override(movie());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, OverrideSource::XmpSidecar);  // not deleted as a stale copy
    EXPECT_EQ(found->second.convergence, 0.2f);
    EXPECT_EQ(found->second.edit_stack->size(), 100'000u);
}

TEST_F(PerFile, AttributeWinsAndABrokenOneLetsTheSideFileThrough) {
    ASSERT_TRUE(write_sidecar(movie(), FileOverrides{.rotation = 90.0f}));
    ASSERT_TRUE(write_ads(movie(), FileOverrides{.rotation = 180.0f}));
    EXPECT_EQ(read_attached_override(movie())->second.rotation, 180.0f);

    test::LogCapture log;
    const std::string broken = "<x><nuvra:Rotation>1</x>";
    ASSERT_EQ(setxattr(movie().c_str(), kXattrName, broken.data(), broken.size(), 0), 0);
    auto found = read_attached_override(movie());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, OverrideSource::XmpSidecar);
    EXPECT_EQ(found->second.rotation, 90.0f);
    EXPECT_TRUE(log.has("persist: attached-override read failed: xmp: xml parse: "));
}

TEST_F(PerFile, SideFileSizeIsCheckedBeforeItIsReadAndLinksAreNotFollowed) {
    test::LogCapture log;
    write_file(side(), "");
    fs::resize_file(side(), kMostXmpBytes + 1);
    EXPECT_FALSE(read_attached_override(movie()));
    EXPECT_TRUE(log.has("persist: override for " + movie().string() + " is 33554433 bytes, past the 33554432 byte cap; ignored"));
    fs::remove(side());

    // A link planted at the side file's name is not read through, and a write replaces the link
    // instead of writing into its target.
    write_file(dir_.path() / "elsewhere.txt", "keep me");
    fs::create_symlink(dir_.path() / "elsewhere.txt", side());
    EXPECT_FALSE(read_attached_override(movie()));
    EXPECT_TRUE(log.has("persist: sidecar read failed: read sidecar " + side().string()));
    ASSERT_TRUE(write_sidecar(movie(), FileOverrides{.swap_eyes = true}));
    EXPECT_EQ(read_file_text(dir_.path() / "elsewhere.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(side()));
    EXPECT_EQ(read_attached_override(movie())->second.swap_eyes, true);
}

TEST_F(PerFile, GroupsChangeOnlyTheirFields) {
    ASSERT_TRUE(write_ads(movie(), FileOverrides{.convergence = 0.1f, .eye_vertical_align = 2.0f, .edit_stack = "e"}));
    commit_view_override(movie(), PerFileStorage::AttachedToFile,
                         {.eye_gap_lines = 4, .subtitle_offset_ms = -250,
                          .backdrop = settings::TransparencyBackdrop::White});
    EXPECT_EQ(read_attached_override(movie())->second,
              (FileOverrides{.convergence = 0.1f, .eye_gap_lines = 4, .subtitle_offset_ms = -250,
                             .backdrop = settings::TransparencyBackdrop::White, .edit_stack = "e"}));

    // Levelling below 0.05 degrees is not stored; just above it is.
    commit_orientation(movie(), PerFileStorage::AttachedToFile, {0, 0, 0, 0.99999994f}, 0.0f);
    EXPECT_EQ(read_attached_override(movie())->second.level_turn, std::nullopt);
    commit_orientation(movie(), PerFileStorage::AttachedToFile, {0, 0, 0.00049f, 0.9999999f}, 0.0f);
    EXPECT_TRUE(read_attached_override(movie())->second.level_turn.has_value());
    EXPECT_EQ(read_attached_override(movie())->second.rotation, std::nullopt);

    commit_splat_lens(movie(), PerFileStorage::AttachedToFile,
                      {.aperture = 1.4f, .is_antialiased = true, .lens = settings::LensCharacter::Swirl});
    EXPECT_EQ(read_attached_override(movie())->second.splat_antialiased, true);
    commit_splat_lens(movie(), PerFileStorage::AttachedToFile, {.aperture = 1.4f});
    const auto record = read_attached_override(movie())->second;
    EXPECT_EQ(record.splat_antialiased, std::nullopt);
    EXPECT_EQ(record.splat_lens, std::nullopt);
    EXPECT_EQ(record.splat_aperture, 1.4f);
}

TEST_F(PerFile, PathsThatNameNoPlainFileAndModesThatStoreNothing) {
    test::LogCapture log;
    commit_convergence(movie(), PerFileStorage::Off, 0.3f, 0.0f, {});
    commit_convergence(movie(), PerFileStorage::FilenameSuffix, 0.3f, 0.0f, {});
    EXPECT_FALSE(has_xattr(movie()));
    EXPECT_FALSE(fs::exists(side()));
    EXPECT_FALSE(log.has("persist:"));

    ASSERT_TRUE(test::run_tool({"zip", "-X", "clips.zip", "movie.mkv"}, dir_.path()));
    const fs::path member = dir_.path() / "clips.zip" / "movie.mkv";
    commit_convergence(member, PerFileStorage::AttachedToFile, 0.3f, 0.0f, {});
    EXPECT_TRUE(log.has("persist: left convergence at " + member.string()));
    EXPECT_FALSE(has_xattr(dir_.path() / "clips.zip"));
    EXPECT_FALSE(read_attached_override(member));
    EXPECT_FALSE(read_attached_override("https://example.com/movie.mkv"));
}

// Runs `body` in a child process that sees a fresh ramfs (which takes no extended attributes) at
// `folder`; gives its exit code, or nothing when this machine does not allow the mount.
std::optional<int> in_ramfs(const fs::path& folder, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", folder.c_str(), "ramfs", 0, nullptr) != 0) {
            _exit(77);
        }
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 1000;
    if (WEXITSTATUS(status) == 77) return std::nullopt;
    return WEXITSTATUS(status);
}

TEST(PerFileOnAFileSystemWithoutAttributes, SideFileThenSessionRecordAndOneNotice) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "ramfs";
    fs::create_directory(folder);
    const auto code = in_ramfs(folder, [&]() -> int {
        const fs::path movie = folder / "movie.mkv";
        write_file(movie, "m");
        int notices = 0;
        PerFileStore store([&](const PersistNotice&) { ++notices; });
        // The attribute is refused, so the side file takes the record.
        store.commit_convergence(movie, PerFileStorage::AttachedToFile, 0.25f, 0.0f, {});
        if (has_xattr(movie) || !fs::exists(folder / "movie.mkv.xmp")) return 2;
        auto found = read_attached_override(movie);
        if (!found || found->first != OverrideSource::XmpSidecar || found->second.convergence != 0.25f) return 3;
        if (notices != 0) return 4;
        // Back to the default: the side file goes.
        store.commit_convergence(movie, PerFileStorage::AttachedToFile, 0.0f, 0.0f, {});
        if (fs::exists(folder / "movie.mkv.xmp")) return 5;

        // Neither store takes the record: it lives for the session and is shown once.
        const fs::path blocked = folder / "blocked.mkv";
        write_file(blocked, "b");
        fs::create_directory(folder / "blocked.mkv.xmp");
        store.commit_convergence(blocked, PerFileStorage::AttachedToFile, 0.4f, 0.0f, {});
        if (notices != 1) return 6;
        const auto kept = store.read(blocked);
        if (!kept || kept->convergence != 0.4f) return 7;
        store.commit_view_override(blocked, PerFileStorage::AttachedToFile, {.eye_gap_lines = 2});
        if (notices != 1) return 8;
        const auto both = store.read(blocked);
        if (!both || both->convergence != 0.4f || both->eye_gap_lines != 2) return 9;
        return 0;
    });
    if (!code) GTEST_SKIP() << "this machine allows no private ramfs mount";
    EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace nuvra::input::persist
