// Media dispatch: an open request runs the opener of a picked item on a worker of its own, decodes
// the first frame of a video ahead, pre-opens the audio player of anything that has sound, starts
// the whole-track music analysis of a sound file, and posts the whole hand-over into the pending-open slot, which keeps only the newest generation.
// The render thread takes the hand-over from the slot and installs it; a failed open is only
// reported (logged and shown as a notice) and never reaches the install. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/render_loop/load_file/opener.h"
#include "audio/analysis/timeline/timeline.h"
#include "audio/player/player.h"
#include "core/result.h"
#include "video/video_source.h"

namespace nuvra::app::controllers {

// One finished open on its way to the render thread.
struct OpenHandOver {
    std::uint64_t generation = 0;
    std::string path;
    render_loop::load_file::OpenResult result;
    video::FrameRef first_frame;                       // a video's first picture; null otherwise
    std::optional<Result<audio::player::AudioPlayer>> audio;  // the sound's player, opened ahead
    // A sound file's whole-track analysis, running; none for other media or when it could not
    // start. Dropping the hand-over stops it.
    std::optional<audio::analysis::timeline::TimelineWorker> timeline;
};

// Keeps the newest hand-over: a post replaces an older generation and is dropped when the slot
// holds a newer one (or the same).
class PendingOpenSlot {
public:
    // True when the hand-over was stored.
    bool post(OpenHandOver hand_over);
    std::optional<OpenHandOver> take();

private:
    std::mutex lock_;
    std::optional<OpenHandOver> held_;
};

// Runs on the open worker: the open, the first frame (waiting up to `first_frame_wait`) and the
// audio player of a video with sound or of a sound file, and a sound file's timeline worker.
// Blocks for the whole open.
OpenHandOver dispatch_opened_media(const std::string& locator, std::uint64_t generation,
                                   const render_loop::load_file::OpenContext& context,
                                   std::chrono::milliseconds first_frame_wait = std::chrono::seconds(10));

}  // namespace nuvra::app::controllers
