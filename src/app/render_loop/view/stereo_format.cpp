#include "app/render_loop/view/stereo_format.h"

namespace nuvra::app::render_loop::view {

std::vector<std::string_view> stereo_format_options(bool short_list, FormatSourceKind kind) {
    std::vector<std::string_view> keys{"format.2d"};
    switch (kind) {
        case FormatSourceKind::SinglePicture:
            if (short_list) keys.insert(keys.end(), {"format.2dTo3d", "format.sbs", "format.tb", "format.rgbd",
                                                     "format.rowInterleaved"});
            else
                keys.insert(keys.end(), {"format.2dTo3d", "format.halfSbs", "format.fullSbs", "format.halfTb",
                                         "format.fullTb", "format.rgbd", "format.rowInterleaved"});
            break;
        case FormatSourceKind::Embedded3d: keys.insert(keys.end(), {"format.embedded3d", "format.2dTo3d"}); break;
        case FormatSourceKind::Mvc: keys.insert(keys.end(), {"format.mvc", "format.2dTo3d"}); break;
        case FormatSourceKind::MvHevc: keys.insert(keys.end(), {"format.mvHevc", "format.2dTo3d"}); break;
        case FormatSourceKind::EyeTracks: keys.insert(keys.end(), {"format.eyeTracks", "format.2dTo3d"}); break;
    }
    return keys;
}

EyeOrder swap_eyes_decision(const EyeOrderInputs& view, std::uint8_t override_choice, bool lock) {
    const std::size_t entry = view.which ? 0 : 1;
    const bool user_swap = view.user_swap[entry];
    const std::uint8_t code = view.cell[entry];
    bool decided = false;
    if (lock) {
        decided = false;
    } else if (override_choice == 255) {
        if (view.forced == 1 || view.forced == 2) decided = view.forced == 1;
        else if (view.per_source == 1 || view.per_source == 2) decided = view.per_source == 2;
        else decided = view.layout == 6;
    } else if (override_choice == 0) {
        decided = view.per_source == 2 || (view.layout == 6 && view.per_source != 1);
    } else {
        decided = override_choice == 1;
    }
    EyeOrder order{.reversed = decided != user_swap, .decided = decided, .user_swap = user_swap};
    const bool takes_cell = !(view.mode == 2 || view.mode == 3 || view.mode == 4 || view.mode == 5 || view.mode == 6 ||
                              view.mode == 8 || view.mode == 10);
    if (takes_cell) {
        order.cell_column = (code & 3) == 3 ? 0 : code & 3;
        order.cell_row = code >= 12 ? 0 : code >> 2;
    }
    return order;
}

}  // namespace nuvra::app::render_loop::view
