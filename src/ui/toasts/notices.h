// Notices: handlers whose visible result is a toast: the notice before a native dialog while a
// headset is in use, the refusal during a video export, the rotation key and the
// diagnostic-overlay key with Ctrl+D (save the default format).
// The key handlers are split into a pure decision over the fields of the shared window state
// they read and the toast they raise; the owner of that state applies the decision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toasts/toasts.h"

namespace nuvra::ui::toasts {

// Rounded half away from zero, with an explicit sign: "+90", "-90"; zero (either sign) is "0".
std::string format_signed_whole(float value);

// "Please look at your PC monitor to use the dialog window", urgent, before a native dialog
// opens; only while a headset session runs.
void toast_xr_dialog_on_monitor(ToastQueue& queue, bool xr_session_active);
// "Not available during the export", for keys refused while a video export runs.
void toast_video_export_unavailable(ToastQueue& queue);

// --- Rotation key (R) ---

struct RotateKeyInputs {
    bool ui_hidden = false;
    bool media_open = false;
    bool turn_blocked = false;
    std::uint8_t nav_mode = 0;  // 1 or 2 while a camera is steered with the keys
    bool editor_active = false;
    std::uint8_t projection = 0;  // 0 flat, 1..15 projected
    bool turn_handled_by_render_loop = false;
    float picture_turn_degrees = 0.0f;
};

enum class RotateAction : std::uint8_t {
    None,
    ResetView,       // view_reset_pending, turn and offsets 0, scale 1; toast "Rotation: 0°"
    StepView,        // add `steps` to view_turn_steps
    StepDepthTurn,   // add `steps` to depth_turn_steps
    ResetDepthTurn,  // add 1 to depth_turn_reset_count
    TurnPicture,     // store `picture_turn_degrees`; toast with its signed value
};

struct RotateDecision {
    RotateAction action = RotateAction::None;
    std::int32_t steps = 0;
    float picture_turn_degrees = 0.0f;
};

// An angle within -180..180 (NaN and infinities count as 0).
float normalize_turn_degrees(float degrees);
// The flat picture's next quarter turn: up (or down with Shift) to the next multiple of 90; 0 with Ctrl.
float next_picture_turn(float current_degrees, bool shift, bool ctrl);
RotateDecision decide_rotate_key(const RotateKeyInputs& in, bool shift, bool ctrl);
// Queues the decision's toast ("toast.rotateSet", id "rotate"), if it has one.
void push_rotate_toast(ToastQueue& queue, const RotateDecision& decision);

// --- Diagnostic-overlay key (D) ---

struct DiagnosticKeyInputs {
    bool depth_driven_source = false;
    std::uint8_t current_format = 0;  // 0 2D ... 7 RGB-D; 8 or more counts as 1
    std::uint8_t diagnostic_mode = 0;  // 0..7; 8 or more counts as 0
    bool inference_region_available = false;
    float overlay_opacity = 0.0f;
};

enum class DiagnosticAction : std::uint8_t {
    SaveDefaultFormat,  // Ctrl without Shift: see `save_default_format`
    Unavailable,        // the overlay needs a depth-driven source
    NothingToShow,      // opacity step while black-bar detection has nothing
    SetMode,            // store `mode`
    SetOpacity,         // store `opacity`
};

struct DiagnosticDecision {
    DiagnosticAction action = DiagnosticAction::Unavailable;
    std::uint8_t mode = 0;
    float opacity = 0.0f;
};

// The format the overlay sees: 1 for a depth-driven source, else `current_format` (8+ as 1).
std::uint8_t shown_format(bool depth_driven_source, std::uint8_t current_format);
float next_overlay_opacity(float opacity);
std::uint8_t next_diagnostic_mode(std::uint8_t mode, bool inference_region_available);
DiagnosticDecision decide_diagnostic_key(const DiagnosticKeyInputs& in, bool shift, bool ctrl);
// Queues the toast of every decision but SaveDefaultFormat (id "diagnostic-overlay", short).
void push_diagnostic_toast(ToastQueue& queue, const DiagnosticDecision& decision);

// Label keys: diagnostic modes 0..7, projections 0..15 (above 15: flat), input formats 0..7.
std::string_view diagnostic_mode_label_key(std::uint8_t mode);
std::string_view projection_label_key(std::uint8_t projection);
// The format menu's label: the short list applies when the embedded view is available and no
// packed layout 1..6 is forced.
std::string_view format_label_key(std::uint8_t format, std::uint8_t projection, bool short_list,
                                  bool embedded_view_shown);

struct DefaultFormatInputs {
    bool media_open = false;
    bool depth_driven_source = false;
    std::uint8_t current_format = 0;
    std::uint8_t projection = 0;
    bool embedded_view_available = false;
    std::uint8_t packed_layout_forced = 0;
    bool embedded_view_shown = false;
};

struct DefaultFormat {
    std::uint8_t format = 0;      // 0..7
    std::uint8_t projection = 0;  // 0..15
    bool operator==(const DefaultFormat&) const = default;
};

// Ctrl+D: the (format, projection) to store in `default_format` and the toast "Default format
// saved: Half SBS / Flat" (id "format-default-saved"); nothing while no media is open.
std::optional<DefaultFormat> save_default_format(ToastQueue& queue, const DefaultFormatInputs& in);

}  // namespace nuvra::ui::toasts
