// The FFmpeg backend over an input that is already open (files, streams, Blu-ray titles).
#pragma once

#include <vector>

#include "ffmpeg_util/media_input.h"
#include "input/matroska_chapters/timeline.h"
#include "video/decoder_backend.h"

namespace nuvra::video {

// Starts the backend's demultiplexer thread over `input`. `is_bluray` tunes timestamp repair for
// joined clips. With `parts` (an ordered edition's stretches of this file), the file plays as
// those stretches one after another, on the edition's time line.
std::expected<std::unique_ptr<DecoderBackend>, VideoOpenError> open_ffmpeg_backend(
    ffmpeg_util::MediaInput input, const DecodeOptions& options,
    std::shared_ptr<audio::bridge::AudioBridge> bridge, bool is_bluray,
    std::vector<input::matroska_chapters::TimelinePart> parts = {});

}  // namespace nuvra::video
