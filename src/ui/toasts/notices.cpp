#include "ui/toasts/notices.h"

#include <array>
#include <cmath>

#include "i18n/i18n.h"

namespace nuvra::ui::toasts {
namespace {

constexpr std::string_view kRotateId = "rotate";
constexpr std::string_view kDiagnosticId = "diagnostic-overlay";

constexpr std::array<std::string_view, 8> kDiagnosticModeLabels = {
    "option.diagnostic.grayscale", "option.diagnostic.heatmap",  "option.diagnostic.edges",
    "option.diagnostic.flicker",   "option.diagnostic.sceneCut", "option.diagnostic.stretch",
    "option.diagnostic.rawDepth",  "option.diagnostic.inferenceRegion",
};
constexpr std::uint8_t kBlackBarMode = 7;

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
constexpr std::array<std::array<std::string_view, 2>, 8> kFormatLabels = {{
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

}  // namespace

std::string format_signed_whole(float value) {
    const double rounded = std::isfinite(value) ? std::round(static_cast<double>(value)) : 0.0;
    if (rounded == 0.0) return "0";
    const long long whole = static_cast<long long>(rounded);
    return (whole > 0 ? "+" : "") + std::to_string(whole);
}

void toast_xr_dialog_on_monitor(ToastQueue& queue, bool xr_session_active) {
    if (!xr_session_active) return;
    queue.push({.text = i18n::tr("openxr.toast.dialog_on_monitor").str(),
                .id = "xr-dialog-on-monitor",
                .kind = ToastKind::Short,
                .urgent = true});
}

void toast_video_export_unavailable(ToastQueue& queue) {
    push_short(queue, i18n::tr("videoExport.unavailable").str(), "video-export-unavailable");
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
    const bool steered_or_projected =
        in.nav_mode == 1 || in.nav_mode == 2 || (!in.editor_active && in.projection >= 1 && in.projection <= 15);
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

std::uint8_t shown_format(bool depth_driven_source, std::uint8_t current_format) {
    if (depth_driven_source || current_format >= 8) return 1;
    return current_format;
}

float next_overlay_opacity(float opacity) {
    if (near(opacity, 0.0f)) return 0.5f;
    if (near(opacity, 0.5f)) return 1.0f;
    if (near(opacity, 1.0f)) return 0.0f;
    if (opacity < 1.0f / 3.0f) return 0.5f;
    if (opacity < 2.0f / 3.0f) return 1.0f;
    return 0.0f;
}

std::uint8_t next_diagnostic_mode(std::uint8_t mode, bool inference_region_available) {
    const unsigned current = mode >= 8 ? 0 : mode;
    unsigned next = (current + 1) % 8;
    if (next == kBlackBarMode && !inference_region_available) next = (current + 2) % 8;
    return static_cast<std::uint8_t>(next);
}

DiagnosticDecision decide_diagnostic_key(const DiagnosticKeyInputs& in, bool shift, bool ctrl) {
    if (ctrl && !shift) return {.action = DiagnosticAction::SaveDefaultFormat};
    const std::uint8_t format = shown_format(in.depth_driven_source, in.current_format);
    if (format != 1 && format != 7) return {.action = DiagnosticAction::Unavailable};
    if (shift)
        return {.action = DiagnosticAction::SetMode,
                .mode = next_diagnostic_mode(in.diagnostic_mode, in.inference_region_available)};
    if (in.diagnostic_mode == kBlackBarMode && !in.inference_region_available)
        return {.action = DiagnosticAction::NothingToShow, .mode = kBlackBarMode};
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
            const auto mode = tr(diagnostic_mode_label_key(kBlackBarMode));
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

std::string_view diagnostic_mode_label_key(std::uint8_t mode) {
    return kDiagnosticModeLabels[mode < kDiagnosticModeLabels.size() ? mode : 0];
}

std::string_view projection_label_key(std::uint8_t projection) {
    return kProjectionLabels[projection < kProjectionLabels.size() ? projection : 0];
}

std::string_view format_label_key(std::uint8_t format, std::uint8_t projection, bool short_list,
                                  bool embedded_view_shown) {
    const std::uint8_t d = format < kFormatLabels.size() ? format : 1;
    if (short_list && d >= 1) {
        if (d == 1 && !embedded_view_shown) return "format.2dTo3d";
        return "format.embedded3d";
    }
    return kFormatLabels[d][projection == 0 ? 0 : 1];
}

std::optional<DefaultFormat> save_default_format(ToastQueue& queue, const DefaultFormatInputs& in) {
    if (!in.media_open) return std::nullopt;
    const DefaultFormat saved{.format = shown_format(in.depth_driven_source, in.current_format),
                              .projection = in.projection > 15 ? std::uint8_t{0} : in.projection};
    const bool short_list =
        in.embedded_view_available && !(in.packed_layout_forced >= 1 && in.packed_layout_forced <= 6);
    const std::string format =
        i18n::tr(format_label_key(saved.format, saved.projection, short_list, in.embedded_view_shown)).str() +
        " / " + i18n::tr(projection_label_key(saved.projection)).str();
    push_short(queue, i18n::tr_with_args("toast.formatDefaultSaved", {{"format", format}}).str(),
               "format-default-saved");
    return saved;
}

}  // namespace nuvra::ui::toasts
