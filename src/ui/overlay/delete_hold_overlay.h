// The hold-to-delete card: while the user holds to delete a file, a centred frosted card on the
// topmost layer shows a ring filling with the hold's progress, "Keep holding to delete" and the
// file's name (shortened in the middle when long). The owner drives the hold; this only shows the
// state. Render thread only.
#pragma once

#include <optional>
#include <string>

#include "ui/context.h"
#include "ui/tween.h"

namespace nuvra::ui {

struct DeleteHoldState {
    std::optional<std::string> name;  // the file to be deleted; absent: nothing is drawn
    float progress = 0;               // 0..1, clamped by the ring
    Tween fade;                       // the owner runs it between 0 (hidden) and 1 (shown)
};

void delete_hold_overlay_draw(const DeleteHoldState& state, UiContext& ctx, Instant now);

// The name when it fits `max_width` at font-size index 4, else its start, "…" and its end,
// dropping characters from the middle until it fits ("…" alone when nothing does).
std::string shorten_middle(UiContext& ctx, std::string_view name, float max_width);

}  // namespace nuvra::ui
