// The OpenXR headset output (reference space, start-up binding, virtual cinema screen, controls)
// and the limits on render resolution and enlargement. Plain values.
#pragma once

#include <cstdint>

namespace nuvra::settings {

// A side of the user or the window: the primary controller hand, the edge of a docked panel.
enum class Side : std::uint8_t { Right, Left };

enum class ReferenceSpace : std::uint8_t { Local, Stage };  // seated or standing; room scale

// Whether the graphics device is prepared for VR at start-up; Auto: only when a runtime already runs.
enum class StartupBinding : std::uint8_t { Auto, Always, Never };

enum class SubtitleAnchor : std::uint8_t { Head, Screen };

// Cap on the resolution a video picture is rendered at; Native: no cap, Auto: the display's.
enum class RenderResolution : std::uint8_t { Auto, Native, P1440, P1080, P720, P480 };

struct HeadsetSettings {
    ReferenceSpace openxr_reference_space = ReferenceSpace::Local;
    StartupBinding openxr_startup_binding = StartupBinding::Auto;
    float openxr_cinema_distance_m = 3.0f;         // [1, 10]
    float openxr_cinema_width_m = 5.0f;            // [1, 20]
    float openxr_cinema_vertical_offset_m = 0.0f;  // [-3, 3]
    float openxr_cinema_curvature_deg = 50.0f;     // [0, 120]
    float openxr_super_sampling = 1.5f;            // [0.5, 2]
    Side openxr_primary_hand = Side::Right;
    SubtitleAnchor openxr_subtitle_anchor = SubtitleAnchor::Head;
    bool openxr_mouse_controls_vr = false;
    bool openxr_surround_view = true;
    RenderResolution render_resolution = RenderResolution::Auto;
    std::uint8_t max_upscale = 0;                  // largest enlargement factor; 0: no limit
    bool operator==(const HeadsetSettings&) const = default;
};

}  // namespace nuvra::settings
