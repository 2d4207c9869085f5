// The relaunch record's JSON, the relaunch file's life (write, read once, sweep) and the start of
// the new copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "launch/relaunch.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace nuvra::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

RelaunchRequest full_request() {
    Resume resume;
    resume.entries.push_back({"/media/a.mkv", "Clip \"A\"", MediaTitle{MediaTitleKind::Bluray, 3},
                              PlayRange{{1, 500}, Duration{90, 0}}});
    resume.entries.push_back({"https://h/v.m3u8", std::nullopt, std::nullopt, PlayRange{{0, 0}, std::nullopt}});
    resume.entries.push_back({"日本.mp4", std::nullopt, MediaTitle{MediaTitleKind::MatroskaEdition, 4294967295u},
                              std::nullopt});
    resume.index = 1;
    resume.position_100ns = -5;
    return {1234, resume};
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RelaunchRecord, WritesCompactJsonInTheRecordsKeyOrderAndReadsItBack) {
    const RelaunchRequest request = full_request();
    const auto text = relaunch_request_to_json(request);
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(text->substr(0, 89),
              R"({"previous_pid":1234,"resume":{"entries":[{"path":"/media/a.mkv","label":"Clip \"A\"","ti)");
    EXPECT_NE(text->find(R"("title":{"Bluray":3},"range":{"start":{"secs":1,"nanos":500},"end":{"secs":90,"nanos":0}})"),
              std::string::npos);
    EXPECT_NE(text->find(R"("index":1,"position_100ns":-5})"), std::string::npos);
    EXPECT_EQ(text->find_first_of("\n\t"), std::string::npos);
    EXPECT_EQ(text->find(": "), std::string::npos);
    EXPECT_EQ(relaunch_request_from_json(*text), request);

    EXPECT_EQ(relaunch_request_to_json({77, std::nullopt}), R"({"previous_pid":77,"resume":null})");
    EXPECT_EQ(relaunch_request_from_json(R"({"previous_pid":77,"resume":null})"), (RelaunchRequest{77, std::nullopt}));
}

TEST(RelaunchRecord, ReaderIsLenientWhereTheRecordAllows) {
    const auto read = relaunch_request_from_json(R"( { "resume" : { "index": 0, "extra": [1],
        "entries": [ ["a.mkv", null, {"BlurayTitle": 2}, [{"nanos": 1, "secs": 2}]] , {"path": "b"} ] },
        "unknown": {"x": 1} } )");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_FALSE(read->previous_pid);
    ASSERT_TRUE(read->resume);
    EXPECT_FALSE(read->resume->position_100ns);
    ASSERT_EQ(read->resume->entries.size(), 2u);
    EXPECT_EQ(read->resume->entries[0],
              (ResumeEntry{"a.mkv", std::nullopt, MediaTitle{MediaTitleKind::Bluray, 2}, PlayRange{{2, 1}, std::nullopt}}));
    EXPECT_EQ(read->resume->entries[1], (ResumeEntry{"b", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(relaunch_request_from_json("{}"), RelaunchRequest{});
}

TEST(RelaunchRecord, ReaderRefusesBrokenRecords) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {R"({"previous_pid":1,"previous_pid":2})", "duplicate field `previous_pid`"},
        {R"({"resume":{"entries":[{"path":"a","path":"b"}],"index":0}})", "duplicate field `path`"},
        {R"({"resume":{"entries":[]}})", "missing field `index`"},
        {R"({"resume":{"index":0}})", "missing field `entries`"},
        {R"({"resume":{"entries":[{"label":"x"}],"index":0}})", "missing field `path`"},
        {R"({"previous_pid":4294967296})", "previous_pid"},
        {R"({"previous_pid":-1})", "previous_pid"},
        {R"({"previous_pid":"1"})", "previous_pid"},
        {R"({"resume":{"entries":[],"index":0,"position_100ns":1.5}})", "position_100ns"},
        {R"({"resume":{"entries":[{"path":"a","title":{"Dvd":1,"Bluray":2}}],"index":0}})", "title"},
        {R"({"resume":{"entries":[{"path":"a","title":{"Vhs":1}}],"index":0}})", "Vhs"},
        {R"({"resume":{"entries":[{"path":"a","range":{"end":null}}],"index":0}})", "missing field `start`"},
        {"[1,2", "parse error"},
        {"5", "expected a relaunch request"},
    };
    for (const auto& [text, reason] : cases) {
        const auto read = relaunch_request_from_json(text);
        ASSERT_FALSE(read) << text;
        EXPECT_NE(read.error().text().find(reason), std::string::npos) << text << " -> " << read.error().text();
    }
}

