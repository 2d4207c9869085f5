#include "app/render_loop/entry_end/track_end.h"

#include "app/render_loop/load_file/playback_facts.h"

namespace nuvra::app::render_loop::entry_end {

TrackEnd track_end(std::span<const playlist::PlaylistEntry> entries, std::size_t current, MediaTime position) {
    const std::optional<load_file::TrackRange> range = load_file::track_range(entries, current);
    if (!range || !range->stop || position < *range->stop) return {};
    const load_file::RunOn on = load_file::runs_on_into_next(entries, current);
    if (on.runs_on) return {.kind = TrackEndKind::RunsOn, .next = on.next};
    return {.kind = TrackEndKind::Ended};
}

}  // namespace nuvra::app::render_loop::entry_end
