// What an audio file holds: its best audio track, its duration and the cover picture it carries
// (an attached picture stream), decoded to RGBA. For the opening flow's audio route; blocks on the
// file, so it runs on the open worker. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ffmpeg_util/av_owners.h"
#include "ffmpeg_util/media_input.h"

namespace nuvra::ffmpeg_util {

struct CoverPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // width x height x 4 bytes, rows top to bottom
};

struct AudioProbe {
    AudioTrackDescription stream;
    std::optional<MediaTime> duration;  // none when neither the stream nor the container states one
    std::optional<CoverPicture> cover;
};

// Opens the file and describes its best audio track. A cover that cannot be decoded is left out
// with the warning "audio cover decode failed: {error}". Errors carry the context "audio probe"
// (no audio stream: FFmpeg's "Stream not found").
AvResult<AudioProbe> probe_audio_file(const std::string& path);

}  // namespace nuvra::ffmpeg_util
