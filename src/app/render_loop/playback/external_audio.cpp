#include "app/render_loop/playback/external_audio.h"

#include "app/render_loop/playback/playback.h"
#include "logging/logging.h"
#include "native/fatal_error/fatal_error.h"

namespace nuvra::app::render_loop::playback {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

}  // namespace

void start_external_audio_probe(Playback& playback) {
    if (!playback.media.current) return;
    if (auto started = controllers::spawn_external_audio_probe(playback.media.current->path, playback.external_audio);
        !started) {
        NUVRA_LOG_ERROR(kLogTarget, "{}", started.error().text());
        native::fatal_error::report_fatal_error(started.error().text());
    }
}

void take_external_audio(Playback& playback) {
    auto result = playback.external_audio->take();
    if (!result) return;
    if (!playback.media.current || !controllers::external_audio_matches(*result, playback.media.current->path)) return;
    for (const controllers::ExternalAudioTrack& track : result->second)
        NUVRA_LOG_INFO_F(kLogTarget, ({{"codec", track.track.codec_name}}), "external audio track beside the video: {}",
                         track.path.filename().string());
    playback.external_audio_tracks = std::move(result->second);
}

}  // namespace nuvra::app::render_loop::playback
