#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "appdata/appdata.h"
#include "appdata/instance_locks.h"
#include "depth/attempt_store.h"
#include "test_folder.h"

namespace nuvra::depth {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TestFolder;
using testing::write_text;

// Instance locks live under the app-data folder: give this test process one of its own before
// anything asks for it.
const fs::path& config_home() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "nuvra-attempts-XXXXXX").string();
        const fs::path made = ::mkdtemp(pattern.data());
        ::setenv("XDG_CONFIG_HOME", made.c_str(), 1);
        return made;
    }();
    return folder;
}
const bool kConfigHomeSet = !config_home().empty();

// Another running copy of the program: a child process holding an instance lock of its own. It
// records an attempt, tells the parent, and waits until the parent closes the pipe or kills it.
class OtherCopy {
public:
    OtherCopy(const fs::path& store, std::string_view key, std::string_view model, std::uint32_t size) {
        int ready[2], hold[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(hold), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            auto lock = appdata::detail::claim_instance_lock(appdata::appdata_root());
            if (!lock) ::_exit(2);
            detail::record_session_attempt_at(store, lock->id(), key, model, size);
            const std::string id = lock->id();
            (void)!::write(ready[1], id.data(), id.size());
            ::close(ready[1]);
            char byte;
            (void)!::read(hold[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        char buffer[128];
        const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
        ::close(ready[0]);
        if (got > 0) id_.assign(buffer, static_cast<std::size_t>(got));
    }
    ~OtherCopy() { crash(); }

    // Ends the copy the hard way: nothing of it gets to clear its attempt.
    void crash() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(hold_);
        pid_ = -1;
    }
    const std::string& id() const { return id_; }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    std::string id_;
};

class AttemptStoreTest : public ::testing::Test {
protected:
    fs::path store() const { return folder_ / "depth-vram.json"; }
    nlohmann::json document() const { return nlohmann::json::parse(read_text(store())); }
    bool refused(std::string_view key, std::string_view attempt) const {
        return detail::has_unfinished_attempt_at(store(), own_, key, attempt);
    }

    TestFolder folder_;
    const std::optional<std::string> own_ = "0aa-own";
};

TEST_F(AttemptStoreTest, RecordThenClearLeavesTheEmptyObjectAndTheLockFile) {
    ASSERT_TRUE(kConfigHomeSet);
    detail::record_session_attempt_at(store(), own_, "10de:2684", "da-v2-small-fp16", 364);
    detail::record_session_attempt_at(store(), own_, "10de:2684", "da-v2-small-fp16", 518);  // replaces
    EXPECT_EQ(read_text(store()),
              "{\n  \"attempts\": {\n    \"10de:2684\": {\n      \"0aa-own\": \"da-v2-small-fp16@518\"\n    }\n  }\n}");
    EXPECT_FALSE(refused("10de:2684", "da-v2-small-fp16@518"));  // this copy's own attempt is in progress

    detail::clear_session_attempt_at(store(), own_, "10de:2684");
    EXPECT_EQ(read_text(store()), "{}");
    EXPECT_TRUE(fs::exists(folder_ / "depth-vram.json.lock"));
    EXPECT_FALSE(fs::exists(folder_ / "depth-vram.json.part"));

    detail::record_session_attempt_at(store(), own_, "", "da-v2-small-fp16", 518);  // no device: nothing
    EXPECT_EQ(read_text(store()), "{}");
}

TEST_F(AttemptStoreTest, AnAttemptLeftByACrashedCopyIsRefusedUntilRetry) {
    OtherCopy crashed(store(), "cpu", "belmara-fp32", 512);
    OtherCopy running(store(), "cpu", "midas-v21-small", 256);
    ASSERT_FALSE(crashed.id().empty());
    ASSERT_FALSE(running.id().empty());
    const fs::path crashed_lock = config_home() / "Nuvra" / "instances" / (crashed.id() + ".lock");
    ASSERT_TRUE(fs::exists(crashed_lock));

    // Both copies still run: their attempts are in progress, not failures, and a clear leaves them.
    EXPECT_FALSE(refused("cpu", "belmara-fp32@512"));
    detail::record_session_attempt_at(store(), own_, "cpu", "da-v2-base-fp16", 252);
    detail::clear_session_attempt_at(store(), own_, "cpu");
    EXPECT_EQ(document()["attempts"]["cpu"].size(), 2u);

    crashed.crash();
    EXPECT_TRUE(refused("cpu", "belmara-fp32@512"));
    EXPECT_FALSE(refused("cpu", "belmara-fp32@384"));      // another size
    EXPECT_FALSE(refused("1002:73bf", "belmara-fp32@512"));  // another device
    EXPECT_FALSE(refused("cpu", "midas-v21-small@256"));    // its copy still runs

    // Retry: the dead copy's attempt and its instance lock file go; the running copy's stays.
    detail::clear_session_attempt_at(store(), own_, "cpu");
    EXPECT_FALSE(refused("cpu", "belmara-fp32@512"));
    EXPECT_FALSE(fs::exists(crashed_lock));
    EXPECT_EQ(document()["attempts"]["cpu"],
              nlohmann::json::object({{running.id(), "midas-v21-small@256"}}));
}

TEST_F(AttemptStoreTest, OlderAndDamagedFormsReadAsAttemptsOfEndedCopiesOrNone) {
    write_text(store(), R"({"attempts": {"cpu": "lotus-depth-d@512", "gpu": {"x": 1, "beef": "m@1"}}, "other": 1})");
    EXPECT_TRUE(refused("cpu", "lotus-depth-d@512"));  // a plain string is an attempt of no running copy
    const auto entries = attempt_entries(read_attempts_map(store())["gpu"]);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].instance_id, "beef");

    detail::clear_session_attempt_at(store(), own_, "cpu");  // rewrites the file, but not the "gpu" entry
    EXPECT_EQ(document(), nlohmann::json::parse(R"({"attempts": {"gpu": {"beef": "m@1", "x": 1}}})"));

    write_text(store(), "\xEF\xBB\xBF{}");  // a byte-order mark makes the store unreadable
    EXPECT_TRUE(read_attempts_map(store()).empty());
    write_text(store(), "not json");
    detail::record_session_attempt_at(store(), own_, "cpu", "m", 7);
    EXPECT_EQ(document(), nlohmann::json::parse(R"({"attempts": {"cpu": {"0aa-own": "m@7"}}})"));
}

}  // namespace
}  // namespace nuvra::depth
