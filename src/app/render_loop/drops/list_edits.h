// Changes of the playlist's entries outside its sorts: a batch put in at a row or at the end, the
// selected entries taken out, or moved by hand. The playing entry keeps its place in the sense
// that the current index follows it; every change raises the list's revision. Render thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "playlist/entry/entry.h"

namespace nuvra::app::render_loop::drops {

// Puts `added` in before the entry at `row` (at most the length: the end); the current index moves
// with its entry. The row used.
std::size_t insert_entries(playlist::Playlist& list, std::size_t row, std::vector<playlist::PlaylistEntry> added);

struct TakeOutResult {
    std::size_t removed = 0;
    bool playing_removed = false;  // the current entry was one of them
    bool operator==(const TakeOutResult&) const = default;
};
// Removes the entries with these ids. The current index finds the playing entry again by its id
// (0 when it was taken out or the list is empty).
TakeOutResult take_out_entries(playlist::Playlist& list, std::span<const std::uint64_t> ids);

// Moves the entries with these ids, in their list order, to stand before the first entry at or
// after `row` that is not moved (the end when none is); the current index follows the playing
// entry. The number of entries moved.
std::size_t move_entries(playlist::Playlist& list, std::span<const std::uint64_t> ids, std::size_t row);

// A request of the playlist panel, left for the render loop to apply.
struct PlaylistEdit {
    enum class Kind : std::uint8_t { TakeOut, Move } kind = Kind::TakeOut;
    std::vector<std::uint64_t> ids;  // the selected entries
    std::size_t row = 0;             // Move: the place to move them to
};

}  // namespace nuvra::app::render_loop::drops
