// The target reticle: four corner brackets and an open cross with a dark outline marking the
// point of the picture the user picked, zooming in as it appears and fading out either quickly
// in the accent colour or, once its owner marked the target as taken, slowly while turning
// white. Render thread only, inside the UI pass.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/context.h"
#include "ui/tween.h"

namespace nuvra::ui {

struct TargetReticleParams {
    std::optional<std::array<float, 2>> position;  // the centre, logical pixels
    float size = 0;                                 // side of the bracket square before the zoom
    bool is_active = false;                         // wanted in this frame
};

struct TargetReticleState {
    Tween fade;                      // 0 hidden, 1 shown
    std::int32_t taken_mark = -1;    // not -1: fading out in the taken look
    std::optional<std::array<float, 2>> position;
};

void target_reticle_draw(TargetReticleState& state, UiContext& ctx, Instant now, const TargetReticleParams& params);

}  // namespace nuvra::ui
