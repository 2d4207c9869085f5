// Where a list stood, kept to go on from there later: the start screen's memory of the entry that
// played when the list ended (resumed from the start screen), and the relaunch record that carries
// the whole list to the copy of the program that starts on another graphics card. A position is
// kept only for an entry whose length is known: without a timeline there is nothing to go back
// to. Plain values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "core/media_time.h"
#include "launch/relaunch.h"
#include "playlist/entry/entry.h"

namespace nuvra::app::render_loop::entry_end {

// The entry the start screen came back from, by identity, and where it stood.
struct StartScreenMemory {
    std::uint64_t entry_id = 0;
    std::optional<MediaTime> position;
    bool operator==(const StartScreenMemory&) const = default;
};

// An entry that played to its end keeps no position: resuming it at its end would end it again
// at once, so it starts over.
StartScreenMemory remember_entry(std::uint64_t entry_id, MediaTime position, bool duration_known, bool played_to_end);

// Where the entry `entry_id` opens when the list is resumed: the remembered position when the
// memory is of that same entry, else its start (none).
std::optional<MediaTime> resume_position(const std::optional<StartScreenMemory>& memory, std::uint64_t entry_id);

// Every entry with its label, title and stretch, the current index, and the position when the
// current entry's length is known.
launch::Resume relaunch_record(const playlist::Playlist& list, MediaTime position, bool duration_known);

// The list a relaunch record reopens, each entry with a fresh identity, and where its current
// entry opens. None when the record holds no entry. An index past the list (a damaged record)
// opens the first entry from its start.
struct RestoredList {
    playlist::Playlist list;
    std::optional<MediaTime> position;
};
std::optional<RestoredList> restore_relaunch(const launch::Resume& record);

}  // namespace nuvra::app::render_loop::entry_end
