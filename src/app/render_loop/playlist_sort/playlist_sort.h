// The render loop's playlist sorting: the twelve order modes, sorts that need facts read from the
// files handed to the "playlist-sort" worker (or run on the render thread when it cannot run),
// results applied by entry id on a later frame, and the shuffle with its generator. Every sort
// carries a generation; a newer sort, order change or switch to custom calls older ones off.
// A PlaylistSorter and the playlist belong to the render thread; the worker never touches the
// playlist. Log target nuvra::app::render_loop::playlist_sort.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/thread.h"
#include "playlist/entry/entry.h"
#include "playlist/order.h"

namespace nuvra::app::render_loop {

using playlist::Playlist;
using playlist::PlaylistOrder;

// One entry as a sort request carries it.
struct SortItem {
    playlist::PlaylistSortKey key;  // with the clip start in 100 ns units
    std::string locator;
    std::uint64_t entry_id = 0;
};

struct SortRequest {
    std::vector<SortItem> items;  // in the playlist's order
    std::uint64_t generation = 0;
    playlist::SortSpec spec;
};

struct SortProgress {
    std::uint64_t read = 0;
    std::uint64_t total = 0;
    std::uint64_t generation = 0;
};

struct SortResult {
    std::vector<std::pair<std::uint64_t, playlist::EntryFacts>> facts_updates;  // (entry id, new facts)
    std::vector<std::uint64_t> order;  // every entry id, sorted
    std::uint64_t generation = 0;
};

using SortMessage = std::variant<SortProgress, SortResult>;

// Reads the facts the sort needs (reporting progress), then sorts. Nothing when called off.
std::optional<SortResult> run_playlist_sort(SortRequest request, const std::function<void(std::uint64_t read)>& progress,
                                            const std::function<bool()>& is_called_off);

class PlaylistSorter {
public:
    PlaylistSorter(PlaylistOrder starting_mode, std::uint64_t shuffle_seed);
    ~PlaylistSorter();  // closes the request queue and joins the worker
    PlaylistSorter(const PlaylistSorter&) = delete;
    PlaylistSorter& operator=(const PlaylistSorter&) = delete;

    // Sorts the whole playlist in the current mode: custom does nothing, shuffle reorders now
    // (the current entry first), a sort goes to the worker and is applied by take_sort_results.
    void sort_playlist(Playlist& playlist);
    // After entries were appended: a sort re-sorts; shuffle riffles the new run (shuffled) into the
    // entries after the current one.
    void sort_appended_entries(Playlist& playlist, std::size_t count_before);
    // Once per frame: applies waiting progress and the result of the latest sort. True when
    // something shown changed.
    bool take_sort_results(Playlist& playlist);
    // An order request taken from the shared state.
    void apply_order_request(const playlist::OrderRequest& request, Playlist& playlist);
    // A mode change from elsewhere: nothing for the same mode or fewer than two entries.
    void set_playlist_order(PlaylistOrder mode, Playlist& playlist);
    // A new playlist replaced the old one. `arrived_in` is the order its maker built it in (none:
    // unsorted); `is_shuffle_requested` marks a list handed in to be shuffled.
    void new_playlist(Playlist& playlist, PlaylistOrder setting_mode, std::optional<PlaylistOrder> arrived_in,
                      bool is_shuffle_requested);
    // While a shuffled list was handed in, entries a list file at the current position expanded
    // into ([first, first + count)) are shuffled among themselves.
    void shuffle_expanded_run(Playlist& playlist, std::size_t first, std::size_t count);

    PlaylistOrder mode() const { return mode_; }
    bool is_busy() const { return is_busy_; }
    std::uint64_t files_read() const { return files_read_; }
    std::uint64_t files_total() const { return files_total_; }
    // The shuffle generator's state, for the playlist steps that reshuffle at the end.
    std::uint64_t& shuffle_state() { return shuffle_state_; }

    // Tests: the worker's thread cannot be started (the sort then runs on the render thread).
    void refuse_worker_for_tests() { is_worker_refused_ = true; }

private:
    void raise_generation();
    void shuffle_whole(Playlist& playlist, bool current_first);
    void send_sort(Playlist& playlist, playlist::SortSpec spec);
    bool start_worker();
    void apply_result(Playlist& playlist, SortResult result);

    bool is_busy_ = false;
    std::uint64_t files_read_ = 0;
    std::uint64_t files_total_ = 0;
    std::shared_ptr<BoundedQueue<SortMessage>> results_;
    std::shared_ptr<BoundedQueue<SortRequest>> requests_;  // absent until the worker first starts
    std::shared_ptr<std::atomic<std::uint64_t>> latest_;  // shared with the worker
    std::uint64_t generation_ = 0;
    std::uint64_t shuffle_state_;
    bool is_shuffle_on_arrival_ = false;
    PlaylistOrder mode_;
    PlaylistOrder return_mode_;  // the mode shuffle-off goes back to
    bool is_worker_refused_ = false;
    NamedThread worker_;
};

}  // namespace nuvra::app::render_loop