TEST(RelaunchRecord, TextThatIsNotUtf8CannotBeEncoded) {
    RelaunchRequest request{1, Resume{{{"bad\xFF", std::nullopt, std::nullopt, std::nullopt}}, 0, std::nullopt}};
    const auto text = relaunch_request_to_json(request);
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().text().starts_with("encoding the request failed: ")) << text.error().text();
}

TEST(RelaunchFile, NamesFollowThePattern) {
    EXPECT_EQ(relaunch_file_name(42), "nuvra-relaunch-42.json");
    EXPECT_TRUE(is_relaunch_file_name("nuvra-relaunch-42.json"));
    EXPECT_TRUE(is_relaunch_file_name("nuvra-relaunch-.json"));
    EXPECT_FALSE(is_relaunch_file_name("nuvra-relaunch-42.txt"));
    EXPECT_FALSE(is_relaunch_file_name("Nuvra-relaunch-42.json"));
    EXPECT_FALSE(is_relaunch_file_name("nuvra-relaunch-\xFF.json"));
}

TEST(RelaunchFile, IsWrittenOwnerOnlyReadOnceAndRemoved) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "new" / "profile";
    const auto file = write_relaunch_file(folder, full_request());
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(*file, folder / "nuvra-relaunch-1234.json");
    EXPECT_EQ(fs::status(*file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A second write of the same name replaces the file, never writing through a planted link.
    fs::remove(*file);
    const fs::path victim = dir.path() / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, *file);
    ASSERT_TRUE(write_relaunch_file(folder, full_request()));
    EXPECT_EQ(read_text(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(*file));

    EXPECT_EQ(read_relaunch_file(*file), full_request());
    EXPECT_FALSE(fs::exists(*file));
    const auto again = read_relaunch_file(*file);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().text().starts_with("reading " + file->string() + " failed: ")) << again.error().text();
}

TEST(RelaunchFile, RefusesOtherNamesAndRemovesUnreadableRequests) {
    test::TempDir dir;
    const fs::path other = dir.path() / "settings.json";
    std::ofstream(other) << "{}";
    const auto refused = read_relaunch_file(other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), other.string() + " is not a request file; it is left as it is");
    EXPECT_TRUE(fs::exists(other));

    const fs::path broken = dir.path() / "nuvra-relaunch-9.json";
    std::ofstream(broken) << "{\"previous_pid\":";
    const auto unreadable = read_relaunch_file(broken);
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().text().starts_with("the request in " + broken.string() + " is unreadable: "));
    EXPECT_FALSE(fs::exists(broken));

    // A FIFO at the name would block a plain read until someone writes to it.
    const fs::path fifo = dir.path() / "nuvra-relaunch-10.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto refused_fifo = test::run_in_child(
        [&] {
            const auto read = read_relaunch_file(fifo);
            return !read && read.error().text() == "reading " + fifo.string() + " failed: not a regular file" ? 0 : 1;
        },
        5s);
    EXPECT_EQ(refused_fifo, std::optional<int>(0));
    EXPECT_FALSE(fs::exists(fifo));
}

