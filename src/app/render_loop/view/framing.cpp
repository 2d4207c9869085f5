#include "app/render_loop/view/framing.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nuvra::app::render_loop::view {
namespace {

// Rounded half away from zero and converted to u32 with saturation (negative or NaN: 0).
std::uint32_t rnd_u32(double value) {
    if (!(value > 0)) return 0;
    const double rounded = std::round(value);
    return rounded > 4294967040.0 ? 4294967295u : static_cast<std::uint32_t>(rounded);
}

std::optional<double> target_aspect(const FramingInputs& in) {
    switch (in.aspect_choice) {
        case 2: return 2.3333333;
        case 3: return 1.7777778;
        case 4: return 1.5;
        case 5: return 1.3333334;
        case 6: return 1.0;
        case 7: return 0.8;
        case 8: return 0.75;
        case 9: return 0.6666667;
        case 10: return 0.5625;
        case 1: {
            if (!in.file_camera) return std::nullopt;
            const auto& camera = *in.file_camera;
            const double aspect = (camera.width * 0.5 / camera.fx) / (camera.height * 0.5 / camera.fy);
            if (!(std::isfinite(aspect) && aspect > 0)) return std::nullopt;
            return aspect;
        }
        default: return std::nullopt;
    }
}

ViewFraming whole_band(const FramingInputs& in) { return {in.band_width, 1, in.band_left, 0}; }

// Fits aspect `t` into the band of aspect `p` (steps 1.3 and 1.4 of the framing).
ViewFraming fit(const FramingInputs& in, double t, double p, double shrink = 1) {
    double a = 1, b = 1;
    if (t > p) b = p / t;
    else a = t / p;
    a *= shrink;
    b *= shrink;
    const double e = in.band_width;
    return {static_cast<float>(a * e), static_cast<float>(b), static_cast<float>(in.band_left + e * (1 - a) / 2),
            static_cast<float>((1 - b) / 2)};
}

// Fitting a target aspect given in fixed point (`numerator` / `denominator`) into the band.
std::optional<ViewFraming> fit_fixed(const FramingInputs& in, double numerator_raw, std::uint32_t denominator) {
    const auto [w, h] = output_eye_size(in);
    const double band_pixels = w * static_cast<double>(in.band_width);
    if (h == 0 || std::isnan(numerator_raw) || std::isnan(band_pixels)) return std::nullopt;
    const std::uint32_t k = std::max<std::uint32_t>(rnd_u32(numerator_raw), 1);
    const std::uint32_t g = std::max<std::uint32_t>(rnd_u32(band_pixels), 1);
    return fit(in, static_cast<double>(k) / denominator, static_cast<double>(g) / h);
}

// The sphere views are made from depth; the packed modes keep the picture's own eyes.
bool sphere_view(settings::ViewMode mode) { return settings::made_from_depth(mode); }
bool flat_group(settings::ViewMode mode) { return settings::is_packed(mode); }
// The quarter turns that undo `turns`.
std::uint32_t turned_back(std::uint32_t turns) { return (4 - turns % 4) % 4; }

float panel_column(const PanelColumn& column, float fallback) {
    if (column.tween) return *column.tween;
    if (!column.stored_x) return fallback;
    const float wanted = *column.stored_x + 1408;
    float best = 716;  // ties go to the earlier of 716, 12, 3340, 4044
    for (float candidate : {12.0f, 3340.0f, 4044.0f})
        if (std::fabs(candidate - wanted) < std::fabs(best - wanted)) best = candidate;
    return best;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> output_eye_size(const FramingInputs& in) {
    std::uint32_t w = in.output_width, h = in.output_height;
    switch (settings::packing_of(in.output_mode).eye_share) {
        case settings::Packing::EyeShare::Whole: break;
        case settings::Packing::EyeShare::HalfWidth: w /= 2; break;
        case settings::Packing::EyeShare::HalfHeight: h /= 2; break;
        case settings::Packing::EyeShare::FramePacked: h = rnd_u32(h * 0.4897959232330322); break;
    }
    return {w, h};
}

EyePixelSize eye_pixel_size(const FramingInputs& in) {
    const auto [w, h] = output_eye_size(in);
    std::uint32_t pw = in.picture_width, ph = in.picture_height;
    if (in.editing_active && !in.show_original &&
        (in.crop_x != 0 || in.crop_y != 0 || in.crop_width != 1 || in.crop_height != 1)) {
        pw = std::max<std::uint32_t>(rnd_u32(static_cast<double>(in.crop_width) * pw), 1);
        ph = std::max<std::uint32_t>(rnd_u32(static_cast<double>(in.crop_height) * ph), 1);
    }
    const bool quarter = in.source_turns == 1 || in.source_turns == 3;
    if (quarter && (!in.editing_active || flat_group(in.view_mode) || in.immersive_projection != 0))
        std::swap(pw, ph);
    return {w, h, pw, ph};
}

ViewFraming compute_view_framing(const FramingInputs& in) {
    if (in.scene_camera_kind == 2) {
        if (const auto aspect = target_aspect(in)) {
            const auto framed = fit_fixed(in, *aspect * 65536.0, 65536);
            return framed ? *framed : whole_band(in);
        }
    }
    if (in.immersive_projection != 0) {
        if (sphere_view(in.view_mode) && in.view_flag && in.depth_for_viewport) return whole_band(in);
        if (in.fixed_aspect_present == 0) return whole_band(in);
        const std::uint32_t n = std::max<std::uint32_t>(in.eye_target_height, 1);
        const auto framed = fit_fixed(in, static_cast<double>(in.eye_aspect) * n, n);
        return framed ? *framed : whole_band(in);
    }
    if (in.scene_camera_kind != -1) return whole_band(in);
    if (in.view_flag && sphere_view(in.view_mode)) return whole_band(in);
    const EyePixelSize size = eye_pixel_size(in);
    const std::uint32_t g = std::max<std::uint32_t>(rnd_u32(size.eye_width * static_cast<double>(in.band_width)), 1);
    if (size.picture_height == 0 || size.picture_width == 0 || size.eye_height == 0) return whole_band(in);
    const double t = static_cast<double>(size.picture_width) / size.picture_height;
    const double p = static_cast<double>(g) / size.eye_height;
    double shrink = 1;
    if (in.max_zoom != 0) {
        const double across = static_cast<double>(g) / size.picture_width;
        const double down = static_cast<double>(size.eye_height) / size.picture_height;
        const double s = std::isnan(down) ? across : std::min(across, down);
        // No picture pixel covers more than `max_zoom` output pixels in either direction.
        if (s > in.max_zoom) shrink = in.max_zoom / s;
    }
    return fit(in, t, p, shrink);
}

bool detected_rect_unchanged(const EditorMatchInputs& in) {
    if (in.detection_blocked || !in.source_crop) return false;
    if (!in.recorded || !(*in.recorded == FramedRect{in.crop_rect, in.picture_turns, in.picture_mirror})) return false;
    if (!in.has_source_crop) return true;
    if (!in.detection || !in.source_crop_swapped) return false;
    const auto& crop = *in.source_crop_swapped;
    const FramedRect expected{{crop[2], crop[3], crop[0], crop[1]},
                              in.editing_active ? turned_back(in.editor_turns) : 0u,
                              in.editing_active ? in.editor_mirror : std::uint8_t{0}};
    return *in.detection == expected;
}

namespace {

std::uint8_t editor_match(const EditorMatchInputs& in, std::uint8_t not_sphere) {
    if (!in.editing_active) return 2;
    if (flat_group(in.view_mode)) {
        if (in.immersive_projection != 0) return 2;
        return detected_rect_unchanged(in) && !in.held ? 0 : 1;
    }
    if (in.held) return 1;
    if (!sphere_view(in.view_mode)) return not_sphere;
    return in.detection_blocked ? 1 : in.sphere_answer;
}

}  // namespace

std::uint8_t editor_source_match(const EditorMatchInputs& in) { return editor_match(in, 2); }

std::uint8_t editor_source_match_with_hint(const EditorMatchInputs& in, std::uint8_t hint) {
    const std::uint8_t answer = editor_match(in, static_cast<std::uint8_t>(2 - std::min<std::uint8_t>(hint, 1)));
    return answer == 0 && in.open_request && in.has_source_crop ? 1 : answer;
}

std::array<std::uint32_t, 4> view_orientation_words(const OrientationInputs& in) {
    std::uint32_t turns = 0, mirror = 0;
    if (!flat_group(in.view_mode) && in.editing_active && in.immersive_projection == 0) {
        turns = turned_back(in.editor_turns);
        mirror = in.editor_mirror;
    } else if (sphere_view(in.view_mode) && in.immersive_projection == 0 && in.scene_camera_kind == -1 &&
               !in.view_flag) {
        turns = in.source_turns;
    }
    return {turns, mirror, in.extra, 0};
}

PictureBand picture_band_beside_panels(float window_width, const std::vector<PanelRect>& panels, bool halve_width) {
    if (!(window_width > 0)) return {};
    float left = 0, right = 0;
    for (const PanelRect& r : panels) {
        if (r.side == PanelSide::Left) left = std::max(left, std::max(r.x, 0.0f) + std::max(r.x + r.width, 0.0f));
        else right = std::max(right, std::max(window_width - r.x - r.width, 0.0f) + std::max(window_width - r.x, 0.0f));
    }
    const float w = halve_width ? window_width / 2 : window_width;
    const float fl = std::clamp(left / w, 0.0f, 1.0f), fr = std::clamp(right / w, 0.0f, 1.0f);
    const float width = 1 - fl - fr;
    if (width < 0.25f) return {};  // the picture keeps the whole window
    return {fl, width};
}

float side_panel_width(float window_width, std::optional<float> user_width) {
    const float half = window_width / 2;
    if (user_width) return std::clamp(*user_width, std::min(340.0f, half), half);
    return std::min(std::clamp(0.2f * window_width, 340.0f, 440.0f), half);
}

std::vector<PanelWindowRect> panel_window_rects(const PanelWindowInputs& in) {
    std::vector<PanelWindowRect> out;
    const auto shifted = [](PanelRect rect, float column, float base) {
        rect.x += column - base;
        return rect;
    };
    const auto own = [&](std::uint8_t kind, const PanelWindowInputs::OwnPanel& panel) {
        if (panel.visible) out.push_back({kind, shifted(panel.rect, panel_column(panel.column, 3340), 4044)});
    };
    own(2, in.second);
    own(1, in.first);
    if (in.side.open && !in.side.hidden) {
        const float width = std::clamp(in.side.width, 340.0f, 2368.0f);
        const PanelRect rect{in.side.docked_left ? 0 : 4736 - width, 12, width, 1196,
                             in.side.docked_left ? PanelSide::Left : PanelSide::Right};
        out.push_back({0, shifted(rect, panel_column(in.side.column, 716), in.side.docked_left ? 0.0f : 4056.0f)});
    }
    if (in.slide.tween >= 0.001f) {
        const float w = in.slide.width;
        const PanelRect rect{12 - (w + 12) * (1 - in.slide.tween), 12, w, 1196, PanelSide::Left};
        out.push_back({3, shifted(rect, panel_column(in.slide.column, 716), 12)});
    }
    return out;
}

}  // namespace nuvra::app::render_loop::view
