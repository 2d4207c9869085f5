// How a source's two views are offered and ordered while it plays: the source-format choices of
// the format menus, and the order in which the two views reach the eyes. Pure functions; render
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nuvra::app::render_loop::view {

// The source kinds of the format menus.
enum class FormatSourceKind : std::uint8_t { Mvc = 0, MvHevc = 1, EyeTracks = 2, SinglePicture = 3, Embedded3d = 4 };
// The menu's UI text keys in order, "format.2d" first.
std::vector<std::string_view> stereo_format_options(bool short_list, FormatSourceKind kind);

// ---- Eye order ----

struct EyeOrderInputs {
    bool which = false;                   // set: the first entry of each pair applies
    std::array<bool, 2> user_swap{};      // the user's eye swap per mode
    std::array<std::uint8_t, 2> cell{};   // packed 3 x 3 cell per mode: column = code & 3, row = code >> 2
    std::uint8_t forced = 0;              // 1 on, 2 off, else automatic
    std::uint8_t per_source = 0;          // 1 off, 2 on, else automatic
    std::uint8_t layout = 0;              // the source's layout code
    std::uint8_t mode = 0;                // the output arrangement code
};
struct EyeOrder {
    bool reversed = false;  // the order used: decided, then the user's swap on top
    bool decided = false;   // the automatic decision
    bool user_swap = false;
    std::uint8_t cell_column = 0, cell_row = 0;
    bool operator==(const EyeOrder&) const = default;
};
// `override_choice`: the track's stored eye order (255 none, 0 automatic per source, 1 reversed,
// anything else straight); `lock` turns the automatic decision off.
EyeOrder swap_eyes_decision(const EyeOrderInputs& view, std::uint8_t override_choice, bool lock);

}  // namespace nuvra::app::render_loop::view
