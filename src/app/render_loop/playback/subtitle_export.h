// The subtitle export of the render loop: the request word the Export menu raises, checked
// against the video's frame rate and the reading of its subtitle track, handed to a text or a
// picture export job on a thread of its own; the outcomes polled once a frame and told with a
// toast ("subtitle-export"). Render thread only; the jobs own copies of what they read.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace nuvra::native::shell {
struct SharedWindowState;
}
namespace nuvra::app::render_loop::presenter {
struct VideoOutput;
}

namespace nuvra::app::render_loop::playback {

struct Playback;

struct SubtitleExportJobs {
    std::vector<std::future<Result<void>>> running;  // one a started export, dropped once answered
};

// What the request handling decided, before any thread starts.
struct SubtitleExportDecision {
    enum class Kind : std::uint8_t { Nothing, Refused, Text, Picture };
    Kind kind = Kind::Nothing;
    std::string toast_key;  // Refused
    bool bluray3d = false;  // Picture
    std::optional<std::uint8_t> rate_code;
};

// The checks of a request: `rate_millis` the video's rate in thousandths of a frame per second,
// `track_selected` whether a track is chosen, `track_read` whether its whole reading is complete
// and belongs to it.
SubtitleExportDecision decide_subtitle_export(std::uint32_t request, std::uint32_t rate_millis, bool track_selected,
                                              bool track_read);

// Takes the request word and starts the export it asks for; polls the running exports.
void take_subtitle_export(Playback& playback, const presenter::VideoOutput& output,
                          native::shell::SharedWindowState& state);

}  // namespace nuvra::app::render_loop::playback
