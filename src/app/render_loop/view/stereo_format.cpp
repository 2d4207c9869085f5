#include "app/render_loop/view/stereo_format.h"

#include <cmath>

#include "detection/format.h"

namespace nuvra::app::render_loop::view {
namespace {

bool is_sbs(std::uint8_t layout) {
    return layout == static_cast<std::uint8_t>(LayoutTag::SbsHalf) || layout == static_cast<std::uint8_t>(LayoutTag::SbsFull);
}
bool is_tb(std::uint8_t layout) {
    return layout == static_cast<std::uint8_t>(LayoutTag::TbHalf) || layout == static_cast<std::uint8_t>(LayoutTag::TbFull);
}

LayoutTag tag_of(detection::LayoutKind kind) {
    switch (kind) {
        case detection::LayoutKind::SbsFull: return LayoutTag::SbsFull;
        case detection::LayoutKind::TbHalf: return LayoutTag::TbHalf;
        case detection::LayoutKind::TbFull: return LayoutTag::TbFull;
        default: return LayoutTag::SbsHalf;
    }
}

// A flat source that the re-check sees as side by side (or top-bottom).
std::uint64_t flat_to_stereo(const StereoFormatWord& current, bool top_bottom, const RecheckFrame& frame) {
    const LayoutTag layout = tag_of(
        detection::squeezed_layout_from_aspect(top_bottom, frame.width, frame.height, frame.flag, !frame.flag));
    std::uint32_t eye_width = frame.width, eye_height = frame.height;
    if (layout == LayoutTag::SbsFull) eye_width /= 2;
    if (layout == LayoutTag::TbFull) eye_height /= 2;
    StereoFormatWord result{.projection = current.projection,
                            .layout = static_cast<std::uint8_t>(layout),
                            .marker = 0,
                            .presence = current.presence,
                            .top = 0};
    const bool full = layout == LayoutTag::SbsFull || layout == LayoutTag::TbFull;
    if (full && eye_width >= 3840 && eye_height != 0 &&
        std::fabs(static_cast<double>(eye_width) / eye_height - 2.0) < 0.005)
        result.projection = 360;
    return result.pack();
}

}  // namespace

StereoFormatWord StereoFormatWord::unpack(std::uint64_t word) {
    return {.projection = static_cast<std::uint32_t>(word),
            .layout = static_cast<std::uint8_t>(word >> 32),
            .marker = static_cast<std::uint8_t>(word >> 40),
            .presence = static_cast<std::uint8_t>(word >> 48),
            .top = static_cast<std::uint8_t>(word >> 56)};
}

std::uint64_t StereoFormatWord::pack() const {
    return projection | static_cast<std::uint64_t>(layout) << 32 | static_cast<std::uint64_t>(marker) << 40 |
           static_cast<std::uint64_t>(presence) << 48 | static_cast<std::uint64_t>(top) << 56;
}

std::uint64_t stereo_recheck_decision(std::uint64_t current, RecheckVerdict verdict, const RecheckFrame& frame) {
    const StereoFormatWord format = StereoFormatWord::unpack(current);
    using V = RecheckVerdict;
    if (format.layout == static_cast<std::uint8_t>(LayoutTag::TwoD)) {
        if (verdict == V::SideBySide || verdict == V::TopBottom)
            return flat_to_stereo(format, verdict == V::TopBottom, frame);
        return current;
    }
    if (is_sbs(format.layout)) return verdict == V::TopBottom || verdict == V::Flat ? kFlatRecheckResult : current;
    if (is_tb(format.layout)) return verdict == V::SideBySide || verdict == V::Flat ? kFlatRecheckResult : current;
    return current;
}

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
