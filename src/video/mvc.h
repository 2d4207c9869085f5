// Backend choice for a source, and the MVC (two-view H.264) route. The MVC decoder is the edge264
// library, loaded at run time when it is installed; without it a 3D title plays its base view.
#pragma once

#include <filesystem>
#include <memory>

#include "video/bluray.h"
#include "video/decoder_backend.h"

namespace nuvra::video {

// True when the edge264 library and every entry the MVC route uses were found. Loaded once per
// process; any thread.
bool is_mvc_decoder_available();

// What a source opener asks for: a file or stream, or a Blu-ray root with a title choice.
struct SourceOpener {
    OpenRequest request;
    std::optional<BlurayTitleChoice> bluray_title;  // set: `request.locator` is a Blu-ray root
};

// Picks the backend for a source: a Blu-ray root (given as such, or a folder holding BDMV) goes
// through libbluray, everything else through FFmpeg. A Blu-ray failure keeps its Blu-ray kind.
std::expected<std::unique_ptr<DecoderBackend>, VideoOpenError> open_disc_or_stream_backend(
    const SourceOpener& opener, const DecodeOptions& options = {},
    std::shared_ptr<audio::bridge::AudioBridge> bridge = nullptr);

}  // namespace nuvra::video
