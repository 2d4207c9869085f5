// A snapshot in which every member differs from its default, with numbers on their written
// steps so that saving and loading it gives it back unchanged. Shared by tests and benchmarks.
#pragma once

#include "settings/snapshot.h"

namespace nuvra::settings::test {

inline SettingsSnapshot every_key_changed() {
    SettingsSnapshot s;
    auto& d = s.display;
    d.output_mode_fullscreen = OutputMode::FramePacked;
    d.output_mode_windowed = OutputMode::LeiaSr;
    d.fullscreen_monitor = "\\\\.\\DISPLAY2 \"Dell\" ünïcode";
    d.duplicate_ui_fullscreen = false;
    d.duplicate_ui_windowed = true;
    d.anaglyph_preset = AnaglyphPreset::AmberBlueDubois;
    d.interleaved_mode = InterleavedMode::Column;
    d.display_swap_eyes_fullscreen = true;
    d.display_swap_eyes_windowed = true;
    d.display_half_flips_fullscreen = {HalfFlip::Horizontal, HalfFlip::None};
    d.display_half_flips_windowed = {HalfFlip::None, HalfFlip::Vertical};
    d.hdr_passthrough = true;
    d.leia_head_tracking = false;
    d.leia_crosstalk_strength = 2.35f;
    d.splat_head_follow = false;
    d.splat_pop_out = 0.3f;
    d.scene_eye_distance = 3.9f;
    d.default_input_format = {InputLayout::RowInterleaved, Projection::Fisheye220};
    d.two_d_default = TwoDDefault::Flat;

    auto& a = s.ambient;
    a.ambient_background_mode = AmbientBackgroundMode::MirrorBlur;
    a.ambient_background_intensity = 0.35f;
    a.ambient_background_blur_radius = 0.1f;
    a.ambient_background_depth = 0.029f;
    a.ambient_background_shadow = 0.95f;
    a.ambient_background_vignette = 0.0f;
    a.transparency_backdrop = TransparencyBackdrop::White;
    a.prefer_cover_art = false;
    a.visualizer_world = VisualizerWorld::Membrane;

    auto& p = s.depth;
    p.depth_model_id = "da-v3-mono-large";
    p.stills_depth_model_id = "lotus-depth-d";
    p.sphere_depth_model_id = "same-as-flat";
    p.inference_resolution = 0;
    p.stills_inference_resolution = 1036;
    p.stills_tiled_depth = true;
    p.depth_gamma = 1.27f;
    p.experimental_unlocked = true;
    p.max_disparity = 0.017f;
    p.per_file_storage = PerFileStorage::XmpSidecar;

    auto& t = s.test_lab;
    t.screen_plane_follows_subject = false;
    t.fine_structure = false;
    t.background_smoothing = false;
    t.reshape_smoothing = false;
    t.depth_upscale = true;
    t.window_recovery = 0.85f;
    t.edge_dilation_override = 2.5f;
    t.edge_plateau = false;
    t.edge_plateau_blur = 0.25f;
    t.edge_width_adaptive = false;
    t.edge_inset = 0.1f;
    t.edge_contrast = 0.5f;
    t.edge_contrast_reach = 9.0f;
    t.edge_contrast_hold = false;
    t.line_correction = LineCorrectionMode::SegmentMedian;
    t.streamline_mean_strength = 0.45f;
    t.segment_median_strength = 0.2f;
    t.border_gradient = 0.4f;

    auto& i = s.image;
    i.sharpen_enabled = false;
    i.sharpen_amount = 0.83f;
    i.image_filter_preset = ImageFilterPreset::MajesticNoir;
    i.image_filter_lut_intensity = 0.42f;
    i.image_filter_temperature = -0.31f;
    i.image_filter_tint = 0.07f;
    i.image_filter_exposure = -1.3f;
    i.image_filter_gamma = 1.85f;
    i.image_filter_contrast = 0.5f;
    i.image_filter_highlights = -0.66f;
    i.image_filter_shadows = 0.12f;
    i.image_filter_saturation = -1.0f;
    i.image_filter_hdr_decode = HdrDecodeCurve::Srgb;
    return s;
}

}  // namespace nuvra::settings::test
