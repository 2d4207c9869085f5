#include "ui/tooltip_state.h"

#include <chrono>
#include <cstring>

namespace nuvra::ui {
namespace {

bool same_bytes(const Rect& a, const Rect& b) { return std::memcmp(&a, &b, sizeof(Rect)) == 0; }

bool same_lines(const std::vector<TooltipLine>& a, const std::vector<TooltipLine>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].emphasis != b[i].emphasis || a[i].text != b[i].text) return false;
    return true;
}

}  // namespace

void tooltip_set_lines(TooltipState& state, Instant now, TooltipRequest request) {
    if (request.placement == TooltipPlacement::None) {
        state.anchor.reset();
        state.set_at.reset();
        state.lines.clear();
        state.is_shown = false;
        return;
    }
    if (!state.anchor || !same_bytes(*state.anchor, request.anchor)) {
        state.anchor = request.anchor;
        state.set_at = now;
        state.placement = request.placement;
        state.is_shown = false;
    }
    if (!same_lines(state.lines, request.lines)) state.lines = std::move(request.lines);
}

void set_tooltip_text(TooltipState& state, Instant now, std::optional<TooltipTip> tip) {
    if (!tip || tip->placement == TooltipPlacement::None) {
        tooltip_set_lines(state, now, {});
        return;
    }
    tooltip_set_lines(state, now,
                      {.lines = {TooltipLine{std::move(tip->text), 0}}, .anchor = tip->anchor, .placement = tip->placement});
}

std::optional<std::int64_t> tooltip_rest_ms(const TooltipState& state, Instant now) {
    if (!state.set_at) return std::nullopt;
    if (now < *state.set_at) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - *state.set_at).count();
}

}  // namespace nuvra::ui
