#include "app/render_loop/playback/watch.h"

#include "app/render_loop/playback/playback.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "video/video_source.h"

namespace nuvra::app::render_loop::playback {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

std::optional<playback_watch::SoundFacts> sound_facts(const PlayingMedia& playing) {
    if (!playing.audio) return std::nullopt;
    const audio::player::AudioStatus status = playing.audio->status();
    playback_watch::SoundFacts sound{.clock = playing.audio->clock_position(),
                                     .anchor = MediaTime(status.anchor_pts),
                                     .frames_played = status.frames_played,
                                     .frames_written = status.frames_played + status.device_buffering,
                                     .is_ended = status.is_ended,
                                     .is_fed = status.bridge.has_value()};
    if (status.silence_left > 0 && status.rate > 0)
        sound.lead_in = media_time_of_samples(static_cast<std::int64_t>(status.silence_left), status.rate);
    return sound;
}

}  // namespace

void watch_playback(PlayingMedia& playing, video::VideoSource& source, bool new_picture, bool paused) {
    PlaybackWatchState& watch = playing.watch;
    if (!watch.read_error_reported)
        if (const auto error = source.last_error()) {
            // The source ends its decoding there; playback runs on to the end of what was decoded.
            NUVRA_LOG_ERROR(kLogTarget, "decoder read error: {}", error->text());
            watch.read_error_reported = true;
        }
    const bool playing_on = !paused && !source.is_drained();
    const auto event = watch.stall.on_frame(playback_watch::Clock::now(), playing_on, new_picture);
    if (!event) return;
    if (event->kind == playback_watch::StallEvent::Kind::Flowing) {
        NUVRA_LOG_INFO(kLogTarget, "{}", playback_watch::flowing_line(event->seconds));
        return;
    }
    video::VideoControlBlock& block = source.block();
    const playback_watch::VideoFacts video{.clock = playback_position(playing),
                                           .queue = source.queued_frames(),
                                           .next_due = block.next_due(),
                                           .last_decoded = block.last_decoded(),
                                           .frames_total = block.frames_delivered(),
                                           .audio_lag_ms = block.audio_lag_ms()};
    NUVRA_LOG_WARN(kLogTarget, "{}", playback_watch::stall_line(event->seconds, video, sound_facts(playing)));
}

void watch_audio_device(Playback& playback, native::shell::SharedWindowState& state) {
    MediaState& m = playback.media;
    if (!m.current || !m.current->audio) return;
    const audio::player::AudioStatus status = m.current->audio->status();
    const auto notice = m.device_watch.on_frame(
        {.is_reopening = status.is_reinitialising, .is_busy = status.is_device_busy, .switches = status.output_switches});
    if (!notice) return;
    ui::toasts::QueuedToast toast{.id = "audio-device", .duration = std::chrono::milliseconds(3000)};
    switch (*notice) {
        case playback_watch::DeviceNotice::Lost:
            NUVRA_LOG_WARN(kLogTarget, "audio device lost - playing on without sound");
            toast.text = i18n::tr("toast.audioDeviceLost").str();
            toast.kind = ui::toasts::ToastKind::Long;
            toast.duration = std::chrono::milliseconds(8000);
            break;
        case playback_watch::DeviceNotice::Busy:
            NUVRA_LOG_WARN(kLogTarget, "audio device held exclusively by another program");
            toast.text = i18n::tr("toast.audioDeviceBusy").str();
            break;
        case playback_watch::DeviceNotice::Restored:
            NUVRA_LOG_INFO(kLogTarget, "audio device restored");
            toast.text = i18n::tr("toast.audioDeviceRestored").str();
            break;
    }
    state.toast_queue.push(std::move(toast));
}

}  // namespace nuvra::app::render_loop::playback
