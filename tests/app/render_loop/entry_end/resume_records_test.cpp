#include "app/render_loop/entry_end/resume_records.h"

#include <gtest/gtest.h>

namespace nuvra::app::render_loop::entry_end {
namespace {

const MediaTime k4s{40'000'000};

TEST(StartScreenMemory, KeepsThePositionOnlyOfAnEntryWithALengthThatDidNotPlayToItsEnd) {
    struct Case {
        const char* name;
        bool duration_known, played_to_end;
        std::optional<MediaTime> kept;
    };
    const Case cases[] = {
        {"stopped part way", true, false, k4s},
        {"no length", false, false, std::nullopt},
        {"played to its end", true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<StartScreenMemory> memory = remember_entry(7, k4s, c.duration_known, c.played_to_end);
        EXPECT_EQ(resume_position(memory, 7), c.kept) << c.name;
        EXPECT_EQ(resume_position(memory, 8), std::nullopt) << c.name << ": another entry starts from its start";
    }
    EXPECT_EQ(resume_position(std::nullopt, 7), std::nullopt);
}

playlist::Playlist two_entry_list() {
    playlist::Playlist list;
    list.entries.push_back(playlist::make_entry("/media/first.mkv"));
    playlist::PlaylistEntry track = playlist::make_entry("/media/album.flac");
    track.title = "Track 2";
    track.title_selection = media_title::DvdTitle{3};
    track.clip = playlist::ClipRange{.start = {.secs = 200, .nanos = 5}, .stop = playlist::ClipTime{.secs = 400}};
    list.entries.push_back(track);
    list.current = 1;
    return list;
}

TEST(RelaunchRecord, CarriesTheListAndComesBackWithFreshIdentities) {
    const playlist::Playlist list = two_entry_list();
    const launch::Resume record = relaunch_record(list, k4s, true);
    ASSERT_EQ(record.entries.size(), 2u);
    EXPECT_EQ(record.index, 1u);
    EXPECT_EQ(record.position_100ns, k4s.count());
    EXPECT_EQ(record.entries[1].title, (launch::MediaTitle{launch::MediaTitleKind::Dvd, 3}));

    const std::optional<RestoredList> restored = restore_relaunch(record);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->position, k4s);
    EXPECT_EQ(restored->list.current, 1u);
    ASSERT_EQ(restored->list.entries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& back = restored->list.entries[i];
        const auto& before = list.entries[i];
        EXPECT_EQ(back.locator, before.locator);
        EXPECT_EQ(back.title, before.title);
        EXPECT_EQ(back.title_selection, before.title_selection);
        EXPECT_EQ(back.clip, before.clip);
        EXPECT_NE(back.entry_id, before.entry_id);
        EXPECT_NE(back.entry_id, 0u);
    }
}

TEST(RelaunchRecord, PositionOnlyWithALengthAndNothingToReopenFromAnEmptyOrDamagedRecord) {
    EXPECT_EQ(relaunch_record(two_entry_list(), k4s, false).position_100ns, std::nullopt);
    EXPECT_FALSE(restore_relaunch(launch::Resume{}));

    launch::Resume damaged = relaunch_record(two_entry_list(), k4s, true);
    damaged.index = 9;  // past the list: the first entry from its start
    const std::optional<RestoredList> restored = restore_relaunch(damaged);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->list.current, 0u);
    EXPECT_EQ(restored->position, std::nullopt);
}

}  // namespace
}  // namespace nuvra::app::render_loop::entry_end
