// The dropdown's frame as its steps share it: the options and rows of this frame, where the popup
// stands, and the drawing steps (dropdown_paint.cpp). Private to src/ui/widget. Render thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/scroll.h"
#include "ui/widget/dropdown.h"

namespace nuvra::ui::internal {

inline constexpr float kOptionHeight = 40, kHeaderHeight = 28, kDividerHeight = 11;
inline constexpr std::uint8_t kPopupLayer = 7;

// The option labels of either parameter form, read as views without a copy.
class OptionLabels {
public:
    explicit OptionLabels(std::span<const std::string> owned) : owned_(owned) {}
    explicit OptionLabels(std::span<const std::string_view> viewed) : viewed_(viewed), is_viewed_(true) {}
    std::size_t size() const { return is_viewed_ ? viewed_.size() : owned_.size(); }
    std::string_view operator[](std::size_t i) const { return is_viewed_ ? viewed_[i] : std::string_view(owned_[i]); }

private:
    std::span<const std::string> owned_;
    std::span<const std::string_view> viewed_;
    bool is_viewed_ = false;
};

// Option n can be chosen: no disabled list, n past it, or not marked in it.
inline bool option_enabled(std::span<const bool> disabled, std::uint64_t n) {
    return disabled.empty() || n >= disabled.size() || !disabled[n];
}

// The popup's rows: options with each separator standing just before its option.
struct Rows {
    std::span<const DropdownSeparator> separators;  // empty when the list breaks the rules
    std::uint64_t options = 0;

    std::uint64_t count() const { return options + separators.size(); }
    // Separator index of a row, when it is one.
    std::optional<std::size_t> separator_of(std::uint64_t row) const {
        for (std::size_t i = 0; i < separators.size(); ++i)
            if (separators[i].before + i == row) return i;
        return std::nullopt;
    }
    float height_of(std::uint64_t row) const {
        const auto s = separator_of(row);
        if (!s) return kOptionHeight;
        return separators[*s].label.empty() ? kDividerHeight : kHeaderHeight;
    }
    std::uint64_t option_of(std::uint64_t row) const {
        std::uint64_t before = 0;
        for (std::size_t i = 0; i < separators.size(); ++i)
            if (separators[i].before + i < row) ++before;
        return row - before;
    }
    std::uint64_t row_of(std::uint64_t option) const {
        std::uint64_t seps = 0;
        for (const DropdownSeparator& s : separators)
            if (s.before <= option) ++seps;
        return option + seps;
    }
    float y_of(std::uint64_t row) const {
        float y = 0;
        for (std::uint64_t r = 0; r < row; ++r) y += height_of(r);
        return y;
    }
    float total() const { return y_of(count()); }
};

// The separators when they are strictly increasing and stand before existing options, else none.
std::span<const DropdownSeparator> valid_separators(std::span<const DropdownSeparator> separators, std::uint64_t count);

// What one frame of a dropdown works from: the owner's parameters with the labels read as views,
// which options can be chosen, the rows, and the opacity group in force.
struct DropdownFrame {
    OptionLabels labels;
    Rows rows;
    std::span<const bool> disabled;  // the owner's list when its length is the count, else empty
    std::optional<std::span<const std::optional<std::pair<std::uint64_t, std::uint64_t>>>> match_ranges;
    std::optional<std::span<const std::vector<TooltipLine>>> option_tooltips;
    std::optional<std::span<const std::uint32_t>> option_icons;
    std::optional<std::string_view> anchor;
    std::optional<std::string_view> caption;
    std::optional<CheckListBlock> check_list;
    std::optional<float> max_popup_width;
    OpacityGroup group;
    Rect box;
    std::uint64_t count = 0;
    std::uint64_t selected = kNoOption;
    std::uint32_t box_icon = kNoIcon;
    bool has_options = false;
    bool is_enabled = false;
    bool is_check = false;

    template <class Label>
    DropdownFrame(const DropdownParamsOf<Label>& p, const UiContext& ctx)
        : labels(p.options), match_ranges(p.match_ranges), option_tooltips(p.option_tooltips),
          option_icons(p.option_icons), anchor(p.anchor), caption(p.caption), check_list(p.check_list),
          max_popup_width(p.max_popup_width), group(ctx_group(ctx)), box(p.box), count(p.options.size()),
          selected(p.selected), box_icon(p.box_icon), has_options(count > 0), is_enabled(!p.is_disabled),
          is_check(p.check_list.has_value()) {
        if (p.disabled_options && p.disabled_options->size() == count) disabled = *p.disabled_options;
        rows = Rows{valid_separators(p.separators, count), count};
    }
};

// Where the popup stands this frame: below the box, or above it when there is more room there
// and too little below.
struct PopupPlacement {
    Rect popup;                 // the whole popup, header buttons included
    float list_top = 0, list_height = 0, list_bottom = 0;
    float content = 0;          // the height of every row
    float right_margin = 0;     // wider while the list scrolls
    float header_indent = 0;    // options stand indented under section headers
    float label_indent = 0;     // the icon column and the header indent
};

// The check list's two header buttons across the top of the popup.
std::array<Rect, 2> header_buttons(const Rect& popup);

// The box: its fill easing towards the state's colour, on glass when the state has a backdrop,
// then the arrow and the caption, the choice or only an icon.
void draw_box(DropdownState& state, UiContext& ctx, const DropdownFrame& f, bool is_box_hovered, Instant now);
// The popup's fade-in (180 ms, from where a closing left it); 0..1.
float advance_open_transition(DropdownState& state, Instant now);
// The open popup on the popup layer: shadow and glass, the check list's header buttons, the
// visible rows inside the list's clip and the scroll bar, all faded in by `fade`.
void draw_popup(const DropdownState& state, UiContext& ctx, const DropdownResponse& response, const DropdownFrame& f,
                const PopupPlacement& at, const ScrollOutput& bar, float fade);

}  // namespace nuvra::ui::internal
