#include "app/render_loop/frame_view/view_controls.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace nuvra::app::render_loop::frame_view {
namespace {

using settings::ViewMode;

// The per-file choice of the eye order as the decision reads it: 2 on, 1 off, 0 automatic.
std::uint8_t per_source_code(const std::optional<bool>& swap) {
    if (!swap) return 0;
    return *swap ? 2 : 1;
}

bool eyes_from_depth(ViewMode mode) { return mode == ViewMode::DepthDriven || mode == ViewMode::Rgbd; }

float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

std::uint8_t quarter_turns_of(float degrees) {
    if (!std::isfinite(degrees)) return 0;
    const long turns = std::lround(std::fmod(degrees, 360.0f) / 90.0f);
    return static_cast<std::uint8_t>(((turns % 4) + 4) % 4);
}

view::EyeOrder eye_order_of(const ShownPicture& picture, const ViewControls& controls) {
    const view::EyeOrderInputs inputs{.which = controls.fullscreen,
                                      .user_swap = {controls.swap_fullscreen, controls.swap_windowed},
                                      .per_source = per_source_code(picture.swap_override),
                                      .layout = static_cast<std::uint8_t>(picture.mode),
                                      .mode = static_cast<std::uint8_t>(controls.stereo.output_mode)};
    return view::swap_eyes_decision(inputs, 255, false);
}

float convergence_shift(const ShownPicture& picture, const view::StereoInputs& stereo, const view::StereoRenderParams& params) {
    if (eyes_from_depth(picture.mode)) return finite_or(params.convergence, 0);
    float shift = finite_or(stereo.convergence, 0) + finite_or(stereo.convergence_offset, 0);
    if (params.zoom > 1) shift /= params.zoom;
    return shift;
}

PipelineView pipeline_view(const ShownPicture& picture, const ViewControls& controls) {
    const view::StereoRenderParams params = view::stereo_render_params(controls.stereo, false);
    const view::EyeOrder order = eye_order_of(picture, controls);
    PipelineView out;
    out.depth.strength = std::clamp(finite_or(params.depth_strength, 0), 0.0f, 0.02f);
    out.depth.gamma = finite_or(controls.depth_shape, 0.65f);
    out.depth.stereo_shift = convergence_shift(picture, controls.stereo, params);
    out.eyes = {.swap_eyes = order.reversed, .submode_a = order.cell_column, .submode_b = order.cell_row};
    out.quarter_turns = quarter_turns_of(controls.picture_turn_degrees);
    const bool one_eye_shown = picture.mode == ViewMode::TwoD || picture.mode == ViewMode::DepthDriven;
    out.mono_eye = picture.packed_source && one_eye_shown ? 0 : 2;
    out.projection = picture.projection;
    if (picture.crop) out.crop = *picture.crop;
    out.zoom = params.zoom;
    out.pan = {std::bit_cast<float>(params.pan_x_bits), std::bit_cast<float>(params.pan_y_bits)};
    return out;
}

FlatViewFacts flat_view_facts(const view::FramingInputs& in) {
    const view::ViewFraming framing = view::compute_view_framing(in);
    const view::EyePixelSize eye = view::eye_pixel_size(in);
    FlatViewFacts facts{.fit_width = framing.width,
                        .fit_height = framing.height,
                        .fit_x = framing.x,
                        .fit_y = framing.y,
                        .span_start_x = in.band_left,
                        .pan_span_x = in.band_width};
    const bool own_camera = in.scene_camera_kind != -1 || in.immersive_projection != 0;
    if (!own_camera && eye.picture_width > 0)
        facts.one_to_one_zoom =
            static_cast<float>(eye.picture_width) / std::max(framing.width * static_cast<float>(eye.eye_width), 1.0f);
    return facts;
}

ZoomPan clamp_zoom_pan(ZoomPan view, const FlatViewFacts& facts) {
    const float limit = std::max(2.0f * facts.one_to_one_zoom, 10.0f);
    const float zoom = std::min(std::max(finite_or(view.zoom, 1), 1.0f), limit);
    const float visible_w = std::clamp(facts.fit_width, 0.0f, 1.0f), visible_h = std::clamp(facts.fit_height, 0.0f, 1.0f);
    const float span = facts.pan_span_x;
    const float hx = zoom <= 1 || visible_w <= 0 ? 0.0f : std::max(visible_w / 2 - span / (2 * zoom), 0.0f);
    const float hy = zoom <= 1 || visible_h <= 0 ? 0.0f : std::max(visible_h / 2 - 1 / (2 * zoom), 0.0f);
    return {.zoom = zoom,
            .pan_x = std::clamp(finite_or(view.pan_x, 0), -hx, hx),
            .pan_y = std::clamp(finite_or(view.pan_y, 0), -hy, hy)};
}

}  // namespace nuvra::app::render_loop::frame_view
