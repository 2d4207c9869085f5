// Sound tracks in files beside a video ("movie.en.ac3" next to "movie.mkv", or in a folder named
// like the video): when a video opens, a background job finds and probes them and leaves the
// usable ones in a slot that the UI takes once a frame, keeping them only while the same video
// is open. The job never blocks the render loop; a file that cannot be probed is logged and left
// out. Any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/shared_slot.h"
#include "ffmpeg_util/media_input.h"

namespace nuvra::app::controllers {

struct ExternalAudioTrack {
    std::filesystem::path path;
    ffmpeg_util::AudioTrackDescription track;
};

// The newest job's result: the video's path as given and its tracks. Taken (moved out) by the UI.
using ExternalAudioResult = std::pair<std::string, std::vector<ExternalAudioTrack>>;
using ExternalAudioSlot = LockedOptional<ExternalAudioResult>;

// The job: the side files of `video_path` (none for a stream address), without the video itself,
// each probed; the slot is touched only when at least one remains.
void probe_external_audio_files(const std::string& video_path, ExternalAudioSlot& slot);

// Starts the job on an unnamed thread that nobody joins; an error when the thread cannot start.
Result<void> spawn_external_audio_probe(std::string video_path, std::shared_ptr<ExternalAudioSlot> slot);

// Whether a taken result belongs to the video open now (paths compared component by component).
bool external_audio_matches(const ExternalAudioResult& result, const std::string& open_path);

}  // namespace nuvra::app::controllers
