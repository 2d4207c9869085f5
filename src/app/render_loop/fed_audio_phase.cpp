#include <algorithm>

#include "app/render_loop/internal/audio_output.h"
#include "app/render_loop/internal/fed_audio.h"
#include "app/render_loop/internal/loop_state.h"
#include "audio/output/shared.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
constexpr std::int64_t kTicksPerMs = 10'000;

std::int32_t lag_ms_in_force(const LoopState& loop) { return loop.audio_device.lag_in_force(audio_settings(loop)); }

// The demultiplexer's feed decodes the sound: a compressed stream cannot pass through on this road.
std::variant<std::monostate, audio::player::PassthroughStatus, audio::player::FedPassthrough> fed_passthrough(const LoopState& loop) {
    if (!loop.audio_device.passthrough_in_force(audio_settings(loop))) return std::monostate{};
    return audio::player::PassthroughStatus{audio::player::PassthroughStatus::Kind::NotEligible};
}

load_file::OpenedVideo* fed_video(PlayingMedia& playing) {
    auto* video = std::get_if<load_file::OpenedVideo>(&playing.media.source);
    return video && video->source && video->source->audio_bridge() ? video : nullptr;
}

// Tells the video source's worker which format the player consumes.
void tell_source_format(video::VideoSource& source, const audio::player::AudioPlayer& player) {
    fed_audio::PlayerFormat format;
    const audio::player::PassthroughStatus& passthrough = player.passthrough();
    if (passthrough.kind == audio::player::PassthroughStatus::Kind::Active) {
        format.bitstream = passthrough.spec.format;
        format.format_word = passthrough.spec.content_rate_hz;
    } else {
        for (const auto& track : player.tracks())
            if (track.key == static_cast<std::int64_t>(player.current_track())) format.codec_kind = fed_audio::codec_kind_of(track);
        format.state = static_cast<std::uint8_t>(audio::layout_channels(player.status().pcm_layout));
    }
    video::video_control_set(source, video::SetAudioFormat{fed_audio::player_format_code(format)});
}

Result<audio::player::AudioPlayer> open_player(const LoopState& loop, const load_file::OpenedVideo& video, FedAudio& fed,
                                               MediaTime start) {
    audio::player::FedOpenParams params;
    if (const MediaTime length = video.source->facts().duration; length > MediaTime::zero()) params.duration = length.count();
    params.start = start;
    params.content_offset = MediaTime(std::int64_t{lag_ms_in_force(loop)} * kTicksPerMs);
    params.passthrough = fed_passthrough(loop);
    fed.built_for_channels = fed.bridge->announced_channels() != 0 ? fed.bridge->announced_channels() : 2;
    return audio::player::AudioPlayer::open_fed(fed.bridge, params);
}

}  // namespace

void open_fed_audio(LoopState& loop, PlayingMedia& playing) {
    load_file::OpenedVideo* video = fed_video(playing);
    if (!video) return;
    FedAudio& fed = playing.fed.emplace(FedAudio{.bridge = video->source->audio_bridge()});
    if (!video->source->facts().has_audio) {
        report_audio_open(loop, "fed audio open", Error{ErrorKind::NotFound, "no audio stream"});
        fed.bridge->stop();
        return;
    }
    auto player = open_player(loop, *video, fed, playing.first_frame_time);
    if (!player) {
        report_audio_open(loop, "fed audio open", player.error());
        fed.bridge->stop();  // the demultiplexer stops feeding it
        return;
    }
    tell_source_format(*video->source, *player);
    audio_passthrough_toast(loop, player->passthrough());
    playing.audio.emplace(std::move(*player));
}

void rebuild_fed_audio(LoopState& loop, PlayingMedia& playing, std::string_view cause) {
    load_file::OpenedVideo* video = fed_video(playing);
    if (!video || !playing.fed || !playing.transport) return;
    const MediaTime at = std::max(playback_position(playing), playing.transport->facts().start_offset);
    NUVRA_LOG_INFO(kLogTarget, "audio: rebuilding player after {}", cause);
    playing.audio.reset();  // the old output lets go of its device and the bridge before the new one opens
    FedAudio& fed = *playing.fed;
    fed.bridge->rearm();
    auto player = open_player(loop, *video, fed, at);
    if (!player) {
        NUVRA_LOG_WARN(kLogTarget, "fed audio rebuild failed: {}", player.error().text());
        fed.bridge->stop();
        return;
    }
    tell_source_format(*video->source, *player);
    audio_passthrough_toast(loop, player->passthrough());
    playing.audio.emplace(std::move(*player));
    // The picture and the new sound start together: the transport seeks both (a seek the user
    // asked for this frame goes first).
    if (!video->source->no_re_seek() && !loop.media.asks.seek_to && loop.media.asks.seek_delta == MediaTime::zero()) loop.media.asks.seek_to = at;
    NUVRA_LOG_INFO(kLogTarget, "audio: fed player rebuilt, resuming at {} ms", at.count() / kTicksPerMs);
}

void follow_fed_audio(LoopState& loop) {
    if (!loop.media.current || !loop.media.current->fed || !loop.media.current->audio) return;
    PlayingMedia& playing = *loop.media.current;
    FedAudio& fed = *playing.fed;
    fed.refills.check(*playing.audio);
    const int measured = fed.bridge->announced_channels();
    if (fed_audio::layout_correction_due(fed.built_for_channels, playing.audio->status().pcm_layout, measured,
                                         playing.audio->endpoint_channels())) {
        NUVRA_LOG_INFO(kLogTarget, "audio: fed source measured {} channels - rebuilding for the corrected layout", measured);
        rebuild_fed_audio(loop, playing, "a corrected channel layout");
    }
}

void settle_audio_delay(LoopState& loop) {
    const std::optional<std::int32_t> settled = loop.media.delay.step(Clock::now(), lag_ms_in_force(loop));
    if (!settled || !loop.media.current || !loop.media.current->transport || !loop.media.current->audio) return;
    PlayingMedia& playing = *loop.media.current;
    const MediaTime lag(std::int64_t{*settled} * kTicksPerMs);
    if (playing.audio->shared().content_offset.load() == lag.count()) return;
    playing.audio->set_content_offset(lag);
    if (loop.media.asks.seek_to || loop.media.asks.seek_delta != MediaTime::zero()) return;
    const MediaTime at = std::max(playback_position(playing), playing.transport->facts().start_offset);
    loop.media.asks.seek_to = at;
    NUVRA_LOG_INFO(kLogTarget, "audio lag: {} ms settled, re-anchoring at {} ms", *settled, at.count() / kTicksPerMs);
}

}  // namespace nuvra::app::render_loop::internal
