#include "native/shell/internal/view_keys.h"

#include <array>
#include <cmath>

#include "i18n/i18n.h"

namespace nuvra::native::shell::internal {
namespace {

using ui::toasts::ToastKind;
using ui::toasts::ToastQueue;

constexpr std::string_view kRotateId = "rotate";
constexpr std::string_view kDiagnosticId = "diagnostic-overlay";

constexpr std::array<std::string_view, kDiagnosticModeCount> kDiagnosticModeLabels = {
    "option.diagnostic.grayscale", "option.diagnostic.heatmap",  "option.diagnostic.edges",
    "option.diagnostic.flicker",   "option.diagnostic.sceneCut", "option.diagnostic.stretch",
    "option.diagnostic.rawDepth",  "option.diagnostic.inferenceRegion",
};

constexpr std::array<std::string_view, 16> kProjectionLabels = {
    "projection.flat",          "projection.equirect180",           "projection.equirect190",
    "projection.equirect220",   "projection.equirect360",           "projection.fisheye144",
    "projection.fisheye180",    "projection.fisheye180Equisolid",   "projection.fisheye180Stereographic",
    "projection.fisheye180Orthographic", "projection.fisheye190",   "projection.fisheye200",
    "projection.fisheye220",    "projection.fisheye360",            "projection.cubemap",
    "projection.eac",
};

// Format menu labels by input format: long list with a flat projection, long list with any
// other projection.
constexpr std::array<std::array<std::string_view, 2>, settings::kViewModeCount> kFormatLabels = {{
    {"format.2d", "format.2d"},
    {"format.2dTo3d", "format.2dTo3d"},
    {"format.halfSbs", "format.sbs"},
    {"format.fullSbs", "format.sbs"},
    {"format.halfTb", "format.tb"},
    {"format.fullTb", "format.tb"},
    {"format.rowInterleaved", "format.rowInterleaved"},
    {"format.rgbd", "format.rgbd"},
}};

bool near(float a, float b) { return std::fabs(a - b) <= 1e-6f; }

void push_short(ToastQueue& queue, std::string text, std::string_view id) {
    queue.push({.text = std::move(text), .id = id, .kind = ToastKind::Short});
}

template <class Enum, std::size_t N>
std::string_view label_of(const std::array<std::string_view, N>& labels, Enum value) {
    const auto index = static_cast<std::size_t>(value);
    return labels[index < N ? index : 0];
}

}  // namespace

std::string format_signed_whole(float value) {
    const double rounded = std::isfinite(value) ? std::round(static_cast<double>(value)) : 0.0;
    if (rounded == 0.0) return "0";
    const long long whole = static_cast<long long>(rounded);
    return (whole > 0 ? "+" : "") + std::to_string(whole);
}

float normalize_turn_degrees(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    float a = std::fmod(degrees, 360.0f);  // keeps the sign of `degrees`
    if (a > 180.0f) a -= 360.0f;
    if (a < -180.0f) a += 360.0f;
    return a;
}

float next_picture_turn(float current_degrees, bool shift, bool ctrl) {
    if (ctrl) return 0.0f;
    const float quarters = normalize_turn_degrees(current_degrees) / 90.0f;
    const float next = shift ? std::ceil(quarters) * 90.0f - 90.0f : std::floor(quarters) * 90.0f + 90.0f;
    return normalize_turn_degrees(next);
}

RotateDecision decide_rotate_key(const RotateKeyInputs& in, bool shift, bool ctrl) {
    if (in.ui_hidden || !in.media_open || in.turn_blocked) return {};
    const std::int32_t step = shift ? -1 : 1;
    const bool steered_or_projected = steers_camera(in.nav_mode) || (!in.editor_active && in.projection != Projection::Flat);
    if (steered_or_projected)
        return ctrl ? RotateDecision{.action = RotateAction::ResetView}
                    : RotateDecision{.action = RotateAction::StepView, .steps = step};
    if (in.turn_handled_by_render_loop)
        return ctrl ? RotateDecision{.action = RotateAction::ResetDepthTurn}
                    : RotateDecision{.action = RotateAction::StepDepthTurn, .steps = step};
    return {.action = RotateAction::TurnPicture,
            .picture_turn_degrees = next_picture_turn(in.picture_turn_degrees, shift, ctrl)};
}

void push_rotate_toast(ToastQueue& queue, const RotateDecision& decision) {
    if (decision.action != RotateAction::ResetView && decision.action != RotateAction::TurnPicture) return;
    const float degrees = decision.action == RotateAction::ResetView ? 0.0f : decision.picture_turn_degrees;
    const std::string deg = format_signed_whole(degrees);
    push_short(queue, i18n::tr_with_args("toast.rotateSet", {{"deg", deg}}).str(), kRotateId);
}

ViewMode shown_format(bool depth_driven_source, ViewMode current_format) {
    return depth_driven_source ? ViewMode::DepthDriven : current_format;
}

float next_overlay_opacity(float opacity) {
    if (near(opacity, 0.0f)) return 0.5f;
    if (near(opacity, 0.5f)) return 1.0f;
    if (near(opacity, 1.0f)) return 0.0f;
    if (opacity < 1.0f / 3.0f) return 0.5f;
    if (opacity < 2.0f / 3.0f) return 1.0f;
    return 0.0f;
}

DiagnosticMode next_diagnostic_mode(DiagnosticMode mode, bool inference_region_available) {
    const auto current = static_cast<std::size_t>(mode);
    auto next = static_cast<DiagnosticMode>((current + 1) % kDiagnosticModeCount);
    if (next == DiagnosticMode::BlackBarDetection && !inference_region_available)
        next = static_cast<DiagnosticMode>((current + 2) % kDiagnosticModeCount);
    return next;
}

DiagnosticDecision decide_diagnostic_key(const DiagnosticKeyInputs& in, bool shift, bool ctrl) {
    if (ctrl && !shift) return {.action = DiagnosticAction::SaveDefaultFormat};
    if (!settings::made_from_depth(shown_format(in.depth_driven_source, in.current_format)))
        return {.action = DiagnosticAction::Unavailable};
    if (shift)
        return {.action = DiagnosticAction::SetMode,
                .mode = next_diagnostic_mode(in.diagnostic_mode, in.inference_region_available)};
    if (in.diagnostic_mode == DiagnosticMode::BlackBarDetection && !in.inference_region_available)
        return {.action = DiagnosticAction::NothingToShow, .mode = DiagnosticMode::BlackBarDetection};
    return {.action = DiagnosticAction::SetOpacity, .opacity = next_overlay_opacity(in.overlay_opacity)};
}

void push_diagnostic_toast(ToastQueue& queue, const DiagnosticDecision& decision) {
    using i18n::tr;
    using i18n::tr_with_args;
    switch (decision.action) {
        case DiagnosticAction::SaveDefaultFormat:
            return;
        case DiagnosticAction::Unavailable:
            return push_short(queue, tr("toast.diagnosticUnavailable").str(), kDiagnosticId);
        case DiagnosticAction::NothingToShow: {
            const auto mode = tr(diagnostic_mode_label_key(DiagnosticMode::BlackBarDetection));
            return push_short(queue, tr_with_args("toast.diagnosticNothingToShow", {{"mode", mode}}).str(),
                              kDiagnosticId);
        }
        case DiagnosticAction::SetMode: {
            const auto mode = tr(diagnostic_mode_label_key(decision.mode));
            return push_short(queue, tr_with_args("toast.diagnosticMode.set", {{"mode", mode}}).str(), kDiagnosticId);
        }
        case DiagnosticAction::SetOpacity: {
            const std::string percent = std::to_string(std::lround(decision.opacity * 100.0f));
            return push_short(queue, tr_with_args("toast.diagnosticOpacity.set", {{"percent", percent}}).str(),
                              kDiagnosticId);
        }
    }
}

std::string_view diagnostic_mode_label_key(DiagnosticMode mode) { return label_of(kDiagnosticModeLabels, mode); }

std::string_view projection_label_key(Projection projection) { return label_of(kProjectionLabels, projection); }

std::string_view format_label_key(ViewMode format, Projection projection, bool short_list, bool embedded_view_shown) {
    if (short_list && format != ViewMode::TwoD) {
        if (format == ViewMode::DepthDriven && !embedded_view_shown) return "format.2dTo3d";
        return "format.embedded3d";
    }
    return kFormatLabels[static_cast<std::size_t>(format)][projection == Projection::Flat ? 0 : 1];
}

std::optional<settings::DefaultInputFormat> save_default_format(ToastQueue& queue, const DefaultFormatInputs& in) {
    if (!in.media_open) return std::nullopt;
    const settings::DefaultInputFormat saved{.format = shown_format(in.depth_driven_source, in.current_format),
                                             .projection = in.projection};
    const bool short_list = in.embedded_view_available && !in.packed_layout_forced;
    const std::string format =
        i18n::tr(format_label_key(saved.format, saved.projection, short_list, in.embedded_view_shown)).str() + " / " +
        i18n::tr(projection_label_key(saved.projection)).str();
    push_short(queue, i18n::tr_with_args("toast.formatDefaultSaved", {{"format", format}}).str(),
               "format-default-saved");
    return saved;
}

void on_rotate_key(SharedWindowState& state, const KeyEvent& event) {
    ViewBlock& view = state.view;
    const RotateKeyInputs inputs{.ui_hidden = state.ui.ui_hidden,
                                 .media_open = view.media_open,
                                 .turn_blocked = view.turn_blocked,
                                 .nav_mode = state.ui.nav_mode,
                                 .editor_active = state.editor.editor_active,
                                 .projection = view.projection,
                                 .turn_handled_by_render_loop = view.turn_handled_by_render_loop,
                                 .picture_turn_degrees = view.picture_turn_degrees};
    const RotateDecision decision = decide_rotate_key(inputs, event.shift, event.ctrl);
    switch (decision.action) {
        case RotateAction::None: return;
        case RotateAction::ResetView: view.view_reset_pending = true; break;
        case RotateAction::StepView: view.view_turn_steps += decision.steps; break;
        case RotateAction::StepDepthTurn: view.depth_turn_steps += decision.steps; break;
        case RotateAction::ResetDepthTurn: ++view.depth_turn_reset_count; break;
        case RotateAction::TurnPicture: view.picture_turn_degrees = decision.picture_turn_degrees; break;
    }
    push_rotate_toast(state.toast_queue, decision);
}

void on_diagnostic_key(SharedWindowState& state, bool shift, bool ctrl) {
    ViewBlock& view = state.view;
    const DiagnosticKeyInputs inputs{.depth_driven_source = view.depth_driven_source,
                                     .current_format = view.current_format,
                                     .diagnostic_mode = view.diagnostic_mode,
                                     .inference_region_available = view.inference_region_available,
                                     .overlay_opacity = view.overlay_opacity};
    const DiagnosticDecision decision = decide_diagnostic_key(inputs, shift, ctrl);
    if (decision.action == DiagnosticAction::SaveDefaultFormat) {
        const DefaultFormatInputs format{.media_open = view.media_open,
                                         .depth_driven_source = view.depth_driven_source,
                                         .current_format = view.current_format,
                                         .projection = view.projection,
                                         .embedded_view_available = view.embedded_view_available,
                                         .packed_layout_forced = view.packed_layout_forced,
                                         .embedded_view_shown = view.embedded_view_shown};
        if (const auto saved = save_default_format(state.toast_queue, format)) view.default_format.set(saved);
        return;
    }
    if (decision.action == DiagnosticAction::SetMode) view.diagnostic_mode = decision.mode;
    if (decision.action == DiagnosticAction::SetOpacity) view.overlay_opacity = decision.opacity;
    push_diagnostic_toast(state.toast_queue, decision);
}

}  // namespace nuvra::native::shell::internal
