// The dropdown: a closed box showing the current choice (or a caption, or only an icon) that
// opens a popup list of options on the popup layer. The list may hold section headers and
// dividers, per-option icons, disabled options, search hits in semi-bold and per-option tooltips;
// it scrolls when taller than the room on screen, follows the keys and type-ahead, and closes on
// a choice, a press outside or when another widget takes the focus. With a check list it becomes
// a list of check boxes under two header buttons. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/draw.h"
#include "ui/records.h"
#include "ui/scroll.h"
#include "ui/tween.h"
#include "ui/widget/axis_repeat.h"
#include "ui/widget/button.h"

namespace nuvra::ui {

inline constexpr std::uint64_t kNoOption = ~std::uint64_t{0};

// Stands before option `before`; an empty label is a plain divider, else a section header.
struct DropdownSeparator {
    std::uint64_t before = 0;
    std::string label;
};

struct CheckListBlock {
    std::span<const bool> checked;
    std::string_view caption;
    std::string_view header_labels[2];
};

// Options are held as owned texts (DropdownParams) or as views of texts the owner keeps
// (DropdownViewParams); the widget behaves the same for both.
template <class Label>
struct DropdownParamsOf {
    std::optional<float> max_popup_width;  // the popup may grow up to it to fit its labels
    std::span<const Label> options;
    std::span<const DropdownSeparator> separators;  // strictly increasing, last below the count
    Rect box;
    std::uint64_t selected = kNoOption;  // at or past the count: none
    std::optional<std::span<const bool>> disabled_options;  // used when its length is the count
    std::optional<std::span<const std::optional<std::pair<std::uint64_t, std::uint64_t>>>> match_ranges;
    std::optional<std::span<const std::vector<TooltipLine>>> option_tooltips;
    std::optional<std::span<const std::uint32_t>> option_icons;
    std::optional<std::string_view> anchor;
    std::optional<std::string_view> caption;
    std::optional<CheckListBlock> check_list;
    std::uint32_t box_icon = kNoIcon;
    bool is_disabled = false;
};
using DropdownParams = DropdownParamsOf<std::string>;
using DropdownViewParams = DropdownParamsOf<std::string_view>;

struct DropdownResponse {
    std::optional<std::uint64_t> preview;
    std::uint64_t index = kNoOption;  // chosen this frame, else `selected`
    bool is_changed = false;
    bool is_chosen = false;
    bool is_open = false;
    bool is_hot = false;               // the box is hovered or holds the focus
    std::uint8_t header_button = 2;    // check list: 0 or 1 when pressed this frame
};

struct DropdownState {
    DropdownState() : widget(new_widget_id()) {}

    std::optional<BackdropSpec> backdrop;
    Rgba box_fill{1, 1, 1, 0.08f}, box_hovered{1, 1, 1, 0.14f}, box_open{1, 1, 1, 0.18f},
        box_disabled{96.0f / 255, 96.0f / 255, 96.0f / 255, 0.03f};
    Rgba popup_fill{14.0f / 255, 16.0f / 255, 22.0f / 255, 0.78f};
    Rgba popup_border{1, 1, 1, 0.3f};
    Rgba highlight{1, 1, 1, 0.14f};
    Rgba selected_colour{0, 212.0f / 255, 1, 0.18f};
    Rgba text{1, 1, 1, 0.95f}, text_disabled{1, 1, 1, 0.25f};
    Rgba icon{1, 1, 1, 0.95f}, icon_disabled{1, 1, 1, 0.25f};
    Rgba border{1, 1, 1, 0.12f}, border_disabled{1, 1, 1, 0.02f};
    std::uint64_t transition_ms = 150;
    float inset_x = 0, inset_y = 0;
    std::optional<Rgba> caption_colour;
    float popup_border_width = 1;
    float box_border_width = 1;
    float box_corner_radius = 8;
    float popup_corner_radius = 8;
    float popup_depth_step = 1.5f;
    bool has_box_shadow = false;

    std::optional<FrameStamp> current_stamp, previous_stamp;
    std::optional<std::uint64_t> keyboard_highlight;
    std::optional<std::uint64_t> hovered_option;
    std::optional<std::pair<std::uint64_t, float>> label_width;  // hash of what was measured, widest
    TypeAheadBuffer type_ahead;
    ColorTween colour{.from = {1, 1, 1, 0.08f}, .to = {1, 1, 1, 0.08f}};
    Tween open_transition;
    ScrollState scroll;
    std::uint64_t widget;
    bool is_open = false;
    bool is_opened_by_owner = false;  // an owner opened the popup itself; consumed by the next draw
    bool is_transition_initialised = false;
};

void dropdown_draw(DropdownResponse& response, DropdownState& state, UiContext& ctx, Instant now,
                   const DropdownParams& params);
void dropdown_draw(DropdownResponse& response, DropdownState& state, UiContext& ctx, Instant now,
                   const DropdownViewParams& params);

// (moved, index): |delta| steps over enabled options from the position, stopping at the ends;
// without a position the last (delta < 0) or first (delta > 0) enabled option.
std::pair<bool, std::uint64_t> dropdown_page_step(std::uint64_t count, std::span<const bool> disabled,
                                                  bool has_position, std::uint64_t position, std::int64_t delta);
// Option n is enabled and its label, leading white space removed and lower-cased, begins with
// the prefix.
template <class Label>
bool dropdown_prefix_match(std::span<const Label> options, std::span<const bool> disabled, std::uint64_t n,
                           std::string_view prefix);
extern template bool dropdown_prefix_match(std::span<const std::string>, std::span<const bool>, std::uint64_t,
                                           std::string_view);
extern template bool dropdown_prefix_match(std::span<const std::string_view>, std::span<const bool>, std::uint64_t,
                                           std::string_view);

}  // namespace nuvra::ui
