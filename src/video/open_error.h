// Why opening a video source failed. Kinds let the opening flow pick a fallback (a still-image
// route for "still-image container"); the message is the display text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace nuvra::video {

// Blu-ray failures, with their display texts:
// 0 "blu-ray path is not representable for libbluray", 1 "libbluray could not open the disc",
// 2 "disc has no playable titles", 3 "could not select the main Blu-ray title",
// 4 "could not bridge the Blu-ray stream into libavformat",
// 5 "the Blu-ray title has no second view for 3D".
enum class BlurayError : std::uint8_t {
    PathNotRepresentable = 0,
    CannotOpenDisc = 1,
    NoPlayableTitles = 2,
    CannotSelectTitle = 3,
    CannotBridgeStream = 4,
    NoSecondView = 5,
};
const char* bluray_error_text(BlurayError error);

enum class VideoOpenErrorKind : std::uint8_t {
    NoVideoStream,      // "no video stream in container"
    StillImage,         // "still-image container ({format}), not a video"
    Open,               // the input could not be opened (FFmpeg's reason)
    Decoder,            // the video decoder could not be opened
    Bluray,             // see `bluray`
    Mvc,                // the MVC decoder failed
    WorkerStart,        // the decode worker could not start
};

struct VideoOpenError {
    VideoOpenErrorKind kind = VideoOpenErrorKind::Open;
    std::string message;
    std::optional<BlurayError> bluray;  // kept also when the failure came through the MVC route
    ErrorKind cause = ErrorKind::Other;  // of an Open failure (not found, unsupported, ...)

    Error to_error() const;
};

}  // namespace nuvra::video
