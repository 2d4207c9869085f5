// Drawing the toast list: at most three toasts, stacked upwards from three quarters of the UI's
// height, each a frosted card with its title and up to four detail lines that slides as it fades
// in and out. A press on a card that is not fading out dismisses it. Render thread only.
#pragma once

#include "ui/context.h"
#include "ui/toasts/toasts.h"

namespace nuvra::ui {

// Draws into `ctx` on layer 9. `second_surface`: this is the second UI surface (second-surface
// toasts are drawn only there). `priority_only`: only urgent toasts are drawn (the UI is hidden).
void toasts_draw(toasts::ToastList& list, UiContext& ctx, Instant now, bool second_surface, bool priority_only);

}  // namespace nuvra::ui
