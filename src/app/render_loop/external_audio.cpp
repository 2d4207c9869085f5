#include "app/render_loop/internal/external_audio.h"

#include "app/render_loop/internal/loop_state.h"
#include "logging/logging.h"
#include "native/fatal_error/fatal_error.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

}  // namespace

void start_external_audio_probe(LoopState& loop) {
    if (!loop.media.current) return;
    if (auto started = controllers::spawn_external_audio_probe(loop.media.current->path, loop.external_audio); !started) {
        NUVRA_LOG_ERROR(kLogTarget, "{}", started.error().text());
        native::fatal_error::report_fatal_error(started.error().text());
    }
}

void take_external_audio(LoopState& loop) {
    auto result = loop.external_audio->take();
    if (!result) return;
    if (!loop.media.current || !controllers::external_audio_matches(*result, loop.media.current->path)) return;
    for (const controllers::ExternalAudioTrack& track : result->second)
        NUVRA_LOG_INFO_F(kLogTarget, ({{"codec", track.track.codec_name}}), "external audio track beside the video: {}",
                         track.path.filename().string());
    loop.external_audio_tracks = std::move(result->second);
}

}  // namespace nuvra::app::render_loop::internal
