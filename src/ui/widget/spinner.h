// The ring spinner: a faint ring with a bright arc turning once a second, faded in and out with
// its visible flag, that keeps frames coming while it shows. Render thread only, inside the UI pass.
#pragma once

#include <optional>

#include "ui/context.h"
#include "ui/tween.h"

namespace nuvra::ui {

struct SpinnerState {
    Tween fade;
    std::optional<Instant> started;  // the turn's origin, from the first visible frame
    bool is_initialised = false;
};

// Draws the spinner centred on (centre_x, centre_y), `size` across, on the current layer; it fades
// over 200 ms towards `is_visible` and turns while it shows.
void loading_spinner_draw(UiContext& ctx, SpinnerState& state, Instant now, float centre_x, float centre_y, float size,
                          bool is_visible);

}  // namespace nuvra::ui
