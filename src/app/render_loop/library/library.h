// The library: the open playlist and its order (sorted on the sorter's worker), the open requests
// handed in (drops, a second start, the open dialog), folder browsing and the playlist panel's
// edits. It decides which entry opens and when; playback opens and plays it. Depends on the
// playlist, the playback subsystem and the shell's window state. Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/render_loop/control/settings_in_force.h"
#include "app/render_loop/library/drops_phase.h"
#include "app/render_loop/playback/playback.h"
#include "app/render_loop/playlist_sort/playlist_sort.h"
#include "app/render_loop/presenter/frame.h"
#include "app/render_loop/presenter/video_output.h"
#include "core/media_time.h"
#include "native/shell/shared_window_state.h"
#include "playlist/entry/entry.h"

namespace nuvra::app::render_loop::library {

struct Library {
    playlist::Playlist playlist;
    std::optional<PlaylistSorter> sorter;  // from the workers' start-up step on
    // A folder's new playlist waits for its sort before its first entry opens.
    bool open_first_entry_after_sort = false;
    DropState drops;  // the folder workers and the playlist panel's edits
};

// ---- Start-up ---------------------------------------------------------------------------------
// The playlist sorter in the order of the settings, its shuffle seeded from the clock.
void create_playlist_sorter(Library& library, const control::SettingsInForce& settings,
                            native::shell::SharedWindowState& state);
// The list of a relaunch record becomes the playlist and its entry opens where it stood.
void resume_after_relaunch(Library& library, playback::Playback& playback, native::shell::SharedWindowState& state,
                           const control::SettingsInForce& settings);

// ---- One iteration, in the loop's order ----------------------------------------------------------
// The open requests that arrived: a link or a slot insertion opens at once, any other batch goes
// where the drop rules say.
void dispatch_open_requests(Library& library, playback::Playback& playback, native::shell::SharedWindowState& state,
                            const control::SettingsInForce& settings);
// A list file the open read: its entries take its place in the playlist (appended when it was not
// in it), shuffled among themselves in a shuffled list (else the order becomes custom), with the
// notices of the entry cap and of the skipped items; the first of them opens.
void take_listed_entries(Library& library, playback::Playback& playback, controllers::ListedEntries listed,
                         native::shell::SharedWindowState& state, const control::SettingsInForce& settings);
// Order requests, finished sorts and the published order; a folder's first entry once sorted.
void keep_playlist_order(Library& library, playback::Playback& playback, presenter::FrameFacts& frame,
                         native::shell::SharedWindowState& state, const control::SettingsInForce& settings);
// The folder workers' result, a dropped segmentation's read and the playlist panel's edits.
void follow_folders_and_playlist_edits(Library& library, playback::Playback& playback, presenter::VideoOutput& video,
                                       presenter::FrameFacts& frame, native::shell::SharedWindowState& state,
                                       const control::SettingsInForce& settings);
// The entry played to its end: the next entry by the end mode opens, else the source closes and
// the start screen comes back with the list kept.
void follow_end_of_entry(Library& library, playback::Playback& playback, presenter::VideoOutput& video,
                         presenter::FrameFacts& frame, native::shell::SharedWindowState& state,
                         const control::SettingsInForce& settings);

// ---- Asked for by the player commands --------------------------------------------------------------
// Moves the playlist's current entry one step (-1 previous, +1 next by the end mode) and opens it.
void step_playlist_entry(Library& library, playback::Playback& playback, native::shell::SharedWindowState& state,
                         const control::SettingsInForce& settings, std::int8_t step);
// The start screen's play request: the kept list's current entry opens again, where it stood
// when the list ended when the start screen remembers that entry.
void resume_from_start_screen(Library& library, playback::Playback& playback, native::shell::SharedWindowState& state,
                              const control::SettingsInForce& settings);
// A step to the sibling folder asked for by the commands.
void step_to_sibling_folder(Library& library, std::int8_t direction);

}  // namespace nuvra::app::render_loop::library
