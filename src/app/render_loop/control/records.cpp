#include "app/render_loop/control/records.h"

#include <cmath>
#include <limits>

namespace nuvra::app::render_loop::control {

std::optional<std::int64_t> media_duration(const MediaDurationFacts& facts) {
    switch (facts.kind) {
        case 0: return facts.probed ? facts.probed : facts.second_probed;
        case 1: return facts.probed ? *facts.probed : facts.own;
        case 3: return facts.own;
        case 4: return facts.optional_own;
        case 8: {
            if (!facts.frames) return std::nullopt;
            const double ticks = static_cast<double>(facts.frames->first) * facts.frames->second * 1e7;
            if (std::isnan(ticks)) return 0;
            if (ticks >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
                return std::numeric_limits<std::int64_t>::max();
            if (ticks <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
                return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(ticks);
        }
        default: return std::nullopt;
    }
}

std::vector<HistoryEntry> history_entries_from_stack(std::span<const std::uint8_t> edit_kinds) {
    constexpr std::size_t kShown = 100;
    const std::size_t first = edit_kinds.size() > kShown ? edit_kinds.size() - kShown : 0;
    std::vector<HistoryEntry> rows;
    rows.reserve(edit_kinds.size() - first);
    for (std::size_t i = first; i < edit_kinds.size(); ++i) rows.push_back({.flag = false, .kinds = {edit_kinds[i]}});
    return rows;
}

}  // namespace nuvra::app::render_loop::control
