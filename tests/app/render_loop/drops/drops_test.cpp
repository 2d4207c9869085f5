// Where handed-in batches go, the playlist's hand edits, and the folder workers on real folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/render_loop/drops/batch.h"
#include "app/render_loop/drops/folder_worker.h"
#include "app/render_loop/drops/list_edits.h"
#include "support/temp_dir.h"

namespace nuvra::app::render_loop::drops {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

playlist::Playlist list_of(std::size_t n, std::size_t current) {
    playlist::Playlist list;
    for (std::size_t i = 0; i < n; ++i) list.entries.push_back(playlist::make_entry("e" + std::to_string(i + 1)));
    list.current = current;
    return list;
}

std::vector<std::string> locators_of(const playlist::Playlist& list) {
    std::vector<std::string> out;
    for (const auto& entry : list.entries) out.push_back(entry.locator);
    return out;
}

std::vector<std::uint64_t> ids_at(const playlist::Playlist& list, std::initializer_list<std::size_t> indices) {
    std::vector<std::uint64_t> ids;
    for (std::size_t i : indices) ids.push_back(list.entries[i].entry_id);
    return ids;
}

TEST(HandedInBatch, TheFirstRuleThatFitsTakesTheBatch) {
    // A panel open at (100, 50), 300 x 540, scrolled by 20: the drop point picks the row.
    const PanelGeometry panel{.open = true, .left = 100, .top = 50, .width = 300, .height = 540, .scroll = 20};
    const BatchContext playing{.playing = true, .list_length = 5, .panel = panel, .point = DropPoint{200, 150}};
    const BatchContext idle{.playing = false, .list_length = 5};
    struct Case {
        std::vector<std::string> files;
        BatchContext context;
        BatchDecision expected;
    } cases[] = {
        {{"/m/film.srt"}, playing, {BatchRoute::SubtitleTrack}},
        {{"/m/a.SRT", "/m/b.ass"}, idle, {BatchRoute::SubtitleTrack}},
        {{"/m/film.srt", "/m/film.mkv"}, playing, {BatchRoute::InsertAt, 2}},
        {{"/m/photo_left.jpg", "/m/photo_right.jpg"}, playing, {BatchRoute::StereoPair}},
        // A volume file on a shown volume is read as its segmentation; on anything else, or with
        // other files, it joins the list.
        {{"/m/labels.nii.gz"}, BatchContext{.playing = true, .volume_shown = true, .list_length = 1},
         {BatchRoute::Segmentation}},
        {{"/m/seg.nrrd"}, BatchContext{.playing = true, .volume_shown = true, .list_length = 1}, {BatchRoute::Segmentation}},
        {{"/m/head_64x64x20_uint8.raw"}, BatchContext{.playing = true, .volume_shown = true, .list_length = 1},
         {BatchRoute::Segmentation}},
        {{"/m/film.srt"}, BatchContext{.playing = true, .volume_shown = true, .list_length = 1}, {BatchRoute::SubtitleTrack}},
        {{"/m/seg.nrrd"}, BatchContext{.playing = true, .list_length = 1}, {BatchRoute::Append}},
        {{"/m/seg.nrrd", "/m/b.nii"}, BatchContext{.playing = true, .volume_shown = true, .list_length = 1},
         {BatchRoute::Append}},
        {{"/m/photo.jpg"}, BatchContext{.playing = true, .volume_shown = true, .list_length = 1}, {BatchRoute::Append}},
        {{"/m/photo_right.jpg", "/m/photo_left.jpg"}, idle, {BatchRoute::StereoPair}},
        {{"/m/photo_left.jpg", "/m/other_right.jpg"}, idle, {BatchRoute::NewList}},
        {{"/m/clip_left.mkv", "/m/clip_right.mkv"}, idle, {BatchRoute::NewList}},
        {{"/m/photo_left.jpg", "/m/photo_right.jpg", "/m/x.jpg"}, idle, {BatchRoute::NewList}},
        {{"/m/a.mkv"}, idle, {BatchRoute::NewList}},
        {{"/m/a.mkv"}, BatchContext{.playing = true, .list_length = 0}, {BatchRoute::NewList}},
        {{"/m/a.mkv", "/m/b.mkv"}, BatchContext{.playing = true, .list_length = 3}, {BatchRoute::Append}},
        // Outside the panel's list, or with the panel closed: the end of the list.
        {{"/m/a.mkv"}, BatchContext{.playing = true, .list_length = 5, .panel = panel, .point = DropPoint{50, 150}},
         {BatchRoute::Append}},
        {{"/m/a.mkv"},
         BatchContext{.playing = true, .list_length = 5, .panel = PanelGeometry{.open = false, .width = 300, .height = 540},
                      .point = DropPoint{10, 10}},
         {BatchRoute::Append}},
        {{"/m/a.mkv"}, BatchContext{.playing = true, .list_length = 5, .panel = panel}, {BatchRoute::Append}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front() + " +" + std::to_string(c.files.size() - 1));
        EXPECT_EQ(route_batch(c.files, c.context), c.expected);
    }
}

TEST(HandedInBatch, TheDropRowCountsScrolledRowsAndStopsAtTheListEnd) {
    const PanelGeometry panel{.open = true, .left = 0, .top = 100, .width = 400, .height = 300, .scroll = 0};
    EXPECT_EQ(drop_row(panel, {10, 100}, 5), 0u);
    EXPECT_EQ(drop_row(panel, {10, 153.9f}, 5), 0u);
    EXPECT_EQ(drop_row(panel, {10, 154}, 5), 1u);
    EXPECT_EQ(drop_row(PanelGeometry{.open = true, .top = 100, .width = 400, .height = 300, .scroll = 108}, {10, 100}, 5), 2u);
    EXPECT_EQ(drop_row(panel, {10, 399}, 3), 3u);  // below the last row: the end
    EXPECT_EQ(drop_row(panel, {10, 400}, 5), std::nullopt);
    EXPECT_EQ(drop_row(panel, {400, 200}, 5), std::nullopt);
    EXPECT_EQ(drop_row(PanelGeometry{.open = true, .top = 100, .width = 400, .height = 300, .scroll = -60}, {10, 100}, 5), 0u);
}

TEST(PlaylistEdits, ThreeFilesDroppedOnRowTwoMoveThePlayingThirdEntryToTheSixth) {
    playlist::Playlist list = list_of(5, 2);
    const std::uint64_t playing = list.entries[2].entry_id;
    std::vector<playlist::PlaylistEntry> batch{playlist::make_entry("x"), playlist::make_entry("y"), playlist::make_entry("z")};
    EXPECT_EQ(insert_entries(list, 2, std::move(batch)), 2u);
    EXPECT_EQ(locators_of(list), (std::vector<std::string>{"e1", "e2", "x", "y", "z", "e3", "e4", "e5"}));
    EXPECT_EQ(list.current, 5u);
    EXPECT_EQ(list.entries[list.current].entry_id, playing);
    EXPECT_EQ(list.revision, 1u);

    // After the playing entry, or at the end, the current index stays.
    insert_entries(list, 6, {playlist::make_entry("w")});
    insert_entries(list, 100, {playlist::make_entry("v")});
    EXPECT_EQ(list.current, 5u);
    EXPECT_EQ(list.entries.back().locator, "v");
    EXPECT_EQ(list.revision, 3u);
}

TEST(PlaylistEdits, TakingOutFindsThePlayingEntryAgainOrReportsItGone) {
    playlist::Playlist list = list_of(5, 3);
    EXPECT_EQ(take_out_entries(list, ids_at(list, {0, 2})), (TakeOutResult{.removed = 2, .playing_removed = false}));
    EXPECT_EQ(locators_of(list), (std::vector<std::string>{"e2", "e4", "e5"}));
    EXPECT_EQ(list.current, 1u);
    EXPECT_EQ(take_out_entries(list, ids_at(list, {1})), (TakeOutResult{.removed = 1, .playing_removed = true}));
    EXPECT_EQ(list.current, 0u);
    EXPECT_EQ(list.revision, 2u);
    EXPECT_EQ(take_out_entries(list, std::vector<std::uint64_t>{999'999'999}), TakeOutResult{});
    EXPECT_EQ(list.revision, 2u);  // nothing changed
}

TEST(PlaylistEdits, MovingByHandKeepsTheSelectionsOrderAndFollowsThePlayingEntry) {
    struct Case {
        std::initializer_list<std::size_t> selected;
        std::size_t row;
        std::vector<std::string> expected;
        std::size_t current;  // the playing entry e3's new index
    } cases[] = {
        {{3, 0}, 2, {"e2", "e1", "e4", "e3", "e5"}, 3},
        {{0, 1}, 5, {"e3", "e4", "e5", "e1", "e2"}, 0},
        {{4}, 0, {"e5", "e1", "e2", "e3", "e4"}, 3},
        {{1, 2}, 2, {"e1", "e2", "e3", "e4", "e5"}, 2},  // onto itself
        {{2}, 4, {"e1", "e2", "e4", "e3", "e5"}, 3},
    };
    for (const Case& c : cases) {
        playlist::Playlist list = list_of(5, 2);
        EXPECT_EQ(move_entries(list, ids_at(list, c.selected), c.row), c.selected.size());
        EXPECT_EQ(locators_of(list), c.expected) << "row " << c.row;
        EXPECT_EQ(list.current, c.current) << "row " << c.row;
    }
}

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

std::optional<FolderResult> wait_for(FolderWorker& worker) {
    for (int i = 0; i < 500; ++i) {
        if (auto result = worker.take()) return result;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(FolderWorkers, AListingHoldsTheFolderInNameOrderAndAlwaysTheOpenFile) {
    test::TempDir dir;
    for (const char* name : {"clip10.mkv", "clip2.mkv", "clip1.mkv", "notes.txt"}) touch(dir.path() / name);
    FolderWorker worker;
    ASSERT_TRUE(worker.start_listing((dir.path() / "clip2.mkv").string(), 7, 1));
    const auto result = wait_for(worker);
    ASSERT_TRUE(result);
    const auto& listing = std::get<FolderListing>(*result);
    EXPECT_EQ(listing.generation, 7u);
    EXPECT_EQ(listing.direction, 1);
    EXPECT_EQ(listing.paths, (std::vector<std::string>{(dir.path() / "clip1.mkv").string(), (dir.path() / "clip2.mkv").string(),
                                                       (dir.path() / "clip10.mkv").string()}));
    // A file the folder's listing does not take (gone by now) is still the list's entry.
    const FolderListing lone = list_folder_around((dir.path() / "gone.mkv").string(), 1, 1);
    EXPECT_EQ(lone.paths.back(), (dir.path() / "gone.mkv").string());
    EXPECT_EQ(lone.paths.size(), 4u);
}

TEST(FolderWorkers, AListingFitsOnlyTheOpenFileOfItsOwnOpen) {
    const FolderListing listing{.around = "a.mkv", .file = "/m/a.mkv", .generation = 4, .paths = {"/m/a.mkv", "/m/b.mkv"}};
    EXPECT_EQ(listing_fit(listing, "a.mkv", 4), ListingFit::Fits);
    EXPECT_EQ(listing_fit(listing, "b.mkv", 5), ListingFit::Stale);  // a second file opened before it came
    EXPECT_EQ(listing_fit(listing, "a.mkv", 5), ListingFit::Stale);  // the same file opened again, or a later open under way
    EXPECT_EQ(listing_fit(listing, std::nullopt, 4), ListingFit::Stale);
    FolderListing lone = listing;
    lone.paths = {"/m/a.mkv"};
    EXPECT_EQ(listing_fit(lone, "a.mkv", 4), ListingFit::NoNeighbour);
}

TEST(FolderWorkers, AStepFindsTheNearestSiblingWithMediaWrappingAround) {
    test::TempDir dir;
    for (const char* name : {"a", "b", "c", "d"}) fs::create_directory(dir.path() / name);
    touch(dir.path() / "a" / "one.mkv");
    touch(dir.path() / "b" / "here.mkv");
    touch(dir.path() / "d" / "two.mkv");
    const std::string here = (dir.path() / "b" / "here.mkv").string();
    EXPECT_EQ(step_to_neighbour_folder(here, 1), (std::vector<std::string>{(dir.path() / "d" / "two.mkv").string()}));
    EXPECT_EQ(step_to_neighbour_folder(here, -1), (std::vector<std::string>{(dir.path() / "a" / "one.mkv").string()}));
    const std::string from_d = (dir.path() / "d" / "two.mkv").string();
    EXPECT_EQ(step_to_neighbour_folder(from_d, 1), (std::vector<std::string>{(dir.path() / "a" / "one.mkv").string()}));
    fs::remove(dir.path() / "a" / "one.mkv");
    fs::remove(dir.path() / "d" / "two.mkv");
    EXPECT_TRUE(step_to_neighbour_folder(here, 1).empty());
}

TEST(FolderWorkers, AWorkerThatCannotStartIsAnErrorAndLeavesNothingRunning) {
    FolderWorker worker;
    worker.refuse_threads_for_tests();
    EXPECT_FALSE(worker.start_step("/tmp/x/y.mkv", 1));
    EXPECT_FALSE(worker.start_listing("/tmp/x/y.mkv", 1, 1));
    EXPECT_FALSE(worker.is_running());
    EXPECT_FALSE(worker.take());
}

}  // namespace
}  // namespace nuvra::app::render_loop::drops
