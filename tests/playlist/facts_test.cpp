// Facts for size and date sorts, read from files made at test time.
#include <gtest/gtest.h>

#include <atomic>

#include "playlist/facts.h"
#include "playlist/order.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::playlist {
namespace {

namespace fs = std::filesystem;

void make_photo(const fs::path& path, const std::string& taken, const std::string& offset = "") {
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=blue:s=16x16", "-frames:v", "1",
                                path.string()}));
    std::vector<std::string> args{"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=" + taken};
    if (!offset.empty()) args.push_back("-OffsetTimeOriginal=" + offset);
    args.push_back(path.string());
    ASSERT_TRUE(test::run_tool(args));
}

std::int64_t utc(int y, int m, int d, int hh, int mm, int ss) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = hh;
    t.tm_min = mm;
    t.tm_sec = ss;
    return timegm(&t);
}

TEST(PlaylistFacts, DateTakenComesFromExif) {
    test::TempDir dir;
    // Names and modification times run one way, the dates taken the other.
    make_photo(dir.path() / "a.jpg", "2024:06:03 12:00:00");
    make_photo(dir.path() / "b.jpg", "2024:06:01 12:00:00", "+02:00");
    make_photo(dir.path() / "c.jpg", "2024:06:02 12:00:00", "+15:00");
    std::vector<std::string> locators{(dir.path() / "a.jpg").string(), (dir.path() / "b.jpg").string(),
                                      (dir.path() / "c.jpg").string()};
    std::vector<EntryFacts> facts(3);
    std::vector<std::size_t> progress;
    ASSERT_TRUE(read_playlist_facts(locators, facts, SortKeyKind::Captured,
                                    [&](std::size_t done) { progress.push_back(done); }, {}));
    EXPECT_EQ(progress.back(), 3u);
    EXPECT_EQ(facts[1].captured, utc(2024, 6, 1, 10, 0, 0));
    EXPECT_EQ(facts[2].captured, utc(2024, 6, 2, 12, 0, 0));  // +15:00 is no offset
    for (const EntryFacts& f : facts) {
        EXPECT_EQ(f.capture_state, kCaptureFound);
        EXPECT_EQ(f.basic_state, kFactsReadWithTime);
        EXPECT_GT(f.size, 0u);
    }
    std::vector<PlaylistSortKey> keys;
    for (std::size_t i = 0; i < 3; ++i) keys.push_back(playlist_sort_key(locators[i], facts[i]));
    EXPECT_EQ(sorted_playlist_order(keys, *sort_spec_of(PlaylistOrder::CapturedAscending)),
              (std::vector<std::size_t>{1, 2, 0}));
}

TEST(PlaylistFacts, MoviesStreamsAndWhatIsRead) {
    test::TempDir dir;
    const fs::path mp4 = dir.path() / "clip.mp4", mkv = dir.path() / "clip.mkv";
    for (const fs::path& out : {mp4, mkv})
        ASSERT_TRUE(test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=32x32:d=0.2",
                                    "-metadata", "creation_time=2020-02-03T04:05:06Z", out.string()}));
    EXPECT_EQ(capture_time_of(mp4), utc(2020, 2, 3, 4, 5, 6));
    EXPECT_EQ(capture_time_of(mkv), utc(2020, 2, 3, 4, 5, 6));

    const EntryFacts stream = read_entry_facts("https://host/live.m3u8", {}, SortKeyKind::Captured);
    EXPECT_EQ(stream.basic_state, kFactsNotRead);
    EXPECT_EQ(stream.capture_state, kCaptureNone);

    // Sorting by name reads nothing; facts already read are not read again.
    std::vector<std::string> locators{"/nonexistent/a", "/nonexistent/b"};
    std::vector<EntryFacts> facts(2);
    std::vector<std::size_t> progress;
    EXPECT_TRUE(read_playlist_facts(locators, facts, SortKeyKind::Name, [&](std::size_t d) { progress.push_back(d); }, {}));
    EXPECT_EQ(progress, (std::vector<std::size_t>{2}));
    EXPECT_EQ(facts[0].basic_state, kFactsNotRead);
    facts[0] = facts[1] = EntryFacts{kFactsReadNoTime, 0, 5, kCaptureNotLookedUp, 0};
    progress.clear();
    EXPECT_TRUE(read_playlist_facts(locators, facts, SortKeyKind::Size, [&](std::size_t d) { progress.push_back(d); }, {}));
    EXPECT_EQ(progress, (std::vector<std::size_t>{2}));
}

TEST(PlaylistFacts, CancelKeepsWhatWasRead) {
    test::TempDir dir;
    std::vector<std::string> locators;
    for (int i = 0; i < 200; ++i) {
        locators.push_back((dir.path() / ("f" + std::to_string(i))).string());
        test::write_file(locators.back(), std::string(static_cast<std::size_t>(i), 'x'));
    }
    std::vector<EntryFacts> facts(locators.size());
    std::atomic<int> asked{0};
    EXPECT_FALSE(read_playlist_facts(locators, facts, SortKeyKind::Size, {}, [&] { return ++asked > 20; }));
    const auto read = std::count_if(facts.begin(), facts.end(), [](const EntryFacts& f) { return f.basic_state != kFactsNotRead; });
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 200);
    for (std::size_t i = 0; i < facts.size(); ++i)
        if (facts[i].basic_state != kFactsNotRead) {
            EXPECT_EQ(facts[i].size, i);
        }
}

}  // namespace
}  // namespace nuvra::playlist
