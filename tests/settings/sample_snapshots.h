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
    d.default_input_format = {ViewMode::RowInterleaved, Projection::Fisheye220};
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

    auto& h = s.headset;
    h.openxr_reference_space = ReferenceSpace::Stage;
    h.openxr_startup_binding = StartupBinding::Never;
    h.openxr_cinema_distance_m = 7.5f;
    h.openxr_cinema_width_m = 12.3f;
    h.openxr_cinema_vertical_offset_m = -1.2f;
    h.openxr_cinema_curvature_deg = 97.0f;
    h.openxr_super_sampling = 0.85f;
    h.openxr_primary_hand = Side::Left;
    h.openxr_subtitle_anchor = SubtitleAnchor::Screen;
    h.openxr_mouse_controls_vr = true;
    h.openxr_surround_view = false;
    h.render_resolution = RenderResolution::P720;
    h.max_upscale = 3;

    s.input.overlay_hotkey = {.alt = true, .win = true, .key = HotkeyKey::Digit7};
    s.input.diagnostics_hotkey = {.ctrl = true, .shift = true, .alt = true, .key = HotkeyKey::F3};
    s.input.pointer_extra_size = 2.5f;
    s.input.pointer_color = PointerColor::Green;

    auto& l = s.layout;
    l.editor_depth_scope = false;
    l.editor_builtin_looks_collapsed = true;
    l.panel_inspector = {.detached = true, .window_x = -1920, .window_y = 40, .window_w = 640, .window_h = 900,
                         .on_top = true, .side = Side::Left};
    l.panel_playlist = {.width = 420, .side = Side::Left};
    l.panel_settings = {.detached = true, .headset_window = HeadsetWindowPrefs{10, -20, -1200, 300, -150}};
    l.panel_performance = {.on_top = true};
    l.panel_controls = {.window_x = 5, .headset_x = -300};
    l.panel_subtitle_lines = {.detached = true, .window_h = 200};
    l.picture_beside_panels = true;
    l.edge_bars = EdgeBars::Always;
    l.control_layout = {
        {BarGroup::Time, {.x = {.at = AxisPlaceKind::End}, .y = {.at = AxisPlaceKind::Start}}},
        {BarGroup::SeekBar,
         {.x = {.at = AxisPlaceKind::After, .group = BarGroup::Time},
          .y = {.at = AxisPlaceKind::Free, .from_end = true, .share = 2500},
          .length = 6000,
          .reach = AxisPlace{.at = AxisPlaceKind::AlignEnd, .group = BarGroup::Lanes},
          .upright = true,
          .folded = true,
          .lines = 2}},
    };

    auto& b = s.browser;
    b.filename_suffix_style = FilenameSuffixStyle::Leia;
    b.save_folder = SaveFolderMode::Fixed;
    b.save_folder_fixed = "/home/user/Stereo exports";
    b.save_folder_last = "/mnt/nas/3D";
    b.file_dialog = FileDialogKind::System;
    b.file_browser_view = FileBrowserView::Rows;
    b.file_browser_sort = FileBrowserSort::Largest;
    b.file_browser_tile_scale = 1.625f;
    b.file_browser_recent_folders = {std::filesystem::path("/media/films"),
                                     LibraryPlace{"srv-1", "Living room", {{"lib-9", "Movies"}, {"f-2", "3D"}}}};
    b.file_browser_network_shares = {"smb://nas/share", "//server/films"};
    b.file_browser_last_folder = LibraryPlace{"srv-1", "Living room", {}};

    auto& m = s.library;
    m.media_servers = {{"a1b2", "Living room", "https://jelly.local:8920", "u-1", "anna", "dev-77"},
                       {"c3d4", "Office", "http://10.0.0.5:8096/jellyfin", "u-2", "ben", "dev-78"}};
    m.default_convergence = -0.125f;
    ImageProfile cinema{.id = 4, .name = " Cinema ", .settings = {}};
    cinema.settings.image_filter_saturation = -0.25f;
    cinema.settings.image_filter_preset = ImageFilterPreset::Vintage;
    m.image_profiles = {cinema, ImageProfile{.id = 9, .name = "Plain", .settings = {}}};
    m.image_profile_screens = {{{ProfileScreen::Kind::Monitor, "DEL-4102-ABC"}, "Dell U2720Q", 9},
                               {{ProfileScreen::Kind::Headset, ""}, "", 4}};
    m.playlist_end = PlaylistEnd::StopAfterVideos;
    m.playlist_order = PlaylistOrder::ModifiedDescending;
    m.slideshow_interval_ms = 0;
    m.slideshow_turns_panoramas = false;

    auto& f = s.interface;
    f.language_tag = "zh-Hant";
    f.preferred_audio_language = "ja";
    f.preferred_subtitle_language = "";
    f.allow_multiple_instances = true;
    f.window_x = -32000;
    f.window_y = 0;
    f.window_w = 1280;
    f.window_h = 720;
    f.window_maximized = true;

    auto& t2 = s.subtitles;
    t2.subtitles_enabled_by_default = true;
    t2.external_subtitle_mode = ExternalFileMode::Off;
    t2.subtitle_menu_open_file = true;
    t2.subtitle_font_size = 0.065f;
    t2.subtitle_color = SubtitleColor::DarkYellow;
    t2.subtitle_outline = SubtitleOutline::Thick;
    t2.subtitle_position_y = 0.12f;
    t2.subtitle_text_anchor = SubtitleTextAnchor::Middle;
    t2.subtitle_style_override = true;
    t2.subtitle_editor_own_look = true;
    t2.caption_clearance_enabled = false;
    t2.subtitle_depth = -0.012f;

    auto& au = s.audio;
    au.volume = 0.37f;
    au.muted = true;
    au.audio_passthrough = true;
    au.external_audio_mode = ExternalFileMode::Off;
    au.audio_menu_open_file = true;
    au.audio_lag_ms = -250;
    au.audio_devices = {{"hw:1,3", {"HDMI receiver", 120, true}}, {"pulse:bt", {"", -40, false}}};
    au.last_audio_device = "hw:1,3";
    au.audio_output_device = AudioOutputChoice{"hw:1,3", "HDMI receiver"};

    auto& c = s.capture;
    c.preferred_webcam_audio_device = "USB Mic";
    c.depth_match_delay = {false, true, true, false};
    c.max_depth_fps = 30;
    c.webcam_device_formats = {{"/dev/video0", {1920, 1080, 30000, 1001}}, {"usb-cam", {0, 0, 0, 0}}};
    c.recent_stream_urls = {"rtsp://camera.local/stream1", "https://example.com/live.m3u8?quality=hd"};
    c.preferred_gpu_adapter = "AMD Radeon RX 7800 XT";

    auto& e = s.video_export;
    e.export_preview_hidden = true;
    e.export_format = VideoExportFormat::MkvH264;
    e.export_layout = ExportLayout::FreeviewTriplet;
    e.export_scale = {ExportScale::Kind::Width, 1280};
    e.export_quality = ExportQuality::Maximum;
    e.export_bitrate_cap = 12000;
    e.export_depth_model = {ExportDepthModel::Kind::Model, 16};
    e.export_inference_resolution = 364;
    e.export_keep_chapters = false;
    return s;
}

}  // namespace nuvra::settings::test
