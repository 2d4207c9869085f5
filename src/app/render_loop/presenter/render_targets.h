// The per-frame rule for the video pipeline's render targets: the per-eye size of the current
// output, and a render size held under the pipeline's pixel budget. Pure. Render thread.
#pragma once

#include <cstdint>
#include <optional>

#include "settings/headset_settings.h"
#include "settings/output_mode.h"
#include "settings/view_mode.h"

namespace nuvra::app::render_loop::presenter {

struct EyeSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const EyeSize&) const = default;
};

// Where the picture goes decides its per-eye size: a light-field ring's view, half a Katanga
// pair, a frame-packed transport's view, else the window surface, halved in width when the
// window shows both eyes side by side.
struct OutputTargets {
    std::optional<EyeSize> leia_ring_view, katanga_pair, frame_packed_view;
    EyeSize surface;
    settings::OutputMode mode = settings::OutputMode::Sbs;
};
EyeSize per_eye_output_size(const OutputTargets& targets);

// The size the pipeline renders a source of `source` pixels at: the source's own size brought
// down, its aspect kept, until one eye as the layout holds it fits `eye_output` (`Auto`), or until
// that eye is no taller than a fixed choice; never up, and `Native` keeps the source's size. Work
// at source size beyond what the output shows would only be thrown away. Even sides, so that a
// packed picture still splits into two equal eyes.
EyeSize render_size_for(EyeSize source, settings::ViewMode layout, EyeSize eye_output, settings::RenderResolution choice);

// What the render resolution choice gave, and the pipeline's upscale stage.
struct RenderSize {
    std::uint32_t width = 0, height = 0;
    bool upscale = false;
    std::uint32_t upscale_width = 0, upscale_height = 0;
    bool operator==(const RenderSize&) const = default;
};
// Sizes below 3 become 2; a render size above `budget` pixels is scaled by sqrt(budget / pixels)
// (floor), and an upscaled output follows it by the same factors.
RenderSize fit_render_size(RenderSize size, std::optional<std::uint64_t> budget);

}  // namespace nuvra::app::render_loop::presenter
