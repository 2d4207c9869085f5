// The player commands' phase: right after the loop head, what the commands asked for since the
// last frame is taken, and the settings they changed go to the writer once they have settled;
// a step to the next or previous entry opens that entry of the playlist; play on the start screen
// resumes the list it kept; a back request is handed on; a disc menu request goes to the DVD navigation; the facts the
// commands read (position, length, whether pause applies) are published from the playing source.
#include "app/render_loop/internal/phases.h"

namespace nuvra::app::render_loop::internal {

bool take_player_commands(PlayerCommands& commands, control::SettingsInForce& settings, library::Library& library,
                          playback::Playback& playback, native::shell::SharedWindowState& state) {
    if (!commands.control) return false;
    const playlist::Playlist& list = library.playlist;
    control::PlayerFacts facts{.playlist_len = list.entries.size()};
    playback::describe_for_commands(playback, facts);
    // The start screen keeps a list: the play command resumes it.
    facts.start_playlist_available = !facts.media_open && list.current < list.entries.size();
    const control::PlayerRequests requests = commands.control->on_frame(
        playback::Clock::now(), facts, settings, commands.writer ? &*commands.writer : nullptr);
    playback::take_player_requests(playback, requests, commands.control->playback());
    if (requests.item_step != 0) library::step_playlist_entry(library, playback, state, settings, requests.item_step);
    if (requests.start_playlist) library::resume_from_start_screen(library, playback, state, settings);
    if (requests.folder_step != 0) library::step_to_sibling_folder(library, requests.folder_step);
    if (facts.media_open && requests.disc_menu_request != native::shell::DiscMenuRequest::None)
        playback::take_disc_menu_request(playback, state, settings, requests.disc_menu_request);
    return requests.escape;
}

}  // namespace nuvra::app::render_loop::internal
