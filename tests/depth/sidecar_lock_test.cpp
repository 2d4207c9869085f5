#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <chrono>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "depth/sidecar_lock.h"
#include "support/temp_dir.h"

namespace nuvra::depth {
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
    std::optional<SidecarLock> first(*lock_sidecar_file(target));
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
    std::optional<SidecarLock> held(*lock_sidecar_file(target));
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

}  // namespace
}  // namespace nuvra::depth
