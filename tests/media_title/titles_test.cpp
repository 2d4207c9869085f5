#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "media_title/titles.h"
#include "support/log_capture.h"

namespace nuvra::media_title {
namespace {

constexpr std::int64_t kMinute = 600'000'000;

BlurayPlaylistRecord record(std::uint32_t playlist, std::int64_t minutes, std::vector<std::string> clips = {},
                            std::uint32_t chapters = 0, std::uint8_t binding = 2, bool looping = false) {
    if (clips.empty()) clips = {"clip" + std::to_string(playlist)};
    return {std::move(clips), MediaTime(minutes * kMinute), 0, playlist, chapters, looping, binding};
}

std::vector<std::uint32_t> playlists_of(const std::optional<TitleList>& list) {
    std::vector<std::uint32_t> out;
    if (!list) return out;
    for (const auto& e : list->entries) out.push_back(std::get<BlurayTitle>(e.selection).playlist);
    return out;
}

TEST(BlurayTitles, PickerRows) {
    // One non-looping playlist (whatever loops beside it) gives no list.
    EXPECT_FALSE(list_bluray_titles(std::vector{record(1, 120), record(2, 1, {}, 0, 2, true)}, 1).has_value());
    // Copies of one feature: the one binding offsets wins, then more chapters, then the lower number.
    const std::vector copies{record(800, 120, {"a", "b"}), record(801, 120, {"a", "b"}, 0, 1), record(5, 30)};
    EXPECT_EQ(playlists_of(list_bluray_titles(copies, 800)), (std::vector<std::uint32_t>{801, 5}));
    const std::vector chapters{record(800, 120, {"a"}, 4), record(801, 120, {"a"}, 9), record(802, 120, {"a"}, 9), record(7, 25)};
    EXPECT_EQ(playlists_of(list_bluray_titles(chapters, 7)), (std::vector<std::uint32_t>{801, 7}));
    // Threshold: 15 % of the longest (18 minutes of 2 hours), at least 120 s.
    const std::vector extras{record(1, 120), record(2, 20), record(3, 10)};
    EXPECT_EQ(playlists_of(list_bluray_titles(extras, 1)), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(playlists_of(list_bluray_titles(extras, 3)), (std::vector<std::uint32_t>{1, 2, 3}));
    const std::vector short_disc{record(1, 10), record(2, 1), record(3, 3)};
    EXPECT_EQ(playlists_of(list_bluray_titles(short_disc, 1)), (std::vector<std::uint32_t>{1, 3}));
    // At most 100 rows, with one warning.
    std::vector<BlurayPlaylistRecord> many;
    for (std::uint32_t i = 0; i < 150; ++i) many.push_back(record(i, 60));
    test::LogCapture log;
    const auto list = list_bluray_titles(many, 0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->entries.size(), 100u);
    EXPECT_EQ(log.matching("disc lists more than 100 relevant titles; truncating the picker").size(), 1u);
}

TEST(Titles, PersistedForm) {
    EXPECT_FALSE(title_of_selection(DvdStretch{{}, std::nullopt}).has_value());
    EXPECT_EQ(title_of_selection(DvdStretch{{}, 3u}), (Title{settings::TitleKind::Dvd, 3}));
    EXPECT_EQ(title_of_selection(MatroskaEdition{2}), (Title{settings::TitleKind::MatroskaEdition, 2}));
    EXPECT_EQ(selection_of_title(Title{settings::TitleKind::Bluray, 800}), TitleSelection(BlurayTitle{800}));
    const auto read = settings::title_from_json(nlohmann::json::parse(R"({"BlurayTitle": 800})"));
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(settings::title_to_json(title_of_selection(selection_of_title(**read))).dump(), R"({"Bluray":800})");
    for (const char* bad : {R"("Bluray")", R"({"Bluray": -1})", R"({"Bluray": 4294967296})"})
        EXPECT_FALSE(settings::title_from_json(nlohmann::json::parse(bad))) << bad;
}

}  // namespace
}  // namespace nuvra::media_title
