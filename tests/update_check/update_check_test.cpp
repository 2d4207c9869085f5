// The update check: version order, the once-a-day rule, the cache file and what an answer leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "update_check/update_check.h"

namespace nuvra::update_check::test {
namespace {

using namespace std::chrono_literals;

TEST(UpdateCheck, VersionsCompareByNumbersThenSuffix) {
    EXPECT_EQ(parse_release_version("4.2.0"), (ReleaseVersion{4, 2, 0, false}));
    EXPECT_EQ(parse_release_version(" 4.3.0-beta.1"), (ReleaseVersion{4, 3, 0, true}));
    EXPECT_EQ(parse_release_version("4.3.0+build7"), (ReleaseVersion{4, 3, 0, true}));
    for (const char* bad : {"4.3", "v4.3.0", "4.3.0.1", "4..0", "4.3.x", "4.3.4294967296", ""})
        EXPECT_FALSE(parse_release_version(bad)) << bad;

    struct Case {
        const char *running, *offered;
        bool newer;
    };
    for (const Case& c : std::initializer_list<Case>{{"4.2.0", "4.2.0", false},
                                                     {"4.2.0", "4.2.1", true},
                                                     {"4.2.0-rc1", "4.2.0", true},
                                                     {"4.2.0", "4.2.0-hotfix", false},
                                                     {"4.2.0-rc1", "4.2.0-rc2", false},
                                                     {"4.9.0", "4.10.0", true},
                                                     {"5.0.0", "4.99.99", false}})
        EXPECT_EQ(is_newer_release(*parse_release_version(c.offered), *parse_release_version(c.running)), c.newer)
            << c.running << " -> " << c.offered;
}

TEST(UpdateCheck, AskedAtMostOnceADay) {
    const std::uint64_t now = 1'800'000'000;
    EXPECT_TRUE(check_due(0, now));
    EXPECT_FALSE(check_due(now - 23 * 3600, now));
    EXPECT_TRUE(check_due(now - 24 * 3600, now));
    EXPECT_TRUE(check_due(now + 60, now));  // the clock was set back
    EXPECT_FALSE(check_due(now, now));
}

TEST(UpdateCheck, CacheFileRoundTripsAndRefusesBadForms) {
    const UpdateCache cache{1'700'000'000, "4.3.0", "https://example.com/\"d\""};
    const std::string text = render_update_cache(cache);
    EXPECT_EQ(text, "{\n  \"last_check_ts\": 1700000000,\n  \"latest_version\": \"4.3.0\",\n"
                    "  \"download_url\": \"https://example.com/\\\"d\\\"\"\n}");
    EXPECT_EQ(read_update_cache(text), cache);
    EXPECT_EQ(read_update_cache(R"({"latest_version": null, "other": [1]})"), UpdateCache{});
    EXPECT_EQ(read_update_cache(R"({"last_check_ts": 5})").last_check_ts, 5u);
    for (const char* bad : {"\xEF\xBB\xBF{\"last_check_ts\": 5}", "{\"last_check_ts\": 5, \"last_check_ts\": 6}",
                            "{\"last_check_ts\": -5}", "{\"last_check_ts\": 5.0}", "{\"last_check_ts\": 5} x",
                            "{\"last_check_ts\": 5, \"latest_version\": 4}"})
        EXPECT_EQ(read_update_cache(bad), UpdateCache{}) << bad;
}

TEST(UpdateCheck, WhatAnAnswerLeavesInTheCache) {
    const UpdateCache cached{1, "4.3.0", "https://old"};
    const std::string notes = "https://server/release-notes/";
    struct Case {
        const char* what;
        const char* answer;
        std::optional<std::string> version, url;
    };
    const std::vector<Case> cases{
        {"newer with https", R"({"version": "4.4.0", "url": "https://dl/4.4"})", "4.4.0", "https://dl/4.4"},
        {"newer with http", R"({"version": "4.4.0", "url": "http://dl/4.4"})", "4.4.0", notes},
        {"newer without address", R"({"version": "4.4.0"})", "4.4.0", notes},
        {"the same version", R"({"version": "4.2.0", "url": "https://dl"})", std::nullopt, std::nullopt},
        {"no version", R"({"url": "https://dl"})", "4.3.0", "https://old"},
        {"an empty version", R"({"version": ""})", "4.3.0", "https://old"},
        {"this platform's entry", R"({"version": "9.0.0", "platforms": {"linux": {"version": "4.5.0", "url": "https://l"}}})",
         "4.5.0", "https://l"},
        {"no entry for this platform", R"({"version": "9.0.0", "platforms": {"windows": {"version": "4.5.0"}}})",
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const UpdateCache next = cache_after_answer(cached, *read_version_payload(c.answer), "4.2.0", notes);
        EXPECT_EQ(next.latest_version, c.version) << c.what;
        EXPECT_EQ(next.download_url, c.url) << c.what;
    }
}

struct CheckRun {
    nuvra::test::TempDir folder;
    int asked = 0;
    std::string answer = R"({"version": "4.4.0", "url": "https://dl/4.4"})";
    UpdateNotice notice;
    UpdateCheckSetup setup() {
        return {.running_version = "4.2.0",
                .server = "https://server",
                .cache_folder = folder.path() / "app",
                .pause = 0s,
                .fetch = [this](const std::string& url, const std::string& agent) -> Result<std::string> {
                    ++asked;
                    EXPECT_EQ(url, "https://server/version.json");
                    EXPECT_EQ(agent, "Nuvra/4.2.0 (Linux)");
                    if (answer.empty()) return fail("unreachable");
                    return answer;
                }};
    }
    std::filesystem::path cache() const { return folder.path() / "app" / "update_check.json"; }
};

std::uint64_t now_seconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

TEST(UpdateCheck, ARunAsksOnceADayAndShowsWhatItKnows) {
    CheckRun run;
    run_update_check(run.setup(), run.notice);
    EXPECT_EQ(run.asked, 1);
    EXPECT_EQ(run.notice.get(), (AvailableUpdate{"4.4.0", "https://dl/4.4"}));
    const UpdateCache written = read_update_cache(nuvra::test::read_file_text(run.cache()));
    EXPECT_EQ(written.latest_version, "4.4.0");
    EXPECT_LE(now_seconds() - written.last_check_ts, 60u);

    // Within the day the cache alone gives the notice.
    UpdateNotice fresh;
    run_update_check(run.setup(), fresh);
    EXPECT_EQ(run.asked, 1);
    EXPECT_EQ(fresh.get(), run.notice.get());

    // A day later an unreachable server keeps the cached notice and moves the time on.
    nuvra::test::write_file(run.cache(), render_update_cache({written.last_check_ts - 86'400, "4.4.0", "https://dl/4.4"}));
    run.answer.clear();
    UpdateNotice later;
    run_update_check(run.setup(), later);
    EXPECT_EQ(run.asked, 2);
    EXPECT_EQ(later.get(), (AvailableUpdate{"4.4.0", "https://dl/4.4"}));
    EXPECT_GE(read_update_cache(nuvra::test::read_file_text(run.cache())).last_check_ts, written.last_check_ts);
}

TEST(UpdateCheck, ACachedVersionThatIsNotNewerShowsNothing) {
    UpdateNotice notice;
    notice.set(AvailableUpdate{"1", "2"});
    publish_update_notice("4.2.0", "https://dl", "4.2.0", notice);
    EXPECT_FALSE(notice.get());
    publish_update_notice("4.3.0", std::nullopt, "4.2.0", notice);
    EXPECT_FALSE(notice.get());
    publish_update_notice("4.3.0", "https://dl", "4.2", notice);  // the running version does not parse
    EXPECT_FALSE(notice.get());
}

}  // namespace
}  // namespace nuvra::update_check::test
