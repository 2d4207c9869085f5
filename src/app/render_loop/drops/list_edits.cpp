#include "app/render_loop/drops/list_edits.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace nuvra::app::render_loop::drops {
namespace {

using playlist::Playlist;
using playlist::PlaylistEntry;

std::optional<std::uint64_t> playing_id(const Playlist& list) {
    if (list.current >= list.entries.size()) return std::nullopt;
    return list.entries[list.current].entry_id;
}

// The index of the entry with `id`, or 0 when none has it.
std::size_t index_of(const Playlist& list, std::optional<std::uint64_t> id) {
    if (!id) return 0;
    const auto found = std::ranges::find(list.entries, *id, &PlaylistEntry::entry_id);
    return found == list.entries.end() ? 0 : static_cast<std::size_t>(found - list.entries.begin());
}

bool selected(std::span<const std::uint64_t> ids, const PlaylistEntry& entry) {
    return std::ranges::find(ids, entry.entry_id) != ids.end();
}

}  // namespace

std::size_t insert_entries(Playlist& list, std::size_t row, std::vector<PlaylistEntry> added) {
    row = std::min(row, list.entries.size());
    if (added.empty()) return row;
    const bool shifts_current = !list.entries.empty() && row <= list.current;
    const std::size_t count = added.size();
    list.entries.insert(list.entries.begin() + static_cast<std::ptrdiff_t>(row), std::make_move_iterator(added.begin()),
                        std::make_move_iterator(added.end()));
    if (shifts_current) list.current += count;
    ++list.revision;
    return row;
}

TakeOutResult take_out_entries(Playlist& list, std::span<const std::uint64_t> ids) {
    const std::optional<std::uint64_t> playing = playing_id(list);
    const std::size_t before = list.entries.size();
    std::erase_if(list.entries, [&](const PlaylistEntry& entry) { return selected(ids, entry); });
    const TakeOutResult result{.removed = before - list.entries.size(),
                               .playing_removed = playing && std::ranges::find(ids, *playing) != ids.end()};
    if (result.removed == 0) return result;
    list.current = result.playing_removed ? 0 : index_of(list, playing);
    ++list.revision;
    return result;
}

std::size_t move_entries(Playlist& list, std::span<const std::uint64_t> ids, std::size_t row) {
    const std::optional<std::uint64_t> playing = playing_id(list);
    row = std::min(row, list.entries.size());
    // Where the place lands once the moved entries are out: before the first entry at or after
    // `row` that stays.
    std::size_t place = 0;
    for (std::size_t i = 0; i < row; ++i)
        if (!selected(ids, list.entries[i])) ++place;
    std::vector<PlaylistEntry> moved, kept;
    for (PlaylistEntry& entry : list.entries) (selected(ids, entry) ? moved : kept).push_back(std::move(entry));
    const std::size_t count = moved.size();
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(place), std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));
    list.entries = std::move(kept);
    list.current = index_of(list, playing);
    if (count > 0) ++list.revision;
    return count;
}

}  // namespace nuvra::app::render_loop::drops
