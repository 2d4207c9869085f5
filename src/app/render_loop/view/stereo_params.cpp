#include "app/render_loop/view/stereo_params.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "core/hash.h"

namespace nuvra::app::render_loop::view {
namespace {

using settings::OutputMode;
using native::shell::DiagnosticMode;

// The modes whose convergence is the plain value: all but anaglyph and Katanga, which follow the
// screen-plane curve.
bool is_plain_mode(OutputMode mode) { return mode != OutputMode::Anaglyph && mode != OutputMode::Katanga; }

// The sign of a value, NaN staying NaN.
float sign_of(float value) {
    if (std::isnan(value)) return value;
    return value > 0 ? 1.0f : value < 0 ? -1.0f : 0.0f;
}

// The convergence the screen-plane curve gives in the non-plain modes.
float screen_plane_convergence(const StereoInputs& in, float c, float b) {
    float t = 0.5f;
    if (in.screen_plane_mode && !in.plane_follows_subject && std::isfinite(in.screen_plane)) t = in.screen_plane;
    const float u = (std::clamp(c / -0.4f + t, 0.0f, 1.0f) * 2.0f - 1.0f) * -b;
    return (1.0f - std::sqrt(std::max(0.0f, 1.0f - 4.0f * std::fabs(u)))) * sign_of(u) * 0.5f;
}

float depth_limit(const StereoInputs& in, float b) {
    if (!std::isnan(in.limit)) return in.limit;
    if (!std::isnan(in.limit_fallback)) return in.limit_fallback;
    if (in.fixed_limit) return 1.6f;
    return std::max(1.0f, std::ceil(std::max(b, 0.0f) * 100.0f * 1.25f * 4.0f - 0.0001f) / 4.0f);
}

template <class T>
void append(std::vector<std::uint8_t>& bytes, T value) {
    const auto raw = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(value);
    bytes.insert(bytes.end(), raw.begin(), raw.end());
}

}  // namespace

StereoInputs stereo_inputs_of(const native::shell::SharedWindowState& state) {
    const auto& stereo = state.stereo;
    const auto& control = state.playback;
    return {.depth_strength = stereo.depth_strength,
            .convergence = stereo.convergence,
            .convergence_offset = stereo.convergence_offset,
            .screen_plane = stereo.screen_plane,
            .plane_follows_subject = stereo.plane_follows_subject,
            .screen_plane_mode = stereo.screen_plane_mode,
            .eye_shift_x = stereo.eye_shift_x,
            .eye_shift_y = stereo.eye_shift_y,
            .editor_open = state.editor.editor_active,
            .scene_mode = control.scene_mode,
            .stereo_format = control.stereo_format,
            .zoom = control.flat_view.zoom,
            .pan_x = control.flat_view.pan_x,
            .pan_y = control.flat_view.pan_y,
            .output_mode = state.output.output_mode};
}

StereoRenderParams stereo_render_params(const StereoInputs& in, bool flat_picture) {
    const bool scene_shown = native::shell::scene_shown(in.scene_mode);
    bool forced_flat = false;
    if ((!in.editor_open || scene_shown) && in.stereo_format < 16)
        forced_flat = flat_picture || in.stereo_format != 0;
    else
        forced_flat = flat_picture;
    const float f = forced_flat ? 1.0f : in.zoom;
    const float pan_x = forced_flat ? 0.0f : in.pan_x, pan_y = forced_flat ? 0.0f : in.pan_y;

    float b = in.depth_strength;
    const bool plain = is_plain_mode(in.output_mode);
    float c = 0.0f;
    if (!in.editor_open || scene_shown) {
        c = in.convergence;
        if (!plain) c = screen_plane_convergence(in, c, b);
    }
    c += in.convergence_offset;
    if (f > 1.0f) {
        if (plain) {
            c /= f;
        } else {
            const float s = std::min(0.02f / (f * b), 1.0f);
            b *= s;
            c *= s;
        }
    }
    const bool diagnostic_shown = (!is_plain_mode(in.output_mode) || in.forcing) &&
                                  (in.diagnostic_override || in.diagnostic_mode != DiagnosticMode::BlackBarDetection);
    return {.pan_x_bits = std::bit_cast<std::uint32_t>(pan_x),
            .pan_y_bits = std::bit_cast<std::uint32_t>(pan_y),
            .eye_shift_x = std::clamp(in.eye_shift_x, -64, 64),
            .eye_shift_y = std::clamp(in.eye_shift_y, -32, 32),
            .depth_strength = b,
            .unit = 1.0f,
            .convergence = c,
            .half_convergence = std::fabs(c) * 0.5f,
            .gain = std::isnan(in.gain_override) ? in.gain : 1.0f,
            .limit = depth_limit(in, b),
            .copied_a = in.copied_a,
            .copied_b = in.copied_b,
            .copied_c = in.copied_c,
            .copied_d = in.copied_d,
            .mode_value = in.mode_index == 0 ? 0.0f : in.mode_index <= 2 ? in.mode_values[in.mode_index - 1] : 0.0f,
            .edge_value = in.edge_flag ? 0.5f : in.edge_value,
            .tracked_value = in.tracked_on && !in.tracked_stopped && !(in.editor_open && !scene_shown) ? in.tracked_value : 0,
            .extra_value = in.extra_value,
            .diagnostic_value = diagnostic_shown && !flat_picture ? in.diagnostic_value : 0,
            .zoom = f,
            .flags = in.flags};
}

std::uint64_t render_params_fingerprint(const StereoRenderParams& p) {
    std::vector<std::uint8_t> bytes(p.flags.begin(), p.flags.begin() + 5);
    for (std::uint32_t bits : {p.pan_x_bits, p.pan_y_bits}) append(bytes, bits);
    for (std::int32_t shift : {p.eye_shift_x, p.eye_shift_y}) append(bytes, shift);
    for (float value : {p.depth_strength, p.unit, p.convergence, p.half_convergence, p.gain, p.limit}) append(bytes, value);
    append(bytes, p.copied_a);
    append(bytes, p.copied_b);
    append(bytes, p.copied_c);
    append(bytes, p.copied_d);
    append(bytes, p.mode_value);
    return siphash13(bytes);
}

bool depth_needed(std::uint32_t request, std::optional<std::uint64_t> media_kind, const DepthNeedInputs& in) {
    if (media_kind && (*media_kind == 4 || *media_kind == 7 || *media_kind == 8)) return false;
    if (in.own_zoom_view) return false;
    if (in.output_mode != OutputMode::Anaglyph) {
        const bool takes_depth = in.output_mode == OutputMode::Interleaved || in.output_mode == OutputMode::MonoLeft ||
                                 in.output_mode == OutputMode::MonoRight || in.output_mode == OutputMode::LeiaSr ||
                                 in.output_mode == OutputMode::FramePacked;
        return !in.forcing && takes_depth && in.depth_flag;
    }
    if (request == 2) return false;
    if (in.source_is_3d || in.display_preset == 1) return false;
    if (in.diagnostic_mode == DiagnosticMode::BlackBarDetection && !in.diagnostic_override) return false;
    return in.depth_flag || in.depth_strength > 1e-6f;
}

std::uint32_t depth_drawing_wanted(bool depth_flag, bool query_state_two, bool region_wants_depth) {
    return (depth_flag ? 1u : 0u) | (query_state_two ? 1u << 8 : 0u) | (region_wants_depth ? 1u << 16 : 0u);
}

bool view_params_eq(const ViewParams& a, const ViewParams& b) {
    if (a.first_id != b.first_id || a.second_id != b.second_id) return false;
    if (a.geometry.has_value() != b.geometry.has_value()) return false;
    if (!a.geometry) return true;
    for (std::size_t i = 0; i < a.geometry->size(); ++i)
        if (!((*a.geometry)[i] == (*b.geometry)[i])) return false;
    return true;
}

std::optional<std::chrono::nanoseconds> frames_to_duration(std::uint64_t count, double rate, std::uint32_t speed_permille) {
    if (count == 0 || rate == 0) return std::nullopt;
    const double seconds = static_cast<double>(count) / rate / (speed_permille / 1000.0);
    if (!(seconds >= 0)) return std::nullopt;
    if (seconds < 1e-9) return std::chrono::nanoseconds(0);
    if (seconds > 9.2e9) return std::nullopt;  // beyond what a duration in nanoseconds holds
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

}  // namespace nuvra::app::render_loop::view
