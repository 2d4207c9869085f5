// SharedWindowState: the one record through which the window thread and the render thread meet.
// The window procedure leaves input and window facts in it (window_input_state.h); the render
// side leaves what the window side needs (output mode, fullscreen, modes of the UI, playback).
// Every field is an atomic or a slot with its own lock; no code holds two of these locks. Each
// block says which thread writes its fields; any thread reads them.
// The record is published once per process (`publish_shared_window_state`) and lives until the
// process ends. Any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/flag_set.h"
#include "core/point.h"
#include "core/shared_slot.h"
#include "native/display/frame_packing.h"
#include "native/shell/loading_overlay.h"
#include "native/shell/player_control.h"
#include "native/shell/render_facts.h"
#include "native/shell/save_folder.h"
#include "native/shell/window_input_state.h"
#include "settings/display_settings.h"
#include "settings/output_mode.h"
#include "settings/view_mode.h"
#include "ui/toasts/toasts.h"

namespace nuvra::native::shell {

using settings::OutputMode;

// Why the window thread refused Leia SR fullscreen; the render loop shows the matching notice.
enum class LeiaRefusal : std::uint8_t { None = 0, RuntimeMissing = 1, LockUnusable = 2, NoDisplay = 3, StereoWebcam = 5 };

// The output the render loop left after it failed; the window then shows the flat picture until
// the output mode is chosen again.
enum class OutputFallback : std::uint8_t { None = 0, LeiaSr = 1, Katanga = 2 };

struct OutputBlock {
    // Render loop at start (the settings); the window thread sets `output_mode` back to Sbs when
    // it leaves the Leia SR fullscreen.
    std::atomic<OutputMode> output_mode{OutputMode::Sbs};
    std::atomic<OutputMode> fullscreen_output_mode{OutputMode::Sbs};
    // Window thread (fullscreen and overlay handling, the V key).
    std::atomic<bool> fullscreen{false};
    std::atomic<bool> ui_3d_fullscreen{false}, ui_3d_windowed{false};  // the UI is drawn in 3D
    std::atomic<bool> overlay_on{false};        // the click-through overlay is on
    std::atomic<LeiaRefusal> leia_refusal{LeiaRefusal::None};  // the render loop takes it
    // How the display was made to carry the frame-packing transport frame, and whether the
    // route was refused (set before entering fullscreen, cleared by an ordinary entry).
    std::atomic<display::FramePackingMethod> frame_packing_outcome{display::FramePackingMethod::None};
    std::atomic<bool> frame_packing_refused{false};
    // Render loop.
    std::atomic<bool> popup_owns_input{false};  // the output popup window delivers the input
    std::atomic<bool> screen_sharing{false};    // a screen or window capture is the source
    std::atomic<std::uint32_t> media_rate_mhz{0};  // the playing video's frame rate, 0 unknown
    std::atomic<OutputFallback> output_fallback{OutputFallback::None};
    std::atomic<bool> stereo_webcam_source{false};  // the source is a 3D stereo webcam
    // The setting `fullscreen_monitor`: the token of the output fullscreen goes to. Render loop.
    LockedOptional<std::string> fullscreen_monitor;
};

// How the keyboard steers a camera (a splat scene, a volume view).
enum class NavMode : std::uint8_t {
    Off = 0,
    Keys = 1,        // the navigation keys steer the camera
    Controller = 2,  // the keys and the game controller steer it
};
constexpr bool steers_camera(NavMode mode) { return mode != NavMode::Off; }

// What the open dialog asked for with Ctrl+O or Ctrl+F chooses.
enum class OpenDialogKind : std::uint8_t { File = 0, Folder = 1 };

// Modes of the UI that the render thread sets and the dispatcher reads, and the requests and
// panel flags the dispatcher raises.
struct UiBlock {
    // Render loop.
    std::atomic<bool> ui_hidden{false};
    std::atomic<bool> modal_open{false};
    std::atomic<NavMode> nav_mode{NavMode::Off};
    std::atomic<bool> crop_mode{false};
    std::atomic<bool> space_taken{false};
    std::atomic<bool> export_running{false};
    std::atomic<bool> p_panel_over_hidden_ui{false};
    // Window thread; the render loop clears `p_panel_shown` when the panel closes.
    Counter crop_key_count{0}, crop_shift_key_count{0};
    Counter save_key_count{0}, delete_request_count{0};
    std::atomic<bool> p_panel_shown{false};
    std::atomic<bool> f12_ctrl_f_request{false};  // Ctrl+F while the settings panel is open
    // Set by the render thread as a dialog's thread starts, cleared by that thread as it ends.
    std::atomic<bool> native_dialog_open{false};
    // Player commands on any thread raise it; the render loop takes it.
    LockedOptional<OpenDialogKind> open_dialog_request;
};

// The display calibration screen: the render loop opens and closes it; the window thread counts
// its keys and steps its slider.
struct CalibrationBlock {
    std::atomic<bool> calibration_active{false};
    Counter calibration_confirm_count{0}, calibration_cancel_count{0};
    std::atomic<float> calibration_value{0.0f};  // 0..10
};

// Requests of the subtitle bar's style keys and of Ctrl+E; the render loop takes them.
enum class SubtitleStyle : std::uint8_t { Bold = 0, Italic = 1, Underline = 2 };
enum class SubtitleEKey : std::uint8_t { Plain = 0, Shifted = 1 };  // Ctrl+E, Ctrl+Shift+E

// The subtitle editing bar: the render loop sets its modes; the window thread counts its keys.
struct SubtitleBarBlock {
    std::atomic<bool> subtitle_bar_active{false}, subtitle_line_picked{false}, subtitle_nudge_enabled{false};
    std::atomic<bool> lines_guard{false};
    Counter commit_count{0}, commit_ctrl_count{0}, commit_ctrl_shift_count{0}, delete_count{0};
    Counter bracket_open_count{0}, bracket_close_count{0}, join_count{0}, undo_count{0}, redo_count{0};
    std::atomic<std::int32_t> nudge_x{0}, nudge_y{0};
    AtomicFlagSet<SubtitleStyle> style_bits;
    AtomicFlagSet<SubtitleEKey> e_bits;
    std::atomic<bool> lines_shown{false};  // toggled by Tab
    // The Export menu's formats asked for (bits of subtitle::exporter's kRequest*), ORed in by the
    // UI, exchanged with 0 by the render loop once a frame.
    std::atomic<std::uint32_t> export_request{0};
};

// The picture editor: the render loop opens it and sets `panel_open`; the window thread counts
// its keys and keeps the tool toggles.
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

// The diagnostic overlay's modes, in the order the D key cycles them.
enum class DiagnosticMode : std::uint8_t {
    MeshParallax = 0, DepthHeatmap = 1, DepthEdges = 2, FlickerVisualizer = 3, SceneCutDetection = 4,
    StereoStretch = 5, ModelDepth = 6, BlackBarDetection = 7,
};
inline constexpr std::size_t kDiagnosticModeCount = 8;

// The picture crop in source pixels that the automatic black-bar crop sets.
struct CropRect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CropRect&) const = default;
};

