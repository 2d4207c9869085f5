#include "app/render_loop/internal/audio_output.h"

#include "app/render_loop/internal/fed_audio.h"

#include "app/render_loop/internal/loop_state.h"
#include "audio/endpoint/endpoint.h"
#include "audio/output/shared.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "ui/toasts/toasts.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
constexpr std::int64_t kTicksPerMs = 10'000;

void show_device_notice(LoopState& loop, const audio_device::DeviceNotice& notice) {
    const std::string text =
        i18n::tr_with_args(notice.key, {{"device", notice.device}, {"lag", notice.lag}}).str();
    ui::toasts::push_toast(loop.state.toast_queue, text, 0, "audio-device");
}

// Tears the player down and starts a new one on the device now in force.
void rebuild_player(LoopState& loop, PlayingMedia& playing, const char* cause) {
    const MediaTime at = playback_position(playing);
    NUVRA_LOG_INFO(kLogTarget, "audio: rebuilding player after {}", cause);
    const settings::AudioSettings& audio = audio_settings(loop);
    audio::player::AudioOpenOptions options;
    options.track = playing.audio->current_track();
    if (std::holds_alternative<load_file::OpenedVideo>(playing.media.source)) {
        options.video_start = playing.first_frame_time;
        // The audio delay lines the sound up with a picture: a sound file plays without it.
        options.content_offset = MediaTime(std::int64_t{loop.audio_device.lag_in_force(audio)} * kTicksPerMs);
    }
    options.passthrough = loop.audio_device.passthrough_in_force(audio);
    playing.audio.reset();  // the old output lets go of its device before the new one opens
    auto opening = audio::player::preopen_player_thread(playing.path, std::move(options));
    if (!opening) {
        NUVRA_LOG_WARN(kLogTarget, "audio rebuild failed: {}", opening.error().text());
        return;
    }
    playing.audio_reopen.emplace(AudioReopen{std::move(*opening), at});
}

// The rebuilt player, once its worker answered: it takes over at the position playback stands.
void take_rebuilt_player(LoopState& loop, PlayingMedia& playing) {
    if (!playing.audio_reopen) return;
    auto opened = playing.audio_reopen->result.try_receive();
    if (!opened) return;
    const MediaTime at = playing.audio_reopen->at;
    playing.audio_reopen.reset();
    if (!*opened) {
        report_audio_open(loop, "audio player", opened->error());
        return;
    }
    playing.audio.emplace(std::move(**opened));
    MediaTime resume = at;  // a sound file stood still while it had no player
    if (playing.transport) {
        // The transport seeks picture and sound together and holds the picture until the sound
        // plays from there; a seek the user asked for this frame goes first.
        resume = playing.transport->position();
        if (!loop.media.asks.seek_to && loop.media.asks.seek_delta == MediaTime::zero()) loop.media.asks.seek_to = resume;
    } else {
        playing.audio->seek(resume);
    }
    NUVRA_LOG_INFO(kLogTarget, "audio: player rebuilt on the device now in force, resuming at {} ms", resume.count() / kTicksPerMs);
    audio_passthrough_toast(loop, playing.audio->passthrough());
}

}  // namespace

const settings::AudioSettings& audio_settings(const LoopState& loop) {
    return (loop.control ? loop.control->settings() : loop.settings).audio;
}

void report_audio_open(LoopState& loop, std::string_view label, const Error& error) {
    const audio_device::AudioOpenReport report = audio_device::audio_open_report(label, error);
    if (report.warning)
        NUVRA_LOG_WARN(kLogTarget, "{}", report.log_line);
    else
        NUVRA_LOG_INFO(kLogTarget, "{}", report.log_line);
    if (report.toast_key)
        ui::toasts::push_toast(loop.state.toast_queue, i18n::tr(*report.toast_key).str(), 0, "audio-device");
}

void audio_passthrough_toast(LoopState& loop, const audio::player::PassthroughStatus& status) {
    if (const auto notice = audio_device::passthrough_notice(status))
        ui::toasts::push_toast(loop.state.toast_queue, i18n::tr_with_args(notice->key, {{"format", notice->format}}).str(), 0,
                               "audio-passthrough");
}

void follow_audio_output(LoopState& loop) {
    PlayingMedia* playing = loop.media.current ? &*loop.media.current : nullptr;
    if (playing) take_rebuilt_player(loop, *playing);
    const bool has_player = playing && playing->audio;
    std::optional<audio_device::DeviceVerdict> verdict;
    if (const std::uint64_t count = audio::endpoint::endpoint_change_count(); loop.audio_device.is_due(count)) {
        verdict = loop.audio_device.check(count, audio::endpoint::audio_endpoints_snapshot(), audio_settings(loop), has_player);
        if (verdict && verdict->notice) show_device_notice(loop, *verdict->notice);
    }
    const bool passthrough_lost = has_player && playing->audio->shared().passthrough_lost.load();
    if (audio_device::rebuild_due(verdict, has_player, passthrough_lost)) {
        const char* cause = passthrough_lost ? "passthrough loss" : "an output device change";
        if (playing->fed) rebuild_fed_audio(loop, *playing, cause);
        else rebuild_player(loop, *playing, cause);
    }
    follow_fed_audio(loop);
    settle_audio_delay(loop);
}

}  // namespace nuvra::app::render_loop::internal
