// Small records of the render loop: the duration of the current media and the history list the
// editor shows for an edit stack. (A worker's result that the render thread reads without
// waiting goes through core/shared_slot.h.)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nuvra::app::render_loop::control {

// What the open source knows of its length, by its kind value.
struct MediaDurationFacts {
    std::uint8_t kind = 0;
    std::optional<std::int64_t> probed;         // 100-ns units
    std::optional<std::int64_t> second_probed;
    std::int64_t own = 0;                        // the record's own duration field
    std::optional<std::int64_t> optional_own;
    std::optional<std::pair<std::uint64_t, double>> frames;  // frame count, spacing in seconds
};
// The duration in 100-ns units: the probed one for kinds 0 and 1 (then the record's own for 1,
// the second probe for 0), the own field for 3, the optional one for 4, frames x spacing for 8
// (saturating, NaN as 0); none for every other kind.
std::optional<std::int64_t> media_duration(const MediaDurationFacts& facts);

// One row of the editor's history list.
struct HistoryEntry {
    bool flag = false;
    std::vector<std::uint8_t> kinds;  // edit kinds
    bool operator==(const HistoryEntry&) const = default;
};
// The rows for a stack given by its entries' edit kinds: the last 100 entries, one row each.
std::vector<HistoryEntry> history_entries_from_stack(std::span<const std::uint8_t> edit_kinds);

}  // namespace nuvra::app::render_loop::control
