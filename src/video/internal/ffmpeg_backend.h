// The FFmpeg backend over an input that is already open (files, streams, Blu-ray titles).
#pragma once

#include "ffmpeg_util/media_input.h"
#include "video/decoder_backend.h"

namespace nuvra::video {

// Starts the backend's demultiplexer thread over `input`. `is_bluray` tunes timestamp repair for
// joined clips.
std::expected<std::unique_ptr<DecoderBackend>, VideoOpenError> open_ffmpeg_backend(
    ffmpeg_util::MediaInput input, const DecodeOptions& options,
    std::shared_ptr<audio::bridge::AudioBridge> bridge, bool is_bluray);

}  // namespace nuvra::video
