// SharedWindowState: the one record through which the window thread and the render thread meet.
// The window procedure leaves input and window facts in it (window_input_state.h); the render
// side leaves what the window side needs (output mode, fullscreen, modes of the UI, playback).
// Every field is an atomic or a slot with its own lock; no code holds two of these locks.
// The record is published once per process (`publish_shared_window_state`) and lives until the
// process ends. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/shared_slot.h"
#include "native/shell/render_facts.h"
#include "native/shell/window_input_state.h"
#include "settings/output_mode.h"
#include "ui/toasts/toasts.h"
#include "native/shell/player_control.h"
#include "native/shell/save_folder.h"
#include "native/shell/loading_overlay.h"

namespace nuvra::native::shell {

using settings::OutputMode;

struct OutputBlock {
    std::atomic<OutputMode> output_mode{OutputMode::Sbs};             // render loop
    std::atomic<OutputMode> fullscreen_output_mode{OutputMode::Sbs};  // render loop
    std::atomic<bool> fullscreen{false};                              // fullscreen handling
    std::atomic<bool> ui_3d_fullscreen{false}, ui_3d_windowed{false};  // the UI is drawn in 3D
    std::atomic<bool> popup_owns_input{false};  // the output popup window delivers the input
    std::atomic<bool> overlay_on{false};        // the click-through overlay is on
    std::atomic<bool> screen_sharing{false};    // render loop: a screen or window capture is the source
    std::atomic<std::uint8_t> leia_refusal{0};  // why Leia SR fullscreen was refused (1, 2, 3, 5)
    // Fullscreen handling: how the display was made to carry the frame-packing transport frame
    // (native::display::FramePackingMethod), and whether the route was refused.
    std::atomic<std::uint8_t> frame_packing_outcome{0};
    std::atomic<bool> frame_packing_refused{false};
    std::atomic<std::uint32_t> media_rate_mhz{0};  // render loop: the playing video's frame rate, 0 unknown
    // Render loop: 1 after Leia SR was left on a failure, 2 after Katanga was left; the window
    // then shows the flat picture until the output mode is chosen again.
    std::atomic<std::uint8_t> output_fallback{0};
    std::atomic<bool> stereo_webcam_source{false};  // render loop: the source is a 3D stereo webcam
    // The setting `fullscreen_monitor`: the token of the output fullscreen goes to.
    std::mutex monitor_mutex;  // leaf lock, guards fullscreen_monitor
    std::optional<std::string> fullscreen_monitor;
};

// Modes of the UI that the render thread sets and the dispatcher reads, and the requests and
// panel flags the dispatcher raises.
struct UiBlock {
    std::atomic<bool> ui_hidden{false};
    std::atomic<bool> modal_open{false};
    std::atomic<std::uint8_t> nav_mode{0};  // 1 or 2 while a camera is steered with the keys
    std::atomic<bool> crop_mode{false};
    Counter crop_key_count{0}, crop_shift_key_count{0};
    Counter save_key_count{0}, delete_request_count{0};
    std::atomic<bool> space_taken{false};
    std::atomic<bool> export_running{false};
    std::atomic<bool> p_panel_shown{false}, p_panel_over_hidden_ui{false};
    std::atomic<bool> f12_ctrl_f_request{false};  // Ctrl+F while the settings panel is open
    std::atomic<bool> native_dialog_open{false};
    std::mutex dialog_mutex;  // leaf lock, guards open_dialog_request
    std::optional<std::uint8_t> open_dialog_request;  // 0 open file (Ctrl+O), 1 Ctrl+F
};

struct CalibrationBlock {
    std::atomic<bool> calibration_active{false};
    Counter calibration_confirm_count{0}, calibration_cancel_count{0};
    std::atomic<float> calibration_value{0.0f};  // 0..10
};

struct SubtitleBarBlock {
    std::atomic<bool> subtitle_bar_active{false}, subtitle_line_picked{false}, subtitle_nudge_enabled{false};
    Counter commit_count{0}, commit_ctrl_count{0}, commit_ctrl_shift_count{0}, delete_count{0};
    Counter bracket_open_count{0}, bracket_close_count{0}, join_count{0}, undo_count{0}, redo_count{0};
    std::atomic<std::int32_t> nudge_x{0}, nudge_y{0};
    std::atomic<std::uint32_t> style_bits{0};  // 1 bold, 2 italic, 4 underline
    std::atomic<std::uint32_t> e_bits{0};      // 1 Ctrl+E, 2 Ctrl+Shift+E
    std::atomic<bool> lines_shown{false}, lines_guard{false};
};

struct EditorBlock {
    std::atomic<bool> editor_active{false};
    std::atomic<bool> panel_open{false};  // an editor panel that keeps the tools shown
    Counter toggle_count{0};
    std::atomic<bool> help_shown{false}, clipping_shown{false}, g_shown{false}, tools_hidden{false};
    Counter zoom_count{0}, r_count{0}, depth_count{0}, depth_view_count{0}, delete_count{0};
    Counter undo_count{0}, redo_count{0}, save_count{0};
    std::atomic<std::uint32_t> section{0};  // 1..10: the tool group to open or close
    std::atomic<std::int32_t> nudge_x{0}, nudge_y{0};
};

// The picture view: what the rotation and diagnostic keys read and request.
struct ViewBlock {
    std::atomic<bool> media_open{false}, turn_blocked{false}, turn_handled_by_render_loop{false};
    std::atomic<std::uint8_t> projection{0};
    std::atomic<float> picture_turn_degrees{0.0f};
    std::atomic<bool> view_reset_pending{false};
    std::atomic<std::int32_t> view_turn_steps{0}, depth_turn_steps{0};
    Counter depth_turn_reset_count{0};
    std::atomic<bool> depth_driven_source{false}, inference_region_available{false};
    std::atomic<std::uint8_t> current_format{0}, diagnostic_mode{0}, packed_layout_forced{0};
    std::atomic<float> overlay_opacity{0.0f};
    std::atomic<bool> embedded_view_available{false}, embedded_view_shown{false};
    std::mutex format_mutex;  // leaf lock, guards default_format
    std::optional<std::pair<std::uint8_t, std::uint8_t>> default_format;  // (format, projection), Ctrl+D
    // The picture crop in source pixels that the automatic black-bar crop sets.
    struct CropRect {
        std::uint32_t x = 0, y = 0, width = 0, height = 0;
        bool operator==(const CropRect&) const = default;
    };
    std::mutex crop_mutex;  // leaf lock, guards crop
    std::optional<CropRect> crop;
    std::atomic<bool> crop_in_packed_layout{false};  // the crop was set while a 2..5 layout was shown
    std::atomic<bool> auto_crop_suppressed{false};   // verdicts are logged only
    // render loop: the picture's smoothed colour for the backdrop (packed as the view's ambient
    // colour word, 0 before the first sample) and the scene cuts seen in the playing video
    std::atomic<std::uint64_t> ambient_colour{0};
    std::atomic<std::uint64_t> scene_cuts{0};
};

// Where an open request's entries go in the play list.
enum class OpenPlacement : std::uint8_t { Open, OpenShuffled, InsertAtSlot };

struct OpenEntry {
    std::string text;            // path, URL or link, UTF-8
    bool named_by_user = true;   // given explicitly (not found inside a folder)
    bool operator==(const OpenEntry&) const = default;
};

// Files, folders and links handed to the program: a launch, a hand-over or a drop.
struct OpenRequest {
    std::vector<OpenEntry> entries;
    OpenPlacement placement = OpenPlacement::Open;
    std::uint8_t slot = 0;       // InsertAtSlot: 254 is the render window's Ctrl-drop
    bool is_link = false;        // one confirmed nuvra: link for the link path
    // A drop: where the pointer stood (UI coordinates, x then y); none for a hand-over.
    std::optional<std::pair<std::int32_t, std::int32_t>> drop_point;
    bool include_subfolders = false;  // folders are walked with their sub-folders
    bool operator==(const OpenRequest&) const = default;
};

// The requests waiting for the render thread, oldest first. Pushing never waits.
class OpenRequestInbox {
public:
    void push(OpenRequest request) { (void)requests_.push(std::move(request)); }  // never closed
    bool empty() const { return requests_.size() == 0; }
    std::vector<OpenRequest> take_all();

private:
    BoundedQueue<OpenRequest> requests_{BoundedQueue<OpenRequest>::kUnbounded};
};

// What is open, for the desktop's media controls. The render loop stores it when an open is
// installed and clears it when the media is dropped; readers copy it under the lock.
struct NowPlaying {
    std::optional<std::string> title;  // already free of addresses' secrets
    std::int64_t item = 0;             // a new value for every open, also of the same file
    bool operator==(const NowPlaying&) const = default;
};
using NowPlayingSlot = LockedOptional<NowPlaying>;

struct SharedWindowState {
    WindowBlock window;
    PointerBlock pointer;
    ButtonBlock buttons;
    WheelBlock wheel;
    KeyBlock keys;
    HotkeyBlock hotkeys;
    OutputBlock output;
    PlayerControl playback;
    NowPlayingSlot now_playing;
    SaveFolderBlock save_folders;
    StereoControls stereo;
    LoadingOverlaySlot loading_overlay;
    UiBlock ui;
    CalibrationBlock calibration;
    SubtitleBarBlock subtitle_bar;
    EditorBlock editor;
    ViewBlock view;
    OpenRequestInbox inbox;
    ui::toasts::ToastQueue toast_queue;
    RenderFactsBlock render;
    std::atomic<float> pointer_scale{1.0f};  // the UI's pointer sprites: 1.0 is the standard size
};

// A cell that holds the record once set; readers test it without a lock.
class SharedStateCell {
public:
    // Sets the record unless one is there already (then `state` is dropped). True when set now.
    bool publish(std::shared_ptr<SharedWindowState> state);
    // The record, or null before publication.
    SharedWindowState* get() const { return published_.load(std::memory_order_acquire); }
    std::shared_ptr<SharedWindowState> share() const;

private:
    mutable std::mutex mutex_;  // serialises publication only
    std::shared_ptr<SharedWindowState> owner_;
    std::atomic<SharedWindowState*> published_{nullptr};
};

// The process's cell.
SharedStateCell& shared_window_state_cell();

}  // namespace nuvra::native::shell
