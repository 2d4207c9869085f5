// Lock files: the sidecar lock of shared state files, and the lock modes and open options.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <chrono>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/lock_file.h"
#include "support/temp_dir.h"

namespace nuvra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SidecarLockTest, CreatesOwnerOnlyLockFileBesideTarget) {
    test::TempDir dir;
    const fs::path target = dir.path() / "settings.json";
    {
        auto lock = lock_sidecar_file(target);
        ASSERT_TRUE(lock) << lock.error().text();
        EXPECT_TRUE(fs::exists(dir.path() / "settings.json.lock"));
        EXPECT_FALSE(fs::exists(target));
        struct stat info {};
        ASSERT_EQ(::stat((dir.path() / "settings.json.lock").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_TRUE(fs::exists(dir.path() / "settings.json.lock")) << "the lock file is never deleted";
}

// A link planted at "<file>.lock" would make every save create or lock a file elsewhere.
TEST(SidecarLockTest, ALinkAtTheLockNameIsRefusedAndNothingIsCreatedThroughIt) {
    test::TempDir dir;
    const fs::path target = dir.path() / "settings.json", elsewhere = dir.path() / "elsewhere";
    fs::create_symlink(elsewhere, dir.path() / "settings.json.lock");
    const auto lock = lock_sidecar_file(target);
    ASSERT_FALSE(lock);
    EXPECT_TRUE(lock.error().text().starts_with("cannot open " + target.string() + ".lock: ")) << lock.error().text();
    EXPECT_FALSE(fs::exists(elsewhere));
}

TEST(SidecarLockTest, WaitsForAnotherHolderOnlyAsLongAsItsPatience) {
    test::TempDir dir;
    const fs::path target = dir.path() / "settings.json";
    auto held = lock_sidecar_file(target);
    ASSERT_TRUE(held);
    const auto start = std::chrono::steady_clock::now();
    const auto waited = lock_sidecar_file(target, 200ms);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().kind, ErrorKind::TimedOut);
    EXPECT_EQ(waited.error().text(),
              "cannot lock " + target.string() + ".lock: another process held it for longer than 200 ms");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    held->unlock();
    EXPECT_TRUE(lock_sidecar_file(target, 200ms));
}

TEST(SidecarLockTest, MissingFolderIsAnErrorNamingTheLockFile) {
    test::TempDir dir;
    auto lock = lock_sidecar_file(dir.path() / "absent" / "settings.json");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, ErrorKind::NotFound);
    EXPECT_NE(lock.error().text().find("settings.json.lock"), std::string::npos);
}

TEST(SidecarLockTest, SecondHolderInTheSameProcessWaitsForRelease) {
    test::TempDir dir;
    const fs::path target = dir.path() / "state.json";
    std::optional<LockFile> first(*lock_sidecar_file(target));
    std::atomic<bool> second_holds{false};
    std::thread waiter([&] {
        auto second = lock_sidecar_file(target);
        ASSERT_TRUE(second);
        second_holds = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second_holds.load());
    first.reset();
    waiter.join();
    EXPECT_TRUE(second_holds.load());
}

TEST(SidecarLockTest, AnotherProcessIsExcludedUntilRelease) {
    test::TempDir dir;
    const fs::path target = dir.path() / "state.json";
    int locked_pipe[2];
    ASSERT_EQ(::pipe(locked_pipe), 0);
    // Fork before locking: a child would otherwise inherit the parent's lock with its descriptor.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 0;
        if (::read(locked_pipe[0], &byte, 1) != 1) _exit(2);
        auto lock = lock_sidecar_file(target);
        // Granted only after the parent released it, which it does after writing the marker.
        _exit(lock && fs::exists(dir.path() / "released") ? 0 : 1);
    }
    std::optional<LockFile> held(*lock_sidecar_file(target));
    ASSERT_EQ(::write(locked_pipe[1], "x", 1), 1);
    std::this_thread::sleep_for(100ms);
    { std::ofstream(dir.path() / "released") << "x"; }
    held.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(locked_pipe[0]);
    ::close(locked_pipe[1]);
}

// Shared holders coexist; an exclusive one excludes and is excluded, across open files of one
// process just as across processes.
TEST(LockFileTest, SharedAndExclusiveHoldersExcludeEachOtherByOpenFile) {
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "x.lock";
    auto a = LockFile::open(file), b = LockFile::open(file);
    ASSERT_TRUE(a && b);
    struct Step {
        LockMode held, wanted;
        bool granted;
    };
    for (const Step step : {Step{LockMode::Shared, LockMode::Shared, true}, Step{LockMode::Shared, LockMode::Exclusive, false},
                            Step{LockMode::Exclusive, LockMode::Shared, false}, Step{LockMode::Exclusive, LockMode::Exclusive, false}}) {
        ASSERT_TRUE(a->lock(step.held));
        EXPECT_EQ(*b->try_lock(step.wanted), step.granted);
        const auto until = std::chrono::steady_clock::now() + 30ms;
        EXPECT_EQ(*b->lock_until(step.wanted, until), step.granted);
        if (!step.granted) {
            EXPECT_GE(std::chrono::steady_clock::now(), until);
        }
        b->unlock();
        a->unlock();
    }
}

TEST(LockFileTest, OptionsRefuseExistingFilesLinksAndMissingFiles) {
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "x.lock", link = dir.path() / "link.lock";
    EXPECT_EQ(LockFile::open(file, {.create = false}).error().kind, ErrorKind::NotFound);
    ASSERT_TRUE(LockFile::open(file, {.must_be_new = true}));
    EXPECT_FALSE(LockFile::open(file, {.must_be_new = true}));
    std::filesystem::create_symlink(file, link);
    EXPECT_FALSE(LockFile::open(link)) << "a link at a lock file's name is refused unless asked for";
    EXPECT_TRUE(LockFile::open(link, {.follow_links = true}));

    auto held = LockFile::open(file);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->is_still_at(file));
    std::filesystem::remove(file);
    EXPECT_FALSE(held->is_still_at(file));
    { std::ofstream(file) << "another file"; }
    EXPECT_FALSE(held->is_still_at(file));
}

}  // namespace
}  // namespace nuvra
