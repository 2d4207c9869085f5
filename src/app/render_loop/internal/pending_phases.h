// The phases whose areas are not built yet, each an explicit no-op under its own name, called by
// the loop at its place in the order. When an area lands, its phase replaces the no-op here and
// the loop's call stays where it is. Render thread only.
#pragma once

#include "app/render_loop/internal/loop_state.h"

namespace nuvra::app::render_loop::internal::pending {

// ---- Start-up ----
inline void open_launch_file(LoopState&) {}          // open worker: start opening the launch's file at once
inline void build_ui_root_state(LoopState&) {}       // UI root state: widget states around the main UI context
inline void build_ui_auxiliary_state(LoopState&) {}  // UI root state
inline void read_key_names(LoopState&) {}            // the keyboard's key names for shortcut labels
inline void start_splat_generator(LoopState&) {}     // "splat-generator"
inline void create_visualizer_globals(LoopState&) {} // "vis: globals"
inline void create_subtitle_picture_encoder(LoopState&) {}  // Blu-ray graphics encoder of subtitle export
inline void put_launch_locator_in_playlist(LoopState&) {}   // playlist: the launch's locator as first entry
inline void start_headset_thread(LoopState&) {}      // OpenXR runtime probe and "nuvra-openxr"

// ---- One iteration ----
inline void choose_image_profile(LoopState&) {}      // image profile of the output target
inline void watch_openxr_runtime(LoopState&) {}      // headset runtime watch
inline void look_around_with_pointer(LoopState&) {}  // pointer look-around
inline void update_headset_ui_and_present_mode(LoopState&) {}
inline void keep_export_preview(LoopState&) {}       // video export preview pipeline
inline void editor_and_picture_upkeep(LoopState&) {} // edit-stack compile, editor jobs, heal, governors, original region
inline void requests_and_playback_control(LoopState&) {}  // memory exhaustion and disc requests, audio devices,
                                                          // open results, drops, captures, end of stream, speed, DVD, seeks
inline void playback_and_depth(LoopState&) {}        // playback watch, still hand-over,
                                                     // depth, edit-stack loading, export dialog and completion, DVD start
inline void editor_pointer_work(LoopState&) {}
inline void panel_window_frames(LoopState&) {}       // focused-window check, panel windows' UI frames
inline void scene_steering(LoopState&) {}            // scene steering and release, machine-load result
inline void keep_awake_and_perf_test(LoopState&) {}  // performance-test runs, keep-awake, "photo-meta"
inline void apply_capture_settings(LoopState&) {}
inline void after_ui_pass(LoopState&) {}             // headset UI pass, subtitle lines and export, subtitles, overlays
inline void status_and_export_start(LoopState&) {}   // status data, performance snapshot, export start, scene interaction
inline void draw_panel_windows(LoopState&) {}        // torn-off panel windows
inline void xr_frame_ring(LoopState&) {}             // the headset's frame ring

// ---- Teardown ----
inline void stop_headset_thread(LoopState&) {}
inline void queue_changed_audio_output(LoopState&) {}
inline void drop_media_subsystems(LoopState&) {}     // thumbnailer, subtitles, audio, depth sessions, original region,
                                                     // captures, file browser

}  // namespace nuvra::app::render_loop::internal::pending
