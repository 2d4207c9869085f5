// The tab strip: a row of tabs across a given width with their labels, a hover fill, a separator
// along the bottom and a selection pill that slides from tab to tab. A click (press and release on
// one tab) or the focus keys Left and Right choose a tab; the caller keeps the selected index and
// hands it back each frame. Render thread only, inside the UI pass.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ui/tween.h"
#include "ui/widget/button.h"

namespace nuvra::ui {

struct TabStripOptions {
    std::span<const std::string_view> tabs;  // UI text keys, in display order
    Rect rect;
    std::uint32_t selected = 0;
    bool is_disabled = false;  // no pointer or focus input; every label in the disabled colour
};

struct TabStripState {
    TabStripState() : widget(new_widget_id()) {}

    struct Press {
        bool is_pressed = false;
        std::uint32_t tab = 0;
    };
    std::array<Press, 2> presses{};  // pointer slots 0 and 1
    bool has_previous = false;
    std::uint32_t previous = 0;
    bool has_target_x = false, has_target_w = false;
    float target_x = 0, target_w = 0;
    Tween pill_x, pill_w;
    Rgba label{1, 1, 1, 0.62f}, label_selected{1, 1, 1, 0.95f}, label_disabled{1, 1, 1, 0.25f};
    Rgba hover_fill{1, 1, 1, 0.06f}, pill = kAccent.with_alpha(0.22f), separator{1, 1, 1, 0.12f};
    std::uint64_t duration_ms = 240;
    float separator_thickness = 1, inset = 4, padding = 12;
    std::uint64_t widget;
};

struct TabStripResult {
    std::uint32_t selected = 0;
    bool is_changed = false;  // a click or a focus key chose another tab this frame
};

// Tab widths for `natural` widths in `width`: equal shares when every tab fits its share, shrunk
// in proportion when they do not fit together, else the wide tabs keep their width and the others
// share the rest.
std::vector<float> tab_widths(std::span<const float> natural, float width);

TabStripResult tab_strip_draw(TabStripState& state, UiContext& ctx, Instant now, const TabStripOptions& options);

}  // namespace nuvra::ui
