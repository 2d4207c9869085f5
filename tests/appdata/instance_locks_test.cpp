#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "appdata/instance_locks.h"
#include "logging/logging.h"
#include "support/temp_dir.h"

namespace nuvra::appdata {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A child process that claims an instance lock under `root`, reports its id through a pipe and
// then waits to be killed.
class LockHolderChild {
public:
    explicit LockHolderChild(const fs::path& root) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const auto lock = detail::claim_instance_lock(root);
            const std::string id = lock ? lock->id() + "\n" : "\n";
            if (::write(fds[1], id.data(), id.size()) != static_cast<ssize_t>(id.size())) ::_exit(2);
            while (true) ::pause();
        }
        ::close(fds[1]);
        char c;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') id_ += c;
        ::close(fds[0]);
    }
    ~LockHolderChild() { kill(); }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    const std::string& id() const { return id_; }

private:
    pid_t pid_ = -1;
    std::string id_;
};

class InstanceLocksTest : public testing::Test {
protected:
    static void SetUpTestSuite() { log::init_logging(); }
    fs::path folder() const { return dir_.path() / "instances"; }
    void touch(std::string_view name) const { std::ofstream(folder() / name).flush(); }
    TempDir dir_;
};

TEST_F(InstanceLocksTest, KilledHolderLeavesNoLockThatBlocksTheNextStart) {
    LockHolderChild child(dir_.path());
    ASSERT_FALSE(child.id().empty());
    const fs::path child_file = folder() / (child.id() + ".lock");
    EXPECT_TRUE(instance_lock_held(folder(), child.id()));  // alive: held, and the file stays
    EXPECT_TRUE(fs::exists(child_file));

    child.kill();
    EXPECT_TRUE(fs::exists(child_file));  // SIGKILL gave it no chance to clean up
    const auto next = detail::claim_instance_lock(dir_.path());
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(fs::exists(folder() / (next->id() + ".lock")));
    EXPECT_FALSE(fs::exists(child_file));  // the next start's sweep removed it
}

TEST_F(InstanceLocksTest, HeldCheckDeletesTheFileOfADeadInstanceOnly) {
    LockHolderChild alive(dir_.path());
    LockHolderChild dead(dir_.path());
    ASSERT_FALSE(alive.id().empty());
    ASSERT_FALSE(dead.id().empty());
    dead.kill();
    EXPECT_FALSE(instance_lock_held(folder(), dead.id()));
    EXPECT_FALSE(fs::exists(folder() / (dead.id() + ".lock")));
    EXPECT_TRUE(instance_lock_held(folder(), alive.id()));
    EXPECT_TRUE(fs::exists(folder() / (alive.id() + ".lock")));
    // An id without a lock file is not held, and asking creates nothing.
    EXPECT_FALSE(instance_lock_held(folder(), "abc-1-2"));
    EXPECT_FALSE(fs::exists(folder() / "abc-1-2.lock"));
}

TEST_F(InstanceLocksTest, SweepLeavesFilesThatAreNotLockFilesOfValidIds) {
    fs::create_directories(folder());
    const char* kept[] = {"notes.txt", ".lock", "g1.lock", "x.lock", "a b.lock", "a_b.lock", "12-ab.lockx"};
    for (const char* name : kept) touch(name);
    touch("1f-2e-3.lock");  // a valid id nobody holds: stale
    const auto lock = detail::claim_instance_lock(dir_.path());
    ASSERT_TRUE(lock.has_value());
    for (const char* name : kept) EXPECT_TRUE(fs::exists(folder() / name)) << name;
    EXPECT_FALSE(fs::exists(folder() / "1f-2e-3.lock"));
    EXPECT_TRUE(instance_lock_held(folder(), lock->id()));  // another description cannot take it
}

TEST_F(InstanceLocksTest, ClaimFailsCleanlyWithoutAUsableFolder) {
    EXPECT_FALSE(detail::claim_instance_lock(std::nullopt).has_value());
    std::ofstream(dir_.path() / "plain-file").flush();
    EXPECT_FALSE(detail::claim_instance_lock(dir_.path() / "plain-file").has_value());
    bool warned = false;
    for (const auto& line : log::read_log_ring())
        warned = warned || line.find("could not create the instance lock directory") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(InstanceLocksTest, LockPathAcceptsOnlyHexIds) {
    EXPECT_EQ(instance_lock_path("/x", "1a-B2-0"), fs::path("/x/1a-B2-0.lock"));
    for (std::string_view bad : {"", "1g", "a b", "a_b", "../a", "a/b", "x"})
        EXPECT_FALSE(instance_lock_path("/x", bad).has_value()) << bad;
}

TEST_F(InstanceLocksTest, UniqueIdsNamePidTimeAndCounter) {
    static const std::regex form("([0-9a-f]+)-([1-9a-f][0-9a-f]*)-(0|[1-9a-f][0-9a-f]*)");
    std::smatch first, second;
    const std::string a = make_unique_id(), b = make_unique_id();
    ASSERT_TRUE(std::regex_match(a, first, form)) << a;
    ASSERT_TRUE(std::regex_match(b, second, form)) << b;
    EXPECT_EQ(std::stoul(first[1], nullptr, 16), static_cast<unsigned long>(::getpid()));
    EXPECT_EQ(std::stoull(second[3], nullptr, 16), std::stoull(first[3], nullptr, 16) + 1);
}

TEST_F(InstanceLocksTest, CurrentInstanceIdIsClaimedOnceUnderTheAppDataRoot) {
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    const auto& id = current_instance_id();
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(&current_instance_id(), &id);
    const fs::path instances = dir_.path() / "Nuvra" / "instances";
    EXPECT_TRUE(fs::exists(instances / (*id + ".lock")));
    EXPECT_TRUE(instance_lock_held(instances, *id));
}

}  // namespace
}  // namespace nuvra::appdata
