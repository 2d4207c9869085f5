// Playlist order: the twelve orders (ten sorts, shuffle, custom), the comparison every playlist
// sort uses with its natural ordering of names, the shuffle permutation and its generator, and
// reordering entries by a permutation. Pure functions; any thread.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "playlist/entry/entry.h"
#include "settings/library_settings.h"

namespace nuvra::playlist {

using settings::PlaylistOrder;

// A change of the order that the user asks for: an order, or shuffle switched on or off (off
// goes back to the order kept before shuffling).
enum class ShuffleSwitch : std::uint8_t { On, Off };
using OrderRequest = std::variant<PlaylistOrder, ShuffleSwitch>;

// What a sort compares: 0 name, 1 path, 2 size, 3 modified, 4 captured.
enum class SortKeyKind : std::uint8_t { Name = 0, Path = 1, Size = 2, Modified = 3, Captured = 4 };

// The sort of an order 0 to 9 (key = order / 2, descending for odd orders); none for shuffle and
// custom.
struct SortSpec {
    SortKeyKind key = SortKeyKind::Path;
    bool is_descending = false;
};
std::optional<SortSpec> sort_spec_of(PlaylistOrder order);
// True for the sorts that need facts read from the files (size, modified, captured).
bool needs_entry_facts(SortKeyKind key);
// "option.playlistOrder.nameAscending", ... : the order's label in the string tables.
std::string_view order_label_key(PlaylistOrder order);

struct PlaylistSortKey {
    EntryFacts facts;
    std::string name;  // the locator's file name (the whole locator without one), valid UTF-8
    std::string path;  // the whole locator, valid UTF-8
    std::int64_t clip_start_100ns = 0;  // 0 without a clip; saturating
};

// The key of an entry with `clip_start_100ns` 0.
PlaylistSortKey playlist_sort_key(std::string_view locator, const EntryFacts& facts);
// The start of a clip in 100 ns units (0 without a clip), saturating at the largest i64.
std::int64_t clip_start_100ns(const std::optional<ClipRange>& clip);

// Names in natural order: runs of ASCII digits by value (any length, leading zeros ignored),
// other characters after lower-casing; naturally equal texts by their bytes ("file01" before
// "file1", "Track2" before "track2").
std::strong_ordering natural_compare(std::string_view a, std::string_view b);

// True when keys[i] sorts before keys[j] under `key` and the direction; ties fall to the path
// (ascending) and then to the clip start, so that the tracks of one file keep their order.
// Entries without the value of a size or date key come after those with one, in both directions.
bool compare_playlist_entries(std::span<const PlaylistSortKey> keys, std::size_t i, std::size_t j, SortKeyKind key,
                              bool is_descending);

// Old indices in sorted order: a stable sort of 0..n-1 with compare_playlist_entries.
std::vector<std::size_t> sorted_playlist_order(std::span<const PlaylistSortKey> keys, SortSpec spec);

// A Fisher-Yates permutation of 0..n-1 driven by the xorshift64 `state` (updated in place).
// With `avoid_first`, the entry `current` never comes first (n >= 2). n of 0 or 1 leaves the
// state alone.
std::vector<std::size_t> shuffled_playlist_order(std::size_t n, bool avoid_first, std::size_t current,
                                                 std::uint64_t& state);
// One xorshift64 step.
std::uint64_t xorshift_step(std::uint64_t& state);
// The generator's seed from the system clock: nanoseconds since 1970 (in 100 ns steps) plus 1;
// a clock before 1970 gives 0x9E3779B97F4A7C15.
std::uint64_t shuffle_seed(std::chrono::system_clock::time_point now);

// Rebuilds `entries` in `order` (old indices) and returns the new index of the entry at
// `current`. An order of another length changes nothing. Indices out of range or repeated are
// passed over, and entries the order does not name follow in their old order, so none is lost.
std::size_t reorder_playlist_entries(std::vector<PlaylistEntry>& entries, std::span<const std::size_t> order,
                                     std::size_t current);

}  // namespace nuvra::playlist
