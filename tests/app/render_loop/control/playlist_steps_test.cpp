// Playlist stepping, merging and ordering, and the load step's small decisions.
#include <gtest/gtest.h>

#include "app/render_loop/control/playlist_steps.h"

namespace nuvra::app::render_loop::control {
namespace {

using settings::PlaylistEnd;
using settings::PlaylistOrder;

PlaylistEntries entries(std::initializer_list<const char*> locators) {
    PlaylistEntries list;
    for (const char* locator : locators) list.push_back(playlist::make_entry(locator));
    return list;
}

TEST(PlaylistSteps, TheEndModeDecidesWhatFollowsTheLastEntry) {
    std::uint64_t shuffle = 7;  // an xorshift state
    PlaylistEntries pictures = entries({"/p/a.jpg", "/p/b.png", "/p/c.heic"});
    EXPECT_EQ(next_playlist_index(pictures, 0, PlaylistOrder::NameAscending, PlaylistEnd::Stop, shuffle),
              (NextIndex{true, 1}));
    EXPECT_EQ(next_playlist_index(pictures, 2, PlaylistOrder::NameAscending, PlaylistEnd::StopAfterVideos, shuffle),
              (NextIndex{true, 0}));
    EXPECT_EQ(next_playlist_index(pictures, 2, PlaylistOrder::NameAscending, PlaylistEnd::Stop, shuffle), NextIndex{});
    PlaylistEntries mixed = entries({"/p/a.jpg", "/p/b.mkv"});
    EXPECT_EQ(next_playlist_index(mixed, 1, PlaylistOrder::NameAscending, PlaylistEnd::StopAfterVideos, shuffle),
              NextIndex{});
    PlaylistEntries empty;
    EXPECT_EQ(next_playlist_index(empty, 0, PlaylistOrder::NameAscending, PlaylistEnd::StartOver, shuffle), NextIndex{});

    for (int round = 0; round < 20; ++round) {  // a shuffled restart never begins with the entry just finished
        PlaylistEntries shuffled = entries({"/a.mkv", "/b.mkv", "/c.mkv", "/d.mkv"});
        const std::uint64_t finished = shuffled[3].entry_id;
        EXPECT_EQ(next_playlist_index(shuffled, 3, PlaylistOrder::Shuffle, PlaylistEnd::StartOver, shuffle),
                  (NextIndex{true, 0}));
        EXPECT_NE(shuffled[0].entry_id, finished);
        EXPECT_EQ(shuffled.size(), 4u);
    }
}

TEST(PlaylistSteps, SpliceAndOrder) {
    PlaylistEntries list = entries({"/a", "/b", "/c", "/d"});
    EXPECT_EQ(splice_playlist(list, 3, 2, entries({"/x", "/y", "/z"})), 6u);  // current was cut: behind the new ones
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list[2].locator, "/x");
    EXPECT_EQ(splice_playlist(list, 1, 99, entries({"/w"})), 1u);
    EXPECT_EQ(list.back().locator, "/w");
}

TEST(PlaylistSteps, PathsBecomeEntriesWithWhatIsKnownOfThem) {
    KnownExpansions expansions;
    expansions[std::filesystem::path("/m/list.m3u")] = entries({"/m/1.mkv", "/m/2.mkv"});
    playlist::PlaylistEntry remembered{.locator = "/elsewhere", .title = "x", .entry_id = 99};
    KnownEntryData data{{std::filesystem::path("/m//a.mkv"), remembered}};
    const std::vector<std::string> paths{"/m/a.mkv", "/m/list.m3u", "/m/list.m3u"};
    const PlaylistEntries made = entries_for_paths(paths, expansions, data);
    ASSERT_EQ(made.size(), 4u);  // the expansion is used once; the second mention is a plain entry
    EXPECT_EQ(made[0].title, "x");  // paths compare component by component
    EXPECT_EQ(made[0].locator, "/m/a.mkv");
    EXPECT_EQ(made[1].locator, "/m/1.mkv");
    EXPECT_EQ(made[3].locator, "/m/list.m3u");
    EXPECT_NE(made[0].entry_id, 0u);
    EXPECT_NE(made[0].entry_id, 99u);
    EXPECT_NE(made[0].entry_id, made[3].entry_id);
    EXPECT_EQ(name_with_number("English", 2), "English (2)");
    EXPECT_EQ(name_with_number("English", std::nullopt), "English");
}

TEST(PlaylistSteps, TrackChoices) {
    const std::vector<TrackSlot> tracks{{true}, {false}, {true}};
    const std::vector<std::pair<std::uint32_t, std::size_t>> ids{{0x1100, 0}, {0x1101, 2}};
    EXPECT_EQ(track_choice_valid(tracks, {}, {}, 1, 0), TrackChoice{});
    EXPECT_EQ(track_choice_valid(tracks, {}, {}, 2, 2), (TrackChoice{true, 2}));
    EXPECT_EQ(track_choice_valid(tracks, {}, {}, 3, 1), TrackChoice{});  // an empty place
    EXPECT_EQ(track_choice_valid(tracks, {.position = 0, .stream_id = 0x1101}, ids, 0, 0), (TrackChoice{true, 2}));
    EXPECT_EQ(track_choice_valid(tracks, {.position = 2}, {}, 0, 0), (TrackChoice{true, 2}));
    EXPECT_EQ(track_choice_valid(tracks, {.position = 255, .fall_back_to_sole = true}, {}, 0, 0), TrackChoice{});
    const std::vector<TrackSlot> sole{{false}, {true}};
    EXPECT_EQ(track_choice_valid(sole, {.position = 255, .fall_back_to_sole = true}, {}, 0, 0), (TrackChoice{true, 1}));
}

TEST(PlaylistSteps, LoadStepDecisions) {
    const std::int64_t starts[] = {0, 417'083, 834'167};  // three frames in a period of 1,251,250
    EXPECT_EQ(frame_step_target(starts, 1'251'250, -5, 0), (FrameStepTarget{0, 0}));  // before the start: 0
    EXPECT_EQ(frame_step_target(starts, 1'251'250, 1'251'250 + 500'000, 0), (FrameStepTarget{1, 1}));
    EXPECT_EQ(frame_step_target(starts, 1'251'250, 1'251'250 + 500'000, 2), (FrameStepTarget{0, 2}));
    EXPECT_EQ(frame_step_target(starts, 1'251'250, 500'000, 10), (FrameStepTarget{0, 0}));  // not past frame 0
    EXPECT_EQ(frame_step_target(std::span(starts, 1), 1'251'250, 0, 0), std::nullopt);

    LensCalibration calibration{.kind = 1, .identity = 42, .parameters = {1, 2}};
    LensCalibration candidate = calibration;
    candidate.parameters = {3, 4};
    candidate.numbers[5] = 0.0011f;  // one number too far
    EXPECT_FALSE(refresh_lens_calibration(calibration, candidate));
    candidate.numbers[5] = 0.0009f;
    EXPECT_TRUE(refresh_lens_calibration(calibration, candidate));
    EXPECT_EQ(calibration.parameters, (std::vector<float>{3, 4}));

    const DiscTitleRegister disc{.is_open = true, .selector = 2, .titles = {{1, 10}, {2, 20}, {2, 30}}};
    EXPECT_EQ(title_for_register(disc, media_title::TsProgram{1}), std::optional<std::uint16_t>(20));
    EXPECT_EQ(title_for_register(disc, media_title::BlurayTitle{800}), std::optional<std::uint16_t>(20));
    EXPECT_EQ(title_for_register(disc, media_title::DvdTitle{2}), std::nullopt);
    EXPECT_EQ(title_for_register(disc, std::nullopt), std::nullopt);

    PlaylistEntries list = entries({"/m/a.mkv", "rtsp://cam", "/m/b.zip/c.mkv", "/m/d.mkv"});
    list[3].title_selection = media_title::MatroskaEdition{1};
    const auto member = [](std::string_view path) { return path.find(".zip/") != std::string_view::npos; };
    EXPECT_EQ(current_local_path(false, list, 0, 1, member), std::optional<std::string>("/m/a.mkv"));
    EXPECT_EQ(current_local_path(false, list, 1, 1, member), std::nullopt);
    EXPECT_EQ(current_local_path(false, list, 2, 1, member), std::nullopt);
    EXPECT_EQ(current_local_path(false, list, 0, 4, member), std::nullopt);
    EXPECT_EQ(current_local_path(false, list, 3, 1, member), std::nullopt);  // an edition of the file
    EXPECT_EQ(context_error_text("sending", "Broken pipe"), "sending: Broken pipe");
}

TEST(PlaylistSteps, SubtitleDropsWithAndWithoutAVideo) {
    ui::toasts::ToastQueue toasts;
    const std::vector<std::string> paths{"/s/a.srt", "/s/b.ass"};
    hand_subtitle_files(nullptr, paths, toasts);
    std::vector<ui::toasts::QueuedToast> queued;
    toasts.drain_into(queued);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].id, "subtitle-track");
    std::vector<std::string> added;
    const AddSubtitleFile add = [&](const std::string& path) { added.push_back(path); };
    hand_subtitle_files(&add, paths, toasts);
    EXPECT_EQ(added, paths);
}

}  // namespace
}  // namespace nuvra::app::render_loop::control
