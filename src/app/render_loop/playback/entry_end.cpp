// Slideshow ends of pictures, stretch ends of entries, and where an entry stood when the start
// screen came back.
#include "app/render_loop/playback/entry_end.h"

#include "app/render_loop/entry_end/resume_records.h"
#include "app/render_loop/entry_end/track_end.h"
#include "app/render_loop/playback/playback.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::playback {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

std::optional<MediaTime> known_duration(const PlayingMedia& playing) {
    if (playing.transport) return playing.transport->facts().end;
    if (playing.audio && playing.audio->duration()) return MediaTime(*playing.audio->duration());
    return std::nullopt;
}

}  // namespace

bool slideshow_due(PlayingMedia& playing, const EditorState& editing, const playlist::Playlist& playlist,
                   const control::SettingsInForce& settings) {
    const auto* animated = std::get_if<load_file::OpenedAnimated>(&playing.media.source);
    const entry_end::SlideshowFacts facts{
        .picture = animated || std::holds_alternative<load_file::OpenedStill>(playing.media.source),
        .animation = animated ? std::optional(animated->duration) : std::nullopt,
        .playlist_len = playlist.entries.size(),
        .has_audio = playing.audio.has_value(),
        .editor_open = editing.session.has_value()};
    const std::uint32_t interval = settings.current().library.slideshow_interval_ms;
    if (playing.end_followed || !playing.slideshow.on_frame(Clock::now(), interval, facts)) return false;
    NUVRA_LOG_INFO(kLogTarget, "slideshow: [{}/{}] shown for {:.0f} ms", playlist.current + 1, playlist.entries.size(),
                   playing.slideshow.shown_ms());
    return true;
}

bool stretch_ended(playlist::Playlist& list, const PlayingMedia& playing) {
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

void remember_for_start_screen(Playback& playback, const playlist::Playlist& list, bool played_to_end) {
    MediaState& m = playback.media;
    if (!m.current || list.current >= list.entries.size()) return;
    const PlayingMedia& playing = *m.current;
    m.start_screen_memory = entry_end::remember_entry(list.entries[list.current].entry_id, playback_position(playing),
                                                      known_duration(playing).has_value(), played_to_end);
}

}  // namespace nuvra::app::render_loop::playback
