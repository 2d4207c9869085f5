// Two processes saving different keys into one settings file at the same time: the sidecar lock
// serialises their read-merge-write cycles, so neither loses the other's keys. A settings file
// that is no regular file, or too large, stalls no reader; a holder that never lets go of the
// lock stalls no writer for longer than the lock's patience.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "appdata/appdata.h"
#include "core/lock_file.h"
#include "settings/internal/load.h"
#include "settings/internal/save.h"
#include "settings_test_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace nuvra::settings::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSaves = 60;

// Each process changes only its own key, `kSaves` times, as one writer thread would.
SettingsSnapshot step(int process, int round) {
    SettingsSnapshot settings;
    if (process == 0) settings.depth.inference_resolution = 1000 + static_cast<std::uint32_t>(round);
    else settings.depth.stills_inference_resolution = 2000 + static_cast<std::uint32_t>(round);
    return settings;
}

int run_saves(const fs::path& file, int process, int start_pipe) {
    char go = 0;
    if (::read(start_pipe, &go, 1) != 1) return 2;
    Json last_saved = written(SettingsSnapshot{});
    for (int round = 0; round < kSaves; ++round) {
        auto saved = internal::save_settings_merged(file, step(process, round), last_saved);
        if (!saved) return 3;
        last_saved = *saved;
    }
    return 0;
}

TEST(SettingsProcessTest, TwoProcessesSavingDifferentKeysBothKeepThem) {
    nuvra::test::TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    write_file(file, R"({"hdr_passthrough": true})");
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t children[2];
    for (int process = 0; process < 2; ++process) {
        children[process] = ::fork();
        ASSERT_GE(children[process], 0);
        if (children[process] == 0) _exit(run_saves(file, process, start[0]));
    }
    ASSERT_EQ(::write(start[1], "gg", 2), 2);  // both start at once
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ::close(start[0]);
    ::close(start[1]);

    const SettingsSnapshot loaded = internal::load_settings_from(file);
    EXPECT_EQ(loaded.depth.inference_resolution, 1000u + kSaves - 1);
    EXPECT_EQ(loaded.depth.stills_inference_resolution, 2000u + kSaves - 1);
    EXPECT_TRUE(loaded.display.hdr_passthrough) << "a key neither process changed stays";
}

// What stands at settings.json instead of a settings file of sane size.
struct OddFile {
    std::string what;
    std::function<void(const fs::path&)> make;
};

TEST(SettingsProcessTest, NoReaderWaitsForAFileThatIsNotARegularOne) {
    const OddFile odd_files[] = {
        {"a FIFO nobody writes to", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a file past the size cap",
         [](const fs::path& file) {
             write_file(file, "{}");
             fs::resize_file(file, appdata::kMaxAppdataFileBytes + 1);
         }},
    };
    for (const OddFile& odd : odd_files) {
        SCOPED_TRACE(odd.what);
        nuvra::test::TempDir dir;
        const fs::path file = dir.path() / "settings.json";
        odd.make(file);
        // The start-up's own read, the load and the save's read, each in a child that must end.
        const auto start_up = [&] { return internal::allow_multiple_instances_at(file) ? 1 : 0; };
        const auto load = [&] { return internal::load_settings_from(file) == SettingsSnapshot{} ? 0 : 1; };
        const auto save = [&] {
            SettingsSnapshot settings;
            settings.display.hdr_passthrough = true;
            return internal::save_settings_merged(file, settings, written(SettingsSnapshot{})) ? 0 : 1;
        };
        EXPECT_EQ(nuvra::test::run_in_child(start_up, std::chrono::seconds(5)), std::optional<int>(0));
        EXPECT_EQ(nuvra::test::run_in_child(load, std::chrono::seconds(5)), std::optional<int>(0));
        EXPECT_EQ(nuvra::test::run_in_child(save, std::chrono::seconds(5)), std::optional<int>(0));
        EXPECT_EQ(Json::parse(read_file(file)), Json::parse(R"({"hdr_passthrough": true})"));
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / "settings.json.bad"))) << "the odd file is kept";
    }
}

TEST(SettingsProcessTest, ASaveGivesUpOnALockHeldForTooLong) {
    nuvra::test::TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    auto holder = lock_sidecar_file(file);  // another process's hold, as far as the child can tell
    ASSERT_TRUE(holder);
    const auto save = [&] {
        SettingsSnapshot settings;
        settings.display.hdr_passthrough = true;
        const auto saved = internal::save_settings_merged(file, settings, written(SettingsSnapshot{}));
        return !saved && saved.error().text().find("another process held it for longer than") != std::string::npos
                   ? 0 : 1;
    };
    EXPECT_EQ(nuvra::test::run_in_child(save, kSidecarLockPatience + std::chrono::seconds(5)), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace nuvra::settings::test
