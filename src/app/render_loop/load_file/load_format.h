// The format of a source being installed: its frame size, the stereo decision (a decision carried
// by the open, one remembered for continued content, the lens notes, then by source kind: the
// video's name, container and first frame, or the picture's layout detection), the projection,
// the format choice and the active-space trim of a frame-packed picture. Logs the format lines and
// returns the pre-composited notice to show; the caller applies the result. Render thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/render_loop/load_file/opened_media.h"
#include "app/render_loop/load_file/stereo_decision.h"

namespace nuvra::app::render_loop::load_file {

struct LoadFormat {
    std::uint32_t frame_width = 0, frame_height = 0;
    StereoDecision decision;
    std::uint8_t projection = kProjectionNotStated;  // as stated by the source, before the choice
    FormatChoice choice;
    PixelCheckPlan plan = PixelCheckPlan::None;
    bool arm_recheck = false;              // the first frame of a video had nothing to read
    std::optional<std::int32_t> eye_gap;   // lines between the eyes to trim
    std::string_view notice_key;           // a pre-composited source's toast key, empty for none
};

// The frame size the load step reads from each kind (0 x 0 for sound, scenes and volumes).
std::pair<std::uint32_t, std::uint32_t> frame_size_of(const OpenedSource& source);

// `first_frame`: the video's first decoded picture, or null. `remembered`: the decision of the
// content this entry continues.
LoadFormat decide_load_format(const OpenedMedia& media, std::string_view path, const ffmpeg_util::DecodedFrame* first_frame,
                              const FormatChoiceInputs& inputs, const std::optional<StereoDecision>& remembered = std::nullopt);

}  // namespace nuvra::app::render_loop::load_file
