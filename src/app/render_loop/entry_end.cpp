// Slideshow ends of pictures, and going on where a list stood (from the start screen, after a
// relaunch).
#include "app/render_loop/internal/entry_end.h"

#include "app/render_loop/entry_end/resume_records.h"
#include "app/render_loop/entry_end/track_end.h"
#include "app/render_loop/internal/loop_state.h"
#include "launch/relaunch.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

std::optional<MediaTime> known_duration(const PlayingMedia& playing) {
    if (playing.transport) return playing.transport->facts().end;
    if (playing.audio && playing.audio->duration()) return MediaTime(*playing.audio->duration());
    return std::nullopt;
}

}  // namespace

bool slideshow_due(LoopState& loop, PlayingMedia& playing) {
    const auto* animated = std::get_if<load_file::OpenedAnimated>(&playing.media.source);
    const entry_end::SlideshowFacts facts{
        .picture = animated || std::holds_alternative<load_file::OpenedStill>(playing.media.source),
        .animation = animated ? std::optional(animated->duration) : std::nullopt,
        .playlist_len = loop.playlist.entries.size(),
        .has_audio = playing.audio.has_value(),
        .editor_open = loop.editor.session.has_value()};
    const std::uint32_t interval = loop.control ? loop.control->settings().library.slideshow_interval_ms
                                                : loop.settings.library.slideshow_interval_ms;
    if (playing.end_followed || !playing.slideshow.on_frame(Clock::now(), interval, facts)) return false;
    NUVRA_LOG_INFO(kLogTarget, "slideshow: [{}/{}] shown for {:.0f} ms", loop.playlist.current + 1,
                   loop.playlist.entries.size(), playing.slideshow.shown_ms());
    return true;
}

bool stretch_ended(LoopState& loop, const PlayingMedia& playing) {
    playlist::Playlist& list = loop.playlist;
    if (playing.end_followed || list.current >= list.entries.size() || list.entries[list.current].locator != playing.path)
        return false;
    if (playing.transport && playing.transport->is_seeking()) return false;
    const entry_end::TrackEnd end = entry_end::track_end(list.entries, list.current, playback_position(playing));
    if (end.kind == entry_end::TrackEndKind::RunsOn) {
        NUVRA_LOG_INFO(kLogTarget, "playlist: [{}/{}] runs on into the next track of the same file", end.next + 1,
                       list.entries.size());
        list.current = end.next;
    }
    return end.kind == entry_end::TrackEndKind::Ended;
}

void remember_for_start_screen(LoopState& loop, bool played_to_end) {
    const playlist::Playlist& list = loop.playlist;
    if (!loop.media.current || list.current >= list.entries.size()) return;
    const PlayingMedia& playing = *loop.media.current;
    loop.media.start_screen_memory = entry_end::remember_entry(list.entries[list.current].entry_id,
                                                               playback_position(playing), known_duration(playing).has_value(), played_to_end);
}

void resume_from_start_screen(LoopState& loop) {
    const playlist::Playlist& list = loop.playlist;
    if (loop.media.current || list.current >= list.entries.size() || loop.state.loading_overlay.get()) return;
    NUVRA_LOG_INFO(kLogTarget, "playlist: resuming [{}/{}] from the StartScreen", list.current + 1, list.entries.size());
    const std::optional<MediaTime> at =
        entry_end::resume_position(std::exchange(loop.media.start_screen_memory, std::nullopt), list.entries[list.current].entry_id);
    loop.state.playback.paused = false;  // play was asked for, even if a press meant for the ended file paused it
    open_current_entry(loop, at);
}

void resume_after_relaunch(LoopState& loop) {
    const std::optional<launch::RelaunchRequest>& request = launch::read_relaunch_request();
    if (!request || !request->resume) return;
    std::optional<entry_end::RestoredList> restored = entry_end::restore_relaunch(*request->resume);
    if (!restored) return;
    loop.playlist = std::move(restored->list);
    NUVRA_LOG_INFO(kLogTarget, "playlist: reopening [{}/{}] after the restart for a GPU change", loop.playlist.current + 1,
                   loop.playlist.entries.size());
    open_current_entry(loop, restored->position);
}

}  // namespace nuvra::app::render_loop::internal
