#include "app/render_loop/playlist_sort/playlist_sort.h"

#include <algorithm>
#include <unordered_map>

#include "logging/logging.h"
#include "playlist/facts.h"

namespace nuvra::app::render_loop {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::playlist_sort";
using playlist::EntryFacts;
using playlist::SortKeyKind;

SortRequest make_request(const Playlist& playlist, std::uint64_t generation, playlist::SortSpec spec) {
    SortRequest request{{}, generation, spec};
    for (const playlist::PlaylistEntry& entry : playlist.entries) {
        playlist::PlaylistSortKey key = playlist::playlist_sort_key(entry.locator, entry.facts);
        key.clip_start_100ns = playlist::clip_start_100ns(entry.clip);
        request.items.push_back({std::move(key), entry.locator, entry.entry_id});
    }
    return request;
}

PlaylistOrder return_mode_for(PlaylistOrder mode) {
    return mode == PlaylistOrder::Shuffle ? PlaylistOrder::PathAscending : mode;
}

void playlist_sort_worker(std::shared_ptr<BoundedQueue<SortRequest>> requests,
                          std::shared_ptr<BoundedQueue<SortMessage>> results,
                          std::shared_ptr<std::atomic<std::uint64_t>> latest) {
    while (auto request = requests->pop()) {
        for (auto newer = requests->try_pop(); newer; newer = requests->try_pop()) request = std::move(newer);
        const std::uint64_t generation = request->generation;
        const std::uint64_t total = request->items.size();
        auto result = run_playlist_sort(
            std::move(*request),
            [&](std::uint64_t read) { (void)results->try_push(SortProgress{read, total, generation}); },
            [&] { return latest->load() != generation; });
        if (!result) continue;
        if (!results->push(std::move(*result))) break;
    }
    requests->close();
}

}  // namespace

std::optional<SortResult> run_playlist_sort(SortRequest request, const std::function<void(std::uint64_t)>& progress,
                                            const std::function<bool()>& is_called_off) {
    SortResult result;
    result.generation = request.generation;
    auto& items = request.items;
    if (playlist::needs_entry_facts(request.spec.key)) {
        std::vector<std::string> locators;
        std::vector<EntryFacts> facts;
        for (const SortItem& item : items) {
            locators.push_back(item.locator);
            facts.push_back(item.key.facts);
        }
        const bool is_finished = playlist::read_playlist_facts(
            locators, facts, request.spec.key, [&](std::size_t done) { if (progress) progress(done); }, is_called_off);
        if (!is_finished) return std::nullopt;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (facts[i] == items[i].key.facts) continue;
            items[i].key.facts = facts[i];
            result.facts_updates.emplace_back(items[i].entry_id, facts[i]);
        }
    }
    std::vector<playlist::PlaylistSortKey> keys;
    for (const SortItem& item : items) keys.push_back(item.key);
    for (const std::size_t i : playlist::sorted_playlist_order(keys, request.spec)) result.order.push_back(items[i].entry_id);
    return result;
}

PlaylistSorter::PlaylistSorter(PlaylistOrder starting_mode, std::uint64_t shuffle_seed)
    : results_(std::make_shared<BoundedQueue<SortMessage>>(BoundedQueue<SortMessage>::kUnbounded)),
      latest_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      shuffle_state_(shuffle_seed),
      mode_(static_cast<std::uint8_t>(starting_mode) > 11 ? PlaylistOrder::PathAscending : starting_mode),
      return_mode_(return_mode_for(mode_)) {}

PlaylistSorter::~PlaylistSorter() {
    if (requests_) requests_->close();
    results_->close();
    if (worker_.joinable()) worker_.join();
}

void PlaylistSorter::raise_generation() {
    latest_->store(++generation_);
    is_busy_ = false;
}

void PlaylistSorter::shuffle_whole(Playlist& playlist, bool current_first) {
    const std::size_t n = playlist.entries.size();
    std::vector<std::size_t> order = playlist::shuffled_playlist_order(n, false, playlist.current, shuffle_state_);
    if (current_first && n > 0) {
        const auto at = std::ranges::find(order, playlist.current);
        if (at != order.end()) std::iter_swap(order.begin(), at);
    }
    playlist.current = playlist::reorder_playlist_entries(playlist.entries, order, playlist.current);
    ++playlist.revision;
}

