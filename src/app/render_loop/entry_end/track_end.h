// The end of an entry that is one stretch of its file (a track of a cue sheet, a clip of a list
// file): past its stop it runs on into the next entry without a reopen when that entry is the
// same file's next stretch starting where this one stops, else the entry has ended. Pure; any
// thread.
#pragma once

#include <cstddef>
#include <span>

#include "core/media_time.h"
#include "playlist/entry/entry.h"

namespace nuvra::app::render_loop::entry_end {

enum class TrackEndKind : std::uint8_t { Playing, RunsOn, Ended };
struct TrackEnd {
    TrackEndKind kind = TrackEndKind::Playing;
    std::size_t next = 0;  // with RunsOn: the entry that plays on
    bool operator==(const TrackEnd&) const = default;
};

// `position`: where the current entry's file stands now. An entry without a stop plays to the
// file's end, which the source itself reports.
TrackEnd track_end(std::span<const playlist::PlaylistEntry> entries, std::size_t current, MediaTime position);

}  // namespace nuvra::app::render_loop::entry_end
