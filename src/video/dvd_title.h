// DVD-Video titles as video sources: a disc, VIDEO_TS folder or disc image opened through the
// DVD navigator, its default choice (the disc's own first-play navigation, else the longest
// title) played through the FFmpeg backend. Any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "video/decoder_backend.h"
#include "video/dvd/navigator.h"

namespace nuvra::video {

// Opens a title (none: the disc's default choice) or a stretch of the disc at `root` as a backend.
std::expected<std::unique_ptr<DecoderBackend>, VideoOpenError> open_dvd_backend(
    const std::filesystem::path& root, const dvd::DvdRequest& request, const DecodeOptions& options,
    std::shared_ptr<audio::bridge::AudioBridge> bridge = nullptr);

}  // namespace nuvra::video