bool PlaylistSorter::start_worker() {
    requests_ = std::make_shared<BoundedQueue<SortRequest>>(BoundedQueue<SortRequest>::kUnbounded);
    Result<NamedThread> thread = is_worker_refused_
        ? Result<NamedThread>(fail(ErrorKind::Other, "Resource temporarily unavailable"))
        : NamedThread::start("playlist-sort",
                             [requests = requests_, results = results_, latest = latest_] {
                                 playlist_sort_worker(requests, results, latest);
                             },
                             ThreadOptions{.stack_bytes = kDefaultStackBytes});
    if (!thread) {
        NUVRA_LOG_WARN(kLogTarget, "playlist: no thread to sort on: {}", thread.error().text());
        requests_->close();  // nothing receives: the send fails and the sort runs here
        return false;
    }
    worker_ = std::move(*thread);
    return true;
}

void PlaylistSorter::send_sort(Playlist& playlist, playlist::SortSpec spec) {
    is_busy_ = true;
    files_read_ = 0;
    files_total_ = playlist::needs_entry_facts(spec.key) ? playlist.entries.size() : 0;
    if (!requests_) start_worker();
    if (requests_->push(make_request(playlist, generation_, spec))) return;
    NUVRA_LOG_WARN(kLogTarget, "playlist: the sort worker is gone; sorting on the render thread");
    if (worker_.joinable()) worker_.join();
    requests_.reset();
    if (auto result = run_playlist_sort(make_request(playlist, generation_, spec), {}, [] { return false; }))
        (void)results_->push(std::move(*result));
}

void PlaylistSorter::sort_playlist(Playlist& playlist) {
    raise_generation();
    if (mode_ == PlaylistOrder::Custom) return;
    if (mode_ == PlaylistOrder::Shuffle) {
        shuffle_whole(playlist, true);
        return;
    }
    send_sort(playlist, *playlist::sort_spec_of(mode_));
}

void PlaylistSorter::sort_appended_entries(Playlist& playlist, std::size_t count_before) {
    if (mode_ == PlaylistOrder::Custom) return;
    if (mode_ != PlaylistOrder::Shuffle) {
        sort_playlist(playlist);
        return;
    }
    auto& entries = playlist.entries;
    count_before = std::min(count_before, entries.size());
    // Shuffle the new run in place.
    for (std::size_t left = entries.size() - count_before; left > 1; --left) {
        const std::size_t pick = playlist::xorshift_step(shuffle_state_) % left;
        std::swap(entries[count_before + left - 1], entries[count_before + pick]);
    }
    // Riffle it into the entries after the current one, each run keeping its own order.
    const std::size_t first_old = std::min(playlist.current + 1, count_before);
    std::vector<playlist::PlaylistEntry> old_run(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(first_old)),
                                                 std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(count_before)));
    std::vector<playlist::PlaylistEntry> new_run(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(count_before)),
                                                 std::make_move_iterator(entries.end()));
    entries.resize(first_old);
    std::size_t o = 0, n = 0;
    while (o < old_run.size() && n < new_run.size()) {
        const std::size_t new_left = new_run.size() - n, left = old_run.size() - o + new_left;
        if (playlist::xorshift_step(shuffle_state_) % left < new_left) entries.push_back(std::move(new_run[n++]));
        else entries.push_back(std::move(old_run[o++]));
    }
    for (; o < old_run.size(); ++o) entries.push_back(std::move(old_run[o]));
    for (; n < new_run.size(); ++n) entries.push_back(std::move(new_run[n]));
    ++playlist.revision;
}

bool PlaylistSorter::take_sort_results(Playlist& playlist) {
    bool is_changed = false;
    for (auto message = results_->try_pop(); message; message = results_->try_pop()) {
        if (auto* progress = std::get_if<SortProgress>(&*message)) {
            if (!is_busy_ || progress->generation != generation_) continue;
            is_changed = is_changed || files_read_ != progress->read || files_total_ != progress->total;
            files_read_ = progress->read;
            files_total_ = progress->total;
        } else {
            auto& result = std::get<SortResult>(*message);
            if (!is_busy_ || result.generation != generation_) continue;
            is_busy_ = false;
            apply_result(playlist, std::move(result));
            is_changed = true;
        }
    }
    return is_changed;
}

