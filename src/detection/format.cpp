#include "detection/format.h"

#include <array>
#include <cmath>

#include "logging/logging.h"

namespace nuvra::detection {
namespace {

constexpr std::string_view log_target = "nuvra::detection::format";

using StereoKind = ContainerStereo::Kind;
using SphereKind = ContainerSpherical::Kind;

struct KnownSize {
    std::uint32_t width;
    std::uint32_t height;
    double ratio() const { return static_cast<double>(width) / static_cast<double>(height); }
    std::uint32_t shorter() const { return std::min(width, height); }
};

std::optional<KnownSize> known(FrameSize size) {
    if (!size.width || !size.height) return std::nullopt;
    return KnownSize{*size.width, *size.height};
}

// Two views of a common shape side by side: twice 16:9, 16:10, 3:2, 4:3 and 7:3, each within 5 %.
bool is_full_width_pair(FrameSize size) {
    const auto s = known(size);
    if (!s || s->height == 0 || s->shorter() < 400) return false;
    constexpr std::array<std::pair<double, double>, 5> targets{{
        {32.0 / 9.0, 0.17778}, {3.2, 0.16}, {3.0, 0.15}, {8.0 / 3.0, 0.13333}, {14.0 / 3.0, 0.23333}}};
    const double r = s->ratio();
    for (const auto& [target, tolerance] : targets)
        if (std::abs(r - target) < tolerance) return true;
    return false;
}

// Two 16:9 views stacked.
bool is_full_height_pair(FrameSize size) {
    const auto s = known(size);
    return s && s->height != 0 && s->shorter() >= 400 && std::abs(s->ratio() - 8.0 / 9.0) < 0.044444;
}

LayoutKind rule_s(FrameSize size) { return is_full_width_pair(size) ? LayoutKind::SbsFull : LayoutKind::SbsHalf; }
LayoutKind rule_t(FrameSize size) { return is_full_height_pair(size) ? LayoutKind::TbFull : LayoutKind::TbHalf; }

std::uint32_t container_sphere_degrees(const ContainerHint& container, FrameSize size) {
    if (!container.spherical) return 0;
    switch (container.spherical->kind) {
        case SphereKind::Rectilinear: case SphereKind::Unsupported: return 0;
        case SphereKind::EquirectangularTile: case SphereKind::HalfEquirectangular: return 180;
        case SphereKind::Cubemap: return 360;
        case SphereKind::Equirectangular: break;
    }
    if (container.horizontal_crop) return 180;
    const auto s = known(size);
    if (!s || s->height == 0) return 360;
    double threshold = 1.5;
    if (container.stereo && container.stereo->kind == StereoKind::Sbs) threshold = 3.0;
    if (container.stereo && container.stereo->kind == StereoKind::Tb) threshold = 0.9;
    return s->ratio() < threshold ? 180 : 360;
}

// The container states the arrangement; a name may only choose squeezed or full within it.
FormatHint from_container(const ContainerHint& container, std::optional<StereoLayout> named,
                          std::uint32_t degrees, FrameSize size) {
    const EyeOrder swap_order = container.swap_eyes ? EyeOrder::RightFirst : EyeOrder::LeftFirst;
    const bool named_sbs = named && named->is_side_by_side();
    const bool named_tb = named && named->is_top_bottom();
    FormatHint hint{.sphere_degrees = degrees, .certainty = LayoutCertainty::Explicit, .eye_order = EyeOrder::Unstated};
    switch (container.stereo->kind) {
        case StereoKind::Sbs:
            hint.layout = named_sbs ? *named : degrees != 0 ? LayoutKind::SbsFull : rule_s(size);
            hint.eye_order = swap_order;
            break;
        case StereoKind::Tb:
            hint.layout = named_tb ? *named : degrees != 0 ? LayoutKind::TbFull : rule_t(size);
            hint.eye_order = swap_order;
            break;
        case StereoKind::UnspecMvHevc: hint.layout = named_sbs ? *named : LayoutKind::SbsFull; break;
        case StereoKind::Checkerboard: hint.layout = StereoLayout::precomposited(PreCompositedKind::Checkerboard); break;
        case StereoKind::RowInterleaved:
            hint.layout = LayoutKind::RowInterleaved;
            hint.eye_order = swap_order;
            break;
        case StereoKind::ColumnInterleaved:
            hint.layout = StereoLayout::precomposited(PreCompositedKind::ColumnInterleaved);
            break;
        case StereoKind::FrameSequential:
            hint.layout = StereoLayout::precomposited(PreCompositedKind::FrameSequential);
            break;
        case StereoKind::Quincunx:
            NUVRA_LOG_WARN(log_target, "container reports SIDEBYSIDE_QUINCUNX; treating as plain SBS");
            hint.layout = named_sbs ? *named : rule_s(size);
            hint.eye_order = swap_order;
            break;
        case StereoKind::DualStream: hint.layout = LayoutKind::SbsFull; break;
        case StereoKind::Mono: break;  // handled by the callers of this function
    }
    return hint;
}

bool is_packed_pair(StereoLayout layout) { return layout.is_side_by_side() || layout.is_top_bottom(); }

FormatHint from_name(const ContainerHint& container, const NamedFormat& name, std::uint32_t degrees,
                     FrameSize size, bool refine_squeeze) {
    const std::optional<StereoLayout> named =
        name.squeeze_unstated ? std::nullopt : std::optional<StereoLayout>(name.hint.layout);
    FormatHint hint = name.hint;
    const auto s = known(size);
    if (refine_squeeze && degrees == 0 && s && s->width > 0 && s->height > 0 && name.squeeze_unstated &&
        name.hint.sphere_degrees == 0 && is_packed_pair(hint.layout)) {
        hint.layout = squeezed_layout_from_aspect(hint.layout.is_top_bottom(), s->width, s->height, true, true);
    }
    if (!container.stereo) {
        if (hint.sphere_degrees == 0) hint.sphere_degrees = degrees;
        return hint;
    }
    if (container.stereo->kind == StereoKind::Mono) {
        return {.sphere_degrees = hint.sphere_degrees != 0 ? hint.sphere_degrees : degrees,
                .layout = hint.layout,
                .certainty = LayoutCertainty::Explicit,
                .eye_order = hint.eye_order};
    }
    return from_container(container, named, degrees, size);
}

}  // namespace

FormatHint decide_stereo_format(const ContainerHint& container, const NameHint& name,
                                const std::optional<FormatHint>& aspect_guess, FrameSize size,
                                bool refine_squeeze) {
    const std::uint32_t degrees = container_sphere_degrees(container, size);
    if (name) return from_name(container, *name, degrees, size, refine_squeeze);
    if (!container.stereo) {
        if (aspect_guess) {
            FormatHint hint = *aspect_guess;
            if (hint.sphere_degrees == 0) hint.sphere_degrees = degrees;
            return hint;
        }
        return {.sphere_degrees = degrees,
                .layout = LayoutKind::TwoD,
                .certainty = degrees == 0 ? LayoutCertainty::Unknown : LayoutCertainty::Explicit,
                .eye_order = EyeOrder::Unstated};
    }
    if (container.stereo->kind == StereoKind::Mono) {
        return {.sphere_degrees = degrees, .layout = LayoutKind::TwoD, .certainty = LayoutCertainty::Explicit};
    }
    return from_container(container, std::nullopt, degrees, size);
}

std::optional<FormatHint> format_aspect_guess(FrameSize size) {
    const auto s = known(size);
    if (!s || s->shorter() < 400) return std::nullopt;
    const FormatHint full{.sphere_degrees = 0, .certainty = LayoutCertainty::Explicit, .eye_order = EyeOrder::Unstated};
    if (is_full_width_pair(size)) {
        FormatHint hint = full;
        hint.layout = LayoutKind::SbsFull;
        return hint;
    }
    if (is_full_height_pair(size)) {
        FormatHint hint = full;
        hint.layout = LayoutKind::TbFull;
        return hint;
    }
    return std::nullopt;
}

LayoutKind squeezed_layout_from_aspect(bool top_bottom, std::uint32_t width, std::uint32_t height,
                                       bool wide_targets, bool prefer_full) {
    const LayoutKind full = top_bottom ? LayoutKind::TbFull : LayoutKind::SbsFull;
    const LayoutKind squeezed = top_bottom ? LayoutKind::TbHalf : LayoutKind::SbsHalf;
    if (width == 0 || height == 0) return prefer_full ? full : squeezed;
    static constexpr std::array<double, 15> shapes{1.0, 0.8, 1.25, 0.75, 4.0 / 3.0, 2.0 / 3.0, 1.5, 0.5625,
                                                   16.0 / 9.0, 6.0 / 7.0, 7.0 / 6.0, 2.0, 2.3333, 2.35, 2.39};
    const std::size_t shape_count = wide_targets ? shapes.size() : 12;
    const auto distance = [&](double view_shape) {
        double best = INFINITY;
        for (std::size_t i = 0; i < shape_count; ++i) best = std::min(best, std::abs(std::log(view_shape / shapes[i])));
        return best;
    };
    const double r = static_cast<double>(width) / static_cast<double>(height);
    const double full_distance = distance(top_bottom ? 2.0 * r : r / 2.0);
    const double squeezed_distance = distance(r);
    if (std::abs(full_distance - squeezed_distance) < 0.01) return prefer_full ? full : squeezed;
    return squeezed_distance > full_distance ? full : squeezed;
}

}  // namespace nuvra::detection
