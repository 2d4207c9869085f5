#include <gtest/gtest.h>

#include <thread>

#include "app/render_loop/playlist_sort/playlist_sort.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::app::render_loop {
namespace {

using namespace std::chrono_literals;

Playlist playlist_of(std::vector<std::string> locators, std::size_t current = 0) {
    Playlist playlist;
    for (auto& l : locators) playlist.entries.push_back(playlist::make_entry(std::move(l)));
    playlist.current = current;
    return playlist;
}

std::vector<std::string> locators_of(const Playlist& playlist) {
    std::vector<std::string> out;
    for (const auto& e : playlist.entries) out.push_back(e.locator);
    return out;
}

// Takes results once per "frame" until the sorter is idle.
void settle(PlaylistSorter& sorter, Playlist& playlist) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (sorter.is_busy() && std::chrono::steady_clock::now() < deadline) {
        sorter.take_sort_results(playlist);
        std::this_thread::sleep_for(1ms);
    }
}

TEST(PlaylistSorter, SortsOnTheWorkerAndTheCurrentEntryFollows) {
    PlaylistSorter sorter(PlaylistOrder::Custom, 1);
    Playlist playlist = playlist_of({"/m/ep10.mkv", "/m/ep2.mkv", "/m/ep1.mkv"}, 0);
    sorter.apply_order_request(PlaylistOrder::NameAscending, playlist);  // name ascending
    EXPECT_TRUE(sorter.is_busy());
    // Entries appended while the worker sorts keep their place after the sorted ones.
    playlist.entries.push_back(playlist::make_entry("/m/ep0.mkv"));
    settle(sorter, playlist);
    EXPECT_EQ(locators_of(playlist), (std::vector<std::string>{"/m/ep1.mkv", "/m/ep2.mkv", "/m/ep10.mkv", "/m/ep0.mkv"}));
    EXPECT_EQ(playlist.current, 2u);
    EXPECT_EQ(playlist.revision, 1u);  // the panel redraws the reordered list
}

TEST(PlaylistSorter, WithoutAWorkerTheRenderThreadSorts) {
    test::TempDir dir;
    test::write_file(dir.path() / "big", std::string(300, 'x'));
    test::write_file(dir.path() / "small", std::string(10, 'x'));
    PlaylistSorter sorter(PlaylistOrder::Custom, 1);
    sorter.refuse_worker_for_tests();
    Playlist playlist = playlist_of({(dir.path() / "big").string(), "/no/such/file", (dir.path() / "small").string()});
    test::LogCapture log;
    sorter.apply_order_request(PlaylistOrder::SizeAscending, playlist);  // size ascending
    EXPECT_TRUE(log.has("playlist: no thread to sort on: "));
    EXPECT_TRUE(log.has("playlist: the sort worker is gone; sorting on the render thread"));
    settle(sorter, playlist);
    EXPECT_EQ(locators_of(playlist),
              (std::vector<std::string>{(dir.path() / "small").string(), (dir.path() / "big").string(), "/no/such/file"}));
    EXPECT_EQ(playlist.entries[0].facts.size, 10u);
}

TEST(PlaylistSorter, CustomCallsASortOffAndShuffleRules) {
    PlaylistSorter sorter(PlaylistOrder::Custom, 7);
    Playlist playlist = playlist_of({"/c", "/b", "/a"}, 1);
    sorter.apply_order_request(PlaylistOrder::PathAscending, playlist);
    sorter.apply_order_request(PlaylistOrder::Custom, playlist);  // custom: the sort in flight is dropped
    EXPECT_FALSE(sorter.is_busy());
    std::this_thread::sleep_for(50ms);
    sorter.take_sort_results(playlist);
    EXPECT_EQ(locators_of(playlist), (std::vector<std::string>{"/c", "/b", "/a"}));
    EXPECT_EQ(playlist.revision, 1u);  // by the switch to custom alone

    Playlist many = playlist_of({"/1", "/2", "/3", "/4", "/5", "/6"}, 3);
    sorter.apply_order_request(PlaylistOrder::Shuffle, many);
    EXPECT_EQ(many.current, 0u);
    EXPECT_EQ(many.entries[0].locator, "/4");
    const auto shuffled = locators_of(many);
    sorter.apply_order_request(playlist::ShuffleSwitch::On, many);  // already shuffled: unchanged
    EXPECT_EQ(locators_of(many), shuffled);
    sorter.apply_order_request(playlist::ShuffleSwitch::Off, many);  // back to the remembered path order
    settle(sorter, many);
    EXPECT_EQ(locators_of(many), (std::vector<std::string>{"/1", "/2", "/3", "/4", "/5", "/6"}));
    EXPECT_EQ(many.current, 3u);

    // A one-entry list is left alone by a mode change; appended entries join a shuffle after
    // the current one.
    Playlist one = playlist_of({"/x"});
    sorter.set_playlist_order(PlaylistOrder::NameDescending, one);
    EXPECT_FALSE(sorter.is_busy());
    sorter.apply_order_request(PlaylistOrder::Shuffle, many);
    const std::string first = many.entries[0].locator;
    for (const char* added : {"/7", "/8", "/9"}) many.entries.push_back(playlist::make_entry(added));
    sorter.sort_appended_entries(many, 6);
    EXPECT_EQ(many.entries.size(), 9u);
    EXPECT_EQ(many.entries[0].locator, first);
}

}  // namespace
}  // namespace nuvra::app::render_loop