void PlaylistSorter::apply_result(Playlist& playlist, SortResult result) {
    std::unordered_map<std::uint64_t, std::size_t> index_of;
    for (std::size_t i = 0; i < playlist.entries.size(); ++i) index_of.emplace(playlist.entries[i].entry_id, i);
    for (const auto& [id, facts] : result.facts_updates)
        if (const auto found = index_of.find(id); found != index_of.end()) playlist.entries[found->second].facts = facts;
    std::vector<std::size_t> order;
    std::vector<bool> is_named(playlist.entries.size(), false);
    for (const std::uint64_t id : result.order) {
        const auto found = index_of.find(id);
        if (found == index_of.end() || is_named[found->second]) continue;
        is_named[found->second] = true;
        order.push_back(found->second);
    }
    for (std::size_t i = 0; i < playlist.entries.size(); ++i)
        if (!is_named[i]) order.push_back(i);
    playlist.current = playlist::reorder_playlist_entries(playlist.entries, order, playlist.current);
    ++playlist.revision;
}

void PlaylistSorter::apply_order_request(const playlist::OrderRequest& request, Playlist& playlist) {
    if (const auto* shuffle = std::get_if<playlist::ShuffleSwitch>(&request)) {
        const bool on = *shuffle == playlist::ShuffleSwitch::On;
        if (on && mode_ != PlaylistOrder::Shuffle) apply_order_request(PlaylistOrder::Shuffle, playlist);
        if (!on && mode_ == PlaylistOrder::Shuffle) apply_order_request(return_mode_, playlist);
        return;
    }
    const PlaylistOrder order = std::get<PlaylistOrder>(request);
    is_shuffle_on_arrival_ = false;
    if (order == PlaylistOrder::Custom) {
        mode_ = PlaylistOrder::Custom;
        raise_generation();
        ++playlist.revision;  // the entries stay; the order shown beside them changed
        return;
    }
    mode_ = order;
    if (order != PlaylistOrder::Shuffle) return_mode_ = order;
    sort_playlist(playlist);
}

void PlaylistSorter::set_playlist_order(PlaylistOrder mode, Playlist& playlist) {
    if (mode == mode_ || playlist.entries.size() < 2) return;
    is_shuffle_on_arrival_ = false;
    mode_ = mode;
    if (mode != PlaylistOrder::Shuffle && mode != PlaylistOrder::Custom) return_mode_ = mode;
    if (mode == PlaylistOrder::Shuffle) {
        raise_generation();
        shuffle_whole(playlist, false);
        return;
    }
    sort_playlist(playlist);
}

void PlaylistSorter::new_playlist(Playlist& playlist, PlaylistOrder setting_mode, std::optional<PlaylistOrder> arrived_in,
                                  bool is_shuffle_requested) {
    is_shuffle_on_arrival_ = false;
    raise_generation();
    if (is_shuffle_requested) {
        mode_ = PlaylistOrder::Shuffle;
        shuffle_whole(playlist, false);
        is_shuffle_on_arrival_ = true;
        return;
    }
    mode_ = setting_mode;
    if (setting_mode != PlaylistOrder::Shuffle && setting_mode != PlaylistOrder::Custom) return_mode_ = setting_mode;
    if (playlist.entries.size() >= 2 && arrived_in != setting_mode) sort_playlist(playlist);
}

void PlaylistSorter::shuffle_expanded_run(Playlist& playlist, std::size_t first, std::size_t count) {
    if (!is_shuffle_on_arrival_) return;
    first = std::min(first, playlist.entries.size());
    count = std::min(count, playlist.entries.size() - first);
    for (std::size_t left = count; left > 1; --left) {
        const std::size_t pick = playlist::xorshift_step(shuffle_state_) % left;
        std::swap(playlist.entries[first + left - 1], playlist.entries[first + pick]);
    }
}

}  // namespace nuvra::app::render_loop
