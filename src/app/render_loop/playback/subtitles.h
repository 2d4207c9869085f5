// The render loop's subtitle state: the renderer that lays the due cues out, the fingerprint of
// the last layout's inputs, the automatic track choice made once per source and the depth
// clearance of the layer. Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "subtitle/clearance/clearance.h"
#include "subtitle/renderer/renderer.h"

namespace nuvra::subtitle::manager {
class SubtitleManager;
}

namespace nuvra::app::render_loop::playback {

struct SubtitleDisplayState {
    std::optional<subtitle::renderer::SubtitleRenderer> renderer;  // made with the first subtitle
    const subtitle::manager::SubtitleManager* manager = nullptr;   // the source's manager last seen
    bool choice_settled = false;  // the automatic track choice ran for this manager
    std::uint64_t signature = 0;  // of the last layout's inputs; 0: none
    std::uint8_t pair = subtitle::renderer::kNothingToDraw;  // the last layout's depth mode
    bool shown = false;           // the pipeline's layer holds cues
    float shift = 0;              // the layer's sideways move last written
    subtitle::clearance::ClearanceState clearance;
};

// The subtitle manager of a newly installed video (side files looked for beside a local file).
std::unique_ptr<subtitle::manager::SubtitleManager> start_subtitles_for(const std::string& locator);

}  // namespace nuvra::app::render_loop::playback