// The picture's smoothed colour for the backdrop: 16-bit channels, and how many more samples are
// followed quickly. Render loop only.
struct AmbientColour {
    std::array<std::uint16_t, 3> rgb{};
    std::uint8_t fast_samples = 0;
    bool present = false;  // no sample yet while false
    bool operator==(const AmbientColour&) const = default;
};

// The picture view: what the rotation and diagnostic keys read and request.
struct ViewBlock {
    // Render loop: what is shown and what the keys may do with it.
    std::atomic<bool> media_open{false}, turn_blocked{false}, turn_handled_by_render_loop{false};
    std::atomic<settings::Projection> projection{settings::Projection::Flat};
    std::atomic<bool> depth_driven_source{false}, inference_region_available{false};
    std::atomic<settings::ViewMode> current_format{settings::ViewMode::TwoD};
    std::atomic<bool> packed_layout_forced{false};  // a packed layout is forced on the source
    std::atomic<bool> embedded_view_available{false}, embedded_view_shown{false};
    // Window thread (the R and D keys); the render loop takes the steps and the reset.
    std::atomic<float> picture_turn_degrees{0.0f};
    std::atomic<bool> view_reset_pending{false};
    std::atomic<std::int32_t> view_turn_steps{0}, depth_turn_steps{0};
    Counter depth_turn_reset_count{0};
    std::atomic<DiagnosticMode> diagnostic_mode{DiagnosticMode::MeshParallax};
    std::atomic<float> overlay_opacity{0.0f};
    LockedOptional<settings::DefaultInputFormat> default_format;  // Ctrl+D
    // Render loop: the automatic black-bar crop.
    LockedOptional<CropRect> crop;
    std::atomic<bool> crop_in_packed_layout{false};  // the crop was set while a packed layout was shown
    std::atomic<bool> auto_crop_suppressed{false};   // verdicts are logged only
    // Render loop: the picture's colour for the backdrop and the scene cuts seen in the playing video.
    std::atomic<AmbientColour> ambient_colour{};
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
    // InsertAtSlot: the panel window the drop landed in; none for the render window (a drop with Ctrl).
    std::optional<PanelKind> drop_panel;
    bool is_link = false;        // one confirmed nuvra: link for the link path
    // A drop: where the pointer stood (UI coordinates); none for a hand-over.
    std::optional<Point> drop_point;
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

// Files dragged over the program's windows. The window thread writes the hover and whether the
// drag carries something a drop takes; the render loop writes the playlist's drop zone.
struct DragHover {
    Point position{};                // UI coordinates of the window the drag is over
    std::optional<PanelKind> panel;  // the panel window it is over; none for the render window
    bool operator==(const DragHover&) const = default;
};
struct DropZone {
    float x = 0, y = 0, width = 0, height = 0;  // UI coordinates
    std::optional<PanelKind> panel;
    bool operator==(const DropZone&) const = default;
};
struct DragBlock {
    std::atomic<bool> drag_accepting{false};
    LockedOptional<DragHover> drag_hover;  // none while no drag is over a window of the program
    LockedOptional<DropZone> drop_zone;    // none while the playlist shows no list
};

// A detached panel's window as its window procedure keeps it; read by the render thread. It
// outlives the window, so that the next opening finds the last place and size.
struct PanelWindowBlock {
    std::atomic<Extent> client_size{};      // pixels
    std::atomic<float> dpi_scale{1.0f};     // window DPI / 96
    std::atomic<Point> window_position{};   // where it was last, on the desktop
    std::atomic<bool> position_known{false};
    std::atomic<Point> pointer_position{};  // client pixels
    std::atomic<bool> pointer_inside{false};
    Counter left_down_count{0}, left_up_count{0}, right_down_count{0}, wheel_count{0};
    std::atomic<std::int32_t> wheel_delta{0};  // 120 a notch
    std::atomic<bool> close_requested{false};  // the user asked; the render thread docks the panel
    std::atomic<bool> always_on_top{false};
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
    DragBlock drag;
    std::array<PanelWindowBlock, kPanelKindCount> panel_windows;
    ui::toasts::ToastQueue toast_queue;
    RenderFactsBlock render;
    std::atomic<float> pointer_scale{1.0f};  // the pointer-size watcher: the UI's pointer sprites, 1.0 the standard size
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
