// The area around the picture (ambient background, transparency backdrop), the music visualizer,
// the choice and shaping of depth estimation, the depth Test Lab and where per-file choices are
// kept. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra::settings {

enum class AmbientBackgroundMode : std::uint8_t {
    SolidBlack, SolidDarkGray, SolidGray, SolidWhite, SolidSampled, EdgeBlur, MirrorBlur, CoverBlur,
    VirtualDesktopPassthrough,
};

// What is drawn behind the transparent parts of pictures.
enum class TransparencyBackdrop : std::uint8_t { Checkerboard, Black, DarkGray, White, Green };

// The backdrop's id as settings and per-file metadata both write it ("checkerboard", ...).
std::string_view backdrop_id(TransparencyBackdrop backdrop);

enum class VisualizerWorld : std::uint8_t { Auto, Cymatics, Swarm, Membrane, Sphere, ArcadeDrive };

// Where per-file metadata is kept.
enum class PerFileStorage : std::uint8_t { Off, AttachedToFile, XmpSidecar, FilenameSuffix };

struct AmbientSettings {
    AmbientBackgroundMode ambient_background_mode = AmbientBackgroundMode::SolidBlack;
    float ambient_background_intensity = 0.65f;    // [0, 1]
    float ambient_background_blur_radius = 0.7f;   // [0, 1]
    float ambient_background_depth = 0.015f;       // [0, 0.03]
    float ambient_background_shadow = 0.2f;        // [0, 1]
    float ambient_background_vignette = 0.5f;      // [0, 1]
    TransparencyBackdrop transparency_backdrop = TransparencyBackdrop::Checkerboard;
    bool prefer_cover_art = true;
    VisualizerWorld visualizer_world = VisualizerWorld::Auto;
    bool operator==(const AmbientSettings&) const = default;
};

struct DepthSettings {
    // Catalogue ids kept exactly as stored; their meaning is given where the settings are applied.
    std::string depth_model_id = "da-v2-small-fp16";
    std::string stills_depth_model_id = "same-as-video";
    std::string sphere_depth_model_id = "da360-small-fp16";
    std::uint32_t inference_resolution = 518;        // pixels; 0: the model's own choice
    std::uint32_t stills_inference_resolution = 0;   // pixels; 0: the model's own choice
    bool stills_tiled_depth = false;
    float depth_gamma = 0.65f;                       // [0.3, 3]
    bool experimental_unlocked = false;              // the Test Lab's warning was confirmed
    float max_disparity = 0.01f;                     // [0, 0.02]
    PerFileStorage per_file_storage = PerFileStorage::Off;
    bool operator==(const DepthSettings&) const = default;
};

enum class LineCorrectionMode : std::uint8_t { Off, StreamlineMean, SegmentMedian };

// The depth-map refinement experiments of the Test Lab.
struct TestLabSettings {
    bool screen_plane_follows_subject = true;
    bool fine_structure = true;
    bool background_smoothing = true;
    bool reshape_smoothing = true;
    bool depth_upscale = false;
    float window_recovery = 0.2f;                 // [0.05, 1]
    std::optional<float> edge_dilation_override;  // [0, 3]; unset: the dilation follows the depth
    bool edge_plateau = true;
    float edge_plateau_blur = 1.0f;               // [0, 1]
    bool edge_width_adaptive = true;
    float edge_inset = 0.25f;                     // [0, 0.25]
    float edge_contrast = 0.75f;                  // [0, 1]
    float edge_contrast_reach = 6.0f;             // [4, 12]
    bool edge_contrast_hold = true;
    LineCorrectionMode line_correction = LineCorrectionMode::Off;
    float streamline_mean_strength = 1.0f;        // [0, 1]
    float segment_median_strength = 0.7f;         // [0, 1]
    float border_gradient = 0.15f;                // [0.05, 0.5]
    bool operator==(const TestLabSettings&) const = default;
};

}  // namespace nuvra::settings
