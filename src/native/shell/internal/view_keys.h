// The dispatcher's keys of the picture view: R turns the flat picture or the steered view, D steps
// the diagnostic overlay, Ctrl+D saves the shown format as the default. Each is a pure decision
// over the view fields it reads, the toast it raises, and `on_rotate_key` / `on_diagnostic_key`,
// which read the shared window state and apply the decision to it. Main thread (the window
// procedure); the decisions any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/shell/key_input.h"
#include "native/shell/shared_window_state.h"
#include "settings/display_settings.h"
#include "settings/view_mode.h"
#include "ui/toasts/toasts.h"

namespace nuvra::native::shell::internal {

using settings::Projection;
using settings::ViewMode;

// Rounded half away from zero, with an explicit sign: "+90", "-90"; zero (either sign) is "0".
std::string format_signed_whole(float value);

// --- Rotation key (R) ---

struct RotateKeyInputs {
    bool ui_hidden = false;
    bool media_open = false;
    bool turn_blocked = false;
    NavMode nav_mode = NavMode::Off;
    bool editor_active = false;
    Projection projection = Projection::Flat;
    bool turn_handled_by_render_loop = false;
    float picture_turn_degrees = 0.0f;
};

enum class RotateAction : std::uint8_t {
    None,
    ResetView,       // view_reset_pending; toast "Rotation: 0°"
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
void push_rotate_toast(ui::toasts::ToastQueue& queue, const RotateDecision& decision);

// --- Diagnostic-overlay key (D) ---

struct DiagnosticKeyInputs {
    bool depth_driven_source = false;
    ViewMode current_format = ViewMode::TwoD;
    DiagnosticMode diagnostic_mode = DiagnosticMode::MeshParallax;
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
    DiagnosticMode mode = DiagnosticMode::MeshParallax;
    float opacity = 0.0f;
};

// The format the overlay sees: DepthDriven for a depth-driven source, else `current_format`.
ViewMode shown_format(bool depth_driven_source, ViewMode current_format);
float next_overlay_opacity(float opacity);
// The next mode; black-bar detection is skipped while it has nothing to show.
DiagnosticMode next_diagnostic_mode(DiagnosticMode mode, bool inference_region_available);
DiagnosticDecision decide_diagnostic_key(const DiagnosticKeyInputs& in, bool shift, bool ctrl);
// Queues the toast of every decision but SaveDefaultFormat (id "diagnostic-overlay", short).
void push_diagnostic_toast(ui::toasts::ToastQueue& queue, const DiagnosticDecision& decision);

// Label keys of the diagnostic modes, the projections and the format menu. The format menu's
// short list applies when the embedded view is available and no packed layout is forced.
std::string_view diagnostic_mode_label_key(DiagnosticMode mode);
std::string_view projection_label_key(Projection projection);
std::string_view format_label_key(ViewMode format, Projection projection, bool short_list, bool embedded_view_shown);

struct DefaultFormatInputs {
    bool media_open = false;
    bool depth_driven_source = false;
    ViewMode current_format = ViewMode::TwoD;
    Projection projection = Projection::Flat;
    bool embedded_view_available = false;
    bool packed_layout_forced = false;
    bool embedded_view_shown = false;
};

// Ctrl+D: the (format, projection) to store in `default_format` and the toast "Default format
// saved: Half SBS / Flat" (id "format-default-saved"); nothing while no media is open.
std::optional<settings::DefaultInputFormat> save_default_format(ui::toasts::ToastQueue& queue,
                                                                const DefaultFormatInputs& in);

// The R key of the dispatcher (its Shift and Ctrl) and the D key, applied to the state.
void on_rotate_key(SharedWindowState& state, const KeyEvent& event);
void on_diagnostic_key(SharedWindowState& state, bool shift, bool ctrl);

}  // namespace nuvra::native::shell::internal
