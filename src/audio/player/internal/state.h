// The player's handle state, shared by the constructors, the render-thread operations and the
// teardown. Render thread only (the constructors may run on the "audio player" worker).
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "audio/analysis/live/live.h"
#include "audio/output/output.h"
#include "audio/player/internal/loops.h"
#include "audio/player/player.h"
#include "core/thread.h"

namespace nuvra::audio::player {

struct AudioPlayer::State {
    std::optional<std::int64_t> duration;
    std::vector<decoder::AudioTrackInfo> tracks;
    std::optional<std::vector<decoder::NamedPosition>> named_positions;
    PassthroughStatus passthrough;
    std::optional<PassthroughDescriptor> carrier;  // the current track's, when it could pass through
    std::shared_ptr<output::AudioShared> shared;
    internal::StopFlag stop_flag;
    internal::StopFlag decoder_stop;  // the decoder's input interrupt, set at teardown too
    std::optional<output::AudioOutput> output;
    NamedThread decode_thread;
    std::shared_ptr<bridge::AudioBridge> bridge;
    std::uint16_t endpoint_channels = 2;
    bool is_decoding_pcm = false;
    OutputLayout pcm_layout = OutputLayout::Stereo;
    // The live analysis of an own-file PCM player; joined last in the teardown.
    std::optional<analysis::live::AnalysisWorker> analysis;

    ~State();
};

}  // namespace nuvra::audio::player