TEST(RelaunchFile, SweepRemovesOnlyRelaunchFilesOlderThanSixtySeconds) {
    test::TempDir dir;
    const auto now = std::chrono::system_clock::now();
    auto make = [&](const std::string& name, std::chrono::seconds age) {
        const fs::path file = dir.path() / name;
        std::ofstream(file) << "{}";
        const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>((now - age).time_since_epoch());
        const timespec when{static_cast<time_t>(since_epoch.count() / 1'000'000'000),
                            static_cast<long>(since_epoch.count() % 1'000'000'000)};
        const timespec times[2] = {when, when};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        return file;
    };
    const auto old_file = make("nuvra-relaunch-1.json", 61s);
    const auto exactly_sixty = make("nuvra-relaunch-2.json", 60s);
    const auto fresh = make("nuvra-relaunch-3.json", 5s);
    const auto future = make("nuvra-relaunch-4.json", -3600s);
    const auto other = make("nuvra-relaunch-5.txt", 3600s);
    const auto settings = make("settings.json", 3600s);
    sweep_stale_relaunch_files(dir.path(), now);
    EXPECT_FALSE(fs::exists(old_file));
    for (const auto& kept : {exactly_sixty, fresh, future, other, settings}) EXPECT_TRUE(fs::exists(kept)) << kept;
    sweep_stale_relaunch_files(dir.path() / "missing", now);  // no folder: nothing happens
}

TEST(PendingRelaunch, IsTakenOnce) {
    EXPECT_FALSE(take_pending_relaunch());
    set_pending_relaunch(full_request());
    EXPECT_EQ(take_pending_relaunch(), full_request());
    EXPECT_FALSE(take_pending_relaunch());
    set_pending_relaunch({});
    clear_pending_relaunch();
    EXPECT_FALSE(take_pending_relaunch());
}

TEST(RelaunchStart, NewCopyGetsTheFileAndNotTheRestartVariables) {
    test::TempDir dir;
    const fs::path script = dir.path() / "copy.sh";
    const fs::path seen = dir.path() / "seen";
    std::ofstream(script) << "#!/bin/sh\necho \"$# ${NUVRA_RELAUNCH}|${NUVRA_RESTART_ON_ADAPTER-unset}|"
                             "${NUVRA_PERF_TEST_GPU-unset}\" > " << seen.string() << ".part\nmv "
                          << seen.string() << ".part " << seen.string() << "\n";
    fs::permissions(script, fs::perms::owner_all);
    setenv("NUVRA_RESTART_ON_ADAPTER", "1", 1);
    setenv("NUVRA_PERF_TEST_GPU", "1", 1);
    setenv("NUVRA_RELAUNCH", "old", 1);
    const fs::path file = dir.path() / "nuvra-relaunch-1.json";
    ASSERT_TRUE(start_relaunched_copy(script, file));
    unsetenv("NUVRA_RESTART_ON_ADAPTER");
    unsetenv("NUVRA_PERF_TEST_GPU");
    unsetenv("NUVRA_RELAUNCH");
    for (int i = 0; i < 200 && !fs::exists(seen); ++i) std::this_thread::sleep_for(25ms);
    EXPECT_EQ(read_text(seen), "0 " + file.string() + "|unset|unset\n");

    const auto failed = start_relaunched_copy(dir.path() / "missing-program", file);
    EXPECT_FALSE(failed);
}

TEST(RelaunchStart, FailedStartRemovesTheFileAndReportsTheError) {
    test::TempDir dir;
    setenv("NUVRA_PROFILE_DIR", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const auto result = relaunch({std::nullopt, std::nullopt}, dir.path() / "missing-program");
    EXPECT_FALSE(result);
    EXPECT_FALSE(fs::exists(dir.path() / relaunch_file_name(static_cast<std::uint32_t>(::getpid()))));
}

TEST(WaitForProcessExit, ReturnsWhenTheProcessEndsOrTheTimeRunsOut) {
    const pid_t child = fork();
    if (child == 0) {
        ::usleep(200 * 1000);
        _exit(0);
    }
    // A reaper stands in for the process's parent, so that the ended child disappears.
    std::thread reaper([child] { ::waitpid(child, nullptr, 0); });
    const auto start = std::chrono::steady_clock::now();
    wait_for_process_exit(child, 10s);
    const auto waited = std::chrono::steady_clock::now() - start;
    reaper.join();
    EXPECT_LT(waited, 5s);

    const pid_t sleeper = fork();
    if (sleeper == 0) {
        ::pause();
        _exit(0);
    }
    const auto before = std::chrono::steady_clock::now();
    wait_for_process_exit(sleeper, 300ms);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 250ms);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    wait_for_process_exit(sleeper, 10s);  // gone: returns at once
}

}  // namespace
}  // namespace nuvra::launch
