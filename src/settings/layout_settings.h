// How the user arranged the interface around the picture: editor choices, the six side panels'
// placement, how panels and button bars share the window, the control bar's arrangement.
// Plain values.
#pragma once

#include <cstdint>
#include <optional>

#include "settings/control_layout.h"
#include "settings/headset_settings.h"

namespace nuvra::settings {

// When the button bars at the window's edges appear only as the pointer reaches that edge.
enum class EdgeBars : std::uint8_t { Never, InEditors, Always };

// A panel's own window placed in the headset's space.
struct HeadsetWindowPrefs {
    std::int32_t x_mm = 0;
    std::int32_t y_mm = 0;
    std::int32_t z_mm = 0;
    std::int32_t yaw_mrad = 0;    // turn about the vertical axis
    std::int32_t pitch_mrad = 0;  // tilt up or down
    bool operator==(const HeadsetWindowPrefs&) const = default;
};

struct PanelPrefs {
    bool detached = false;               // in a window of its own
    std::optional<std::int32_t> window_x;  // that window's outer rectangle on the desktop, pixels
    std::optional<std::int32_t> window_y;
    std::optional<std::int32_t> window_w;
    std::optional<std::int32_t> window_h;
    bool on_top = false;                 // that window stays above other windows
    std::optional<std::uint32_t> width;  // docked width in pixels; unset: the panel's default
    std::optional<std::int32_t> headset_x;  // horizontal position in the headset; unset: default
    std::optional<HeadsetWindowPrefs> headset_window;
    Side side = Side::Right;             // window edge of the docked panel
    bool operator==(const PanelPrefs&) const = default;
};

struct LayoutSettings {
    bool editor_depth_scope = true;
    bool editor_builtin_looks_collapsed = false;
    PanelPrefs panel_inspector;       // the editor's tools
    PanelPrefs panel_playlist;
    PanelPrefs panel_settings;
    PanelPrefs panel_performance;
    PanelPrefs panel_controls;        // the control bar as a remote in its own window
    PanelPrefs panel_subtitle_lines;
    bool picture_beside_panels = false;
    EdgeBars edge_bars = EdgeBars::InEditors;
    ControlLayout control_layout;
    bool operator==(const LayoutSettings&) const = default;
};

}  // namespace nuvra::settings
