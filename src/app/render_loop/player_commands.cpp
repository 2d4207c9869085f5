// The player commands' phase: right after the loop head, what the commands asked for since the
// last frame is taken, and the settings they changed go to the writer once they have settled;
// a step to the next or previous entry opens that entry of the playlist; play on the start screen
// resumes the list it kept; a disc menu request goes
// to the DVD navigation; the facts the commands read (position, length, whether pause applies)
// are published from the playing video.
#include "app/render_loop/internal/entry_end.h"
#include "app/render_loop/internal/drops.h"
#include "app/render_loop/internal/media.h"
#include "app/render_loop/internal/phases.h"

namespace nuvra::app::render_loop::internal {

void take_player_commands(LoopState& loop) {
    if (!loop.control) return;
    control::PlayerFacts facts{.playlist_len = loop.playlist.entries.size()};
    facts.media_open = loop.media.current.has_value();
    // The start screen keeps a list: the play command resumes it.
    facts.start_playlist_available = !facts.media_open && loop.playlist.current < loop.playlist.entries.size();
    if (loop.media.current && loop.media.current->transport) {
        const playback::Transport& transport = *loop.media.current->transport;
        facts.position = transport.position();
        facts.duration = transport.facts().end.value_or(MediaTime::zero());
        facts.pause_applies = true;
    } else if (loop.media.current && loop.media.current->animation) {
        facts.position = playback_position(*loop.media.current);
        facts.duration = std::get<load_file::OpenedAnimated>(loop.media.current->media.source).duration;
        facts.pause_applies = true;
    } else if (loop.media.current && loop.media.current->audio &&
               std::holds_alternative<load_file::OpenedAudioOnly>(loop.media.current->media.source)) {
        const audio::player::AudioPlayer& player = *loop.media.current->audio;
        facts.position = player.clock_position();
        facts.duration = MediaTime(player.duration().value_or(0));
        facts.pause_applies = true;
    }
    const control::PlayerRequests requests =
        loop.control->on_frame(Clock::now(), facts, loop.settings_writer ? &*loop.settings_writer : nullptr);
    // Seeks and steps are taken by the playback phase of this frame.
    loop.media.asks.seek_delta += requests.seek_delta;
    loop.media.asks.frame_steps += requests.frame_steps;
    loop.chapters.step_request += requests.chapter_step;  // taken by the chapter phase
    if (requests.item_step != 0) step_playlist_entry(loop, requests.item_step);
    if (requests.start_playlist) resume_from_start_screen(loop);
    if (requests.folder_step != 0) step_to_sibling_folder(loop, requests.folder_step);
    if (facts.media_open && requests.disc_menu_request != native::shell::DiscMenuRequest::None)
        take_disc_menu_request(loop, requests.disc_menu_request);
}

}  // namespace nuvra::app::render_loop::internal
